#include "guimain.h"

#include "common/desktopuihooks.h"
#include "invoice/integrationfactory.h"
#include "mainwindow.h"

#include <QApplication>
#include <QTranslator>

namespace {

// Installs the hooks for its lifetime.
class InstalledHooks {
public:
    InstalledHooks() { setUiHooks(&hooks); }
    ~InstalledHooks() { setUiHooks(nullptr); }
    InstalledHooks(const InstalledHooks &) = delete;
    InstalledHooks &operator=(const InstalledHooks &) = delete;

private:
    DesktopUiHooks hooks;
};

} // namespace

void installTurkishTexts(QApplication &app) {
    // Qt's own catalogue, then the texts it leaves English.
    for (const char *catalogue : {":/translations/qtbase_tr.qm", ":/translations/orvantis_tr.qm"}) {
        auto *translator = new QTranslator(&app);
        (void)translator->load(QString::fromLatin1(catalogue));
        QApplication::installTranslator(translator);
    }
}

int runGui(int argc, char **argv) {
    QApplication app(argc, argv);
    installTurkishTexts(app);
    // The window's store creates the user's integrator client while it is
    // built, and the first gold-rate wait may need the busy dialog.
    installIntegrationFactory();
    const InstalledHooks hooks;
    MainWindow window;
    window.show();
    return app.exec();
}
