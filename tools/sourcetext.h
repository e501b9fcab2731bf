#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One meaningful line of a text source: blank lines and lines whose first
// non-blank character is '#' are left out, so sources can carry comments.
struct SourceLine {
    int number = 0; // 1-based line number in the file, for error messages
    QString text;   // the line without its line break
};

// A failure in a source file, reported as "file:line: message".
struct SourceError {
    QString file;
    int line = 0;
    QString message;

    QString toString() const;
};

// Reads a UTF-8 text file into its meaningful lines. Returns false and fills
// error when the file cannot be read or is not valid UTF-8.
bool readSourceLines(const QString &path, QList<SourceLine> &lines, SourceError &error);

// Splits a tab-separated line into exactly count fields; false when the line
// has another number of fields.
bool splitTabFields(const QString &text, qsizetype count, QStringList &fields);

// Parses a whole decimal number in [min, max]; false when text is not one.
bool parseBoundedInt(const QString &text, int min, int max, int &value);
