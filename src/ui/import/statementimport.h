#pragma once

#include "common/busyguard.h"
#include "rows/samepayments.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <memory>

class WindowContext;
class StatementParsing;
struct FileReading;
struct Row;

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
    // Whether a line whose payment is in the table already adds a row.
    enum class KnownLines { Skipped, Added };
    void finishReading();
    // Appends the text and the rows parsed of each of its files (names and
    // accounts by position), each file a statement of its own, then the
    // steps of importTexts. The payments of the rows added go to added, when
    // given.
    void importRows(const QByteArray &text, QList<QList<Row>> files, const QStringList &names,
                    const QStringList &accounts, KnownLines known = KnownLines::Skipped,
                    QSet<QByteArray> *added = nullptr);
    // Holds the rows of the payments just imported that other statement
    // lines may have brought already, in the table or the send journal;
    // answers the status bar's words for them.
    QString holdSamePayments(const ImportedStatements &imported);

    WindowContext &window;
    // The sender, day and amount of every payment as its line was read,
    // before a merge folded it into another row, and its statement file.
    QHash<QByteArray, PaymentFace> facesAsRead;
    QPointer<StatementParsing> reading;
    std::unique_ptr<BusyGuard::Hold> readingHold;
};

// The status bar's words for the files that gave no text, left an account
// out or hold rows to look at ("ekstre.xls okunamadı: şifreli dosya"),
// joined; empty when none.
QString unreadFilesMessage(const QList<FileReading> &readings);

// The folder of the last import ("lastDir"), the home folder when none is kept.
QString lastImportDir();
void setLastImportDir(const QString &dir);
