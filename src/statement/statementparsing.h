// Statement files to parsed rows: the files are read one after another in a
// helper process (StatementFilesReading), and each file's text is parsed on a
// thread of a pool as soon as it is read, while the helper reads the next.
// The reading's deadline covers both: a file not read and parsed by then
// gives no rows (Deadline), and the parse is stopped where it is. The rows
// are the ones the parser gives the files' texts joined.
#pragma once

#include "statement/row.h"
#include "statement/statementfiles.h"

#include <QList>
#include <QObject>

#include <memory>

class QThreadPool;
class QTimer;
class StatementParser;

// Statement texts of the files of one batch parsed one after another, each
// file's rows apart; a text too short for the parser is held and parsed with
// the next, since the joined texts may be long enough.
class BatchTextParser {
public:
    explicit BatchTextParser(StatementParser &textParser)
        : parser(textParser) {}
    // tableLines: the text was read from a table (see
    // StatementParser::setTableLines).
    QList<Row> parse(const QByteArray &text, bool tableLines = false);
    // Of the last text parsed (see StatementParser::namelessPayments).
    int namelessPayments() const { return nameless; }

private:
    StatementParser &parser;
    int nameless = 0;
    QByteArray held;
    bool parsedAny = false;
};

class StatementParsing : public QObject {
    Q_OBJECT
public:
    // The parser runs on the pool's threads, one text after another; what it
    // reads (its settings, word groups and dictionary) must outlive them.
    StatementParsing(QList<StatementFile> files, StatementReadLimits limits,
                     std::unique_ptr<StatementParser> parser, QThreadPool *pool,
                     QObject *parent = nullptr);
    // A helper still reading is killed and a parse still running is stopped;
    // its thread is free soon after.
    ~StatementParsing() override;

    void start();
    // One per file, in the files' order, complete after finished; a file
    // whose parse the deadline stopped gives Deadline and no text, and one
    // parsed carries its parse's count of nameless payments.
    const QList<FileReading> &readings() const;
    // Every file's text, joined.
    QByteArray text() const;
    // The rows of the files parsed in time, once, after finished.
    QList<Row> takeRows();
    // The same, file by file: each file's rows as a statement of its own (a
    // file too short to parse alone goes with the next).
    QList<QList<Row>> takeFileRows();

    struct Work;

signals:
    // done files of count are read; the next one, if any, is being read.
    void progress(int done, int count);
    void finished();

private:
    void fileRead(int done);
    void deadlinePassed();
    // Finishes when the files are read and the parse has ended.
    void parseEnded();
    void hand(const QByteArray &text, bool table);

    QList<bool> tableFiles; // per file: read as a table, not as a PDF
    StatementFilesReading *reading;
    QTimer *deadline;
    QThreadPool *pool;
    std::shared_ptr<Work> work;
    QList<FileReading> results;
    QList<int> textFiles; // the files whose texts were handed to the parse, in order
    bool readingDone = false;
    bool done = false;
};
