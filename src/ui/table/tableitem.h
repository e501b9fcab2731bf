#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QPointer>
#include <QStringList>
#include <QTableWidgetItem>

struct ColumnDef;
class ComboBox;
class IntSpinBox;
class LineEdit;
class RealSpinBox;

// A cell of the transaction table. Its item type is the index of its row in
// the window's row list, so the mapping survives sorting.
class TableItem : public QTableWidgetItem {
public:
    TableItem(int rowIndex, const ColumnDef &column);

    int rowIndex() const { return type(); }

    // Shows the text and keeps its sort value and key.
    void setText(const QString &text);
    // Reads the text as a Turkish number ("1.234,56"); stores and returns
    // the value, 0 for a text that does not begin with a number.
    double updateSortKey(const QString &text);
    void clearDisplayText();

    // Each setter reuses the cell's editor when it has the wanted class,
    // fills it without emitting its signals and hides the item's own text.
    // The caller places a new editor into the table.
    ComboBox *setComboBox(QObject *window, const QStringList &items, int index, bool editable);
    ComboBox *setComboBox(QObject *window, const QByteArrayList &items, int index, bool editable);
    RealSpinBox *setRealSpinBox(QObject *window, double value, bool editable);
    IntSpinBox *setIntSpinBox(QObject *window, qint64 value);
    LineEdit *setLineEdit(QObject *window, const QString &text);

    // Numbers sort by value, texts (value 0) by their bytes.
    bool operator<(const QTableWidgetItem &other) const override;

    int editorKind;
    double sortValue = 0;
    QByteArray sortKey;
    // The cell's editor, owned by the table once placed there.
    QPointer<QWidget> cellWidget;

private:
    // The cell's editor of that class, made when it has none, filled by fill
    // with its signals blocked.
    template <typename Widget, typename Fill, typename... Extra>
    Widget *editor(QObject *window, Fill fill, Extra... extra);
};
