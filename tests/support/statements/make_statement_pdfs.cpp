// Writes the PDF statement fixtures of this folder: small text-only PDFs with
// invented banks, names and amounts, and sedir-bankasi.pdf's truth file. Run
// by hand after changing a document:
//   make_statement_pdfs <folder>
// With --pages it draws one PDF from UTF-8 lines on standard input, pages
// separated by a form feed, in a fixed-pitch font (generate.py uses it):
//   make_statement_pdfs --pages <file.pdf>
#include "drawnpdf.h"
#include "sedirstatement.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QStringList>
#include <QTextStream>

namespace {

using Page = QStringList;

// Lines are drawn 50 points from the left and 2 × point size − 2 apart: 18 points for the 10-point
// default, 14 for the 8-point mono font.
bool writePdf(const QString &path, const QList<Page> &pages, const QFont &font,
              DrawingOrder order = topToBottom) {
    QPdfWriter writer(path);
    writer.setCreator(QStringLiteral("Orvantis test fixtures"));
    return drawPdfPages(writer, pages, font, 50, 2 * font.pointSize() - 2, order);
}

bool writePdf(const QString &path, const QList<Page> &pages) {
    return writePdf(path, pages, QFont(QStringLiteral("DejaVu Sans"), 10));
}

bool writeText(const QString &path, const QString &text) {
    QFile file(path);
    // True when the file opened and the write did not fail.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

// The truth file is written only if the PDF was, and takes the PDF's name plus ".truth", the
// pattern truthFixtures looks for.
bool writeSedir(const QDir &dir) {
    const QString pdf = dir.filePath("sedir-bankasi.pdf");
    const QFont mono(QStringLiteral("DejaVu Sans Mono"), 8);
    return writePdf(pdf, sedir::pages(), mono, continuationsFirst) &&
           writeText(pdf + ".truth", sedir::truth());
}

// Pages from standard input: lines, a form feed between pages.
QList<Page> pagesFromInput() {
    QTextStream in(stdin);
    in.setEncoding(QStringConverter::Utf8);
    QList<Page> pages;
    // Input without a form feed gives a single page.
    for (const QString &page : in.readAll().split(QLatin1Char('\f'))) {
        Page lines = page.split(QLatin1Char('\n'));
        // Blank lines at a page's top and bottom are trimmed, so newlines around a form feed add
        // no empty lines; blank lines inside a page are kept.
        while (!lines.isEmpty() && lines.first().isEmpty())
            lines.removeFirst();
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        pages.append(lines);
    }
    return pages;
}

} // namespace

int main(int argc, char **argv) {
    // QFont and QPdfWriter need the GUI application to exist before any drawing.
    QGuiApplication app(argc, argv);
    // Exit codes: 2 for no argument, 1 for a failed write, 0 for success.
    if (argc < 2)
        return 2;
    // "--pages" needs exactly one more argument; given alone, it is taken as a folder name.
    if (argc == 3 && QByteArray(argv[1]) == "--pages") {
        QFont mono(QStringLiteral("DejaVu Sans Mono"), 8);
        return writePdf(QString::fromLocal8Bit(argv[2]), pagesFromInput(), mono) ? 0 : 1;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));

    // The second page's dates use the '-' and '/' forms, and the second record carries its amount
    // on a continuation line.
    const QList<Page> multipage = {
        {"ÖRNEK KATILIM BANKASI A.Ş. - HESAP ÖZETİ",
         "Müşteri: DENEME KUYUMCULUK   IBAN: TR00 0000 0000 0000 0000 0000 01",
         "Tarih        Açıklama                              Tutar        Bakiye",
         "02.01.2024   GELEN HAVALE AYŞE DENEME               1.250,00 TL  11.250,00 TL",
         "03.01.2024   EFT KAYRA ÖRNEKOĞLU",
         "             Açıklama: Fatura                       2.000,50 TL  13.250,50 TL",
         "04.01.2024   FAST MEHMET DENEMECİ                     850,00 TL  14.100,50 TL",
         "Sayfa 1/2"},
        {"2024-01-05   HAVALE ÇİÇEK DENEME KUYUMCULUK LTD ŞTİ  4.000,00 TL  18.100,50 TL",
         "06/01/2024   GELEN EFT ŞULE ÖRNEK                      75,25 TL  18.175,75 TL",
         "Sayfa 2/2"},
    };
    const QList<Page> firstLine = {
        {"05.01.2024 HESAP ÖZETİ BAŞLANGICI", "06.01.2024 GELEN EFT ŞULE ÖRNEK 75,25"},
    };
    const QList<Page> noDates = {
        {"HESAP ÖZETİ", "ÖRNEK BANKASI", "Dönem: Ocak 2024"},
    };
    const QList<Page> label = {
        {"Hesap hareketleri", "02.01.2024 GELEN HAVALE AYŞE DENEME",
         "Valör:", "03.01.2024 1.250,00", "04.01.2024 EFT ALİ ÖRNEK 500,00"},
    };

    // && stops at the first failed write, so no fixture after it is written.
    const bool ok = writePdf(dir.filePath("statement-multipage.pdf"), multipage) &&
                    writePdf(dir.filePath("statement-firstline.pdf"), firstLine) &&
                    writePdf(dir.filePath("statement-nodates.pdf"), noDates) &&
                    writePdf(dir.filePath("statement-label.pdf"), label) && writeSedir(dir);
    return ok ? 0 : 1;
}
