// Statement files read one after another in a helper process each, so that a
// file that makes the reader loop or crawl costs that process and never the
// caller's threads: at the deadline the helper is killed and the caller is
// told which files gave no text and why.
#pragma once

#include "statement/statementreader.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class Config;
class QProcess;
class QTimer;

// Why a file gave no statement text.
enum class ReadFailure : quint8 {
    None,        // read; its text may still give no rows after parsing, and is
                 // empty when every dated line was another currency's (noted)
    NoDates,     // read, but no block of dated lines in it
    Unreadable,  // not a table the reader knows, or damaged
    Encrypted,   // an encrypted workbook
    OldWorkbook, // an XLS older than BIFF8 (Excel 5/95)
    Limit,       // the reader ran into a limit of time, memory or size
    Deadline,    // the deadline of the upload or import passed first
};

// Short English code and text of a failure ("encrypted", "encrypted workbook").
QString failureCode(ReadFailure failure);
QString failureText(ReadFailure failure);

struct StatementFile {
    QString name;
    QByteArray bytes;
};

// One file's outcome.
struct FileReading {
    QString name;
    QByteArray text;
    StatementNotes notes;
    ReadFailure failure = ReadFailure::None;
};

// The whole read in this process, with why a file gave no text: the work of
// the helper process.
FileReading readStatementBytes(const QByteArray &bytes);

// The helper's answer on standard output: the failure, the notes, the text.
QByteArray encodeReading(const FileReading &reading);
// The answer read back; Limit when it is cut.
FileReading decodeReading(const QByteArray &answer);

// Where the helper is: the environment's ORVANTIS_STATEMENT_READER, otherwise
// beside the program.
QString statementReaderProgram();

// The deadline in ms of one upload's or import's reading, the setting
// "statement.readtimeout".
int statementReadTimeoutMs(const Config &config);

// Reads files one after another, each in its own helper, on the thread that
// owns it; the event loop runs meanwhile. A file that starts after the
// deadline, or is still being read at it, gives Deadline.
class StatementFilesReading : public QObject {
    Q_OBJECT
public:
    StatementFilesReading(QList<StatementFile> files, int deadlineMs, QObject *parent = nullptr);

    void start();
    // One per file, in the files' order, complete after finished.
    const QList<FileReading> &readings() const { return results; }
    // Every file's text, joined.
    QByteArray text() const;

signals:
    // done files of count are read; the next one, if any, is being read.
    void progress(int done, int count);
    void finished();

private:
    void readNext();
    void helperEnded();
    void deadlinePassed();
    void stopHelper();

    QList<StatementFile> files;
    QList<FileReading> results;
    QTimer *deadline;
    QProcess *helper = nullptr;
};
