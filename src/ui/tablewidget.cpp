/*
 * The same pairing without tooltips or the edited-cell tag: the delegate records each editor it
 * creates on its table, and it commits and closes an editor that loses focus to anything but its
 * own popup; the table forgets the editor on close.
 */
#include "ui/tablewidget.h"

#include <QFocusEvent>

ItemDelegate::ItemDelegate(TableWidget *owner)
    : QStyledItemDelegate(owner)
    , table(owner) {}

bool ItemDelegate::eventFilter(QObject *watched, QEvent *event) {
    // An editor keeps its value when the focus leaves it; a popup of its own
    // (the name completer's list) takes the focus only for a while.
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
        auto *widget = qobject_cast<QWidget *>(watched);
        emit commitData(widget);
        emit closeEditor(widget, QAbstractItemDelegate::SubmitModelCache);
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

QWidget *ItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const {
    QWidget *widget = QStyledItemDelegate::createEditor(parent, option, index);
    // The pointer follows the latest editor created and is null when creation gave none.
    table->editor = widget;
    return widget;
}

void ItemDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const {
    QStyledItemDelegate::destroyEditor(editor, index);
    table->editor = nullptr;
}

TableWidget::TableWidget(QWidget *parent)
    : QTableWidget(parent) {
    setItemDelegate(new ItemDelegate(this));
}

void TableWidget::commitAndCloseEditor() {
    const QModelIndex current = currentIndex();
    // With no current cell the editor is left open, yet it is forgotten below.
    if (editor && current.isValid()) {
        auto *delegate = static_cast<ItemDelegate *>(itemDelegate());
        emit delegate->commitData(editor);
        emit delegate->closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
    }
    editor = nullptr;
}
