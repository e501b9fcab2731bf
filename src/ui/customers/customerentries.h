#pragma once

#include "config/customer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class UserSettings;

// The ASCII digits of the text, in order.
QString digitsOf(const QString &text);
// A mobile number as the shop keeps it: the ten digits of the text when they
// begin with 5 (a leading 0 or country code 90 dropped), else empty.
QString mobilePhone(const QString &text);
// Ten digits grouped 3-3-2-2 with single blanks.
QString groupedPhone(const QString &tenDigits);
// A name as customers are stored: transliterated, trimmed, upper case.
QString customerName(QString name);
// How many words the name has, blanks between them skipped.
int nameWordCount(const QString &name);
// A valid tax number or identity number.
bool isValidIdent(qint64 ident);

// The columns of the customer table, in order.
enum CustomerColumn {
    IdentColumn,
    NameColumn,
    PhoneColumn,
    CityColumn,
    DistrictColumn,
    TaxOfficeColumn,
    AddressColumn,
    CustomerColumnCount
};

// One line of the customer table: its cells as typed, and the identity number
// it was loaded under (0 for an entry typed in since the last load).
struct CustomerEntry {
    std::array<QString, CustomerColumnCount> cells;
    qint64 storedIdent = 0;
    bool changed = false;

    bool isStored() const { return storedIdent > 0; }
    // Both the identity number and the name are blank.
    bool isBlank() const;
    // The record a save writes: name normalised, phone as ten digits,
    // country "Türkiye".
    Customer customer() const;
};

// Why a save was refused: the table row (from 0; -1 when no row is to
// blame), the cell to correct and the message with its row number.
// A refusal of the store itself is an error (level 3), one of the entries a
// warning (level 2).
struct CustomerRefusal {
    int row = -1;
    int column = IdentColumn;
    QString message;
    int level = 2;
};

// The warning an edited cell deserves as it closes, empty when none.
QString cellWarning(int column, const QString &text);
// The text a closed cell shows: names normalised, phones as ten digits,
// everything else as typed.
QString cellDisplayText(int column, const QString &text);

// The customer table without widgets: the entries in table order, which of
// them changed, and the stored customers whose rows were removed. Only
// entries loaded from the store can queue a deletion.
class CustomerEntries {
public:
    // The user's customers, as the store orders them (by name).
    void load(const QList<Customer> &customers);

    int size() const { return int(list.size()); }
    const CustomerEntry &at(int row) const { return list.at(row); }
    // The row of the entry with that identity number, -1 when none.
    int rowOfIdent(qint64 ident) const;

    // Inserts a blank entry at the top; false (nothing inserted) when the
    // top entry is blank already.
    bool addBlank();
    // A stored entry keeps its identity number: false for that cell.
    bool setCell(int row, int column, const QString &text);
    // Shows a cleaned-up text without counting it as a change.
    void showCell(int row, int column, const QString &text);
    void remove(int row);

    bool hasChangedEntries() const;
    bool hasChanges() const { return hasChangedEntries() || !deletions.isEmpty(); }
    const QList<qint64> &pendingDeletions() const { return deletions; }

    // The first changed entry, from the top, that cannot be saved.
    std::optional<CustomerRefusal> validate() const;
    // Validates, writes every changed entry, then deletes the removed stored
    // customers that no written entry brings back. On a refusal nothing is
    // marked saved and the changes stay for the next try.
    std::optional<CustomerRefusal> save(UserSettings &user);

private:
    QList<CustomerEntry> list;
    QList<qint64> deletions;
};
