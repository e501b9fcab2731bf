/*
 * Builds the editor widgets that sit in table cells. Each constructor fits its Qt base to a cell:
 * no frame or read-only text where set, the owning item's alignment, and the window's event filter
 * on the inner line edit or list view as well. The two spin boxes send each arrow or key step
 * through stepQuietly, so the value changes without a value-changed signal and stepEvent then
 * reports how many steps were taken. Before each step, the real box takes its step size from
 * realSpinStep at its current value.
 */
#include "table/cellwidgets.h"

#include "table/tableitem.h"

#include <QAbstractItemView>
#include <QLocale>

namespace {

Qt::Alignment itemAlignment(const TableItem *item) {
    return Qt::Alignment(item->data(Qt::TextAlignmentRole).toInt());
}

// Steps through the base class without its value-changed signals, then
// tells the editing code how far it went.
template <typename Box, typename Base> void stepQuietly(Box *box, int steps) {
    // The earlier blocked state is put back rather than cleared, so a caller that had already
    // blocked the box stays blocked; stepEvent is emitted after that.
    const bool wasBlocked = box->blockSignals(true);
    box->Base::stepBy(steps);
    box->blockSignals(wasBlocked);
    emit box->stepEvent(steps);
}

} // namespace

ComboBox::ComboBox(QObject *filter, TableItem *owner, bool editable)
    : ItemWidget<QComboBox>(filter, owner) {
    setFrame(false);
    setEditable(editable);
    setDuplicatesEnabled(false);
    // Keys pressed in the open popup list also reach the window's filter.
    view()->installEventFilter(filter);
    if (QLineEdit *edit = lineEdit()) {
        // What it shows is chosen from the list or set by the program.
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
        edit->installEventFilter(filter);
    }
    if (editable)
        setStyleSheet(QStringLiteral(
            "border: 1px inset palette(window); margin: 1px; background: palette(base)"));
}

RealSpinBox::RealSpinBox(QObject *filter, TableItem *owner, bool editable)
    : ItemWidget<QDoubleSpinBox>(filter, owner) {
    setDecimals(2);
    setMaximum(1e10);
    setSingleStep(1000);
    setAccelerated(false);
    setKeyboardTracking(false);
    // Replaces the C locale set by ItemWidget, so the value is shown and parsed with this locale's
    // separators.
    setLocale(QLocale(QLocale::Turkish, QLocale::Turkey));
    setGroupSeparatorShown(true);
    setAlignment(itemAlignment(owner));
    lineEdit()->setReadOnly(!editable);
    lineEdit()->installEventFilter(filter);
}

void RealSpinBox::stepBy(int steps) {
    // The step is chosen from the value before stepping: from 49 one step up gives 50, and the
    // next step is then 5.
    setSingleStep(realSpinStep(value()));
    stepQuietly<RealSpinBox, QDoubleSpinBox>(this, steps);
}

IntSpinBox::IntSpinBox(QObject *filter, TableItem *owner)
    : ItemWidget<QSpinBox>(filter, owner) {
    setAccelerated(false);
    setKeyboardTracking(false);
    setAlignment(itemAlignment(owner));
    lineEdit()->setReadOnly(true);
    lineEdit()->installEventFilter(filter);
}

void IntSpinBox::stepBy(int steps) {
    stepQuietly<IntSpinBox, QSpinBox>(this, steps);
}

LineEdit::LineEdit(QObject *filter, TableItem *owner)
    : ItemWidget<QLineEdit>(filter, owner) {
    setReadOnly(true);
    setFont(owner->font());
    setAlignment(itemAlignment(owner));
}

double realSpinStep(double value) {
    // Worked example: 1234.5 gives whole 1234, power grows 100, 1000, 10000, and 1234 < 5000 gives
    // 100; 7000 gives 500; exactly 50 gives 100 / 20 = 5.
    const qint64 whole = qint64(value);
    if (whole < 50)
        return 1;
    qint64 power = 100;
    while (power <= whole)
        power *= 10;
    return whole < power / 2 ? power / 100 : power / 20;
}
