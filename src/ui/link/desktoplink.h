#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class Config;
class QWebSocket;

// The desktop's WebSocket link to its server: it signs in with the stored
// token (or the integrator name and password), keeps the token the server
// hands out, and hands on the statement files the user's other devices send.
// It never sends a message itself. A dropped or failed connection is tried
// again after the retry interval, with at most one attempt pending.
class DesktopLink : public QObject {
    Q_OBJECT
public:
    explicit DesktopLink(Config &config, QObject *parent = nullptr);
    ~DesktopLink() override;

    // Connects when a server is configured and a token or credentials are
    // known, unless a connection is already open.
    void connectToServer();
    void handleMessage(const QString &text);

    bool isConnected() const;
    bool retryPending() const { return retry.isActive(); }
    void setRetryInterval(int ms) { retry.setInterval(ms); }

signals:
    // The statement text of each file of one upload that gave any, and how
    // many files the upload named; tables: per text, whether it was read
    // from a table (not a PDF); names and accounts: per text, its file's
    // name and the account it prints (statementAccount).
    void filesReceived(const QByteArrayList &texts, int fileCount, const QList<bool> &tables,
                       const QStringList &names, const QStringList &accounts);

private:
    void dropSocket();
    void onDisconnected();

    Config &config;
    QPointer<QWebSocket> socket;
    QTimer retry;
};

// The link's address for a server base URL: ws (wss for https) on the port
// (14441 when none) plus 100, path "/ws", and "token", or "name" and "pass"
// (unpadded base64url of the UTF-8 password), then "client" "desktop".
QUrl linkUrl(const QString &serverUrl, const QString &token, const QString &name,
             const QString &password);

// The question asked for an upload of fileCount files.
QString uploadQuestion(int fileCount);
