// Read and parse time against input size, 64 KB to 8 MB, for the statement
// shapes that once grew with the square of their size or more: a description
// repeating an erase-word phrase (after a run of GONDEREN), one long line of
// short words, one sender's payments merged, a filter list that grows with
// the statement, long names of two senders under one number, wide rows of
// B/A mark columns, of column titles spread over the row below and of note
// numbers, a PDF record whose line holds amount after amount, PDF pages of
// many tiny or overlapping words (one line, chained, at one point), and a
// long sender name under a filter entry of many words. Statement
// text from the reader (a PDF's from its pages' text), then the parser, the
// receiver's numbers, merging and the sender filter on the shipped word
// groups and dictionary. A shape whose run passes the cap skips its larger
// sizes; the first argument picks the shapes whose titles hold it, the second
// the largest size in KB; or the arguments are files (a fuzzer's findings),
// each timed once. Run by hand; prints figures.

#include "config/config.h"
#include "config/usersettings.h"
#include "fixture.h"
#include "shippeddata.h"
#include "statement/merge.h"
#include "statement/namerules.h"
#include "statement/statementparser.h"
#include "statement/statementreader.h"
#include "statement/statementroad.h"
#include "statementcsv.h"
#include "xlsx_builder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>

#include <cstdio>
#include <functional>

namespace {

constexpr double capSeconds = 60;

const QByteArray header = "Tarih;Aciklama;Tutar;Bakiye\n";

// One payment line whose description is the lead and then the unit repeated
// up to size bytes.
QByteArray oneLine(qsizetype size, const QByteArray &lead, const QByteArray &unit) {
    QByteArray description = lead;
    description.reserve(size);
    while (description.size() < size)
        description += unit;
    return header + "02.11.2026;" + description + ";1.250,00;9.000,00\n";
}

// Payments of one sender, each with a ten-digit reference of its own (some
// pass for tax numbers), up to size bytes.
QByteArray oneSender(qsizetype size) {
    QByteArray text = header;
    for (qint64 i = 0; text.size() < size; ++i)
        text += "02.11.2026;FAST GONDEREN: AHMET YILMAZ REF " +
                QByteArray::number(1000000000 + i * 7919) + ";1.250,00;9.000,00\n";
    return text;
}

// Payments under one identity number, each with a name of its own that
// differs from every other in three letters or more, up to size bytes.
QByteArray oneNumberManyNames(qsizetype size) {
    QByteArray text = header;
    for (int i = 0; text.size() < size; ++i) {
        QByteArray letters;
        for (int n = i, k = 0; k < 4; ++k, n /= 26)
            letters += char('A' + n % 26);
        text += "02.11.2026;FAST GONDEREN: AHMET " + letters + letters + letters +
                " TCKN 10000000146;1.250,00;9.000,00\n";
    }
    return text;
}

// Payments of many senders, each with an identity number, up to size bytes.
QByteArray manySenders(qsizetype size) {
    QByteArray text = header;
    for (int i = 0; text.size() < size; ++i)
        text += "02.11.2026;FAST GONDEREN: MUSTERI" + QByteArray::number(i) +
                " YILMAZ TCKN 10000000146;1.250,00;9.000,00\n";
    return text;
}

// Rows of width cells each, made of unit(row, column), and titled, up to
// size bytes: a few wide rows rather than many short ones.
QByteArray wideRows(qsizetype size, const QByteArray &titles,
                    const std::function<QByteArray(int, int)> &unit) {
    QByteArray text = titles;
    const int width = int(qMax<qsizetype>(64, size / 64));
    for (int row = 0; text.size() < size; ++row) {
        text += "02.11.2026;HAVALE GELEN AHMET YILMAZ";
        for (int column = 0; column < width && text.size() < size; ++column)
            text += ';' + unit(row, column);
        text += '\n';
    }
    return text;
}

// Amounts each followed by a column of B/A marks.
QByteArray markColumns(qsizetype size) {
    return wideRows(size, header, [](int row, int column) {
        return QByteArray("1.250,00;") + ((row + column) % 2 ? "B" : "A");
    });
}

// A title spread over the row below: every other title cell empty, words
// under it.
QByteArray spreadTitles(qsizetype size) {
    const int width = int(qMax<qsizetype>(64, size / 64));
    QByteArray titles = "Tarih;Aciklama";
    QByteArray below = ";";
    for (int column = 0; column < width; ++column) {
        titles += column % 2 ? ";" : ";Tutar";
        below += column % 2 ? ";Alacak" : ";Borc";
    }
    return wideRows(size, titles + '\n' + below + '\n',
                    [](int, int column) { return QByteArray(column % 2 ? "" : "1.250,00"); });
}

// One amount, then numbers among words in every other cell.
QByteArray noteNumbers(qsizetype size) {
    return wideRows(size, header,
                    [](int, int column) { return QByteArray(column ? "KUR 32,50" : "1.250,00"); });
}

// Rows whose date cell goes on with a time written again and again, each
// followed by a payment's cells and short cells up to a quarter of size.
QByteArray longDateCells(qsizetype size) {
    QByteArray text = header;
    for (int row = 0; text.size() < size; ++row) {
        const qsizetype rowEnd = text.size() + size / 4;
        QByteArray date = "02.11.2026";
        while (date.size() < size / 8)
            date += " 10:15:00";
        text += date + ";HAVALE GELEN AHMET YILMAZ;1.250,00;9.000,00";
        while (text.size() < rowEnd)
            text += ";X";
        text += '\n';
    }
    return text;
}

// Column titles up to column 16,000 and, below them, a row per 128 bytes of
// size whose date cell is one shared string of 16 KB: a small file of a
// huge table. size is that of the sheet's XML.
QByteArray farTitlesWorkbook(qsizetype size) {
    QByteArray date = "02.11.2026";
    while (date.size() < 16 << 10)
        date += " 10:15:00";
    QByteArray sheet = "<worksheet " + xlsxNamespaces +
                       "><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Tarih</t></is>"
                       "</c><c r=\"B1\" t=\"inlineStr\"><is><t>Aciklama</t></is></c>"
                       "<c r=\"C1\" t=\"inlineStr\"><is><t>Tutar</t></is></c>"
                       "<c r=\"WQJ1\" t=\"inlineStr\"><is><t>Not</t></is></c></row>";
    for (int row = 2; sheet.size() < size; ++row) {
        const QByteArray n = QByteArray::number(row);
        sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>0</v></c><c r=\"B" + n +
                 "\" t=\"inlineStr\"><is><t>HAVALE GELEN AHMET YILMAZ</t></is></c><c r=\"C" + n +
                 "\"><v>1250.5</v></c></row>";
    }
    return oneSheetWorkbook("S", {}, {}, "<xf numFmtId=\"0\"/>", "<si><t>" + date + "</t></si>",
                            sheet + "</sheetData></worksheet>");
}

// Tables left open in each other's last cell, levels deep, each after its
// share of the page in dated rows.
QByteArray openNestedTables(qsizetype size, int levels) {
    QByteArray page = "<!DOCTYPE html><html><body>";
    for (int level = 0; level < levels; ++level) {
        page += "<table>";
        const qsizetype levelEnd = size * (level + 1) / levels;
        for (int row = 0; page.size() < levelEnd; ++row)
            page += "<tr><td>" + QByteArray::number(1 + row % 28) + ".03.2024</td><td>EFT " +
                    QByteArray::number(level) + "/" + QByteArray::number(row) +
                    " AHMET YILMAZ</td><td>1.250,00</td><td>9.000,00</td></tr>";
        page += "<tr><td>dis " + QByteArray::number(level) + "<td>";
    }
    return page;
}

QStringList filterList(int count) {
    QStringList words;
    words.reserve(count);
    for (int i = 0; i < count; ++i)
        words.append(QStringLiteral("SATICI%1").arg(i));
    return words;
}

// A PDF's pages of up to size bytes of text: a heading, then one record
// whose first line holds amount after amount.
QStringList amountsLine(qsizetype size) {
    QString line = QStringLiteral("02.11.2026 ODEME");
    line.reserve(size);
    for (int i = 0; line.size() < size; ++i)
        line += QStringLiteral(" %1.250,00").arg(i % 1000);
    return {QStringLiteral("ORNEK BANKASI\nTarih Aciklama Tutar Bakiye\n03.11.2026 ") +
            QStringLiteral("HAVALE 1.000,00 8.000,00\n") + line};
}

// A one-page PDF whose compressed content stream is content, in Helvetica.
QByteArray onePagePdf(const QByteArray &content) {
    const QByteArray deflated = qCompress(content, 9).sliced(4);
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R "
        ">> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(deflated.size()) + " /Filter /FlateDecode >>\nstream\n" +
            deflated + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray pdf = "%PDF-1.4\n";
    QByteArray xref = "xref\n0 6\n0000000000 65535 f \n";
    for (qsizetype i = 0; i < objects.size(); ++i) {
        xref += QByteArray::number(pdf.size()).rightJustified(10, '0') + " 00000 n \n";
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const QByteArray start = QByteArray::number(pdf.size());
    return pdf + xref + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + start + "\n%%EOF\n";
}

// Poppler keeps only the first 50,000 letters of a page that advance less
// than 3 pt: one line of 8 MB is that many letters at most, while words
// drawn over each other in an 8 pt font are all kept.

// A title, then a date and amounts up to size bytes of page text, all on one
// line in a 1 pt font: every amount the same at 1 % of the font's width, or
// each its own at a thousandth of a per cent, so that 8 MB stay on the page.
QByteArray tinyAmountsPdf(qsizetype size, bool sameAmount) {
    QByteArray text = "BT /F1 12 Tf 50 800 Td (HESAP OZETI) Tj ET BT " +
                      (sameAmount ? QByteArray("/F1 1 Tf 1 Tz") : QByteArray("/F1 1 Tf 0.001 Tz")) +
                      " 50 700 Td (01.10.2024 ";
    for (int i = 0; text.size() < size; ++i)
        text += sameAmount ? QByteArray("1,00 ") : QByteArray::number(i % 1000) + ",00 ";
    return onePagePdf(text + ") Tj ET");
}

// A date, then amounts up to size bytes of page text in an 8 pt font, each
// moved from the one before by move: chained a little lower each, or all at
// one point.
QByteArray movedAmountsPdf(qsizetype size, const QByteArray &move) {
    QByteArray text = "BT /F1 8 Tf 50 800 Td (01.10.2024) Tj ";
    for (int i = 0; text.size() < size; ++i)
        text += move + " Td (" + QByteArray::number(i % 1000) + ",00) Tj ";
    return onePagePdf(text + "ET");
}

QStringList longFilterList() {
    return {longFilterEntry()};
}

struct Shape {
    const char *title;
    std::function<QByteArray(qsizetype)> file;
    int combine = 0;
    // Filter words per byte of the file.
    double filterPerByte = 0;
    // For a PDF: its pages' text, read from there on.
    std::function<QStringList(qsizetype)> pages = {};
    qsizetype firstSize = 64 << 10;
    // The user's filter list, when it is not made per byte.
    std::function<QStringList()> filter = {};
};

// Seconds of one run of the shape at size, with its rows; -1 when it failed.
double run(const Shape &shape, qsizetype size, UserSettings *user) {
    const QByteArray file = shape.file ? shape.file(size) : QByteArray();
    const QStringList pages = shape.pages ? shape.pages(size) : QStringList();
    user->combine = shape.combine;
    user->autoFilter = shape.filterPerByte > 0 || shape.filter;
    user->filterWords =
        shape.filter ? shape.filter() : filterList(int(shape.filterPerByte * double(size)));
    QElapsedTimer clock;
    clock.start();
    const QByteArray text = shape.pages ? pdfStatementFromPages(pages) : readStatements({file});
    const qint64 readNs = clock.nsecsElapsed();
    QList<Row> rows = StatementParser(user).parse(text);
    const qint64 parseNs = clock.nsecsElapsed() - readNs;
    dropReceiverNumbers(rows);
    mergeRows(rows, user->combine);
    if (user->autoFilter)
        applySenderFilter(rows, user->filterWords);
    const qint64 totalNs = clock.nsecsElapsed();
    std::printf("  %8lld KB  file %8lld B  text %8lld B  rows %7lld  read %8.3f s  parse %8.3f s  "
                "numbers+merge+filter %8.3f s  total %8.3f s\n",
                qint64(size >> 10), qint64(file.size()), qint64(text.size()), qint64(rows.size()),
                readNs / 1e9, parseNs / 1e9, (totalNs - readNs - parseNs) / 1e9, totalNs / 1e9);
    std::fflush(stdout);
    return totalNs / 1e9;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // The store's gold-rate requests go nowhere here.
    QLoggingCategory::setFilterRules(QStringLiteral("orvantis.config=false"));
    DataDir dir;
    if (!copyShipped(dir))
        return 1;
    Config config(true);
    if (!config.initialized)
        return 1;
    UserSettings *user = &config.defaultUser;

    const QList<Shape> shapes{
        {"erase-word phrase repeated after GONDEREN x8",
         [](qsizetype size) {
             return oneLine(size, QByteArray("GONDEREN ").repeated(8), "XXXXX KARE KOD ");
         }},
        {"erase-word phrase between plain words",
         [](qsizetype size) { return oneLine(size, "ODEME ", "ALI KARE KOD "); }},
        {"one line of short words",
         [](qsizetype size) { return oneLine(size, "ODEME ", "KAR BAL OYA EDA ILK "); }},
        {"one sender's payments, merging on", oneSender, 1},
        {"one number under many names, merging on", oneNumberManyNames, 1},
        {"many senders, a filter word per 16 bytes", manySenders, 0, 1.0 / 16},
        {"long names under one number", longNamesStatement},
        {"wide rows of B/A mark columns", markColumns},
        {"wide rows under a title spread over the row below", spreadTitles},
        {"wide rows of note numbers", noteNumbers},
        {"PDF record, a line of amounts", {}, 0, 0, amountsLine},
        // The PDFs are read by the helper under its limits: a file that
        // passes them gives no rows. Size: the page's text.
        {"PDF page, one line of the same amount in a 1 pt font at 1 % width",
         [](qsizetype size) { return tinyAmountsPdf(size, true); }},
        {"PDF page, one very long line of amounts",
         [](qsizetype size) { return tinyAmountsPdf(size, false); }},
        {"PDF page, amounts chained a little lower each",
         [](qsizetype size) { return movedAmountsPdf(size, "0.00003 -0.00006"); }},
        {"PDF page, amounts all at one point",
         [](qsizetype size) { return movedAmountsPdf(size, "0 0"); }},
        {"one long sender name, a filter entry of 40,000 words",
         longSenderName,
         0,
         0,
         {},
         64 << 10,
         longFilterList},
        {"CSV, long date cells among many short cells", longDateCells},
        {"XLSX, titles to column 16,000 over 16 KB shared date cells (size: its sheet)",
         farTitlesWorkbook},
        {"HTML tables left open in each other's last cell, 64 deep",
         [](qsizetype size) { return openNestedTables(size, 64); }},
        // Small enough for the tables inside a table to be read as its rows
        // too: a few KB give a hundred KB of statement text where each
        // nested row is read with every table around it.
        {"HTML tables left open in each other's last cell, a row each",
         [](qsizetype size) { return openNestedTables(size, int(size / 130)); },
         0,
         0,
         {},
         2 << 10},
    };
    if (argc > 1 && QFile::exists(QString::fromLocal8Bit(argv[1]))) {
        for (int i = 1; i < argc; ++i) {
            QFile file(QString::fromLocal8Bit(argv[i]));
            if (!file.open(QIODevice::ReadOnly))
                return 1;
            const QByteArray bytes = file.readAll();
            std::printf("%s\n", argv[i]);
            run({argv[i], [&bytes](qsizetype) { return bytes; }}, bytes.size(), user);
        }
        return 0;
    }
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const qsizetype largest = argc > 2 ? QByteArray(argv[2]).toLongLong() << 10 : 8 << 20;
    for (const Shape &shape : shapes) {
        if (!QString::fromLatin1(shape.title).contains(only))
            continue;
        std::printf("%s\n", shape.title);
        for (qsizetype size = shape.firstSize; size <= largest; size *= 2) {
            if (run(shape, size, user) > capSeconds) {
                std::printf("  (larger sizes skipped: past %.0f s)\n", capSeconds);
                break;
            }
        }
    }
    return 0;
}
