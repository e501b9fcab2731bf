#pragma once

// A shown main window for the keyboard and editing tests, with helpers that
// press keys where the clerk's keyboard focus is.

#include "desktopfixture.h"
#include "import/statementimport.h"
#include "mainwindow.h"
#include "table/celleditor.h"
#include "table/tableitem.h"
#include "table/tablewidget.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QTest>

class KeysTestWindow {
public:
    KeysTestWindow() {
        window.resize(1280, 700);
        window.show();
        window.activateWindow();
        exposed = QTest::qWaitForWindowActive(&window);
        table()->setFocus(Qt::OtherFocusReason);
    }

    bool isReady() const { return exposed; }
    MainWindow &operator*() { return window; }
    MainWindow *operator->() { return &window; }
    TableWidget *table() { return window.form().tableWidget; }
    QList<Row> &rows() { return window.rowSet().rows; }
    int editState() { return window.cellEditing().editState; }

    // The fixture statement's rows, shown.
    void importStatement() {
        QVERIFY(importStatements(window, {DesktopFixture::statement(QStringLiteral(
                                             "statements/statement-utf8-semicolon.csv"))}));
        table()->setFocus(Qt::OtherFocusReason);
    }

    // The row shown in a table row.
    Row &rowAt(int tableRow) {
        return rows()[static_cast<TableItem *>(table()->item(tableRow, 0))->rowIndex()];
    }

    // A key pressed and released where the keyboard focus is, then the posted
    // events delivered.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget *target = QApplication::focusWidget();
        QVERIFY2(target, "no widget has the keyboard focus");
        QTest::keyClick(target, Qt::Key(key), modifiers);
        // Qt Test releases the modifier keys reporting them still held; a
        // plain release tells the application that they are up again.
        if (modifiers != Qt::NoModifier && QApplication::focusWidget())
            QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Shift);
        QCoreApplication::processEvents();
    }

    // The table has the keys. The offscreen platform leaves a closed popup
    // (a completer's list, a menu) the active window, so the window takes
    // the activation back first.
    void takeKeys() {
        if (!window.isActiveWindow()) {
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        table()->setFocus(Qt::OtherFocusReason);
    }

    void makeCurrent(int tableRow, int column) {
        takeKeys();
        table()->setCurrentCell(tableRow, column);
    }

    QWidget *cellWidget(int tableRow, int column) { return table()->cellWidget(tableRow, column); }

private:
    MainWindow window;
    bool exposed = false;
};
