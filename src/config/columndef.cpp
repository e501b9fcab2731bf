/*
 * Builds the transaction table's default columns from a fixed array of titles, widths, alignments,
 * editor kinds and font flags, one per column in column-index order.
 */
#include "config/columndef.h"

namespace {

// Qt::Alignment values: left and right are AlignLeft and AlignRight; centred is AlignHCenter with
// AlignVCenter.
constexpr int left = 0x1;
constexpr int right = 0x2;
constexpr int centred = 0x84;

struct ColumnText {
    const char *title;
    int width;
    int alignment;
    int kind;
    bool monospace;
};

// Its order is the column index order; more entries than ColumnCount would not compile.
const ColumnText columnTexts[ColumnCount] = {
    {"Tarih", 105, centred, 6, true},      {"Gönderen", 250, left, 1, false},
    {"Kimlik No", 110, centred, 6, true},  {"Tutar", 125, right, 5, false},
    {"Ürün", 115, centred, 2, false},      {"Miktar", 90, right, 5, false},
    {"Has Kur", 90, right, 5, false},      {"Ürün Kuru", 100, right, 5, false},
    {"Ürün Fiyatı", 125, right, 5, false}, {"Grm İşçilik", 80, right, 5, false},
    {"Brm İşçilik", 80, right, 5, false},  {"İşçilik Ücreti", 100, right, 5, false},
    {"Vergi", 95, right, 5, false},
};

} // namespace

QList<ColumnDef> defaultColumns() {
    QList<ColumnDef> columns;
    columns.reserve(ColumnCount);
    for (const ColumnText &text : columnTexts)
        columns.append(
            {QString::fromUtf8(text.title), text.width, text.alignment, text.kind, text.monospace});
    return columns;
}
