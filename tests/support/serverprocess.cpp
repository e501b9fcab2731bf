/*
 * Runs the server program as a child process on a loopback port with a data directory of its own,
 * prepared from the shipped databases, and reaches into that directory's SQLite stores to add
 * users, rates and settings. start picks a free port pair and retries; launch starts the program
 * under optional resource limits and waits until the child itself holds the listening socket.
 * request sends one HTTP call and waits up to answerWaitMs for it. Each database helper opens a
 * named connection inside a block and removes it once every object using it is gone.
 */
#include "serverprocess.h"

#include "conditionwait.h"

#include "config/passwords.h"
#include "config/ratestore.h"
#include "config/storeerror.h"

#include <QJsonArray>
#include <QJsonObject>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

// Returns a port p whose neighbour p+100 could also be bound, or 0 after 50 tries; ports above
// 65000 are skipped so p+100 stays in range. Both listeners close on return, so the pair is known
// free only at that moment.
quint16 freePortPair() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer http;
        if (!http.listen(QHostAddress::LocalHost, 0) || http.serverPort() > 65000)
            continue;
        QTcpServer ws;
        if (ws.listen(QHostAddress::LocalHost, http.serverPort() + 100))
            return http.serverPort();
    }
    return 0;
}

bool listensOnLoopback(qint64 pid, quint16 port) {
    // The listening socket's inode, from the system's table of TCP sockets
    // (local address 127.0.0.1:port, state 0A).
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local =
        "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    QByteArray inode;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Field 1 is the local address, 3 the state and 9 the inode; the last matching line wins.
        if (fields.size() > 9 && fields.at(1) == local && fields.at(3) == "0A")
            inode = fields.at(9);
    }
    if (inode.isEmpty())
        return false;
    const QString target = QStringLiteral("socket:[%1]").arg(QString::fromLatin1(inode));
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    // Socket descriptors are links to "socket:[inode]" with no file behind them, which QDir lists
    // only with QDir::System.
    for (const QString &fd : descriptors.entryList(QDir::Files | QDir::System)) {
        if (QFile::symLinkTarget(descriptors.filePath(fd)).endsWith(target))
            return true;
    }
    return false;
}

namespace {

// The key text the server stores passwords under: its installation's key
// file, made at its first start.
QString serverKeyText(const QString &dataDir) {
    // Empty when the key file is missing, as before the server's first start.
    QFile file(dataDir + QStringLiteral("/passkey"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed()
                                          : QString();
}

} // namespace

ServerProcess::ServerProcess() {
    for (const char *name : {"conf.db", "data.db"}) {
        QFile::copy(QStringLiteral(ORVANTIS_SHIPPED_DATA_DIR "/") + QLatin1String(name),
                    dir.filePath(QLatin1String(name)));
        // Owner read and write are set on each copy so the server and setParam can write to it
        // whatever mode the shipped file had.
        QFile::setPermissions(dir.filePath(QLatin1String(name)),
                              QFile::ReadOwner | QFile::WriteOwner);
    }
    // Nothing a test starts may reach a real integrator: a closed local port
    // stands in until a test points these at its own stand-in.
    pointIntegratorsAt(QStringLiteral("http://127.0.0.1:9"));
}

bool ServerProcess::pointIntegratorsAt(const QString &baseUrl) {
    bool ok = true;
    // setParam runs before "&& ok", so every key is written even after one fails.
    for (const char *key : {"edm.prod", "edm.test", "uyum.prod", "uyum.test"})
        ok = setParam(QStringLiteral("url"), QLatin1String(key), baseUrl) && ok;
    return ok;
}

int ServerProcess::addUser(const QString &name, const QString &password) {
    int uid = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                    QStringLiteral("serverprocess-user"));
        db.setDatabaseName(dir.filePath(QStringLiteral("user.db")));
        if (db.open()) {
            // The running server may hold the store: waited for as it waits.
            QSqlQuery insert(db);
            // The row is inserted with an empty password first because encryptPassword needs the
            // uid that the insert assigns; any failure returns 0.
            if (prepareWaiting(
                    insert,
                    QStringLiteral("INSERT INTO users (name, pass, base) VALUES (?, '', '')"))) {
                insert.addBindValue(name);
                if (execWaiting(insert))
                    uid = insert.lastInsertId().toInt();
            }
            QSqlQuery update(db);
            if (uid > 0 &&
                prepareWaiting(update, QStringLiteral("UPDATE users SET pass = ? WHERE uid = ?"))) {
                // The key comes from the data directory's passkey file.
                update.addBindValue(encryptPassword(password, uid, serverKeyText(dir.path())));
                update.addBindValue(uid);
                if (!execWaiting(update))
                    uid = 0;
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("serverprocess-user"));
    return uid;
}

bool ServerProcess::addRates(const QDate &first, int days, qint64 price) {
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                    QStringLiteral("serverprocess-rate"));
        db.setDatabaseName(dir.filePath(QStringLiteral("rate.db")));
        // The server makes the table on a thread of its own, which may come
        // to it after the port opens.
        ok = db.open() && waitUntil([&db] {
                 return QSqlQuery(db).exec(QStringLiteral("SELECT 1 FROM currency LIMIT 1"));
             });
        for (int d = 0; ok && d < days; ++d) {
            // The four figures are day, day−2000, day+3000 and day+1000; with price 250000 the
            // third day gives 250200, 248200, 253200 and 251200.
            const qint64 day = price + d * 100;
            ok = writeRate(db, Rate{first.addDays(d).toString(Qt::ISODate).toLatin1(), day,
                                    day - 2000, day + 3000, day + 1000});
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("serverprocess-rate"));
    return ok;
}

// Returns the first column of the first row, or an empty string when the query fails or finds
// nothing.
QString ServerProcess::onUserDb(const QString &sql, const QStringList &values) const {
    QString first;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                    QStringLiteral("serverprocess-userdb"));
        db.setDatabaseName(dir.filePath(QStringLiteral("user.db")));
        QSqlQuery query(db);
        if (db.open() && prepareWaiting(query, sql)) {
            for (const QString &value : values)
                query.addBindValue(value);
            if (execWaiting(query) && query.next())
                first = query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("serverprocess-userdb"));
    return first;
}

QString ServerProcess::login(const QString &name, const QString &password) {
    const QByteArray pass =
        password.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const Reply reply = request("POST", QStringLiteral("/api/login"),
                                "{\"name\":\"" + name.toUtf8() + "\",\"pass\":\"" + pass + "\"}");
    // Empty when the answer holds no token.
    return reply.json().array().first().toObject().value(QStringLiteral("token")).toString();
}

ServerProcess::~ServerProcess() {
    stop();
}

bool ServerProcess::setParam(const QString &sec, const QString &key, const QString &value) {
    bool ok = false;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("serverprocess"));
        db.setDatabaseName(dir.filePath(QStringLiteral("conf.db")));
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral(
                "INSERT OR REPLACE INTO params (sec, key, val, def) VALUES (?, ?, ?, ?)"));
            query.addBindValue(sec);
            query.addBindValue(key);
            query.addBindValue(value);
            // The value goes into both val and def.
            query.addBindValue(value);
            ok = query.exec();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("serverprocess"));
    return ok;
}

void ServerProcess::setDescriptorLimit(int count) {
    // Takes effect at the next launch.
    descriptorLimit = count;
}

void ServerProcess::setAddressSpaceLimit(qint64 bytes) {
#ifdef __SANITIZE_ADDRESS__
    // The address sanitizer reserves terabytes of address space, built into
    // the server as into this program.
    Q_UNUSED(bytes);
#else
    // Zero leaves the address space unlimited, since launch applies only positive limits.
    addressSpaceLimit = bytes;
#endif
}

QString ServerProcess::program() {
    // The environment variable, when set, replaces the built-in program path.
    return qEnvironmentVariable("ORVANTIS_SERVER_PROGRAM", QStringLiteral(ORVANTIS_PROGRAM));
}

bool ServerProcess::start(const QStringList &extraArgs) {
    // A server whose pair was taken before it bound it ends at once: it is
    // started again on another pair.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A fresh pair on each attempt.
        httpPort = freePortPair();
        if (launch(extraArgs))
            return true;
        // A server still running but not listening within startWaitMs is not retried.
        if (process.state() == QProcess::Running)
            return false;
    }
    return false;
}

bool ServerProcess::restart() {
    // The server comes back on the same httpPort.
    stop();
    return launch({});
}

bool ServerProcess::launch(const QStringList &extraArgs) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANTIS_DATA_DIR"), dir.path());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before the program starts, with the limits copied in by value; soft and
    // hard limits are equal so the server cannot raise them.
    process.setChildProcessModifier([descriptors = descriptorLimit, bytes = addressSpaceLimit] {
        if (descriptors > 0) {
            const rlimit limit{rlim_t(descriptors), rlim_t(descriptors)};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (bytes > 0) {
            const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
            setrlimit(RLIMIT_AS, &limit);
        }
    });
    process.start(program(), QStringList{QStringLiteral("--server"), QStringLiteral("--host"),
                                         QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                         QString::number(httpPort)} +
                                 extraArgs);
    if (!process.waitForStarted(5000))
        return false;
    // The wait ends early if the child exits; success needs it still running when the listening
    // socket shows up.
    return QTest::qWaitFor(
               [this] {
                   if (process.state() != QProcess::Running)
                       return true;
                   return listensOnLoopback(process.processId(), httpPort);
               },
               startWaitMs) &&
           process.state() == QProcess::Running;
}

void ServerProcess::stop() {
    if (process.state() == QProcess::NotRunning)
        return;
    // Asks the child to end, and kills it if it has not finished within five seconds.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QByteArray ServerProcess::log() const {
    // Output and errors together, since launch merges the channels.
    return const_cast<QProcess &>(process).readAll();
}

ServerProcess::Reply ServerProcess::request(const QByteArray &method, const QString &pathAndQuery,
                                            const QByteArray &body,
                                            const QHash<QByteArray, QByteArray> &headers) {
    QNetworkRequest req(
        QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(httpPort).arg(pathAndQuery)));
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        req.setRawHeader(it.key(), it.value());
    QNetworkReply *reply = network.sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // On timeout the answer carries whatever the reply holds by then, with status 0 if no headers
    // arrived.
    QTimer::singleShot(answerWaitMs, &loop, &QEventLoop::quit);
    loop.exec();

    Reply answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto &pair : reply->rawHeaderPairs())
        answer.headers.insert(pair.first.toLower(), pair.second);
    answer.body = reply->readAll();
    reply->deleteLater();
    return answer;
}

int ServerProcess::childCount() const {
    return int(childPids().size());
}

QStringList ServerProcess::childPids() const {
    const qint64 pid = process.processId();
    QStringList children;
    // Entries that are not processes have no stat file and are skipped.
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // After the command's closing parenthesis: the state, then the parent.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == pid)
            children.append(entry);
    }
    return children;
}
