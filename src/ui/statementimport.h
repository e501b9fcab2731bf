#pragma once

#include <QByteArray>
#include <QStringList>

class MainWindow;

// Statement files into the window: the file dialog, reading, parsing, the
// shared road of merging, filtering, customers and the row tasks, the carat
// shares, then the view. Relayed files and test lines enter at importText.
class StatementImport {
public:
    explicit StatementImport(MainWindow &mainWindow);

    // The file dialog (starting in the last import's folder), then the import.
    void pickFiles();
    // Reads the files in order and imports their texts as one batch; a file
    // that cannot be opened is skipped.
    void importFiles(const QStringList &paths);
    // Appends the statement text's rows and recomputes every row without a
    // draft, earlier rows included.
    void importText(const QByteArray &text);
    // Fifteen generated statement lines through importText: ten valid rows
    // and five invalid ones, dated today.
    void addTestData();
    // Every row's task on the global thread pool, all joined.
    void processRows();

private:
    MainWindow &window;
};

// The folder of the last import ("lastDir"), the home folder when none is kept.
QString lastImportDir();
void setLastImportDir(const QString &dir);
