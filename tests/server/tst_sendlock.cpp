// The user's send lock between processes and the server's stop: a lock left
// by a killed process never holds a send, one held by a running process is
// waited for within the integrator's time-out, two servers on one data
// folder give one invoice per payment, and SIGTERM or SIGINT stop the
// server cleanly, as process 1 of a PID namespace too.
#include "invoicerow.h"
#include "serverprocess.h"
#include "soapstandin.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>

namespace {

// The integrator time-out of these servers: the bound of every wait for the
// lock and of a stop.
constexpr int kTimeoutMs = 3000;

QByteArray loginBody() {
    return QJsonDocument(QJsonObject{{"name", "demo"},
                                     {"pass", QString::fromLatin1(QByteArray("secret").toBase64(
                                                  QByteArray::Base64UrlEncoding |
                                                  QByteArray::OmitTrailingEquals))},
                                     {"base", "uyumsoft"}})
        .toJson(QJsonDocument::Compact);
}

QByteArray sendBody(const QJsonObject &row) {
    return QJsonDocument(QJsonObject{{"destination", "final"}, {"rows", QJsonArray{row}}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject first(const QByteArray &body) {
    return QJsonDocument::fromJson(body).array().first().toObject();
}

// Whether some process holds an advisory lock on the file.
bool lockedElsewhere(const QString &path) {
    return QProcess::execute(QStringLiteral("flock"),
                             {QStringLiteral("-n"), path, QStringLiteral("true")}) == 1;
}

// The parent process id of a process, 0 when unknown.
qint64 parentOf(const QString &pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.value(1).toLongLong();
}

// The program in server mode on a data directory, started directly or
// through a launcher (unshare) that runs it as its child.
class Running {
public:
    bool start(const QString &dataDir, const QStringList &launcher = {}) {
        port = freePortPair();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANTIS_DATA_DIR"), dataDir);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList args{QStringLiteral("--server"), QStringLiteral("--host"),
                               QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                               QString::number(port)};
        forks = launcher.contains(QStringLiteral("--fork"));
        if (launcher.isEmpty())
            process.start(ServerProcess::program(), args);
        else
            process.start(launcher.first(),
                          launcher.mid(1) + QStringList{ServerProcess::program()} + args);
        return process.waitForStarted(5000) &&
               QTest::qWaitFor(
                   [this] {
                       if (process.state() != QProcess::Running)
                           return true;
                       QTcpSocket probe;
                       probe.connectToHost(QHostAddress::LocalHost, port);
                       return probe.waitForConnected(100);
                   },
                   ServerProcess::startWaitMs) &&
               process.state() == QProcess::Running;
    }
    ~Running() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // The server itself: the process, or the child of a launcher that forks.
    qint64 serverPid() const {
        const qint64 pid = process.processId();
        for (int tries = 0; forks && tries < 100; ++tries, QThread::msleep(20)) {
            for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                if (parentOf(entry) == pid)
                    return entry.toLongLong();
            }
        }
        return pid;
    }

    QNetworkReply *post(const QString &path, const QByteArray &body) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        return network.post(request, body);
    }
    // Waits for the answer; its status, 0 for none.
    static int await(QNetworkReply *reply, QByteArray *body = nullptr) {
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, ServerProcess::answerWaitMs))
            reply->abort();
        if (body)
            *body = reply->readAll();
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }
    bool logIn() {
        QByteArray body;
        if (await(post(QStringLiteral("/api/login"), loginBody()), &body) != 200)
            return false;
        token = first(body).value("token").toString().toLatin1();
        return !token.isEmpty();
    }
    int send(const QJsonObject &row, QByteArray *body) {
        return await(post(QStringLiteral("/api/action"), sendBody(row)), body);
    }
    bool ended() {
        return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; },
                               ServerProcess::answerWaitMs);
    }

    QProcess process;
    bool forks = false;
    quint16 port = 0;
    QByteArray token;
    QNetworkAccessManager network;
};

} // namespace

class TestSendLock : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void lockLeftBehindHoldsNoSend_data();
    void lockLeftBehindHoldsNoSend();
    void lockHeldElsewhereIsWaitedForWithinTheTimeOut();
    void twoServersOnOneFolderGiveOneInvoicePerPayment();
    void stopSignalEndsTheServerCleanly_data();
    void stopSignalEndsTheServerCleanly();
    void readOnlyFolderNeverHoldsASend_data();
    void readOnlyFolderNeverHoldsASend();

private:
    // Starts the server on the data directory and logs in.
    bool launch(Running &server, const QStringList &launcher = {});
    QString lockPath() const;
    QString journalOutcome(const QString &ettn) const;
    // The integrator holds the next final load, and the server is killed
    // before its answer leaves.
    void killOnLoad(const Running &server);

    std::unique_ptr<SoapStandIn> soap;
    // The data directory and its settings; its own process is not started.
    std::unique_ptr<ServerProcess> data;
};

void TestSendLock::init() {
    soap = std::make_unique<SoapStandIn>();
    data = std::make_unique<ServerProcess>();
    QVERIFY(soap->start());
    QVERIFY(data->pointIntegratorsAt(soap->baseUrl()));
    QVERIFY(data->setParam("url", "timeout", QString::number(kTimeoutMs)));
}

bool TestSendLock::launch(Running &server, const QStringList &launcher) {
    if (!server.start(data->dataDir(), launcher)) {
        qWarning() << server.process.readAll();
        return false;
    }
    // The server makes the rate store at its first start.
    return data->addRates(QDate(2024, 1, 1), 40, 200000) && server.logIn();
}

void TestSendLock::cleanup() {
    data.reset();
    soap.reset();
}

QString TestSendLock::lockPath() const {
    const QString uid = data->onUserDb(QStringLiteral("SELECT uid FROM users WHERE name = 'demo'"));
    return data->dataDir() + QStringLiteral("/user.db.send-%1.lock").arg(uid);
}

QString TestSendLock::journalOutcome(const QString &ettn) const {
    const QString outcome = data->onUserDb(
        QStringLiteral("SELECT mode || '/' || outcome FROM sends WHERE ettn = ?"), {ettn});
    return outcome.isEmpty() ? QStringLiteral("-") : outcome;
}

void TestSendLock::killOnLoad(const Running &server) {
    const qint64 pid = server.serverPid();
    soap->queue(QStringLiteral("SendInvoice"), [this, pid](const SoapStandIn::Request &request) {
        SoapStandIn::Reply reply = soap->standard(request);
        ::kill(pid_t(pid), SIGKILL);
        reply.delayMs = 60000;
        return reply;
    });
}

void TestSendLock::lockLeftBehindHoldsNoSend_data() {
    QTest::addColumn<QByteArray>("holder");
    QTest::addColumn<bool>("processOne");
    const QByteArray host = QHostInfo::localHostName().toUtf8();
    // As the lock file of earlier versions named its holder: a process id,
    // the program, the host.
    QTest::newRow("a live process of this host")
        << QByteArray::number(QCoreApplication::applicationPid()) + "\norvantis\n" + host + "\n"
        << false;
    QTest::newRow("another computer") << QByteArray("4242\norvantis\nkasa-2\n") << false;
    // A container started again: the new server is process 1, as the dead
    // one was.
    QTest::newRow("process 1 again") << QByteArray("1\norvantis\n" + host + "\n") << true;
}

void TestSendLock::lockLeftBehindHoldsNoSend() {
    QFETCH(QByteArray, holder);
    QFETCH(bool, processOne);
    const QStringList launcher =
        processOne ? QStringList{"unshare", "--pid", "--fork", "--mount-proc"} : QStringList{};
    const QJsonObject row = invoiceRow(QStringLiteral("a"));
    {
        Running killed;
        QVERIFY(launch(killed, launcher));
        killOnLoad(killed);
        QByteArray body;
        QCOMPARE(killed.send(row, &body), 0);
        QVERIFY(killed.ended());
    }
    QCOMPARE(soap->held.size(), 1);
    QFile lock(lockPath());
    QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lock.write(holder);
    lock.close();

    Running again;
    QVERIFY(launch(again, launcher));
    QElapsedTimer clock;
    clock.start();
    QByteArray body;
    QCOMPARE(again.send(row, &body), 200);
    QVERIFY2(clock.elapsed() < kTimeoutMs, QByteArray::number(clock.elapsed()).constData());
    QVERIFY2(first(body).value("success").toBool(), body.constData());
    // The lost send went through: the payment keeps its one invoice.
    QCOMPARE(soap->held.size(), 1);
    QCOMPARE(soap->requestsOf(QStringLiteral("SendInvoice")).size(), 1);
    QCOMPARE(soap->duplicateRefusals, 0);
    QVERIFY(!QFile::exists(lockPath()));
}

void TestSendLock::lockHeldElsewhereIsWaitedForWithinTheTimeOut() {
    Running server;
    QVERIFY(launch(server));
    // Another program on the folder holds the lock for as long as it runs.
    QProcess holder;
    // Only flock itself holds it (-o): the holder is the one process.
    holder.start(QStringLiteral("flock"), {"-o", lockPath(), QStringLiteral("sleep"), "60"});
    QVERIFY(holder.waitForStarted(5000));
    QVERIFY(QTest::qWaitFor([this] { return lockedElsewhere(lockPath()); }, 10000));

    const QJsonObject row = invoiceRow(QStringLiteral("b"));
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = server.post(QStringLiteral("/api/action"), sendBody(row));
    QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, ServerProcess::answerWaitMs));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 503);
    QCOMPARE(reply->rawHeader("Retry-After"), QByteArray("5"));
    QCOMPARE(first(reply->readAll()).value("error").toString(),
             QStringLiteral("Another send of the user is in progress; nothing was sent"));
    reply->deleteLater();
    QVERIFY(clock.elapsed() >= kTimeoutMs - 100);
    QVERIFY(soap->requestsOf(QStringLiteral("SendInvoice")).isEmpty());

    // The holder ends however it ends: the next send goes.
    holder.kill();
    QVERIFY(holder.waitForFinished(5000));
    QByteArray body;
    QCOMPARE(server.send(row, &body), 200);
    QVERIFY2(first(body).value("success").toBool(), body.constData());
    QCOMPARE(soap->held.size(), 1);
}

void TestSendLock::twoServersOnOneFolderGiveOneInvoicePerPayment() {
    Running one;
    Running other;
    QVERIFY(launch(one));
    QVERIFY(launch(other));
    // Each load takes a while, so that the two sends meet.
    soap->answerDelayMs.insert(QStringLiteral("SendInvoice"), 300);
    constexpr int kPayments = 6;
    for (int payment = 0; payment < kPayments; ++payment) {
        const QByteArray body = sendBody(invoiceRow(QStringLiteral("p-%1").arg(payment)));
        QNetworkReply *first_ = one.post(QStringLiteral("/api/action"), body);
        QNetworkReply *second = other.post(QStringLiteral("/api/action"), body);
        QByteArray answers[2];
        QCOMPARE(Running::await(first_, &answers[0]), 200);
        QCOMPARE(Running::await(second, &answers[1]), 200);
        QStringList outcomes;
        for (const QByteArray &answer : answers) {
            QVERIFY2(first(answer).value("success").toBool(), answer.constData());
            outcomes.append(first(answer).value("outcome").toString());
        }
        outcomes.sort();
        QCOMPARE(outcomes, (QStringList{"already_sent", "sent"}));
        QCOMPARE(soap->held.size(), payment + 1);
    }
    QCOMPARE(soap->requestsOf(QStringLiteral("SendInvoice")).size(), kPayments);
    QCOMPARE(soap->duplicateRefusals, 0);
}

void TestSendLock::stopSignalEndsTheServerCleanly_data() {
    QTest::addColumn<int>("signal");
    // The load's answer comes this long after it left; -1: never.
    QTest::addColumn<int>("answerMs");
    QTest::addColumn<bool>("processOne");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("SIGTERM, answered") << int(SIGTERM) << 1500 << false << "sent";
    QTest::newRow("SIGINT, answered") << int(SIGINT) << 1500 << false << "sent";
    QTest::newRow("SIGTERM, silent integrator") << int(SIGTERM) << -1 << false << "unknown";
    QTest::newRow("SIGTERM, process 1, answered") << int(SIGTERM) << 1500 << true << "sent";
    QTest::newRow("SIGTERM, process 1, silent integrator")
        << int(SIGTERM) << -1 << true << "unknown";
}

void TestSendLock::stopSignalEndsTheServerCleanly() {
    QFETCH(int, signal);
    QFETCH(int, answerMs);
    QFETCH(bool, processOne);
    QFETCH(QString, outcome);
    const QStringList launcher =
        processOne ? QStringList{"unshare", "--pid", "--fork", "--mount-proc"} : QStringList{};
    Running server;
    QVERIFY(launch(server, launcher));
    soap->queue(QStringLiteral("SendInvoice"), [&](const SoapStandIn::Request &request) {
        SoapStandIn::Reply reply = soap->standard(request);
        reply.delayMs = answerMs < 0 ? 600000 : answerMs;
        return reply;
    });
    const QJsonObject row = invoiceRow(QStringLiteral("c"));
    QNetworkReply *reply = server.post(QStringLiteral("/api/action"), sendBody(row));
    QVERIFY(QTest::qWaitFor([this] { return soap->held.size() == 1; }, 60000));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid_t(server.serverPid()), signal), 0);

    // No new connection is taken meanwhile.
    QTest::qWait(200);
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, server.port);
    QVERIFY(!late.waitForConnected(2000));

    QByteArray body;
    QCOMPARE(Running::await(reply, &body), 200);
    QCOMPARE(first(body).value("outcome").toString(), outcome);
    QVERIFY(server.ended());
    QCOMPARE(server.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.process.exitCode(), 0);
    // Within the integrator's time-out, and the calls given up answer at once.
    QVERIFY2(clock.elapsed() < kTimeoutMs + 5000, QByteArray::number(clock.elapsed()).constData());
    const QString ettn = soap->held.keys().first();
    QCOMPARE(journalOutcome(ettn), answerMs < 0 ? QStringLiteral("1/0") : QStringLiteral("1/1"));

    Running again;
    QVERIFY(launch(again));
    QCOMPARE(again.send(row, &body), 200);
    QVERIFY2(first(body).value("success").toBool(), body.constData());
    QCOMPARE(soap->held.size(), 1);
    QCOMPARE(soap->requestsOf(QStringLiteral("SendInvoice")).size(), 1);
    QCOMPARE(soap->duplicateRefusals, 0);
    QCOMPARE(journalOutcome(ettn), QStringLiteral("1/1"));
}

void TestSendLock::readOnlyFolderNeverHoldsASend_data() {
    QTest::addColumn<bool>("leftBehind");
    QTest::addColumn<int>("status");
    // The lock file of a send before the folder turned read-only is locked
    // as it is; the journal cannot be written, so nothing leaves.
    QTest::newRow("lock file left behind") << true << 200;
    // Without one there is no lock to take: said so, nothing leaves.
    QTest::newRow("no lock file") << false << 503;
}

void TestSendLock::readOnlyFolderNeverHoldsASend() {
    QFETCH(bool, leftBehind);
    QFETCH(int, status);
    Running server;
    QVERIFY(launch(server, {"unshare", "--mount", "--propagation", "private"}));
    if (leftBehind) {
        QFile lock(lockPath());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("4242\norvantis\nkasa-2\n");
    }
    const QString dir = data->dataDir();
    const QString pid = QString::number(server.serverPid());
    const auto remount = [&](const QString &how) {
        return QProcess::execute(
            QStringLiteral("nsenter"),
            {"-t", pid, "-m", "mount", "-o", QStringLiteral("remount,%1,bind").arg(how), dir});
    };
    QCOMPARE(QProcess::execute(QStringLiteral("nsenter"),
                               {"-t", pid, "-m", "mount", "--bind", dir, dir}),
             0);
    QCOMPARE(remount(QStringLiteral("ro")), 0);

    const QJsonObject row = invoiceRow(QStringLiteral("d"));
    QElapsedTimer clock;
    clock.start();
    QByteArray body;
    QCOMPARE(server.send(row, &body), status);
    QVERIFY2(clock.elapsed() < kTimeoutMs, QByteArray::number(clock.elapsed()).constData());
    if (status == 200)
        QCOMPARE(first(body).value("message").toString(),
                 QStringLiteral("The send could not be recorded; nothing was sent"));
    else
        QVERIFY2(first(body).value("error").toString().startsWith(
                     QStringLiteral("The send lock could not be taken")),
                 body.constData());
    QVERIFY(soap->requestsOf(QStringLiteral("SendInvoice")).isEmpty());

    // Writable again: the payment gets its one invoice.
    QCOMPARE(remount(QStringLiteral("rw")), 0);
    QCOMPARE(server.send(row, &body), 200);
    QVERIFY2(first(body).value("success").toBool(), body.constData());
    QCOMPARE(soap->held.size(), 1);
}

QTEST_GUILESS_MAIN(TestSendLock)
#include "tst_sendlock.moc"
