#pragma once

#include "config/config.h"

#include <QHash>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QTcpServer;
class QThreadPool;
class QTimer;
class QWebSocket;
class QWebSocketServer;
struct ParseJob;
struct StatementFile;

// An accepted WebSocket connection.
struct ClientInfo {
    int uid = 0;
    QString client; // the client's kind, lower case, e.g. "desktop"
};

// Server mode: the JSON API over HTTP and the file relay over WebSocket on
// the HTTP port plus 100. Everything runs on the main thread except the
// statement work of /api/parse, whose files are read in helper processes and
// whose rows are made on the statement workers, answered back on the main
// thread.
class HttpServer : public QObject {
    Q_OBJECT
public:
    HttpServer(const QString &host, quint16 port);
    ~HttpServer() override;

    bool start();
    void stop();

    // The WebSocket port that goes with an HTTP port (16-bit sum).
    static quint16 webSocketPort(quint16 httpPort);

    static QHttpServerResponse jsonResponse(const QJsonArray &body, int status);
    // An answer of JSON text already made.
    static QHttpServerResponse jsonBytesResponse(const QByteArray &json, int status);
    static QHttpServerResponse errorResponse(int status, const QString &code);
    static void addCorsHeaders(QHttpServerResponse &response);
    static QHttpServerResponse handleOptions();
    static QHttpServerResponse handleNotFound();
    static QString extractToken(const QHttpServerRequest &request);
    static QStringList parseEttnList(const QJsonObject &object, QString *error);

signals:
    void serverStarted(const QHostAddress &address, quint16 port);
    void serverStopped();
    void requestProcessed(const QString &method, const QString &path, int statusCode);
    void error(const QString &errorString);

public slots:
    void cleanupOldSessions();

private slots:
    // Answers the uploads whose rows the statement workers have made.
    void answerParsed();

private:
    void setupRoutes();
    UserSettings *authenticatedUser(const QHttpServerRequest &request);
    // The signed-in user of a request whose body holds a JSON object (see
    // requestObject); otherwise the refusal to answer with: 401, then 400.
    std::optional<QHttpServerResponse> signedInObject(const QHttpServerRequest &request,
                                                      UserSettings **user, QJsonObject *object);

    // Statement upload: the files are read by helper processes, then parsed
    // and made into the answer's rows on a statement worker; answerParse
    // sends it from here.
    void handleParse(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    void makeRows(std::shared_ptr<ParseJob> job);
    void answerParse(ParseJob &job);
    // The upload's files and its user, or the refusal to answer with.
    std::optional<QHttpServerResponse> parseUpload(const QHttpServerRequest &request,
                                                   QList<StatementFile> *files,
                                                   UserSettings **user);

    // Account, settings and data.
    QHttpServerResponse handleCurrency(const QHttpServerRequest &request);
    QHttpServerResponse handleIntegrations(const QHttpServerRequest &request);
    QHttpServerResponse handleLogin(const QHttpServerRequest &request);
    QHttpServerResponse handleGetSettings(const QHttpServerRequest &request);
    QHttpServerResponse handlePutSettings(const QHttpServerRequest &request);
    QHttpServerResponse handleSockets(const QHttpServerRequest &request);

    // Invoices.
    QHttpServerResponse handlePrepare(const QHttpServerRequest &request);
    QHttpServerResponse handleAction(const QHttpServerRequest &request);

    // WebSocket relay.
    void onNewConnection();
    void onSocketMessage(QWebSocket *socket, const QString &message);
    void onSocketDisconnected(QWebSocket *socket);

    // Size limits, from the global parameters.
    qint64 maxBodyBytes() const;
    qint64 maxMessageBytes() const;
    int maxMessageFiles() const;

public:
    Config config;

private:
    QTcpServer *tcpServer;
    QHttpServer *httpServer;
    QHostAddress address;
    quint16 port;
    QTimer *cleanupTimer;
    QWebSocketServer *webSocketServer;
    // Make the rows of read statement files, one upload per worker. Apart
    // from the global pool that the rows' split searches use, which the
    // workers wait for.
    QThreadPool *statementWorkers;
    // Uploads whose rows are made, waiting for answerParsed. Passed through a
    // plain mutex, not a queued functor, so that the thread sanitizer sees the
    // hand-over.
    std::mutex parsedMutex;
    std::vector<std::shared_ptr<ParseJob>> parsedUploads;
    QHash<QWebSocket *, ClientInfo> clients;
    QHash<int, QList<QWebSocket *>> userSockets;
};

// Server mode's entry: command line, then serve until ended from outside.
int runServer(int argc, char **argv);
