// The payments a statement fixture holds, written down in a truth file beside
// it, and how the rows of the statement road compare with them.
#pragma once

#include "config/config.h"
#include "fixture.h"
#include "statement/row.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

struct TruthPayment {
    QByteArray date;   // "yyyy-MM-dd"
    qint64 amount = 0; // hundredths
    qint64 ident = 0;  // the number the invoice carries; 0 when the line has none
    QByteArray name;   // the sender as the row names it
};

// A truth file: one payment per line, tab-separated date, amount with a
// decimal point, identity number and name; '#' starts a comment line. False
// with a "line: message" error on the first malformed line.
bool readTruth(const QString &path, QList<TruthPayment> &payments, QString &error);

struct TruthScore {
    int payments = 0;     // in the truth file
    int found = 0;        // payments matched by a row of their date and amount
    int rows = 0;         // rows that are neither invalid nor removed
    int paymentRows = 0;  // of those, the rows that matched a payment
    int identMatches = 0; // matched rows carrying the truth's identity number
    int nameMatches = 0;  // matched rows naming the truth's sender, alone
    QStringList faults;   // one line per lost payment, wrong row or wrong detail

    double recall() const;
    double precision() const;
    TruthScore &operator+=(const TruthScore &other);
};

// A payment is found by the first unmatched row of its date and amount that
// is neither invalid nor removed; rows left over are not payments.
TruthScore scoreRows(const QList<Row> &rows, const QList<TruthPayment> &truth);

// Every statement fixture with a truth file ("<file>.truth") beside it.
QStringList truthFixtures();

// The statement road on the shipped word groups and name dictionary, with
// merging and the sender filter off, so that every line stands on its own.
class ShippedRoad {
public:
    ShippedRoad();
    bool isValid() const;
    QList<Row> rows(const QString &fixture);
    // The rows of statement text, as the reader writes it.
    QList<Row> textRows(const QByteArray &text);
    // The rows of a statement file's bytes.
    QList<Row> fileRows(const QByteArray &file);
    UserSettings &user();
    // The file's rows scored against its truth file.
    TruthScore score(const QString &fixture);

private:
    DataDir dir;
    std::unique_ptr<Config> config;
};
