#pragma once

#include "common/ask.h"
#include "config/config.h"
#include "fixture.h"

#include <QDate>
#include <QList>
#include <QTemporaryDir>

#include <memory>

class MainWindow;
class QWidget;

// The data directory of a desktop test or picture: conf.db and data.db as
// the build ships them, a rate.db holding a rate for every day from
// firstRateDay() to today, and today pinned, so nothing reaches the
// network. The last-directory setting lives in a temporary config folder.
class DesktopFixture {
public:
    DesktopFixture();
    ~DesktopFixture();
    DesktopFixture(const DesktopFixture &) = delete;
    DesktopFixture &operator=(const DesktopFixture &) = delete;

    // Whether every file was written.
    bool isValid() const { return valid; }
    DataDir &dataDir() { return dir; }
    QString configDir() const { return settingsDir.path(); }

    static QDate today();
    static QDate firstRateDay();
    // Empties the send journal, so that a test starts from payments never
    // sent; false when that failed.
    bool forgetSends();

    // A statement file of tests/support (statements/… or tables/…).
    static QString statement(const QString &relativePath);

private:
    DataDir dir;
    QTemporaryDir settingsDir;
    bool valid = false;
};

// The fixture's data directory and its store, opened without a window: the
// default user's settings for the plain functions.
struct FixtureStore {
    DesktopFixture fixture;
    Config store{false};
    UserSettings &user = store.defaultUser;
    // Whether the files were written and the store opened on them.
    bool isValid() const { return fixture.isValid() && store.initialized; }
};

// Types any text as the keyboard would, one key event a character; QTest
// types ASCII only.
void typeText(QWidget *widget, const QString &text);

// Imports the files through the window and waits until they are read and
// their rows are in; false when that takes longer than a hang would.
bool importStatements(MainWindow &window, const QStringList &paths);

// Answers every question and file dialog from a script and keeps what was
// asked. An unscripted question gets its default button (or NoButton), an
// unscripted file dialog no file; a text window is kept, not shown.
class ScriptedAsk : public Ask {
public:
    ScriptedAsk();
    ~ScriptedAsk() override;

    QMessageBox::StandardButton question(QWidget *parent, const Question &question) override;
    QStringList openFileNames(QWidget *parent, const FileQuestion &question) override;
    QString saveFileName(QWidget *parent, const FileQuestion &question) override;
    // Keeps the title and the text instead of showing them.
    void showText(QWidget *parent, const QString &title, const QString &text) override;

    QList<QMessageBox::StandardButton> answers;
    QList<QStringList> files;
    QStringList savedFiles;
    QList<Question> questions;
    QList<FileQuestion> fileQuestions;
    QList<QPair<QString, QString>> texts;
};
