/*
 * Runs the HTTP API on a GuardedTcpServer, with a WebSocket relay on a second listener and
 * separate thread pools for statements, request bodies, integrator calls and lookups. Nearly every
 * limit comes from a positive "server." or "statement." setting read through numberParam, with a
 * built-in default when it is absent or not positive. The constructor wires the guarded server's
 * admission and body bounds back into this object's session lookup and per-path limits, then
 * builds the route table; start listens and binds the HTTP server. shutDown stops taking
 * connections and polls until every pool and owed answer is done or its deadline has passed twice.
 */
#include "server/httpserver.h"

#include "config/clock.h"
#include "config/paths.h"
#include "config/replywait.h"
#include "invoice/soaptransport.h"
#include "server/guardedtcpserver.h"
#include "server/inflightbudget.h"
#include "server/jsonanswer.h"
#include "server/poolwork.h"
#include "server/relayliveness.h"
#include "server/serverlog.h"
#include "server/uploadstore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHostInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <climits>

namespace {

// Six hours in milliseconds; expired sessions are also deleted once when the server is built.
constexpr int kSessionCleanupMs = 21600000; // 6 hours
constexpr qint64 kDefaultMaxBytes = 64 * 1024 * 1024;
// Integrator calls in progress at once; more wait for a free one.
constexpr int kConcurrentIntegratorCalls = 16;
// Of those, one user's at once: four such users are needed to fill them.
constexpr int kIntegratorCallsPerUser = 4;
// Enough for a month of a busy shop's payments; with a new buyer on every row
// its recipient checks still end within minutes.
constexpr int kDefaultMaxRows = 2000;
// Room for the largest request of rows, 2 KiB a row, and no more.
constexpr qint64 kDefaultMaxJsonBytes = 4 * 1024 * 1024;
// A login, or a user's settings with a sender filter list of thousands of
// names: parsed, stored and written back on the server's thread, so no more.
constexpr qint64 kOtherJsonBytes = 256 * 1024;
constexpr int kDefaultMaxFiles = 100;
// Far more statements than a shop uploads at once; each file costs a frame to
// the reader's helper and a reading kept until the answer.
constexpr int kDefaultMaxParseFiles = 1000;
// Sixteen of the largest messages; the count keeps the walk that sums them
// short.
constexpr qint64 kDefaultUploadQuotaBytes = 1024 * 1024 * 1024;
constexpr int kDefaultUploadQuotaFiles = 10000;
// What requests in flight may hold, all clients together: eight of the
// largest bodies; of it, one user or address holds at most a share.
constexpr qint64 kDefaultInflightBytes = 1024 * 1024 * 1024;
// The default share of the in-flight budget is its total divided by this: 1 GiB / 4 = 256 MiB for
// one user or address.
constexpr qint64 kInflightShares = 4;
// How long the WebSocket listener rests after an accept error before taking connections again.
constexpr int kAcceptPauseMs = 250;
// Age after which a partial upload file left in the data directory is removed at start.
constexpr qint64 kStalePartSeconds = 24 * 3600;
// How often a stopping server looks whether its work is done.
constexpr int kStopCheckMs = 50;
// How long the calls given up at a stop have to answer their requests.
constexpr int kAbandonedAnswerMs = 10000;

using Method = QHttpServerRequest::Method;

// A positive whole-number setting, or its default.
qint64 numberParam(const Config &config, const QString &key, qint64 fallback) {
    // Missing, non-numeric, zero and negative settings all fall back: "abc", "0" and "-5" give
    // fallback, "2048" gives 2048.
    bool ok = false;
    const qint64 value = config.params.value(key).toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

// Byte sizes default to 64 MiB when unset.
qint64 sizeParam(const Config &config, const QString &key) {
    return numberParam(config, key, kDefaultMaxBytes);
}

// Clamped to INT_MAX, so a setting like 5000000000 becomes 2147483647 instead of wrapping in the
// int conversion.
int intParam(const Config &config, const QString &key, int fallback) {
    return int(std::min<qint64>(numberParam(config, key, fallback), INT_MAX));
}

// Reads the positive setting "server.<key>" into field, which holds its
// default.
void serverSetting(const Config &config, const char *key, qint64 *field) {
    *field = numberParam(config, QStringLiteral("server.") + QLatin1String(key), *field);
}

// The int form of the same setting, clamped through intParam.
void serverSetting(const Config &config, const char *key, int *field) {
    *field = intParam(config, QStringLiteral("server.") + QLatin1String(key), *field);
}

// The share defaults to a quarter of the configured total, not of the built-in one:
// server.inflight at 400 MiB gives 100 MiB a holder unless server.inflightshare says otherwise.
std::shared_ptr<InflightBudget> inflightBudget(const Config &config) {
    const qint64 limit =
        numberParam(config, QStringLiteral("server.inflight"), kDefaultInflightBytes);
    return std::make_shared<InflightBudget>(
        limit,
        numberParam(config, QStringLiteral("server.inflightshare"), limit / kInflightShares));
}

// Unset or invalid settings keep the defaults ReadSlots::Limits starts with.
ReadSlots::Limits readSlotLimits(const Config &config) {
    ReadSlots::Limits limits;
    limits.total = intParam(config, QStringLiteral("statement.readslots"), limits.total);
    limits.perUser = intParam(config, QStringLiteral("statement.userslots"), limits.perUser);
    return limits;
}

// Each field starts at its LoginThrottle default and is replaced only by a positive setting.
LoginThrottle::Limits loginLimits(const Config &config) {
    LoginThrottle::Limits limits;
    serverSetting(config, "loginfailures", &limits.nameFailures);
    serverSetting(config, "addressfailures", &limits.addressFailures);
    serverSetting(config, "loginwait", &limits.longestWaitMs);
    serverSetting(config, "newaccounts", &limits.newAccountsPerMinute);
    return limits;
}

WebSocketLimits relayLimits(const Config &config) {
    WebSocketLimits limits;
    // Read first so the descriptor cap below bounds the configured value: with 1024 descriptors at
    // most 256 relay connections, and with fewer than four still one.
    serverSetting(config, "wsmaxconnections", &limits.maxConnections);
    // A quarter of the descriptors: HTTP takes half, files and databases
    // need the rest.
    if (const int descriptors = descriptorLimit(); descriptors > 0)
        limits.maxConnections = std::min(limits.maxConnections, std::max(1, descriptors / 4));
    serverSetting(config, "wsperuser", &limits.maxPerUser);
    serverSetting(config, "wsidletimeout", &limits.idleMs);
    serverSetting(config, "wsperaddress", &limits.maxPerAddress);
    serverSetting(config, "wshandshakes", &limits.handshakesPerAddress);
    serverSetting(config, "wshandshaketimeout", &limits.handshakeMs);
    return limits;
}

// queueBytes follows server.maxmessage, so raising the largest message also raises each reader's
// queue.
RelayMemoryLimits relayMemoryLimits(const Config &config) {
    RelayMemoryLimits limits;
    // A reader's queue takes at least one message of the largest size.
    limits.queueBytes = sizeParam(config, QStringLiteral("server.maxmessage"));
    serverSetting(config, "wsusermemory", &limits.userBytes);
    serverSetting(config, "wsmemory", &limits.totalBytes);
    return limits;
}

// Each field keeps the value ConnectionLimits gives it unless a positive setting replaces it; the
// body limit falls back to sizeParam's 64 MiB.
ConnectionLimits connectionLimits(const Config &config) {
    ConnectionLimits limits;
    limits.maxBodyBytes = sizeParam(config, QStringLiteral("server.maxbody"));
    serverSetting(config, "idletimeout", &limits.idleMs);
    serverSetting(config, "headtimeout", &limits.headMs);
    serverSetting(config, "stalltimeout", &limits.stallMs);
    serverSetting(config, "maxconnections", &limits.maxConnections);
    serverSetting(config, "maxperaddress", &limits.maxPerAddress);
    serverSetting(config, "minrate", &limits.minBytesPerSecond);
    serverSetting(config, "anonymousbody", &limits.maxAnonymousBodyBytes);
    return limits;
}

// The C locale keeps day and month names in English whatever the system locale; the time is
// converted to UTC and the zone written as the literal GMT.
QByteArray httpDate() {
    return QLocale::c()
               .toString(Clock::now().toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
               .toLatin1() +
           " GMT";
}

} // namespace

// The initializers below read config, so config has to stay declared before the members built from
// it; tcpServer is given the inflight budget only later, through setAdmission in the body.
HttpServer::HttpServer(const QString &host, quint16 listenPort)
    : config(true)
    , tcpServer(new GuardedTcpServer(connectionLimits(config), this))
    , inflight(inflightBudget(config))
    , httpServer(new QHttpServer(this))
    , address(host)
    , port(listenPort)
    , cleanupTimer(new QTimer(this))
    , webSocketServer(
          new QWebSocketServer(QStringLiteral("Orvantis"), QWebSocketServer::NonSecureMode, this))
    , webSocketListener(new QTcpServer(this))
    , webSocketLimits(relayLimits(config))
    , relayMemory(relayMemoryLimits(config))
    , uploadTally(dataDirPath())
    , webSocketPinger(new QTimer(this))
    , statementWorkers(new QThreadPool(this))
    , bodyWorkers(new QThreadPool(this))
    , readSlots(readSlotLimits(config))
    , integratorWorkers(new QThreadPool(this))
    , integratorShares(
          integratorWorkers,
          intParam(config, QStringLiteral("server.integratorperuser"), kIntegratorCallsPerUser))
    , lookupWorkers(new QThreadPool(this))
    , loginThrottle(loginLimits(config)) {
    serverClock.start();
    // Sessions are looked up from the raw head before QHttpServer sees it: the target is parsed as
    // a URL for its query, so the Authorization value or the token query item decides, as in
    // extractToken.
    static_cast<GuardedTcpServer *>(tcpServer)->setAdmission(
        inflight, [this](const QByteArray &authorization, const QByteArray &target) {
            const QUrlQuery query(QUrl(QString::fromLatin1(target)));
            return config.sessionUser(tokenFrom(authorization, query));
        });
    // Only the path picks the bound; "/api/parse?x=1" is bounded like "/api/parse".
    static_cast<GuardedTcpServer *>(tcpServer)->setBodyBound([this](const QByteArray &target) {
        return maxBodyBytesOf(QUrl(QString::fromLatin1(target)).path());
    });
    // Statement and body work each get one thread per core.
    statementWorkers->setMaxThreadCount(QThread::idealThreadCount());
    bodyWorkers->setMaxThreadCount(QThread::idealThreadCount());
    integratorWorkers->setMaxThreadCount(kConcurrentIntegratorCalls);
    // A connection has one request worked on at a time.
    lookupWorkers->setMaxThreadCount(static_cast<GuardedTcpServer *>(tcpServer)->connectionCap());
    connect(webSocketServer, &QWebSocketServer::newConnection, this, &HttpServer::onNewConnection);
    connect(webSocketListener, &QTcpServer::newConnection, this,
            &HttpServer::acceptWebSocketConnections);
    // Out of descriptors: rest a moment instead of retrying at once.
    connect(webSocketListener, &QTcpServer::acceptError, this, [this] {
        // The pause lasts kAcceptPauseMs; the resume timer has the listener as its context, so it
        // never fires on a listener that is gone.
        webSocketListener->pauseAccepting();
        QTimer::singleShot(kAcceptPauseMs, webSocketListener,
                           [listener = webSocketListener] { listener->resumeAccepting(); });
    });
    connect(webSocketPinger, &QTimer::timeout, this, &HttpServer::pingSilentSockets);
    // Silent sockets are checked at the interval RelayLiveness derives from the relay idle limit.
    webSocketPinger->start(RelayLiveness(webSocketLimits.idleMs).checkEveryMs());

    connect(this, &HttpServer::serverStarted, this, [](const QHostAddress &, quint16 boundPort) {
        qCInfo(lcServer) << "Server successfully started on port" << boundPort;
        qCInfo(lcServer) << "API endpoint available at"
                         << QStringLiteral("http://%1:%2/api/parse")
                                .arg(QHostInfo::localHostName())
                                .arg(boundPort);
    });
    // Stopping, like any server error below, ends the application's event loop.
    connect(this, &HttpServer::serverStopped, this, [] {
        qCDebug(lcServer) << "Server stopped";
        QCoreApplication::quit();
    });
    connect(this, &HttpServer::error, this, [](const QString &text) {
        qCCritical(lcServer).noquote() << "Server error:" << text;
        QCoreApplication::quit();
    });
    connect(this, &HttpServer::requestProcessed, this,
            [](const QString &method, const QString &path, int status) {
                qCDebug(lcServer).noquote()
                    << QStringLiteral("%1 %2 -> %3").arg(method, path).arg(status);
            });

    // Runs after the signals are connected, so a configuration that failed to load aborts before
    // any route exists.
    if (!config.initialized)
        qFatal("Konfigurasyon Hatasi!!!");

    setupRoutes();
    // Sessions are cleared now and every six hours after.
    connect(cleanupTimer, &QTimer::timeout, this, &HttpServer::cleanupOldSessions);
    cleanupTimer->start(kSessionCleanupMs);
    config.deleteExpiredSessions();
}

// stop first closes the relay and the HTTP listener, so no new request starts work while the pools
// drain.
HttpServer::~HttpServer() {
    stop();
    // The statement and integrator work use the store: it ends before the
    // store goes.
    statementWorkers->waitForDone();
    bodyWorkers->waitForDone();
    integratorWorkers->waitForDone();
    lookupWorkers->waitForDone();
}

// The relay listens 100 ports above HTTP: 8080 gives 8180.
quint16 HttpServer::webSocketPort(quint16 httpPort) {
    return static_cast<quint16>(httpPort + 100);
}

bool HttpServer::start() {
    // No upload is under way yet: a part file a day old is a crash's leftover.
    if (const int removed = removeStaleParts(
            dataDirPath(), QDateTime::currentDateTimeUtc().addSecs(-kStalePartSeconds)))
        qCInfo(lcServer) << "Removed" << removed << "unfinished upload file(s)";

    // A failed listen emits error, which quits the application through the handler connected in
    // the constructor.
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
    // The HTTP server is bound only after listen succeeded, and on the guarded server, so every
    // byte passes its checks first.
    httpServer->bind(tcpServer);

    const quint16 wsPort = webSocketPort(port);
    // A relay that cannot listen leaves HTTP running; only a warning is logged.
    if (webSocketListener->listen(address, wsPort)) {
        qCInfo(lcServer) << "WebSocket server listening on port" << wsPort;
    } else {
        qCWarning(lcServer) << "WebSocket server failed to listen on port" << wsPort
                            << webSocketListener->errorString();
    }

    emit serverStarted(address, port);
    return true;
}

// serverStopped is emitted only when the HTTP listener was open, so calling stop again, as the
// destructor does, does not quit twice.
void HttpServer::stop() {
    qCDebug(lcServer) << "Shutting down server...";
    closeRelay();
    if (tcpServer->isListening()) {
        tcpServer->close();
        emit serverStopped();
    }
}

void HttpServer::closeRelay() {
    // The keys are copied before both maps are emptied, then each socket is closed and deleted
    // later from the event loop.
    const QList<QWebSocket *> sockets = clients.keys();
    clients.clear();
    userSockets.clear();
    for (QWebSocket *socket : sockets) {
        socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
        socket->deleteLater();
    }
    if (webSocketListener->isListening())
        webSocketListener->close();
}

void HttpServer::shutDown() {
    // The atomic exchange makes every call after the first return at once.
    if (stopping.exchange(true))
        return;
    qCInfo(lcServer) << "Stopping: no new connections; the requests in progress are answered";
    auto *guarded = static_cast<GuardedTcpServer *>(tcpServer);
    guarded->stopTaking();
    stopStartingSends();
    closeRelay();
    // The first deadline is the integrator timeout; it is shared by the checks, which replace it
    // when they give up waiting.
    const auto deadline = std::make_shared<QDeadlineTimer>(integratorTimeoutMs(&config));
    auto *check = new QTimer(this);
    // Every kStopCheckMs the server counts as working while any answer is owed or any pool has an
    // active thread. Past the first deadline it abandons the reply waits and allows
    // kAbandonedAnswerMs more; past that second deadline, with replyWaitsAbandoned true, it quits
    // even if work remains.
    connect(check, &QTimer::timeout, this, [this, guarded, check, deadline] {
        const bool working =
            guarded->answersOwed() > 0 || integratorWorkers->activeThreadCount() > 0 ||
            lookupWorkers->activeThreadCount() > 0 || statementWorkers->activeThreadCount() > 0 ||
            bodyWorkers->activeThreadCount() > 0;
        if (working && !deadline->hasExpired())
            return;
        if (working && !replyWaitsAbandoned()) {
            // What left without an answer stays unknown in the journal, as
            // after any lost answer.
            qCWarning(lcServer) << "Stopping: giving up the integrator calls still waiting";
            abandonReplyWaits();
            *deadline = QDeadlineTimer(kAbandonedAnswerMs);
            return;
        }
        // Stopping the timer keeps the quit from being requested again.
        check->stop();
        qCInfo(lcServer) << "Stopped";
        QCoreApplication::quit();
    });
    check->start(kStopCheckMs);
}

void HttpServer::cleanupOldSessions() {
    config.deleteExpiredSessions();
}

// Each of these limits reads its setting again on every call, with its own default.
qint64 HttpServer::maxBodyBytes() const {
    return sizeParam(config, QStringLiteral("server.maxbody"));
}

qint64 HttpServer::maxMessageBytes() const {
    return sizeParam(config, QStringLiteral("server.maxmessage"));
}

int HttpServer::maxMessageFiles() const {
    return intParam(config, QStringLiteral("server.maxfiles"), kDefaultMaxFiles);
}

int HttpServer::maxParseFiles() const {
    return intParam(config, QStringLiteral("server.parsefiles"), kDefaultMaxParseFiles);
}

UploadAmount HttpServer::uploadQuota() const {
    return {numberParam(config, QStringLiteral("server.uploadquota"), kDefaultUploadQuotaBytes),
            intParam(config, QStringLiteral("server.uploadquotafiles"), kDefaultUploadQuotaFiles)};
}

int HttpServer::maxRequestRows() const {
    return intParam(config, QStringLiteral("server.maxrows"), kDefaultMaxRows);
}

qint64 HttpServer::maxAnswerBytes() const {
    return numberParam(config, QStringLiteral("server.maxanswer"), kDefaultMaxBytes);
}

qint64 HttpServer::maxJsonBytes() const {
    return numberParam(config, QStringLiteral("server.maxjson"), kDefaultMaxJsonBytes);
}

// The body bound by path: "/api/parse" takes server.maxbody, the two JSON action paths
// server.maxjson (4 MiB by default), any other path 256 KiB.
qint64 HttpServer::maxBodyBytesOf(const QString &path) const {
    if (path == QLatin1String("/api/parse"))
        return maxBodyBytes();
    if (path == QLatin1String("/api/action") || path == QLatin1String("/api/prepare"))
        return maxJsonBytes();
    return kOtherJsonBytes;
}

void HttpServer::setupRoutes() {
    // A route without a handler answers the CORS preflight.
    struct Route {
        const char *path;
        Method method;
        const char *methodName;
        QHttpServerResponse (HttpServer::*handler)(const QHttpServerRequest &);
        // A route that answers later, through the responder, and reports
        // what it answered itself.
        void (HttpServer::*answerLater)(const QHttpServerRequest &,
                                        QHttpServerResponder &&) = nullptr;
    };
    // Options entries have neither handler and get handleOptions; routes with answerLater are
    // bound in the responder form.
    static const Route routes[] = {
        {"/api/parse", Method::Options, "OPTIONS", nullptr},
        {"/api/parse", Method::Post, "POST", nullptr, &HttpServer::handleParse},
        {"/api/currency", Method::Get, "GET", nullptr, &HttpServer::handleCurrency},
        {"/api/currency", Method::Options, "OPTIONS", nullptr},
        {"/api/integrations", Method::Get, "GET", &HttpServer::handleIntegrations},
        {"/api/integrations", Method::Options, "OPTIONS", nullptr},
        {"/api/login", Method::Post, "POST", nullptr, &HttpServer::handleLogin},
        {"/api/login", Method::Options, "OPTIONS", nullptr},
        {"/api/settings", Method::Get, "GET", &HttpServer::handleGetSettings},
        {"/api/settings", Method::Put, "PUT", &HttpServer::handlePutSettings},
        {"/api/settings", Method::Options, "OPTIONS", nullptr},
        {"/api/action", Method::Post, "POST", nullptr, &HttpServer::handleAction},
        {"/api/action", Method::Options, "OPTIONS", nullptr},
        {"/api/prepare", Method::Post, "POST", nullptr, &HttpServer::handlePrepare},
        {"/api/prepare", Method::Options, "OPTIONS", nullptr},
        {"/api/sockets", Method::Get, "GET", &HttpServer::handleSockets},
        {"/api/sockets", Method::Options, "OPTIONS", nullptr},
    };
    // Each route answers through its handler and reports what it answered.
    for (const Route &route : routes) {
        // The route is captured by value, so each lambda keeps its own member pointers after the
        // loop moves on.
        if (route.answerLater) {
            httpServer->route(
                route.path, route.method,
                [this, route](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                    (this->*route.answerLater)(request, std::move(responder));
                });
            continue;
        }
        httpServer->route(
            route.path, route.method, [this, route](const QHttpServerRequest &request) {
                // A null handler answers with the preflight response, and the status reported is
                // the one actually returned.
                QHttpServerResponse response =
                    route.handler ? (this->*route.handler)(request) : handleOptions();
                emit requestProcessed(QLatin1String(route.methodName), QLatin1String(route.path),
                                      int(response.statusCode()));
                return response;
            });
    }

    // Any unrouted request gets the 404 JSON answer, written through the responder, and is
    // reported with its path.
    httpServer->setMissingHandler(
        [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            emit requestProcessed(QStringLiteral("GET"), request.url().path(), 404);
            handleNotFound().write(std::move(responder));
        });
}

// Every JSON answer carries the same Server, Date and CORS headers on top of its status and
// content type.
QHttpServerResponse HttpServer::jsonBytesResponse(const QByteArray &json, int status) {
    QHttpServerResponse response(QByteArray("application/json; charset=utf-8"), json,
                                 QHttpServerResponse::StatusCode(status));
    response.addHeader("Server", "Orvantis-Server/1.0");
    response.addHeader("Date", httpDate());
    HttpServer::addCorsHeaders(response);
    return response;
}

// The head is written by hand with an explicit Content-Length, and the body goes straight to the
// socket after the empty writeBody that ends the head; extra headers in more follow the CORS ones.
void HttpServer::writeJsonShared(QHttpServerResponder &responder, const QByteArray &json,
                                 const QList<QPair<QByteArray, QByteArray>> &more) {
    responder.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    responder.writeHeader("Content-Type", "application/json; charset=utf-8");
    responder.writeHeader("Server", "Orvantis-Server/1.0");
    responder.writeHeader("Date", httpDate());
    for (const auto &[name, value] : corsHeaders() + more)
        responder.writeHeader(name, value);
    responder.writeHeader("Content-Length", QByteArray::number(json.size()));
    // The blank line after the head, then the body as it is.
    responder.writeBody("");
    responder.socket()->write(json);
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

// The preflight answer: 200 with CORS headers and an Allow list covering every method the routes
// use.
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
    return tokenFrom(request.value("Authorization"), request.query());
}

// The Authorization value wins over the token query item. A "Bearer " prefix in any case is cut
// off, else the whole value is used trimmed; either way it is percent-decoded: "Bearer ab%20c"
// gives "ab c". With neither source a null string results.
QString HttpServer::tokenFrom(const QByteArray &authorization, const QUrlQuery &query) {
    const QString header = QString::fromUtf8(authorization);
    if (!header.isEmpty()) {
        QString token = header.startsWith(QLatin1String("Bearer "), Qt::CaseInsensitive)
                            ? header.mid(7).trimmed()
                            : header.trimmed();
        return QUrl::fromPercentEncoding(token.toUtf8());
    }
    const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyEncoded);
    return token.isEmpty() ? QString() : QUrl::fromPercentEncoding(token.toUtf8());
}

UserSettings *HttpServer::authenticatedUser(const QHttpServerRequest &request) {
    return config.userForToken(extractToken(request));
}

// The request object: a top-level object, or the first element of a
// non-empty top-level array. False for anything else.
static bool requestObject(const QByteArray &body, QJsonObject *object) {
    // A parse error, an empty array or a scalar gives false. The first element of an array becomes
    // an empty object when it is not one, so "[1]" still returns true.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return false;
    if (document.isArray() && !document.array().isEmpty()) {
        *object = document.array().first().toObject();
        return true;
    }
    if (document.isObject()) {
        *object = document.object();
        return true;
    }
    return false;
}

// Checks the session before any parsing, so a bad token costs no body work; the parse is handed to
// continueAfter with a runner that starts work on bodyWorkers, and its result goes through parsed,
// shared by the parse and the follow-up.
void HttpServer::withSignedInObject(const char *path, const QHttpServerRequest &request,
                                    QHttpServerResponder &&responder, ObjectNext next) {
    const QString token = extractToken(request);
    if (!config.userForToken(token))
        return answerNow(path, errorResponse(401, QStringLiteral("InvalidToken")),
                         std::move(responder));
    auto parsed = std::make_shared<std::optional<QJsonObject>>();
    continueAfter(
        "POST", path, std::move(responder),
        [this](std::function<void()> run) { startOn(bodyWorkers, std::move(run)); },
        [parsed, body = request.body()] {
            QJsonObject object;
            if (requestObject(body, &object))
                parsed->emplace(std::move(object));
        },
        [this, path, token, parsed, next](QHttpServerResponder &&waiting) {
            // The session may have ended meanwhile.
            UserSettings *user = config.userForToken(token);
            // The follow-up checks the session again, then the parse: 401 comes before 400, and
            // only both passing reach next.
            if (!user)
                answerNow(path, errorResponse(401, QStringLiteral("InvalidToken")),
                          std::move(waiting));
            else if (!*parsed)
                answerNow(path, errorResponse(400, QStringLiteral("InvalidJSON")),
                          std::move(waiting));
            else
                (this->*next)(user, **parsed, std::move(waiting));
            // Millions of values are let go as slowly as they were made.
            startOn(bodyWorkers, [object = std::exchange(*parsed, std::nullopt)] {});
        });
}

// The synchronous form of the same checks: nullopt means user and object are both filled; a
// missing session answers 401 before the body is read.
std::optional<QHttpServerResponse> HttpServer::signedInObject(const QHttpServerRequest &request,
                                                              UserSettings **user,
                                                              QJsonObject *object) {
    *user = authenticatedUser(request);
    if (!*user)
        return errorResponse(401, QStringLiteral("InvalidToken"));
    if (!requestObject(request.body(), object))
        return errorResponse(400, QStringLiteral("InvalidJSON"));
    return std::nullopt;
}
