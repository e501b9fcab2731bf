#pragma once

#include <QDialog>

// A modal window showing a text as it is, to read and copy, with "Kapat".
class TextDialog : public QDialog {
    Q_OBJECT
public:
    TextDialog(QWidget *parent, const QString &title, const QString &text);
};
