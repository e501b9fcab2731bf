#pragma once

#include "statement/row.h"

#include <QList>
#include <QString>
#include <QStringList>

class UserSettings;

// The texts of the four filter boxes of the totals row; an empty text
// ("Tümü") filters nothing.
struct ColumnFilters {
    QString date{};
    QString kind{};  // "Belirsiz", "İşletme", "Şahıs"
    QString ident{}; // "Var" or "Yok"
    QString carat{}; // a carat's display name
};

// The values each box offers for the rows of group (without "Tümü").
struct FilterChoices {
    QStringList dates;
    QStringList kinds;
    QStringList idents;
    QStringList carats;
};

// Dates are offered by year when the rows span two years and eleven months,
// by month when they span two months and eleven days, else by day; most rows
// first. A chosen year or month (currentDate) lists its months, and a single
// month its days, right after it, each value once.
FilterChoices filterChoices(const QList<Row> &rows, const QList<int> &group,
                            const QString &currentDate, const UserSettings *settings);

// The rows of group that pass every active box, in order.
QList<int> columnFilter(const QList<Row> &rows, const QList<int> &group,
                        const ColumnFilters &filters, const UserSettings *settings);
