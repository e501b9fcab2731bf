/*
 * Table cells that keep their row's index as item type, show either text or an embedded editor,
 * and sort by a numeric value with a byte key to break ties. Each setter updates sortValue,
 * through updateSortKey or directly, so operator< compares the value the cell last got. The editor
 * template reuses the cell's widget when it has the wanted class, makes one otherwise, and fills
 * it with its signals blocked.
 */
#include "table/tableitem.h"

#include "common/monospacefont.h"
#include "config/columndef.h"
#include "table/cellwidgets.h"

#include <algorithm>
#include <charconv>
#include <limits>

TableItem::TableItem(int rowIndex, const ColumnDef &column)
    : QTableWidgetItem(rowIndex)
    , editorKind(column.kind) {
    if (column.monospace)
        setFont(monospaceFont());
    setTextAlignment(Qt::Alignment(column.alignment) | Qt::AlignVCenter);
    // The editable flag is cleared, so the view opens no editor of its own on the item.
    setFlags(flags() & ~Qt::ItemIsEditable);
}

void TableItem::setText(const QString &text) {
    updateSortKey(text);
    setData(Qt::DisplayRole, text);
}

double TableItem::updateSortKey(const QString &text) {
    QString number = text;
    // Turkish notation becomes C notation: "1.234,56" loses its thousands dot to give "1234,56",
    // then the comma becomes the point, "1234.56", which parses as 1234.56.
    number.remove(QLatin1Char('.'));
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    sortKey = number.toLatin1();
    // Only the leading digits count: a name such as "NAN..." or "INF..." is a
    // text, never an infinite or undefined value that would break the sort.
    const char *begin = sortKey.constData();
    const char *end = begin + sortKey.size();
    // A sign is stepped over only for the first-character test, so "-5" passes and parses as -5.
    const char *digits = begin < end && (*begin == '-' || *begin == '+') ? begin + 1 : begin;
    sortValue = 0;
    if (digits < end && ((*digits >= '0' && *digits <= '9') || *digits == '.')) {
        double value = 0;
        // std::from_chars accepts a leading minus but not a plus, so a plus is skipped. A partial
        // parse such as "12abc" gives 12; a failed or out-of-range parse leaves 0.
        if (std::from_chars(begin + (*begin == '+'), end, value).ec == std::errc())
            sortValue = value;
    }
    return sortValue;
}

void TableItem::clearDisplayText() {
    setData(Qt::DisplayRole, QString());
}

template <typename Widget, typename Fill, typename... Extra>
Widget *TableItem::editor(QObject *window, Fill fill, Extra... extra) {
    // The cast gives null when there is no widget, when the QPointer saw it deleted, or when it is
    // of another class; each case makes a new editor.
    auto *widget = qobject_cast<Widget *>(cellWidget.data());
    if (!widget) {
        widget = new Widget(window, this, extra...);
        cellWidget = widget;
    }
    // blockSignals returns the earlier state, which is put back afterwards, so blocking set by a
    // caller stays in place.
    const bool wasBlocked = widget->blockSignals(true);
    fill(widget);
    clearDisplayText();
    widget->blockSignals(wasBlocked);
    return widget;
}

ComboBox *TableItem::setComboBox(QObject *window, const QStringList &items, int index,
                                 bool editable) {
    return editor<ComboBox>(
        window,
        [&](ComboBox *combo) {
            combo->clear();
            combo->addItems(items);
            // An index outside the list leaves no entry chosen.
            const int current = index >= 0 && index < items.size() ? index : -1;
            combo->setCurrentIndex(current);
            // The key follows the text of the chosen entry; with no entry chosen the cell sorts as
            // an empty text with value 0.
            updateSortKey(current >= 0 ? items.at(current) : QString());
        },
        editable);
}

// The byte strings are decoded as UTF-8 and handed to the string overload.
ComboBox *TableItem::setComboBox(QObject *window, const QByteArrayList &items, int index,
                                 bool editable) {
    QStringList texts;
    texts.reserve(items.size());
    for (const QByteArray &item : items)
        texts.append(QString::fromUtf8(item));
    return setComboBox(window, texts, index, editable);
}

RealSpinBox *TableItem::setRealSpinBox(QObject *window, double value, bool editable) {
    return editor<RealSpinBox>(
        window,
        [&](RealSpinBox *spin) {
            spin->setSingleStep(realSpinStep(value));
            // Only the value is set here; sortKey keeps whatever it held before.
            sortValue = value;
            spin->setValue(value);
        },
        editable);
}

IntSpinBox *TableItem::setIntSpinBox(QObject *window, qint64 value) {
    return editor<IntSpinBox>(window, [&](IntSpinBox *spin) {
        sortValue = double(value);
        // The spin box clamps to its own range.
        spin->setValue(int(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max())));
    });
}

LineEdit *TableItem::setLineEdit(QObject *window, const QString &text) {
    return editor<LineEdit>(window, [&](LineEdit *edit) {
        edit->setText(text);
        // Cursor position 0 keeps the start of a long text in view.
        edit->setCursorPosition(0);
        updateSortKey(text);
    });
}

bool TableItem::operator<(const QTableWidgetItem &other) const {
    // Items of another class fall back to Qt's own comparison.
    const auto *item = dynamic_cast<const TableItem *>(&other);
    if (!item)
        return QTableWidgetItem::operator<(other);
    // Value comes first, so 9 sorts before 10 even though the bytes "10" come before "9"; texts
    // all have value 0 and are ordered by their key.
    if (sortValue != item->sortValue)
        return sortValue < item->sortValue;
    return sortKey < item->sortKey;
}
