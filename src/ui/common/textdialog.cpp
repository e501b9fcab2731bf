/*
 * Builds the modal text window: a read-only monospace view above a Kapat button that accepts the
 * dialog.
 */
#include "common/textdialog.h"

#include "common/monospacefont.h"

#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

QTextEdit *plainTextView(QWidget *parent, const QString &text) {
    auto *view = new QTextEdit(parent);
    view->setReadOnly(true);
    // A copy of the shared font, so the 10 pt size does not change it for its other users.
    QFont font = monospaceFont();
    font.setPointSize(10);
    view->setFont(font);
    view->setPlainText(text);
    return view;
}

TextDialog::TextDialog(QWidget *parent, const QString &title, const QString &text)
    : QDialog(parent) {
    setWindowTitle(title);
    resize(1024, 400);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(plainTextView(this, text));
    auto *close = new QPushButton(QStringLiteral("Kapat"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close);
}
