/*
 * Checks the JSON rows of a payment before they become invoices, and checks the clients' row ids.
 * rowProblem checks, in order, the date, the whole-number fields, the text lengths, the tax or
 * identity number and the amount sums, and answers the first problem as text. checkedInvoice then
 * builds the Invoice and still requires a buyer name. formerNumberId and clientIdProblem deal with
 * the per-row ids: the text a numeric id used to stand for, and ids that are too long or repeated.
 */
#include "server/invoicerowcheck.h"

#include "config/clock.h"
#include "invoice/invoice.h"
#include "invoice/sendjournal.h"
#include "statement/row.h"

#include <QDate>
#include <QHash>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Far above any real payment, and small enough that sums stay exact.
constexpr double kMaxAmount = 1e13;

// A missing or null key reads as 0 and passes. A text, a fraction, a negative number or anything
// above 1e13 fails, so both 12.5 and "12" are refused.
bool readInteger(const QJsonObject &row, const char *key, qint64 *value, QString *problem) {
    const QJsonValue v = row.value(QLatin1String(key));
    *value = 0;
    if (v.isUndefined() || v.isNull())
        return true;
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || d != std::trunc(d) || d < 0 || d > kMaxAmount) {
        *problem = QStringLiteral("\"%1\" must be a whole number from 0 to %2")
                       .arg(QLatin1String(key))
                       .arg(qint64(kMaxAmount));
        return false;
    }
    *value = qint64(d);
    return true;
}

// Characters, not UTF-16 units: a letter beyond the basic plane is one.
qsizetype characters(const QString &text) {
    // Each surrogate pair counts once: "a" followed by one emoji is 3 units but 2 characters.
    return text.size() -
           std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLowSurrogate(); });
}

QString tooLongProblem(const QString &text, const QString &key, int most) {
    // The unit count is checked first; it is never below the character count, so text within most
    // units needs no scan.
    if (text.size() <= most || characters(text) <= most)
        return {};
    return QStringLiteral("\"%1\" must be at most %2 characters").arg(key).arg(most);
}

struct TextBound {
    const char *key;
    int most;
};
// The texts of a row that reach the invoice, and those of its "customer".
constexpr TextBound rowTexts[] = {{"name", kMaxNameChars},
                                  {"description", kMaxNoteChars},
                                  {"pn", kMaxNameChars},
                                  {"ln", kMaxNameChars}};
constexpr TextBound buyerTexts[] = {{"city", kMaxNameChars},      {"district", kMaxNameChars},
                                    {"taxoffice", kMaxNameChars}, {"country", kMaxNameChars},
                                    {"address", kMaxNoteChars},   {"phone", kMaxNameChars}};

template <size_t N>
QString textsProblem(const QJsonObject &object, const TextBound (&bounds)[N],
                     const char *prefix = "") {
    for (const TextBound &bound : bounds) {
        const QString problem =
            tooLongProblem(object.value(QLatin1String(bound.key)).toString(),
                           QLatin1String(prefix) + QLatin1String(bound.key), bound.most);
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

QString rowProblem(const QJsonObject &row) {
    const QDate date =
        QDate::fromString(row.value(QLatin1String("dt")).toString(), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return QStringLiteral("\"dt\" must be a date as yyyy-MM-dd");
    // The tax authority refuses invoices dated in the future.
    if (date > Clock::today())
        return QStringLiteral("\"dt\" must not be after today");

    QString problem;
    qint64 tn, nn, quantityType, quantity, paid, productPrice, laborFee, tax, net, rate, fineRate,
        laborUnit;
    // The reads stop at the first bad key, whose problem is answered; the keys after it are not
    // checked.
    if (!readInteger(row, "tn", &tn, &problem) || !readInteger(row, "nn", &nn, &problem) ||
        !readInteger(row, "ct", &quantityType, &problem) ||
        !readInteger(row, "at", &quantity, &problem) || !readInteger(row, "pc", &paid, &problem) ||
        !readInteger(row, "pp", &productPrice, &problem) ||
        !readInteger(row, "lp", &laborFee, &problem) || !readInteger(row, "lt", &tax, &problem) ||
        !readInteger(row, "np", &net, &problem) || !readInteger(row, "rt", &rate, &problem) ||
        !readInteger(row, "pr", &fineRate, &problem) ||
        !readInteger(row, "lu", &laborUnit, &problem))
        return problem;

    problem = textsProblem(row, rowTexts);
    if (problem.isEmpty())
        problem =
            textsProblem(row.value(QLatin1String("customer")).toObject(), buyerTexts, "customer.");
    if (!problem.isEmpty())
        return problem;

    // tn wins over nn when both are set. 0, the placeholder and any number valid as either kind
    // pass.
    const qint64 ident = tn != 0 ? tn : nn;
    if (ident != 0 && ident != placeholderTckn && !isValidVkn(ident) && !isValidTckn(ident))
        return QStringLiteral("\"tn\"/\"nn\" is not a valid tax or identity number");
    // The unit code and the quantity's decimals follow from the type.
    if (quantityType > 1)
        return QStringLiteral("\"ct\" must be 0 (pieces) or 1 (grams)");
    if (paid <= 0)
        return QStringLiteral("\"pc\" must be above 0");
    if (quantity <= 0)
        return QStringLiteral("\"at\" must be above 0");
    // The amounts must add up exactly: pp 100 and lp 20 need np 120, and with lt 24, pc must be
    // 144.
    if (net != productPrice + laborFee)
        return QStringLiteral("\"np\" must equal \"pp\" + \"lp\"");
    if (paid != net + tax)
        return QStringLiteral("\"pc\" must equal \"np\" + \"lt\"");
    return {};
}

} // namespace

QString checkedInvoice(const QJsonObject &row, const UserSettings *user, Invoice *invoice) {
    const QString problem = rowProblem(row);
    if (!problem.isEmpty())
        return problem;
    *invoice = Invoice::fromJson(row, user);
    // A stored customer may name a buyer that the row leaves unnamed.
    if (invoice->customer.name.trimmed().isEmpty())
        return QStringLiteral("\"name\" must not be empty");
    return {};
}

QString formerNumberId(const QJsonValue &id) {
    if (!id.isDouble())
        return {};
    const double number = id.toDouble();
    // Whole numbers as a client would type them; 2^53 and above are not
    // exact in JSON.
    if (number == std::trunc(number) && std::abs(number) < 9007199254740992.0)
        return QString::number(qint64(number));
    // Other numbers keep 17 significant digits, so 1.5 gives "1.5" and 1e20 gives "1e+20".
    return QString::number(number, 'g', 17);
}

QString clientIdProblem(const QStringList &clientIds) {
    for (qsizetype i = 0; i < clientIds.size(); ++i) {
        const QString problem =
            tooLongProblem(clientIds.at(i), QStringLiteral("id"), kMaxRowIdChars);
        if (!problem.isEmpty())
            return QStringLiteral("Row %1: %2").arg(i + 1).arg(problem);
    }
    QHash<QString, qsizetype> first;
    // Lengths are checked for every row before any duplicate. Ids that normalize to the same text
    // clash, naming the first row and the later one, as "Rows 2 and 5". Ids that normalize to
    // empty may repeat.
    for (qsizetype i = 0; i < clientIds.size(); ++i) {
        const QString id = normalizedRowId(clientIds.at(i));
        if (id.isEmpty())
            continue;
        if (first.contains(id))
            return QStringLiteral("Rows %1 and %2 have the same id")
                .arg(first.value(id) + 1)
                .arg(i + 1);
        first.insert(id, i);
    }
    return {};
}
