/*
 * Turns the customer table's typed cells into stored customers. The free functions clean and check
 * single cells: digits, mobile phones, names and identity numbers. CustomerEntry maps one line of
 * cells to a Customer. CustomerEntries keeps the lines in table order, each with a changed flag,
 * plus a queue of stored numbers to delete. The view calls load, then setCell, showCell and remove
 * as the user edits, then save. save runs validate first, writes the changed entries through
 * UserSettings, and only then applies the queued deletions. A loaded entry carries storedIdent,
 * and a typed-in one carries 0 until a save.
 */
#include "customers/customerentries.h"

#include "config/textnorm.h"
#include "config/usersettings.h"
#include "statement/row.h"

#include <QDebug>

#include <algorithm>
#include <utility>

namespace {

const QString country = QStringLiteral("Türkiye");

// toLongLong yields 0 for text that is not a whole number, so "  123 " gives 123 and "12a" or ""
// give 0. Every number comparison in this file goes through here, so blank and unreadable cells
// all count as 0.
qint64 identOf(const QString &text) {
    return text.trimmed().toLongLong();
}

// The first cell of the entry that cannot be saved as it is.
std::optional<CustomerRefusal> entryRefusal(const CustomerEntry &entry) {
    // The order sets which cell a refused entry sends the user to: identity number, then name,
    // then phone. The other columns never get a warning, so they are not checked.
    for (int column : {IdentColumn, NameColumn, PhoneColumn}) {
        const QString warning = cellWarning(column, entry.cells[size_t(column)]);
        if (!warning.isEmpty())
            return CustomerRefusal{-1, column, warning};
    }
    return std::nullopt;
}

} // namespace

// Only '0' to '9' are kept, so blanks, dashes, "+" and brackets vanish. "(0532) 123-45" gives
// "053212345".
QString digitsOf(const QString &text) {
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

// Worked cases: "0532 123 45 67" gives digits "05321234567", and the zero is stripped to
// "5321234567". "+90 532 123 45 67" gives "905321234567", which is above the bound, so the last
// ten, "5321234567", remain. A landline such as "0212 123 45 67" ends as 2121234567, outside the
// 5xx range, so the result is empty. Text without digits also gives empty.
QString mobilePhone(const QString &text) {
    QString digits = digitsOf(text);
    while (digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    // Past twelve digits a number is above 899,999,999,999 whatever they
    // are: the last ten remain, which drops the country code.
    if (digits.size() > 12 || digits.toLongLong() > 899'999'999'999LL)
        digits = digits.right(10);
    // Only numbers from 5,000,000,000 to 5,999,999,999 pass, which are exactly ten digits starting
    // with 5.
    const qint64 number = digits.toLongLong();
    return number >= 5'000'000'000LL && number <= 5'999'999'999LL ? QString::number(number)
                                                                  : QString();
}

// "5321234567" gives "532 123 45 67". A shorter input is not padded, so its later groups come out
// short or empty.
QString groupedPhone(const QString &tenDigits) {
    return QStringLiteral("%1 %2 %3 %4")
        .arg(tenDigits.left(3), tenDigits.mid(3, 3), tenDigits.mid(6, 2), tenDigits.mid(8, 2));
}

QString customerName(QString name) {
    return normalizeText(name);
}

// Splitting on a blank and skipping empty parts makes "AHMET  YILMAZ" count 2, even with double
// blanks.
int nameWordCount(const QString &name) {
    return int(name.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

// The positive test comes before the unsigned casts, so 0 from an unreadable cell and negative
// numbers are refused without reaching the checksum checks.
bool isValidIdent(qint64 ident) {
    return ident > 0 && (isValidVkn(quint64(ident)) || isValidTckn(quint64(ident)));
}

// Phone, city and the other cells are ignored, so a line with only an address still counts as
// blank.
bool CustomerEntry::isBlank() const {
    return cells[IdentColumn].trimmed().isEmpty() && cells[NameColumn].trimmed().isEmpty();
}

// Only the name and phone are cleaned here. City, district, tax office and address go to the store
// exactly as typed. A phone that is not a mobile number is written as empty.
Customer CustomerEntry::customer() const {
    Customer c;
    c.ident = identOf(cells[IdentColumn]);
    c.name = customerName(cells[NameColumn]);
    c.phone = mobilePhone(cells[PhoneColumn]);
    c.city = cells[CityColumn];
    c.district = cells[DistrictColumn];
    c.taxOffice = cells[TaxOfficeColumn];
    c.address = cells[AddressColumn];
    c.country = country;
    return c;
}

// Gives the message for the first rule the cell breaks, or an empty string. entryRefusal and the
// view's editor-close handler both use it, so the same rules apply while typing and when saving.
QString cellWarning(int column, const QString &text) {
    switch (column) {
    case IdentColumn:
        if (text.trimmed().isEmpty())
            return QStringLiteral("Kimlik numarası boş olamaz.");
        return isValidIdent(identOf(text)) ? QString()
                                           : QStringLiteral("Geçersiz kimlik numarası.");
    case NameColumn: {
        // The name is judged in its normalised form, the form that is saved, not as typed.
        const QString name = customerName(text);
        if (name.isEmpty())
            return QStringLiteral("Ad Soyad boş olamaz.");
        return nameWordCount(name) < 2 ? QStringLiteral("Ad Soyad en az iki kelimeden oluşmalıdır.")
                                       : QString();
    }
    case PhoneColumn:
        // An empty phone is allowed, since a customer may have none. Any digits at all must make
        // up a mobile number.
        return digitsOf(text).isEmpty() || !mobilePhone(text).isEmpty()
                   ? QString()
                   : QStringLiteral("Geçersiz telefon numarası.");
    default:
        return QString();
    }
}

QString cellDisplayText(int column, const QString &text) {
    if (column == NameColumn)
        return customerName(text);
    if (column == PhoneColumn) {
        const QString phone = mobilePhone(text);
        // An unrecognised phone keeps its typed text, so the user still sees what to correct.
        return phone.isEmpty() ? text : phone;
    }
    return text;
}

// Reloading also drops the queued deletions and every changed flag, so nothing unsaved survives a
// load.
void CustomerEntries::load(const QList<Customer> &customers) {
    list.clear();
    deletions.clear();
    list.reserve(customers.size());
    for (const Customer &c : customers) {
        CustomerEntry entry;
        // Phones are cleaned on the way in, so a stored "+90 5..." shows as ten digits.
        entry.cells = {identText(c.ident), c.name,   mobilePhone(c.phone), c.city, c.district,
                       c.taxOffice,        c.address};
        entry.storedIdent = c.ident;
        list.append(entry);
    }
}

// Matches on the parsed cell text, not on storedIdent, so an entry typed in since the load can be
// found too. The first match wins.
int CustomerEntries::rowOfIdent(qint64 ident) const {
    for (int r = 0; r < list.size(); ++r) {
        if (identOf(list.at(r).cells[IdentColumn]) == ident)
            return r;
    }
    return -1;
}

// An entry that is new but left blank is still marked changed, so validate refuses it with an
// empty-number warning until it is filled in or removed.
bool CustomerEntries::addBlank() {
    if (!list.isEmpty() && list.first().isBlank())
        return false;
    CustomerEntry entry;
    entry.changed = true;
    list.prepend(entry);
    return true;
}

// row must be a valid index. This method does no bounds check.
bool CustomerEntries::setCell(int row, int column, const QString &text) {
    CustomerEntry &entry = list[row];
    if (column == IdentColumn && entry.isStored())
        return false;
    // Keeping a stored entry's number fixed keeps the number written by save equal to the number
    // the entry was loaded under.
    entry.cells[size_t(column)] = text;
    entry.changed = true;
    return true;
}

// The changed flag is left alone, so the view can tidy the display of a loaded entry without it
// needing a save.
void CustomerEntries::showCell(int row, int column, const QString &text) {
    list[row].cells[size_t(column)] = text;
}

void CustomerEntries::remove(int row) {
    // A new entry never deletes: its number may only happen to match a
    // stored customer.
    const CustomerEntry entry = list.takeAt(row);
    // A number is queued only once, however often it is removed.
    if (entry.isStored() && !deletions.contains(entry.storedIdent))
        deletions.append(entry.storedIdent);
}

bool CustomerEntries::hasChangedEntries() const {
    return std::any_of(list.begin(), list.end(), [](const CustomerEntry &e) { return e.changed; });
}

std::optional<CustomerRefusal> CustomerEntries::validate() const {
    for (int r = 0; r < list.size(); ++r) {
        const CustomerEntry &entry = list.at(r);
        // Unchanged entries are not checked themselves. They still take part below as the other
        // side of a duplicate.
        if (!entry.changed)
            continue;
        std::optional<CustomerRefusal> refusal = entryRefusal(entry);
        if (!refusal) {
            // Two lines under one number would overwrite each other.
            const qint64 ident = identOf(entry.cells[IdentColumn]);
            // The search reaches here only when the entry's own checks passed, so ident is a valid
            // non-zero number. For example, if row index 2 repeats row index 0, the message
            // becomes "Satır 3: Bu kimlik numarası 1. satırda da var.".
            for (int other = 0; other < list.size() && !refusal; ++other) {
                if (other != r && identOf(list.at(other).cells[IdentColumn]) == ident)
                    refusal = CustomerRefusal{
                        -1, IdentColumn,
                        QStringLiteral("Bu kimlik numarası %1. satırda da var.").arg(other + 1)};
            }
        }
        if (refusal) {
            refusal->row = r;
            refusal->message = QStringLiteral("Satır %1: %2").arg(r + 1).arg(refusal->message);
            return refusal;
        }
    }
    return std::nullopt;
}

std::optional<CustomerRefusal> CustomerEntries::save(UserSettings &user) {
    if (std::optional<CustomerRefusal> refusal = validate())
        return refusal;
    // Holds the numbers written in this pass, so a deletion queued for a number that was just
    // written again is skipped.
    QList<qint64> written;
    for (int r = 0; r < list.size(); ++r) {
        if (!list.at(r).changed)
            continue;
        const Customer c = list.at(r).customer();
        QString error;
        // If the store refuses here, entries written earlier in this loop keep their changed
        // flags, because the flags are cleared only after the loop. A retry writes them again.
        if (!user.replaceCustomer(c, &error)) {
            qWarning() << "Customer not saved:" << error;
            return CustomerRefusal{
                r, IdentColumn,
                QStringLiteral("Satır %1 güncellenemedi. Kimlik No: %2, Ad Soyad: %3")
                    .arg(r + 1)
                    .arg(c.ident)
                    .arg(c.name),
                3};
        }
        written.append(c.ident);
    }
    // A changed entry now counts as stored under the number it was written with, so a later
    // removal of it queues a deletion.
    for (CustomerEntry &entry : list) {
        if (entry.changed)
            entry.storedIdent = identOf(entry.cells[IdentColumn]);
        entry.changed = false;
    }
    QList<qint64> kept;
    for (qint64 ident : std::as_const(deletions)) {
        // A removed customer typed in again is meant to stay.
        if (written.contains(ident))
            continue;
        QString error;
        // A failed delete counts only while the customer can still be found. A customer that is
        // already gone is not reported.
        if (!user.deleteCustomer(ident, &error) && user.customerByIdent(ident).ident != 0) {
            qWarning() << "Customer not deleted:" << error;
            kept.append(ident);
        }
    }
    // Deletions that still failed stay queued for the next save, and the message names the first
    // of them.
    deletions = kept;
    if (!kept.isEmpty())
        return CustomerRefusal{
            -1, IdentColumn, QStringLiteral("Müşteri silinemedi. Kimlik No: %1").arg(kept.first()),
            3};
    return std::nullopt;
}
