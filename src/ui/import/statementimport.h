#pragma once

#include "common/busyguard.h"
#include "config/uihooks.h"
#include "rows/samepayments.h"
#include "statement/readingstop.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <memory>

class UserSettings;
class WindowContext;
class StatementParsing;
struct FileReading;
struct Row;

// What an import adds to the window's rows, worked out away from the
// window's thread: a copy of the rows with the new files' rows appended,
// and the same-payment holds and line faces as they become.
struct ImportBatch {
    QList<Row> rows;
    // Each file's rows, a statement of its own; taken into rows.
    QList<QList<Row>> files;
    // Statement texts to parse first, each a file of its own, and whether
    // each was read from a table (not a PDF); their rows go to files.
    QByteArrayList texts;
    QList<bool> tables;
    // Per file or text, by position: its file's name and the account it
    // prints (statementAccount).
    QStringList names;
    QStringList accounts;
    // A line whose payment is in the table already adds no row, and the new
    // rows are compared with other statements' lines (false for test data).
    bool compare = true;
    HeldPayments samePayments;
    QHash<QByteArray, PaymentFace> facesAsRead;
    ComparedPayments compared;
    // The lines left out as in the table already, and of them the deleted.
    int already = 0;
    int alreadyDeleted = 0;
    // The status bar's words for the rows held as possibly the same payment.
    QString samePaymentsText;
    // The payments of the rows added.
    QSet<QByteArray> added;
};

// The import's steps on batch, touching no widget: texts parsed, new
// payments appended,
// what the send journal knows of them, the same-payment holds, then the
// statement road and the carat shares for user. Stopped, it ends early and
// batch is to be dropped.
void workImport(ImportBatch &batch, UserSettings *user, const ReadingStop *stop);

// The label of the busy dialog of an import, and how long an import's work
// may take before the dialog shows.
inline const QString importBusyLabel = QStringLiteral("Ekstre işleniyor ...");
constexpr int busyAfterMs = 500;
// The status bar after the clerk gave an import up.
inline const QString importCancelledMessage =
    QStringLiteral("İçe aktarma iptal edildi; tablo değişmedi.");

// Statement files into the window: the file dialog, reading, parsing, the
// shared road of merging, filtering, customers and the row tasks, the carat
// shares, then the view. Relayed files enter at importTexts.
class StatementImport {
public:
    explicit StatementImport(WindowContext &context);

    // The file dialog (starting in the last import's folder), then the import.
    void pickFiles();
    // Reads and parses the files in order, off the window's thread, and
    // imports their rows as one batch; a file that cannot be opened is
    // skipped. The window stays busy meanwhile and shows the progress; at the
    // end the status bar names the files that gave no text. Refused while
    // the window is busy.
    void importFiles(const QStringList &paths);
    // Whether an import's files are being read or parsed.
    bool isReading() const { return !reading.isNull(); }
    // Appends the rows of the statement texts of several files, each file a
    // statement of its own (identical lines are told apart within their
    // file), and recomputes every row without a draft, earlier rows
    // included. A line whose payment is in the table already, or came with
    // an earlier file, adds no row (the status bar counts them); a payment
    // the send journal knows shows what became of it. A row that another
    // statement's line may have brought already (findSamePayments) is held
    // from sends until the clerk confirms it.
    // tables: per text, whether it was read from a table (not a PDF);
    // names: per text, its file's name; accounts: per text, the account it
    // prints (statementAccount).
    void importTexts(const QByteArrayList &texts, const QList<bool> &tables,
                     const QStringList &names, const QStringList &accounts);
    // Fifteen generated statement lines imported: ten valid rows and five
    // invalid ones, dated today. They leave only in test mode.
    void addTestData();
    // Every row's task on the global thread pool, all joined.
    void processRows();

private:
    void finishReading();
    // The reading given up (its İptal): nothing is imported.
    void cancelReading();
    // The reading's helper, busy dialog and hold let go of.
    void endReading();
    // Appends the text and the rows of batch's files or texts, each file a
    // statement of its own, then the steps of importTexts (workImport). The
    // payments of the rows added go to added, when given.
    void importRows(const QByteArray &text, ImportBatch batch, QSet<QByteArray> *added = nullptr);
    // workImport on a thread of the pool while the window waits, busy; after
    // busyAfterMs the busy dialog shows, whose İptal stops the work. False
    // when it was cancelled: batch is then to be dropped.
    bool workAside(ImportBatch &batch);

    WindowContext &window;
    QPointer<StatementParsing> reading;
    std::unique_ptr<BusyGuard::Hold> readingHold;
    std::unique_ptr<BusyIndicator> readingBusy;
};

// The status bar's words for the files that gave no text, left an account
// out or hold rows to look at ("ekstre.xls okunamadı: şifreli dosya"),
// joined; empty when none.
QString unreadFilesMessage(const QList<FileReading> &readings);

// The folder of the last import ("lastDir"), the home folder when none is kept.
QString lastImportDir();
void setLastImportDir(const QString &dir);
