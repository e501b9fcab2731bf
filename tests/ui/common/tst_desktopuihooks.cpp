// The desktop's UiHooks: the theme becomes the application style, and a wait
// shows a modal busy dialog whose "İptal" cancels it.

#include "common/desktopuihooks.h"
#include "conditionwait.h"
#include "config/replywait.h"

#include <QApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

class TestDesktopUiHooks : public QObject {
    Q_OBJECT
private slots:
    void themeNamesStyles_data();
    void themeNamesStyles();
    void themeSetsTheStyleItCan();
    void busyDialogAppearsAndCancels();
    void busyDialogWaitsForItsMinimumDuration();
    void cancelledWaitIsNoSuccess();
};

namespace {

// Returns the first top-level QProgressDialog, or nullptr when there is none. This lets the tests
// find the busy dialog without a handle from DesktopUiHooks.
QProgressDialog *busyDialog() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QProgressDialog *>(widget))
            return dialog;
    }
    return nullptr;
}

} // namespace

void TestDesktopUiHooks::themeNamesStyles_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("style");
    // Otomatik follows the dark flag: WindowsVista when light, Fusion when dark.
    QTest::newRow("Otomatik, light") << "Otomatik" << false << "WindowsVista";
    QTest::newRow("Otomatik, dark") << "Otomatik" << true << "Fusion";
    // Sistem gives WindowsVista even when dark.
    QTest::newRow("Sistem") << "Sistem" << true << "WindowsVista";
    QTest::newRow("Fusion") << "Fusion" << false << "Fusion";
    QTest::newRow("Windows") << "Windows" << false << "Windows";
    // A name that is no known theme gives an empty style.
    QTest::newRow("unknown") << "Karanlık" << false << "";
}

void TestDesktopUiHooks::themeNamesStyles() {
    QFETCH(QString, theme);
    QFETCH(bool, dark);
    QFETCH(QString, style);
    QCOMPARE(styleForTheme(theme, dark), style);
}

void TestDesktopUiHooks::themeSetsTheStyleItCan() {
    DesktopUiHooks hooks;
    // initial is expected to report the style that was active before the first applyTheme.
    const QString before = QApplication::style()->name();
    QString initial;
    hooks.applyTheme(QStringLiteral("Fusion"), initial);
    QCOMPARE(initial, before);
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    hooks.applyTheme(QStringLiteral("Windows"), initial);
    // After the second call initial still holds the starting style, not the Fusion style set by
    // the first call.
    QCOMPARE(initial, before);
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("windows"));
    // A style this platform lacks leaves the style alone.
    if (!QStyleFactory::keys().contains(QStringLiteral("WindowsVista"))) {
        // Checked only where WindowsVista is missing. Elsewhere Sistem would really change the
        // style.
        hooks.applyTheme(QStringLiteral("Sistem"), initial);
        QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("windows"));
    }
}

void TestDesktopUiHooks::busyDialogAppearsAndCancels() {
    DesktopUiHooks hooks;
    int cancels = 0;
    QWidget window;
    // The last argument counts cancel clicks. The 0 here is what lets the dialog appear within
    // kConditionWaitMs, unlike the 60000 in the next test.
    std::unique_ptr<BusyIndicator> busy = hooks.startBusy(
        &window, QStringLiteral("İşlem gerçekleştiriliyor ..."), 0, [&cancels] { ++cancels; });
    QVERIFY(busy);
    // The dialog may appear only after the event loop runs, so the check is retried until
    // kConditionWaitMs.
    QTRY_VERIFY_WITH_TIMEOUT(busyDialog() && busyDialog()->isVisible(), kConditionWaitMs);
    QProgressDialog *dialog = busyDialog();
    QCOMPARE(dialog->parentWidget(), &window);
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QCOMPARE(dialog->findChild<QLabel *>()->text(), QStringLiteral("İşlem gerçekleştiriliyor ..."));
    QPushButton *cancel = dialog->findChild<QPushButton *>();
    QCOMPARE(cancel->text(), QStringLiteral("İptal"));
    QVERIFY(!busy->wasCanceled());
    // A single click must call the callback exactly once and mark the indicator cancelled, with no
    // event loop turn in between.
    cancel->click();
    QCOMPARE(cancels, 1);
    QVERIFY(busy->wasCanceled());
    busy.reset();
    // Resetting the indicator must make the dialog go away. The retry allows for deferred
    // deletion.
    QTRY_VERIFY_WITH_TIMEOUT(!busyDialog(), kConditionWaitMs);
}

void TestDesktopUiHooks::busyDialogWaitsForItsMinimumDuration() {
    DesktopUiHooks hooks;
    std::unique_ptr<BusyIndicator> busy =
        hooks.startBusy(nullptr, QStringLiteral("Bekleyin"), 60000, {});
    QCoreApplication::processEvents();
    QVERIFY(!busyDialog() || !busyDialog()->isVisible());
    busy.reset();
    QVERIFY(!busyDialog());
}

void TestDesktopUiHooks::cancelledWaitIsNoSuccess() {
    DesktopUiHooks hooks;
    // waitForReply reaches the desktop hooks through setUiHooks. They are unset again before the
    // checks, which return early on failure, so the global never outlives the local hooks.
    setUiHooks(&hooks);
    // A server that takes the request and never answers.
    QTcpServer silent;
    // No port is given, so the server takes a free one, which serverPort then reports.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()))));
    // The clerk presses İptal once the dialog is up.
    QTimer clerk;
    // Fires every 10 ms but clicks only once the dialog is visible, since the dialog appears only
    // after waitForReply has started waiting.
    connect(&clerk, &QTimer::timeout, this, [] {
        if (QProgressDialog *dialog = busyDialog(); dialog && dialog->isVisible())
            dialog->findChild<QPushButton *>()->click();
    });
    clerk.start(10);
    QWidget window;
    const bool answered =
        waitForReply(reply, QStringLiteral("İşlem gerçekleştiriliyor ..."), 0, 0, &window);
    setUiHooks(nullptr);
    QVERIFY(!answered);
    // Cancelling aborts the request itself, so the reply reports OperationCanceledError rather
    // than a timeout.
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    reply->deleteLater();
}

QTEST_MAIN(TestDesktopUiHooks)
#include "tst_desktopuihooks.moc"
