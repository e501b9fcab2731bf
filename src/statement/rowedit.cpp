// Editing a row by table column, stepping between candidate lines, and rows
// made by hand.

#include "statement/row.h"

#include "config/caratconfig.h"
#include "config/config.h"
#include "config/textnorm.h"
#include "config/usersettings.h"
#include "statement/lookups.h"
#include "statement/splitmath.h"

#include <QDate>

#include <algorithm>
#include <climits>

namespace {

using splitmath::Wide;

// Treats caratId as an index into settings->carats and returns null when settings are missing or
// the index is outside the list, so every caller that needs fineness or grammage quietly does
// nothing for an unknown carat.
const CaratConfig *caratOf(const UserSettings *settings, const InvoiceLine &line) {
    if (!settings || line.caratId < 0 || line.caratId >= settings->carats.size())
        return nullptr;
    return &settings->carats.at(line.caratId);
}

// F * (1 + t), truncated; 0 when t has denominator 0.
qint64 labourWithTax(qint64 fee, const Fraction &t) {
    if (t.den == 0)
        return 0;
    // Computed in 128 bits and then saturated. For example, a fee of 1000 with t = 18/100 gives
    // 1000 * 118 / 100 = 1180.
    return splitmath::saturate(Wide(fee) * (Wide(t.num) + t.den) / t.den);
}

// (P * 100 + 50) div q: the product rate of a product price; 0 for q = 0.
qint64 productRateOf(qint64 price, qint64 quantity) {
    if (quantity == 0)
        return 0;
    // The +50 is added before dividing by quantity. For example, a price of 12345 and a quantity
    // of 3 give 1234550 / 3 = 411516.
    return splitmath::saturate((Wide(price) * 100 + 50) / quantity);
}

qint64 minus(qint64 a, qint64 b) {
    // Subtracts in 128 bits and saturates, so extreme operands clamp to the int64 limits instead
    // of wrapping.
    return splitmath::saturate(Wide(a) - b);
}

// A fixed rate stays inside the day's price band (the low end wins should the
// band be upside down).
qint64 withinBand(const PriceBand &band, qint64 rate) {
    // For example, with low 100 and high 200, a rate of 250 becomes 200. With low 300 and high
    // 200, a rate of 250 becomes 300.
    return rate < band.low ? band.low : rate > band.high ? band.high : rate;
}

} // namespace

// Keeps ident as vkn or tckn only when it passes that check, otherwise stores 0. The order
// matters: the default amount is applied before computeLines, because computeLines marks amounts
// under 1000 as invalid.
Row::Row(UserSettings *user, const QByteArray &day, const QByteArray &name, qint64 paid,
         quint64 ident)
    : date(day)
    , names{name}
    , nameScores{0}
    , priceBand(dayPriceBand(user, day))
    , settings(user)
    , amount(paid)
    , vkn(isValidVkn(ident) ? qint64(ident) : 0)
    , tckn(isValidTckn(ident) ? qint64(ident) : 0) {
    lines.settings = user;
    applyDefaultAmount();
    computeLines();
    refreshCells();
}

Row::Row(UserSettings *user, const QByteArray &name, qint64 paid, quint64 ident)
    : Row(user, todayString(), name, paid, ident) {}

void Row::applyDefaultAmount() {
    // An amount at or below a hundredth of the band's low end is replaced by the high end rounded
    // to the nearest million and multiplied by 10. For example, a high of 2,345,678 gives 2 *
    // 10,000,000 = 20,000,000.
    if (amount <= priceBand.low / 100)
        amount = splitmath::saturate((Wide(priceBand.high) + 500000) / 1000000 * 10000000);
}

// --- column operations

void Row::setColumnText(int column, const QString &text) {
    QString normalized = text;
    normalizeText(normalized);
    // Normalizes the text, then forwards it as Latin-1 to the byte-array overload.
    setColumnText(column, normalized.toLatin1());
}

void Row::setColumnText(int column, const QByteArray &text) {
    // A row whose invoice has an ettn is read-only, and every column edit and step returns here
    // unchanged.
    if (!invoice->ettn.isEmpty())
        return;
    switch (column) {
    case 2:
        // Text that does not parse gives 0, so it reaches setIdent as 0.
        setIdent(quint64(text.toLongLong(nullptr, 10)));
        break;
    case 1:
        setName(text);
        break;
    case 0:
        setDateText(text);
        break;
    // Columns other than 0 to 2 return without refreshing the cells.
    default:
        return;
    }
    refreshCells();
}

void Row::setColumnValue(int column, qint64 value) {
    if (!invoice->ettn.isEmpty())
        return;
    switch (column) {
    case 2:
        setIdent(quint64(value));
        break;
    case 3:
        setAmount(value);
        break;
    case 4:
        // Positions outside the int range become -1, which selectCarat rejects.
        selectCarat(value < 0 || value > INT_MAX ? -1 : int(value));
        break;
    case 5:
        setQuantity(value);
        break;
    case 6:
        setFineRate(value);
        break;
    case 7:
        setProductRate(value);
        break;
    case 8:
        setProductPrice(value);
        break;
    case 9:
        setLaborPerGram(value);
        break;
    case 10:
        setLaborPerUnit(value);
        break;
    case 11:
        setLaborFee(value);
        break;
    case 12:
        setTax(value);
        break;
    default:
        return;
    }
    refreshCells();
}

void Row::stepColumn(int column, int direction, qint64 value) {
    if (!invoice->ettn.isEmpty())
        return;
    // Only the amount column takes the value. The other columns move the selection among lines of
    // the same carat: columns 6 and 7 both step by product rate, and columns 9 and 10 both step by
    // labour per unit.
    switch (column) {
    case 3:
        setAmount(value);
        break;
    case 5:
        stepByQuantity(direction);
        break;
    case 6:
    case 7:
        stepByRate(direction);
        break;
    case 8:
        stepByProductPrice(direction);
        break;
    case 9:
    case 10:
        stepByLaborPerUnit(direction);
        break;
    case 11:
        stepByLaborFee(direction);
        break;
    case 12:
        stepByTax(direction);
        break;
    default:
        return;
    }
    refreshCells();
}

qint64 Row::columnValue(int column) const {
    const InvoiceLine *line = selected();
    // With no selected line, every column reads 0. Columns 0 to 2 and 4 read 0 in any case.
    if (!line)
        return 0;
    switch (column) {
    case 3:
        return line->paid;
    case 5: {
        const CaratConfig *carat = caratOf(settings, *line);
        // The quantity is shown scaled by fineness and grammage. For example, a quantity of 300
        // with 3/4 and 2/1 gives 300 * 3 * 2 / 4 = 450.
        return carat ? splitmath::timesFractions(line->quantity, carat->fineness, carat->grammage)
                     : 0;
    }
    case 6:
        return line->fineRate;
    case 7:
        return line->productRate;
    case 8:
        return line->productPrice;
    case 9:
        return line->laborPerGram;
    case 10:
        return line->laborPerUnit;
    case 11:
        return line->laborFee;
    case 12:
        return line->tax;
    default:
        return 0;
    }
}

// --- setters

void Row::setDate(const QByteArray &day) {
    const PriceBand band = dayPriceBand(settings, day);
    // A band with a zero end means the day has no usable price, so the date and band are left
    // unchanged.
    if (band.low == 0 || band.high == 0)
        return;
    priceBand = band;
    date = day;
    // A new band changes the rate range of the search, so the lines are recomputed.
    computeLines();
}

void Row::setDateText(const QByteArray &text) {
    if (text == date)
        return;
    const QString value = QString::fromLatin1(text);
    // yyyy-MM-dd text is stored as given. The other two formats are converted to it, and text in
    // no accepted format is ignored.
    if (QDate::fromString(value, QStringLiteral("yyyy-MM-dd")).isValid()) {
        setDate(text);
        return;
    }
    QDate day = QDate::fromString(value, QStringLiteral("dd.MM.yyyy"));
    if (!day.isValid())
        day = QDate::fromString(value, QStringLiteral("dd/MM/yyyy"));
    if (day.isValid())
        setDate(day.toString(QStringLiteral("yyyy-MM-dd")).toLatin1());
}

void Row::setAmount(qint64 value) {
    // A value under 1000 is refused only when it would lower the amount. For example, an amount of
    // 500 accepts 800 (computeLines then marks the row invalid), while an amount of 2000 refuses
    // 800.
    if (value == amount || (value < 1000 && value < amount) || value > maxSplitAmount)
        return;
    amount = value;
    // A new amount drops both fixed values, so the search runs again over every carat.
    fixedQuantity = fixedRate = 0;
    computeLines();
}

void Row::setQuantity(qint64 value) {
    if (value == fixedQuantity)
        return;
    fixedQuantity = value;
    // computeLines snaps fixedQuantity to the nearest line of the selected carat.
    fixedRate = 0;
    computeLines();
}

void Row::setFineRate(qint64 value) {
    const InvoiceLine *line = selected();
    // The comparison uses the unclamped value, so a value that clamps to the current fixed rate
    // still triggers a recompute.
    if (value == fixedRate || !line)
        return;
    // Fixing a rate also pins the selected line's quantity, so the search covers a single
    // quantity.
    fixedQuantity = line->quantity;
    fixedRate = withinBand(priceBand, value);
    computeLines();
}

void Row::setProductRate(qint64 value) {
    const InvoiceLine *line = selected();
    const CaratConfig *carat = line ? caratOf(settings, *line) : nullptr;
    if (!carat)
        return;
    // Turns a product rate back into a fine rate. For example, 450 with 3/4 and 2/1 gives 450 * 4
    // / (3 * 2) = 75.
    const qint64 rate = splitmath::overFractions(value, carat->fineness, carat->grammage);
    if (rate == fixedRate)
        return;
    fixedQuantity = line->quantity;
    fixedRate = withinBand(priceBand, rate);
    computeLines();
}

void Row::setProductPrice(qint64 value) {
    const InvoiceLine *line = selected();
    if (line)
        setProductRate(productRateOf(value, line->quantity));
}

void Row::setLaborFee(qint64 value) {
    if (settings)
        setProductPrice(minus(amount, labourWithTax(value, settings->labor.taxRatio)));
}

void Row::setLaborPerUnit(qint64 value) {
    const InvoiceLine *line = selected();
    if (line)
        setLaborFee(splitmath::mulDiv(value, line->quantity, 100));
}

void Row::setLaborPerGram(qint64 value) {
    const InvoiceLine *line = selected();
    const CaratConfig *carat = line ? caratOf(settings, *line) : nullptr;
    if (carat)
        setLaborPerUnit(splitmath::mulDiv(value, carat->grammage.num, carat->grammage.den));
}

void Row::setTax(qint64 value) {
    if (!settings)
        return;
    const Fraction &t = settings->labor.taxRatio;
    // Tax is turned back into a fee by dividing by the tax ratio. For example, 180 at 18/100 gives
    // 1000. A ratio with numerator 0 gives a fee of 0.
    setLaborFee(t.num == 0 ? 0 : splitmath::mulDiv(value, t.den, t.num));
}

void Row::selectCarat(int position) {
    const QList<int> ids = caratIds();
    // The position indexes caratIds, the distinct carat ids in line order. The first line of that
    // carat becomes selected.
    if (position < 0 || position >= ids.size())
        return;
    const int id = ids.at(position);
    selectedLine = 0;
    for (int i = 0; i < lines.lines.size(); ++i) {
        if (lines.lines.at(i).caratId == id) {
            selectedLine = i;
            selectedCarat = id;
            break;
        }
    }
    refreshCells();
}

// --- steps

namespace {

// Moves the selection to the neighbouring line of the selected carat in the
// order of one field (ties by the ranking key). Runs no search.
void stepBy(Row &row, qint64 InvoiceLine::*field, int direction) {
    const InvoiceLine *current = row.selected();
    if (!current)
        return;
    const int carat = current->caratId;
    QList<int> order; // positions in row.lines.lines of the carat's lines
    // Gathers the indices of the selected carat's lines. The stable sort then orders them by the
    // field, with rankKeyLess breaking ties.
    for (int i = 0; i < row.lines.lines.size(); ++i) {
        if (row.lines.lines.at(i).caratId == carat)
            order.append(i);
    }
    const QList<InvoiceLine> &lines = row.lines.lines;
    std::stable_sort(order.begin(), order.end(), [&lines, field](int a, int b) {
        const InvoiceLine &x = lines.at(a);
        const InvoiceLine &y = lines.at(b);
        if (x.*field != y.*field)
            return x.*field < y.*field;
        return rankKeyLess(x, y);
    });
    const int k = int(order.indexOf(row.selectedLine));
    if (k < 0)
        return;
    int next = k;
    if (direction < 0 && k > 0)
        next = k - 1;
    else if (direction > 0 && k < order.size() - 1)
        next = k + 1;
    row.selectedLine = order.at(next);
    row.selectedCarat = lines.at(row.selectedLine).caratId;
    row.refreshCells();
}

} // namespace

void Row::stepByQuantity(int direction) {
    stepBy(*this, &InvoiceLine::quantity, direction);
}
void Row::stepByRate(int direction) {
    stepBy(*this, &InvoiceLine::productRate, direction);
}
void Row::stepByProductPrice(int direction) {
    stepBy(*this, &InvoiceLine::productPrice, direction);
}
void Row::stepByLaborPerUnit(int direction) {
    stepBy(*this, &InvoiceLine::laborPerUnit, direction);
}
void Row::stepByLaborFee(int direction) {
    stepBy(*this, &InvoiceLine::laborFee, direction);
}
void Row::stepByTax(int direction) {
    stepBy(*this, &InvoiceLine::tax, direction);
}
