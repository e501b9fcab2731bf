/*
 * Steers the main table's mouse and keyboard events between the table, the current cell's editor
 * and a combo box's popup. filter sorts events by type and hands presses and key presses to
 * pointerOrKey. pointerOrKey classifies the current cell's editor and lets editorKey choose an
 * action for the key. It drives window.cellEditing()'s editState, where 1 means the editor has
 * focus and 0 means the table leads. Keys that no editor takes go to handleKey, which turns key
 * and modifiers into a KeyAction through mapKey; run then dispatches that action to sending, row
 * commands, the view, the importer or the customer view. F1's overlay is shown by a command and
 * hidden when F1 is released.
 */
#include "keyboard/keyboardmap.h"

#include "common/busyguard.h"
#include "common/modifiers.h"
#include "common/rowset.h"
#include "common/windowcontext.h"
#include "customers/customerview.h"
#include "import/statementimport.h"
#include "keyboard/shortcutoverlay.h"
#include "sending/sending.h"
#include "table/celleditor.h"
#include "table/cellwidgets.h"
#include "table/rowcommands.h"
#include "table/rowview.h"
#include "table/tableitem.h"
#include "table/tableselection.h"
#include "table/tablewidget.h"
#include "ui_mainwindow.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>

// The overlay is parented to the window widget, which owns and deletes it.
KeyboardMap::KeyboardMap(WindowContext &context)
    : window(context)
    , table(context.form().tableWidget)
    , overlay(new ShortcutOverlay(context.windowWidget())) {}

// The key carries no modifiers and a count of 1. Because it is posted, it arrives after the
// current event has finished. The true result lets callers return it directly as "event taken".
bool KeyboardMap::postKeyEvent(QObject *receiver, QEvent::Type type, int key) {
    QCoreApplication::postEvent(receiver,
                                new QKeyEvent(type, key, Qt::NoModifier, QString(), false, 1));
    return true;
}

// A true answer keeps the event from watched. Combined with ignore(), the event can still travel
// on to the parent.
bool KeyboardMap::filter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        // They travel on to the parent: a wheel never changes an editor's value.
        event->ignore();
        return true;
    // Only F1's release is handled here; every other release goes on to watched.
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_F1)
            return false;
        // While F1 is held the keyboard repeats it; only letting go hides.
        if (!key->isAutoRepeat())
            overlay->hide();
        return true;
    }
    // Selecting all of a spin box's text on focus lets typing replace the value. Focus itself
    // still proceeds.
    case QEvent::FocusIn:
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(watched))
            spin->selectAll();
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
        return pointerOrKey(watched, event);
    default:
        return false;
    }
}

bool KeyboardMap::pointerOrKey(QObject *watched, QEvent *event) {
    const bool keyPress = event->type() == QEvent::KeyPress;
    // The inner line edit of a spin box or combo box: presses go on to the
    // editor itself, keys reach the line edit first.
    if (qobject_cast<QLineEdit *>(watched) && !qobject_cast<LineEdit *>(watched)) {
        event->ignore();
        // Presses are stopped at the inner line edit but left ignored, so they travel on to the
        // editor; key presses reach the line edit.
        return !keyPress;
    }
    auto *view = qobject_cast<QAbstractItemView *>(watched);
    auto *current = dynamic_cast<TableItem *>(table->currentItem());
    QWidget *editor = current ? current->cellWidget.data() : nullptr;
    CellEditing &editing = window.cellEditing();
    auto *key = keyPress ? static_cast<QKeyEvent *>(event) : nullptr;
    // When the current cell has no editor, events outside a view are ignored and kept only while
    // editState is nonzero. On a view, only key presses count, and they go to handleKey.
    if (!editor) {
        if (!view) {
            event->ignore();
            return editing.editState != 0;
        }
        return key && handleKey(key);
    }
    // Events on some widget other than the current cell's editor or a view are left alone.
    if (!view && watched != editor) {
        event->ignore();
        return false;
    }
    auto *line = qobject_cast<LineEdit *>(editor);
    auto *combo = qobject_cast<ComboBox *>(editor);
    const bool spin = qobject_cast<QAbstractSpinBox *>(editor) != nullptr;
    // Editors of other classes get no special handling.
    if (!line && !spin && !combo)
        return false;
    const EditorClass kind = line                  ? EditorClass::Line
                             : spin                ? EditorClass::Spin
                             : combo->isEditable() ? EditorClass::EditableCombo
                                                   : EditorClass::Combo;
    // The table's own events count only while the table has focus.
    if (view == table && !table->hasFocus())
        return false;

    // editState 1 marks that the editor, not the table, now has the keyboard.
    const auto focusEditor = [&] {
        editor->setFocus(Qt::OtherFocusReason);
        editing.editState = 1;
    };
    const auto editText = [&] {
        if (line)
            editing.editLineText(line);
        else
            editing.editComboText(combo);
    };
    // A press on the editor itself, or on a view while editing, moves focus into the editor. The
    // press is still delivered.
    if (event->type() == QEvent::MouseButtonPress) {
        if (!view || editing.editState != 0)
            focusEditor();
        return false;
    }
    // A double click on a line edit or an editable combo starts text editing and is consumed. On
    // other editors it only gives them focus and the click passes on.
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (kind == EditorClass::Line || kind == EditorClass::EditableCombo) {
            editText();
            return true;
        }
        focusEditor();
        return false;
    }
    // key is non-null here because both mouse cases returned above. Any modifier except the
    // keypad's sends the key to the command map, so Ctrl+Return maps there, while keypad Enter
    // reaches editorKey.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return handleKey(key);

    // place tells editorKey where the key came from: the table, a popup view, or the editor itself
    // (no view).
    const KeyPlace place = view == table ? KeyPlace::Table
                           : view        ? KeyPlace::Popup
                                         : KeyPlace::Editor;
    switch (editorKey(key->key(), place, kind)) {
    case EditorKey::HandleKey:
        return handleKey(key);
    case EditorKey::Pass:
        return false;
    // The cell's text is put back and editing ends without writing.
    case EditorKey::RestoreCell:
        editing.editState = 0;
        editing.restoreCellText(current);
        return true;
    case EditorKey::ClosePopup:
        editing.editState = 0;
        if (combo)
            combo->hidePopup();
        return true;
    // EndEdit consumes the key; EndEditAndPass also lets the table act on it, for example to move.
    case EditorKey::EndEdit:
        editing.endCellEdit();
        return true;
    case EditorKey::EndEditAndPass:
        editing.endCellEdit();
        return false;
    case EditorKey::EditText:
        editText();
        return true;
    case EditorKey::FocusEditor:
        focusEditor();
        return true;
    case EditorKey::OpenPopup:
        combo->showPopup();
        return true;
    // Return is posted to the view, while Tab and Backtab are posted to the table. That way the
    // table moves its current cell only after this event is done.
    case EditorKey::PostReturn:
        return postKeyEvent(view, QEvent::KeyPress, Qt::Key_Return);
    case EditorKey::PostBacktab:
        return postKeyEvent(table, QEvent::KeyPress, Qt::Key_Backtab);
    case EditorKey::PostTab:
        return postKeyEvent(table, QEvent::KeyPress, Qt::Key_Tab);
    // With editState at 0 the table leads again. The ignored key skips the editor and may travel
    // on to the parent.
    case EditorKey::LeaveToTable:
        editing.editState = 0;
        event->ignore();
        return true;
    }
    return false;
}

// The context records whether the table has focus, whether there are no group rows, and whether
// Ctrl, Shift and Alt are held together and alone.
bool KeyboardMap::handleKey(QKeyEvent *event) {
    const KeyContext context{
        table->hasFocus(), window.rowSet().groupRows.isEmpty(),
        holdsExactly(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)};
    const KeyAction action = mapKey(event->key(), event->modifiers(), context);
    if (action.command == KeyCommand::None)
        return false;
    // The waiting call holds indexes into the rows: nothing may move them.
    if (!(changesRows(action.command) && window.sending().refuseWhileBusy()))
        run(action);
    // A mapped key is reported as handled even when sending refused its command.
    return true;
}

// Each press backs off one level. With two or more rows selected it ends the cell edit and keeps
// the current item selected. With a current row it clears the current cell. With neither it
// scrolls to the top.
void KeyboardMap::escape() {
    window.cellEditing().editState = 0;
    if (selectedRowCount(*table) >= 2) {
        window.cellEditing().endCellEdit();
        if (QTableWidgetItem *item = table->currentItem(); item && !item->isSelected())
            table->setCurrentItem(item);
    } else if (table->currentRow() >= 0) {
        table->setCurrentCell(-1, -1);
    } else {
        table->scrollToTop();
    }
}

void KeyboardMap::run(const KeyAction &action) {
    RowCommands &commands = window.rowCommands();
    switch (action.command) {
    case KeyCommand::None:
        break;
    case KeyCommand::Escape:
        escape();
        break;
    case KeyCommand::SendAll:
        // Every shown row: the current cell and the selection go first.
        window.cellEditing().editState = 0;
        // The last argument is read at dispatch time: whether exactly Ctrl, Shift and Alt are
        // held.
        window.sending().sendShownRows(
            action.mode, action.flag,
            holdsExactly(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier));
        break;
    case KeyCommand::SendSelection:
        window.sending().sendInvoices(action.mode, action.flag);
        break;
    case KeyCommand::DeleteDrafts:
        window.sending().deleteSelectedDrafts(action.flag);
        break;
    case KeyCommand::AddRow:
        commands.addRow();
        break;
    case KeyCommand::ClearTable:
        window.view().clearTable(action.flag);
        break;
    case KeyCommand::DeleteRows:
        commands.deleteSelectedRows();
        break;
    case KeyCommand::ShowOverlay:
        overlay->showOver();
        break;
    case KeyCommand::CustomerView:
        window.customers().toggle();
        break;
    case KeyCommand::EditCustomer:
        window.editCustomer();
        break;
    case KeyCommand::PickFiles:
        window.importer().pickFiles();
        break;
    // editState is cleared both before and after the refresh, so it is 0 whatever the refresh
    // leaves behind.
    case KeyCommand::Refresh:
        window.cellEditing().editState = 0;
        window.view().refresh();
        window.cellEditing().editState = 0;
        break;
    case KeyCommand::ResetFilters:
        window.view().resetFilters();
        break;
    case KeyCommand::SourceData:
        commands.showSourceData(action.flag);
        break;
    case KeyCommand::Preview:
        window.sending().showPreview();
        break;
    case KeyCommand::Settings:
        window.showSettings(action.flag);
        break;
    case KeyCommand::SelectAll:
        commands.selectAllRows();
        break;
    case KeyCommand::Copy:
        commands.copySelection();
        break;
    case KeyCommand::FocusSearch:
        window.form().searchTextEdit->setFocus(Qt::OtherFocusReason);
        // Selecting all of the search text lets the next typed text replace it.
        window.form().searchTextEdit->selectAll();
        break;
    case KeyCommand::AddTestData:
        window.importer().addTestData();
        break;
    }
}
