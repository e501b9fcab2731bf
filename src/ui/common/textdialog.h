#pragma once

#include <QDialog>

class QTextEdit;

// A modal window showing a text as it is, to read and copy, with "Kapat".
class TextDialog : public QDialog {
    Q_OBJECT
public:
    TextDialog(QWidget *parent, const QString &title, const QString &text);
};

// A read-only QTextEdit in the monospace font at 10 pt showing text as plain
// text.
QTextEdit *plainTextView(QWidget *parent, const QString &text);
