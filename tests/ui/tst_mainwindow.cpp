// The main window against a fixture data directory: start-up, the failed
// configuration start, and statement import through the file dialog, with a
// reader that never finishes.

#include "conditionwait.h"
#include "desktopfixture.h"
#include "import/statementimport.h"
#include "mainwindow.h"
#include "rows/columnwidths.h"
#include "statement/statementfiles.h"
#include "table/rowview.h"
#include "table/tableitem.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

// Qt Test case for the main window. initTestCase sets up the fixture data directory once, and each
// test builds its own MainWindow on it.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void startsOnTheShippedData();
    void importKeysOpenTheDialog();
    void failedConfigurationDisablesEverything_data();
    void failedConfigurationDisablesEverything();
    void importsStatementFiles_data();
    void importsStatementFiles();
    void importedAgainCountsPayments();
    void pickedFolderIsRemembered();
    void cancelledDialogChangesNothing();
    void unreadableFileIsSkipped();
    void stuckFileLeavesTheWindowAnswering();
    void longParseLeavesTheWindowAnswering();
    void filesWithoutRowsNamed();
    void unreadFilesNamed_data();
    void unreadFilesNamed();
    void columnWidthRule_data();
    void columnWidthRule();
    void columnsFollowTheTableWidth();
    void statusLevels();

private:
    // Kept for the whole run; pickedFolderIsRemembered reads its config directory.
    std::unique_ptr<DesktopFixture> fixture;
};

void TestMainWindow::initTestCase() {
    fixture = std::make_unique<DesktopFixture>();
    QVERIFY(fixture->isValid());
}

// On the shipped configuration the window starts initialized. The table and the status table each
// have 13 columns, the first column is 105 px wide, the level is 3 and the counter shows no
// records.
void TestMainWindow::startsOnTheShippedData() {
    MainWindow window;
    QVERIFY(window.config().initialized);
    Ui::MainWindow &form = window.form();
    QCOMPARE(window.windowTitle(), QStringLiteral("Orvantis"));
    QCOMPARE(form.tableWidget->columnCount(), 13);
    QCOMPARE(form.statusTable->columnCount(), 13);
    QCOMPARE(form.tableWidget->horizontalHeaderItem(3)->text(), QStringLiteral("Tutar"));
    QCOMPARE(form.tableWidget->horizontalHeader()->sectionSize(0), 105);
    QCOMPARE(form.levelSlider->value(), 3);
    QVERIFY(form.tableWidget->isEnabled());
    QVERIFY(form.pickFileButton->isEnabled());
    const auto *counter = window.findChild<QLabel *>(QStringLiteral("statusInfoLabel"));
    QVERIFY(counter);
    QCOMPARE(counter->text(), QStringLiteral("Toplam 0 kayıt"));
    // QVERIFY2 prints the missing object name on failure.
    for (const char *name :
         {"customerViewButton", "pickFileButton", "previewButton", "sendButton", "settingsButton",
          "readySwitch", "pendingSwitch", "invoicedSwitch", "draftSwitch", "filteredSwitch",
          "removedSwitch", "levelSlider", "searchTextEdit", "filterTextEdit", "tableWidget",
          "statusTable", "filterFrame", "groupFrame", "laborFrame"})
        QVERIFY2(window.findChild<QWidget *>(QLatin1String(name)), name);
}

void TestMainWindow::importKeysOpenTheDialog() {
    ScriptedAsk answers;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // F4 and Ctrl+O must each open the file dialog. ScriptedAsk records both, and the first asks
    // with the supported extensions as filter.
    QTest::keyClick(window.form().tableWidget, Qt::Key_F4);
    QTest::keyClick(window.form().tableWidget, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(answers.fileQuestions.size(), 2);
    QCOMPARE(answers.fileQuestions.at(0).filter,
             QStringLiteral("Desteklenen Dosyalar (*.pdf *.xls *.xlsx *.csv *.txt *.htm *.html)"));
}

// Three broken starts: no conf.db, a conf.db holding text that is not a database, and a working
// store whose passkey file is removed after a password was saved. The message column may hold %1,
// filled with the passkey path.
void TestMainWindow::failedConfigurationDisablesEverything_data() {
    const QString unopened = QStringLiteral("Konfigürasyon Hatası: Veritabanı açılamadı!");
    QTest::addColumn<QByteArray>("confDb");
    QTest::addColumn<bool>("keyLost");
    QTest::addColumn<QString>("message"); // %1: the key file
    QTest::newRow("missing") << QByteArray() << false << unopened;
    QTest::newRow("broken") << QByteArray("this is not an SQLite database, only text") << false
                            << unopened;
    QTest::newRow("password key lost")
        << QByteArray() << true
        << QStringLiteral("Konfigürasyon Hatası: Kayıtlı parolaların anahtarı okunamıyor. %1 "
                          "dosyasını user.db ile aynı yedekten geri yükleyin.");
}

void TestMainWindow::failedConfigurationDisablesEverything() {
    QFETCH(QByteArray, confDb);
    QFETCH(bool, keyLost);
    QFETCH(QString, message);
    DataDir broken;
    // An empty confDb means no conf.db file is written at all.
    if (!confDb.isEmpty()) {
        QFile file(broken.file(QStringLiteral("conf.db")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(confDb);
    }
    if (keyLost) {
        // writeShipped gives a working data directory. Saving a password through a Config and then
        // removing the passkey file leaves a saved password that cannot be read.
        QVERIFY(broken.writeShipped());
        {
            Config store(false);
            store.defaultUser.pass = QStringLiteral("parola");
            QVERIFY(store.saveUserSettings(0));
        }
        QVERIFY(QFile::remove(broken.file(QStringLiteral("passkey"))));
        // The window logs a critical message naming the passkey; ignoreMessage expects it so it
        // does not fail the test.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("passkey")));
    }
    // Fills %1 with the passkey file's path in the lost-key row.
    message = message.arg(broken.file(QStringLiteral("passkey")));
    MainWindow window;
    QVERIFY(!window.config().initialized);
    QStatusBar *bar = window.statusBar();
    QCOMPARE(bar->currentMessage(), message);
    // The error colour in the style sheet is the one statusLevels expects for level 3.
    QVERIFY(bar->styleSheet().contains(QStringLiteral("#E74C3C")));
    Ui::MainWindow &form = window.form();
    // Every listed control must be disabled, and the table gets no columns.
    for (QWidget *control : QList<QWidget *>{
             form.filterFrame, form.groupFrame, form.laborFrame, form.tableWidget, form.sendButton,
             form.previewButton, form.pickFileButton, form.settingsButton, form.customerViewButton})
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    QCOMPARE(form.tableWidget->columnCount(), 0);
    QVERIFY(!window.senderNames());
    // The message stays: nothing replaces it once the event loop runs.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(bar->currentMessage(), message);
    // The import keys do nothing either.
    ScriptedAsk answers;
    // Sent to the window itself; ScriptedAsk must record no file dialog.
    QTest::keyClick(&window, Qt::Key_F4);
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    QVERIFY(answers.fileQuestions.isEmpty());
}

// Each row names a fixture statement and the fewest rows it must give.
void TestMainWindow::importsStatementFiles_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("minimumRows");
    QTest::newRow("csv") << "statements/statement-utf8-semicolon.csv" << 3;
    QTest::newRow("xlsx") << "tables/statement.xlsx" << 3;
    QTest::newRow("pdf") << "statements/statement-multipage.pdf" << 2;
}

void TestMainWindow::importsStatementFiles() {
    QFETCH(QString, file);
    QFETCH(int, minimumRows);
    ScriptedAsk answers;
    answers.files.append({DesktopFixture::statement(file)});
    MainWindow window;
    // The file queued in ScriptedAsk is picked through the button, and the test waits until
    // reading ends. Rows must have 13 cells, the raw text must be kept and at least one valid
    // row's selected line must have a product price.
    QTest::mouseClick(window.form().pickFileButton, Qt::LeftButton);
    QVERIFY(waitUntil([&window] { return !window.importer().isReading(); }));
    const RowSet &data = window.rowSet();
    QVERIFY2(data.rows.size() >= minimumRows, qPrintable(QString::number(data.rows.size())));
    QVERIFY(!data.rawText.isEmpty());
    int priced = 0;
    for (const Row &row : data.rows) {
        QCOMPARE(row.cells.size(), 13);
        if (!row.invalid && row.selected() && row.selected()->productPrice > 0)
            ++priced;
    }
    QVERIFY(priced > 0);
    // The table shows the rows the default view lets through, each cell
    // from its row.
    QTableWidget *table = window.form().tableWidget;
    QCOMPARE(table->rowCount(), data.shownRows.size());
    QVERIFY(table->rowCount() > 0);
    // TableItem keeps its row index, so cell (0,3) can be checked against the cells of its own row
    // in the row set.
    const auto *first = static_cast<TableItem *>(table->item(0, 3));
    QCOMPARE(first->text(), data.rows.at(first->rowIndex()).cells.at(3));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("statusInfoLabel"))->text(),
             QStringLiteral("Toplam %1 kayıt").arg(table->rowCount()));
}

void TestMainWindow::importedAgainCountsPayments() {
    // Four payments and a fee that left the account.
    const QString statement =
        DesktopFixture::statement(QStringLiteral("statements/statement-utf8-semicolon.csv"));
    MainWindow window;
    window.show();
    // Each importStatements call must report success. Importing the same file a second time adds
    // no rows, and the status names the four payments already present.
    QVERIFY(importStatements(window, {statement}));
    const qsizetype rows = window.rowSet().rows.size();
    QVERIFY(importStatements(window, {statement}));
    QCOMPARE(window.rowSet().rows.size(), rows);
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("4 satır zaten tabloda olduğu için yeniden eklenmedi."));

    // A payment's row deleted is no longer shown, yet it is in the table.
    QTableWidget *table = window.form().tableWidget;
    const int shown = table->rowCount();
    table->setFocus();
    table->setCurrentCell(0, 0);
    // Delete removes the current row from the table. The row stays in the row set, since the next
    // import still finds four payments there, one of them counted as deleted.
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(table->rowCount(), shown - 1);
    QVERIFY(importStatements(window, {statement}));
    QCOMPARE(window.rowSet().rows.size(), rows);
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("4 satır zaten tabloda olduğu için yeniden eklenmedi (1 tanesi "
                            "silinmiş satır)."));
}

void TestMainWindow::pickedFolderIsRemembered() {
    ScriptedAsk answers;
    const QString csv =
        DesktopFixture::statement(QStringLiteral("statements/statement-utf8-semicolon.csv"));
    // The first answer picks the csv. The second is empty, a cancelled dialog, so the second
    // question is only checked for its starting folder and caption.
    answers.files = {{csv}, {}};
    {
        MainWindow window;
        window.importer().pickFiles();
    }
    MainWindow restarted;
    restarted.importer().pickFiles();
    QCOMPARE(answers.fileQuestions.size(), 2);
    QCOMPARE(answers.fileQuestions.at(1).dir, QFileInfo(csv).absolutePath());
    QCOMPARE(answers.fileQuestions.at(1).caption, QStringLiteral("Dosya Seç"));
    QVERIFY(QFile::exists(fixture->configDir() + QStringLiteral("/Taluvex/Orvantis.conf")));
}

void TestMainWindow::cancelledDialogChangesNothing() {
    ScriptedAsk answers;
    // With nothing queued the dialog is cancelled. The folder set beforehand must stay, and no
    // rows or raw text are added.
    setLastImportDir(QStringLiteral("/nowhere/before"));
    MainWindow window;
    window.importer().pickFiles();
    QCOMPARE(answers.fileQuestions.size(), 1);
    QCOMPARE(lastImportDir(), QStringLiteral("/nowhere/before"));
    QVERIFY(window.rowSet().rows.isEmpty());
    QVERIFY(window.rowSet().rawText.isEmpty());
}

void TestMainWindow::unreadableFileIsSkipped() {
    MainWindow window;
    // The missing path comes first and is skipped, and the csv after it still gives at least three
    // rows.
    QVERIFY(importStatements(window, {QStringLiteral("/no/such/statement.csv"),
                                      DesktopFixture::statement(QStringLiteral(
                                          "statements/statement-utf8-semicolon.csv"))}));
    QVERIFY(window.rowSet().rows.size() >= 3);
}

void TestMainWindow::stuckFileLeavesTheWindowAnswering() {
    // Points the statement reader variable at a helper that hangs on this HTML file. The previous
    // value is put back at the end.
    const QByteArray savedReader = qgetenv("ORVANTIS_STATEMENT_READER");
    qputenv("ORVANTIS_STATEMENT_READER", ORVANTIS_HANGING_READER);
    QTemporaryDir dir;
    const QString stuck = dir.filePath(QStringLiteral("döngü.html"));
    QFile file(stuck);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<table><tr><td>HANG<svg>");
    file.close();
    MainWindow window;
    // The statement.readtimeout parameter is set to 2000, and the stuck file must then fail with a
    // timeout while the test waits.
    window.config().params.insert(QStringLiteral("statement.readtimeout"), QStringLiteral("2000"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.importer().importFiles(
        {DesktopFixture::statement(QStringLiteral("statements/statement-utf8-semicolon.csv")),
         stuck});
    QVERIFY(window.importer().isReading());
    QVERIFY(window.busyGuard().isBusy());

    // While the helper spins, the window takes keys and shows the progress.
    QVERIFY(waitUntil([&window] {
        // Progress shows the second of two files, the stuck one, while reading goes on.
        return window.statusBar()->currentMessage() == QStringLiteral("Dosyalar okunuyor: 2 / 2");
    }));
    QLineEdit *search = window.form().searchTextEdit;
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("AYSE"));
    QCOMPARE(search->text(), QStringLiteral("AYSE"));
    QVERIFY(window.importer().isReading());
    // Ctrl+A then Delete clears the field, showing that editing keys still reach it during the
    // read.
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(search, Qt::Key_Delete);
    QVERIFY(search->text().isEmpty());

    // Generous: only a hang fails it.
    QVERIFY(waitUntil([&window] { return !window.importer().isReading(); }));
    QVERIFY(!window.busyGuard().isBusy());
    QVERIFY(window.rowSet().rows.size() >= 3);
    // Only the stuck file is named, and the csv's rows are kept.
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("döngü.html okunamadı: süre doldu"));
    qputenv("ORVANTIS_STATEMENT_READER", savedReader);
}

namespace {

// The processes this one has started and not yet collected.
int childProcesses() {
    // Reads /proc/self/task/<tid>/children for each thread, a Linux file listing child PIDs
    // separated by spaces. A non-empty list holds one more PID than spaces: "1201 1205" gives 2.
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        // A thread can end between the listing and the open; its file is skipped.
        if (!children.open(QIODevice::ReadOnly))
            continue;
        // simplified() drops the trailing space and collapses runs, so counting spaces gives the
        // exact PID count.
        const QByteArray pids = children.readAll().simplified();
        if (!pids.isEmpty())
            count += int(pids.count(' ')) + 1;
    }
    return count;
}

} // namespace

// A file whose one line takes the parser seconds: once the helper has
// answered, the rows are parsed off the window's thread, and the window
// takes keys meanwhile.
void TestMainWindow::longParseLeavesTheWindowAnswering() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uzun.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray description = "ODEME ";
    // 4 << 20 is 4194304 bytes. The description grows past that in a single csv row whose amount
    // is 1.250,00.
    while (description.size() < (4 << 20))
        description += "KAR BAL OYA EDA ILK ";
    file.write("Tarih;Aciklama;Tutar;Bakiye\n02.11.2026;" + description + ";1.250,00;9.000,00\n");
    file.close();
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.importer().importFiles({path});
    QVERIFY(window.importer().isReading());

    // The helper has answered and is gone; the parse goes on.
    QVERIFY(
        waitUntil([&window] { return childProcesses() == 0 || !window.importer().isReading(); }));
    QVERIFY(window.importer().isReading());
    QVERIFY(window.busyGuard().isBusy());
    QLineEdit *search = window.form().searchTextEdit;
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("AYSE"));
    QCOMPARE(search->text(), QStringLiteral("AYSE"));
    QVERIFY(window.importer().isReading());

    // Generous: only a hang fails it.
    QVERIFY(waitUntil([&window] { return !window.importer().isReading(); }));
    QVERIFY(!window.busyGuard().isBusy());
    QCOMPARE(window.rowSet().rows.size(), 1);
    // 1.250,00 is stored as 125000, the amount in hundredths.
    QCOMPARE(window.rowSet().rows.first().amount, 125000);
}

// The status bar names every file that gave no rows, with why: a PDF
// without dated lines, and a file whose lines were all a dollar account's
// (that alone, not "no dated lines").
void TestMainWindow::filesWithoutRowsNamed() {
    // A csv whose header names a USD account and holds one row. It must give no rows, and its
    // message names only the foreign account, not missing dated lines.
    QTemporaryDir dir;
    const QString dollars = dir.filePath(QStringLiteral("dolar.csv"));
    QFile file(dollars);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Hesap;Vadesiz USD 1002\nTarih;Aciklama;Tutar;Bakiye\n"
               "02.02.2024;SWIFT JOHN SMITH;1.000,00;5.000,00\n");
    file.close();
    MainWindow window;
    QVERIFY(importStatements(
        window,
        {DesktopFixture::statement(QStringLiteral("statements/statement-utf8-semicolon.csv")),
         DesktopFixture::statement(QStringLiteral("statements/statement-nodates.pdf")), dollars}));
    QVERIFY(window.rowSet().rows.size() >= 3);
    // Files are named in import order, joined by "; ".
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("statement-nodates.pdf okunamadı: tarihli işlem satırı yok; "
                            "dolar.csv içindeki döviz/altın hesabı okunmadı"));
}

// Each row puts one cause on ekstre.xls and expects its message. hesap.csv is read without fault
// and adds nothing, so the row with no failure and no notes expects an empty message.
void TestMainWindow::unreadFilesNamed_data() {
    QTest::addColumn<ReadFailure>("failure");
    QTest::addColumn<bool>("foreignAccount");
    QTest::addColumn<bool>("undirected");
    QTest::addColumn<QString>("message");
    QTest::newRow("read") << ReadFailure::None << false << false << QString();
    QTest::newRow("encrypted") << ReadFailure::Encrypted << false << false
                               << QStringLiteral("ekstre.xls okunamadı: şifreli dosya");
    QTest::newRow("Excel 95") << ReadFailure::OldWorkbook << false << false
                              << QStringLiteral(
                                     "ekstre.xls okunamadı: Excel 97 öncesi XLS dosyası");
    QTest::newRow("limit") << ReadFailure::Limit << false << false
                           << QStringLiteral("ekstre.xls okunamadı: okuma sınırı aşıldı");
    QTest::newRow("foreign account")
        << ReadFailure::None << true << false
        << QStringLiteral("ekstre.xls içindeki döviz/altın hesabı okunmadı");
    QTest::newRow("amounts without direction")
        << ReadFailure::None << false << true
        << QStringLiteral("ekstre.xls içinde gelen ve giden tutarlar ayırt edilemedi: "
                          "satırları gözden geçirin");
}

void TestMainWindow::unreadFilesNamed() {
    QFETCH(ReadFailure, failure);
    QFETCH(bool, foreignAccount);
    QFETCH(bool, undirected);
    QFETCH(QString, message);
    FileReading read;
    read.name = QStringLiteral("hesap.csv");
    FileReading file;
    file.name = QStringLiteral("ekstre.xls");
    file.failure = failure;
    file.notes.foreignAccount = foreignAccount;
    file.notes.undirectedAmounts = undirected;
    // A file read without fault and without notes is never named, so only ekstre.xls can appear.
    QCOMPARE(unreadFilesMessage({read, file}), message);
    // Two files that gave nothing are both named.
    FileReading other = file;
    other.name = QStringLiteral("ikinci.xls");
    // With two failing files, the second message repeats the first with the other name, joined by
    // "; ".
    if (!message.isEmpty())
        QCOMPARE(unreadFilesMessage({file, other}),
                 message + QStringLiteral("; ") +
                     QString(message).replace(QStringLiteral("ekstre"), QStringLiteral("ikinci")));
}

// columnWidthRule passes 1465 as the configured total and 250 as the sender column, so the slack
// is 250 / 5 = 50. Up to 12 px past the slack the change is 0. Beyond that it is the distance past
// the slack: 1465+50+13 gives 13, 1465-50-13 gives -13 and 1262 gives 1262-1465+50 = -153.
void TestMainWindow::columnWidthRule_data() {
    QTest::addColumn<int>("tableWidth");
    QTest::addColumn<int>("change");
    // 1465 configured in all, a fifth of the sender column is 50.
    QTest::newRow("as configured") << 1465 << 0;
    QTest::newRow("12 px beyond the slack") << 1465 + 50 + 12 << 0;
    QTest::newRow("13 px beyond the slack") << 1465 + 50 + 13 << 13;
    QTest::newRow("12 px short of the slack") << 1465 - 50 - 12 << 0;
    QTest::newRow("13 px short of the slack") << 1465 - 50 - 13 << -13;
    QTest::newRow("the usual window") << 1262 << 1262 - 1465 + 50;
}

void TestMainWindow::columnWidthRule() {
    QFETCH(int, tableWidth);
    QFETCH(int, change);
    QCOMPARE(columnWidthChange(tableWidth, 1465, 250), change);
}

void TestMainWindow::columnsFollowTheTableWidth() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTableWidget *table = window.form().tableWidget;
    // The window width not taken by the table, so a window of width + margin gives the table that
    // width.
    const int margin = window.width() - table->width();
    const QList<ColumnDef> &columns = window.config().columns;
    // The same fifth of column 1's configured width that columnWidthRule uses as slack.
    const int slack = columns.at(1).width / 5;
    const auto resizeTable = [&](int width) {
        window.resize(width + margin, window.height());
        QCoreApplication::processEvents();
        // processEvents lets the layout apply the new size before the table width is checked.
        QCOMPARE(table->width(), width);
    };
    const auto checkWidths = [&](int delta) {
        for (int c = 0; c < columns.size(); ++c) {
            // Column 1's width is not checked; each other column in both tables must move by the
            // same delta.
            if (c == 1)
                continue;
            QCOMPARE(table->horizontalHeader()->sectionSize(c), columns.at(c).width + delta);
            QCOMPARE(window.form().statusTable->horizontalHeader()->sectionSize(c),
                     columns.at(c).width + delta);
        }
    };
    // 13 px past the slack must widen each checked column by 1 px.
    resizeTable(window.config().tableWidth + slack + 13);
    checkWidths(1);
    // Within the rule's 12 px the widths stay as they were.
    resizeTable(window.config().tableWidth + slack + 12);
    // 12 px past the slack changes nothing, so the 1 px from the step before stays.
    checkWidths(1);
    // 13 px short of the slack must narrow each checked column to 1 px below its configured width.
    resizeTable(window.config().tableWidth - slack - 13);
    checkWidths(-1);
}

void TestMainWindow::statusLevels() {
    MainWindow window;
    // The second argument picks the style: levels 0 and 3 give their own colours, and level 9
    // leaves the colour value empty in the same bold sheet.
    window.showStatus(QStringLiteral("Tamam"), 0);
    QCOMPARE(window.statusBar()->styleSheet(), QStringLiteral("color: #1E8E3E; font-weight: bold"));
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Tamam"));
    window.showStatus(QStringLiteral("Hata"), 3, -1);
    QCOMPARE(window.statusBar()->styleSheet(), QStringLiteral("color: #E74C3C; font-weight: bold"));
    window.showStatus(QStringLiteral("Tuhaf"), 9);
    QCOMPARE(window.statusBar()->styleSheet(), QStringLiteral("color: ; font-weight: bold"));
    // showMessage sets the text and clears the style sheet left by showStatus.
    window.showMessage(QStringLiteral("Düz"));
    QCOMPARE(window.statusBar()->styleSheet(), QString());
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Düz"));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
