#pragma once

#include <QString>

#include <functional>

class QNetworkReply;
class QWidget;

// Waits until the reply has finished. This re-enters the event loop: timers,
// sockets, other requests and user input are all served while it waits, so
// anything the caller holds (indexes into lists, pointers) may have changed
// when it returns.
//
// busyAfterMs >= 0 asks the user interface for a modal busy indicator with
// the label, shown once the wait has lasted that long, over the parent window
// (null: the program's active window); its cancel aborts the reply.
// timeoutMs > 0 aborts the reply after that long without data moving; the
// reply is then marked as timed out. Answers false when the user cancelled.
bool waitForReply(QNetworkReply *reply, const QString &label, int busyAfterMs, int timeoutMs,
                  QWidget *parent);

// Waits in the same way until done() holds, for work that another caller
// (of this thread or another) carries out; done is checked every few ms.
// Answers whether done() held, false when cancelled or after timeoutMs.
bool waitUntil(const std::function<bool()> &done, const QString &label, int busyAfterMs,
               int timeoutMs, QWidget *parent);

// How many waits of this thread are in progress: while one is, the event
// loop runs nested inside it.
int activeReplyWaits();

// Whether waitForReply gave the reply up because no data came in time.
bool replyTimedOut(const QNetworkReply *reply);
