/*
 * Reads the truth files kept beside statement fixtures and scores the rows that the statement road
 * produces against them. readTruth turns each tab-separated line into a TruthPayment. scoreRows
 * pairs every payment with at most one row of the same date and amount, then checks identity and
 * name. TruthScore sums the scores of several fixtures. ShippedRoad copies the shipped databases
 * into its own data folder, stores rates for the fixtures' months and adjusts the default user's
 * settings before any rows are read; score runs these steps for one fixture.
 */
#include "statementtruth.h"

#include "config/ratestore.h"
#include "statement/statementroad.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>

namespace {

const QString fixtureFolders[] = {
    QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/statements"),
    QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/tables"),
};

// "1234.5" or "-12.05" as hundredths; false for anything else.
bool readAmount(const QByteArray &text, qint64 &amount) {
    // Exactly two digits must follow the dot, so "12.5" and "12" are refused.
    const qsizetype dot = text.indexOf('.');
    if (dot < 0 || text.size() - dot - 1 != 2)
        return false;
    bool wholeOk = false;
    bool centsOk = false;
    const qint64 whole = text.left(dot).toLongLong(&wholeOk);
    const qint64 cents = text.mid(dot + 1).toLongLong(&centsOk);
    if (!wholeOk || !centsOk)
        return false;
    // The sign comes from the text rather than from whole: for "-0.05" whole is 0 and the result
    // is -5; for "-12.05" it is -1200 - 5 = -1205.
    amount = whole * 100 + (text.startsWith('-') ? -cents : cents);
    return true;
}

QString describe(const TruthPayment &payment) {
    // Amounts print with two decimals, so 1645000 hundredths shows as 16450.00.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QString::fromLatin1(payment.date))
        .arg(double(payment.amount) / 100, 0, 'f', 2)
        .arg(payment.ident)
        .arg(QString::fromLatin1(payment.name));
}

QString describe(const Row &row) {
    return QStringLiteral("%1 %2 %3 [%4]")
        .arg(QString::fromLatin1(row.date))
        .arg(double(row.amount) / 100, 0, 'f', 2)
        .arg(row.id())
        .arg(QString::fromLatin1(row.names.join('/')));
}

// Rows flagged invalid or removed count neither as matches nor as spurious rows.
bool isPaymentRow(const Row &row) {
    return !row.invalid && !row.removed;
}

} // namespace

bool readTruth(const QString &path, QList<TruthPayment> &payments, QString &error) {
    payments.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    int number = 0;
    while (!file.atEnd()) {
        // number counts every line, comments and blanks included, so an error points at the file's
        // own line.
        const QByteArray line = file.readLine().trimmed();
        ++number;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QByteArrayList fields = line.split('\t');
        TruthPayment payment;
        bool identOk = false;
        // Any field count other than four leaves identOk false, so the line is refused before
        // fields.at(1) is read.
        if (fields.size() == 4) {
            payment.date = fields.at(0);
            payment.ident = fields.at(2).toLongLong(&identOk);
            payment.name = fields.at(3);
        }
        // Dates are checked by length only; any 10 bytes pass.
        if (!identOk || payment.date.size() != 10 || !readAmount(fields.at(1), payment.amount)) {
            error =
                QStringLiteral("%1: expected date, amount, identity number and name").arg(number);
            return false;
        }
        payments.append(payment);
    }
    return true;
}

double TruthScore::recall() const {
    // With no payments recall is 1.0, so a fixture without payments does not lower it.
    return payments ? double(found) / payments : 1.0;
}

double TruthScore::precision() const {
    // With no payment rows precision is 1.0.
    return rows ? double(paymentRows) / rows : 1.0;
}

// Faults are appended, so a summed score keeps every fixture's messages in order.
TruthScore &TruthScore::operator+=(const TruthScore &other) {
    payments += other.payments;
    found += other.found;
    rows += other.rows;
    paymentRows += other.paymentRows;
    identMatches += other.identMatches;
    nameMatches += other.nameMatches;
    faults += other.faults;
    return *this;
}

TruthScore scoreRows(const QList<Row> &rows, const QList<TruthPayment> &truth) {
    TruthScore score;
    score.payments = int(truth.size());
    // used stops one row from matching two payments of the same date and amount.
    QList<bool> used(rows.size(), false);
    for (const TruthPayment &payment : truth) {
        qsizetype match = -1;
        // The first free row wins, so two payments of 100.00 on one day take the first two such
        // rows in order.
        for (qsizetype i = 0; i < rows.size() && match < 0; ++i) {
            const Row &row = rows.at(i);
            if (!used.at(i) && isPaymentRow(row) && row.date == payment.date &&
                row.amount == payment.amount)
                match = i;
        }
        if (match < 0) {
            score.faults += QStringLiteral("lost: ") + describe(payment);
            continue;
        }
        used[match] = true;
        ++score.found;
        const Row &row = rows.at(match);
        // A wrong identity or name is a fault, but the payment still counts as found.
        if (row.id() == payment.ident)
            ++score.identMatches;
        else
            score.faults +=
                QStringLiteral("identity: %1 got %2").arg(describe(payment)).arg(row.id());
        // The row must name exactly this one sender; extra names fail even if one of them matches.
        if (row.names == QByteArrayList{payment.name})
            ++score.nameMatches;
        else
            score.faults += QStringLiteral("name: %1 got [%2]")
                                .arg(describe(payment), QString::fromLatin1(row.names.join('/')));
    }
    // A second pass counts the surviving rows; any row not taken by a payment is a fault.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!isPaymentRow(rows.at(i)))
            continue;
        ++score.rows;
        if (used.at(i))
            ++score.paymentRows;
        else
            score.faults += QStringLiteral("not a payment: ") + describe(rows.at(i));
    }
    return score;
}

QStringList truthFixtures() {
    QStringList files;
    for (const QString &folder : fixtureFolders) {
        const QDir dir(folder);
        for (const QString &truth :
             dir.entryList({QStringLiteral("*.truth")}, QDir::Files, QDir::Name))
            files.append(dir.filePath(truth.chopped(6)));
    }
    return files;
}

ShippedRoad::ShippedRoad() {
    // If either copy fails, config stays null, so isValid is false and rows, fileRows and textRows
    // return empty lists.
    const bool copied =
        QFile::copy(QStringLiteral(ORVANTIS_SHIPPED_DATA_DIR "/conf.db"), dir.file("conf.db")) &&
        QFile::copy(QStringLiteral(ORVANTIS_SHIPPED_DATA_DIR "/data.db"), dir.file("data.db"));
    if (!copied)
        return;
    config = std::make_unique<Config>(true);
    // A stored rate for every day of the fixtures keeps the split search off
    // the network.
    QSqlDatabase rates = config->rateDb;
    // All 91 daily rates, January to March of the leap year 2024, are written in one transaction.
    rates.transaction();
    for (QDate day(2024, 1, 1); day < QDate(2024, 4, 1); day = day.addDays(1)) {
        const Rate rate{day.toString(Qt::ISODate).toLatin1(), 200000, 198000, 203000, 201000};
        writeRate(rates, rate);
    }
    rates.commit();
    UserSettings &user = config->defaultUser;
    user.carats = config->loadCaratList();
    user.combine = 0;
    user.autoFilter = false;
}

bool ShippedRoad::isValid() const {
    return config && config->initialized;
}

QList<Row> ShippedRoad::rows(const QString &fixture) {
    QFile file(fixture);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fileRows(file.readAll());
}

QList<Row> ShippedRoad::fileRows(const QByteArray &file) {
    // statementRows reads the default user settings changed in the constructor.
    return isValid() ? statementRows({file}, &config->defaultUser) : QList<Row>();
}

UserSettings &ShippedRoad::user() {
    return config->defaultUser;
}

QList<Row> ShippedRoad::textRows(const QByteArray &text) {
    return isValid() ? statementTextRows(text, &config->defaultUser) : QList<Row>();
}

TruthScore ShippedRoad::score(const QString &fixture) {
    QList<TruthPayment> truth;
    QString error;
    // A missing or malformed truth file gives an all-zero score with one fault naming the file;
    // its recall and precision are then both 1.0.
    if (!readTruth(fixture + QStringLiteral(".truth"), truth, error)) {
        TruthScore broken;
        broken.faults += fixture + QStringLiteral(".truth: ") + error;
        return broken;
    }
    return scoreRows(rows(fixture), truth);
}
