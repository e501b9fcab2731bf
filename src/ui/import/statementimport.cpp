#include "import/statementimport.h"

#include "common/ask.h"
#include "common/busyguard.h"
#include "common/rowset.h"
#include "common/windowcontext.h"
#include "config/clock.h"
#include "config/config.h"
#include "config/threadstore.h"
#include "import/testdata.h"
#include "rows/caratallocation.h"
#include "rows/rowjournal.h"
#include "rows/samepayments.h"
#include "statement/namerules.h"
#include "statement/paymentkeys.h"
#include "statement/statementaccount.h"
#include "statement/statementfiles.h"
#include "statement/statementparser.h"
#include "statement/statementparsing.h"
#include "statement/statementroad.h"
#include "table/rowview.h"
#include "table/tablewidget.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QRandomGenerator64>
#include <QSettings>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <iterator>

namespace {

const QString lastDirKey = QStringLiteral("lastDir");

// The payments an import left out as already in the table; deleted of them
// were deleted rows, which the table does not show.
QString alreadyThereMessage(int payments, int deleted) {
    const QString text =
        QStringLiteral("%1 satır zaten tabloda olduğu için yeniden eklenmedi").arg(payments);
    if (deleted == 0)
        return text + QLatin1Char('.');
    return text + QStringLiteral(" (%1 tanesi silinmiş satır).").arg(deleted);
}

QSettings importSettings() {
    return QSettings(QStringLiteral("Taluvex"), QStringLiteral("Orvantis"));
}

// The wait cursor while the window reads, resolves and computes.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// Why a file gave no text, as the status bar says it, in the order of
// ReadFailure.
const char *const failureWords[] = {
    "",
    "tarihli işlem satırı yok",
    "bozuk ya da desteklenmeyen dosya",
    "şifreli dosya",
    "Excel 97 öncesi XLS dosyası",
    "okuma sınırı aşıldı",
    "süre doldu",
    "ekstre okuyucu hata verdi",
};
static_assert(std::size(failureWords) == size_t(ReadFailure::ReaderFailed) + 1);

} // namespace

QString unreadFilesMessage(const QList<FileReading> &readings) {
    QStringList parts;
    for (const FileReading &file : readings) {
        if (file.failure != ReadFailure::None)
            parts.append(QStringLiteral("%1 okunamadı: %2")
                             .arg(file.name, QString::fromUtf8(failureWords[int(file.failure)])));
        if (file.notes.foreignAccount)
            parts.append(QStringLiteral("%1 içindeki döviz/altın hesabı okunmadı").arg(file.name));
        if (file.notes.undirectedAmounts)
            parts.append(QStringLiteral("%1 içinde gelen ve giden tutarlar ayırt edilemedi: "
                                        "satırları gözden geçirin")
                             .arg(file.name));
        if (file.notes.namelessPayments > 0)
            parts.append(QStringLiteral("%1 içinde %2 gelen ödemenin göndereni ve kimlik "
                                        "numarası bulunamadı: satırları gözden geçirin")
                             .arg(file.name)
                             .arg(file.notes.namelessPayments));
        if (file.notes.undatedAmounts > 0)
            parts.append(QStringLiteral("%1 içinde tutarı olan %2 satırın tarihi yok, "
                                        "okunmadı: satırları gözden geçirin")
                             .arg(file.name)
                             .arg(file.notes.undatedAmounts));
    }
    return parts.join(QStringLiteral("; "));
}

QString lastImportDir() {
    return importSettings().value(lastDirKey, QDir::homePath()).toString();
}

void setLastImportDir(const QString &dir) {
    importSettings().setValue(lastDirKey, dir);
}

StatementImport::StatementImport(WindowContext &context)
    : window(context) {}

void StatementImport::pickFiles() {
    TableWidget *table = window.form().tableWidget;
    table->setCurrentCell(-1, -1);
    table->clearSelection();
    const FileQuestion question{
        QStringLiteral("Dosya Seç"), lastImportDir(),
        QCoreApplication::translate(
            "MainWindow", "Desteklenen Dosyalar (*.pdf *.xls *.xlsx *.csv *.txt *.htm *.html)")};
    const QStringList files = ask().openFileNames(window.windowWidget(), question);
    if (files.isEmpty())
        return;
    setLastImportDir(QFileInfo(files.first()).absolutePath());
    importFiles(files);
}

void StatementImport::importFiles(const QStringList &paths) {
    if (window.busyGuard().isBusy())
        return;
    QList<StatementFile> files;
    for (const QString &path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.append(StatementFile{QFileInfo(path).fileName(), file.readAll()});
    }
    readingHold = std::make_unique<BusyGuard::Hold>(window.busyGuard());
    reading = new StatementParsing(std::move(files), statementReadLimits(window.config()),
                                   std::make_unique<StatementParser>(window.user()),
                                   QThreadPool::globalInstance(), window.windowWidget());
    QObject::connect(
        reading, &StatementParsing::progress, window.windowWidget(), [this](int done, int count) {
            if (done < count)
                window.showMessage(
                    QStringLiteral("Dosyalar okunuyor: %1 / %2").arg(done + 1).arg(count), -1);
        });
    QObject::connect(reading, &StatementParsing::finished, window.windowWidget(),
                     [this] { finishReading(); });
    reading->start();
    // İptal is taken once its signal is through: the dialog is its sender.
    readingBusy = uiHooks().startBusy(window.windowWidget(), importBusyLabel, busyAfterMs, [this] {
        QMetaObject::invokeMethod(
            window.windowWidget(), [this] { cancelReading(); }, Qt::QueuedConnection);
    });
}

void StatementImport::endReading() {
    QObject::disconnect(reading, nullptr, window.windowWidget(), nullptr);
    reading->deleteLater();
    reading.clear();
    readingBusy.reset();
    readingHold.reset();
}

void StatementImport::cancelReading() {
    if (!reading)
        return;
    endReading();
    window.showStatus(importCancelledMessage, 2);
}

void StatementImport::finishReading() {
    const QByteArray text = reading->text();
    QList<QList<Row>> parsed = reading->takeFileRows();
    const QString unread = unreadFilesMessage(reading->readings());
    // Each text parsed is a statement of its own, in the files' order.
    ImportBatch batch;
    for (const FileReading &file : reading->readings()) {
        if (!file.text.isEmpty()) {
            batch.names.append(file.name);
            batch.accounts.append(statementAccount(file.notes.accounts));
        }
    }
    endReading();
    batch.files = std::move(parsed);
    importRows(text, std::move(batch));
    if (!unread.isEmpty())
        window.showStatus(unread, 2, 15000);
}

void StatementImport::importTexts(const QByteArrayList &texts, const QList<bool> &tables,
                                  const QStringList &names, const QStringList &accounts) {
    ImportBatch batch;
    batch.texts = texts;
    batch.tables = tables;
    batch.names = names;
    batch.accounts = accounts;
    importRows(texts.join(), std::move(batch));
}

namespace {

// The rows of the payments just imported that other statement lines may
// have brought already, in the table or the send journal, go to the batch's
// holds; its faces take the lines just read, with their files. Answers the
// status bar's words for them.
QString holdSamePayments(ImportBatch &batch, UserSettings *user,
                         const ImportedStatements &imported) {
    const QList<JournalInvoice> invoiced =
        RowJournal(user).invoicedOn(paymentDays(batch.rows, imported.statementOf));
    // Only the new rows met these invoices, with the numbers their lines
    // print: the table's earlier rows meet them at their send.
    QList<int> added;
    for (int index = 0; index < batch.rows.size(); ++index) {
        if (imported.statementOf.contains(batch.rows.at(index).invoice->payments))
            added.append(index);
    }
    batch.compared.compareNow(batch.rows, added, invoiced);
    const HeldPayments found = findSamePayments(batch.rows, imported, invoiced, batch.facesAsRead);
    batch.samePayments.insert(found);
    // Only the lines just read: a row the clerk has edited since its import
    // keeps the face its line was read with.
    for (const Row &row : std::as_const(batch.rows)) {
        if (row.merged)
            continue;
        for (const QByteArray &payment : paymentKeys(row)) {
            if (const auto statement = imported.statementOf.constFind(payment);
                statement != imported.statementOf.cend()) {
                PaymentFace face = paymentFace(row);
                face.file = imported.files.value(*statement);
                batch.facesAsRead.insert(payment, face);
            }
        }
    }
    return samePaymentsFoundMessage(batch.rows, found);
}

} // namespace

void workImport(ImportBatch &batch, UserSettings *user, const ReadingStop *stop) {
    if (!batch.texts.isEmpty()) {
        StatementParser parser(user);
        BatchTextParser texts(parser);
        for (qsizetype i = 0; i < batch.texts.size() && !isStopped(stop); ++i)
            batch.files.append(texts.parse(batch.texts.at(i), batch.tables.value(i)));
        batch.texts.clear();
    }
    // Whether the row holding the payment is deleted.
    QHash<QByteArray, bool> known;
    for (const Row &row : std::as_const(batch.rows)) {
        for (const QByteArray &key : paymentKeys(row))
            known.insert(key, row.removed);
    }
    const qsizetype first = batch.rows.size();
    // The statement of each payment added, by its file's number.
    ImportedStatements imported;
    imported.files = batch.names;
    // Payments only are counted: a debit line is no row the clerk sees.
    for (qsizetype f = 0; f < batch.files.size(); ++f) {
        QList<Row> &rows = batch.files[f];
        keyPayments(rows);
        for (Row &row : rows) {
            row.invoice.edit().account = batch.accounts.value(f);
            if (batch.compare && known.contains(row.invoice->payments)) {
                batch.already += row.amount > 0 ? 1 : 0;
                batch.alreadyDeleted +=
                    row.amount > 0 && known.value(row.invoice->payments) ? 1 : 0;
                imported.readAgain[int(f)].append(row.invoice->payments);
                continue;
            }
            known.insert(row.invoice->payments, false);
            imported.statementOf.insert(row.invoice->payments, int(f));
            batch.added.insert(row.invoice->payments);
            batch.rows.append(std::move(row));
        }
    }
    batch.files.clear();
    if (isStopped(stop))
        return;
    // Payments sent before show what became of them, and no merge takes
    // them in.
    RowJournal(user).restore(batch.rows, first);
    if (isStopped(stop))
        return;
    // Test lines repeat on purpose: they are never compared. The lines
    // are compared as read, before a merge could fold a payment brought
    // twice into one row of twice its amount; a held row stays apart.
    if (batch.compare) {
        dropReceiverNumbers(batch.rows);
        batch.samePaymentsText = holdSamePayments(batch, user, imported);
    }
    const QList<QByteArray> held = batch.samePayments.keys();
    prepareRows(batch.rows, user, nullptr, stop, QSet<QByteArray>(held.cbegin(), held.cend()));
    if (isStopped(stop))
        return;
    allocateCaratShares(batch.rows, user->carats);
}

bool StatementImport::workAside(ImportBatch &batch) {
    const WaitCursor wait;
    UserSettings *user = window.user();
    ReadingStop stop{false};
    const BusyGuard::Hold hold(window.busyGuard());
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    // The window paints and answers meanwhile; the busy guard keeps its rows
    // as they are, and a wait that takes long shows the busy dialog.
    watcher.setFuture(QtConcurrent::run([&batch, user, &stop] {
        const ThreadStore store(user->config);
        workImport(batch, user, &stop);
    }));
    const std::unique_ptr<BusyIndicator> busy = uiHooks().startBusy(
        window.windowWidget(), importBusyLabel, busyAfterMs, [&stop] { stop.store(true); });
    if (!watcher.isFinished())
        loop.exec();
    watcher.waitForFinished();
    return !stop.load();
}

void StatementImport::importRows(const QByteArray &text, ImportBatch batch,
                                 QSet<QByteArray> *added) {
    // A window whose store did not start has no table to show rows in, nor
    // a journal to check them against: its status bar says why.
    if (!window.config().initialized)
        return;
    RowSet &data = window.rowSet();
    batch.rows = data.rows;
    batch.samePayments = data.samePayments;
    batch.facesAsRead = data.facesAsRead;
    batch.compared = data.compared;
    if (!workAside(batch)) {
        window.showStatus(importCancelledMessage, 2);
        return;
    }
    data.rows = std::move(batch.rows);
    data.rawText.append(text);
    data.samePayments = std::move(batch.samePayments);
    data.compared = std::move(batch.compared);
    data.facesAsRead = std::move(batch.facesAsRead);
    if (added)
        added->unite(batch.added);
    window.view().refresh();
    QStringList said;
    if (batch.already > 0)
        said.append(alreadyThereMessage(batch.already, batch.alreadyDeleted));
    if (!batch.samePaymentsText.isEmpty())
        said.append(batch.samePaymentsText);
    if (!said.isEmpty())
        window.showStatus(said.join(QLatin1Char(' ')), batch.samePaymentsText.isEmpty() ? 1 : 2,
                          15000);
}

void StatementImport::addTestData() {
    const QByteArray text = testStatementText(Clock::today(), *QRandomGenerator64::global());
    QList<Row> parsed;
    {
        const WaitCursor wait;
        parsed = StatementParser(window.user()).parse(text);
    }
    // Every batch adds its fifteen lines, though its invalid ones repeat.
    ImportBatch batch;
    batch.files = {std::move(parsed)};
    batch.compare = false;
    importRows(text, std::move(batch), &window.rowSet().testPayments);
    window.showMessage(QString::fromUtf8(testDataMessage), 5000);
}

void StatementImport::processRows() {
    const WaitCursor wait;
    computeRows(window.rowSet().rows);
}
