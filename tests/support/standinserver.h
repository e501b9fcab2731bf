#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for tests. Each path has a handler that
// turns a recorded request into a reply; replies can be delayed or replaced by
// raw bytes to imitate slow or broken peers. Every connection is closed after
// one answer.
class StandInServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;
        QUrlQuery query;
        QHash<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
    };

    struct Reply {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        int delayMs = 0;     // wait this long before answering
        QByteArray raw;      // when set, sent instead of a proper HTTP answer
        bool hangUp = false; // close the connection without an answer
        // The body sent one byte every trickleMs ms instead of at once.
        int trickleMs = 0;
        // Instead of body: this many filler bytes, streamed as the client
        // takes them; endless: a filler body without a length that never ends.
        qint64 floodBytes = 0;
        bool endless = false;
    };

    using Handler = std::function<Reply(const Request &)>;

    explicit StandInServer(QObject *parent = nullptr);
    ~StandInServer() override;

    // Listens on 127.0.0.1 with an ephemeral port.
    bool start();
    // Stops listening.
    void stop();
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

    void setHandler(const QString &path, Handler handler);
    void setReply(const QString &path, const Reply &reply);
    void removeHandler(const QString &path);

    QList<Request> requests() const { return m_requests; }
    int requestCount(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

    static Reply json(const QByteArray &body, int status = 200);
    static Reply text(const QByteArray &body, int status = 200);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Reply &reply);
    void trickle(QTcpSocket *socket, const QByteArray &body, int intervalMs);
    void flood(QTcpSocket *socket, qint64 bytes);

    QTcpServer *m_server = nullptr;
    QHash<QString, Handler> m_handlers;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    // Sockets whose request a handler is answering: one that disconnects
    // meanwhile is deleted only after the handler has returned, as the
    // readyRead that called it is still running.
    QHash<QTcpSocket *, bool> m_handling;
    QList<Request> m_requests;
};
Q_DECLARE_METATYPE(StandInServer::Reply)
