/*
 * Shows the invoices of the rows previewRows picks as HTML pages, one at a time, in a modal
 * dialog. run checks the company data, commits the open cell edit, picks the rows and opens the
 * dialog at the page of the first selected row. While the dialog is open, PreviewScope sends the
 * window's messages to the dialog's status bar. Each row's Invoice is built once, in the
 * constructor, in the order of rowIndexes. showPage sets the buttons from the row's state. The
 * save, delete and issue buttons go through the window's Sending. A page whose invoice is issued
 * leaves both lists at the same position. While a call is waiting, the busy guard stops paging and
 * closing.
 */
#include "sending/previewdialog.h"

#include "common/busyguard.h"
#include "common/rowset.h"
#include "common/textdialog.h"
#include "common/windowcontext.h"
#include "config/usersettings.h"
#include "sending/sending.h"
#include "table/rowcommands.h"
#include "table/rowview.h"
#include "table/tablewidget.h"
#include "ui_mainwindow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A flat page button with the theme's arrow, or Qt's own where the
// platform has no icon theme.
QPushButton *pageButton(QWidget *parent, const char *themeIcon, QStyle::StandardPixmap fallback) {
    auto *button = new QPushButton(parent);
    // Page buttons take no focus, so the focus stays on the action button that showPage chose.
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(
        QIcon::fromTheme(QLatin1String(themeIcon), parent->style()->standardIcon(fallback)));
    button->setIconSize(QSize(32, 32));
    button->setFixedSize(60, 40);
    return button;
}

QPushButton *actionButton(QWidget *parent, const QString &text) {
    auto *button = new QPushButton(text, parent);
    // Strong focus lets showPage move the keyboard focus onto the action button that fits the row.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFixedHeight(40);
    return button;
}

// Points the window's messages at the preview and its calls at no parent
// for as long as it lives.
class PreviewScope {
public:
    PreviewScope(WindowContext &context, QStatusBar *bar)
        : window(context) {
        window.setMessageBar(bar);
        window.clearMessage();
        window.setDialogParent(nullptr);
    }
    // Puts back the window's own message bar target and dialog parent. This runs when the scope's
    // block ends, before the dialog and its status bar are destroyed.
    ~PreviewScope() {
        window.setMessageBar(nullptr);
        window.setDialogParent(window.windowWidget());
    }
    PreviewScope(const PreviewScope &) = delete;
    PreviewScope &operator=(const PreviewScope &) = delete;

private:
    WindowContext &window;
};

} // namespace

PreviewDialog::PreviewDialog(WindowContext &context, const QList<int> &rows, int firstPage)
    : QDialog(context.windowWidget())
    , window(context)
    , rowIndexes(rows)
    , page(firstPage >= 0 && firstPage < rows.size() ? firstPage : 0) {
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    // `invoices` is kept parallel to `rowIndexes`. leavePage removes from both at the same
    // position.
    for (int index : rowIndexes)
        invoices.append(Invoice::fromRow(window.user(), window.rowSet().rows.at(index), turkish));

    setWindowTitle(QStringLiteral("Fatura Önizleme"));
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pageView = new QTextBrowser(this);
    pageView->setFocusPolicy(Qt::NoFocus);
    pageView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(pageView);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(15, 0, 15, 0);
    previous = pageButton(this, "go-previous", QStyle::SP_ArrowBack);
    draftAction = actionButton(this, QStringLiteral("Taslağa Kaydet"));
    issueAction = actionButton(this, QStringLiteral("Fatura Kes"));
    next = pageButton(this, "go-next", QStyle::SP_ArrowForward);
    for (QWidget *button : {previous, draftAction, issueAction, next})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    bar = new QStatusBar(this);
    layout->addWidget(bar);

    connect(previous, &QPushButton::clicked, this, &PreviewDialog::previousPage);
    connect(next, &QPushButton::clicked, this, &PreviewDialog::nextPage);
    connect(draftAction, &QPushButton::clicked, this, &PreviewDialog::onDraftClicked);
    connect(issueAction, &QPushButton::clicked, this, &PreviewDialog::onIssueClicked);
    const auto key = [this](Qt::Key pressed, auto action) {
        auto *shortcut = new QShortcut(QKeySequence(pressed), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    key(Qt::Key_Left, &PreviewDialog::previousPage);
    key(Qt::Key_Right, &PreviewDialog::nextPage);
    // Delete only acts on a page with an open draft, so the key never saves a draft.
    key(Qt::Key_Delete, [this] {
        if (draft == Draft::Delete)
            draftAction->click();
    });
}

void PreviewDialog::run(WindowContext &window) {
    const UserSettings *user = window.user();
    if (user->company.taxNo.isEmpty() || user->company.company.isEmpty()) {
        window.showStatus(
            QStringLiteral("Eksik Bilgi: Ayarlar menüsünden firma bilgilerini giriniz."), 2);
        return;
    }
    TableWidget *table = window.form().tableWidget;
    // The open cell edit is committed first, so a value just typed counts when previewRows reads
    // the rows.
    table->commitAndCloseEditor();
    const QList<int> selected = window.sending().selectedRowIndexes();
    const QList<int> rows =
        previewRows(window.rowSet().rows, window.rowSet().shownRows, selected, user);
    if (rows.isEmpty()) {
        window.rowCommands().showSourceData(false);
        return;
    }
    PreviewDialog dialog(window, rows,
                         selected.isEmpty() ? 0 : int(rows.indexOf(selected.first())));
    {
        const PreviewScope scope(window, dialog.statusBar());
        dialog.showPage(true);
        // Sized to the page once the dialog's loop runs and the page is laid out.
        QTimer::singleShot(0, &dialog, [&dialog] {
            const QSizeF page = dialog.pageView->document()->size();
            dialog.resize(int(page.width()), int(page.height()) + 140);
            if (const QScreen *screen = QGuiApplication::primaryScreen()) {
                const QRect area = screen->geometry();
                dialog.move((area.width() - dialog.width()) / 2,
                            (area.height() - dialog.height()) / 2);
            }
        });
        dialog.exec();
    }
    // With a selection left, the table gets its focus back; otherwise the view is refreshed.
    if (!table->selectedRanges().isEmpty()) {
        table->commitAndCloseEditor();
        table->setFocus(Qt::OtherFocusReason);
    } else {
        window.view().refresh();
    }
}

void PreviewDialog::showPage(bool stateLine) {
    const int index = rowIndexes.at(page);
    const Row &row = window.rowSet().rows.at(index);
    pageView->setHtml(invoices.at(page).toHtml());
    // Passing false keeps the message of the operation that just ran in the bar.
    if (stateLine)
        window.view().showRowState(row);
    previous->setEnabled(page > 0);
    next->setEnabled(page < pageCount() - 1);
    // A new invoice can only be saved as a draft. An open draft can be deleted or issued. Any
    // other row gets no action.
    if (isNewInvoice(row, window.user())) {
        draft = Draft::Save;
        draftAction->setText(QStringLiteral("Taslağa Kaydet"));
        draftAction->setEnabled(true);
        issueAction->setEnabled(false);
        draftAction->setFocus();
    } else if (isOpenDraft(row)) {
        draft = Draft::Delete;
        draftAction->setText(QStringLiteral("Taslağı Sil"));
        draftAction->setEnabled(true);
        issueAction->setEnabled(true);
        issueAction->setFocus();
    } else {
        draft = Draft::None;
        draftAction->setText(QStringLiteral("Taslağa Kaydet"));
        draftAction->setEnabled(false);
        issueAction->setEnabled(false);
    }
    setWindowTitle(QStringLiteral("Fatura Önizleme (%1/%2)").arg(page + 1).arg(pageCount()));
}

void PreviewDialog::previousPage() {
    // Paging is refused while a call waits, since that call writes into the pages.
    if (page > 0 && !window.busyGuard().isBusy()) {
        --page;
        showPage(true);
    }
}

void PreviewDialog::nextPage() {
    if (page < pageCount() - 1 && !window.busyGuard().isBusy()) {
        ++page;
        showPage(true);
    }
}

void PreviewDialog::onDraftClicked() {
    if (window.sending().refuseWhileBusy())
        return;
    const int index = currentRow();
    bool done = false;
    // A page with an open draft deletes that draft; a new invoice is saved as a draft in mode 0. A
    // nonzero sendRows result counts as done.
    if (draft == Draft::Delete)
        done = window.sending().deleteDrafts({index});
    else if (draft == Draft::Save)
        done = window.sending().sendRows(0, {index}, true) != 0;
    // The operation's message stays in the bar.
    if (done)
        showPage(false);
}

void PreviewDialog::onIssueClicked() {
    Sending &sending = window.sending();
    if (sending.refuseWhileBusy())
        return;
    const int index = currentRow();
    // An open draft is issued by issueDraft and never loaded again as a new invoice. When the
    // draft is gone, the row lost its ETTN, so the page is redrawn and offers saving again.
    if (isOpenDraft(window.rowSet().rows.at(index))) {
        const DraftOutcome outcome = sending.issueDraft(index);
        if (outcome.done)
            leavePage();
        else if (outcome.gone)
            showPage(false);
        return;
    }
    // A failed send says why itself, an unknown outcome included.
    if (sending.sendRows(1, {index}, false) != 0)
        leavePage();
}

void PreviewDialog::leavePage() {
    // The number is read before the page's entries are removed.
    const QByteArray number = window.rowSet().rows.at(rowIndexes.at(page)).invoice->invoiceNumber;
    rowIndexes.removeAt(page);
    invoices.removeAt(page);
    // The page index is clamped to the new count. With three pages, removing the last one (page 2)
    // leaves two pages and moves to page 1.
    if (page >= pageCount())
        page = pageCount() - 1;
    if (rowIndexes.isEmpty()) {
        // After the last page the dialog closes without a status text.
        accept();
        return;
    }
    window.showStatus(QStringLiteral("Fatura kesildi:  ") + QString::fromUtf8(number), 1);
    showPage(false);
}

void PreviewDialog::reject() {
    // Escape and the close button do nothing while a call waits.
    if (!window.busyGuard().isBusy())
        QDialog::reject();
}
