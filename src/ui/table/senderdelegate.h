#pragma once

#include "table/tablewidget.h"

class QCompleter;

// The delegate of the sender column: its text editor completes the saved
// customer names.
class SenderDelegate : public ItemDelegate {
public:
    SenderDelegate(TableWidget *owner, QCompleter *completer);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;

private:
    QCompleter *names;
};
