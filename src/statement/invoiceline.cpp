/*
 * Turns a paid amount into ranked invoice lines. splitLine divides the amount for one carat into
 * product price, labour fee and tax on labour, using integer hundredths and dropping labour rather
 * than wrapping on overflow. setLevel scores a line's labour share, and InvoiceLineList::rank
 * orders lines by rankKeyLess and numbers them. moneyText, fillCells and toJson write lines as
 * Turkish-formatted text.
 */
#include "statement/invoiceline.h"

#include "config/caratconfig.h"
#include "config/fraction.h"
#include "config/usersettings.h"
#include "statement/splitmath.h"

#include <QLocale>

#include <algorithm>
#include <tuple>

namespace {

const QLocale &turkishLocale() {
    static const QLocale locale(QLocale::Turkish, QLocale::AnyScript, QLocale::AnyTerritory);
    return locale;
}

qint32 clampToInt32(qint64 v) {
    return qint32(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(),
                                     std::numeric_limits<qint32>::max()));
}

// (x + 50) div 100: hundredths of hundredths rounded half up.
bool roundHundredths(qint64 x, qint64 &out) {
    qint64 shifted;
    // Fails instead of wrapping near the int64 maximum; for example, 12350 becomes 124.
    if (__builtin_add_overflow(x, qint64(50), &shifted))
        return false;
    out = shifted / 100;
    return true;
}

// ((x * 10000) div q + 50) div 100: a per-unit figure rounded half up.
bool perUnit(qint64 x, qint64 q, qint64 &out) {
    qint64 scaled;
    // For example, 10000 (100,00) over 300 (3,00 pieces) gives 100000000/300 = 333333, then
    // (333333+50)/100 = 3333, that is 33,33 per unit; q must be nonzero.
    if (__builtin_mul_overflow(x, qint64(10000), &scaled))
        return false;
    out = (scaled / q + 50) / 100;
    return true;
}

bool whole(qint64 v) {
    return v % 100 == 0;
}

} // namespace

QString moneyText(qint64 hundredths) {
    // Zero prints as an empty cell rather than 0,00.
    if (hundredths == 0)
        return QString();
    return turkishLocale().toString(double(hundredths) / 100.0, 'f', 2);
}

InvoiceLine InvoiceLine::paidOnly(qint64 paid) {
    InvoiceLine line;
    line.paid = paid;
    // Objective 0, not the default maximum, so ranking puts this line ahead of lines that setLevel
    // found without labour.
    line.objective = 0;
    return line;
}

void InvoiceLine::setLevel(qint64 lo, qint64 hi, qint64 scale) {
    // With no labour, no scale or an empty band, the greatest objective puts the line behind every
    // line with a smaller objective.
    if (laborFee == 0 || scale == 0 || hi == lo) {
        level = 0;
        objective = std::numeric_limits<qint32>::max();
        return;
    }
    // Out-of-range ratios are clamped rather than wrapped, so that an extreme
    // split still lands at the end of the scale it belongs to.
    const qint64 ratio = clampToInt32(splitmath::mulDiv(productPrice, 100, laborFee) / scale);
    // Since level is 6 minus s clamped to 0..6, distance is s minus its clamped value, plus 1 when
    // productRate is 0. For example, lo 0, hi 600 and ratio 300 give s = 2100/600 = 3, level 3 and
    // objective 0.
    const qint64 s = clampToInt32((5 * ratio + hi - 6 * lo) / (hi - lo));
    level = qint8(6 - std::clamp<qint64>(s, 0, 6));
    const qint64 z = productRate == 0 ? 1 : 0;
    const qint64 distance = s + level + z - 6;
    objective = clampToInt32(distance < 0 ? -distance : distance);
}

QString InvoiceLine::quantityText() const {
    if (quantity == 0)
        return QString();
    if (quantityType != 0)
        return turkishLocale().toString(double(quantity) / 100.0, 'f', 2 * quantityType);
    return QString::number(quantity / 100);
}

QString InvoiceLine::caratName(const UserSettings *settings) const {
    // No settings, or an id outside the user's carat list, gives an empty name.
    if (!settings || caratId < 0 || caratId >= settings->carats.size())
        return QString();
    return settings->carats.at(caratId).name;
}

void InvoiceLine::fillCells(const UserSettings *settings, QStringList &cells) const {
    const QString texts[] = {moneyText(paid),         caratName(settings),
                             quantityText(),          moneyText(fineRate),
                             moneyText(productRate),  moneyText(productPrice),
                             moneyText(laborPerGram), moneyText(laborPerUnit),
                             moneyText(laborFee),     moneyText(tax)};
    // Fills cells 3 to 12 in the order of texts; a shorter list is filled only as far as it
    // reaches.
    for (int i = 0; i < 10 && 3 + i < cells.size(); ++i)
        cells[3 + i] = texts[i];
}

QJsonObject InvoiceLine::toJson() const {
    return QJsonObject{
        {"ci", caratId},
        {"ct", quantityType},
        {"at", quantityText()},
        {"pc", moneyText(paid)},
        {"np", moneyText(net)},
        {"rt", moneyText(productRate)},
        {"pr", moneyText(fineRate)},
        {"lg", moneyText(laborPerGram)},
        {"lu", moneyText(laborPerUnit)},
        {"pp", moneyText(productPrice)},
        {"lp", moneyText(laborFee)},
        {"lt", moneyText(tax)},
        {"ll", level},
        {"li", levelDistance},
        {"dv", roundness},
        {"ob", objective},
    };
}

void InvoiceLine::fromJson(const QJsonObject &object) {
    auto read = [&object](const char *key) {
        // A missing or non-integer value reads as 0.
        return object.value(QLatin1String(key)).toInteger(0);
    };
    quantityType = qint8(read("ct"));
    quantity = read("at");
    paid = read("pc");
    productPrice = read("pp");
    productRate = read("rt");
    fineRate = read("pr");
    laborFee = read("lp");
    tax = read("lt");
    laborPerUnit = read("lu");
    net = read("np");
}

bool rankKeyLess(const InvoiceLine &a, const InvoiceLine &b) {
    // Tuples compare left to right, so a smaller objective wins before any other field is looked
    // at.
    return std::tie(a.objective, a.levelDistance, a.tax, a.roundness, a.caratId) <
           std::tie(b.objective, b.levelDistance, b.tax, b.roundness, b.caratId);
}

void InvoiceLineList::rank() {
    const qint64 userLevel = settings ? settings->labor.level : 0;
    for (InvoiceLine &line : lines) {
        // Takes the absolute distance, clamped to 127 so it fits the qint8.
        const qint64 d = userLevel - line.level;
        line.levelDistance = qint8(std::clamp<qint64>(d < 0 ? -d : d, 0, 127));
    }
    // Equal keys keep their list order, and rank then records each line's new position.
    std::stable_sort(lines.begin(), lines.end(), rankKeyLess);
    for (int i = 0; i < lines.size(); ++i)
        lines[i].rank = i;
}

InvoiceLine splitLine(const CaratConfig &carat, qint64 paid, qint64 quantity, qint64 productRate,
                      const Fraction &taxRatio) {
    InvoiceLine line;
    line.caratId = carat.id;
    line.quantityType = qint8(carat.type);
    // Defaults for a line without labour; 20 is the largest roundness the formula below gives.
    line.level = 3;
    line.roundness = 20;
    line.objective = 0;
    line.paid = paid;
    line.quantity = quantity;
    line.productRate = productRate;
    // Any step whose result leaves the int64 range ends the split without labour.
    if (quantity == 0 || !perUnit(paid, quantity, line.unitPaid) || line.unitPaid <= productRate)
        return line;
    auto withoutLabour = [&line] {
        // Clears labour fields that a failed step may already have written.
        line.tax = line.laborFee = line.net = line.productPrice = line.laborPerUnit = 0;
        return line;
    };

    qint64 perUnitLabour;
    qint64 labourWithTax; // ten-thousandths of a lira
    // unitPaid and quantity are both hundredths, so 7000 per unit times 100 (one piece) is 700000,
    // that is 70,00.
    if (__builtin_sub_overflow(line.unitPaid, productRate, &perUnitLabour) ||
        __builtin_mul_overflow(perUnitLabour, quantity, &labourWithTax))
        return withoutLabour();
    // X * t / (1 + t), which is 0 for a ratio without denominator.
    qint64 taxSum = 0;
    if (taxRatio.den != 0 && __builtin_add_overflow(taxRatio.num, taxRatio.den, &taxSum))
        return withoutLabour();
    const qint64 t = taxRatio.den == 0 ? 0 : splitmath::mulDiv(labourWithTax, taxRatio.num, taxSum);
    if (!roundHundredths(t, line.tax))
        return withoutLabour();

    // With no product rate, all of paid less tax is labour; otherwise the fee is derived back from
    // the rounded tax.
    if (productRate == 0) {
        if (__builtin_sub_overflow(paid, line.tax, &line.laborFee))
            return withoutLabour();
    } else {
        qint64 tax100;
        // tax * 100 is in ten-thousandths, so roundHundredths brings tax * den / num back to
        // hundredths.
        if (taxRatio.num == 0 || __builtin_mul_overflow(line.tax, qint64(100), &tax100) ||
            !roundHundredths(splitmath::mulDiv(tax100, taxRatio.den, taxRatio.num), line.laborFee))
            return withoutLabour();
    }
    // Returns as is, without product fields, when rounding left tax or fee at 0.
    if (line.tax == 0 || line.laborFee == 0)
        return line;

    qint64 productPerUnit;
    // net is paid less tax and productPrice is net less the fee, so the three parts add up to paid
    // exactly.
    if (__builtin_sub_overflow(paid, line.tax, &line.net) ||
        __builtin_sub_overflow(line.net, line.laborFee, &line.productPrice) ||
        !perUnit(line.laborFee, quantity, line.laborPerUnit) ||
        !perUnit(line.productPrice, quantity, productPerUnit))
        return withoutLabour();
    line.fineRate = splitmath::overFractions(productPerUnit, carat.grammage, carat.fineness);
    // A grammage numerator of 0 gives 0 labour per gram instead of dividing by zero.
    line.laborPerGram =
        carat.grammage.num == 0
            ? 0
            : splitmath::mulDiv(line.laborPerUnit, carat.grammage.den, carat.grammage.num);
    // Lower is rounder: a whole fee and a whole price take off 5 each, a whole product per unit 3
    // and a whole quantity 1. A fractional labour per unit adds 2 and a fractional tax 4, so the
    // value ranges from 0 to 20.
    line.roundness =
        qint8(14 - (whole(line.laborFee) ? 5 : 0) - (whole(line.productPrice) ? 5 : 0) +
              (whole(line.laborPerUnit) ? 0 : 2) + (whole(line.tax) ? 0 : 4) -
              (whole(productPerUnit) ? 3 : 0) - (whole(quantity) ? 1 : 0));
    return line;
}

QJsonArray invoiceLinesToJson(const QList<InvoiceLine> &lines) {
    QJsonArray array;
    for (const InvoiceLine &line : lines)
        array.append(line.toJson());
    return array;
}
