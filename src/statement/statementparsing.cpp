/*
 * Reads statement files through a helper and parses each file's text on the pool as soon as it is
 * read, while the next file is being read. The object and the pool's task share a Work, held by
 * shared_ptr and guarded by its mutex. hand queues texts there, run appends rows and nameless
 * counts, and the destructor clears owner so a late task posts to nothing. Both the end of a run
 * and the reading's finish call parseEnded, which finishes only once both are over.
 */
#include "statement/statementparsing.h"

#include "config/threadhandover.h"
#include "statement/statementparser.h"

#include <QThreadPool>
#include <QTimer>

#include <deque>
#include <functional>
#include <mutex>

// What the parse's thread shares with the owner, which may go first.
struct StatementParsing::Work {
    explicit Work(std::unique_ptr<StatementParser> textParser)
        : parser(std::move(textParser))
        , batch(*parser) {
        // The parser gets the shared stop flag, which the deadline and the destructor set.
        parser->setStop(&stop);
    }

    // Parses the texts handed over until none is left or the parse stops,
    // then tells the owner.
    void run() {
        for (;;) {
            Text text;
            {
                const std::lock_guard lock(mutex);
                // running is cleared under the same lock hand takes, so a text pushed after this
                // check starts a new task instead of waiting in the queue with no thread to take
                // it.
                if (texts.empty() || isStopped(&stop)) {
                    running = false;
                    if (owner)
                        QMetaObject::invokeMethod(owner, &StatementParsing::parseEnded,
                                                  Qt::QueuedConnection);
                    return;
                }
                text = std::move(texts.front());
                texts.pop_front();
            }
            // Parsed outside the lock so hand and takeFileRows are not held up; only this thread
            // touches batch and parser.
            QList<Row> parsed = batch.parse(text.bytes, text.table);
            const std::lock_guard lock(mutex);
            // A text finished after a stop is dropped, so parsedTexts counts only results kept;
            // the loop's next check then ends the run.
            if (isStopped(&stop))
                continue;
            rows.append(std::move(parsed));
            nameless.append(batch.namelessPayments());
            // parseEnded gives nameless counts to the first parsedTexts entries of textFiles and
            // marks the others Deadline.
            ++parsedTexts;
        }
    }

    std::mutex mutex;
    StatementParsing *owner = nullptr; // null once it is gone
    ReadingStop stop{false};
    struct Text {
        QByteArray bytes;
        bool table = false; // read from a table, not a PDF
    };
    std::deque<Text> texts; // handed over, not parsed yet
    bool running = false;   // a thread is in run
    int parsedTexts = 0;    // of those handed over
    QList<QList<Row>> rows; // of each text parsed, a held one's with the next
    QList<int> nameless;    // of each text parsed, its nameless payments
    // The running thread's alone.
    std::unique_ptr<StatementParser> parser;
    BatchTextParser batch;
};

namespace {

QList<bool> tableKinds(const QList<StatementFile> &files) {
    QList<bool> tables;
    for (const StatementFile &file : files)
        tables.append(readsAsTable(file.bytes));
    return tables;
}

} // namespace

QList<Row> BatchTextParser::parse(const QByteArray &text, bool tableLines) {
    held += text;
    nameless = 0;
    // Until one parse has run, texts shorter than 32 bytes are held and give no rows: a 20-byte
    // text, then a 40-byte one, are parsed as 60 bytes on the second call. nameless is reset
    // first, so a held text reports 0.
    if (!parsedAny && held.size() < 32)
        return {};
    parser.setTableLines(tableLines);
    QList<Row> parsed = parsedAny ? parser.parseNext(held) : parser.parse(held);
    nameless = int(parser.namelessPayments());
    parsedAny = true;
    held.clear();
    return parsed;
}

StatementParsing::StatementParsing(QList<StatementFile> files, StatementReadLimits limits,
                                   std::unique_ptr<StatementParser> parser, QThreadPool *threads,
                                   QObject *parent)
    : QObject(parent)
    , tableFiles(tableKinds(files))
    , reading(new StatementFilesReading(std::move(files), limits, this))
    , deadline(new QTimer(this))
    , pool(threads)
    , work(std::make_shared<Work>(std::move(parser))) {
    work->owner = this;
    deadline->setSingleShot(true);
    deadline->setInterval(limits.deadlineMs);
    connect(deadline, &QTimer::timeout, this, &StatementParsing::deadlinePassed);
    connect(reading, &StatementFilesReading::progress, this, [this](int read, int count) {
        // read counts the files read so far, so progress(2, 5) hands over file index 1.
        if (read > 0)
            fileRead(read - 1);
        emit progress(read, count);
    });
    connect(reading, &StatementFilesReading::finished, this, [this] {
        readingDone = true;
        // If the parse is still running, parseEnded returns here and is called again when run
        // ends.
        parseEnded();
    });
}

StatementParsing::~StatementParsing() {
    const std::lock_guard lock(work->mutex);
    work->owner = nullptr;
    // The Work outlives this object in the task's shared_ptr until run returns.
    work->stop = true;
}

void StatementParsing::start() {
    deadline->start();
    reading->start();
}

const QList<FileReading> &StatementParsing::readings() const {
    return results;
}

QByteArray StatementParsing::text() const {
    QByteArray joined;
    for (const FileReading &file : results)
        joined += file.text;
    return joined;
}

QList<Row> StatementParsing::takeRows() {
    QList<Row> joined;
    for (QList<Row> &rows : takeFileRows())
        joined.append(std::move(rows));
    return joined;
}

QList<QList<Row>> StatementParsing::takeFileRows() {
    const std::lock_guard lock(work->mutex);
    // Moved out, so a second call returns nothing.
    return std::move(work->rows);
}

void StatementParsing::fileRead(int file) {
    const QByteArray text = reading->readings().at(file).text;
    // Files with no text are never queued, so textFiles maps parse order to file index.
    if (text.isEmpty())
        return;
    textFiles.append(file);
    hand(text, tableFiles.at(file));
}

void StatementParsing::hand(const QByteArray &text, bool table) {
    const std::lock_guard lock(work->mutex);
    work->texts.push_back({text, table});
    // A task already running takes the text from the queue; after a stop, no new task starts.
    if (work->running || isStopped(&work->stop))
        return;
    work->running = true;
    std::function<void()> task = [work = work] {
        takeOver(work.get());
        work->run();
    };
    handOver(work.get());
    pool->start(std::move(task));
}

void StatementParsing::deadlinePassed() {
    work->stop = true;
    // parseEnded still waits for the reading to finish and for the running task to return.
    parseEnded();
}

void StatementParsing::parseEnded() {
    int parsed = 0;
    QList<int> nameless;
    {
        const std::lock_guard lock(work->mutex);
        if (done || !readingDone || work->running)
            return;
        parsed = work->parsedTexts;
        nameless = work->nameless;
    }
    done = true;
    deadline->stop();
    results = reading->readings();
    // With textFiles {0, 2, 3} and parsed 2, files 0 and 2 get nameless counts, and file 3 loses
    // its text and gets Deadline.
    for (qsizetype i = 0; i < parsed; ++i)
        results[textFiles.at(i)].notes.namelessPayments = nameless.at(i);
    for (qsizetype i = parsed; i < textFiles.size(); ++i) {
        FileReading &file = results[textFiles.at(i)];
        file.text.clear();
        file.failure = ReadFailure::Deadline;
    }
    emit finished();
}
