#include "server/clientgone.h"

#include <QTcpSocket>

ClientGoneWatch watchClientGone(QTcpSocket *socket, QObject *context, std::function<void()> gone) {
    return {QObject::connect(socket, &QAbstractSocket::disconnected, context, gone),
            QObject::connect(socket, &QObject::destroyed, context, gone)};
}

void stopWatching(const ClientGoneWatch &watch) {
    for (const QMetaObject::Connection &connection : watch)
        QObject::disconnect(connection);
}
