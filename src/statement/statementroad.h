#pragma once

#include "statement/readingstop.h"
#include "statement/row.h"

#include <QByteArray>
#include <QList>
#include <QSet>

class UserSettings;

// Time spent in each stage of the road, in nanoseconds, for measurements.
struct RoadTimings {
    qint64 read = 0;      // statement files to statement text
    qint64 parse = 0;     // statement text to rows
    qint64 merge = 0;     // merging and the sender filter
    qint64 customers = 0; // price bands and saved customers
    qint64 search = 0;    // the pool tasks: splits and cells
};

// One task per row on Qt's global thread pool, all joined before returning.
// Nothing else may touch the rows or their settings meanwhile. Once stopped,
// the tasks not begun yet leave their rows as they are.
void computeRows(QList<Row> &rows, const ReadingStop *stop = nullptr);
// The same for count rows from first on.
void computeRows(Row *first, qsizetype count, const ReadingStop *stop = nullptr);

// The steps after parsing up to the row tasks: merging (the rows of
// keptApart's payments left out), the sender filter when it is on, price
// bands and customers on the calling thread. Stopped, it leaves no rows.
void sortOutRows(QList<Row> &rows, UserSettings *settings, RoadTimings *timings = nullptr,
                 const ReadingStop *stop = nullptr, const QSet<QByteArray> &keptApart = {});

// The steps after parsing, the same in the desktop and the server:
// sortOutRows, then computeRows. Stopped, it leaves no rows.
void prepareRows(QList<Row> &rows, UserSettings *settings, RoadTimings *timings = nullptr,
                 const ReadingStop *stop = nullptr, const QSet<QByteArray> &keptApart = {});

// Each file read to statement text in this process, the texts joined.
// Touches no settings, so it may run on any thread.
QByteArray readStatements(const QList<QByteArray> &files);

// The road from the joined statement text on: parsing, then prepareRows.
// Stopped, it gives no rows.
QList<Row> statementTextRows(const QByteArray &text, UserSettings *settings,
                             RoadTimings *timings = nullptr, const ReadingStop *stop = nullptr);

// The whole road of one user's statement files (their bytes): each file read
// to statement text, the texts parsed as one (each as a table's or a PDF's),
// then prepareRows.
QList<Row> statementRows(const QList<QByteArray> &files, UserSettings *settings,
                         RoadTimings *timings = nullptr);
