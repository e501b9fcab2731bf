#pragma once

#include <QByteArray>
#include <QString>

class WindowContext;
class TableWidget;

// Commands of the transaction table that act on whole rows: copy, delete or
// restore, add by hand or for a customer, select all, and the source data
// of the rows.
class RowCommands {
public:
    explicit RowCommands(WindowContext &context);

    // The selected rows' cells as tab-separated lines on the clipboard.
    void copySelection();
    // Flips the removed flag of the selected rows and takes them out of the
    // table; a removed row shown by "Silinen" is restored this way.
    void deleteSelectedRows();
    // An empty row at the top with the filters reset, its sender in editing.
    void addRow();
    // A row for a saved customer at the top, the filters kept, the amount's
    // editor focused.
    void addRowForCustomer(const QString &name, qint64 ident);
    void selectAllRows();
    // The statement lines of the selected (or shown) rows, or with raw the
    // whole imported text.
    void showSourceData(bool raw);

private:
    // Appends a hand-made row and shows it as table row 0.
    void insertHandRow(const QByteArray &name, qint64 ident);

    WindowContext &window;
    TableWidget *table;
};
