#include "statement/statementroad.h"

#include "config/threadhandover.h"
#include "config/usersettings.h"
#include "statement/merge.h"
#include "statement/statementparser.h"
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
    explicit StageClock(RoadTimings *into)
        : timings(into) {
        clock.start();
    }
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

void computeRows(QList<Row> &rows) {
    // Unshared once, so that no task detaches the list under another.
    Row *first = rows.data();
    const qsizetype count = rows.size();
    QThreadPool *pool = QThreadPool::globalInstance();
    QSemaphore finished;
    for (Row *row = first; row != first + count; ++row) {
        std::function<void()> task = [row, &finished] {
            takeOver(&taskStart);
            (*row)();
            handOver(row);
            finished.release();
        };
        handOver(&taskStart);
        pool->start(std::move(task));
    }
    finished.acquire(int(count));
    for (Row *row = first; row != first + count; ++row)
        takeOver(row);
}

void prepareRows(QList<Row> &rows, UserSettings *settings, RoadTimings *timings) {
    StageClock clock(timings);
    if (settings) {
        mergeRows(rows, settings->combine);
        if (settings->autoFilter)
            applySenderFilter(rows, settings->filterWords);
    }
    clock.lap(&RoadTimings::merge);
    for (Row &row : rows)
        row.resolveCustomer();
    clock.lap(&RoadTimings::customers);
    computeRows(rows);
    clock.lap(&RoadTimings::search);
}

QByteArray readStatements(const QList<QByteArray> &files) {
    QByteArray text;
    for (QByteArray file : files) {
        QBuffer buffer(&file);
        if (buffer.open(QIODevice::ReadOnly))
            text.append(readStatement(&buffer));
    }
    return text;
}

QList<Row> statementTextRows(const QByteArray &text, UserSettings *settings, RoadTimings *timings) {
    StageClock clock(timings);
    QList<Row> rows = StatementParser(settings).parse(text);
    clock.lap(&RoadTimings::parse);
    prepareRows(rows, settings, timings);
    return rows;
}

QList<Row> statementRows(const QList<QByteArray> &files, UserSettings *settings,
                         RoadTimings *timings) {
    StageClock clock(timings);
    const QByteArray text = readStatements(files);
    clock.lap(&RoadTimings::read);
    return statementTextRows(text, settings, timings);
}
