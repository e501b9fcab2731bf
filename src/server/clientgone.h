#pragma once

#include <QObject>

#include <array>
#include <functional>
#include <memory>

class QTcpSocket;
class QTimer;

// Calls gone on context's thread when the client's socket disconnects or is
// deleted, or its peer has closed its end: while an answer is owed the
// socket reads nothing past a byte of the next request, so a close behind
// such bytes never reaches it as a disconnect, and is asked of the system
// now and then instead. Cut with stopWatching when the answer is written, on
// context's thread.
struct ClientGoneWatch {
    struct DeleteLater {
        void operator()(QTimer *timer) const;
    };
    std::array<QMetaObject::Connection, 2> connections;
    std::unique_ptr<QTimer, DeleteLater> probe;
};
ClientGoneWatch watchClientGone(QTcpSocket *socket, QObject *context, std::function<void()> gone);
void stopWatching(ClientGoneWatch &watch);

// Whether the peer of the connected socket descriptor has closed its end or
// the connection has failed, whatever it sent before.
bool peerClosed(qintptr descriptor);
