/*
 * Shows the user's customers in a table that shares one grid cell with the transaction table, and
 * switches between the two. setupTable builds the hidden table, its six shortcuts and its signal
 * links. enter and leave swap the views, the tool icons and the enabled widgets. Cell edits go
 * through onItemChanged into CustomerEntries, and onEditorClosed tidies the shown text and warns.
 * save hands everything to CustomerEntries::save, and saveAndReload rebuilds the table from the
 * store. editCustomer separately runs CustomerDialog for a transaction row and saves the result
 * straight to the store.
 */
#include "customers/customerview.h"

#include "common/ask.h"
#include "common/monospacefont.h"
#include "common/rowset.h"
#include "common/toolbutton.h"
#include "common/windowcontext.h"
#include "config/textnorm.h"
#include "config/usersettings.h"
#include "customers/customerdialog.h"
#include "rows/rowviews.h"
#include "sending/sending.h"
#include "table/celleditor.h"
#include "table/rowcommands.h"
#include "table/rowview.h"
#include "table/tablefreeze.h"
#include "table/tablewidget.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QGridLayout>
#include <QHeaderView>
#include <QShortcut>
#include <QStatusBar>

#include <algorithm>

namespace {

// The order must match CustomerColumn, since setupTable takes header c for column c.
const QStringList headers = {QStringLiteral("Kimlik No"), QStringLiteral("Ad Soyad"),
                             QStringLiteral("Telefon"),   QStringLiteral("Şehir"),
                             QStringLiteral("İlçe"),      QStringLiteral("Vergi Dairesi"),
                             QStringLiteral("Adres")};
// There is one width for each column before AddressColumn. The address column has none because it
// stretches over the rest.
constexpr std::array<int, AddressColumn> widths = {100, 200, 100, 110, 110, 110};

bool isMonospace(int column) {
    return column == IdentColumn || column == PhoneColumn;
}

// item->column() is known only once the item is in the table, so callers must call setItem before
// this.
void styleCell(QTableWidgetItem *item) {
    if (isMonospace(item->column())) {
        item->setTextAlignment(Qt::AlignCenter);
        item->setFont(monospaceFont());
    }
}

// The icons of one view for the tool buttons: customer view, settings,
// preview and file buttons in that order.
void setToolIcons(Ui::MainWindow &form, const std::array<const char *, 4> &names) {
    // The array order matches the order of names. enter and leave each pass their own set of four.
    const std::array<ToolButton *, 4> buttons = {form.customerViewButton, form.settingsButton,
                                                 form.previewButton, form.pickFileButton};
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setBaseIcon(QIcon(QStringLiteral(":/resources/%1.svg").arg(names[i])));
}

// toLatin1 turns any character outside Latin-1 into '?', so the search compares bytes of the
// normalised text.
QByteArray searchable(QString text) {
    return normalizeText(text).toLatin1();
}

} // namespace

// Dialogs run modally through exec() until setDialogRunner replaces the runner.
CustomerView::CustomerView(WindowContext &context)
    : window(context)
    , runDialog([](CustomerDialog &dialog) { return dialog.exec(); }) {}

void CustomerView::setupTable() {
    Ui::MainWindow &form = window.form();
    // Created as a child of the central widget, so Qt deletes the table with the window.
    customerTable = new QTableWidget(form.centralwidget);
    customerTable->setObjectName(QStringLiteral("customerTable"));
    customerTable->setItemDelegate(new ElidedTipDelegate(customerTable));
    customerTable->setColumnCount(CustomerColumnCount);
    for (int c = 0; c < CustomerColumnCount; ++c) {
        auto *header = new QTableWidgetItem(headers.at(c));
        header->setTextAlignment(Qt::AlignCenter);
        customerTable->setHorizontalHeaderItem(c, header);
    }
    // Only a double click opens an editor, so arrow keys and the shortcuts act on rows without
    // starting an edit.
    customerTable->setEditTriggers(QAbstractItemView::DoubleClicked);
    customerTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    customerTable->setSelectionMode(QAbstractItemView::SingleSelection);
    customerTable->setAlternatingRowColors(false);
    QHeaderView *header = customerTable->horizontalHeader();
    header->setFixedHeight(26);
    header->setMinimumSectionSize(60);
    header->setMaximumSectionSize(300);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(AddressColumn, QHeaderView::Stretch);
    for (size_t c = 0; c < widths.size(); ++c)
        header->resizeSection(int(c), widths[c]);

    // The two views take turns in one place.
    customerTable->hide();
    // The table takes the same grid position and span as form.tableWidget, and enter and leave
    // show only one of the two at a time.
    auto *grid = qobject_cast<QGridLayout *>(form.centralwidget->layout());
    int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
    grid->getItemPosition(grid->indexOf(form.tableWidget), &row, &column, &rowSpan, &columnSpan);
    grid->addWidget(customerTable, row, column, rowSpan, columnSpan);

    // The shortcuts are parented to the window widget, so they fire wherever focus is in the
    // window. That is why they stay disabled while the transaction table is shown.
    const std::array<std::pair<QKeySequence, std::function<void()>>, 6> keys = {{
        {QKeySequence(Qt::CTRL | Qt::Key_N), [this] { newEntry(); }},
        {QKeySequence(Qt::Key_Delete), [this] { removeEntry(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_S), [this] { saveView(); }},
        {QKeySequence(Qt::Key_F3), [this] { useCurrentCustomer(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_F2), [this] { toggle(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_F),
         [this] {
             window.form().searchTextEdit->setFocus(Qt::OtherFocusReason);
             window.form().searchTextEdit->selectAll();
         }},
    }};
    for (size_t i = 0; i < keys.size(); ++i) {
        shortcuts[i] = new QShortcut(keys[i].first, window.windowWidget());
        connect(shortcuts[i], &QShortcut::activated, this, keys[i].second);
    }
    setShortcutsEnabled(false);

    // Every committed cell edit reaches CustomerEntries through onItemChanged. Programmatic fills
    // block this signal so they do not count as edits.
    connect(customerTable, &QTableWidget::itemChanged, this, &CustomerView::onItemChanged);
    connect(customerTable->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            &CustomerView::onEditorClosed);
    load();
}

void CustomerView::setShortcutsEnabled(bool enabled) {
    for (QShortcut *shortcut : shortcuts)
        shortcut->setEnabled(enabled);
}

// Does nothing before setupTable. The row count goes to the status bar only while this view is on
// screen, since that bar otherwise shows the transaction view's count.
void CustomerView::load() {
    if (!customerTable)
        return;
    list.load(window.user()->customers());
    {
        TableFreeze freeze(customerTable);
        customerTable->clearContents();
        customerTable->setRowCount(list.size());
        for (int r = 0; r < list.size(); ++r)
            fillRow(r);
    }
    if (shown && customerTable->isVisible())
        updateRowCount();
}

void CustomerView::fillRow(int row) {
    const CustomerEntry &entry = list.at(row);
    // Without the blocker, each setItem would run onItemChanged and mark a freshly loaded entry as
    // changed.
    const QSignalBlocker blocker(customerTable);
    for (int c = 0; c < CustomerColumnCount; ++c) {
        auto *item = new QTableWidgetItem(entry.cells[size_t(c)]);
        customerTable->setItem(row, c, item);
        styleCell(item);
        // A stored customer keeps the number it is stored under.
        if (c == IdentColumn && entry.isStored())
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    }
}

void CustomerView::onItemChanged(QTableWidgetItem *item) {
    list.setCell(item->row(), item->column(), item->text());
    // The styling calls below change the item and would emit itemChanged again, which would run
    // this slot a second time.
    const QSignalBlocker blocker(customerTable);
    styleCell(item);
}

void CustomerView::onEditorClosed(QWidget *editor) {
    // The closed editor is located by the cell under its centre. If no item is there, nothing is
    // tidied or warned.
    const QModelIndex index = customerTable->indexAt(editor->geometry().center());
    QTableWidgetItem *item = customerTable->item(index.row(), index.column());
    if (!item)
        return;
    const QString text = item->text();
    const QString shownText = cellDisplayText(item->column(), text);
    if (shownText != text) {
        const QSignalBlocker blocker(customerTable);
        item->setText(shownText);
        list.showCell(item->row(), item->column(), shownText);
    }
    // The warning is judged on the text as typed, not on the tidied text. Level 2 is the warning
    // level that CustomerRefusal also uses.
    const QString warning = cellWarning(item->column(), text);
    if (!warning.isEmpty())
        window.showStatus(warning, 2);
}

void CustomerView::editCell(int row, int column) {
    // A refused row hidden by the search must be seen to be corrected.
    customerTable->setRowHidden(row, false);
    customerTable->selectRow(row);
    customerTable->setCurrentCell(row, column);
    // editItem runs only when no editor widget is already open on that cell, so a second call
    // leaves the user's typing alone.
    if (!customerTable->indexWidget(customerTable->currentIndex()))
        customerTable->editItem(customerTable->item(row, column));
}

void CustomerView::newEntry() {
    if (!customerTable)
        return;
    // When the top entry is already blank, no row is added and the focus goes back to that entry's
    // number cell.
    if (list.addBlank()) {
        customerTable->insertRow(0);
        fillRow(0);
        updateRowCount();
    }
    editCell(0, IdentColumn);
}

void CustomerView::removeEntry() {
    const int row = customerTable ? customerTable->currentRow() : -1;
    if (row < 0 || row >= list.size())
        return;
    // The table is never sorted, so table rows and entries share indexes. A stored customer is
    // only queued for deletion here and leaves the store at the next save.
    list.remove(row);
    customerTable->removeRow(row);
    updateRowCount();
    window.showStatus(QStringLiteral("Müşteri silindi."), 1);
}

bool CustomerView::save() {
    if (!customerTable)
        return false;
    // An open editor commits its text.
    customerTable->setCurrentItem(nullptr);
    const std::optional<CustomerRefusal> refusal = list.save(*window.user());
    if (!refusal)
        return true;
    window.showStatus(refusal->message, refusal->level);
    // Only an entry refusal (level 2) with a row opens that cell. A store error (level 3) or a
    // failed deletion (row -1) is only shown.
    if (refusal->row >= 0 && refusal->level == 2)
        editCell(refusal->row, refusal->column);
    return false;
}

bool CustomerView::saveAndReload() {
    if (!save())
        return false;
    // The reload takes the store's order and marks newly written entries as stored, which locks
    // their number cells.
    load();
    window.updateCustomerCompleter();
    return true;
}

void CustomerView::reportSaved() {
    window.showStatus(QStringLiteral("Müşteri bilgileri kaydedildi."), 1);
}

void CustomerView::saveView() {
    if (!customerTable || !saveAndReload())
        return;
    reportSaved();
    customerTable->clearFocus();
    // Clearing the current cell after a save leaves no row selected in the reloaded table.
    customerTable->setCurrentCell(-1, -1);
}

// Does nothing while a send is in progress, or without a current row.
void CustomerView::useCurrentCustomer() {
    if (window.sending().refuseWhileBusy())
        return;
    const int row = customerTable ? customerTable->currentRow() : -1;
    if (row < 0 || row >= list.size())
        return;
    customerTable->setCurrentItem(nullptr);
    // The number is parsed from the cell now, before a save can reorder the rows. The name is
    // taken raw and normalised only when the transaction row is added.
    qint64 ident = list.at(row).customer().ident;
    QString name = list.at(row).cells[NameColumn];
    // Only changed entries prompt this question, so queued deletions alone do not. After "No", the
    // edits stay in the list, but enter() reloads the table and drops them the next time the view
    // opens.
    if (list.hasChangedEntries()) {
        const Question question{
            QMessageBox::Question, QStringLiteral("Kaydet"),
            QStringLiteral("Müşteri bilgilerinde değişiklik yaptınız. Kaydetmek istiyor musunuz?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes};
        const QMessageBox::StandardButton answer = ask().question(window.windowWidget(), question);
        if (answer == QMessageBox::Yes) {
            if (!saveAndReload())
                return;
            reportSaved();
            // The reload sorts by name: the chosen customer is found by
            // number, not by the row it sat in.
            const int saved = list.rowOfIdent(ident);
            if (saved >= 0)
                name = list.at(saved).cells[NameColumn];
        } else if (answer != QMessageBox::No) {
            return;
        }
    }
    leave();
    window.rowCommands().addRowForCustomer(customerName(name), ident);
}

void CustomerView::toggle() {
    Ui::MainWindow &form = window.form();
    // The search box serves both views, so it is cleared on every switch, and applyFilter's hidden
    // rows come back on the next load.
    form.searchTextEdit->clear();
    if (customerTable && customerTable->isVisible())
        customerTable->setCurrentItem(nullptr);
    if (!shown) {
        enter();
        return;
    }
    bool saved = false;
    // Queued deletions count here too, so leaving after only removing rows still asks. "No"
    // reloads the table, which discards every unsaved edit and deletion.
    if (list.hasChanges()) {
        const Question question{
            QMessageBox::Question, QStringLiteral("Değişiklikler"),
            QStringLiteral("Müşteri tablosunda değişiklik yaptınız. Kaydetmek ister misiniz?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes};
        const QMessageBox::StandardButton answer = ask().question(window.windowWidget(), question);
        if (answer == QMessageBox::Yes) {
            if (!saveAndReload())
                return;
            saved = true;
        } else if (answer == QMessageBox::No) {
            load();
        } else {
            return;
        }
    }
    leave();
    // After the counter, which clears the bar.
    if (saved)
        reportSaved();
}

void CustomerView::enter() {
    Ui::MainWindow &form = window.form();
    // shown is set before load() so that load updates the row count once the table is visible.
    shown = true;
    window.clearMessage();
    form.tableWidget->hide();
    form.statusTable->hide();
    if (customerTable) {
        // Each entry starts from the store, so customers saved through editCustomer while the view
        // was hidden appear.
        load();
        customerTable->show();
        customerTable->setFocus(Qt::OtherFocusReason);
        if (customerTable->rowCount() > 0) {
            customerTable->selectRow(0);
            customerTable->setCurrentCell(0, 0);
        }
        updateRowCount();
    }
    setToolIcons(form, {"list", "save", "del", "add"});
    for (QWidget *widget :
         {static_cast<QWidget *>(form.groupFrame), static_cast<QWidget *>(form.laborFrame),
          static_cast<QWidget *>(form.filterTextEdit)})
        widget->setEnabled(false);
    // The shortcuts stay off if setupTable never ran.
    setShortcutsEnabled(customerTable != nullptr);
}

void CustomerView::leave() {
    Ui::MainWindow &form = window.form();
    shown = false;
    if (customerTable)
        customerTable->hide();
    form.tableWidget->show();
    form.statusTable->show();
    // The status bar gets the transaction table's row count back.
    window.view().updateRowCount();
    setToolIcons(form, {"customer", "settings", "magnifier", "fileopen"});
    // Leaving also enables the file, preview, send and settings buttons, which enter() did not
    // disable.
    for (QWidget *widget :
         {static_cast<QWidget *>(form.groupFrame), static_cast<QWidget *>(form.laborFrame),
          static_cast<QWidget *>(form.filterTextEdit), static_cast<QWidget *>(form.pickFileButton),
          static_cast<QWidget *>(form.previewButton), static_cast<QWidget *>(form.sendButton),
          static_cast<QWidget *>(form.settingsButton)})
        widget->setEnabled(true);
    form.tableWidget->setFocus(Qt::OtherFocusReason);
    // Resets the window's cell-editing state, then commits and closes any open editor on the
    // transaction table before it takes focus back.
    window.cellEditing().editState = 0;
    form.tableWidget->commitAndCloseEditor();
    if (customerTable)
        setShortcutsEnabled(false);
}

void CustomerView::editCustomer(const QList<int> &rowIndexes) {
    // Two or more selected rows open nothing. An index that is missing or out of range opens an
    // empty dialog for a new customer.
    if (rowIndexes.size() > 1)
        return;
    UserSettings &user = *window.user();
    Customer customer;
    bool isNew = true;
    const QList<Row> &rows = window.rowSet().rows;
    if (rowIndexes.size() == 1 && rowIndexes.first() >= 0 && rowIndexes.first() < rows.size()) {
        const Row &row = rows.at(rowIndexes.first());
        customer.name = QString::fromUtf8(row.names.value(0));
        customer.ident = row.id();
        // A found customer replaces what the row shows and switches the dialog to its
        // existing-customer question. A stored ident of 0 means none was found.
        const Customer stored = user.storedBuyer(customer.ident, customer.name);
        if (stored.ident != 0) {
            customer = stored;
            isNew = false;
        }
    }
    CustomerDialog dialog(&user, window.windowWidget());
    dialog.setCustomer(customer, isNew);
    // A dialog closed without OK, or accepted but not confirmed, saves nothing.
    if (runDialog(dialog) != QDialog::Accepted || !dialog.isConfirmed())
        return;
    Customer edited = dialog.customer();
    // A number of 0 or less is refused before the store is touched, with a warning (level 2).
    if (edited.ident <= 0) {
        window.showStatus(
            QStringLiteral("Müşteri bilgileri kaydedilemedi. TC numarası gereklidir. "), 2);
        return;
    }
    // The name is stored in the same normalised form that the table path uses.
    edited.name = customerName(edited.name);
    QString error;
    if (!user.saveCustomer(edited, true, &error)) {
        qWarning() << "Customer not saved:" << error;
        window.showStatus(QStringLiteral("Müşteri bilgileri kaydedilemedi!"), 3);
        return;
    }
    window.showStatus(QStringLiteral("Müşteri bilgileri kaydedildi."), 1);
    // The customer table is not refreshed here. It shows this customer at its next load.
    window.updateCustomerCompleter();
}

void CustomerView::applyFilter(const QString &text) {
    if (!customerTable)
        return;
    // A row stays visible when any cell contains any of the words. With the words "ALI" and
    // "ANKARA", a row whose city matches is shown even without "ALI". No words show every row.
    const QByteArrayList words = filterWords(text);
    for (int r = 0; r < customerTable->rowCount(); ++r) {
        bool holds = words.isEmpty();
        for (int c = 0; c < CustomerColumnCount && !holds; ++c) {
            const QTableWidgetItem *item = customerTable->item(r, c);
            const QByteArray cell = searchable(item ? item->text() : QString());
            holds = std::any_of(words.begin(), words.end(),
                                [&cell](const QByteArray &word) { return cell.contains(word); });
        }
        customerTable->setRowHidden(r, !holds);
    }
}

void CustomerView::updateRowCount() {
    // The count includes rows that the search has hidden.
    if (customerTable)
        window.showRowCount(QStringLiteral("Toplam %1 müşteri").arg(customerTable->rowCount()));
}
