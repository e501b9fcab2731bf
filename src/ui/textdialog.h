#pragma once

#include <QDialog>

class MainWindow;
class QTextEdit;

// A read-only text in a fixed-width font with "Kapat".
class TextDialog : public QDialog {
    Q_OBJECT
public:
    TextDialog(QWidget *parent, const QString &text, const QString &title);

    QTextEdit *textEdit() const { return edit; }

private:
    QTextEdit *edit;
};

// The statement lines behind the selected rows (or every shown row), or
// with raw the whole imported text.
void showSourceData(MainWindow &window, bool raw);

// A read-only QTextEdit in "Consolas" 10 pt showing text as plain text.
QTextEdit *plainTextView(QWidget *parent, const QString &text);
