#pragma once

// The program in server mode as its own process on a data directory whose
// integrator is a SOAP stand-in of the test, for tests that start, kill,
// signal or run it beside another process on the same folder.
#include "invoicerow.h"
#include "serverprocess.h"
#include "soapstandin.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <memory>

inline QByteArray loginBody() {
    return QJsonDocument(QJsonObject{{"name", "demo"},
                                     {"pass", QString::fromLatin1(QByteArray("secret").toBase64(
                                                  QByteArray::Base64UrlEncoding |
                                                  QByteArray::OmitTrailingEquals))},
                                     {"base", "uyumsoft"}})
        .toJson(QJsonDocument::Compact);
}

inline QByteArray sendBody(const QJsonObject &row) {
    return QJsonDocument(QJsonObject{{"destination", "final"}, {"rows", QJsonArray{row}}})
        .toJson(QJsonDocument::Compact);
}

inline QJsonObject first(const QByteArray &body) {
    return QJsonDocument::fromJson(body).array().first().toObject();
}

// The parent process id of a process, 0 when unknown.
inline qint64 parentOf(const QString &pid) {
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
                       return process.state() != QProcess::Running ||
                              listensOnLoopback(serverPid(), port);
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
    // Everything the server has written so far (its log).
    const QByteArray &output() {
        written += process.readAll();
        return written;
    }
    bool ended() {
        return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; },
                               ServerProcess::answerWaitMs);
    }

    QProcess process;
    QByteArray written;
    bool forks = false;
    quint16 port = 0;
    QByteArray token;
    QNetworkAccessManager network;
};

// A SOAP stand-in and a data directory whose servers talk to it, with an
// integrator time-out of timeoutMs; the directory's own ServerProcess is
// never started.
struct StandInFolder {
    bool prepare(int timeoutMs) {
        soap = std::make_unique<SoapStandIn>();
        data = std::make_unique<ServerProcess>();
        return soap->start() && data->pointIntegratorsAt(soap->baseUrl()) &&
               data->setParam("url", "timeout", QString::number(timeoutMs));
    }
    // Starts the server on the folder, through the launcher if given, and
    // logs in.
    bool launch(Running &server, const QStringList &launcher = {}) {
        if (!server.start(data->dataDir(), launcher)) {
            qWarning() << server.process.readAll();
            return false;
        }
        // The server makes the rate store at its first start.
        return data->addRates(QDate(2024, 1, 1), 40, 200000) && server.logIn();
    }
    QString lockPath() const {
        const QString uid =
            data->onUserDb(QStringLiteral("SELECT uid FROM users WHERE name = 'demo'"));
        return data->dataDir() + QStringLiteral("/user.db.send-%1.lock").arg(uid);
    }
    // "mode/outcome" of the journal's send of the ETTN, "-" for none.
    QString journalOutcome(const QString &ettn) const {
        const QString outcome = data->onUserDb(
            QStringLiteral("SELECT mode || '/' || outcome FROM sends WHERE ettn = ?"), {ettn});
        return outcome.isEmpty() ? QStringLiteral("-") : outcome;
    }

    std::unique_ptr<SoapStandIn> soap;
    std::unique_ptr<ServerProcess> data;
};
