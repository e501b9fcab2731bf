#pragma once

// What the window's sends against the SOAP stand-in need: the data
// directory, the stand-in, the real integrator clients and scripted
// questions, and the steps each of those tests takes.

#include "common/desktopuihooks.h"
#include "desktopfixture.h"
#include "soapstandin.h"
#include "statement/row.h"

#include <QSet>
#include <QString>

#include <memory>

class MainWindow;

class SendingFixture {
public:
    // For initTestCase: false when the data directory or the stand-in failed.
    bool start();
    // For cleanupTestCase.
    void stop();
    // For init: each test starts from payments never sent.
    bool forgetSends() { return fixture->forgetSends(); }

    // A window, shown and active, whose user talks to the stand-in through
    // the real client of integrator type, with the test statement imported;
    // what the stand-in received and was asked so far is forgotten. Null
    // when a step failed.
    std::unique_ptr<MainWindow> openWindow(int type);

    std::unique_ptr<DesktopFixture> fixture;
    SoapStandIn standIn;
    ScriptedAsk answers;
    DesktopUiHooks hooks;
};

// The steps and counts of those tests.
namespace sendsteps {

// The user's settings that reach the stand-in at url through the real
// client of that integrator type.
void talkTo(MainWindow &window, const QString &url, int type);
// Imports the test statement on the fixture's day, whose rates the data
// directory holds; the requests then carry the real time, which the
// stand-in checks as the integrator does.
bool importTestStatement(MainWindow &window);
// Imports the statement file on the fixture's day (importTestStatement).
bool importOnFixtureDay(MainWindow &window, const QString &path);
// Shows the window at the tests' size; false when it did not become active.
bool showActive(MainWindow &window);
// The table holds the keyboard's focus, its window active again: a dialog
// closed just before hands the activation back late under load.
bool focusTable(MainWindow &window);
// Ctrl+Shift+F11: every ready row issued without the send's own question.
void issueAll(MainWindow &window);
// The files relayed from a phone as one upload and imported at the clerk's
// Yes, scripted first in answers; false when the question never came.
bool upload(MainWindow &window, ScriptedAsk &answers, const QStringList &paths);

// The Kimlik No of a table row typed over, as the clerk corrects it.
void typeIdentity(MainWindow &window, const QString &text, int tableRow = 0);

int rowsIn(MainWindow &window, RowState state);
// The rows whose load got no answer (BELİRSİZ).
int unknownRows(MainWindow &window);
QSet<QString> rowEttns(MainWindow &window);

} // namespace sendsteps
