/*
 * Delegates and table of the transaction view. ElidedTipDelegate shows a tooltip only when a
 * cell's text does not fit. ItemDelegate builds on it: it records each editor it creates on its
 * TableWidget, tags that editor with the index it edits, and commits and closes an editor that
 * loses focus. The table forgets the editor in commitAndCloseEditor or when the delegate disposes
 * of it, and editedItem reads the tag back.
 */
#include "table/tablewidget.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

namespace {

// The editor carries the cell it edits: when it closes with Tab the view has
// moved the current cell on before anyone asks.
constexpr char editedCellProperty[] = "editedCell";

} // namespace

bool ElidedTipDelegate::isElided(const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const {
    // The copy is filled from the index, so the text, font and widget that get measured are the
    // cell's own.
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    if (item.text.isEmpty())
        return false;
    // Without a widget the application style does the measuring.
    const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    // The style keeps a margin on either side of the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
    // Example: with a focus-frame margin of 2 the margin is 3, so a 120 px text in a 124 px text
    // rect gives 120 > 118 and counts as cut.
    return item.fontMetrics.horizontalAdvance(item.text) > textRect.width() - 2 * margin;
}

bool ElidedTipDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                  const QStyleOptionViewItem &option, const QModelIndex &index) {
    // Other help events and invalid indexes are left to the base class.
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (isElided(option, index))
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view,
                           option.rect);
    else
        QToolTip::hideText();
    // True marks the event as handled in both cases, so the base class shows no tooltip of its
    // own.
    return true;
}

ItemDelegate::ItemDelegate(TableWidget *owner)
    : ElidedTipDelegate(owner)
    , table(owner) {}

bool ItemDelegate::eventFilter(QObject *watched, QEvent *event) {
    // An editor keeps its value when the focus leaves it; a popup of its own
    // (the name completer's list) takes the focus only for a while.
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // The value is committed before the editor closes; SubmitModelCache asks the view to
        // submit it to the model.
        emit commitData(widget);
        emit closeEditor(widget, QAbstractItemDelegate::SubmitModelCache);
    }
    return ElidedTipDelegate::eventFilter(watched, event);
}

QWidget *ItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const {
    QWidget *widget = QStyledItemDelegate::createEditor(parent, option, index);
    // The record is written even when creation gives null, which clears an earlier record.
    table->editor = widget;
    if (widget)
        widget->setProperty(editedCellProperty, QVariant::fromValue(QPersistentModelIndex(index)));
    return widget;
}

void ItemDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const {
    QStyledItemDelegate::destroyEditor(editor, index);
    // The record is cleared once the view disposes of the editor.
    table->editor = nullptr;
}

TableWidget::TableWidget(QWidget *parent)
    : QTableWidget(parent) {
    setItemDelegate(new ItemDelegate(this));
}

void TableWidget::commitAndCloseEditor() {
    const QModelIndex current = currentIndex();
    // With no current cell nothing is committed, but the record is still cleared.
    if (editor && current.isValid()) {
        auto *delegate = static_cast<ItemDelegate *>(itemDelegate());
        emit delegate->commitData(editor);
        emit delegate->closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
    }
    editor = nullptr;
}

QTableWidgetItem *TableWidget::editedItem(const QWidget *editedBy) const {
    if (!editedBy)
        return nullptr;
    const auto index = editedBy->property(editedCellProperty).value<QPersistentModelIndex>();
    // An index that was invalidated, for example by removing its row, gives null.
    return index.isValid() ? itemFromIndex(index) : nullptr;
}
