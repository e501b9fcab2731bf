/*
 * Takes bank-statement files to a list of rows through reading, parsing, sorting out and a per-row
 * computation, adding each stage's time to RoadTimings when one is given. statementRows reads each
 * file to statement text, then parses every text with one batch parser that is told whether the
 * file was read as a table. prepareRows sorts the rows out (receiver numbers, merging, filtering,
 * customers) and then runs every row on the global thread pool. A stop checked between the steps
 * leaves the rows empty.
 */
#include "statement/statementroad.h"

#include "config/threadhandover.h"
#include "config/usersettings.h"
#include "statement/merge.h"
#include "statement/namerules.h"
#include "statement/statementparser.h"
#include "statement/statementparsing.h"
#include "statement/statementreader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThreadPool>

#include <functional>

namespace {

// A task starts after everything its caller did before handing it over.
char taskStart;

// Adds the time since the last lap to one stage.
class StageClock {
public:
    // The clock starts here, so the first lap counts from construction.
    explicit StageClock(RoadTimings *into)
        : timings(into) {
        clock.start();
    }
    // stage points at one RoadTimings field, e.g. &RoadTimings::merge; with null timings a lap
    // only restarts the clock.
    void lap(qint64 RoadTimings::*stage) {
        if (timings)
            timings->*stage += clock.nsecsElapsed();
        clock.restart();
    }

private:
    RoadTimings *timings;
    QElapsedTimer clock;
};

} // namespace

void computeRows(QList<Row> &rows, const ReadingStop *stop) {
    // Unshared once, so that no task detaches the list under another.
    computeRows(rows.data(), rows.size(), stop);
}

void computeRows(Row *first, qsizetype count, const ReadingStop *stop) {
    QThreadPool *pool = QThreadPool::globalInstance();
    QSemaphore finished;
    for (Row *row = first; row != first + count; ++row) {
        // The task takes over what was handed over before it started, runs its row unless stopped,
        // hands the row back and releases one permit.
        std::function<void()> task = [row, stop, &finished] {
            takeOver(&taskStart);
            if (!isStopped(stop))
                (*row)();
            handOver(row);
            finished.release();
        };
        handOver(&taskStart);
        pool->start(std::move(task));
    }
    // finished outlives the tasks because this waits for all count permits, one per task; takeOver
    // then picks up what each task wrote to its row.
    finished.acquire(int(count));
    for (Row *row = first; row != first + count; ++row)
        takeOver(row);
}

void sortOutRows(QList<Row> &rows, UserSettings *settings, RoadTimings *timings,
                 const ReadingStop *stop, const QSet<QByteArray> &keptApart) {
    StageClock clock(timings);
    dropReceiverNumbers(rows, stop);
    if (settings) {
        mergeRows(rows, settings->combine, stop, keptApart);
        if (settings->autoFilter)
            applySenderFilter(rows, settings->filterWords, stop);
    }
    // This lap covers dropping receiver numbers, merging and filtering; the last two run only with
    // settings, and filtering only with autoFilter.
    clock.lap(&RoadTimings::merge);
    for (qsizetype i = 0; i < rows.size() && !isStopped(stop); ++i)
        rows[i].resolveCustomer();
    clock.lap(&RoadTimings::customers);
    if (isStopped(stop))
        rows.clear();
}

void prepareRows(QList<Row> &rows, UserSettings *settings, RoadTimings *timings,
                 const ReadingStop *stop, const QSet<QByteArray> &keptApart) {
    sortOutRows(rows, settings, timings, stop, keptApart);
    StageClock clock(timings);
    computeRows(rows, stop);
    clock.lap(&RoadTimings::search);
    if (isStopped(stop))
        rows.clear();
}

QByteArray readStatements(const QList<QByteArray> &files) {
    QByteArray text;
    // file is taken by copy because QBuffer needs a pointer to a non-const QByteArray.
    for (QByteArray file : files) {
        QBuffer buffer(&file);
        // A buffer that cannot be opened adds no text.
        if (buffer.open(QIODevice::ReadOnly))
            text.append(readStatement(&buffer));
    }
    return text;
}

QList<Row> statementTextRows(const QByteArray &text, UserSettings *settings, RoadTimings *timings,
                             const ReadingStop *stop) {
    StageClock clock(timings);
    StatementParser parser(settings);
    parser.setStop(stop);
    QList<Row> rows = parser.parse(text);
    clock.lap(&RoadTimings::parse);
    prepareRows(rows, settings, timings, stop);
    return rows;
}

QList<Row> statementRows(const QList<QByteArray> &files, UserSettings *settings,
                         RoadTimings *timings) {
    StageClock clock(timings);
    QByteArrayList texts;
    // Each file is read alone and always adds one entry, even an empty one, so texts stays
    // index-aligned with files for readsAsTable below.
    for (const QByteArray &file : files)
        texts.append(readStatements({file}));
    clock.lap(&RoadTimings::read);
    StatementParser parser(settings);
    BatchTextParser batch(parser);
    QList<Row> rows;
    for (qsizetype i = 0; i < files.size(); ++i)
        rows.append(batch.parse(texts.at(i), readsAsTable(files.at(i))));
    clock.lap(&RoadTimings::parse);
    prepareRows(rows, settings, timings);
    return rows;
}
