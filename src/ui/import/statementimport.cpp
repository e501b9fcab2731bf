#include "import/statementimport.h"

#include "common/ask.h"
#include "common/busyguard.h"
#include "common/rowset.h"
#include "common/windowcontext.h"
#include "config/clock.h"
#include "config/config.h"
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
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator64>
#include <QSettings>
#include <QThreadPool>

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
}

void StatementImport::finishReading() {
    const QByteArray text = reading->text();
    QList<QList<Row>> parsed = reading->takeFileRows();
    const QString unread = unreadFilesMessage(reading->readings());
    // Each text parsed is a statement of its own, in the files' order.
    QStringList names;
    QStringList accounts;
    for (const FileReading &file : reading->readings()) {
        if (!file.text.isEmpty()) {
            names.append(file.name);
            accounts.append(statementAccount(file.notes.accounts));
        }
    }
    reading->deleteLater();
    reading.clear();
    readingHold.reset();
    importRows(text, std::move(parsed), names, accounts);
    if (!unread.isEmpty())
        window.showStatus(unread, 2, 15000);
}

void StatementImport::importTexts(const QByteArrayList &texts, const QList<bool> &tables,
                                  const QStringList &names, const QStringList &accounts) {
    QList<QList<Row>> files;
    {
        const WaitCursor wait;
        StatementParser parser(window.user());
        BatchTextParser batch(parser);
        for (qsizetype i = 0; i < texts.size(); ++i)
            files.append(batch.parse(texts.at(i), tables.value(i)));
    }
    importRows(texts.join(), std::move(files), names, accounts);
}

void StatementImport::importRows(const QByteArray &text, QList<QList<Row>> files,
                                 const QStringList &names, const QStringList &accounts,
                                 KnownLines knownLines, QSet<QByteArray> *added) {
    // A window whose store did not start has no table to show rows in, nor
    // a journal to check them against: its status bar says why.
    if (!window.config().initialized)
        return;
    RowSet &data = window.rowSet();
    // Payments only: a debit line is no row the clerk sees.
    int already = 0;
    int alreadyDeleted = 0;
    QString samePayments;
    {
        const WaitCursor wait;
        // Whether the row holding the payment is deleted.
        QHash<QByteArray, bool> known;
        for (const Row &row : std::as_const(data.rows)) {
            for (const QByteArray &key : paymentKeys(row))
                known.insert(key, row.removed);
        }
        const qsizetype first = data.rows.size();
        data.rawText.append(text);
        ImportedStatements imported;
        imported.files = names;
        for (qsizetype f = 0; f < files.size(); ++f) {
            QList<Row> &rows = files[f];
            keyPayments(rows);
            for (Row &row : rows) {
                row.invoice.edit().account = accounts.value(f);
                if (knownLines == KnownLines::Skipped && known.contains(row.invoice->payments)) {
                    already += row.amount > 0 ? 1 : 0;
                    alreadyDeleted += row.amount > 0 && known.value(row.invoice->payments) ? 1 : 0;
                    imported.readAgain[int(f)].append(row.invoice->payments);
                    continue;
                }
                known.insert(row.invoice->payments, false);
                imported.statementOf.insert(row.invoice->payments, int(f));
                if (added)
                    added->insert(row.invoice->payments);
                data.rows.append(std::move(row));
            }
        }
        // Payments sent before show what became of them, and no merge takes
        // them in.
        RowJournal(window.user()).restore(data.rows, first);
        // Test lines repeat on purpose: they are never compared. The lines
        // are compared as read, before a merge could fold a payment brought
        // twice into one row of twice its amount; a held row stays apart.
        if (knownLines == KnownLines::Skipped) {
            dropReceiverNumbers(data.rows);
            samePayments = holdSamePayments(imported);
        }
        const QList<QByteArray> held = data.samePayments.keys();
        prepareRows(data.rows, window.user(), nullptr, nullptr,
                    QSet<QByteArray>(held.cbegin(), held.cend()));
        allocateCaratShares(data.rows, window.user()->carats);
    }
    window.view().refresh();
    QStringList said;
    if (already > 0)
        said.append(alreadyThereMessage(already, alreadyDeleted));
    if (!samePayments.isEmpty())
        said.append(samePayments);
    if (!said.isEmpty())
        window.showStatus(said.join(QLatin1Char(' ')), samePayments.isEmpty() ? 1 : 2, 15000);
}

QString StatementImport::holdSamePayments(const ImportedStatements &imported) {
    RowSet &data = window.rowSet();
    const QList<JournalInvoice> invoiced =
        RowJournal(window.user()).invoicedOn(paymentDays(data.rows, imported.statementOf));
    for (const JournalInvoice &invoice : invoiced)
        data.comparedInvoices.insert(invoice.ettn);
    const HeldPayments found = findSamePayments(data.rows, imported, invoiced, facesAsRead);
    data.samePayments.insert(found);
    // Only the lines just read: a row the clerk has edited since its import
    // keeps the face its line was read with.
    for (const Row &row : std::as_const(data.rows)) {
        if (row.merged)
            continue;
        for (const QByteArray &payment : paymentKeys(row)) {
            if (const auto statement = imported.statementOf.constFind(payment);
                statement != imported.statementOf.cend()) {
                PaymentFace face = paymentFace(row);
                face.file = imported.files.value(*statement);
                facesAsRead.insert(payment, face);
            }
        }
    }
    return samePaymentsFoundMessage(data.rows, found);
}

void StatementImport::addTestData() {
    const QByteArray text = testStatementText(Clock::today(), *QRandomGenerator64::global());
    QList<Row> parsed;
    {
        const WaitCursor wait;
        parsed = StatementParser(window.user()).parse(text);
    }
    // Every batch adds its fifteen lines, though its invalid ones repeat.
    importRows(text, {std::move(parsed)}, {}, {}, KnownLines::Added, &window.rowSet().testPayments);
    window.showMessage(QString::fromUtf8(testDataMessage), 5000);
}

void StatementImport::processRows() {
    const WaitCursor wait;
    computeRows(window.rowSet().rows);
}
