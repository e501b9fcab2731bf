// What hostile uploads to /api/parse cost a server process on loopback, each
// scenario on a fresh server under an address-space limit: the peak resident
// memory of the server and its helpers together, the most helper processes
// at once, the helpers left after the clients have gone, the time to an
// answer and another user's wait. ORVANTIS_SERVER_PROGRAM names another
// build's program to measure it the same way; the first argument picks the
// scenarios whose titles hold it. Run by hand; prints figures.
#include "hostilefiles.h"
#include "parseupload.h"
#include "processstatus.h"
#include "serverprocess.h"
#include "statementcsv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// 8 << 30 is 8,589,934,592 bytes (8 GiB). Every scenario's fresh server gets this same
// address-space cap before it starts.
constexpr qint64 kAddressSpace = 8LL << 30;

// The server's resident memory with its children's, and its children,
// sampled every 20 ms while the event loop runs.
class Sampler {
public:
    // The timer lives inside the sampler, so samples are taken only while some event loop runs, as
    // in waitAll and wait. Bench declares server before sampler, so the sampler is destroyed first
    // and never outlives the ServerProcess it refers to.
    explicit Sampler(const ServerProcess &sampled)
        : server(sampled) {
        QObject::connect(&timer, &QTimer::timeout, [this] { sample(); });
        timer.start(20);
    }
    void sample() {
        // The server's own figure is summed as read. A helper's figure is clamped at 0, so a
        // negative value from statusKiB for a child cannot lower the sum.
        qint64 kb = statusKiB(server.pid(), "VmRSS:");
        const QStringList helpers = server.childPids();
        for (const QString &helper : helpers)
            kb += std::max<qint64>(0, statusKiB(helper.toLongLong(), "VmRSS:"));
        // The peak is kept for the sampler's whole life, not reset between prints. A scenario that
        // prints several times reports the peak reached up to each print.
        peakKb = std::max(peakKb, kb);
        mostHelpers = std::max(mostHelpers, int(helpers.size()));
        lastHelpers = int(helpers.size());
    }
    // Integer division truncates, so a peak of 1,500 KiB prints as 1 MB.
    qint64 peakMb() const { return peakKb / 1024; }
    int most() const { return mostHelpers; }
    // Samples at once rather than returning the last timer tick. The count then reflects the
    // moment after a wait.
    int now() {
        sample();
        return lastHelpers;
    }

private:
    const ServerProcess &server;
    QTimer timer;
    qint64 peakKb = 0;
    int mostHelpers = 0;
    int lastHelpers = 0;
};

// When the 300 s wait in waitAll ends first, an unanswered upload keeps status 0 and ms -1.
struct Answer {
    int status = 0;
    qint64 ms = -1;
    qint64 bodyBytes = 0;
    qint64 notesBytes = 0;
};

class Bench {
public:
    // The clock starts here. Each reply's "sent" time and its answer time are both read from it,
    // so ms is their difference.
    explicit Bench(const char *name)
        : title(name) {
        clock.start();
    }
    bool start() {
        // The address-space limit must be set before start(). The sampler is made only after a
        // successful start, because it reads the server's pid.
        server = std::make_unique<ServerProcess>();
        server->setAddressSpaceLimit(kAddressSpace);
        if (!server->start())
            return false;
        sampler = std::make_unique<Sampler>(*server);
        return true;
    }
    QString user(const QString &name) {
        // If addUser does not return a positive value, no login is tried and the token is empty.
        return server->addUser(name, QStringLiteral("parola")) > 0
                   ? server->login(name, QStringLiteral("parola"))
                   : QString();
    }
    // Posts an upload and waits up to 300 s for its answer.
    Answer parse(const QString &token, const QByteArray &body) {
        // A one-upload batch: waitAll returns one Answer for the one reply, and first() takes it.
        QList<QNetworkReply *> replies = postAll({{token, body}});
        return waitAll(replies).first();
    }
    QList<QNetworkReply *> postAll(const QList<QPair<QString, QByteArray>> &uploads) {
        QList<QNetworkReply *> replies;
        for (const auto &upload : uploads) {
            // Each upload gets its own QNetworkAccessManager, so uploads posted together do not
            // queue on one manager's pooled connections. The managers are kept in networks until
            // the Bench is destroyed, since they own the replies.
            networks.push_back(std::make_unique<QNetworkAccessManager>());
            QNetworkRequest request(
                QUrl(QStringLiteral("http://127.0.0.1:%1/api/parse").arg(server->port())));
            request.setRawHeader("Authorization", "Bearer " + upload.first.toLatin1());
            request.setRawHeader("Content-Type", uploadContentType());
            // 300000 ms (300 s) matches the single-shot limit in waitAll.
            request.setTransferTimeout(300000);
            QNetworkReply *reply = networks.back()->post(request, upload.second);
            // The send time is stored on the reply itself, so the finish handler can compute the
            // elapsed time without a side table.
            reply->setProperty("sent", clock.elapsed());
            replies.append(reply);
        }
        return replies;
    }
    QList<Answer> waitAll(const QList<QNetworkReply *> &replies) {
        // Answers are sized up front, so each handler writes into its own slot by index whatever
        // order the replies finish in.
        QList<Answer> answers(replies.size());
        QEventLoop loop;
        int open = int(replies.size());
        for (qsizetype i = 0; i < replies.size(); ++i) {
            QNetworkReply *reply = replies.at(i);
            // The handler holds loop, open and answers by reference, and the index and reply by
            // value. It records status, time, body size and the X-File-Notes header size, then
            // counts down open.
            const auto done = [&, i, reply] {
                Answer &answer = answers[i];
                answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                answer.ms = clock.elapsed() - reply->property("sent").toLongLong();
                answer.bodyBytes = reply->readAll().size();
                answer.notesBytes = reply->rawHeader("X-File-Notes").size();
                reply->deleteLater();
                if (--open == 0)
                    loop.quit();
            };
            // A reply that has already finished will not emit finished again, so it is handled at
            // once. That can bring open to 0 before the loop exists to quit.
            if (reply->isFinished())
                done();
            else
                QObject::connect(reply, &QNetworkReply::finished, &loop, done);
        }
        // One 300 s limit covers the whole batch. The connections use the loop as their context,
        // so replies that finish after the loop is gone are not recorded.
        QTimer::singleShot(300000, &loop, &QEventLoop::quit);
        // If every reply was already handled, exec would wait for the timer, because the earlier
        // quit was called before exec. So exec is skipped.
        if (open > 0)
            loop.exec();
        return answers;
    }
    // Spinning a loop instead of sleeping lets the sampler tick and lets pending replies progress.
    void wait(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // The pointer is stored, not copied. Each scenario title, including nameTitle's data, stays
    // alive for all of main.
    const char *title;
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<Sampler> sampler;
    std::vector<std::unique_ptr<QNetworkAccessManager>> networks;
    QElapsedTimer clock;
};

// Makes count parts with the same bytes, named stem plus index. For example, "bomba" and 40 give
// "bomba0" to "bomba39".
QByteArray files(const QString &stem, const QByteArray &bytes, int count) {
    QList<UploadPart> parts;
    for (int i = 0; i < count; ++i)
        parts.append({QStringLiteral("%1%2").arg(stem).arg(i), bytes});
    return uploadBody(parts);
}

QString answerText(const Answer &answer) {
    return QStringLiteral("status %1 in %2 ms, %3 bytes, notes %4 bytes")
        .arg(answer.status)
        .arg(answer.ms)
        .arg(answer.bodyBytes)
        .arg(answer.notesBytes);
}

void print(const Bench &bench, const Answer &answer, const QString &prefix = {},
           const QString &more = {}) {
    // Peak and helper figures come from the sampler. The prefix goes before the answer text and
    // the extra text after it.
    std::printf("%-44s peak %6lld MB  helpers at once %3d  %s%s%s\n", bench.title,
                bench.sampler->peakMb(), bench.sampler->most(), qPrintable(prefix),
                qPrintable(answerText(answer)), qPrintable(more));
    std::fflush(stdout);
}

// Uploads sent whole on connections of their own, which are then closed;
// another user's upload is timed meanwhile, and the helpers left are
// counted after waitMs.
void closedUploads(Bench &bench, const QByteArray &body, int count, const QByteArray &other,
                   int waitMs) {
    const QString hostile = bench.user(QStringLiteral("saldiran"));
    const QString patient = bench.user(QStringLiteral("bekleyen"));
    // Sockets are kept only until clear(). Destroying a QTcpSocket closes its connection, so all
    // count connections are closed before the other user's upload is posted.
    std::vector<std::unique_ptr<QTcpSocket>> sent;
    for (int i = 0; i < count; ++i)
        sent.push_back(sendUpload(bench.server->port(), hostile, body));
    sent.clear();
    const Answer answer = bench.parse(patient, other);
    // The helper count is read by now() after waitMs, so it shows what survived the closed
    // connections.
    bench.wait(waitMs);
    print(
        bench, answer, QStringLiteral("other user's upload "),
        QStringLiteral("; helpers %1 ms after the close %2").arg(waitMs).arg(bench.sampler->now()));
}

// One scenario on a fresh server.
struct Scenario {
    const char *title;
    // Receives a Bench whose server has already started.
    std::function<void(Bench &)> run;
};

} // namespace

// The scenarios whose titles hold the first argument, or all.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // With no argument, only is empty and every scenario runs.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    std::printf("program: %s\n", qPrintable(ServerProcess::program()));
    const QByteArray bomb = hostileFile(QStringLiteral("text-bomb.xlsx"));
    const QByteArray small = benchStatement(200);
    const QByteArray workbook20k = benchStatement(20000);
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number. Then, as
    // for any value of 0 or below, 60 MB is used.
    const int nameMb = qEnvironmentVariableIntValue("BENCH_NAME_MB") > 0
                           ? qEnvironmentVariableIntValue("BENCH_NAME_MB")
                           : 60;
    // Built before the list because the Scenario keeps only a const char* into this array, which
    // must stay valid through the loop below.
    const QByteArray nameTitle =
        QStringLiteral("%1 MB file name of control characters").arg(nameMb).toLatin1();

    const QList<Scenario> scenarios{
        {"40 text-bomb workbooks, one upload",
         [&](Bench &bench) {
             print(bench, bench.parse(bench.user(QStringLiteral("a")), files("bomba", bomb, 40)));
         }},
        {"3 such uploads at once",
         [&](Bench &bench) {
             const QString token = bench.user(QStringLiteral("a"));
             const QByteArray body = files("bomba", bomb, 40);
             const QList<QNetworkReply *> hostile =
                 bench.postAll({{token, body}, {token, body}, {token, body}});
             // The three hostile uploads get 500 ms to be under way before the other user's upload
             // is timed. They are then awaited, so the printed peak includes them.
             bench.wait(500);
             const Answer other =
                 bench.parse(bench.user(QStringLiteral("b")), uploadBody({{"ekstre.csv", small}}));
             bench.waitAll(hostile);
             print(bench, other, "other user's upload ");
         }},
        {"8 such uploads, connections closed",
         [&](Bench &bench) {
             closedUploads(bench, files("bomba", bomb, 40), 8, uploadBody({{"ekstre.csv", small}}),
                           5000);
         }},
        {"60 MB CSV",
         [&](Bench &bench) {
             print(bench, bench.parse(bench.user(QStringLiteral("a")),
                                      uploadBody({{"buyuk.csv", benchStatement(850000)}})));
         }},
        {"7.4 MB CSV (120,000 rows)",
         [&](Bench &bench) {
             print(bench, bench.parse(bench.user(QStringLiteral("a")),
                                      uploadBody({{"ekstre.csv", benchStatement(120000)}})));
         }},
        {"12 uploads of 12 MB CSV at once",
         [&](Bench &bench) {
             const QString token = bench.user(QStringLiteral("a"));
             QList<QPair<QString, QByteArray>> uploads;
             for (int i = 0; i < 12; ++i)
                 uploads.append({token, uploadBody({{"orta.csv", benchStatement(170000)}})});
             // Prints the last posted upload's answer. The peak and most-helpers figures cover all
             // twelve.
             print(bench, bench.waitAll(bench.postAll(uploads)).last(), "last ");
         }},
        {"20,000-row statement alone",
         [&](Bench &bench) {
             print(bench, bench.parse(bench.user(QStringLiteral("yalniz")),
                                      uploadBody({{"ekstre.csv", workbook20k}})));
         }},
        {"150 uploads of 80 files, connections closed",
         [&](Bench &bench) {
             closedUploads(bench, files("ekstre", small, 80), 150,
                           uploadBody({{"ekstre.csv", workbook20k}}), 2000);
         }},
        {"3,000 one-line files",
         [&](Bench &bench) {
             print(bench, bench.parse(bench.user(QStringLiteral("a")),
                                      files("satir", "Ad;Soyad;Tutar;Not", 3000)));
         }},
        {"30,000 one-line files",
         [&](Bench &bench) {
             print(bench, bench.parse(bench.user(QStringLiteral("a")),
                                      files("satir", "Ad;Soyad;Tutar;Not", 30000)));
         }},
        {"long names under one number, 1, 2 and 4 MB",
         [&](Bench &bench) {
             const QString token = bench.user(QStringLiteral("a"));
             // The same Bench serves all three sizes, so each printed peak includes the sizes
             // before it. mb << 20 turns 1 into 1,048,576 bytes.
             for (const int mb : {1, 2, 4})
                 print(bench,
                       bench.parse(token, uploadBody({{"uzun.csv", longNamesStatement(mb << 20)}})),
                       QStringLiteral("%1 MB: ").arg(mb));
         }},
        {"one long sender name under a filter entry of 40,000 words, 256 and 512 KB",
         [&](Bench &bench) {
             const QString token = bench.user(QStringLiteral("a"));
             const QJsonObject settings{{QStringLiteral("autofilter"), QStringLiteral("1")},
                                        {QStringLiteral("filterlist"), longFilterEntry()}};
             // The PUT's status is printed, but the uploads go ahead whatever it is.
             const int saved =
                 bench.server
                     ->request(
                         "PUT", QStringLiteral("/api/settings"),
                         QJsonDocument(QJsonObject{{QStringLiteral("app"), settings}}).toJson(),
                         {{"Authorization", "Bearer " + token.toLatin1()}})
                     .status;
             std::printf("  the filter saved: status %d\n", saved);
             for (const int kb : {256, 512})
                 print(bench,
                       bench.parse(token, uploadBody({{"uzun.csv", longSenderName(kb << 10)}})),
                       QStringLiteral("%1 KB: ").arg(kb));
         }},
        {nameTitle.constData(),
         [&](Bench &bench) {
             // nameMb << 20 characters of U+0001. For the default of 60, that is 62,914,560
             // characters.
             const QString name(nameMb << 20, QChar(1));
             print(bench, bench.parse(bench.user(QStringLiteral("a")),
                                      uploadBody({{name, "Ad;Soyad;Tutar;Not"}})));
         }},
    };
    for (const Scenario &scenario : scenarios) {
        // QString::contains here is case-sensitive.
        if (!only.isEmpty() && !QString::fromLatin1(scenario.title).contains(only))
            continue;
        // Each scenario gets a fresh Bench and server. Both are destroyed at the end of the
        // iteration, before the next scenario starts.
        Bench bench(scenario.title);
        if (bench.start())
            scenario.run(bench);
        else
            std::printf("%s: the server did not start\n", scenario.title);
    }
    return 0;
}
