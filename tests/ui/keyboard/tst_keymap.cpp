// The keyboard map as tables: which command each key runs under which
// modifiers, and what an unmodified key does on the table, a popup list and
// a cell editor.

#include "keyboard/keymap.h"

#include <QTest>

// These four types are declared as metatypes so that QTest data columns can hold them and QFETCH
// can read them back.
Q_DECLARE_METATYPE(KeyAction)
Q_DECLARE_METATYPE(KeyPlace)
Q_DECLARE_METATYPE(EditorClass)
Q_DECLARE_METATYPE(EditorKey)

namespace {

// Short names for the modifiers keep each table row on a single line.
constexpr auto none = Qt::NoModifier;
constexpr auto ctrl = Qt::ControlModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto alt = Qt::AltModifier;
constexpr auto keypad = Qt::KeypadModifier;

// Builds an expected action. flag and mode default to false and 0, as most rows expect. In the
// rows, mode 0 comes from F9 and Ctrl+S, 1 from Ctrl+F11, and 2 from F10 and Ctrl+Return.
KeyAction act(KeyCommand command, bool flag = false, int mode = 0) {
    return {command, flag, mode};
}

} // namespace

// Checks mapKey and editorKey as plain functions of their inputs, with no window and no widgets.
class TestKeyMap : public QObject {
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void rowChangingCommands();
    void editorKeys_data();
    void editorKeys();
};

void TestKeyMap::keys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("tableHasFocus");
    QTest::addColumn<bool>("noGroupRows");
    QTest::addColumn<bool>("exactlyCtrlShiftAlt");
    QTest::addColumn<KeyAction>("expected");
    using C = KeyCommand;
    // The row helper sets the three context flags by default: the table has focus, group rows may
    // be there, and the key is not exactly Ctrl+Shift+Alt. Only the rows that differ pass them.
    const auto row = [](const char *name, int key, Qt::KeyboardModifiers modifiers,
                        KeyAction expected, bool focus = true, bool noGroup = false,
                        bool exact = false) {
        QTest::newRow(name) << key << modifiers << focus << noGroup << exact << expected;
    };
    row("Escape", Qt::Key_Escape, none, act(C::Escape));
    row("Shift+Escape", Qt::Key_Escape, shift, act(C::Escape));
    row("Alt+Backspace asks", Qt::Key_Backspace, alt, act(C::DeleteDrafts, false));
    // In several rows Shift turns the flag on. Alt+Backspace gives false, and adding Shift gives
    // true.
    row("Alt+Shift+Backspace does not ask", Qt::Key_Backspace, alt | shift,
        act(C::DeleteDrafts, true));
    row("Backspace alone", Qt::Key_Backspace, none, act(C::None));
    row("Ctrl+Return sends the selection", Qt::Key_Return, ctrl, act(C::SendSelection, false, 2));
    // The keypad modifier makes no difference here: Ctrl+Shift+Enter gives the same command and
    // mode as Ctrl+Return, with Shift setting the flag.
    row("Ctrl+Shift+Enter", Qt::Key_Enter, ctrl | shift | keypad, act(C::SendSelection, true, 2));
    row("Return, no group rows", Qt::Key_Return, none, act(C::AddRow), true, true);
    // Return maps to AddRow only when noGroupRows is set. Keypad Enter and Shift+Return give None
    // even then.
    row("Return, rows pass", Qt::Key_Return, none, act(C::None));
    row("keypad Enter, no group rows", Qt::Key_Enter, keypad, act(C::None), true, true);
    row("Shift+Return, no group rows", Qt::Key_Return, shift, act(C::None), true, true);
    row("Ctrl+Delete asks", Qt::Key_Delete, ctrl, act(C::ClearTable, false));
    row("Ctrl+Shift+Delete", Qt::Key_Delete, ctrl | shift, act(C::ClearTable, true));
    row("Delete on the table", Qt::Key_Delete, none, act(C::DeleteRows));
    // When the table does not have the focus, Delete and Ctrl+C give None, so the editor keeps
    // those keys.
    row("Delete in an editor", Qt::Key_Delete, none, act(C::None), false);
    row("Shift+Delete on the table", Qt::Key_Delete, shift, act(C::DeleteRows));
    row("F1", Qt::Key_F1, none, act(C::ShowOverlay));
    row("Ctrl+F1", Qt::Key_F1, ctrl, act(C::ShowOverlay));
    row("F2", Qt::Key_F2, none, act(C::EditCustomer));
    row("Ctrl+F2", Qt::Key_F2, ctrl, act(C::CustomerView));
    row("F3", Qt::Key_F3, none, act(C::AddRow));
    row("Shift+F3", Qt::Key_F3, shift, act(C::AddRow));
    row("F4", Qt::Key_F4, none, act(C::PickFiles));
    row("F5", Qt::Key_F5, none, act(C::Refresh));
    row("F6", Qt::Key_F6, none, act(C::ResetFilters));
    row("F7", Qt::Key_F7, none, act(C::SourceData, false));
    row("Ctrl+F7", Qt::Key_F7, ctrl, act(C::SourceData, true));
    row("F8", Qt::Key_F8, none, act(C::Preview));
    row("F9", Qt::Key_F9, none, act(C::SendAll, false, 0));
    row("Shift+F9", Qt::Key_F9, shift, act(C::SendAll, true, 0));
    row("F10", Qt::Key_F10, none, act(C::SendAll, false, 2));
    // F11 alone does nothing; only with Ctrl does it give SendAll with mode 1.
    row("F11", Qt::Key_F11, none, act(C::None));
    row("Ctrl+F11", Qt::Key_F11, ctrl, act(C::SendAll, false, 1));
    row("Ctrl+Shift+F11", Qt::Key_F11, ctrl | shift, act(C::SendAll, true, 1));
    row("F12", Qt::Key_F12, none, act(C::Settings, false));
    row("Ctrl+F12", Qt::Key_F12, ctrl, act(C::Settings, false));
    row("Shift+F12", Qt::Key_F12, shift, act(C::Settings, false));
    // Settings sets its flag only when Ctrl and Shift are both down; either one alone leaves it
    // false.
    row("Ctrl+Shift+F12", Qt::Key_F12, ctrl | shift, act(C::Settings, true));
    row("Ctrl+A", Qt::Key_A, ctrl, act(C::SelectAll));
    row("A", Qt::Key_A, none, act(C::None));
    row("Ctrl+C on the table", Qt::Key_C, ctrl, act(C::Copy));
    row("Ctrl+C in an editor", Qt::Key_C, ctrl, act(C::None), false);
    row("Ctrl+E", Qt::Key_E, ctrl, act(C::CustomerView));
    row("Ctrl+F", Qt::Key_F, ctrl, act(C::FocusSearch));
    row("Ctrl+J", Qt::Key_J, ctrl, act(C::ResetFilters));
    row("Ctrl+K", Qt::Key_K, ctrl, act(C::SourceData, true));
    row("Ctrl+N", Qt::Key_N, ctrl, act(C::AddRow));
    row("Ctrl+Shift+N", Qt::Key_N, ctrl | shift, act(C::AddRow));
    row("N", Qt::Key_N, none, act(C::None));
    row("Alt+N", Qt::Key_N, alt, act(C::None));
    row("Ctrl+O", Qt::Key_O, ctrl, act(C::PickFiles));
    row("Ctrl+P", Qt::Key_P, ctrl, act(C::Preview));
    row("Ctrl+R", Qt::Key_R, ctrl, act(C::Refresh));
    row("Ctrl+S", Qt::Key_S, ctrl, act(C::SendAll, false, 0));
    row("Ctrl+Shift+S", Qt::Key_S, ctrl | shift, act(C::SendAll, true, 0));
    // This is the only row that sets exactlyCtrlShiftAlt in the context. Without Alt, as in the
    // two rows after it, T gives None.
    row("Ctrl+Shift+Alt+T", Qt::Key_T, ctrl | shift | alt, act(C::AddTestData), true, false, true);
    row("Ctrl+Shift+T", Qt::Key_T, ctrl | shift, act(C::None));
    row("Ctrl+T", Qt::Key_T, ctrl, act(C::None));
    // Ctrl+Z and Tab give None, which leaves them to the widgets.
    row("Ctrl+Z", Qt::Key_Z, ctrl, act(C::None));
    row("Tab", Qt::Key_Tab, none, act(C::None));
}

void TestKeyMap::keys() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, tableHasFocus);
    QFETCH(bool, noGroupRows);
    QFETCH(bool, exactlyCtrlShiftAlt);
    QFETCH(KeyAction, expected);
    const KeyAction action =
        mapKey(key, modifiers, KeyContext{tableHasFocus, noGroupRows, exactlyCtrlShiftAlt});
    // The fields are compared one by one, so a failure shows which of command, flag or mode
    // differs.
    QCOMPARE(int(action.command), int(expected.command));
    QCOMPARE(action.flag, expected.flag);
    QCOMPARE(action.mode, expected.mode);
}

// Every command in the first list must report that it changes rows, Refresh and PickFiles among
// them, and every command in the second list must report that it does not. A failure message gives
// the command's number.
void TestKeyMap::rowChangingCommands() {
    for (KeyCommand command :
         {KeyCommand::AddRow, KeyCommand::DeleteRows, KeyCommand::ClearTable, KeyCommand::SendAll,
          KeyCommand::SendSelection, KeyCommand::DeleteDrafts, KeyCommand::PickFiles,
          KeyCommand::AddTestData, KeyCommand::Refresh})
        QVERIFY2(changesRows(command), qPrintable(QString::number(int(command))));
    for (KeyCommand command :
         {KeyCommand::Escape, KeyCommand::ShowOverlay, KeyCommand::Copy, KeyCommand::SelectAll,
          KeyCommand::SourceData, KeyCommand::FocusSearch})
        QVERIFY2(!changesRows(command), qPrintable(QString::number(int(command))));
}

// An EditorKey comes from three inputs: the key, the place that has the focus, and the class of
// the cell's editor.
void TestKeyMap::editorKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<KeyPlace>("place");
    QTest::addColumn<EditorClass>("editor");
    QTest::addColumn<EditorKey>("expected");
    using K = EditorKey;
    using P = KeyPlace;
    using E = EditorClass;
    const auto row = [](const char *name, int key, P place, E editor, K expected) {
        QTest::newRow(name) << key << place << editor << expected;
    };
    row("Escape on the table", Qt::Key_Escape, P::Table, E::Spin, K::RestoreCell);
    row("Escape in a popup", Qt::Key_Escape, P::Popup, E::Combo, K::ClosePopup);
    row("Escape in an editor", Qt::Key_Escape, P::Editor, E::Line, K::EndEdit);
    // On the table, Return gives EditText for a line cell or an editable combo, and FocusEditor
    // for a spin or combo cell.
    row("Return on a line cell", Qt::Key_Return, P::Table, E::Line, K::EditText);
    row("Enter on an editable combo", Qt::Key_Enter, P::Table, E::EditableCombo, K::EditText);
    row("Return on a spin cell", Qt::Key_Return, P::Table, E::Spin, K::FocusEditor);
    row("Return on a combo cell", Qt::Key_Return, P::Table, E::Combo, K::FocusEditor);
    row("Return in a popup", Qt::Key_Return, P::Popup, E::Combo, K::EndEditAndPass);
    row("Return in a line editor", Qt::Key_Return, P::Editor, E::Line, K::EditText);
    // In an editor, Return ends editing for a spin box or a combo box, while a line editor keeps
    // it for its text.
    row("Return in a spin box", Qt::Key_Return, P::Editor, E::Spin, K::EndEdit);
    row("Return in a combo box", Qt::Key_Return, P::Editor, E::Combo, K::EndEdit);
    row("Space on a spin cell", Qt::Key_Space, P::Table, E::Spin, K::FocusEditor);
    // On the table, Space opens the popup of a combo cell, whether or not the combo is editable,
    // but only focuses a spin cell's editor.
    row("Space on a combo cell", Qt::Key_Space, P::Table, E::Combo, K::OpenPopup);
    row("Space on an editable combo", Qt::Key_Space, P::Table, E::EditableCombo, K::OpenPopup);
    row("Space in a popup", Qt::Key_Space, P::Popup, E::Combo, K::PostReturn);
    row("Space in a combo box", Qt::Key_Space, P::Editor, E::Combo, K::OpenPopup);
    row("Space in a spin box", Qt::Key_Space, P::Editor, E::Spin, K::EndEdit);
    // Left and Right post Backtab and Tab from the table and from an editor alike. In a popup they
    // pass through to the list.
    row("Left on the table", Qt::Key_Left, P::Table, E::Line, K::PostBacktab);
    row("Left in an editor", Qt::Key_Left, P::Editor, E::Spin, K::PostBacktab);
    row("Left in a popup", Qt::Key_Left, P::Popup, E::Combo, K::Pass);
    row("Right on the table", Qt::Key_Right, P::Table, E::Combo, K::PostTab);
    row("Right in an editor", Qt::Key_Right, P::Editor, E::Line, K::PostTab);
    row("Right in a popup", Qt::Key_Right, P::Popup, E::Combo, K::Pass);
    row("Up on the table", Qt::Key_Up, P::Table, E::Line, K::Pass);
    row("Down in a popup", Qt::Key_Down, P::Popup, E::Combo, K::Pass);
    // Up and Down leave a line editor or an editable combo for the table. They pass through to a
    // spin box or a combo box, where they step.
    row("Up in a line editor", Qt::Key_Up, P::Editor, E::Line, K::LeaveToTable);
    row("Down in an editable combo", Qt::Key_Down, P::Editor, E::EditableCombo, K::LeaveToTable);
    row("Up in a spin box steps", Qt::Key_Up, P::Editor, E::Spin, K::Pass);
    row("Down in a combo box", Qt::Key_Down, P::Editor, E::Combo, K::Pass);
    // Keys that no other row names, such as F3, Delete or a digit, fall to HandleKey.
    row("F3 in an editor", Qt::Key_F3, P::Editor, E::Spin, K::HandleKey);
    row("Delete on the table", Qt::Key_Delete, P::Table, E::Line, K::HandleKey);
    row("a digit in a spin box", Qt::Key_8, P::Editor, E::Spin, K::HandleKey);
}

void TestKeyMap::editorKeys() {
    QFETCH(int, key);
    QFETCH(KeyPlace, place);
    QFETCH(EditorClass, editor);
    QFETCH(EditorKey, expected);
    QCOMPARE(int(editorKey(key, place, editor)), int(expected));
}

// QTEST_APPLESS_MAIN creates no application object, since mapKey, editorKey and changesRows need
// no widgets.
QTEST_APPLESS_MAIN(TestKeyMap)
#include "tst_keymap.moc"
