/*
 * Reports a client as gone along three paths that each call gone: the socket's disconnected
 * signal, its destruction, and a timer asking the system every 200 ms whether the peer closed. The
 * watch owns the probe timer and deletes it later; stopWatching cuts both signal connections and
 * stops and releases the probe.
 */
#include "server/clientgone.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <poll.h>

namespace {

// How often a watched connection is asked whether its peer has closed.
constexpr int kProbeMs = 200;

} // namespace

void ClientGoneWatch::DeleteLater::operator()(QTimer *timer) const {
    timer->deleteLater();
}

ClientGoneWatch watchClientGone(QTcpSocket *socket, QObject *context, std::function<void()> gone) {
    ClientGoneWatch watch;
    watch.connections = {QObject::connect(socket, &QAbstractSocket::disconnected, context, gone),
                         QObject::connect(socket, &QObject::destroyed, context, gone)};
    watch.probe.reset(new QTimer);
    QTimer *probe = watch.probe.get();
    QObject::connect(probe, &QTimer::timeout, context,
                     [probe, socket = QPointer<QTcpSocket>(socket), gone = std::move(gone)] {
                         // A socket already deleted counts as gone, as does a closed peer;
                         // otherwise the probe waits for its next tick.
                         if (socket && !peerClosed(socket->socketDescriptor()))
                             return;
                         // Stopped first, so the probe itself calls gone at most once.
                         probe->stop();
                         gone();
                     });
    probe->start(kProbeMs);
    return watch;
}

void stopWatching(ClientGoneWatch &watch) {
    for (const QMetaObject::Connection &connection : watch.connections)
        QObject::disconnect(connection);
    if (watch.probe)
        watch.probe->stop();
    watch.probe.reset();
}

bool peerClosed(qintptr descriptor) {
    // A socket with no descriptor (-1) counts as closed.
    if (descriptor < 0)
        return true;
    // A zero timeout makes the poll only look, never wait.
    pollfd polled{int(descriptor), POLLRDHUP, 0};
    return ::poll(&polled, 1, 0) > 0 && (polled.revents & (POLLRDHUP | POLLHUP | POLLERR));
}
