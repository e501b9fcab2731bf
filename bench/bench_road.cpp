// The whole road of a statement: a generated month of 10,000 payments through
// reading, parsing, merging and filtering, customers and the split search, on
// one, two and all threads. Prints rows per second per stage, splitLine
// evaluations per row and the peak memory.

#include "config/clock.h"
#include "config/config.h"
#include "config/ratestore.h"
#include "fixture.h"
#include "identitynumber.h"
#include "statement/row.h"
#include "statement/splitsearch.h"
#include "statement/statementroad.h"

#include <QCoreApplication>
#include <QDate>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>

namespace {

// Payments are spread evenly over days, starting at firstDay.
constexpr int paymentCount = 10000;
const QDate firstDay(2026, 3, 1);
constexpr int days = 31;

const char *const givenNames[] = {"AHMET",   "MEHMET", "AYŞE",    "FATMA",  "MUSTAFA", "EMİNE",
                                  "ALİ",     "HATİCE", "HÜSEYİN", "ZEYNEP", "HASAN",   "ELİF",
                                  "İBRAHİM", "MERVE",  "MURAT",   "ŞULE",   "ÖMER",    "GÜLŞEN",
                                  "YUSUF",   "ÇİĞDEM", "EMRE",    "BÜŞRA",  "OSMAN",   "SEVGİ",
                                  "KEMAL",   "DERYA",  "SERKAN",  "ÖZLEM",  "CEM",     "NURAY"};
const char *const surnames[] = {"YILMAZ",   "KAYA",   "DEMİR", "ŞAHİN",   "ÇELİK",   "YILDIZ",
                                "YILDIRIM", "ÖZTÜRK", "AYDIN", "ÖZDEMİR", "ARSLAN",  "DOĞAN",
                                "KILIÇ",    "ASLAN",  "ÇETİN", "KARA",    "KOÇ",     "KURT",
                                "ÖZKAN",    "ŞİMŞEK", "POLAT", "ÖZCAN",   "KORKMAZ", "ERDOĞAN",
                                "GÜNEŞ",    "AKTAŞ",  "TEKİN", "BULUT"};
const char *const labels[] = {"GELEN HAVALE", "FAST", "EFT", "GELEN EFT", "HAVALE"};
const char *const notes[] = {"Bilezik", "Kolye", "Çeyrek altın", "Yüzük", "Küpe", "Ödeme"};
const char *const companies[] = {"KUYUMCULUK LTD ŞTİ", "TEKSTİL A.Ş.", "GIDA SAN. TİC. LTD ŞTİ"};

// bounded(int(N)) gives an index from 0 to N-1, so any entry of the array can be picked.
template <std::size_t N> const char *pick(QRandomGenerator &random, const char *const (&list)[N]) {
    return list[random.bounded(int(N))];
}

QString digitsOf(qint64 v) {
    return QString::number(v);
}

// The base drawn runs from 100,000,000 to 999,999,999 and is passed to identityNumber.
qint64 validTckn(QRandomGenerator &random) {
    return identityNumber(100000000 + random.bounded(900000000));
}

// Tries the last digits 0 to 9 after a nine-digit base and returns the first number that
// isValidVkn accepts. If none passes, a new base is drawn.
qint64 validVkn(QRandomGenerator &random) {
    for (;;) {
        const qint64 base = 100000000 + random.bounded(900000000);
        for (int last = 0; last < 10; ++last) {
            if (isValidVkn(quint64(base * 10 + last)))
                return base * 10 + last;
        }
    }
}

// Amounts are kept in hundredths. They are printed in Turkish style with two decimals, so 123456
// gives "1.234,56".
QString money(qint64 hundredths) {
    return QLocale(QLocale::Turkish).toString(double(hundredths) / 100.0, 'f', 2);
}

// A bank's statement export: a header block, then one payment a line.
QByteArray generatedStatement() {
    // The fixed seed yields the same statement on every run, so figures can be compared between
    // runs.
    QRandomGenerator random(20260301);
    QString text = QStringLiteral("ÖRNEK BANKASI A.Ş.;;;;\nHesap Hareketleri;;;;\n;;;;\n"
                                  "Tarih;Açıklama;İşlem Tutarı;Bakiye;Kanal\n");
    qint64 balance = 0;
    for (int i = 0; i < paymentCount; ++i) {
        // i * 31 / 10000 maps the payment's index to its day. For example, i = 5000 lands on day
        // 15 after firstDay.
        const QDate day = firstDay.addDays(qint64(i) * days / paymentCount);
        // 100 to 500,000 lira, evenly over the logarithm: many small payments.
        const double exponent = 4.0 + random.generateDouble() * (std::log10(5e7) - 4.0);
        const qint64 amount = qint64(std::pow(10.0, exponent));
        balance += amount;
        QString who;
        QString ident;
        // Kinds 0 and 1 (20 %) are companies with a VKN. Kinds 2 to 8 (70 %) are people with a
        // TCKN. Kind 9 is a person with no number.
        const int kind = random.bounded(10);
        if (kind < 2) {
            who = QString::fromUtf8(pick(random, surnames)) + u' ' +
                  QString::fromUtf8(pick(random, companies));
            ident = QStringLiteral(" VKN ") + digitsOf(validVkn(random));
        } else {
            who = QString::fromUtf8(pick(random, givenNames)) + u' ' +
                  QString::fromUtf8(pick(random, surnames));
            if (kind < 9)
                ident = QStringLiteral(" TCKN ") + digitsOf(validTckn(random));
        }
        // Fills the statement's five columns: a date and time, then label - who and number - note,
        // then amount, balance and channel.
        text += QStringLiteral("%1 %2;%3 - %4%5 - %6;%7;%8;İnternet\n")
                    .arg(day.toString(QStringLiteral("dd.MM.yyyy")))
                    .arg(QStringLiteral("%1:%2")
                             .arg(9 + random.bounded(9), 2, 10, QLatin1Char('0'))
                             .arg(random.bounded(60), 2, 10, QLatin1Char('0')))
                    .arg(QString::fromUtf8(pick(random, labels)), who, ident,
                         QString::fromUtf8(pick(random, notes)), money(amount), money(balance));
    }
    return text.toUtf8();
}

bool storeMonthOfRates(Config &config) {
    for (int d = 0; d < days; ++d) {
        // Every day's rate rises by 700 from 580000. On day 30, close is 601,000 and the other
        // fields are 600,600, 597,500 and 605,200.
        const qint64 close = 580000 + 700 * d;
        const Rate rate{firstDay.addDays(d).toString(Qt::ISODate).toLatin1(), close - 400,
                        close - 3500, close + 4200, close};
        // A single failed write stops the loop, and main then exits with 1.
        if (!writeRate(config.rateDb, rate))
            return false;
    }
    return true;
}

// Returns 0 instead of dividing when a stage took no measurable time.
double perSecond(qsizetype count, qint64 ns) {
    return ns > 0 ? count * 1e9 / double(ns) : 0.0;
}

// ru_maxrss is kilobytes on Linux and only ever grows. Each run therefore shows the process's peak
// so far, not that run's own.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// splitLine evaluations that the search of one row makes over all carats
// (and how many points their grids hold), counted in a pass of their own.
std::pair<qint64, qint64> evaluationsOf(const Row &row) {
    // Rows below 1000 or without settings return zeros and are not counted as searched rows.
    if (row.amount < 1000 || !row.settings)
        return {0, 0};
    qint64 calls = 0;
    qint64 points = 0;
    for (const CaratConfig &carat : std::as_const(row.settings->carats)) {
        // The search is run again here, outside the timed road, only to count splitLine calls
        // through the out-parameter.
        searchSplits(row.settings->labor, carat, row.priceBand, row.amount, 0, 0, &calls);
        if (const auto grid =
                prepareSplitGrid(row.settings->labor, carat, row.priceBand, row.amount, 0, 0))
            points += grid->evaluations();
    }
    return {calls, points};
}

void run(const QByteArray &statement, UserSettings *user, int threads) {
    // This changes the global pool for the rest of the process, so it applies to this run and all
    // later ones until reset.
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    RoadTimings t;
    QElapsedTimer wall;
    wall.start();
    const QList<Row> rows = statementRows({statement}, user, &t);
    const qint64 total = wall.nsecsElapsed();

    qint64 evaluations = 0;
    qint64 points = 0;
    qsizetype searched = 0;
    for (const Row &row : rows) {
        const auto [calls, gridPoints] = evaluationsOf(row);
        evaluations += calls;
        points += gridPoints;
        // Only rows where the search made calls are counted, so the per-row averages below ignore
        // skipped rows.
        searched += calls > 0 ? 1 : 0;
    }
    // The read and parse stages are rated per generated payment, and the later stages per output
    // row.
    std::printf("threads %d: %lld rows in %.3f s\n", threads, qint64(rows.size()), total / 1e9);
    std::printf("  read        %10.0f payments/s  (%.3f s)\n", perSecond(paymentCount, t.read),
                t.read / 1e9);
    std::printf("  parse       %10.0f payments/s  (%.3f s)\n", perSecond(paymentCount, t.parse),
                t.parse / 1e9);
    std::printf("  merge/filter%10.0f rows/s      (%.3f s)\n", perSecond(rows.size(), t.merge),
                t.merge / 1e9);
    std::printf("  customers   %10.0f rows/s      (%.3f s)\n", perSecond(rows.size(), t.customers),
                t.customers / 1e9);
    std::printf("  split search%10.0f rows/s      (%.3f s)\n", perSecond(rows.size(), t.search),
                t.search / 1e9);
    std::printf("  splitLine calls per searched row: %.0f of %.0f grid points (%lld rows)\n",
                searched ? double(evaluations) / double(searched) : 0.0,
                searched ? double(points) / double(searched) : 0.0, qint64(searched));
    std::printf("  peak memory so far: %.1f MB\n", peakKilobytes() / 1024.0);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    DataDir dir;
    if (!dir.writeShipped())
        return 1;
    // Time is fixed to noon of the day after the statement's last day, then reset before exit.
    Clock::setNow(QDateTime(firstDay.addDays(days), QTime(12, 0)));
    Config config(true);
    if (!config.initialized || !storeMonthOfRates(config))
        return 1;

    UserSettings *user = &config.defaultUser;
    user->carats = config.loadCaratList();
    for (int id : {1, 2, 4, 7, 9}) // 22, 14 and 18 carat by the gram; quarter and full coin
        user->carats[id].enabled = 1;
    user->labor = LaborSettings{};
    user->combine = 2;
    user->autoFilter = true;
    user->filterWords = {QStringLiteral("ORNEK KUYUMCULUK")};

    const QByteArray statement = generatedStatement();
    std::printf("statement: %d payments, %.1f MB, carats 22 g, 14 g, 18 g, quarter, full\n",
                paymentCount, statement.size() / 1048576.0);
    run(statement, user, 1); // warms the rate cache
    // idealThreadCount may be 1 or 2, in which case a run repeats.
    for (int threads : {1, 2, QThread::idealThreadCount()})
        run(statement, user, threads);
    Clock::reset();
    return 0;
}
