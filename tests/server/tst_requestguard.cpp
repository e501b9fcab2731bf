#include "server/guardedtcpserver.h"

#include <QHttpServer>
#include <QTcpSocket>
#include <QTest>

class TestRequestGuard : public QObject {
    Q_OBJECT
private slots:
    void judge_data();
    void judge();
    void live_data();
    void live();

private:
    QByteArray exchange(const QList<QByteArray> &pieces);
};

void TestRequestGuard::judge_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("verdict");
    const QByteArray line = "POST /api/parse HTTP/1.1\r\nHost: x\r\n";
    QTest::newRow("within limit") << line + "Content-Length: 100\r\n\r\n"
                                  << int(RequestHead::Accepted);
    QTest::newRow("at limit") << line + "content-length: 1000\r\n\r\n"
                              << int(RequestHead::Accepted);
    QTest::newRow("over limit") << line + "CONTENT-LENGTH: 1001\r\n\r\n"
                                << int(RequestHead::TooLarge);
    QTest::newRow("negative") << line + "Content-Length: -5\r\n\r\n" << int(RequestHead::TooLarge);
    QTest::newRow("garbage length") << line + "Content-Length: 12x\r\n\r\n"
                                    << int(RequestHead::TooLarge);
    QTest::newRow("no body") << QByteArray("GET /api/currency HTTP/1.1\r\n\r\n")
                             << int(RequestHead::Accepted);
    QTest::newRow("chunked") << line + "Transfer-Encoding: chunked\r\n\r\n"
                             << int(RequestHead::LengthRequired);
    QTest::newRow("incomplete") << line << int(RequestHead::Incomplete);
    QTest::newRow("endless head") << line + QByteArray(70000, 'a')
                                  << int(RequestHead::HeaderTooLarge);
}

void TestRequestGuard::judge() {
    QFETCH(QByteArray, head);
    QFETCH(int, verdict);
    QCOMPARE(int(judgeRequestHead(head, 1000)), verdict);
}

QByteArray TestRequestGuard::exchange(const QList<QByteArray> &pieces) {
    QHttpServer http;
    http.route("/echo", [](const QHttpServerRequest &request) {
        return QString::number(request.body().size());
    });
    auto *tcp = new GuardedTcpServer(1000, &http);
    if (!tcp->listen(QHostAddress::LocalHost, 0))
        return "listen failed";
    http.bind(tcp);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, tcp->serverPort());
    if (!client.waitForConnected(5000))
        return "connect failed";
    for (const QByteArray &piece : pieces) {
        client.write(piece);
        client.flush();
        QTest::qWait(30);
    }
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            answer += client.readAll();
            return answer.contains("\r\n\r\n") &&
                   (answer.endsWith("]") || answer.endsWith("\r\n\r\n") == false);
        },
        5000);
    return answer;
}

void TestRequestGuard::live_data() {
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("bodyEnd");

    const QByteArray small =
        "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n0123456789";
    QTest::newRow("small body served")
        << QList<QByteArray>{small} << QByteArray("HTTP/1.1 200") << QByteArray("10");
    QTest::newRow("head in pieces served")
        << QList<QByteArray>{small.left(7), small.mid(7, 20), small.mid(27)}
        << QByteArray("HTTP/1.1 200") << QByteArray("10");
    QTest::newRow("large body refused")
        << QList<QByteArray>{"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n",
                             QByteArray(5000, 'z')}
        << QByteArray("HTTP/1.1 413") << QByteArray("}]");
    QTest::newRow("large head in pieces refused")
        << QList<QByteArray>{"POST /echo HTTP/1.1\r\nHo", "st: x\r\nContent-Length: 5000\r\n\r\n",
                             QByteArray(5000, 'z')}
        << QByteArray("HTTP/1.1 413") << QByteArray("}]");
    QTest::newRow("chunked refused")
        << QList<QByteArray>{"POST /echo HTTP/1.1\r\nTransfer-Encoding: "
                             "chunked\r\n\r\n5\r\nabcde\r\n"}
        << QByteArray("HTTP/1.1 411") << QByteArray("}]");
}

void TestRequestGuard::live() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, bodyEnd);
    const QByteArray answer = exchange(pieces);
    QVERIFY2(answer.startsWith(statusLine), answer.constData());
    QVERIFY2(answer.endsWith(bodyEnd), answer.constData());
    if (!statusLine.endsWith("200"))
        QVERIFY(answer.contains("Access-Control-Allow-Origin: *"));
}

QTEST_MAIN(TestRequestGuard)
#include "tst_requestguard.moc"
