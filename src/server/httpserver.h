#pragma once

#include "config/config.h"
#include "server/connectionshares.h"
#include "server/loginthrottle.h"
#include "server/peruserpool.h"
#include "server/readslots.h"
#include "server/relaymemory.h"
#include "server/uploadstore.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class InflightBudget;
class QTcpServer;
class QTcpSocket;
class QThreadPool;
class QUrlQuery;
class QTimer;
class QWebSocket;
class QWebSocketServer;
struct ParseJob;
struct PendingAnswer;
class Integration;
struct StatementFile;

// An accepted WebSocket connection.
struct ClientInfo {
    int uid = 0;
    QString client;                   // the client's kind, lower case, e.g. "desktop"
    qint64 heardMs = 0;               // when it last sent anything, on the relay's clock
    qint64 pingedMs = -1;             // when it was sent the ping it owes, if any
    QTcpSocket *connection = nullptr; // its bytes on their way in
    qint64 arrivingBytes = 0;         // the frames of a message not yet complete
    qint64 sentBytes = 0;             // handed to the system for the client
    qint64 ackedBytes = 0;            // of those, taken by the client
    QString session;                  // the token of the session it was opened under
};

// What the WebSocket relay lets its clients hold.
struct WebSocketLimits {
    int maxConnections = 256; // open at once, handshakes included
    int maxPerUser = 16;
    int idleMs = 120000;          // silent this long, a ping left unanswered: closed
    int maxPerAddress = 32;       // open from one address, handshakes included
    int handshakesPerAddress = 8; // unfinished from one address
    int handshakeMs = 5000;       // from connecting to the end of the handshake
};

// The connections the relay's listener took that have not ended, in all and
// per address, and those still in their handshake per address.
struct RelayConnections {
    int open = 0;
    ConnectionShares perAddress;
    ConnectionShares handshaking;
};

// Server mode: the JSON API over HTTP and the file relay over WebSocket on
// the HTTP port plus 100. Everything runs on the main thread except the
// statement work of /api/parse, whose files are read in helper processes and
// whose rows are made on the statement workers, the integrator work of
// /api/prepare and /api/action, which runs on the integrator pool, and the
// network waits of /api/currency and /api/login, which run on the lookup
// pool; each is answered back on the main thread as soon as its own work is
// done. The main thread never waits for the network.
class HttpServer : public QObject {
    Q_OBJECT
public:
    HttpServer(const QString &host, quint16 port);
    ~HttpServer() override;

    bool start();
    void stop();
    // Stops the server cleanly (on SIGTERM or SIGINT): it takes no more
    // connections or work, lets the work in progress answer within the
    // integrator's time-out, then gives up the integrator calls still
    // waiting (their outcome stays unknown in the journal), answers them and
    // quits the event loop.
    void shutDown();

    // The WebSocket port that goes with an HTTP port (16-bit sum).
    static quint16 webSocketPort(quint16 httpPort);

    static QHttpServerResponse jsonResponse(const QJsonArray &body, int status);
    // An answer of JSON text already made.
    static QHttpServerResponse jsonBytesResponse(const QByteArray &json, int status);
    // The same answer (200) with more headers, written so that its body is
    // shared with the socket, not copied: the responder copies a body it
    // writes, megabytes of rows on this thread.
    static void writeJsonShared(QHttpServerResponder &responder, const QByteArray &json,
                                const QList<QPair<QByteArray, QByteArray>> &more);
    static QHttpServerResponse errorResponse(int status, const QString &code);
    static void addCorsHeaders(QHttpServerResponse &response);
    static QHttpServerResponse handleOptions();
    static QHttpServerResponse handleNotFound();
    static QString extractToken(const QHttpServerRequest &request);
    // The token of an Authorization header's value, else of the request
    // target's query.
    static QString tokenFrom(const QByteArray &authorization, const QUrlQuery &query);
    static QStringList parseEttnList(const QJsonObject &object, QString *error);

signals:
    void serverStarted(const QHostAddress &address, quint16 port);
    void serverStopped();
    void requestProcessed(const QString &method, const QString &path, int statusCode);
    void error(const QString &errorString);

public slots:
    void cleanupOldSessions();

private slots:
    // Takes back the uploads whose body a body worker has split, and
    // answers those whose rows it has made.
    void answerParsed();
    // Answers the requests whose work off this thread is done.
    void answerFinishedWork();

private:
    void setupRoutes();
    UserSettings *authenticatedUser(const QHttpServerRequest &request);
    // The signed-in user of a request whose body holds a JSON object (see
    // requestObject); otherwise the refusal to answer with: 401, then 400.
    std::optional<QHttpServerResponse> signedInObject(const QHttpServerRequest &request,
                                                      UserSettings **user, QJsonObject *object);
    // The same for a body up to maxJsonBytes: parsed on a body worker, then
    // next goes on with it here; the object is let go on a body worker too.
    using ObjectNext = void (HttpServer::*)(UserSettings *, const QJsonObject &,
                                            QHttpServerResponder &&);
    void withSignedInObject(const char *path, const QHttpServerRequest &request,
                            QHttpServerResponder &&responder, ObjectNext next);

    // Statement upload: once it has a read slot, the files are read by a
    // helper process, then parsed and made into the answer's rows on a
    // statement worker; answerParse sends it from here.
    void handleParse(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    // Its body split: refused without files, else it waits for a read slot.
    void uploadSplit(const std::shared_ptr<ParseJob> &job);
    void startReading(const std::shared_ptr<ParseJob> &job);
    // From a statement worker to answerParsed on this thread.
    void handBack(std::shared_ptr<ParseJob> job);
    void makeRows(std::shared_ptr<ParseJob> job);
    void answerParse(ParseJob &job);
    // Its client has gone.
    void abandonParse(ParseJob &job);
    // Answered or abandoned: its slot goes to the next upload.
    void endParse(ParseJob &job);
    // The upload's multipart boundary and its user, or the refusal to answer
    // with.
    std::optional<QHttpServerResponse> parseUpload(const QHttpServerRequest &request,
                                                   QByteArray *boundary, UserSettings **user);

    // Account, settings and data. A day's rate that must be fetched, and a
    // new account's check at the integrator, wait on the lookup pool.
    void handleCurrency(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    QHttpServerResponse currencyAnswer(const QString &text, const Rate &rate);
    QHttpServerResponse handleIntegrations(const QHttpServerRequest &request);
    void handleLogin(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    // A login whose password is right: the user's session.
    QHttpServerResponse signIn(UserSettings *user, const QString &name, const QString &password,
                               const QString &base);
    QHttpServerResponse handleGetSettings(const QHttpServerRequest &request);
    QHttpServerResponse handlePutSettings(const QHttpServerRequest &request);
    QHttpServerResponse handleSockets(const QHttpServerRequest &request);
    // 429 with the seconds to wait in Retry-After.
    static QHttpServerResponse tooManyRequests(qint64 waitMs);

    // Invoices. The integrator work runs on the integrator pool with a
    // client of its own (a copy of the user's, same session) and a copy of
    // the user, so that a slow integrator holds only its own request.
    void handlePrepare(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    void handleAction(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    // Their request objects, parsed.
    void prepareRows(UserSettings *user, const QJsonObject &object,
                     QHttpServerResponder &&responder);
    void takeAction(UserSettings *user, const QJsonObject &object,
                    QHttpServerResponder &&responder);
    // The 413 refusal of a request with more rows, or ETTNs, than
    // maxRequestRows.
    std::optional<QHttpServerResponse> overBound(qsizetype count, const QString &what) const;
    // Holds bytes of the work of the request on socket until it is
    // answered; the 503 refusal when the budget has no room.
    std::optional<QHttpServerResponse> holdForWork(const QTcpSocket *socket, qint64 bytes);
    using IntegratorWork = std::function<QHttpServerResponse(Integration &, UserSettings *)>;
    void answerWithIntegrator(const char *path, UserSettings *user,
                              QHttpServerResponder &&responder, IntegratorWork work);
    // Answers at once and reports it.
    void answerNow(const char *path, QHttpServerResponse &&response,
                   QHttpServerResponder &&responder);
    void answerWith(const char *method, const char *path, QHttpServerResponse &&response,
                    QHttpServerResponder &&responder);
    // Answers a request once work off this thread is done: start hands the
    // work to a pool, then finish makes the answer on this thread. The work
    // of a client gone before it begins is skipped, and a client gone by
    // the answer gets none.
    using WorkStarter = std::function<void(std::function<void()>)>;
    void answerAfter(const char *method, const char *path, QHttpServerResponder &&responder,
                     const WorkStarter &start, std::function<void()> work,
                     std::function<QHttpServerResponse()> finish);
    // The same, but next goes on with the request on this thread instead of
    // answering it.
    void continueAfter(const char *method, const char *path, QHttpServerResponder &&responder,
                       const WorkStarter &start, std::function<void()> work,
                       std::function<void(QHttpServerResponder &&)> next);
    void startPending(const std::shared_ptr<PendingAnswer> &pending, const char *method,
                      const char *path, QHttpServerResponder &&responder, const WorkStarter &start,
                      std::function<void()> work);

    // WebSocket relay.
    // Closes its connections and stops taking new ones.
    void closeRelay();
    void acceptWebSocketConnections();
    // Makes the relay socket the owner of its connection, and answers it.
    QTcpSocket *adoptConnection(QWebSocket *socket);
    void pingSilentSockets();
    void onNewConnection();
    void onSocketMessage(QWebSocket *socket, const QString &message);
    void onSocketDisconnected(QWebSocket *socket);
    // Closes the user's relay connections opened under another session than
    // keptToken's: they stop receiving at once.
    void closeOtherSockets(int uid, const QString &keptToken);
    // What each relay socket holds in memory, in the order of sockets.
    QList<RelayHolding> relayHoldings(QList<QWebSocket *> *sockets) const;
    // Closes arriving messages while uid's sockets, or all, hold too much.
    void boundArriving(int uid);

    // Size limits, from the global parameters.
    qint64 maxBodyBytes() const;
    qint64 maxMessageBytes() const;
    int maxMessageFiles() const;
    // Most files in one upload to /api/parse.
    int maxParseFiles() const;
    // What one user's stored uploads may come to.
    UploadAmount uploadQuota() const;
    // Most invoice rows, or ETTNs, in one request to /api/prepare or
    // /api/action.
    int maxRequestRows() const;
    // Largest answer of rows of one upload to /api/parse.
    qint64 maxAnswerBytes() const;
    // Largest JSON body of /api/prepare and /api/action.
    qint64 maxJsonBytes() const;
    // Largest body of a request to path, refused at its head past it: the
    // JSON of the others is parsed and written on this thread.
    qint64 maxBodyBytesOf(const QString &path) const;

public:
    Config config;

private:
    QTcpServer *tcpServer;
    // The bytes of requests in flight, all clients together.
    std::shared_ptr<InflightBudget> inflight;
    QHttpServer *httpServer;
    QHostAddress address;
    quint16 port;
    QTimer *cleanupTimer;
    QWebSocketServer *webSocketServer;
    // Takes the relay's connections, up to its cap, and hands them to
    // webSocketServer.
    QTcpServer *webSocketListener;
    WebSocketLimits webSocketLimits;
    // Connections taken by webSocketListener and not yet ended.
    std::shared_ptr<RelayConnections> webSocketsOpen = std::make_shared<RelayConnections>();
    RelayMemoryLimits relayMemory;
    UploadTally uploadTally;
    QTimer *webSocketPinger;
    // Make the rows of read statement files, one upload per worker. Apart
    // from the global pool that the rows' split searches use, which the
    // workers wait for.
    QThreadPool *statementWorkers;
    // Uploads whose body is split or whose rows are made, waiting for
    // answerParsed. Passed through a
    // plain mutex, not a queued functor, so that the thread sanitizer sees the
    // hand-over.
    std::mutex parsedMutex;
    std::vector<std::shared_ptr<ParseJob>> parsedUploads;
    // Split upload bodies and parse JSON bodies, which this thread only
    // passes on: a body of any size within the limits holds no other client.
    QThreadPool *bodyWorkers;
    // The uploads being read or made into rows, and those waiting for it.
    ReadSlots readSlots;
    // Integrator calls of /api/prepare and /api/action, mostly waiting for
    // the network.
    QThreadPool *integratorWorkers;
    // Shares those workers out: one user's requests never take them all.
    PerUserPool integratorShares;
    // Rate fetches and new accounts' checks, each waiting for the network:
    // as many threads as connections, so that none waits for another's.
    QThreadPool *lookupWorkers;
    // Requests whose work is done, waiting for answerFinishedWork.
    std::mutex finishedMutex;
    std::vector<std::shared_ptr<PendingAnswer>> finishedWork;
    // Failed logins and new accounts, and the relay clients last heard, on
    // the monotonic serverClock.
    LoginThrottle loginThrottle;
    QElapsedTimer serverClock;
    QHash<QWebSocket *, ClientInfo> clients;
    QHash<int, QList<QWebSocket *>> userSockets;
    // Set by shutDown; work that has not begun is refused from then on.
    std::atomic<bool> stopping = false;
};

// Server mode's entry: command line, then serve until ended from outside.
int runServer(int argc, char **argv);
