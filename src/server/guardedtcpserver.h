#pragma once

#include <QByteArray>
#include <QTcpServer>

// What one HTTP connection may take from the server.
struct ConnectionLimits {
    qint64 maxBodyBytes = 64 * 1024 * 1024;
    int idleMs = 120000; // between requests, nothing received
    int headMs = 30000;  // from a head's first byte to its blank line
    int stallMs = 60000; // a body, or an answer being sent, without progress
    int maxConnections = 256;
};

// A TCP server that follows every HTTP request byte by byte before the HTTP
// server reads it, and answers itself the requests it will not pass on: a
// body larger than the limit (413), a body without a declared length (411), a
// header block that never ends (431), a head it cannot read (400), a head or
// body that does not arrive in time (408). A refused connection is taken away
// from the HTTP server and its remaining bytes are dropped as they arrive.
// Silent connections are closed after the idle limit, and at most
// maxConnections are open at once: beyond that the server stops accepting
// until one closes.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit GuardedTcpServer(const ConnectionLimits &limits, QObject *parent = nullptr);

    static constexpr qsizetype maxHeaderBytes = 64 * 1024;

    int openConnections() const { return open; }
    // The cap in force: the configured one, kept well below the process's
    // descriptor limit.
    int connectionCap() const { return cap; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void connectionClosed();
    void acceptFailed();

    ConnectionLimits limits;
    int cap;
    int open = 0;
    bool full = false;
};

// How the guard judges the head of one request.
enum class RequestHead {
    Incomplete,
    Accepted,
    TooLarge,
    LengthRequired,
    HeaderTooLarge,
    BadRequest
};

// Judges a request head: the bytes from its request line on, as far as they
// have arrived. For an accepted head, headBytes (when given) is the length of
// the head with its blank line and bodyBytes the length of the body that
// follows it.
RequestHead judgeRequestHead(const QByteArray &head, qint64 maxBodyBytes,
                             qsizetype *headBytes = nullptr, qint64 *bodyBytes = nullptr);

// The complete HTTP/1.1 answer with which the guard closes a connection:
// a refusal of its head, or 408 when the request came too slowly.
QByteArray refusalResponse(RequestHead verdict);
QByteArray timeoutResponse();
