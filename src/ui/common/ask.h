#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

// One question of a message box.
struct Question {
    QMessageBox::Icon icon = QMessageBox::Question;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// One file dialog that picks existing files.
struct FileQuestion {
    QString caption;
    QString dir;
    QString filter;
};

// Every message box and file dialog of the desktop goes through the installed
// Ask. The default shows Qt's own dialogs; tests install one with scripted
// answers, so no test needs a timer to answer a dialog.
class Ask {
public:
    virtual ~Ask();
    // The button the user chose (the Escape button or NoButton when closed).
    virtual QMessageBox::StandardButton question(QWidget *parent, const Question &question);
    // The chosen files; empty when the dialog was cancelled.
    virtual QStringList openFileNames(QWidget *parent, const FileQuestion &question);
    // The file to write (dir holds the proposed name); empty when cancelled.
    virtual QString saveFileName(QWidget *parent, const FileQuestion &question);
    // Shows a text to read and copy in a modal window until it is closed.
    virtual void showText(QWidget *parent, const QString &title, const QString &text);
};

// The installed Ask, Qt's dialogs when none is installed. The caller keeps
// ownership of what it installs and removes it with nullptr.
Ask &ask();
void setAsk(Ask *ask);
