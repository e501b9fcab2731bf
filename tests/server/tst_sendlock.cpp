// The user's send lock between processes: a lock left by a killed process,
// an earlier version or another computer never holds a send, one held by a
// running process is waited for within the integrator's time-out, two
// servers on one data folder give one invoice per payment, and a folder
// that turned read-only never holds a send.
#include "conditionwait.h"
#include "serverrun.h"

#include <QElapsedTimer>
#include <QHostInfo>

#include <csignal>

namespace {

// The integrator time-out of these servers: the bound of every wait for the
// lock and of a stop.
constexpr int kTimeoutMs = 3000;

// Whether some process holds an advisory lock on the file.
bool lockedElsewhere(const QString &path) {
    return QProcess::execute(QStringLiteral("flock"),
                             {QStringLiteral("-n"), path, QStringLiteral("true")}) == 1;
}

} // namespace

class TestSendLock : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(folder.prepare(kTimeoutMs)); }
    void cleanup() { folder = {}; }

    void lockLeftBehindHoldsNoSend_data();
    void lockLeftBehindHoldsNoSend();
    void lockHeldElsewhereIsWaitedForWithinTheTimeOut();
    void twoServersOnOneFolderGiveOneInvoicePerPayment();
    void readOnlyFolderNeverHoldsASend_data();
    void readOnlyFolderNeverHoldsASend();

private:
    bool launch(Running &server, const QStringList &launcher = {}) {
        return folder.launch(server, launcher);
    }
    QString lockPath() const { return folder.lockPath(); }
    // The integrator holds the next final load, and the server is killed
    // before its answer leaves.
    void killOnLoad(const Running &server);

    StandInFolder folder;
    SoapStandIn *soap() const { return folder.soap.get(); }
};

void TestSendLock::killOnLoad(const Running &server) {
    const qint64 pid = server.serverPid();
    soap()->queue(QStringLiteral("SendInvoice"), [this, pid](const SoapStandIn::Request &request) {
        SoapStandIn::Reply reply = soap()->standard(request);
        ::kill(pid_t(pid), SIGKILL);
        reply.delayMs = 60000;
        return reply;
    });
}

void TestSendLock::lockLeftBehindHoldsNoSend_data() {
    QTest::addColumn<QByteArray>("holder");
    QTest::addColumn<bool>("processOne");
    const QByteArray host = QHostInfo::localHostName().toUtf8();
    // As the lock file of earlier versions named its holder: a process id
    // (%pid: the new server's own), the program, the host.
    QTest::newRow("the new server's process id")
        << QByteArray("%pid\norvantis\n" + host + "\n") << false;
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
    QCOMPARE(soap()->held.size(), 1);

    Running again;
    QVERIFY(launch(again, launcher));
    QFile lock(lockPath());
    QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lock.write(holder.replace("%pid", QByteArray::number(again.serverPid())));
    lock.close();
    // Had it been waited for, the send would have been refused (503) at the
    // time-out.
    QByteArray body;
    QCOMPARE(again.send(row, &body), 200);
    QVERIFY2(first(body).value("success").toBool(), body.constData());
    // The lost send went through: the payment keeps its one invoice.
    QCOMPARE(soap()->held.size(), 1);
    QCOMPARE(soap()->requestsOf(QStringLiteral("SendInvoice")).size(), 1);
    QCOMPARE(soap()->duplicateRefusals, 0);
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
    QVERIFY(waitUntil([this] { return lockedElsewhere(lockPath()); }));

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
    QVERIFY(soap()->requestsOf(QStringLiteral("SendInvoice")).isEmpty());

    // The holder ends however it ends: the next send goes.
    holder.kill();
    QVERIFY(holder.waitForFinished(5000));
    QByteArray body;
    QCOMPARE(server.send(row, &body), 200);
    QVERIFY2(first(body).value("success").toBool(), body.constData());
    QCOMPARE(soap()->held.size(), 1);
}

void TestSendLock::twoServersOnOneFolderGiveOneInvoicePerPayment() {
    Running one;
    Running other;
    QVERIFY(launch(one));
    QVERIFY(launch(other));
    // Each load takes a while, so that the two sends meet.
    soap()->answerDelayMs.insert(QStringLiteral("SendInvoice"), 300);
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
        QCOMPARE(soap()->held.size(), payment + 1);
    }
    QCOMPARE(soap()->requestsOf(QStringLiteral("SendInvoice")).size(), kPayments);
    QCOMPARE(soap()->duplicateRefusals, 0);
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
    const QString dir = folder.data->dataDir();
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
    QByteArray body;
    QCOMPARE(server.send(row, &body), status);
    if (status == 200)
        QCOMPARE(first(body).value("message").toString(),
                 QStringLiteral("The send could not be recorded; nothing was sent"));
    else
        QVERIFY2(first(body).value("error").toString().startsWith(
                     QStringLiteral("The send lock could not be taken")),
                 body.constData());
    // The server's folders are its own.
    QVERIFY2(!body.contains(dir.toUtf8()), body.constData());
    QVERIFY(soap()->requestsOf(QStringLiteral("SendInvoice")).isEmpty());

    // Writable again: the payment gets its one invoice.
    QCOMPARE(remount(QStringLiteral("rw")), 0);
    QCOMPARE(server.send(row, &body), 200);
    QVERIFY2(first(body).value("success").toBool(), body.constData());
    QCOMPARE(soap()->held.size(), 1);
}

QTEST_GUILESS_MAIN(TestSendLock)
#include "tst_sendlock.moc"
