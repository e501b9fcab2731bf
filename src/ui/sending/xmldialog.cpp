/*
 * Shows a document's XML with its password and session elements masked, and lets the clerk save
 * it, copy it or send it. Saving and copying use the masked text, while post hands the unmasked
 * document, with the mode, rows and leftOut the dialog was opened with, to Sending::postDocument.
 * The dialog closes after a clean send or when the same document must not go again. It stays open
 * after a plain failure or a cancelled question, and reject keeps it open while the busy guard is
 * held.
 */
#include "sending/xmldialog.h"

#include "common/ask.h"
#include "common/busyguard.h"
#include "common/textdialog.h"
#include "common/windowcontext.h"
#include "invoice/integration.h"
#include "sending/sending.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextEdit>
#include <QVBoxLayout>

// Masks the text of any Password, PASSWORD or SESSION_ID element, with or without a namespace
// prefix or attributes. Example: <ns:Password a="1">abc</ns:Password> becomes <ns:Password
// a="1">********</ns:Password>. A self-closing <Password/> is left as it is, and an empty element
// gets the eight asterisks too.
QString withoutSecrets(const QString &xml) {
    static const QRegularExpression secret(
        QStringLiteral("(<(?:[\\w.-]+:)?(?:Password|PASSWORD|SESSION_ID)\\b[^>]*(?<!/)>)[^<]*(<)"));
    QString hidden = xml;
    return hidden.replace(secret, QStringLiteral("\\1********\\2"));
}

// shown is masked once here; every later save and copy uses it.
XmlDialog::XmlDialog(WindowContext &context, int sendMode, const QList<int> &rowIndexes,
                     const ShownDocument &loadDocument, const LeftOut &left)
    : QDialog(context.windowWidget())
    , window(context)
    , mode(sendMode)
    , rows(rowIndexes)
    , document(loadDocument)
    , leftOut(left)
    , shown(withoutSecrets(loadDocument.xml)) {
    setWindowTitle(QStringLiteral("XML İçeriği"));
    resize(1024, 600);
    auto *layout = new QVBoxLayout(this);
    edit = plainTextView(this, shown);
    layout->addWidget(edit);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    save = new QPushButton(QStringLiteral("Dosyaya Kaydet"), this);
    copy = new QPushButton(QStringLiteral("Panoya Kopyala"), this);
    send = new QPushButton(
        mode != 0 ? QStringLiteral("Fatura Kes") : QStringLiteral("Taslağa Kaydet"), this);
    send->setDefault(true);
    send->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #4CAF50; color: white; font-weight: bold; }"));
    for (QPushButton *button : {save, copy, send})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, &XmlDialog::saveToFile);
    connect(copy, &QPushButton::clicked, this, &XmlDialog::copyToClipboard);
    connect(send, &QPushButton::clicked, this, &XmlDialog::post);
}

void XmlDialog::saveToFile() {
    const FileQuestion question{tr("XML Dosyası Kaydet"), QStringLiteral("invoice.xml"),
                                tr("XML Dosyaları (*.xml)")};
    const QString path = ask().saveFileName(this, question);
    if (path.isEmpty())
        return;
    // Written beside the target and renamed over it only when complete.
    QSaveFile file(path);
    const QByteArray bytes = shown.toUtf8();
    // A short write skips the commit, and an uncommitted QSaveFile is discarded, so the target is
    // never left half written.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Text) &&
                         file.write(bytes) == bytes.size() && file.commit();
    if (written)
        window.showStatus(QStringLiteral("Başarılı: Dosya %1'e kaydedildi.").arg(path), 1);
    else
        window.showStatus(QStringLiteral("Hata: Dosya kaydedilemedi!"), 3);
}

void XmlDialog::copyToClipboard() {
    QGuiApplication::clipboard()->setText(shown);
    window.showStatus(QStringLiteral("Başarılı: XML içeriği panoya kopyalandı."), 1);
}

// An empty message (nothing was tried) leaves the dialog as it is.
void XmlDialog::post() {
    Sending &sending = window.sending();
    const SendResult outcome = sending.postDocument(mode, rows, document, leftOut);
    if (outcome.message.text.isEmpty())
        return;
    // Cancelled at a question: nothing left, the document may still go.
    if (outcome.canceled) {
        window.showStatus(outcome.message.text, outcome.message.level);
        return;
    }
    const QString target = QString::fromUtf8(sending.client()->sendMode(mode).target);
    // The same test sendRows uses for an outright failure: the dialog stays open so the same
    // document can be sent again.
    const bool failed = outcome.loaded.isEmpty() && outcome.message.level == 3 &&
                        !outcome.outcomeUnknown && !outcome.journalFailed;
    // Success means an information level with no invoice found already sent.
    if (outcome.message.level == 1 && outcome.found == 0) {
        const QString sent = QStringLiteral("XML başarıyla %1 gönderildi!").arg(target);
        // With nothing left out, a transient status message of 5000 ms is enough; otherwise the
        // panel lists the left-out rows.
        if (leftOutMessage(leftOut).isEmpty())
            window.showMessage(sent, 5000);
        else
            sending.closeSend({sent, 1}, leftOut);
        accept();
    } else if (failed) {
        sending.closeSend({QStringLiteral("XML %1 gönderilirken hata oluştu!").arg(target), 3},
                          leftOut);
    } else {
        // Invoices sent before, some whose outcome is unknown, or a send
        // that could not be recorded: the same document must not go again.
        sending.closeSend(outcome.message, leftOut);
        reject();
    }
}

// QDialog routes Escape and the window's close button through reject, so the dialog cannot be
// closed while an integrator call is waiting.
void XmlDialog::reject() {
    if (!window.busyGuard().isBusy())
        QDialog::reject();
}
