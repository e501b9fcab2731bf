#pragma once

#include "rows/totals.h"

#include <QByteArray>

struct SendMode;

// What became of the rows of one send, counted.
struct SendCounts {
    int issued = 0;       // drafts issued by their ETTN
    int loaded = 0;       // loaded, and the integrator confirmed them
    int found = 0;        // sent before: held by the integrator or accepted in the journal
    int unknown = 0;      // left without a known outcome (BELİRSİZ)
    int notSent = 0;      // did not leave, or the integrator refused them
    int failedDrafts = 0; // drafts the integrator did not issue
    int deleted = 0;      // drafts whose deletion got no answer, found gone: the rows are free
    bool canceled = false;
    // The send could not be recorded before the document left, so it did not.
    bool journalFailed = false;
    // The number of the one invoice of a send of one row.
    QByteArray firstNumber;
};

// The one step that settles a row left BELİRSİZ by a send in mode: the send
// of that mode, which looks its ETTN up at the integrator first.
QString unknownStep(int mode);

// The status line after a send: the plain texts when one thing happened,
// otherwise every count that is not zero. Empty when nothing happened.
StateMessage sendMessage(const SendMode &mode, const SendCounts &counts);
