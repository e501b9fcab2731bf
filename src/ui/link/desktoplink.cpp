/*
 * Keeps one WebSocket to the configured server, built from linkUrl, and turns its JSON messages
 * into token updates or uploaded statement texts. An "ok" message stores the token it carries. An
 * "error" message clears an invalid token and schedules a reconnect. Any other message with a
 * "files" array is base64-decoded and read by a StatementFilesReading, then emitted as
 * filesReceived. The single-shot retry timer calls connectToServer again after a drop, and
 * dropSocket detaches the old socket before closing it so its last signals are ignored.
 */
#include "link/desktoplink.h"

#include "config/config.h"
#include "statement/statementaccount.h"
#include "statement/statementfiles.h"
#include "statement/statementparsing.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

constexpr int defaultServerPort = 14441;
constexpr int socketPortOffset = 100;
constexpr int retryMs = 10000;

} // namespace

QUrl linkUrl(const QString &serverUrl, const QString &token, const QString &name,
             const QString &password) {
    const QUrl base(serverUrl, QUrl::TolerantMode);
    QUrl url;
    url.setScheme(base.scheme() == QLatin1String("https") ? QStringLiteral("wss")
                                                          : QStringLiteral("ws"));
    url.setHost(base.host(QUrl::FullyDecoded));
    url.setPort(base.port(defaultServerPort) + socketPortOffset);
    url.setPath(QStringLiteral("/ws"));
    QUrlQuery query;
    const auto add = [&query](const char *key, const QString &value) {
        query.addQueryItem(QLatin1String(key), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    // A stored token takes precedence; the name and password are sent only when there is no token.
    if (!token.isEmpty()) {
        add("token", token);
    } else {
        add("name", name);
        add("pass", QString::fromLatin1(password.toUtf8().toBase64(
                        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    }
    add("client", QStringLiteral("desktop"));
    url.setQuery(query);
    return url;
}

// Only a count of exactly 1 gets the singular text; every other count, 0 included, fills %1.
QString uploadQuestion(int fileCount) {
    if (fileCount == 1)
        return QCoreApplication::translate("MainWindow",
                                           "Dosya yükleme talebi geldi. Tabloya işlensin mi?");
    return QCoreApplication::translate("MainWindow",
                                       "%1 dosya yükleme talebi geldi. Tabloya işlensin mi?")
        .arg(fileCount);
}

DesktopLink::DesktopLink(Config &store, QObject *parent)
    : QObject(parent)
    , config(store) {
    // Single-shot, and start() restarts a running timer, so at most one attempt is pending.
    // CoarseTimer lets the 10 seconds drift slightly.
    retry.setSingleShot(true);
    retry.setTimerType(Qt::CoarseTimer);
    retry.setInterval(retryMs);
    connect(&retry, &QTimer::timeout, this, &DesktopLink::connectToServer);
}

DesktopLink::~DesktopLink() {
    // The socket's last signals must not reach a half-destroyed link.
    if (socket)
        socket->disconnect(this);
}

bool DesktopLink::isConnected() const {
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

// Without a server URL, or without both a token and credentials, it returns without arming the
// retry. An open connection is kept; otherwise the old socket is dropped and any pending retry
// cancelled before the new attempt.
void DesktopLink::connectToServer() {
    const UserSettings &user = config.defaultUser;
    if (config.serverUrl.isEmpty() || (config.token.isEmpty() && !user.hasCredentials()))
        return;
    if (isConnected())
        return;
    dropSocket();
    retry.stop();
    socket = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
    connect(socket, &QWebSocket::textMessageReceived, this, &DesktopLink::handleMessage);
    connect(socket, &QWebSocket::disconnected, this, &DesktopLink::onDisconnected);
    // A refused connection may end without a disconnect: it is retried too.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        // Errors on a socket that is still connected are left to its disconnected signal.
        if (!isConnected())
            onDisconnected();
    });
    socket->open(linkUrl(config.serverUrl, config.token, user.user, user.pass));
}

// The member is cleared first so isConnected reads false from then on. The old socket is
// disconnected before close, so its disconnected signal cannot re-enter onDisconnected.
// deleteLater allows this to run inside one of that socket's own signals.
void DesktopLink::dropSocket() {
    if (!socket)
        return;
    QWebSocket *old = socket;
    socket = nullptr;
    old->disconnect(this);
    old->close(QWebSocketProtocol::CloseCodeNormal);
    old->deleteLater();
}

void DesktopLink::onDisconnected() {
    dropSocket();
    retry.start();
}

void DesktopLink::handleMessage(const QString &text) {
    // Text that is not a JSON object is ignored.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject message = document.object();
    const QString type = message.value(QLatin1String("type")).toString();
    if (type == QLatin1String("ok")) {
        const QString token = message.value(QLatin1String("token")).toString();
        if (!token.isEmpty())
            config.storeToken(token);
        return;
    }
    if (type == QLatin1String("error")) {
        if (message.value(QLatin1String("message")).toString() == QLatin1String("InvalidToken"))
            config.storeToken(QString());
        onDisconnected();
        return;
    }
    const QJsonArray files = message.value(QLatin1String("files")).toArray();
    // A message without a "files" array reads as empty and is ignored, as are unknown types.
    if (files.isEmpty())
        return;
    QList<StatementFile> statements;
    for (const QJsonValue &file : files) {
        if (!file.isObject())
            continue;
        const QJsonObject entry = file.toObject();
        QByteArray bytes =
            QByteArray::fromBase64(entry.value(QLatin1String("data")).toString().toLatin1());
        if (!bytes.isEmpty())
            statements.append(
                StatementFile{entry.value(QLatin1String("filename")).toString(), bytes});
    }
    if (statements.isEmpty())
        return;
    // kinds is filled before statements is moved away, in the same order, so that readings can be
    // matched to it by index.
    QList<bool> kinds;
    for (const StatementFile &statement : std::as_const(statements))
        kinds.append(readsAsTable(statement.bytes));
    // Read by the helper while the window goes on.
    auto *reading =
        new StatementFilesReading(std::move(statements), statementReadLimits(config), this);
    // Counts every entry in the message, including skipped ones, so the question may name more
    // files than there are texts.
    const int fileCount = int(files.size());
    // A file whose reading gave no text is left out of all four lists at once, which keeps them
    // parallel. The reading is deleted later because this runs inside its own finished signal.
    connect(reading, &StatementFilesReading::finished, this, [this, reading, fileCount, kinds] {
        QByteArrayList texts;
        QList<bool> tables;
        QStringList names;
        QStringList accounts;
        for (qsizetype i = 0; i < reading->readings().size(); ++i) {
            const FileReading &file = reading->readings().at(i);
            if (!file.text.isEmpty()) {
                texts.append(file.text);
                tables.append(kinds.at(i));
                names.append(file.name);
                accounts.append(statementAccount(file.notes.accounts));
            }
        }
        reading->deleteLater();
        if (!texts.isEmpty())
            emit filesReceived(texts, fileCount, tables, names, accounts);
    });
    reading->start();
}
