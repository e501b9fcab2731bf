#pragma once

#include <QObject>

#include <array>
#include <functional>

class QTcpSocket;

// Calls gone on context's thread when the client's socket disconnects or is
// deleted; the connections are kept to be cut when the answer is written.
using ClientGoneWatch = std::array<QMetaObject::Connection, 2>;
ClientGoneWatch watchClientGone(QTcpSocket *socket, QObject *context, std::function<void()> gone);
void stopWatching(const ClientGoneWatch &watch);
