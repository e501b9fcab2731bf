#pragma once

#include "rows/sendplan.h"

#include <QDialog>
#include <QList>

class WindowContext;
class QPushButton;
class QTextEdit;

// The document with the text of every Password, PASSWORD and SESSION_ID
// element (with any prefix) replaced by asterisks.
QString withoutSecrets(const QString &xml);

// "XML İçeriği": the integrator's load document for the chosen rows. It can
// be saved to a file, copied, or sent; a send goes the way of the send keys,
// so a payment sent before is not sent again and an answer that does not
// come leaves the rows unknown under the ETTNs they went with.
// What is shown, saved and copied carries no password or session id; the
// send posts the document as it was built.
class XmlDialog : public QDialog {
    Q_OBJECT
public:
    // The document's invoices carry its ETTNs, one per row. leftOut: the
    // rows the send keys' choice left out, said with the send's outcome.
    XmlDialog(WindowContext &context, int sendMode, const QList<int> &rowIndexes,
              const ShownDocument &document, const LeftOut &leftOut = {});

    QTextEdit *textEdit() const { return edit; }
    QPushButton *saveButton() const { return save; }
    QPushButton *copyButton() const { return copy; }
    QPushButton *sendButton() const { return send; }

    // Not while its send waits for the integrator's answer.
    void reject() override;

private:
    void saveToFile();
    void copyToClipboard();
    void post();

    WindowContext &window;
    int mode;
    QList<int> rows;
    ShownDocument document;
    LeftOut leftOut;
    QString shown;
    QTextEdit *edit;
    QPushButton *save;
    QPushButton *copy;
    QPushButton *send;
};
