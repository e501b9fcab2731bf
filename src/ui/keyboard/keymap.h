#pragma once

#include <Qt>

// The window's keyboard map as plain decisions, so that every key can be
// checked as a table without a window.

// What a key of the table or of a cell editor asks the window to do.
enum class KeyCommand {
    None,
    Escape,        // leave editing, clear the current cell or refocus
    DeleteDrafts,  // flag: without asking
    SendSelection, // mode 2 on the selection or the shown rows; flag: without asking
    SendAll,       // current cell and selection cleared first; flag: without asking
    AddRow,
    ClearTable, // flag: the wider variant, without asking
    DeleteRows,
    ShowOverlay,
    CustomerView,
    EditCustomer,
    PickFiles,
    Refresh,
    ResetFilters,
    SourceData, // flag: the whole raw text
    Preview,
    Settings, // flag: with the parsing tab
    SelectAll,
    Copy,
    FocusSearch,
    AddTestData,
};

struct KeyAction {
    KeyCommand command = KeyCommand::None;
    bool flag = false;
    // The send mode of SendAll and SendSelection.
    int mode = 0;
};

// What the map needs to know besides the key.
struct KeyContext {
    bool tableHasFocus = false;
    // No row passes the status switches.
    bool noGroupRows = false;
    // Exactly Ctrl, Shift and Alt are held now (read through holdsExactly).
    bool exactlyCtrlShiftAlt = false;
};

// The command of a key pressed with these modifiers; None leaves the key to
// the widget. Letters are matched by key code, so Shift does not change them.
KeyAction mapKey(int key, Qt::KeyboardModifiers modifiers, const KeyContext &context);

// Whether the command changes rows or the lists that index them, and so
// must wait while an integrator call or a rate fetch is in progress.
bool changesRows(KeyCommand command);

// Where an unmodified key arrived.
enum class KeyPlace { Table, Popup, Editor };

// The current cell's editor: a read-only line edit, an editable combo box,
// a combo box to choose from, or a spin box.
enum class EditorClass { Line, EditableCombo, Combo, Spin };

// What an unmodified key on the table, a popup list or a cell editor does.
enum class EditorKey {
    HandleKey,   // the keyboard map decides
    Pass,        // the widget takes it
    RestoreCell, // the cell drops its editor and shows its text again
    ClosePopup,
    EndEdit,
    EndEditAndPass, // end editing and let the popup choose its entry too
    EditText,       // the table's own text editor opens on the cell
    FocusEditor,
    OpenPopup,
    PostReturn, // a Return goes to the popup
    PostBacktab,
    PostTab,
    LeaveToTable, // the editor lets the key travel on to the table
};

EditorKey editorKey(int key, KeyPlace place, EditorClass editor);
