#pragma once

#include "statement/invoiceline.h"
#include "statement/outofline.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QtGlobal>

#include "config/customer.h"
#include "config/rate.h"

class UserSettings;

enum class RowState { Removed, Invalid, Invoiced, Draft, Ready, Pending };

enum class SenderKind { Undetermined = 0, Business = 1, Person = 2 };

// Published check digits of the 11-digit identity number and the 10-digit tax number.
bool isValidTckn(quint64 number);
bool isValidVkn(quint64 number);

// Largest amount (hundredths) the split arithmetic carries without overflow.
inline constexpr qint64 maxSplitAmount = 10'000'000'000'000LL;

// The invoice drafted or issued for a row, with the note it carries.
struct RowInvoice {
    QByteArray ettn;
    QByteArray invoiceNumber;
    QString description;
    // The mode of a load whose answer never came, -1 when none: ettn is then
    // the ETTN that load carried, and the row is sent again only under it.
    qint32 unknownMode = -1;
    // The identity of the payment the row stands for, fixed when its
    // statement line was read (keyPayments); a merged row's, one a line.
    QByteArray payments;
    // The account of the statement that printed the line (statementAccount);
    // empty when not known, and for a row of lines of two accounts.
    QString account;
};

// One incoming payment of a statement. A plain value type.
struct Row {
    QByteArray sourceLine;
    // Most rows never get an invoice: out of line, it costs them a pointer.
    OutOfLine<RowInvoice> invoice;
    QByteArray date; // "yyyy-MM-dd"
    QByteArrayList names;
    QList<int> nameScores;
    PriceBand priceBand;
    InvoiceLineList lines;
    QStringList cells;
    QByteArrayList tokens;
    UserSettings *settings = nullptr;
    qint64 amount = 0;
    qint64 vkn = 0;
    qint64 tckn = 0;
    qint64 fixedQuantity = 0;
    qint64 fixedRate = 0;
    qint32 selectedLine = 0;
    qint32 selectedCarat = 0;
    bool invoiced = false;
    bool invalid = false;
    bool removed = false;
    bool filtered = false;
    bool merged = false;
    // The line labels the number as the sender's ("TCKN 12345678950").
    bool vknLabelled = false;
    bool tcknLabelled = false;

    Row() = default;
    explicit Row(UserSettings *settings);
    // Rows made by hand: the number is kept only when its check digits hold.
    Row(UserSettings *settings, const QByteArray &date, const QByteArray &name, qint64 amount,
        quint64 ident);
    Row(UserSettings *settings, const QByteArray &name, qint64 amount, quint64 ident);

    // --- record, state and sender
    void reset();
    qint64 id() const;
    SenderKind senderKind() const;
    QString senderKindName() const;
    RowState state() const;
    void setIdent(quint64 number);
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
    void setColumnValue(int column, qint64 value);
    void stepColumn(int column, int direction, qint64 value);
    qint64 columnValue(int column) const;

    void setDate(const QByteArray &date);
    void setDateText(const QByteArray &text);
    void setAmount(qint64 value);
    void setQuantity(qint64 value);
    void setFineRate(qint64 value);
    void setProductRate(qint64 value);
    void setProductPrice(qint64 value);
    void setLaborPerGram(qint64 value);
    void setLaborPerUnit(qint64 value);
    void setLaborFee(qint64 value);
    void setTax(qint64 value);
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
