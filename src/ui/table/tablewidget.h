#pragma once

#include <QStyledItemDelegate>
#include <QTableWidget>

class TableWidget;

// Shows a cell's whole text as its tooltip when the cell is too narrow for
// it and cuts it with "…"; a text that fits shows none.
class ElidedTipDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    // Whether the cell's text is cut where it is drawn.
    bool isElided(const QStyleOptionViewItem &option, const QModelIndex &index) const;
};

// The transaction table's delegate: it tells the table which editor is open
// and commits an editor's value when the focus leaves it.
class ItemDelegate : public ElidedTipDelegate {
public:
    explicit ItemDelegate(TableWidget *owner);

    bool eventFilter(QObject *watched, QEvent *event) override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

private:
    TableWidget *table;
};

// The transaction table. Its cells are TableItems; it remembers the editor
// that its delegate opened.
class TableWidget : public QTableWidget {
    Q_OBJECT
public:
    explicit TableWidget(QWidget *parent = nullptr);

    // Commits the open editor (when there is a current cell) and closes it.
    void commitAndCloseEditor();
    QWidget *openEditor() const { return editor; }
    // The item an editor of the delegate was opened on, also while the
    // editor is being closed and another cell has become current.
    QTableWidgetItem *editedItem(const QWidget *editor) const;

private:
    friend class ItemDelegate;
    QWidget *editor = nullptr;
};
