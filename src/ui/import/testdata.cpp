/*
 * Builds a fifteen-line statement text for one date and filters rows against payments that such
 * text brought. Each line is the date, an identity number, a sender, one of two receivers and one
 * of two descriptions (alternating by line), then two amounts. The first ten lines draw random
 * amounts and the last five keep 5,00. rowsForIntegrator and testRowsHeldMessage stand apart from
 * the generator and share no state with it.
 */
#include "import/testdata.h"

#include "statement/paymentkeys.h"
#include "statement/row.h"

#include <QRandomGenerator64>
#include <QString>

#include <algorithm>

namespace {

// Fictitious senders with identity numbers that pass their check digits; the
// eighth is a company with a tax number.
const char *const senders[15] = {
    "Ahmet Yilmaz",  "Ayse Kaya",     "Mehmet Demir", "Fatma Sahin",
    "Mustafa Celik", "Emine Yildiz",  "Ali Yildirim", "ORNEK MADENCILIK TICARET LIMITED SIRKETI",
    "Zeynep Ozturk", "Huseyin Aydin", "Elif Ozdemir", "Hasan Arslan",
    "Hatice Dogan",  "Ibrahim Kilic", "Merve Kurt"};
const char *const idents[15] = {"62601815964", "18301661332", "28609139020", "70308246202",
                                "91948219968", "45181909322", "88657975476", "8426846566",
                                "84911862582", "37601895582", "69797114734", "20497465052",
                                "85291703410", "33667127612", "42319487592"};
const char *const receivers[2] = {"DENEME KUYUMCULUK LIMITED SIRKETI", "deneme kuyumculuk Ltd sti"};
const char *const descriptions[2] = {"FAST Para Transferi", "Gelen Para Transferi"};

// A whole number of thousands of lira, with "5,00" kept for the invalid lines.
QString drawnAmount(QRandomGenerator64 &random) {
    // k, from 0 to 3, decides how many of the draws are summed: k == 3 keeps only b10, and k == 0
    // adds all four.
    const quint32 k = random.bounded(4u);
    const quint32 b10 = random.bounded(10u);
    const quint32 b100 = random.bounded(100u);
    const quint32 b1000 = random.bounded(1000u);
    // All five draws are taken on every call, whatever k, so each amount always uses up the same
    // number of values from random.
    const quint32 b10000 = random.bounded(10000u);
    qint64 x = b10;
    if (k < 3)
        x += b100;
    if (k < 2)
        x += b1000;
    if (k == 0)
        x += b10000;
    // A zero would make an invalid row while the message counts ten valid ones.
    if (x == 0)
        x = 1;
    // Whole lira are scaled to thousands: k = 2, b10 = 3, b100 = 40 gives x = 43 and "43000.00".
    return QString::number(double(x * 1000), 'f', 2);
}

} // namespace

QByteArray testStatementText(const QDate &date, QRandomGenerator64 &random) {
    const QString day = date.toString(QStringLiteral("dd.MM.yyyy"));
    QByteArray text;
    // Line i takes the i-th ident and sender; receivers and descriptions alternate with i % 2.
    for (int i = 0; i < 15; ++i) {
        QString first = QStringLiteral("5,00");
        QString second = first;
        if (i < 10) {
            first = drawnAmount(random);
            second = drawnAmount(random);
        }
        text.append(QStringLiteral("%1  %2 - Gonderen|%3, Alici|%4, %5  %6 %7\n")
                        .arg(day, QLatin1String(idents[i]), QLatin1String(senders[i]),
                             QLatin1String(receivers[i % 2]), QLatin1String(descriptions[i % 2]),
                             first, second)
                        .toLatin1());
    }
    return text;
}

// Keeps list's order. rows.at requires every index of list to lie inside rows.
QList<int> rowsForIntegrator(const QList<Row> &rows, const QList<int> &list,
                             const QSet<QByteArray> &testPayments, bool testMode) {
    // In test mode, or when no test payment was ever recorded, every row may leave.
    if (testMode || testPayments.isEmpty())
        return list;
    QList<int> kept;
    // A row is dropped if any one of its payment keys is a test payment. With list {0, 1, 2} and
    // only row 1 holding such a key, the result is {0, 2}.
    for (int index : list) {
        const QByteArrayList payments = paymentKeys(rows.at(index));
        if (std::none_of(payments.cbegin(), payments.cend(),
                         [&](const QByteArray &key) { return testPayments.contains(key); }))
            kept.append(index);
    }
    return kept;
}

QString testRowsHeldMessage(int count) {
    return QStringLiteral("%1 adet test verisi satırı gönderilmedi: test verisi yalnızca --test "
                          "ile açılan programdan test hesabına gönderilir.")
        .arg(count);
}
