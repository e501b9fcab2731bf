/*
 * Chooses which table rows show. groupRows keeps, in order, the rows whose state the status
 * switches allow. textFilter then narrows those indexes by search and exclusion words taken from
 * filter texts separated at ';'.
 */
#include "rows/rowviews.h"

#include "config/textnorm.h"

GroupSwitches GroupSwitches::effective() const {
    // Any checked switch replaces the default set, so checking only removed hides ready rows too.
    if (any())
        return *this;
    GroupSwitches standard;
    standard.ready = standard.pending = standard.draft = standard.invoiced = true;
    return standard;
}

bool GroupSwitches::shows(RowState state) const {
    switch (state) {
    case RowState::Removed:
        return removed;
    case RowState::Invalid:
        return filtered;
    case RowState::Invoiced:
        return invoiced;
    case RowState::Draft:
        return draft;
    case RowState::Ready:
        return ready;
    case RowState::Pending:
        return pending;
    }
    // Reached only for a value outside the listed states, which then never shows.
    return false;
}

QList<int> groupRows(const QList<Row> &rows, const GroupSwitches &switches) {
    const GroupSwitches shown = switches.effective();
    QList<int> indexes;
    indexes.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        if (shown.shows(rows.at(i).state()))
            indexes.append(i);
    }
    return indexes;
}

namespace {

// Gives the Latin-1 bytes of the normalised text, the form in which words and searched cells are
// compared.
QByteArray normalized(QString text) {
    return normalizeText(text).toLatin1();
}

template <typename Match>
bool anyCellHolds(const Row &row, const QByteArrayList &words, Match match) {
    for (const QString &cell : row.cells) {
        for (const QByteArray &word : words) {
            if (match(cell, word))
                return true;
        }
    }
    return false;
}

} // namespace

QByteArrayList filterWords(const QString &text) {
    QByteArrayList words;
    // The whole text is normalised before splitting and each part again after; empty parts, as
    // from ';;' or a trailing ';', give no word.
    const QString whole = QString::fromLatin1(normalized(text));
    for (const QString &part : whole.split(QLatin1Char(';'))) {
        const QByteArray word = normalized(part);
        if (!word.isEmpty())
            words.append(word);
    }
    return words;
}

QList<int> textFilter(const QList<Row> &rows, const QList<int> &indexes, const QString &search,
                      const QString &exclude) {
    // With both texts empty after normalising, the indexes come back unchanged and no cell is
    // read.
    if (normalized(search).isEmpty() && normalized(exclude).isEmpty())
        return indexes;
    const QByteArrayList searchWords = filterWords(search);
    const QByteArrayList excludeWords = filterWords(exclude);
    QList<int> shown;
    for (int index : indexes) {
        const Row &row = rows.at(index);
        if (!searchWords.isEmpty() &&
            !anyCellHolds(row, searchWords, [](const QString &cell, const QByteArray &word) {
                return normalized(cell).contains(word);
            }))
            continue;
        if (!excludeWords.isEmpty() &&
            anyCellHolds(row, excludeWords, [](const QString &cell, const QByteArray &word) {
                // The exclusion word, normalised, is looked for in the cell as shown, without
                // normalising the cell.
                return cell.contains(QString::fromLatin1(word));
            }))
            continue;
        shown.append(index);
    }
    return shown;
}
