/*
 * Gives the sender column's editor a completer: the base delegate builds the editor and records it
 * on the table, and a line edit among those editors gets the shared completer of names.
 */
#include "table/senderdelegate.h"

#include <QCompleter>
#include <QLineEdit>

SenderDelegate::SenderDelegate(TableWidget *owner, QCompleter *completer)
    : ItemDelegate(owner)
    , names(completer) {}

QWidget *SenderDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const {
    QWidget *editor = ItemDelegate::createEditor(parent, option, index);
    // Editors of another class, or a null completer, stay as the base delegate made them.
    if (auto *edit = qobject_cast<QLineEdit *>(editor); edit && names)
        edit->setCompleter(names);
    return editor;
}
