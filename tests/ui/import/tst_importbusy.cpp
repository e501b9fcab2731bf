// An import works away from the window's thread under one busy dialog:
// İptal, while the files are read or while their rows are worked out,
// leaves the table as it was; without it the rows come in.

#include "common/busyguard.h"
#include "config/uihooks.h"
#include "desktopfixture.h"
#include "import/statementimport.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QFile>
#include <QStatusBar>
#include <QTest>

namespace {

// The busy dialogs the window starts, by label; the one numbered cancelAt
// (from 1) is cancelled at once, as İptal would be.
class CancellingHooks : public UiHooks {
public:
    std::unique_ptr<BusyIndicator> startBusy(QWidget *, const QString &label, int,
                                             std::function<void()> cancel) override {
        labels.append(label);
        if (labels.size() == cancelAt && cancel)
            cancel();
        return nullptr;
    }
    QStringList labels;
    int cancelAt = 0;
};

QString statementPath() {
    return DesktopFixture::statement(QStringLiteral("statements/statement-utf8-semicolon.csv"));
}

} // namespace

class TestImportBusy : public QObject {
    Q_OBJECT
private slots:
    void cancelKeepsTheTable_data();
    void cancelKeepsTheTable();
};

void TestImportBusy::cancelKeepsTheTable_data() {
    QTest::addColumn<bool>("relayed");
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<int>("dialogs");
    QTest::newRow("file, not cancelled") << false << 0 << 2;
    QTest::newRow("file, cancelled while read") << false << 1 << 1;
    QTest::newRow("file, cancelled while worked out") << false << 2 << 2;
    QTest::newRow("relayed text, not cancelled") << true << 0 << 1;
    QTest::newRow("relayed text, cancelled") << true << 1 << 1;
}

void TestImportBusy::cancelKeepsTheTable() {
    QFETCH(bool, relayed);
    QFETCH(int, cancelAt);
    QFETCH(int, dialogs);
    DesktopFixture fixture;
    QVERIFY(fixture.isValid());
    CancellingHooks hooks;
    setUiHooks(&hooks);
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        hooks.cancelAt = cancelAt;
        if (relayed) {
            QFile file(statementPath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            window.importer().importTexts({file.readAll()}, {true}, {}, {});
        } else {
            QVERIFY(importStatements(window, {statementPath()}));
        }
        QCOMPARE(hooks.labels, QStringList(dialogs, importBusyLabel));
        QVERIFY(!window.busyGuard().isBusy());
        if (cancelAt > 0) {
            QVERIFY(window.rowSet().rows.isEmpty());
            QCOMPARE(window.form().tableWidget->rowCount(), 0);
            QCOMPARE(window.statusBar()->currentMessage(), importCancelledMessage);
        } else {
            QVERIFY(!window.rowSet().rows.isEmpty());
            QCOMPARE(window.form().tableWidget->rowCount(), int(window.rowSet().shownRows.size()));
        }
    }
    setUiHooks(nullptr);
}

QTEST_MAIN(TestImportBusy)
#include "tst_importbusy.moc"
