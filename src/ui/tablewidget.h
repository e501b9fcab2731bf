#pragma once

#include <QStyledItemDelegate>
#include <QTableWidget>

class TableWidget;

// The transaction table's delegate: it tells the table which editor is open
// and commits an editor's value when the focus leaves it.
class ItemDelegate : public QStyledItemDelegate {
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

private:
    friend class ItemDelegate;
    QWidget *editor = nullptr;
};
