/*
 * Gives the default Ask, which shows Qt's modal dialogs directly, and routes ask() to an installed
 * Ask when one is set, else to a file-level default instance.
 */
#include "common/ask.h"

#include "common/textdialog.h"

#include <QFileDialog>

Ask::~Ask() = default;

QMessageBox::StandardButton Ask::question(QWidget *parent, const Question &question) {
    QMessageBox box(question.icon, question.title, question.text, question.buttons, parent);
    box.setDefaultButton(question.defaultButton);
    // exec returns the chosen standard button as an int, cast back here.
    return QMessageBox::StandardButton(box.exec());
}

QStringList Ask::openFileNames(QWidget *parent, const FileQuestion &question) {
    return QFileDialog::getOpenFileNames(parent, question.caption, question.dir, question.filter);
}

QString Ask::saveFileName(QWidget *parent, const FileQuestion &question) {
    return QFileDialog::getSaveFileName(parent, question.caption, question.dir, question.filter);
}

void Ask::showText(QWidget *parent, const QString &title, const QString &text) {
    TextDialog dialog(parent, title, text);
    dialog.exec();
}

namespace {

Ask dialogs;
// Not owned; nullptr falls back to the default.
Ask *installed = nullptr;

} // namespace

Ask &ask() {
    return installed ? *installed : dialogs;
}

void setAsk(Ask *ask) {
    installed = ask;
}
