// What the program carries in its resources: the ten icons, drawn by the SVG
// plugin, Qt's Turkish catalogue and the texts it lacks.

#include "guimain.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

class TestResources : public QObject {
    Q_OBJECT
private slots:
    void iconsDraw_data();
    void iconsDraw();
    void qtTextsAreTurkish();
    void fileDialogKindsAreTurkish();
};

void TestResources::iconsDraw_data() {
    QTest::addColumn<QString>("name");
    for (const char *name : {"add", "customer", "del", "fileopen", "list", "logo", "magnifier",
                             "save", "send", "settings"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestResources::iconsDraw() {
    QFETCH(QString, name);
    const QIcon icon(QStringLiteral(":/resources/%1.svg").arg(name));
    const QImage image = icon.pixmap(QSize(32, 32)).toImage();
    QCOMPARE(image.size(), QSize(32, 32));
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            inked += image.pixelColor(x, y).alpha() > 128;
    }
    // Enough of the square is drawn to be seen, and not all of it.
    QVERIFY2(inked > 32 && inked < 32 * 32 * 3 / 4, qPrintable(QString::number(inked)));
}

void TestResources::qtTextsAreTurkish() {
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/translations/qtbase_tr.qm")));
    QCOMPARE(translator.translate("QPlatformTheme", "Cancel"), QStringLiteral("İptal"));
}

void TestResources::fileDialogKindsAreTurkish() {
    installTurkishTexts(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QCOMPARE(QFileIconProvider().type(QFileInfo(folder.path())), QStringLiteral("Klasör"));
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
