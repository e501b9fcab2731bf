#include "sendingfixture.h"
#include "conditionwait.h"

#include "config/clock.h"
#include "config/integrationseam.h"
#include "invoice/integrationfactory.h"
#include "link/desktoplink.h"
#include "mainwindow.h"
#include "rows/sendplan.h"
#include "table/celleditor.h"
#include "table/tablewidget.h"
#include "ui_mainwindow.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

bool SendingFixture::start() {
    fixture = std::make_unique<DesktopFixture>();
    if (!fixture->isValid() || !standIn.start())
        return false;
    installIntegrationFactory();
    setUiHooks(&hooks);
    return true;
}

void SendingFixture::stop() {
    // Undoes start: the hooks go first, then the factory is reset to empty.
    setUiHooks(nullptr);
    setIntegrationFactory({});
}

std::unique_ptr<MainWindow> SendingFixture::openWindow(int type) {
    auto window = std::make_unique<MainWindow>();
    sendsteps::talkTo(*window, standIn.baseUrl(), type);
    if (!sendsteps::importTestStatement(*window))
        return nullptr;
    window->resize(1280, 700);
    window->show();
    window->activateWindow();
    // The clearing comes after the import, so requests made while importing are not counted by the
    // test.
    standIn.requests.clear();
    standIn.edmDocuments.clear();
    answers.questions.clear();
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    return window;
}

namespace sendsteps {

void talkTo(MainWindow &window, const QString &url, int type) {
    for (const char *key : {"url.edm.prod", "url.edm.test", "url.uyum.prod", "url.uyum.test"})
        window.config().params.insert(QString::fromLatin1(key), url);
    UserSettings *user = window.user();
    user->user = QStringLiteral("demo");
    user->pass = QStringLiteral("secret");
    CompanyInfo &company = user->company;
    company.taxNo = QStringLiteral("9876543210");
    company.company = QStringLiteral("Altın Kuyumculuk");
    company.address = QStringLiteral("Çarşı Cad. No:5");
    company.cityName = QStringLiteral("İstanbul");
    company.district = QStringLiteral("Fatih");
    company.taxOffice = QStringLiteral("Beyazıt");
    company.phone = QStringLiteral("02120000000");
    company.email = QStringLiteral("info@example.com.tr");
    // The client is created last, after the credentials and company are filled, and is handed the
    // same user settings.
    user->integration = createIntegration(type, user);
}

bool importTestStatement(MainWindow &window) {
    return importOnFixtureDay(window, DesktopFixture::statement(QStringLiteral(
                                          "statements/statement-utf8-semicolon.csv")));
}

bool importOnFixtureDay(MainWindow &window, const QString &path) {
    // Pinned to noon only for the import; reset runs whether the import succeeded or not.
    Clock::setNow(QDateTime(DesktopFixture::today(), QTime(12, 0)));
    const bool imported = importStatements(window, {path});
    Clock::reset();
    return imported;
}

bool showActive(MainWindow &window) {
    window.resize(1280, 700);
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

bool focusTable(MainWindow &window) {
    TableWidget *table = window.form().tableWidget;
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return false;
    table->setFocus(Qt::OtherFocusReason);
    return QTest::qWaitFor([table] { return table->hasFocus(); }, kConditionWaitMs);
}

void issueAll(MainWindow &window) {
    QTest::keyClick(window.form().tableWidget, Qt::Key_F11,
                    Qt::ControlModifier | Qt::ShiftModifier);
}

bool upload(MainWindow &window, ScriptedAsk &answers, const QStringList &paths) {
    QJsonArray uploaded;
    for (const QString &path : paths) {
        QFile file(path);
        // A file that cannot be opened returns false before anything is sent to the link.
        if (!file.open(QIODevice::ReadOnly))
            return false;
        uploaded.append(QJsonObject{{"filename", QFileInfo(path).fileName()},
                                    {"data", QString::fromLatin1(file.readAll().toBase64())}});
    }
    // With two questions already asked, the wait below ends when a third arrives.
    const qsizetype asked = answers.questions.size();
    // Prepended so this Yes answers the upload's question even when other answers are already
    // scripted.
    answers.answers.prepend(QMessageBox::Yes);
    Clock::setNow(QDateTime(DesktopFixture::today(), QTime(12, 0)));
    window.link()->handleMessage(QString::fromUtf8(
        QJsonDocument(QJsonObject{{"files", uploaded}}).toJson(QJsonDocument::Compact)));
    // The files are imported as soon as the question is answered.
    const bool imported = waitUntil([&] { return answers.questions.size() > asked; });
    Clock::reset();
    return imported;
}

int rowsIn(MainWindow &window, RowState state) {
    int count = 0;
    for (const Row &row : window.rowSet().rows)
        count += row.state() == state ? 1 : 0;
    return count;
}

int unknownRows(MainWindow &window) {
    int count = 0;
    for (const Row &row : window.rowSet().rows)
        count += isSendUnknown(row) ? 1 : 0;
    return count;
}

QSet<QString> rowEttns(MainWindow &window) {
    QSet<QString> ettns;
    for (const Row &row : window.rowSet().rows) {
        // Rows without an ETTN are skipped, and a repeated ETTN appears once in the set.
        if (!row.invoice->ettn.isEmpty())
            ettns.insert(QString::fromUtf8(row.invoice->ettn));
    }
    return ettns;
}

void typeIdentity(MainWindow &window, const QString &text, int tableRow) {
    TableWidget *table = window.form().tableWidget;
    // QVERIFY returns from this void helper on failure, so later steps do not run.
    QVERIFY(focusTable(window));
    table->setCurrentCell(tableRow, 2);
    // A sender saved under two numbers offers them; the clerk types another.
    // The offscreen platform hands the activation to the menu and not back.
    if (QMenu *menu = window.cellEditing().openIdentityMenu()) {
        QTest::keyClick(menu, Qt::Key_Escape);
        QVERIFY(sendsteps::showActive(window));
    }
    QTest::keyClick(table, Qt::Key_Return);
    auto *editor = qobject_cast<QLineEdit *>(table->openEditor());
    QVERIFY(editor);
    // Selecting all makes the typed text replace the old value.
    editor->selectAll();
    typeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // Waits until no editor remains open, which shows the Return committed the edit.
    QTRY_VERIFY_WITH_TIMEOUT(!table->openEditor(), kConditionWaitMs);
}

} // namespace sendsteps
