/*
 * Read-only text dialogs for the source data. plainTextView builds the fixed-font viewer,
 * TextDialog puts it above a close button, and showSourceData fills one either with the raw input
 * or with the source lines of the chosen rows.
 */
#include "ui/textdialog.h"

#include "ui/mainwindow.h"
#include "ui/sending.h"

#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

QTextEdit *plainTextView(QWidget *parent, const QString &text) {
    auto *edit = new QTextEdit(parent);
    edit->setReadOnly(true);
    edit->setFont(QFont(QStringLiteral("Consolas"), 10));
    edit->setPlainText(text);
    return edit;
}

TextDialog::TextDialog(QWidget *parent, const QString &text, const QString &title)
    : QDialog(parent) {
    setWindowTitle(title);
    resize(1024, 400);
    auto *layout = new QVBoxLayout(this);
    edit = plainTextView(this, text);
    layout->addWidget(edit);
    auto *close = new QPushButton(QStringLiteral("Kapat"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close);
}

void showSourceData(MainWindow &window, bool raw) {
    const RowSet &data = window.rowSet();
    if (raw) {
        // Raw mode shows the whole input even when no row is shown.
        TextDialog(&window, QString::fromUtf8(data.rawText), QStringLiteral("Ham Veri")).exec();
        return;
    }
    if (data.shownRows.isEmpty())
        return;
    // The selection in the sending view decides; with no selection, every shown row is listed in
    // the order it is shown.
    QList<int> rows = window.sending().selectedRowIndexes();
    if (rows.isEmpty())
        rows = data.shownRows;
    QString text;
    for (int index : rows)
        text += QString::fromUtf8(data.rows.at(index).sourceLine) + QLatin1Char('\n');
    // The count is the number of newlines in the text, one added per listed row, so three rows
    // give "(3 satır)".
    TextDialog(&window, text, QStringLiteral("Kaynak Verisi (%1 satır)").arg(text.count(u'\n')))
        .exec();
}
