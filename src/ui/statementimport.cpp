/*
 * Brings statement text into the window's row set: pickFiles asks for files and remembers their
 * folder, importFiles reads and concatenates them, and importText parses only the new text,
 * appends its rows, prepares every row and allocates carat shares before refreshing the view. Wait
 * cursors cover the reading and the computing; the view refresh runs after the cursor is restored.
 */
#include "ui/statementimport.h"

#include "config/clock.h"
#include "statement/statementparser.h"
#include "statement/statementreader.h"
#include "statement/statementroad.h"
#include "ui/ask.h"
#include "ui/caratallocation.h"
#include "ui/mainwindow.h"
#include "ui/rowview.h"
#include "ui/tablewidget.h"
#include "ui/testdata.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator64>
#include <QSettings>

namespace {

const QString lastDirKey = QStringLiteral("lastDir");

QSettings importSettings() {
    // Every call opens the same settings store, under the organisation and application names given
    // here.
    return QSettings(QStringLiteral("Taluvex"), QStringLiteral("Orvantis"));
}

// The wait cursor while the window reads, resolves and computes.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Copying is ruled out, so each override cursor is restored once, by its own object.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace

QString lastImportDir() {
    return importSettings().value(lastDirKey, QDir::homePath()).toString();
}

void setLastImportDir(const QString &dir) {
    importSettings().setValue(lastDirKey, dir);
}

StatementImport::StatementImport(MainWindow &mainWindow)
    : window(mainWindow) {}

void StatementImport::pickFiles() {
    TableWidget *table = window.form().tableWidget;
    table->setCurrentCell(-1, -1);
    table->clearSelection();
    const FileQuestion question{
        QStringLiteral("Dosya Seç"), lastImportDir(),
        QCoreApplication::translate(
            "MainWindow", "Desteklenen Dosyalar (*.pdf *.xls *.xlsx *.csv *.txt *.htm *.html)")};
    const QStringList files = ask().openFileNames(&window, question);
    if (files.isEmpty())
        return;
    // The remembered folder is that of the first file chosen.
    setLastImportDir(QFileInfo(files.first()).absolutePath());
    importFiles(files);
}

void StatementImport::importFiles(const QStringList &paths) {
    QByteArray text;
    {
        const WaitCursor wait;
        for (const QString &path : paths) {
            QFile file(path);
            // Texts are appended in the order of paths; even if no file opens, the empty batch
            // still goes through importText.
            if (file.open(QIODevice::ReadOnly))
                text.append(readStatement(&file));
        }
    }
    importText(text);
}

void StatementImport::importText(const QByteArray &text) {
    RowSet &data = window.rowSet();
    {
        const WaitCursor wait;
        data.rawText.append(text);
        // Only the new text is parsed; prepareRows and allocateCaratShares then run over all rows,
        // earlier ones included.
        data.rows.append(StatementParser(window.user()).parse(text));
        prepareRows(data.rows, window.user());
        allocateCaratShares(data.rows, window.user()->carats);
    }
    window.view().refresh();
}

void StatementImport::addTestData() {
    importText(testStatementText(Clock::today(), *QRandomGenerator64::global()));
    // The message stays for 5000 ms.
    window.showMessage(QString::fromLatin1(testDataMessage), 5000);
}

void StatementImport::processRows() {
    const WaitCursor wait;
    computeRows(window.rowSet().rows);
}
