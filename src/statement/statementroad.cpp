#include "statement/statementroad.h"

#include "config/usersettings.h"
#include "statement/merge.h"
#include "statement/statementparser.h"
#include "statement/statementreader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThreadPool>

#include <functional>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
// Qt is not instrumented, so the thread sanitizer cannot see how the pool
// hands a row to a task and back; these mark the hand-over for it.
#define ROW_HANDOVER_RELEASE(p) __tsan_release(p)
#define ROW_HANDOVER_ACQUIRE(p) __tsan_acquire(p)
#else
#define ROW_HANDOVER_RELEASE(p) ((void)(p))
#define ROW_HANDOVER_ACQUIRE(p) ((void)(p))
#endif

namespace {

// Marks, for the thread sanitizer, that a task starts after everything the
// caller did before handing it to the pool.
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
            ROW_HANDOVER_ACQUIRE(&taskStart);
            (*row)();
            ROW_HANDOVER_RELEASE(row);
            finished.release();
        };
        ROW_HANDOVER_RELEASE(&taskStart);
        pool->start(std::move(task));
    }
    finished.acquire(int(count));
    for (Row *row = first; row != first + count; ++row)
        ROW_HANDOVER_ACQUIRE(row);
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

QByteArray readStatements(const QList<QByteArray> &files, QDeadlineTimer deadline) {
    QByteArray text;
    for (QByteArray file : files) {
        if (deadline.hasExpired())
            break;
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
