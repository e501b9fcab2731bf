// Renders the real window in the states a person checks, into PNG files of
// the folder given as the only argument. Run by scripts/screenshots.

#include "desktopfixture.h"
#include "ui/desktopuihooks.h"
#include "ui/mainwindow.h"
#include "ui/statementimport.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <cstdio>
#include <functional>

namespace {

QString outputDir;
int failures = 0;

// A window of the usual size, shown and laid out.
void prepare(MainWindow &window) {
    window.resize(1280, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
}

void save(QWidget &widget, const QString &name) {
    QCoreApplication::processEvents();
    const QString path = QDir(outputDir).filePath(name + QStringLiteral(".png"));
    if (widget.grab().save(path)) {
        std::printf("%s\n", qPrintable(path));
    } else {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++failures;
    }
}

void importFixtures(MainWindow &window) {
    window.importer().importFiles(
        {DesktopFixture::statement(QStringLiteral("statements/statement-utf8-semicolon.csv")),
         DesktopFixture::statement(QStringLiteral("statements/statement-cp1254-tab.txt")),
         DesktopFixture::statement(QStringLiteral("tables/statement.xlsx")),
         DesktopFixture::statement(QStringLiteral("statements/statement-multipage.pdf"))});
}

void windowStates() {
    MainWindow window;
    prepare(window);
    save(window, QStringLiteral("01-empty"));
    importFixtures(window);
    save(window, QStringLiteral("02-imported"));
}

void configurationFailure() {
    DataDir empty;
    MainWindow window;
    prepare(window);
    save(window, QStringLiteral("90-config-failure"));
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    outputDir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(outputDir))
        return 1;
    DesktopFixture fixture;
    if (!fixture.isValid()) {
        std::fprintf(stderr, "the fixture data directory could not be built\n");
        return 1;
    }
    DesktopUiHooks hooks;
    setUiHooks(&hooks);
    const ScriptedAsk answers;
    windowStates();
    configurationFailure();
    setUiHooks(nullptr);
    return failures == 0 ? 0 : 1;
}
