// Statement files read one after another in a helper process, so that a file
// that makes the reader loop or crawl costs that process and never the
// caller's threads: at the deadline the helper is killed and the caller is
// told which files gave no text and why.
#pragma once

#include "statement/statementreader.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class Config;
class QFile;
class QProcess;
class QTimer;

// Why a file gave no statement text.
enum class ReadFailure : quint8 {
    None,         // read; its text may still give no rows after parsing, and is
                  // empty when every dated line was another currency's (noted)
    NoDates,      // read, but no block of dated lines in it
    Unreadable,   // not a table the reader knows, or damaged
    Encrypted,    // an encrypted workbook
    OldWorkbook,  // an XLS older than BIFF8 (Excel 5/95)
    Limit,        // the reader ran into a limit of time, memory or size
    Deadline,     // the deadline of the upload or import passed first
    ReaderFailed, // the reading process ended without an answer (it crashed or
                  // was killed) or could not be started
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
FileReading decodeReading(QByteArray answer);

// The helper's input: each file as its length in eight bytes, big endian,
// then its bytes; its output: each file's reading (encodeReading) framed the
// same way, as soon as it is read.
QByteArray statementFrame(const QByteArray &bytes);

// The helper's work: reads the files framed on input one after another with
// read and writes each one's reading to output. A file whose text would take
// the texts handed back past maxText gives no text and Limit. False when the
// input is cut or the output fails.
using StatementBytesReader = std::function<FileReading(const QByteArray &)>;
bool serveStatementReadings(QFile &input, QFile &output, qint64 maxText,
                            const StatementBytesReader &read);

// Where the helper is: the environment's ORVANTIS_STATEMENT_READER, otherwise
// beside the program. Its one argument is the maxText of its readings.
QString statementReaderProgram();

// What one upload's or import's reading may take.
struct StatementReadLimits {
    int deadlineMs = 60000;     // "statement.readtimeout"
    qint64 maxText = 8LL << 20; // "statement.maxtext": all its files' text together
    // "statement.helpermemory": the memory its helper may write
    // (limitHelperMemory); a file that needs more gives Limit.
    qint64 helperMemory = 1536LL << 20;
};
StatementReadLimits statementReadLimits(const Config &config);

// Reads files one after another in one helper, on the thread that owns it;
// the event loop runs meanwhile. A file that starts after the deadline, or is
// still being read at it, gives Deadline. A file the helper dies on gives
// Limit, and a new helper reads the files after it.
class StatementFilesReading : public QObject {
    Q_OBJECT
public:
    StatementFilesReading(QList<StatementFile> files, StatementReadLimits limits,
                          QObject *parent = nullptr);
    // A helper still reading is killed.
    ~StatementFilesReading() override;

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
    void startHelper();
    bool takeAnswers();
    void addReading(FileReading reading);
    void helperEnded();
    void deadlinePassed();
    // The files not read yet give failure; then finished.
    void failRest(ReadFailure failure);
    void finish();
    void stopHelper();

    QList<StatementFile> files;
    QList<FileReading> results;
    qint64 maxText;
    qint64 helperMemory;
    qint64 textTaken = 0; // the texts of results together
    QTimer *deadline;
    QProcess *helper = nullptr;
    QByteArray answers; // the helper's output not yet taken
};
