#include "httpserver.h"

#include "guardedtcpserver.h"
#include "jsonanswer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostInfo>
#include <QLocale>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

constexpr int kSessionCleanupMs = 21600000; // 6 hours
constexpr qint64 kDefaultMaxBytes = 64 * 1024 * 1024;

using Method = QHttpServerRequest::Method;

qint64 sizeParam(const Config &config, const QString &key) {
    bool ok = false;
    const qint64 value = config.params.value(key).toLongLong(&ok);
    return ok && value > 0 ? value : kDefaultMaxBytes;
}

QByteArray httpDate() {
    return QLocale::c()
               .toString(QDateTime::currentDateTimeUtc(),
                         QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
               .toLatin1() +
           " GMT";
}

} // namespace

HttpServer::HttpServer(const QString &host, quint16 port)
    : config(true)
    , tcpServer(new GuardedTcpServer(sizeParam(config, QStringLiteral("server.maxbody")), this))
    , httpServer(new QHttpServer(this))
    , address(host)
    , port(port)
    , cleanupTimer(new QTimer(this))
    , webSocketServer(
          new QWebSocketServer(QStringLiteral("Orvantis"), QWebSocketServer::NonSecureMode, this)) {
    connect(webSocketServer, &QWebSocketServer::newConnection, this, &HttpServer::onNewConnection);

    connect(this, &HttpServer::serverStarted, this, [](const QHostAddress &, quint16 port) {
        qInfo() << "Server successfully started on port" << port;
        qInfo()
            << "API endpoint available at"
            << QStringLiteral("http://%1:%2/api/parse").arg(QHostInfo::localHostName()).arg(port);
    });
    connect(this, &HttpServer::serverStopped, this, [] {
        qDebug() << "Server stopped";
        QCoreApplication::quit();
    });
    connect(this, &HttpServer::error, this, [](const QString &text) {
        qCritical().noquote() << "Server error:" << text;
        QCoreApplication::quit();
    });
    connect(this, &HttpServer::requestProcessed, this,
            [](const QString &method, const QString &path, int status) {
                qDebug().noquote() << QStringLiteral("%1 %2 -> %3").arg(method, path).arg(status);
            });

    if (!config.initialized)
        qFatal("Konfigurasyon Hatasi!!!");

    setupRoutes();
    connect(cleanupTimer, &QTimer::timeout, this, &HttpServer::cleanupOldSessions);
    cleanupTimer->start(kSessionCleanupMs);
    config.deleteExpiredSessions();
}

HttpServer::~HttpServer() {
    stop();
}

quint16 HttpServer::webSocketPort(quint16 httpPort) {
    return static_cast<quint16>(httpPort + 100);
}

bool HttpServer::start() {
    if (!tcpServer->listen(address, port)) {
        emit error(QStringLiteral("Failed to start server on %1:%2 - %3")
                       .arg(address.toString())
                       .arg(port)
                       .arg(tcpServer->errorString()));
        return false;
    }
    // Port 0 asks the system for a free port; the rest of the server uses
    // the one it got.
    port = tcpServer->serverPort();
    httpServer->bind(tcpServer);

    const quint16 wsPort = webSocketPort(port);
    if (webSocketServer->listen(address, wsPort)) {
        qInfo() << "WebSocket server listening on port" << wsPort;
    } else {
        qWarning() << "WebSocket server failed to listen on port" << wsPort
                   << webSocketServer->errorString();
    }

    emit serverStarted(address, port);
    return true;
}

void HttpServer::stop() {
    qDebug() << "Shutting down server...";
    const QList<QWebSocket *> sockets = clients.keys();
    clients.clear();
    userSockets.clear();
    for (QWebSocket *socket : sockets) {
        socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
        socket->deleteLater();
    }
    if (webSocketServer->isListening())
        webSocketServer->close();
    if (tcpServer->isListening()) {
        tcpServer->close();
        emit serverStopped();
    }
}

void HttpServer::cleanupOldSessions() {
    config.deleteExpiredSessions();
}

qint64 HttpServer::maxBodyBytes() const {
    return sizeParam(config, QStringLiteral("server.maxbody"));
}

qint64 HttpServer::maxMessageBytes() const {
    return sizeParam(config, QStringLiteral("server.maxmessage"));
}

void HttpServer::setupRoutes() {
    // Each route answers through its handler and reports what it answered.
    const auto handled = [this](const char *method, const char *path, auto handler) {
        return [this, method, path, handler](const QHttpServerRequest &request) {
            QHttpServerResponse response = (this->*handler)(request);
            emit requestProcessed(QLatin1String(method), QLatin1String(path),
                                  int(response.statusCode()));
            return response;
        };
    };
    const auto options = [this](const char *path) {
        return [this, path](const QHttpServerRequest &) {
            emit requestProcessed(QStringLiteral("OPTIONS"), QLatin1String(path), 200);
            return handleOptions();
        };
    };

    httpServer->route("/api/parse", Method::Options, options("/api/parse"));
    httpServer->route("/api/parse", Method::Post,
                      handled("POST", "/api/parse", &HttpServer::handleParse));
    httpServer->route("/api/currency", Method::Get,
                      handled("GET", "/api/currency", &HttpServer::handleCurrency));
    httpServer->route("/api/currency", Method::Options, options("/api/currency"));
    httpServer->route("/api/integrations", Method::Get,
                      handled("GET", "/api/integrations", &HttpServer::handleIntegrations));
    httpServer->route("/api/integrations", Method::Options, options("/api/integrations"));
    httpServer->route("/api/login", Method::Post,
                      handled("POST", "/api/login", &HttpServer::handleLogin));
    httpServer->route("/api/login", Method::Options, options("/api/login"));
    httpServer->route("/api/settings", Method::Get,
                      handled("GET", "/api/settings", &HttpServer::handleGetSettings));
    httpServer->route("/api/settings", Method::Put,
                      handled("PUT", "/api/settings", &HttpServer::handlePutSettings));
    httpServer->route("/api/settings", Method::Options, options("/api/settings"));
    httpServer->route("/api/action", Method::Post,
                      handled("POST", "/api/action", &HttpServer::handleAction));
    httpServer->route("/api/action", Method::Options, options("/api/action"));
    httpServer->route("/api/prepare", Method::Post,
                      handled("POST", "/api/prepare", &HttpServer::handlePrepare));
    httpServer->route("/api/prepare", Method::Options, options("/api/prepare"));
    httpServer->route("/api/sockets", Method::Get,
                      handled("GET", "/api/sockets", &HttpServer::handleSockets));
    httpServer->route("/api/sockets", Method::Options, options("/api/sockets"));

    httpServer->setMissingHandler(
        [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            emit requestProcessed(QStringLiteral("GET"), request.url().path(), 404);
            handleNotFound().write(std::move(responder));
        });
}

// A JSON answer with the server's own headers.
static QHttpServerResponse jsonBytesResponse(const QByteArray &json, int status) {
    QHttpServerResponse response(QByteArray("application/json; charset=utf-8"), json,
                                 QHttpServerResponse::StatusCode(status));
    response.addHeader("Server", "Orvantis-Server/1.0");
    response.addHeader("Date", httpDate());
    HttpServer::addCorsHeaders(response);
    return response;
}

QHttpServerResponse HttpServer::jsonResponse(const QJsonArray &body, int status) {
    return jsonBytesResponse(compactJson(body), status);
}

QHttpServerResponse HttpServer::errorResponse(int status, const QString &code) {
    return jsonBytesResponse(errorBody(status, code), status);
}

void HttpServer::addCorsHeaders(QHttpServerResponse &response) {
    response.addHeaders(corsHeaders());
}

QHttpServerResponse HttpServer::handleOptions() {
    QHttpServerResponse response(QHttpServerResponse::StatusCode::Ok);
    addCorsHeaders(response);
    response.addHeader("Allow", "GET, POST, PUT, OPTIONS");
    return response;
}

QHttpServerResponse HttpServer::handleNotFound() {
    return jsonResponse(
        QJsonArray{QJsonObject{{QStringLiteral("error"), QStringLiteral("EndpointNotFound")}}},
        404);
}

QString HttpServer::extractToken(const QHttpServerRequest &request) {
    const QString header = QString::fromUtf8(request.value("Authorization"));
    if (!header.isEmpty()) {
        QString token = header.startsWith(QLatin1String("Bearer "), Qt::CaseInsensitive)
                            ? header.mid(7).trimmed()
                            : header.trimmed();
        return QUrl::fromPercentEncoding(token.toUtf8());
    }
    const QString token =
        request.query().queryItemValue(QStringLiteral("token"), QUrl::FullyEncoded);
    return token.isEmpty() ? QString() : QUrl::fromPercentEncoding(token.toUtf8());
}

UserSettings *HttpServer::authenticatedUser(const QHttpServerRequest &request) {
    return config.userForToken(extractToken(request));
}
