#include "statement/splitsearch.h"

#include "config/caratconfig.h"
#include "config/laborsettings.h"
#include "config/rate.h"
#include "config/usersettings.h"
#include "statement/row.h"
#include "statement/splitmath.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace {

using splitmath::Wide;

// Prices above this (hundredths of a lira per gram) are not a gold rate.
constexpr qint64 maxBandPrice = 1'000'000'000'000LL;

bool searchable(const LaborSettings &labor, const CaratConfig &carat, const PriceBand &band,
                qint64 paid, qint64 fixedQuantity, qint64 fixedRate) {
    if (labor.unitMin <= 0 || labor.unitMax <= 0 || labor.limit <= 0)
        return false;
    if (!splitmath::usableFraction(labor.taxRatio) || labor.taxRatio.num < 0)
        return false;
    if (carat.id <= 0 || !carat.enabled || qint8(carat.percentBase) == 0)
        return false;
    if (!splitmath::usableFraction(carat.grammage) || !splitmath::usableFraction(carat.fineness) ||
        carat.grammage.num < 0 || carat.fineness.num < 0)
        return false;
    if (band.low <= 0 || band.high <= 0 || band.low > maxBandPrice || band.high > maxBandPrice)
        return false;
    if (paid <= 0 || paid > maxSplitAmount || fixedQuantity < 0 || fixedRate < 0 ||
        fixedRate > maxBandPrice)
        return false;
    return 20000 / labor.unitMin != 20000 / labor.unitMax;
}

qint64 divisorOrOne(Wide v) {
    return v == 0 ? 1 : splitmath::saturate(v);
}

} // namespace

qint64 gridLadder(qint64 v) {
    if (v < 50)
        return 1;
    qint64 p = 100;
    while (p <= v && p <= std::numeric_limits<qint64>::max() / 10)
        p *= 10;
    return v >= p / 2 ? p / 20 : p / 100;
}

qint64 SplitGrid::evaluations() const {
    if (qStart > qEnd || rStart > rEnd)
        return 0;
    const qint64 quantities = (qEnd - qStart) / qStep + 1;
    const bool hasZero = qStart <= 0 && qEnd >= 0 && (-qStart) % qStep == 0;
    const qint64 rates = (rEnd - rStart) / rStep + 1;
    return (quantities - (hasZero ? 1 : 0)) * rates;
}

std::optional<SplitGrid> prepareSplitGrid(const LaborSettings &labor, const CaratConfig &carat,
                                          const PriceBand &band, qint64 paid, qint64 fixedQuantity,
                                          qint64 fixedRate) {
    if (!searchable(labor, carat, band, paid, fixedQuantity, fixedRate))
        return std::nullopt;

    const qint64 step = carat.type == 0 ? 100 : 1;
    const qint64 rateLow = fixedRate ? fixedRate : band.low;
    const qint64 rateHigh = fixedRate ? fixedRate : band.high;

    const qint64 bMin = 20000 / labor.unitMin;
    const qint64 bMax = 20000 / labor.unitMax;
    const qint64 d = bMin - bMax;
    const qint64 grams = std::min<qint64>(labor.limit, paid / rateLow);
    const qint64 shift = grams * d * 6 / labor.limit - 3 * d;

    SplitGrid grid;
    grid.lo = 5 * bMax + std::max<qint64>(shift, 0);
    grid.hi = 5 * bMin + std::min<qint64>(shift, 0);
    grid.scale = qint8(carat.percentBase);

    qint64 prodLow = splitmath::timesFractions(rateLow, carat.fineness, carat.grammage);
    qint64 prodHigh = splitmath::timesFractions(rateHigh, carat.fineness, carat.grammage);
    const Fraction &g = carat.grammage;
    const Fraction &t = labor.taxRatio;
    const qint64 labLow = splitmath::scaled(rateLow, g.num, labor.unitMin, g.den, 100000);
    const qint64 labHigh = splitmath::scaled(rateHigh, g.num, labor.unitMax, g.den, 100000);
    const qint64 taxedLow = splitmath::mulDiv(labLow, t.num + t.den, t.den);
    const qint64 taxedHigh = splitmath::mulDiv(labHigh, t.num + t.den, t.den);

    const Wide paid100 = Wide(paid) * 100;
    // A payment that buys less than a hundredth of a unit gets labour-only splits.
    if (paid100 < Wide(taxedLow) + prodLow)
        prodLow = prodHigh = 0;

    qint64 qMin, qMax;
    if (fixedQuantity != 0) {
        qMin = qMax = fixedQuantity;
    } else {
        qMin = splitmath::saturate(paid100 / divisorOrOne(Wide(taxedHigh) + prodHigh));
        qMax = splitmath::saturate(paid100 / divisorOrOne(Wide(taxedLow) + prodLow));
    }

    grid.qStep = step * gridLadder((qMax - qMin) / (10 * step));
    grid.rStep = prodHigh - prodLow < 50000 ? 100 : 100 * gridLadder((prodHigh - prodLow) / 1000);
    grid.qStart = qMin - qMin % grid.qStep;
    grid.qEnd = qMax - qMax % grid.qStep;
    grid.rStart = prodLow - prodLow % grid.rStep;
    grid.rEnd = prodHigh - prodHigh % grid.rStep;
    if (grid.qStart > grid.qEnd)
        return std::nullopt;
    return grid;
}

namespace {

// The best line of each labour level: the smallest (objective, roundness, tax),
// the earlier line on a tie.
class LevelSlots {
public:
    void offer(const InvoiceLine &line) {
        InvoiceLine &slot = best[line.level];
        if (!filled[line.level] || std::tie(line.objective, line.roundness, line.tax) <
                                       std::tie(slot.objective, slot.roundness, slot.tax)) {
            slot = line;
            filled[line.level] = true;
        }
    }
    // The objective of the slot's line; nothing while the slot is empty.
    std::optional<qint32> objective(int level) const {
        return filled[level] ? std::optional(best[level].objective) : std::nullopt;
    }
    QList<InvoiceLine> lines() const {
        QList<InvoiceLine> result;
        for (int level = 0; level < 7; ++level) {
            if (filled[level])
                result.append(best[level]);
        }
        return result;
    }

private:
    std::array<InvoiceLine, 7> best;
    std::array<bool, 7> filled{};
};

// The walk of one carat's grid, quantity by quantity.
//
// Along one quantity, as the product rate rises, the labour (and its tax)
// never grows and the product price never falls, so the level score S never
// falls once the product price is not negative; the points without labour form
// the tail of the row. The walk uses this to pass over points that cannot
// displace a kept line: the head where S < 0 lies further below 0 than the
// level-6 line kept so far, and the tail after the first level-0 point whose
// objective exceeds the kept level-0 line's. It keeps exactly the lines of a
// walk over every point.
class GridWalk {
public:
    GridWalk(const LaborSettings &laborSettings, const CaratConfig &caratConfig,
             const SplitGrid &splitGrid, qint64 paidAmount, qint64 *evaluationCount)
        : labor(laborSettings)
        , carat(caratConfig)
        , grid(splitGrid)
        , paid(paidAmount)
        , evaluations(evaluationCount)
        , rates((splitGrid.rEnd - splitGrid.rStart) / splitGrid.rStep + 1)
        , ordered(splitGrid.rStart > 0 && splitGrid.scale > 0 && splitGrid.hi > splitGrid.lo &&
                  laborSettings.taxRatio.num > 0) {}

    QList<InvoiceLine> run() {
        if (grid.rStart > grid.rEnd)
            return {};
        for (qint64 q = grid.qStart; q <= grid.qEnd; q += grid.qStep) {
            if (q != 0)
                walkRow(q);
        }
        return bestLines.lines();
    }

private:
    // The scored split at the k-th rate; nothing when it carries no labour.
    std::optional<InvoiceLine> at(qint64 q, qint64 k) {
        if (evaluations)
            ++*evaluations;
        InvoiceLine line = splitLine(carat, paid, q, grid.rStart + k * grid.rStep, labor.taxRatio);
        if (line.quantity == 0 || line.laborFee == 0 || line.tax == 0)
            return std::nullopt;
        line.setLevel(grid.lo, grid.hi, grid.scale);
        return line;
    }

    // S of a split with a product rate, recovered from its level and objective.
    static qint64 score(const InvoiceLine &line) {
        if (line.level == 6)
            return -qint64(line.objective);
        if (line.level == 0)
            return 6 + qint64(line.objective);
        return 6 - line.level;
    }

    void walkRow(qint64 q) {
        std::optional<InvoiceLine> first = at(q, 0);
        if (!ordered || (first && first->productPrice < 0)) {
            for (qint64 k = 0; k < rates; ++k) {
                if (std::optional<InvoiceLine> line = k == 0 ? first : at(q, k))
                    bestLines.offer(*line);
            }
            return;
        }
        if (!first)
            return; // no labour anywhere on this row
        qint64 k = 0;
        if (const std::optional<qint32> kept = bestLines.objective(6);
            kept && score(*first) < -*kept)
            k = firstAtOrAbove(q, -qint64(*kept));
        for (; k < rates; ++k) {
            const std::optional<InvoiceLine> line = k == 0 ? first : at(q, k);
            if (!line)
                return;
            bestLines.offer(*line);
            if (line->level == 0 && line->objective > *bestLines.objective(0))
                return;
        }
    }

    // The first rate index whose S is at least floor (points without labour
    // count as above every S), knowing that index 0 lies below it.
    qint64 firstAtOrAbove(qint64 q, qint64 floor) {
        qint64 low = 1;
        qint64 high = rates;
        while (low < high) {
            const qint64 middle = low + (high - low) / 2;
            const std::optional<InvoiceLine> line = at(q, middle);
            if (!line || score(*line) >= floor)
                high = middle;
            else
                low = middle + 1;
        }
        return low;
    }

    const LaborSettings &labor;
    const CaratConfig &carat;
    const SplitGrid &grid;
    const qint64 paid;
    qint64 *evaluations;
    const qint64 rates;
    const bool ordered;
    LevelSlots bestLines;
};

} // namespace

QList<InvoiceLine> searchSplits(const LaborSettings &labor, const CaratConfig &carat,
                                const PriceBand &band, qint64 paid, qint64 fixedQuantity,
                                qint64 fixedRate, qint64 *evaluations) {
    const std::optional<SplitGrid> grid =
        prepareSplitGrid(labor, carat, band, paid, fixedQuantity, fixedRate);
    if (!grid)
        return {};
    return GridWalk(labor, carat, *grid, paid, evaluations).run();
}

QList<InvoiceLine> caratSplits(const UserSettings *settings, const PriceBand &band, qint64 paid,
                               int position, qint64 fixedQuantity, qint64 fixedRate) {
    if (!settings || position < 0 || position >= settings->carats.size())
        return {};
    return searchSplits(settings->labor, settings->carats.at(position), band, paid, fixedQuantity,
                        fixedRate);
}

InvoiceLineList allCaratSplits(UserSettings *settings, const PriceBand &band, qint64 paid) {
    InvoiceLineList result;
    result.settings = settings;
    if (settings) {
        for (const CaratConfig &carat : std::as_const(settings->carats))
            result.lines.append(searchSplits(settings->labor, carat, band, paid, 0, 0));
    }
    if (!result.lines.isEmpty())
        result.rank();
    else
        result.lines.append(InvoiceLine::paidOnly(paid));
    return result;
}
