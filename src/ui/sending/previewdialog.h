#pragma once

#include "invoice/invoice.h"

#include <QDialog>
#include <QList>

class WindowContext;
class QPushButton;
class QStatusBar;
class QTextBrowser;

// "Fatura Önizleme (i/n)": the HTML page of each chosen row's invoice, one
// page at a time, with a button that saves the row as a draft or deletes its
// draft and one that issues it. An issued page leaves the preview; the last
// one closes it.
class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    PreviewDialog(WindowContext &context, const QList<int> &rows, int firstPage);

    // The preview of the selected or shown rows, run modally. Status texts go
    // to the dialog's own bar meanwhile, and its calls show no busy dialog.
    static void run(WindowContext &window);

    int pageCount() const { return int(rowIndexes.size()); }
    int currentPage() const { return page; }
    int currentRow() const { return rowIndexes.value(page, -1); }
    QTextBrowser *browser() const { return pageView; }
    QPushButton *draftButton() const { return draftAction; }
    QPushButton *issueButton() const { return issueAction; }
    QPushButton *previousButton() const { return previous; }
    QPushButton *nextButton() const { return next; }
    QStatusBar *statusBar() const { return bar; }

    void previousPage();
    void nextPage();

    // Not while one of its calls waits: the call writes into its pages.
    void reject() override;

private:
    enum class Draft { None, Save, Delete };

    void showPage(bool stateLine);
    void onDraftClicked();
    void onIssueClicked();
    // Drops the issued page; closes the dialog when none is left.
    void leavePage();

    WindowContext &window;
    QList<int> rowIndexes;
    QList<Invoice> invoices;
    int page = 0;
    Draft draft = Draft::None;
    QTextBrowser *pageView;
    QPushButton *previous;
    QPushButton *draftAction;
    QPushButton *issueAction;
    QPushButton *next;
    QStatusBar *bar;
};
