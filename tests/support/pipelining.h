#pragma once

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QList>

// Raw HTTP/1.1 on one connection, for tests that pipeline requests.

struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// The whole answers at the start of bytes, in order.
QList<Answer> answersIn(const QByteArray &bytes);

// The first object of an answer's JSON array.
QJsonObject firstObject(const Answer &answer);

// Sends requests on one connection, at once or in writes of chunkBytes, and
// reads count answers (or what came before the connection closed).
QList<Answer> pipelined(quint16 port, const QByteArray &requests, int count, int chunkBytes = 0);

// A request with a body of its length, the bearer token when given.
QByteArray request(const QByteArray &method, const QByteArray &path, const QByteArray &token = {},
                   const QByteArray &body = {}, const QByteArray &type = "application/json");

// The day days before today, as a request names it.
inline QByteArray dayBefore(int days) {
    return QDate::currentDate().addDays(-days).toString(Qt::ISODate).toLatin1();
}
