#pragma once

// A main window over the fixture whose user's integrator is a scripted
// client installed through the factory seam, with rows of given kinds
// shown in the table and the company filled in.

#include "config/integrationseam.h"
#include "desktopfixture.h"
#include "mainwindow.h"
#include "scriptedintegration.h"
#include "sending/sendreport.h"
#include "sendrows.h"
#include "table/rowview.h"
#include "ui_mainwindow.h"

#include <QTest>

#include <memory>

class SendingWindow {
public:
    SendingWindow() {
        setIntegrationFactory([this](int, UserSettings *) {
            client = new ScriptedIntegration;
            return client;
        });
        window = std::make_unique<MainWindow>();
        window->user()->integration = createIntegration(1, window->user());
        window->user()->company.taxNo = QStringLiteral("1234567890");
        window->user()->company.company = QStringLiteral("ALTIN KUYUMCULUK LTD");
        window->resize(1280, 700);
        window->show();
        window->activateWindow();
    }
    ~SendingWindow() {
        window.reset();
        setIntegrationFactory({});
    }
    SendingWindow(const SendingWindow &) = delete;
    SendingWindow &operator=(const SendingWindow &) = delete;

    bool isActive() { return QTest::qWaitForWindowActive(window.get()); }

    void setRows(const QString &kinds) {
        window->rowSet().rows = sendrows::make(kinds, window->user());
        window->view().refresh();
    }
    QString states() const { return sendrows::states(window->rowSet().rows); }
    QTableWidget *table() const { return window->form().tableWidget; }
    QString message() const { return window->statusBar()->currentMessage(); }
    // The closing message of a send below the table; empty when none shows.
    QString report() const {
        const auto *panel = window->findChild<SendReport *>(QStringLiteral("sendReport"));
        return panel ? panel->text() : QString();
    }
    // Selects the table rows (clearing the selection first).
    void select(const QList<int> &tableRows) {
        table()->clearSelection();
        for (int row : tableRows)
            table()->selectionModel()->select(table()->model()->index(row, 0),
                                              QItemSelectionModel::Select |
                                                  QItemSelectionModel::Rows);
    }
    QList<int> selectedTableRows() const {
        QList<int> rows;
        for (const QModelIndex &index : table()->selectionModel()->selectedRows())
            rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    ScriptedAsk answers;
    std::unique_ptr<MainWindow> window;
    ScriptedIntegration *client = nullptr;
};
