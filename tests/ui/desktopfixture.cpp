/*
 * Sets up an isolated data directory for the desktop tests and the helpers that drive a window.
 * The DesktopFixture constructor pins the clock, points QSettings and XDG_CONFIG_HOME at a
 * temporary folder, copies the shipped conf.db and data.db, and seeds rate.db, recording in valid
 * whether each step worked. ScriptedAsk registers itself through setAsk when it is built and
 * unregisters when it is destroyed. It answers questions and file dialogs from lists that are
 * consumed in order, and records everything it was asked. typeText and importStatements feed input
 * through the window the way a user would.
 */
#include "desktopfixture.h"
#include "conditionwait.h"

#include "config/clock.h"
#include "config/config.h"
#include "config/goldrates.h"
#include "config/ratestore.h"
#include "import/statementimport.h"
#include "mainwindow.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QSettings>
#include <QTest>

namespace {

bool copyShipped(const DataDir &dir, const QString &name) {
    const QString target = dir.file(name);
    QFile::remove(target);
    // The earlier copy is removed first, because QFile::copy does not overwrite an existing file.
    return QFile::copy(QStringLiteral(ORVANTIS_SHIPPED_DATA_DIR "/") + name, target);
}

// One rate a day, rising a little from day to day, in hundredths per gram.
bool seedRates(const QDate &from, const QDate &to) {
    Config store(true);
    if (!store.initialized)
        return false;
    // One transaction: the store's own worker reads rate.db meanwhile.
    if (!store.rateDb.transaction())
        return false;
    // Each day's close rises by 150 from 200000, so the third day is 200300. The other three
    // values are fixed offsets from it.
    qint64 close = 200000;
    for (QDate day = from; day <= to; day = day.addDays(1)) {
        const Rate rate{day.toString(Qt::ISODate).toLatin1(), close, close - 2000, close + 3000,
                        close + 1000};
        if (!writeRate(store.rateDb, rate)) {
            // The rollback leaves no partial run of days behind.
            store.rateDb.rollback();
            return false;
        }
        close += 150;
    }
    return store.rateDb.commit();
}

} // namespace

DesktopFixture::DesktopFixture() {
    // The clock is pinned to noon on today() before anything reads it.
    Clock::setNow(QDateTime(today(), QTime(12, 0)));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    qputenv("XDG_CONFIG_HOME", settingsDir.path().toLocal8Bit());
    // The steps short-circuit, so a failed copy skips the rate seeding and leaves valid false.
    valid = dir.isValid() && settingsDir.isValid() && copyShipped(dir, QStringLiteral("conf.db")) &&
            copyShipped(dir, QStringLiteral("data.db")) && seedRates(firstRateDay(), today());
}

DesktopFixture::~DesktopFixture() {
    Clock::reset();
}

bool DesktopFixture::forgetSends() {
    return dir.exec(QStringLiteral("user.db"), {QStringLiteral("DELETE FROM sends"),
                                                QStringLiteral("DELETE FROM send_payments"),
                                                QStringLiteral("DELETE FROM send_documents")});
}

QDate DesktopFixture::today() {
    return QDate(2024, 3, 15);
}

QDate DesktopFixture::firstRateDay() {
    // The oldest day the rate worker backfills: with every day stored it
    // fetches nothing and its thread stays quiet while the test runs.
    return QDate::fromString(QString::fromLatin1(backfillDates(today()).last()), Qt::ISODate);
}

QString DesktopFixture::statement(const QString &relativePath) {
    return QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/") + relativePath;
}

ScriptedAsk::ScriptedAsk() {
    setAsk(this);
}

ScriptedAsk::~ScriptedAsk() {
    setAsk(nullptr);
}

QMessageBox::StandardButton ScriptedAsk::question(QWidget *, const Question &question) {
    questions.append(question);
    // Answers are consumed in order. Once they run out, each question gets its default button.
    return answers.isEmpty() ? question.defaultButton : answers.takeFirst();
}

QStringList ScriptedAsk::openFileNames(QWidget *, const FileQuestion &question) {
    fileQuestions.append(question);
    return files.isEmpty() ? QStringList() : files.takeFirst();
}

QString ScriptedAsk::saveFileName(QWidget *, const FileQuestion &question) {
    fileQuestions.append(question);
    return savedFiles.isEmpty() ? QString() : savedFiles.takeFirst();
}

void ScriptedAsk::showText(QWidget *, const QString &title, const QString &text) {
    texts.append({title, text});
}

void typeText(QWidget *widget, const QString &text) {
    for (const QChar c : text) {
        // Key code 0 with the character as the event text lets widgets receive non-ASCII
        // characters such as "ç".
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

bool importStatements(MainWindow &window, const QStringList &paths) {
    window.importer().importFiles(paths);
    // waitUntil ends the wait when the importer stops reading, and its result is passed back to
    // the caller.
    return waitUntil([&window] { return !window.importer().isReading(); });
}
