// The lines of a row: computing, re-ranking and the carats they cover.

#include "config/usersettings.h"
#include "statement/row.h"
#include "statement/splitmath.h"
#include "statement/splitsearch.h"

#include <optional>

namespace {

using splitmath::Wide;

// Subtracts in 128 bits, so the difference of extreme values cannot overflow.
Wide distance(qint64 a, qint64 b) {
    const Wide d = Wide(a) - b;
    return d < 0 ? -d : d;
}

// Position of the first line of carat c (in list order) for which key is smallest.
template <typename Key> int nearestOfCarat(const QList<InvoiceLine> &lines, int c, Key key) {
    int found = -1;
    Wide bestKey = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).caratId != c)
            continue;
        const std::optional<Wide> k = key(lines.at(i));
        // A key of nullopt skips the line, and the strict < keeps the earliest of equal keys. The
        // result is -1 when no line qualifies.
        if (k && (found < 0 || *k < bestKey)) {
            found = i;
            bestKey = *k;
        }
    }
    return found;
}

} // namespace

const InvoiceLine *Row::selected() const {
    if (selectedLine < 0 || selectedLine >= lines.lines.size())
        return nullptr;
    return &lines.lines.at(selectedLine);
}

void Row::computeLines() {
    lines.settings = settings;
    // Amounts the split arithmetic cannot carry are refused like small ones.
    if (amount < 1000 || amount > maxSplitAmount) {
        invalid = true;
        // An amount out of range leaves a single paid-only line with the selection at 0.
        lines.lines = {InvoiceLine::paidOnly(amount)};
        selectedLine = selectedCarat = 0;
        return;
    }
    // A fixed quantity is honoured only while a line is selected.
    const InvoiceLine *current = fixedQuantity != 0 ? selected() : nullptr;
    if (!current) {
        // Without a selected line there is no carat to fix the quantity on.
        if (fixedQuantity != 0)
            fixedQuantity = fixedRate = 0;
        selectedLine = selectedCarat = 0;
        lines = allCaratSplits(settings, priceBand, amount);
        return;
    }

    const int c = current->caratId;
    // caratSplits reads c as a position in settings->carats, as caratOf does. The new splits are
    // appended to the existing lines and everything is re-ranked.
    lines.lines.append(caratSplits(settings, priceBand, amount, c, fixedQuantity, fixedRate));
    lines.rank();

    // The line selected before is of carat c and still in the list, so both
    // picks find a line.
    const qint64 wantedQuantity = fixedQuantity;
    // Snaps the quantity to the closest line. For example, quantities 300 and 500 with 420 wanted
    // give distances 120 and 80, so 500 is picked.
    int pick = nearestOfCarat(lines.lines, c, [wantedQuantity](const InvoiceLine &line) {
        return std::optional(distance(line.quantity, wantedQuantity));
    });
    selectedLine = pick;
    selectedCarat = c;
    fixedQuantity = lines.lines.at(pick).quantity;

    if (fixedRate != 0) {
        const qint64 quantity = fixedQuantity;
        const qint64 wantedRate = fixedRate;
        // Only lines with exactly the snapped quantity are considered, and the line just picked is
        // one of them, so pick stays valid.
        pick = nearestOfCarat(
            lines.lines, c, [quantity, wantedRate](const InvoiceLine &line) -> std::optional<Wide> {
                if (line.quantity != quantity)
                    return std::nullopt;
                return distance(line.fineRate, wantedRate);
            });
        selectedLine = pick;
        fixedRate = lines.lines.at(pick).fineRate;
    }
}

void Row::updateLines() {
    if (lines.lines.isEmpty()) {
        computeLines();
        return;
    }
    if (amount < 1000 || !settings)
        return;
    // The lines are re-ranked only when the first line's level differs from the configured labour
    // level.
    if (lines.lines.first().level == settings->labor.level)
        return;
    lines.settings = settings;
    lines.rank();
    selectedLine = 0;
    if (selectedCarat != 0) {
        for (int i = 0; i < lines.lines.size(); ++i) {
            if (lines.lines.at(i).caratId == selectedCarat) {
                selectedLine = i;
                break;
            }
        }
    }
}

void Row::operator()() {
    if (!invoice->ettn.isEmpty())
        return;
    updateLines();
    refreshCells();
}

QList<int> Row::caratIds() const {
    QList<int> ids;
    for (const InvoiceLine &line : lines.lines) {
        if (!ids.contains(line.caratId))
            ids.append(line.caratId);
    }
    return ids;
}

QStringList Row::caratNames() const {
    QStringList labels;
    for (int id : caratIds()) {
        InvoiceLine line;
        // A temporary line carrying only the carat id is built to ask for the carat's name.
        line.caratId = qint8(id);
        labels.append(line.caratName(settings));
    }
    return labels;
}

int Row::selectedCaratPosition() const {
    const InvoiceLine *line = selected();
    const QList<int> ids = caratIds();
    if (ids.isEmpty())
        return -1;
    // Returns -1 when there are no lines or no line is selected.
    return line ? int(ids.indexOf(line->caratId)) : -1;
}
