#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One of the seven configurable word lists that steer statement parsing.
// Its id equals its index in Config::wordGroups. Words are Latin-1 bytes.
struct WordGroup {
    qint32 id = 0;
    QString title;
    QString description;
    QString placeholder;
    QList<QByteArray> words;
    QList<QByteArray> defaultWords;
};

inline constexpr int WordGroupCount = 7;

// Ids of the seven groups.
enum WordGroupId : int {
    FilterWord = 0,
    SelectNext = 1,
    SelectPrev = 2,
    IgnoreNext = 3,
    CompFields = 4,
    SuspFields = 5,
    EraseField = 6,
};

// The params key (section "field") of a group id, e.g. "filterword"; empty
// for an id outside 0..6.
QString wordGroupKey(int id);

// A group with its id, title and description and no words.
WordGroup makeWordGroup(int id);

// Stored form of a word list: the words joined by ':'.
QString joinWords(const QList<QByteArray> &words);
// Reads a stored list: Latin-1, split at every ':'; the empty text gives none.
QList<QByteArray> splitWords(const QString &stored);
