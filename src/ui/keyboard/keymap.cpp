/*
 * Turns a key code, its modifiers and a KeyContext into a KeyAction, decides which commands must
 * wait on row changes, and decides what an unmodified key does on the table, a popup list or a
 * cell editor. All of it is pure functions with no shared state. mapKey tests the special keys in
 * a fixed order before falling through to the function keys and then the Ctrl letters. editorKey
 * does the same for Escape, Return, Space and the arrows, leaving every other key to mapKey
 * through HandleKey.
 */
#include "keyboard/keymap.h"

namespace {

// Key_Enter is the keypad's Enter, so both Enter keys map alike.
bool isReturn(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The send keys that act on every shown row.
KeyAction sendAll(int mode, bool shift) {
    return {KeyCommand::SendAll, shift, mode};
}

// The keys that run the same command whatever else is held.
KeyAction functionKey(int key, bool ctrl, bool shift) {
    switch (key) {
    case Qt::Key_F1:
        return {KeyCommand::ShowOverlay};
    case Qt::Key_F2:
        return {ctrl ? KeyCommand::CustomerView : KeyCommand::EditCustomer};
    case Qt::Key_F3:
        return {KeyCommand::AddRow};
    case Qt::Key_F4:
        return {KeyCommand::PickFiles};
    case Qt::Key_F5:
        return {KeyCommand::Refresh};
    case Qt::Key_F6:
        return {KeyCommand::ResetFilters};
    case Qt::Key_F7:
        return {KeyCommand::SourceData, ctrl};
    case Qt::Key_F8:
        return {KeyCommand::Preview};
    case Qt::Key_F9:
        return sendAll(0, shift);
    case Qt::Key_F10:
        return sendAll(2, shift);
    case Qt::Key_F11:
        return ctrl ? sendAll(1, shift) : KeyAction{};
    case Qt::Key_F12:
        return {KeyCommand::Settings, ctrl && shift};
    default:
        return {};
    }
}

// Reached only with Ctrl held and after the special keys. Shift matters only to S. Ctrl+C maps to
// Copy only while the table has focus, so an editor keeps its own copy.
KeyAction ctrlLetter(int key, bool shift, const KeyContext &context) {
    switch (key) {
    case Qt::Key_A:
        return {KeyCommand::SelectAll};
    case Qt::Key_C:
        return context.tableHasFocus ? KeyAction{KeyCommand::Copy} : KeyAction{};
    case Qt::Key_E:
        return {KeyCommand::CustomerView};
    case Qt::Key_F:
        return {KeyCommand::FocusSearch};
    case Qt::Key_J:
        return {KeyCommand::ResetFilters};
    case Qt::Key_K:
        return {KeyCommand::SourceData, true};
    case Qt::Key_N:
        return {KeyCommand::AddRow};
    case Qt::Key_O:
        return {KeyCommand::PickFiles};
    case Qt::Key_P:
        return {KeyCommand::Preview};
    case Qt::Key_R:
        return {KeyCommand::Refresh};
    case Qt::Key_S:
        return sendAll(0, shift);
    default:
        return {};
    }
}

} // namespace

// Order decides ties. Escape ignores every modifier, Backspace needs Alt, and then come Return,
// Delete, T, the function keys and the Ctrl letters. For example, Ctrl+Shift+Return gives
// SendSelection with flag true and mode 2.
KeyAction mapKey(int key, Qt::KeyboardModifiers modifiers, const KeyContext &context) {
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;
    if (key == Qt::Key_Escape)
        return {KeyCommand::Escape};
    if (key == Qt::Key_Backspace)
        return alt ? KeyAction{KeyCommand::DeleteDrafts, shift} : KeyAction{};
    if (isReturn(key)) {
        if (ctrl)
            return {KeyCommand::SendSelection, shift, 2};
        // The keypad flag of Enter counts as a modifier here.
        if (modifiers == Qt::NoModifier && context.noGroupRows)
            return {KeyCommand::AddRow};
        return {};
    }
    if (key == Qt::Key_Delete) {
        if (ctrl)
            return {KeyCommand::ClearTable, shift};
        return context.tableHasFocus ? KeyAction{KeyCommand::DeleteRows} : KeyAction{};
    }
    // T is matched before the Ctrl letters, so Ctrl+T without the exact Ctrl+Shift+Alt set returns
    // None here.
    if (key == Qt::Key_T)
        return context.exactlyCtrlShiftAlt ? KeyAction{KeyCommand::AddTestData} : KeyAction{};
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return functionKey(key, ctrl, shift);
    if (ctrl)
        return ctrlLetter(key, shift, context);
    return {};
}

// The commands not listed here, such as Escape, ShowOverlay, CustomerView, EditCustomer,
// SourceData, SelectAll, Copy and FocusSearch, run without waiting.
bool changesRows(KeyCommand command) {
    switch (command) {
    case KeyCommand::DeleteDrafts:
    case KeyCommand::SendSelection:
    case KeyCommand::SendAll:
    case KeyCommand::AddRow:
    case KeyCommand::ClearTable:
    case KeyCommand::DeleteRows:
    case KeyCommand::PickFiles:
    case KeyCommand::Refresh:
    case KeyCommand::ResetFilters:
    case KeyCommand::Preview:
    case KeyCommand::AddTestData:
    case KeyCommand::Settings: // removing a carat finds every row's lines again
        return true;
    default:
        return false;
    }
}

namespace {

// Line and EditableCombo take typed text, so Enter opens text editing on them. A Combo or Spin
// gets focus from the table, and Enter ends the edit once inside it.
EditorKey enterKey(KeyPlace place, EditorClass editor) {
    const bool typed = editor == EditorClass::Line || editor == EditorClass::EditableCombo;
    switch (place) {
    case KeyPlace::Table:
        return typed ? EditorKey::EditText : EditorKey::FocusEditor;
    case KeyPlace::Popup:
        return EditorKey::EndEditAndPass;
    case KeyPlace::Editor:
        return typed ? EditorKey::EditText : EditorKey::EndEdit;
    }
    // Reached only for a KeyPlace value outside its three enumerators.
    return EditorKey::Pass;
}

// Space opens the popup of either combo kind. On other editors it focuses the editor from the
// table or ends the edit inside it. In a popup it becomes a posted Return, so it picks the entry.
EditorKey spaceKey(KeyPlace place, EditorClass editor) {
    const bool combo = editor == EditorClass::Combo || editor == EditorClass::EditableCombo;
    switch (place) {
    case KeyPlace::Table:
        return combo ? EditorKey::OpenPopup : EditorKey::FocusEditor;
    case KeyPlace::Popup:
        return EditorKey::PostReturn;
    case KeyPlace::Editor:
        return combo ? EditorKey::OpenPopup : EditorKey::EndEdit;
    }
    return EditorKey::Pass;
}

} // namespace

// Outside a popup, Left and Right become posted Backtab and Tab, which move between cells. Inside
// a popup the list moves itself. Up and Down leave only a typed editor to the table.
EditorKey editorKey(int key, KeyPlace place, EditorClass editor) {
    switch (key) {
    case Qt::Key_Escape:
        return place == KeyPlace::Table   ? EditorKey::RestoreCell
               : place == KeyPlace::Popup ? EditorKey::ClosePopup
                                          : EditorKey::EndEdit;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return enterKey(place, editor);
    case Qt::Key_Space:
        return spaceKey(place, editor);
    case Qt::Key_Left:
        return place == KeyPlace::Popup ? EditorKey::Pass : EditorKey::PostBacktab;
    case Qt::Key_Right:
        return place == KeyPlace::Popup ? EditorKey::Pass : EditorKey::PostTab;
    case Qt::Key_Up:
    case Qt::Key_Down:
        return place == KeyPlace::Editor &&
                       (editor == EditorClass::Line || editor == EditorClass::EditableCombo)
                   ? EditorKey::LeaveToTable
                   : EditorKey::Pass;
    default:
        return EditorKey::HandleKey;
    }
}
