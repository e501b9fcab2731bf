#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>

struct CaratConfig;
struct Fraction;
class UserSettings;

// Amount in hundredths as "1.234,56"; the empty text for 0.
QString moneyText(int64_t hundredths);

// One candidate split of a paid amount into a gold product, a labour fee and
// the tax on the labour, for one carat. Money and quantities are hundredths.
struct InvoiceLine {
    int8_t caratId = 0;      // position of the carat in the user's carat list
    int8_t quantityType = 0; // 1 grams, 0 pieces
    int8_t levelDistance = 0;
    int8_t level = 0;
    // Position in the ranked list. Wider than the other small fields so that a
    // list grown by many edits is still addressed correctly.
    int32_t rank = 0;
    int8_t roundness = 0;
    int32_t objective = std::numeric_limits<int32_t>::max();
    int64_t paid = 0;
    int64_t quantity = 0;
    int64_t productRate = 0;
    int64_t unitPaid = 0;
    int64_t productPrice = 0;
    int64_t laborPerUnit = 0;
    int64_t laborPerGram = 0;
    int64_t laborFee = 0;
    int64_t tax = 0;
    int64_t net = 0;
    int64_t fineRate = 0;

    // The line of a row that has no split: only the paid amount is set.
    static InvoiceLine paidOnly(int64_t paid);

    // Sets level and objective from the labour share (lo < hi, scale != 0).
    void setLevel(int64_t lo, int64_t hi, int64_t scale);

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
InvoiceLine splitLine(const CaratConfig &carat, int64_t paid, int64_t quantity, int64_t productRate,
                      const Fraction &taxRatio);

QJsonArray invoiceLinesToJson(const QList<InvoiceLine> &lines);
