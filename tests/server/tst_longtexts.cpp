// Long texts in the rows of /api/action and /api/prepare: ids, names and
// notes longer than an invoice holds are refused with the field named, and
// the texts that are taken are worked on off the server's thread, so that
// other clients are answered meanwhile.
#include "invoicerow.h"
#include "parallelposts.h"
#include "serverprocess.h"
#include "soapstandin.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// Characters of each kind that a text may hold.
constexpr int kIdChars = 256;
constexpr int kNameChars = 256;
constexpr int kNoteChars = 500;

// Returns the first object of the reply's JSON array, which is where both the login token and
// refusal errors are read from.
QJsonObject first(const ServerProcess::Reply &reply) {
    return reply.json().array().first().toObject();
}

// A start followed by combining marks of two classes, each out of order
// after the other, count characters in all: the slowest text to bring into
// one spelling.
QString marks(const QString &start, int count) {
    // The loop adds one mark per pass, chosen by the current length, so marks("A", 4) gives A,
    // U+0301, U+0316, U+0301. A start that is already count long comes back unchanged.
    QString text = start;
    while (text.size() < count)
        text += text.size() % 2 ? QChar(0x0301) : QChar(0x0316);
    return text;
}

// Turkish words with no-break and zero-width spaces between them, count
// characters in all.
QString spaced(int count) {
    // Every character here is in the basic plane, so left(count) leaves exactly count characters,
    // possibly ending mid-word.
    const QString words = QStringLiteral("ŞIĞ İÇİ ÖDEME\u00A0ÜÇ\u200BTAKSİT\u200D ");
    QString text;
    while (text.size() < count)
        text += words;
    return text.left(count);
}

// count characters outside the basic plane, two UTF-16 units each.
QString astral(int count) {
    // The result's size() is twice count, so a bound on characters and a bound on UTF-16 units
    // give different answers for this text.
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString::fromUcs4(U"\U0001F4B0");
    return text;
}

// Returns a valid row for id "r" with one key set to value, replacing whatever invoiceRow put
// there.
QJsonObject rowWith(const char *key, const QJsonValue &value) {
    QJsonObject row = invoiceRow(QStringLiteral("r"));
    row.insert(QLatin1String(key), value);
    return row;
}

// count rows on days with rates, each with an id, a name and a note at their
// bounds, made by text(row, characters).
QJsonArray longRows(int count, const std::function<QString(int, int)> &text) {
    // Dates cycle through the thirty days from 1 January 2024, and each row gets identityNumber(i)
    // as its tax number. text receives the row index and the bound to fill.
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        QJsonObject row = invoiceRow(text(i, kIdChars));
        row.insert("name", text(i, kNameChars));
        row.insert("description", text(i, kNoteChars));
        row.insert("dt", QDate(2024, 1, 1).addDays(i % 30).toString(Qt::ISODate));
        row.insert("tn", identityNumber(i));
        rows.append(row);
    }
    return rows;
}

// GETs of /api/integrations one after the other, each timed from its
// connection to its whole answer, on a thread of its own: the stand-in's work
// on the test's thread never delays them.
class TimedGets {
public:
    // The thread starts as soon as the object is made and keeps sending until stop. The destructor
    // also stops it, so a test that fails early still joins the thread.
    explicit TimedGets(quint16 port)
        : thread(QThread::create([this, port] { run(port); })) {
        thread->start();
    }
    ~TimedGets() { stop(); }
    // Sets the flag the loop checks before each GET, then waits for the loop to finish the GET it
    // is on.
    void stop() {
        stopping = true;
        thread->wait();
    }

    // The test's thread reads these counts and the longest time while the GET thread writes them.
    std::atomic<int> answered = 0;
    std::atomic<int> failed = 0;
    std::atomic<qint64> longestMs = 0;

private:
    void run(quint16 port) {
        while (!stopping) {
            QElapsedTimer clock;
            clock.start();
            const bool ok = getOnce(port);
            // Failed GETs are timed too, so a wait that ran out still raises the longest time.
            longestMs = std::max(longestMs.load(), clock.elapsed());
            ++(ok ? answered : failed);
            QThread::msleep(20);
        }
    }

    // Speaks HTTP over a blocking socket, so this thread needs no event loop. The GET fails if
    // connecting or any single read takes longer than answerWaitMs, and succeeds only when the
    // status line is 200.
    static bool getOnce(quint16 port) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(ServerProcess::answerWaitMs))
            return false;
        socket.write("GET /api/integrations HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray bytes;
        // whole stays -1 until both the header's end and its Content-Length have been seen. It
        // then becomes the header's length plus the four bytes of the blank line plus the body:
        // headEnd 100 and a length of 20 give 124.
        qsizetype whole = -1;
        while (whole < 0 || bytes.size() < whole) {
            if (!socket.waitForReadyRead(ServerProcess::answerWaitMs))
                return false;
            bytes += socket.readAll();
            const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
            static const QRegularExpression length(QStringLiteral("content-length: *(\\d+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
            const auto match = length.match(QString::fromLatin1(bytes.left(headEnd)));
            if (headEnd >= 0 && match.hasMatch())
                whole = headEnd + 4 + match.captured(1).toLongLong();
        }
        return bytes.startsWith("HTTP/1.1 200");
    }

    std::atomic<bool> stopping = false;
    std::unique_ptr<QThread> thread;
};

} // namespace

// Each test gets a new SoapStandIn and server process, logs in through integratorLoginBody and
// keeps the bearer token for its posts.
class TestLongTexts : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void textsBoundedByField_data();
    void textsBoundedByField();
    void othersAnsweredDuringTextWork_data();
    void othersAnsweredDuringTextWork();

private:
    ServerProcess::Reply post(const char *path, const QJsonArray &rows);

    std::unique_ptr<SoapStandIn> soap;
    std::unique_ptr<ServerProcess> server;
    QByteArray token;
};

void TestLongTexts::init() {
    soap = std::make_unique<SoapStandIn>();
    server = std::make_unique<ServerProcess>();
    QVERIFY(soap->start());
    // The server is pointed at the SoapStandIn before it starts, so the integrator calls it makes
    // go there.
    QVERIFY(server->pointIntegratorsAt(soap->baseUrl()));
    QVERIFY2(server->start(), server->log().constData());
    // longRows dates its rows within thirty days of the first date given here.
    QVERIFY(server->addRates(QDate(2024, 1, 1), 40, 200000));
    const auto login =
        server->request("POST", "/api/login", integratorLoginBody("demo", "uyumsoft"));
    token = first(login).value("token").toString().toLatin1();
    QVERIFY2(!token.isEmpty(), login.body.constData());
}

void TestLongTexts::cleanup() {
    // The server is stopped before the SoapStandIn it points at.
    server.reset();
    soap.reset();
}

// Wraps rows in a body for the final destination and sends it with the login token.
ServerProcess::Reply TestLongTexts::post(const char *path, const QJsonArray &rows) {
    const QJsonObject body{{"destination", "final"}, {"rows", rows}};
    return server->request("POST", QLatin1String(path), QJsonDocument(body).toJson(),
                           {{"Authorization", "Bearer " + token}});
}

void TestLongTexts::textsBoundedByField_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QJsonObject>("row");
    QTest::addColumn<QString>("field"); // named in the refusal; empty: taken

    const QByteArray action = "/api/action";
    const QByteArray prepare = "/api/prepare";
    QTest::newRow("id at its bound") << action << rowWith("id", spaced(kIdChars)) << "";
    QTest::newRow("id past it") << action << rowWith("id", spaced(kIdChars + 1)) << "id";
    // This id is 32768 characters of combining marks, far past the 256 allowed.
    QTest::newRow("id of combining marks past it")
        << action << rowWith("id", marks("A", 32 * 1024)) << "id";
    // 256 characters beyond the basic plane make 512 UTF-16 units and are still taken, so the
    // bound counts characters.
    QTest::newRow("id beyond the basic plane at its bound")
        << action << rowWith("id", astral(kIdChars)) << "";
    QTest::newRow("number as id") << action << rowWith("id", 1e300) << "";
    QTest::newRow("name at its bound") << action << rowWith("name", spaced(kNameChars)) << "";
    const QJsonObject buyerAtBounds{
        {"address", spaced(kNoteChars)},  {"city", spaced(kNameChars)},
        {"district", spaced(kNameChars)}, {"taxoffice", spaced(kNameChars)},
        {"country", spaced(kNameChars)},  {"phone", spaced(kNameChars)}};
    QTest::newRow("buyer's address at its bounds")
        << action << rowWith("customer", buyerAtBounds) << "";
    QTest::newRow("item names at their bounds") << prepare << [] {
        QJsonObject row = rowWith("pn", spaced(kNameChars));
        row.insert("ln", spaced(kNameChars));
        return row;
    }() << "";
    QTest::newRow("prepare id past it") << prepare << rowWith("id", spaced(kIdChars + 1)) << "id";
    // Each case below is added for both routes, with the path in the case's name.
    for (const QByteArray &path : {action, prepare}) {
        for (const char *key : {"pn", "ln"})
            QTest::addRow("%s %s past it", path.constData(), key)
                << path << rowWith(key, spaced(kNameChars + 1)) << key;
        QTest::addRow("%s megabytes of an item name", path.constData())
            << path << rowWith("ln", spaced(1 << 20)) << "ln";
        for (const char *key : {"address", "city", "district", "taxoffice", "country", "phone"}) {
            QJsonObject buyer = buyerAtBounds;
            // The address is bounded like the note, at 500; every other buyer field is bounded
            // like the name, at 256.
            buyer.insert(
                key, spaced(QLatin1String(key) == u"address" ? kNoteChars + 1 : kNameChars + 1));
            QTest::addRow("%s buyer's %s past it", path.constData(), key)
                << path << rowWith("customer", buyer) << QStringLiteral("customer.") + key;
        }
        QTest::addRow("%s name past it", path.constData())
            << path << rowWith("name", spaced(kNameChars + 1)) << "name";
        QTest::addRow("%s note at its bound", path.constData())
            << path << rowWith("description", spaced(kNoteChars)) << "";
        QTest::addRow("%s note past it", path.constData())
            << path << rowWith("description", spaced(kNoteChars + 1)) << "description";
    }
}

void TestLongTexts::textsBoundedByField() {
    QFETCH(QByteArray, path);
    QFETCH(QJsonObject, row);
    QFETCH(QString, field);
    // A valid row goes first, so the row under test is the second one and the refusal names Row 2.
    const QJsonArray rows{invoiceRow(QStringLiteral("first")), row};
    const auto reply = post(path.constData(), rows);
    if (field.isEmpty()) {
        QVERIFY2(reply.status == 200, reply.body.constData());
        return;
    }
    QCOMPARE(reply.status, 400);
    const QString error = first(reply).value("error").toString();
    QVERIFY2(error.startsWith(QStringLiteral("Row 2: \"%1\"").arg(field)), qPrintable(error));
    // A refused post is expected to leave nothing held by the SoapStandIn.
    QCOMPARE(soap->held.size(), 0);
}

void TestLongTexts::othersAnsweredDuringTextWork_data() {
    QTest::addColumn<QJsonArray>("rows");
    QTest::addColumn<int>("status");

    // 32768 UTF-16 units of two bytes each make the 64 KB in the case's name.
    QTest::newRow("64 KB id of combining marks")
        << QJsonArray{rowWith("id", marks("A", 32 * 1024))} << 400;
    QTest::newRow("1 MB Turkish id") << QJsonArray{rowWith("id", spaced(700 * 1024))} << 400;
    QTest::newRow("long combining texts taken") << longRows(100, [](int i, int count) {
        return marks(QStringLiteral("A%1 ").arg(i), count);
    }) << 200;
    QTest::newRow("long Turkish texts taken")
        << longRows(100, [](int i, int count) { return QString::number(i) + spaced(count - 8); })
        << 200;
}

// Another client's requests, one after the other, are each answered while
// the server has the long texts; how long they took is printed.
void TestLongTexts::othersAnsweredDuringTextWork() {
    QFETCH(QJsonArray, rows);
    QFETCH(int, status);
    // The heavy post goes through ParallelPosts on this thread, and TimedGets starts right after
    // it, so GETs are sent while the server works on the texts.
    ParallelPosts posts(server->port());
    const QByteArray body =
        QJsonDocument(QJsonObject{{"destination", "final"}, {"rows", rows}}).toJson();
    QNetworkReply *heavy = posts.post(QStringLiteral("/api/action"), token, body);
    TimedGets gets(server->port());
    // qWaitFor processes this thread's events while it waits, which the heavy reply needs in order
    // to finish.
    QVERIFY(QTest::qWaitFor([&] { return heavy->isFinished(); }, ServerProcess::answerWaitMs));
    // One at least went while the send was under way.
    QVERIFY(QTest::qWaitFor([&] { return gets.answered + gets.failed > 0; },
                            ServerProcess::answerWaitMs));
    // Stopping joins the GET thread, so the counts printed and compared below are final.
    gets.stop();
    qInfo() << gets.answered << "answers meanwhile, the longest after" << gets.longestMs << "ms";

    const QByteArray answer = heavy->readAll();
    QVERIFY2(heavy->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == status,
             answer.left(300).constData());
    // Any GET that failed to connect, timed out or got a status other than 200 fails the test.
    QCOMPARE(gets.failed, 0);
}

QTEST_GUILESS_MAIN(TestLongTexts)
#include "tst_longtexts.moc"
