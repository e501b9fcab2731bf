#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

// The program started in server mode as a separate process on a free
// loopback port, with a data directory of its own holding the shipped data.
class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();

    // Starts the server; false (with the output in log()) when it does not
    // answer within startWaitMs, room for a sanitized build on a busy machine.
    static constexpr int startWaitMs = 60000;
    bool start(const QStringList &extraArgs = {});
    void stop();
    // Stops the server and starts it again on the same ports.
    bool restart();

    // Stores a user with its password in the running server's user.db, as an
    // account made earlier would be; answers its uid, 0 on failure.
    int addUser(const QString &name, const QString &password);
    // Stores a gold rate for each of days days from first in the running
    // server's rate.db, around price (hundredths of a lira per gram).
    bool addRates(const QDate &first, int days, qint64 price);
    // Runs sql with the values bound on the data directory's user.db, as
    // the server waiting for a lock it holds; the first value of the first
    // row it answers, if any.
    QString onUserDb(const QString &sql, const QStringList &values = {}) const;
    // Logs a stored user in through the API; the session token or empty.
    QString login(const QString &name, const QString &password);

    // Sets a global parameter in the data directory's conf.db (before start).
    bool setParam(const QString &sec, const QString &key, const QString &value);
    // Points every integrator service at baseUrl (before start).
    bool pointIntegratorsAt(const QString &baseUrl);
    // The number of descriptors the server may hold (before start).
    void setDescriptorLimit(int count);
    // The address space the server, and the helpers it starts, may take
    // (before start), as prlimit --as sets it; none under the address
    // sanitizer.
    void setAddressSpaceLimit(qint64 bytes);

    QString dataDir() const { return dir.path(); }
    quint16 port() const { return httpPort; }
    qint64 pid() const { return process.processId(); }
    // How many processes the server has started and not yet collected.
    int childCount() const;
    // Their process ids.
    QStringList childPids() const;
    QByteArray log() const;

    struct Reply {
        int status = 0;
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
        QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    };
    // How long a request waits for its answer: past the server's own
    // deadlines for one (an integrator call silent for url.timeout, 120 s;
    // a reading stopped at statement.readtimeout, 60 s), so that a slow
    // machine fails the server, not the test.
    static constexpr int answerWaitMs = 150000;
    // One request, answered within that wait.
    Reply request(const QByteArray &method, const QString &pathAndQuery,
                  const QByteArray &body = {}, const QHash<QByteArray, QByteArray> &headers = {});

    // This build's program, or the one the environment's
    // ORVANTIS_SERVER_PROGRAM names (a benchmark measuring another build).
    static QString program();

private:
    bool launch(const QStringList &extraArgs);

    QTemporaryDir dir;
    QProcess process;
    quint16 httpPort = 0;
    int descriptorLimit = 0;
    qint64 addressSpaceLimit = 0;
    QNetworkAccessManager network;
};

// A free loopback port whose port + 100 is free too.
quint16 freePortPair();
// Whether process pid holds the socket listening on the loopback port: a
// port found free may be taken by another test's process before the server
// binds it, and that process answers a probe as well.
bool listensOnLoopback(qint64 pid, quint16 port);
