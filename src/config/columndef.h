#pragma once

#include <QList>
#include <QString>

// One column of the transaction table. The index of a column in
// Config::columns is the column index used by every row operation:
// 0 date, 1 sender, 2 identity number, 3 amount, 4 product, 5 quantity,
// 6 fine-gold rate, 7 product rate, 8 product price, 9 labour per gram,
// 10 labour per unit, 11 labour fee, 12 tax.
struct ColumnDef {
    QString title;
    qint32 width = 100;
    qint32 alignment = 0x2; // Qt::Alignment flags of the cell text
    qint32 kind = 0;        // editor: 1 sender list, 2 product list, 5 number, 6 text
    bool monospace = false;
};

inline constexpr int ColumnCount = 13;

// The thirteen columns with their titles, widths, alignments and editors.
QList<ColumnDef> defaultColumns();
