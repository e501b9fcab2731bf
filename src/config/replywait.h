#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class QNetworkReply;
class QWidget;

// How long and how large an answer may be before the wait gives it up.
struct ReplyLimits {
    // A plain number is the inactivity time-out alone.
    ReplyLimits(int idle = 0)
        : idleMs(idle) {}
    ReplyLimits(int idle, int whole, qint64 bytes)
        : idleMs(idle)
        , wholeMs(whole)
        , maxBytes(bytes) {}
    int idleMs = 0;      // > 0: given up after this long without data moving
    int wholeMs = 0;     // > 0: given up when the answer is not complete by then
    qint64 maxBytes = 0; // > 0: given up once the answer grows past this size
};

// Waits until the reply has finished. This re-enters the event loop: timers,
// sockets, other requests and user input are all served while it waits, so
// anything the caller holds (indexes into lists, pointers) may have changed
// when it returns.
//
// busyAfterMs >= 0 asks the user interface for a modal busy indicator with
// the label, shown once the wait has lasted that long, over the parent window
// (null: the program's active window); its cancel aborts the reply.
// The limits abort the reply: past a time-out it is marked as timed out,
// past the size as too large; the answer is counted as it arrives, so a
// refused one never sits in memory whole. Answers false when the user
// cancelled.
bool waitForReply(QNetworkReply *reply, const QString &label, int busyAfterMs,
                  const ReplyLimits &limits, QWidget *parent);

// Waits in the same way until done() holds, for work that another caller
// (of this thread or another) carries out; done is checked every few ms.
// Answers whether done() held, false when cancelled or after timeoutMs
// (none when it is not positive).
bool waitUntil(const std::function<bool()> &done, const QString &label, int busyAfterMs,
               int timeoutMs, QWidget *parent);

// Gives up every wait of the process, those in progress and those to come,
// as timed out: a stopping server ends its integrator calls with their
// outcome unknown. Callable from any thread.
void abandonReplyWaits();
bool replyWaitsAbandoned();

// A stopping server starts no further send: a send still waiting for its
// turn (the user's send lock) gives up, with nothing sent, while those under
// way go on. Callable from any thread; giving up the waits implies it.
void stopStartingSends();
bool startingSendsStopped();

// How many waits of this thread are in progress: while one is, the event
// loop runs nested inside it.
int activeReplyWaits();

// Whether waitForReply gave the reply up because it did not come in time.
bool replyTimedOut(const QNetworkReply *reply);

// Whether waitForReply gave the reply up because it grew past its size.
bool replyTooLarge(const QNetworkReply *reply);
