/*
 * Holds the uploads from the link, each with its question text, and asks about them one at a time
 * in arrival order through a modal question. askNext drains the queue, the asking flag stops a
 * nested event loop from starting a second loop, and while busy() holds it arms a 50 ms timer and
 * tries again.
 */
#include "link/uploadqueue.h"

#include "common/ask.h"
#include "link/desktoplink.h"

#include <QCoreApplication>
#include <QWidget>

namespace {

constexpr int busyRetryMs = 50;

} // namespace

UploadQueue::UploadQueue(QWidget *parent, Import importText, std::function<bool()> isBusy)
    : QObject(parent)
    , window(parent)
    , import(std::move(importText))
    , busy(std::move(isBusy)) {
    retry.setSingleShot(true);
    retry.setInterval(busyRetryMs);
    connect(&retry, &QTimer::timeout, this, &UploadQueue::askNext);
}

void UploadQueue::add(const QByteArrayList &texts, int fileCount, const QList<bool> &tables,
                      const QStringList &names, const QStringList &accounts) {
    pending.append({texts, tables, names, accounts, uploadQuestion(fileCount)});
    // Queued, so add returns at once and the question is asked from the event loop rather than
    // from inside the sender's signal.
    QMetaObject::invokeMethod(this, &UploadQueue::askNext, Qt::QueuedConnection);
}

void UploadQueue::askNext() {
    // The question box runs its own event loop; uploads that arrive meanwhile
    // are asked by this loop once the open question is answered.
    if (asking)
        return;
    asking = true;
    while (!pending.isEmpty()) {
        if (busy()) {
            // The upload stays at the front of the queue and is asked about when the timer fires.
            retry.start();
            break;
        }
        const Upload upload = pending.takeFirst();
        const QMessageBox::StandardButton answer = ask().question(
            window,
            {QMessageBox::Question, QCoreApplication::translate("MainWindow", "Dosya talebi"),
             upload.question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes});
        // Answering No discards the upload.
        if (answer == QMessageBox::Yes)
            import(upload.texts, upload.tables, upload.names, upload.accounts);
    }
    asking = false;
}
