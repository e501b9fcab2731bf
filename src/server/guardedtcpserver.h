#pragma once

#include <QByteArray>
#include <QTcpServer>

// A TCP server that looks at the head of every HTTP request before the HTTP
// server reads it, and answers requests it will not take itself: a body
// larger than the limit (413), a body without a declared length (411), or a
// header block that never ends (431). The HTTP server then never holds more
// than the limit of one request in memory.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    GuardedTcpServer(qint64 maxBodyBytes, QObject *parent = nullptr);

    static constexpr qsizetype maxHeaderBytes = 64 * 1024;

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    qint64 maxBody;
};

// How the guard judges the head of one request.
enum class RequestHead { Incomplete, Accepted, TooLarge, LengthRequired, HeaderTooLarge };

// Judges a request head (the bytes from its request line on).
RequestHead judgeRequestHead(const QByteArray &head, qint64 maxBodyBytes);

// The complete HTTP/1.1 answer for a refused head, closing the connection.
QByteArray refusalResponse(RequestHead verdict);
