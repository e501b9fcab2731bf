#pragma once

#include "config/wordgroup.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <array>

struct SettingsForm;
class QWidget;

using WordGroups = std::array<WordGroup, WordGroupCount>;

// The settings dialog's "Filtre Ayarları" tab: the seven word groups of
// statement parsing, edited in copies that only OK hands back. With
// Ctrl+Shift+Alt held, Geri Al and Temizle act on every group.
class WordGroupsTab : public QObject {
    Q_OBJECT
public:
    WordGroupsTab(const SettingsForm &form, const WordGroups &groups, QWidget *dialog);

    // The shown group's words go back into their group.
    void storeCurrentWords();
    // Copies of the seven groups with the shown group's edits.
    WordGroups wordGroups();
    // Asks whether the current words become every group's defaults; refused
    // with a warning while a group is empty.
    void updateDefaultWords();

private:
    void showCategory(int index);
    void showWords(const QByteArray &filter);
    void addWord();
    void removeWords();
    void resetWords();
    void clearWords();

    const SettingsForm &ui;
    QWidget *dialog;
    WordGroups groups;
    int currentCategory = 0;
    QList<QByteArray> currentWords;
};

// A word as the groups keep it: the input transliterated, trimmed and upper
// case, in Latin-1.
QByteArray normalizedWord(const QString &input);
