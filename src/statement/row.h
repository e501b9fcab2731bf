#pragma once

#include "invoiceline.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "rate.h"

class UserSettings;

enum class RowState { Removed, Invalid, Invoiced, Draft, Ready, Pending };

enum class SenderKind { Undetermined = 0, Business = 1, Person = 2 };

// Published check digits of the 11-digit identity number and the 10-digit tax number.
bool isValidTckn(uint64_t number);
bool isValidVkn(uint64_t number);

// The identity number given to a row whose number fails both checks.
inline constexpr int64_t placeholderTckn = 11111111111LL;

// Largest amount (hundredths) the split arithmetic carries without overflow.
inline constexpr int64_t maxSplitAmount = 10'000'000'000'000LL;

// One incoming payment of a statement. A plain value type.
struct Row {
    QByteArray sourceLine;
    QByteArray ettn;
    QByteArray invoiceNumber;
    QByteArray date; // "yyyy-MM-dd"
    QByteArrayList names;
    QList<int> nameScores;
    PriceBand priceBand;
    InvoiceLineList lines;
    QStringList cells;
    QByteArrayList tokens;
    QString description;
    UserSettings *settings = nullptr;
    int64_t amount = 0;
    int64_t vkn = 0;
    int64_t tckn = 0;
    int64_t fixedQuantity = 0;
    int64_t fixedRate = 0;
    int32_t selectedLine = 0;
    int32_t selectedCarat = 0;
    bool invoiced = false;
    bool invalid = false;
    bool removed = false;
    bool filtered = false;
    bool merged = false;

    Row() = default;
    explicit Row(UserSettings *settings);
    // Rows made by hand: the number is kept only when its check digits hold.
    Row(UserSettings *settings, const QByteArray &date, const QByteArray &name, int64_t amount,
        uint64_t ident);
    Row(UserSettings *settings, const QByteArray &name, int64_t amount, uint64_t ident);

    // --- record, state and sender
    void reset();
    int64_t id() const;
    SenderKind senderKind() const;
    QString senderKindName() const;
    RowState state() const;
    void setIdent(uint64_t number);
    void setName(const QByteArray &name);
    void resolveCustomer();
    void refreshCells();
    QJsonObject toJson() const;

    // --- line end of the statement parser
    void finishNames();
    bool checkFilterMarker();
    bool isEmpty() const;

    // --- lines (split search)
    void computeLines();
    void updateLines();
    void operator()();
    QList<int> caratIds() const;
    QStringList caratNames() const;
    int selectedCaratPosition() const;
    // The selected line, or null when the row has no line at selectedLine.
    const InvoiceLine *selected() const;

    // --- editing by column
    void setColumnText(int column, const QString &text);
    void setColumnText(int column, const QByteArray &text);
    void setColumnValue(int column, int64_t value);
    void stepColumn(int column, int direction, int64_t value);
    int64_t columnValue(int column) const;

    void setDate(const QByteArray &date);
    void setDateText(const QByteArray &text);
    void setAmount(int64_t value);
    void setQuantity(int64_t value);
    void setFineRate(int64_t value);
    void setProductRate(int64_t value);
    void setProductPrice(int64_t value);
    void setLaborPerGram(int64_t value);
    void setLaborPerUnit(int64_t value);
    void setLaborFee(int64_t value);
    void setTax(int64_t value);
    void selectCarat(int position);

    void stepByQuantity(int direction);
    void stepByRate(int direction);
    void stepByProductPrice(int direction);
    void stepByLaborPerUnit(int direction);
    void stepByLaborFee(int direction);
    void stepByTax(int direction);

    void applyDefaultAmount();
};

QJsonArray nameListJson(const QByteArrayList &names, const QList<int> &scores);
QJsonArray byteArrayListJson(const QByteArrayList &list);
