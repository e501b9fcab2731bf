// PDFs are read by a helper process under limits of time, memory and
// output; whatever ends it early, the file gives no text.
#include "hostilefiles.h"
#include "statement/pdfpages.h"
#include "statement/statementreader.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

namespace {

QByteArray statementPdf() {
    QFile file(
        QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/statements/statement-multipage.pdf"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray readBytes(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readStatement(&buffer);
}

} // namespace

Q_DECLARE_METATYPE(PdfReadLimits)

class TestPdfPages : public QObject {
    Q_OBJECT
private slots:
    void pagesInOrder() {
        const QStringList pages = pdfPageTexts(statementPdf());
        QCOMPARE(pages.size(), 2);
        QVERIFY(pages[0].contains(QStringLiteral("KATILIM BANKASI")));
        QVERIFY(!pages[1].isEmpty());
    }

    // Each limit alone ends the helper; the file then has no pages.
    void limitsEndTheHelper_data() {
        QTest::addColumn<PdfReadLimits>("limits");
        PdfReadLimits memory;
        memory.memoryBytes = 8 << 20;
        QTest::newRow("memory") << memory;
        PdfReadLimits output;
        output.textBytes = 16;
        QTest::newRow("output") << output;
        PdfReadLimits wall;
        wall.wallMs = 1;
        QTest::newRow("wall clock") << wall;
    }
    void limitsEndTheHelper() {
        QFETCH(PdfReadLimits, limits);
        QCOMPARE(pdfPageTexts(statementPdf(), limits), QStringList());
    }

    void missingHelperGivesNothing() {
        const QByteArray saved = qgetenv("ORVANTIS_PDF_READER");
        qputenv("ORVANTIS_PDF_READER", "/nonexistent/orvantis-pdftext");
        const QStringList pages = pdfPageTexts(statementPdf());
        qputenv("ORVANTIS_PDF_READER", saved);
        QCOMPARE(pages, QStringList());
    }

    void framesRoundTrip_data() {
        QTest::addColumn<QByteArray>("frames");
        QTest::addColumn<QStringList>("pages");
        const QByteArray two = pdfPageFrame(QStringLiteral("Şube 1")) + pdfPageFrame(QString());
        QTest::newRow("two pages") << two << QStringList{QStringLiteral("Şube 1"), QString()};
        QTest::newRow("none") << QByteArray() << QStringList();
        QTest::newRow("cut in the text") << two.left(8) << QStringList();
        QTest::newRow("cut in the length") << two.left(two.size() - 2) << QStringList();
        QTest::newRow("length past the end") << QByteArray("\xFF\xFF\xFF\x7F"
                                                           "abc",
                                                           7)
                                             << QStringList();
    }
    void framesRoundTrip() {
        QFETCH(QByteArray, frames);
        QFETCH(QStringList, pages);
        QCOMPARE(pdfPagesFromFrames(frames), pages);
    }

    // A page tree that points back into itself, a content stream that
    // inflates to 200 MB, forms nested to a thousand million letters: each
    // gives no text, those that keep the PDF engine busy or take it
    // gigabytes end at the helper's limits, and this process stays small.
    void hostilePdfsGiveNothing_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("cyclic page tree") << "cyclic-pages.pdf";
        QTest::newRow("inflating content") << "inflating-page.pdf";
        QTest::newRow("nested forms") << "nested-forms.pdf";
    }
    void hostilePdfsGiveNothing() {
        QFETCH(QString, file);
        const QByteArray bytes = hostileFile(file);
        QVERIFY(bytes.size() < 1 << 20);
        const ResidentGrowth growth;
        QCOMPARE(readBytes(bytes), QByteArray());
        QVERIFY2(growth.peakMb() < 64, qPrintable(QString::number(growth.peakMb())));
    }
};

QTEST_GUILESS_MAIN(TestPdfPages)
#include "tst_pdfpages.moc"
