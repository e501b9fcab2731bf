#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QtGlobal>
#include <limits>

struct CaratConfig;
struct Fraction;
class UserSettings;

// Amount in hundredths as "1.234,56"; the empty text for 0.
QString moneyText(qint64 hundredths);

// One candidate split of a paid amount into a gold product, a labour fee and
// the tax on the labour, for one carat. Money and quantities are hundredths.
struct InvoiceLine {
    qint8 caratId = 0;      // position of the carat in the user's carat list
    qint8 quantityType = 0; // 1 grams, 0 pieces
    qint8 levelDistance = 0;
    qint8 level = 0;
    // Position in the ranked list. Wider than the other small fields so that a
    // list grown by many edits is still addressed correctly.
    qint32 rank = 0;
    qint8 roundness = 0;
    qint32 objective = std::numeric_limits<qint32>::max();
    qint64 paid = 0;
    qint64 quantity = 0;
    qint64 productRate = 0;
    qint64 unitPaid = 0;
    qint64 productPrice = 0;
    qint64 laborPerUnit = 0;
    qint64 laborPerGram = 0;
    qint64 laborFee = 0;
    qint64 tax = 0;
    qint64 net = 0;
    qint64 fineRate = 0;

    // The line of a row that has no split: only the paid amount is set.
    static InvoiceLine paidOnly(qint64 paid);

    // Sets level and objective from the labour share (lo < hi, scale != 0).
    void setLevel(qint64 lo, qint64 hi, qint64 scale);

    QString quantityText() const;
    QString caratName(const UserSettings *settings) const;
    // Writes cells 3 to 12; cells must already hold every column.
    void fillCells(const UserSettings *settings, QStringList &cells) const;
    QJsonObject toJson() const;
    // Reads the integer fields of an API row object; other fields stay.
    void fromJson(const QJsonObject &object);
};

// The ranking key (objective, levelDistance, tax, roundness, caratId), ascending.
bool rankKeyLess(const InvoiceLine &a, const InvoiceLine &b);

struct InvoiceLineList {
    QList<InvoiceLine> lines;
    UserSettings *settings = nullptr;

    // Level distances from the settings' labour level, sort by the ranking
    // key, number the ranks.
    void rank();
};

// Exact integer split of paid at the given quantity and product rate. Never fails:
// a split without labour comes back with tax or laborFee 0.
InvoiceLine splitLine(const CaratConfig &carat, qint64 paid, qint64 quantity, qint64 productRate,
                      const Fraction &taxRatio);

QJsonArray invoiceLinesToJson(const QList<InvoiceLine> &lines);
