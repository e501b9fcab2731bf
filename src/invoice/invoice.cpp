/*
 * Turns the integer hundredths of an invoice's line into the texts that the documents and the
 * preview carry, and works out the buyer's number and kind. Every money text goes through
 * amountText in the invoice's own locale, so the same Invoice can give C-locale document texts or
 * Turkish preview texts.
 */
#include "invoice/invoice.h"

#include "statement/row.h"

// Zero fineness and grammage, type 0 and enabled: the carat an Invoice keeps until fromRow finds
// the row's carat among the user's.
CaratConfig Invoice::defaultCarat() {
    CaratConfig carat;
    carat.fineness = Fraction(0, 1);
    carat.grammage = Fraction(0, 1);
    carat.type = 0;
    carat.enabled = 1;
    return carat;
}

qint64 Invoice::buyerIdent() const {
    return customer.ident == 0 ? placeholderTckn : customer.ident;
}

// firstTckn is the smallest 11-digit number, so any identifier of ten digits or fewer counts as a
// company, while the placeholder 11111111111 counts as a person.
bool Invoice::buyerIsCompany() const {
    constexpr qint64 firstTckn = 10000000000;
    return buyerIdent() < firstTckn;
}

QString Invoice::amountText(qint64 hundredths) const {
    // Integer arithmetic keeps every int64 exact; a double would round
    // beyond 2^53 hundredths.
    const quint64 magnitude = hundredths < 0 ? 0 - quint64(hundredths) : quint64(hundredths);
    // Unsigned negation also covers the lowest qint64. Example: -12345 gives magnitude 12345,
    // cents "45", whole part "123", so "-123.45" in the C locale.
    const QString cents = QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    const QString text =
        locale.toString(qulonglong(magnitude / 100)) + locale.decimalPoint() + cents;
    return hundredths < 0 ? locale.negativeSign() + text : text;
}

QString Invoice::unitCode() const {
    return line.quantityType != 0 ? QStringLiteral("GRM") : QStringLiteral("NIU");
}

QString Invoice::quantityText() const {
    if (line.quantityType != 0)
        return amountText(line.quantity);
    // Pieces are also held in hundredths and truncated: 250 gives "2".
    return QString::number(line.quantity / 100);
}

QString Invoice::payableText() const {
    return amountText(line.paid);
}
QString Invoice::goldPriceText() const {
    return amountText(line.productRate);
}
QString Invoice::goldAmountText() const {
    return amountText(line.productPrice);
}
QString Invoice::laborPriceText() const {
    return amountText(line.laborPerUnit);
}
QString Invoice::laborAmountText() const {
    return amountText(line.laborFee);
}
QString Invoice::taxText() const {
    return amountText(line.tax);
}
QString Invoice::netTotalText() const {
    return amountText(line.net);
}

double Invoice::taxPercent() const {
    // Example: a ratio of 1/5 gives 20.0, and an invalid ratio gives 0.
    return taxRatio.isValid() ? double(taxRatio.num) * 100 / double(taxRatio.den) : 0;
}

QString Invoice::taxPercentText() const {
    return QString::number(taxPercent(), 'g', 15);
}
