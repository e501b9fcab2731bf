/*
 * Speaks raw HTTP/1.1 over one loopback socket: request builds each message, pipelined writes them
 * all and collects bytes, and answersIn cuts those bytes into whole answers by Content-Length.
 */
#include "pipelining.h"

#include "conditionwait.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

QList<Answer> answersIn(const QByteArray &bytes) {
    // The leading CRLF keeps the match off the status line; matching ignores case.
    static const QRegularExpression length(QStringLiteral("(?i)\r\ncontent-length: *(\\d+)"));
    QList<Answer> answers;
    qsizetype at = 0;
    while (true) {
        const qsizetype end = bytes.indexOf("\r\n\r\n", at);
        if (end < 0)
            break;
        Answer answer;
        answer.head = bytes.mid(at, end - at);
        const auto match = length.match(QString::fromLatin1(answer.head));
        // An answer without Content-Length is taken to have an empty body.
        const qsizetype size = match.hasMatch() ? match.captured(1).toLongLong() : 0;
        // An answer whose body has not fully arrived ends the list, so a partial one is never
        // returned.
        if (end + 4 + size > bytes.size())
            break;
        // Offset 9 of "HTTP/1.1 200 OK" is where "200" starts.
        answer.status = answer.head.mid(9, 3).toInt();
        answer.body = bytes.mid(end + 4, size);
        answers.append(answer);
        at = end + 4 + size;
    }
    return answers;
}

QJsonObject firstObject(const Answer &answer) {
    return QJsonDocument::fromJson(answer.body).array().first().toObject();
}

QList<Answer> pipelined(quint16 port, const QByteArray &requests, int count, int chunkBytes) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    // With chunkBytes zero or less the loop below does not run.
    if (chunkBytes <= 0)
        socket.write(requests);
    for (qsizetype at = 0; chunkBytes > 0 && at < requests.size(); at += chunkBytes) {
        socket.write(requests.mid(at, chunkBytes));
        (void)socket.waitForBytesWritten(1000);
        // The short wait lets the server read each chunk apart, for example 100 bytes in chunks of
        // 10 arrive as ten writes.
        QTest::qWait(1);
    }
    QByteArray bytes;
    (void)waitUntil([&] {
        bytes += socket.readAll();
        return answersIn(bytes).size() >= count ||
               socket.state() != QAbstractSocket::ConnectedState;
    });
    // Anything more than count answers would show here.
    QTest::qWait(100);
    bytes += socket.readAll();
    return answersIn(bytes);
}

QByteArray request(const QByteArray &method, const QByteArray &path, const QByteArray &token,
                   const QByteArray &body, const QByteArray &type) {
    QByteArray text = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!token.isEmpty())
        text += "Authorization: Bearer " + token + "\r\n";
    if (!body.isEmpty())
        text += "Content-Type: " + type + "\r\n";
    // Content-Length is always sent, as 0 for an empty body.
    return text + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}
