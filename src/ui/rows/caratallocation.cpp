/*
 * Rebalances which invoice line each free row uses so enabled carats reach a minimum percent of
 * the total amount paid. One Allocation runs four steps in order over the same rows: tally puts
 * free rows back on their first line and sums amounts per carat, setTargets turns each carat's
 * minPercent into an amount, collectCandidates lists moves from carats at or above target onto
 * later lines of carats below target, and moveRows applies them greedily. Shares are indexed by
 * carat id and sized by the carat count, so ids outside that range are ignored throughout.
 */
#include "rows/caratallocation.h"

#include <vector>

namespace {

struct CaratShare {
    qint64 target = 0;
    qint64 current = 0;
};

// a < b for fractions with positive denominators, in 128 bits so that the
// cross products cannot overflow.
bool lessThan(const Fraction &a, const Fraction &b) {
    return __int128(a.num) * b.den < __int128(b.num) * a.den;
}

bool isFree(const Row &row) {
    // A row is free when no carat is chosen for it and its invoice has no ettn.
    return row.selectedCarat == 0 && row.invoice->ettn.isEmpty();
}

class Allocation {
public:
    Allocation(QList<Row> &allRows, const QList<CaratConfig> &caratList)
        : rows(allRows)
        , carats(caratList)
        , shares(size_t(caratList.size())) {}

    void run() {
        tally();
        if (total > 0 && setTargets()) {
            collectCandidates();
            moveRows();
        }
    }

private:
    bool inTable(int caratId) const { return caratId >= 0 && size_t(caratId) < shares.size(); }
    CaratShare &share(int caratId) { return shares[size_t(caratId)]; }

    void tally() {
        for (Row &row : rows) {
            if (row.invalid || row.removed)
                continue;
            // Free rows restart from their first line, so each run starts from the same baseline.
            if (isFree(row) && row.selectedLine != 0) {
                row.selectedLine = 0;
                row.refreshCells();
            }
            const InvoiceLine *line = row.selected();
            // Rows with no selected line or a carat outside the table add nothing to the total.
            if (!line || !inTable(line->caratId))
                continue;
            share(line->caratId).current += row.amount;
            total += row.amount;
        }
    }

    // False when no carat has a share to reach.
    bool setTargets() {
        bool any = false;
        for (const CaratConfig &carat : carats) {
            // Carat 0, disabled carats and carats with a zero percent base or zero denominator
            // keep a target of 0.
            if (carat.id == 0 || !inTable(carat.id) || !carat.enabled || carat.percentBase == 0 ||
                carat.grammage.den == 0 || carat.fineness.den == 0)
                continue;
            // E.g. total 10000 and minPercent 25 give a target of 2500; the 128-bit product cannot
            // overflow.
            const qint64 target = qint64(__int128(total) * carat.minPercent / 100);
            share(carat.id).target = target;
            any = any || target != 0;
        }
        return any;
    }

    void collectCandidates() {
        for (int i = 0; i < rows.size(); ++i) {
            const Row &row = rows.at(i);
            const QList<InvoiceLine> &lines = row.lines.lines;
            // A move needs a free, live row with a positive amount and at least two lines.
            if (!isFree(row) || row.removed || row.invalid || row.amount <= 0 || lines.size() < 2)
                continue;
            const int first = lines.first().caratId;
            // Rows whose first carat is below its own target are not taken from it.
            if (!inTable(first) || share(first).current < share(first).target)
                continue;
            for (int k = 1; k < lines.size(); ++k) {
                const InvoiceLine &line = lines.at(k);
                // Only the lines right after the first with zero levelDistance and objective
                // count; the first other line ends the scan.
                if (line.levelDistance != 0 || line.objective != 0)
                    break;
                if (inTable(line.caratId) &&
                    share(line.caratId).current < share(line.caratId).target)
                    candidates.push_back({i, line.caratId, k, row.amount});
            }
        }
    }

    void moveRows() {
        while (!candidates.empty()) {
            int carat = -1;
            qint64 need = 0;
            size_t chosen = 0;
            Fraction best;
            // The carat with the largest remaining need wins, ties to the first seen; among its
            // candidates the lowest shareRatio wins, ties to the earliest.
            for (size_t j = 0; j < candidates.size(); ++j) {
                const ShareCandidate &candidate = candidates[j];
                const Fraction ratio = shareRatio(rows.at(candidate.rowIndex), candidate.lineIndex);
                if (candidate.caratId == carat) {
                    if (lessThan(ratio, best)) {
                        chosen = j;
                        best = ratio;
                    }
                    continue;
                }
                const qint64 candidateNeed =
                    share(candidate.caratId).target - share(candidate.caratId).current;
                if (candidateNeed > need) {
                    carat = candidate.caratId;
                    need = candidateNeed;
                    chosen = j;
                    best = ratio;
                }
            }
            // No listed carat still needs any amount, so the remaining candidates are left unused.
            if (carat < 0)
                return;
            const ShareCandidate move = candidates[chosen];
            Row &row = rows[move.rowIndex];
            CaratShare &from = share(row.lines.lines.first().caratId);
            // E.g. source current 3000, target 2500: a 400 row moves (2600 left) and all that
            // row's candidates go; a 600 row (2400 left) is refused and only that candidate is
            // dropped.
            if (from.current - row.amount >= from.target) {
                row.selectedLine = move.lineIndex;
                row.refreshCells();
                from.current -= row.amount;
                share(carat).current += row.amount;
                std::erase_if(candidates,
                              [&](const ShareCandidate &c) { return c.rowIndex == move.rowIndex; });
            } else {
                candidates.erase(candidates.begin() + qsizetype(chosen));
            }
        }
    }

    QList<Row> &rows;
    const QList<CaratConfig> &carats;
    std::vector<CaratShare> shares;
    std::vector<ShareCandidate> candidates;
    qint64 total = 0;
};

} // namespace

Fraction shareRatio(const Row &row, int lineIndex) {
    const QList<InvoiceLine> &lines = row.lines.lines;
    // An out-of-range line or a non-positive amount gives a default Fraction.
    if (lineIndex < 0 || lineIndex >= lines.size() || row.amount <= 0)
        return {};
    // E.g. fees 120 and 100 with amount 4000 give 20/4000.
    return Fraction(lines.at(lineIndex).laborFee - lines.first().laborFee, row.amount);
}

void allocateCaratShares(QList<Row> &rows, const QList<CaratConfig> &carats) {
    Allocation allocation(rows, carats);
    allocation.run();
}
