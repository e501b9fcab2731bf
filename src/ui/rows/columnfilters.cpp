/*
 * Counts a group's rows by identity, sender kind, selected carat and date to build the four filter
 * boxes' choices, and filters the group by the chosen texts. filterChoices tallies into maps keyed
 * by value, then orders each list by count; dates pick a year, month or day level and, for a
 * chosen date, splice its finer values in after it. columnFilter tests each row against the
 * non-empty boxes in turn.
 */
#include "rows/columnfilters.h"

#include <QMap>

#include <algorithm>

namespace {

// The keys of counts, most rows first; equal counts by descending key.
template <typename Key> QList<Key> byCount(const QMap<Key, int> &counts) {
    QList<Key> keys = counts.keys();
    std::stable_sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
        const int ca = counts.value(a);
        const int cb = counts.value(b);
        // E.g. counts {a: 2, b: 2, c: 5} give c, b, a.
        return ca != cb ? ca > cb : b < a;
    });
    return keys;
}

QString caratName(const Row &row, const UserSettings *settings) {
    const InvoiceLine *line = row.selected();
    return line ? line->caratName(settings) : QString();
}

QStringList dateChoices(const QMap<QString, int> &years, const QMap<QString, int> &months,
                        const QMap<QString, int> &days, const QString &current) {
    // E.g. two years and twelve months list by year; one year with five months lists by month if
    // there are two months and eleven days, else by day.
    const QMap<QString, int> &level = years.size() >= 2 && months.size() >= 11  ? years
                                      : months.size() >= 2 && days.size() >= 11 ? months
                                                                                : days;
    QStringList values = byCount(level);
    // No expansion without a current date, for one starting with 'T', or when the listed values
    // are longer than nine characters.
    if (current.isEmpty() || current.startsWith(QLatin1Char('T')) || values.isEmpty() ||
        values.first().size() > 9)
        return values;
    // The first listed value the current date begins with is the one expanded.
    const auto expanded = std::find_if(values.begin(), values.end(), [&](const QString &value) {
        return current.startsWith(value);
    });
    if (expanded == values.end())
        return values;
    QStringList inserted;
    // Months inside or containing the current date, except the expanded value.
    for (const QString &month : months.keys()) {
        // The expanded value itself is listed once.
        if ((current.startsWith(month) || month.startsWith(current)) && month != *expanded)
            inserted.append(month);
    }
    // Days are added only when at most one month was, as for a chosen single month.
    if (inserted.size() <= 1) {
        for (const QString &day : days.keys()) {
            if (day.startsWith(current) && day != *expanded)
                inserted.append(day);
        }
    }
    // The inserted values follow the expanded one in key order.
    const qsizetype at = expanded - values.begin() + 1;
    for (qsizetype i = 0; i < inserted.size(); ++i)
        values.insert(at + i, inserted.at(i));
    return values;
}

} // namespace

FilterChoices filterChoices(const QList<Row> &rows, const QList<int> &group,
                            const QString &currentDate, const UserSettings *settings) {
    QMap<QString, int> idents, years, months, days;
    QMap<int, int> kinds, carats;
    // The name of each counted kind and carat, as the rows give it.
    QMap<int, QString> kindNames, caratNames;
    for (int index : group) {
        const Row &row = rows.at(index);
        ++idents[row.id() != 0 ? QStringLiteral("Var") : QStringLiteral("Yok")];
        const int kind = int(row.senderKind());
        ++kinds[kind];
        // The kind's name as the last counted row gives it.
        kindNames[kind] = row.senderKindName();
        if (const InvoiceLine *line = row.selected()) {
            ++carats[line->caratId];
            caratNames[line->caratId] = line->caratName(settings);
        }
        const QString date = QString::fromLatin1(row.date);
        ++days[date];
        // The first seven and four characters give the month and year keys.
        ++months[date.left(7)];
        ++years[date.left(4)];
    }
    FilterChoices choices;
    choices.dates = dateChoices(years, months, days, currentDate);
    // "Var" before "Yok" on equal counts.
    choices.idents = idents.keys();
    std::stable_sort(choices.idents.begin(), choices.idents.end(),
                     [&](const QString &a, const QString &b) { return idents[a] > idents[b]; });
    for (int kind : byCount(kinds))
        choices.kinds.append(kindNames.value(kind));
    for (int id : byCount(carats))
        choices.carats.append(caratNames.value(id));
    return choices;
}

QList<int> columnFilter(const QList<Row> &rows, const QList<int> &group,
                        const ColumnFilters &filters, const UserSettings *settings) {
    QList<int> passed;
    for (int index : group) {
        const Row &row = rows.at(index);
        // "Yok" keeps only rows without an id; any other non-empty text keeps only rows with one.
        if (!filters.ident.isEmpty() && (row.id() != 0) == (filters.ident == QLatin1String("Yok")))
            continue;
        if (!filters.kind.isEmpty() && row.senderKindName() != filters.kind)
            continue;
        // The row's date is cut to the filter's length, so a year or month filter matches all its
        // days.
        if (!filters.date.isEmpty() &&
            QString::fromLatin1(row.date.left(filters.date.size())) != filters.date)
            continue;
        if (!filters.carat.isEmpty() && caratName(row, settings) != filters.carat)
            continue;
        passed.append(index);
    }
    return passed;
}
