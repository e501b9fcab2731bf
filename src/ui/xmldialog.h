#pragma once

#include <QDialog>
#include <QList>

class MainWindow;
class QPushButton;
class QTextEdit;

// "XML İçeriği": the integrator's load document for the chosen rows. It can
// be saved to a file, copied, or sent; a send goes the way of every send, so
// a confirmed reply is stored on the rows and they cannot be sent twice.
class XmlDialog : public QDialog {
    Q_OBJECT
public:
    XmlDialog(MainWindow &window, int mode, const QList<int> &rows, const QString &xml);

    QTextEdit *textEdit() const { return edit; }
    QPushButton *saveButton() const { return save; }
    QPushButton *copyButton() const { return copy; }
    QPushButton *sendButton() const { return send; }

private:
    void saveToFile();
    void copyToClipboard();
    void post();

    MainWindow &window;
    int mode;
    QList<int> rows;
    QString xml;
    QTextEdit *edit;
    QPushButton *save;
    QPushButton *copy;
    QPushButton *send;
};
