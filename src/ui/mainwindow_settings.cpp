// The window's settings dialog and its link to the server.
#include "mainwindow.h"

#include "common/uilog.h"
#include "import/statementimport.h"
#include "invoice/integration.h"
#include "link/desktoplink.h"
#include "link/uploadqueue.h"
#include "rows/caratallocation.h"
#include "settings/settingsdialog.h"
#include "table/rowview.h"
#include "table/tablewidget.h"

#include <QApplication>

void MainWindow::showSettings(bool showParsingTab) {
    QMetaObject::invokeMethod(
        this,
        [this] {
            tableWidget->setCurrentCell(-1, -1);
            tableWidget->clearSelection();
        },
        Qt::QueuedConnection);
    SettingsDialog dialog(&store, this);
    dialog.setParsingTabVisible(showParsingTab);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // A changed integrator brings a new client without the row link.
    if (user()->integration)
        user()->integration->rows = &data.rows;
    // A removed carat moved the ids above it down: every line is found again.
    if (dialog.caratsRemoved())
        statementImport->processRows();
    if (accepted || dialog.caratsRemoved()) {
        allocateCaratShares(data.rows, user()->carats);
        rowView->refresh();
    }
    if (!accepted)
        return;
    // The account may have changed: the user name selects the test account.
    showSendAccount();
    if (!dialog.saveError().isEmpty()) {
        qCWarning(lcUi).noquote() << "Settings not saved:" << dialog.saveError();
        showStatus(QStringLiteral("Kaydetme Hatası: Ayarlar veritabanına kaydedilemedi!"), 3);
    }
    if (desktopLink)
        QMetaObject::invokeMethod(desktopLink, &DesktopLink::connectToServer, Qt::QueuedConnection);
}

void MainWindow::setupLink() {
    desktopLink = new DesktopLink(store, this);
    uploads = new UploadQueue(
        this,
        [this](const QByteArrayList &texts, const QList<bool> &tables, const QStringList &files,
               const QStringList &accounts) {
            statementImport->importTexts(texts, tables, files, accounts);
        },
        // An open dialog (the preview, the XML dialog, the settings) holds
        // rows by their place: an import now would move them under it.
        [this] { return busy.isBusy() || QApplication::activeModalWidget() != nullptr; });
    connect(desktopLink, &DesktopLink::filesReceived, uploads, &UploadQueue::add);
    QMetaObject::invokeMethod(desktopLink, &DesktopLink::connectToServer, Qt::QueuedConnection);
}
