// A PDF page's text reaches the statement reader in the order a person reads
// it, whatever order the file draws it in.
#include "drawnpdf.h"
#include "sedirstatement.h"
#include "statement/pdfpages.h"
#include "statement/pdfreadingorder.h"
#include "statement/statementreader.h"
#include "statementtruth.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

namespace {

PdfWord word(const char *text, qreal x, qreal y, qreal width, qreal height = 10, int turns = 0,
             bool spaceAfter = true) {
    return {QString::fromUtf8(text), QRectF(x, y, width, height), turns, spaceAfter};
}

const QString sedirFile =
    QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/statements/sedir-bankasi.pdf");

QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray statementText(QByteArray pdf) {
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::ReadOnly);
    return readStatement(&buffer);
}

QList<qsizetype> bottomToTop(const QStringList &lines) {
    QList<qsizetype> order = topToBottom(lines);
    std::reverse(order.begin(), order.end());
    return order;
}

// Odd lines first, then even ones: every record's lines apart.
QList<qsizetype> oddLinesFirst(const QStringList &lines) {
    QList<qsizetype> order = topToBottom(lines);
    std::stable_partition(order.begin(), order.end(), [](qsizetype line) { return line % 2; });
    return order;
}

// How a test's table is drawn: its cells set at the rows' top, middle or
// foot; the description cell's lines, the kind, the party and its number,
// or as a web bank prints them, the party, "TCKN: …" and the kind; the
// padding above and below each cell; a tall word, when given, to the right
// of the table, its top level with the first row's or lower by drop; the
// room between the dates and the description column, when given (else the
// columns stand apart); the last row alone on a page of its own; and the
// outgoing moves as card lines ("POS …") without a party.
struct TableLook {
    Qt::Alignment vertical = Qt::AlignTop;
    bool partyFirst = false;
    qreal padding = 3;
    QString tallWord = {};
    int tallPoints = 30;
    qreal drop = 0;
    qreal columnGap = -1;
    bool lonePage = false;
    bool cardLines = false;
};

QStringList descriptionLines(const sedir::Move &move, bool partyFirst, bool cardLines) {
    const bool card = cardLines && move.amount < 0;
    const QString kind =
        card ? QStringLiteral("POS HARCAMA 540061******4321") : QString::fromUtf8(move.kind);
    const QString party = card ? QString() : QString::fromUtf8(move.party);
    const QString number = QString::fromUtf8(move.number);
    QStringList lines;
    if (!partyFirst)
        lines.append(kind);
    if (!party.isEmpty())
        lines.append(party);
    if (!number.isEmpty())
        lines.append(partyFirst ? QStringLiteral("TCKN: ") + number : number);
    if (partyFirst)
        lines.append(kind);
    return lines;
}

// Sedir's moves as a table of one row per move, the date and amounts one
// line each.
QByteArray tablePdf(const TableLook &look) {
    const Qt::Alignment vertical = look.vertical;
    const QString &tallWord = look.tallWord;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    const QFont font(QStringLiteral("DejaVu Sans"), 8);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal pitch = metrics.lineSpacing();
    const qreal padding = look.padding;
    const qreal described =
        look.columnGap < 0
            ? 90
            : 30 + QFontMetricsF(font, &writer).horizontalAdvance(QStringLiteral("01.02.2024")) +
                  look.columnGap;
    const auto drawCell = [&](const QStringList &lines, qreal left, qreal right, qreal rowTop,
                              qreal rowLines, Qt::Alignment across) {
        const qreal free = (rowLines - qreal(lines.size())) * pitch;
        qreal top = rowTop + padding;
        if (vertical == Qt::AlignVCenter)
            top += free / 2;
        else if (vertical == Qt::AlignBottom)
            top += free;
        for (const QString &line : lines) {
            painter.drawText(QRectF(left, top, right - left, pitch), int(across), line);
            top += pitch;
        }
    };
    qreal y = 40;
    const auto titles = [&] {
        drawCell({QStringLiteral("Tarih")}, 30, 85, y, 1, Qt::AlignLeft);
        drawCell({QStringLiteral("Açıklama")}, described, 260, y, 1, Qt::AlignLeft);
        drawCell({QStringLiteral("Tutar")}, 270, 340, y, 1, Qt::AlignRight);
        drawCell({QStringLiteral("Bakiye")}, 350, 420, y, 1, Qt::AlignRight);
        y += pitch + 2 * padding;
    };
    painter.drawText(QPointF(30, y), QStringLiteral("SEDİR BANKASI A.Ş. - HESAP EKSTRESİ"));
    y += 2 * pitch;
    titles();
    if (!tallWord.isEmpty()) {
        QFont tall = font;
        tall.setPointSize(look.tallPoints);
        painter.setFont(tall);
        painter.drawText(QPointF(440, y + look.drop + look.tallPoints), tallWord);
        painter.setFont(font);
    }
    qint64 balance = 1000000;
    for (qsizetype i = 0; i < sedir::moves().size(); ++i) {
        const sedir::Move &move = sedir::moves().at(i);
        balance += move.amount;
        if (i == 12 || (look.lonePage && i + 1 == sedir::moves().size())) {
            writer.newPage();
            y = 40;
            titles();
        }
        const QStringList description = descriptionLines(move, look.partyFirst, look.cardLines);
        const qreal rowLines = qreal(description.size());
        const QString date = QStringLiteral("%1.02.2024").arg(move.day, 2, 10, QLatin1Char('0'));
        drawCell({date}, 30, 85, y, rowLines, Qt::AlignLeft);
        drawCell(description, described, 260, y, rowLines, Qt::AlignLeft);
        drawCell({sedir::money(move.amount)}, 270, 340, y, rowLines, Qt::AlignRight);
        drawCell({sedir::money(balance)}, 350, 420, y, rowLines, Qt::AlignRight);
        y += rowLines * pitch + 2 * padding;
    }
    painter.end();
    return buffer.data();
}

// The pages' lines without the word's, and without the lines it leaves empty.
QStringList pagesWithout(const QStringList &pages, const QString &word) {
    QStringList without;
    for (const QString &page : pages) {
        QStringList lines;
        // The word with the space or column gap before it.
        const QRegularExpression alone(
            QStringLiteral("(?:^|[ \t])%1(?=[ \t]|$)").arg(QRegularExpression::escape(word)));
        for (const QString &line : page.split(QStringLiteral("\r\n"))) {
            const QString kept = QString(line).remove(alone).trimmed();
            if (!kept.isEmpty())
                lines.append(kept);
        }
        without.append(lines.join(QStringLiteral("\r\n")));
    }
    return without;
}

QList<TruthPayment> sedirPayments() {
    QList<TruthPayment> payments;
    for (const sedir::Move &move : sedir::moves()) {
        if (*move.name)
            payments.append(
                {QStringLiteral("2024-02-%1").arg(move.day, 2, 10, QLatin1Char('0')).toUtf8(),
                 move.amount, QByteArray(move.number).toLongLong(), move.name});
    }
    return payments;
}

} // namespace

Q_DECLARE_METATYPE(DrawingOrder)
Q_DECLARE_METATYPE(TableLook)

class TestPdfReadingOrder : public QObject {
    Q_OBJECT
private slots:
    void wordsInReadingOrder_data() {
        QTest::addColumn<QList<PdfWord>>("words");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << QList<PdfWord>() << QString();
        QTest::newRow("lower line drawn first")
            << QList{word("KAYA", 0, 20, 20), word("AYSE", 0, 0, 20)}
            << QStringLiteral("AYSE\r\nKAYA");
        QTest::newRow("words drawn right to left")
            << QList{word("2.500,00", 90, 0, 40), word("EFT", 50, 0, 15),
                     word("01.02.2024", 0, 0, 45)}
            << QStringLiteral("01.02.2024 EFT\t2.500,00");
        QTest::newRow("baselines a little apart")
            << QList{word("01.02.2024", 0, 0, 45), word("GELEN", 50, 1.5, 25),
                     word("EFT", 80, -1.5, 15)}
            << QStringLiteral("01.02.2024 GELEN EFT");
        QTest::newRow("superscript")
            << QList{word("2", 6, -3, 4, 6), word("m", 0, 0, 6, 10, 0, false), word("x", 14, 0, 6)}
            << QStringLiteral("m2 x");
        QTest::newRow("lines closer than their boxes are tall")
            << QList{word("B", 0, 9, 10, 11.6), word("A", 0, 0, 10, 11.6)}
            << QStringLiteral("A\r\nB");
        QTest::newRow("a big word beside small ones")
            << QList{word("TOPLAM", 0, 0, 60, 20), word("1.000,00", 70, 8, 40, 8),
                     word("SON", 0, 25, 20)}
            << QStringLiteral("TOPLAM\t1.000,00\r\nSON");
        QTest::newRow("two columns side by side")
            << QList{word("sol1", 0, 0, 20), word("sol2", 0, 12, 20), word("sag1", 200, 0, 20),
                     word("sag2", 200, 12, 20)}
            << QStringLiteral("sol1\tsag1\r\nsol2\tsag2");
        QTest::newRow("a word in two fonts")
            << QList{word("1.250,00", 0, 0, 40, 10, 0, false), word("TL", 40, 0, 10)}
            << QStringLiteral("1.250,00TL");
        // A gap wider than most of the words' height parts a table's
        // cells; a word space, wide or narrow, does not.
        QTest::newRow("a column gap")
            << QList{word("Sorgu", 0, 0, 25), word("No:1309391832", 28, 0, 60),
                     word("MEHMET", 100, 0, 30), word("OZTURK", 136, 0, 30)}
            << QStringLiteral("Sorgu No:1309391832\tMEHMET OZTURK");
        QTest::newRow("cells set close, no space drawn between")
            << QList{word("Sorgu", 0, 0, 25), word("No:1309391832", 28, 0, 60, 10, 0, false),
                     word("MEHMET", 93, 0, 30), word("OZTURK", 126, 0, 30)}
            << QStringLiteral("Sorgu No:1309391832\tMEHMET OZTURK");
        QTest::newRow("no space seen across a gap")
            << QList{word("Tarih", 0, 0, 25, 10, 0, false), word("Tutar", 60, 0, 25)}
            << QStringLiteral("Tarih\tTutar");
        // A tall word level with two lines joins neither, nor joins them:
        // it is read before them.
        QTest::newRow("a tall word beside two lines")
            << QList{word("AYSE", 0, 0, 20), word("KAYA", 0, 12, 20),
                     word("EKSTRE", 100, 0, 90, 30)}
            << QStringLiteral("EKSTRE\r\nAYSE\r\nKAYA");
        QTest::newRow("a date drawn twice for bold")
            << QList{word("01.02.2024", 0, 0, 45), word("01.02.2024", 0.3, 0, 45),
                     word("EFT", 50, 0, 15)}
            << QStringLiteral("01.02.2024 EFT");
        // Two rows whose description cells hold three lines, the date and
        // amount in their middle: each row reads as if its cells stood at
        // its top.
        QTest::newRow("rows with cells in the middle")
            << QList{word("AYSE", 90, 0, 20),       word("01.02.2024", 0, 12, 45),
                     word("TCKN", 90, 12, 20),      word("1.000,00", 200, 12, 40),
                     word("TR1", 90, 24, 15),       word("ALI", 90, 44, 15),
                     word("02.02.2024", 0, 56, 45), word("VKN", 90, 56, 15),
                     word("2.000,00", 200, 56, 40), word("TR2", 90, 68, 15)}
            << QStringLiteral("01.02.2024\tAYSE\t1.000,00\r\nTCKN\r\nTR1\r\n"
                              "02.02.2024\tALI\t2.000,00\r\nVKN\r\nTR2");
        // A dated heading far above such rows, and the column titles.
        QTest::newRow("rows with cells in the middle below a dated heading")
            << QList{word("01.02.2024-29.02.2024", 0, -60, 90),
                     word("Tarih", 0, -24, 20),
                     word("AYSE", 90, 0, 20),
                     word("01.02.2024", 0, 12, 45),
                     word("1.000,00", 200, 12, 40),
                     word("TR1", 90, 24, 15),
                     word("ALI", 90, 44, 15),
                     word("02.02.2024", 0, 56, 45),
                     word("2.000,00", 200, 56, 40),
                     word("TR2", 90, 68, 15),
                     word("CAN", 90, 88, 15),
                     word("03.02.2024", 0, 100, 45),
                     word("3.000,00", 200, 100, 40),
                     word("TR3", 90, 112, 15)}
            << QStringLiteral("01.02.2024-29.02.2024\r\nTarih\r\n"
                              "01.02.2024\tAYSE\t1.000,00\r\nTR1\r\n"
                              "02.02.2024\tALI\t2.000,00\r\nTR2\r\n"
                              "03.02.2024\tCAN\t3.000,00\r\nTR3");
        // Rows as far apart as a cell's lines: the lines stay as printed.
        QTest::newRow("rows no further apart than lines")
            << QList{word("AYSE", 90, 0, 20),       word("01.02.2024", 0, 12, 45),
                     word("1.000,00", 200, 12, 40), word("TR1", 90, 24, 15),
                     word("ALI", 90, 36, 15),       word("02.02.2024", 0, 48, 45),
                     word("2.000,00", 200, 48, 40), word("TR2", 90, 60, 15)}
            << QStringLiteral("AYSE\r\n01.02.2024\t1.000,00\r\nTR1\r\nALI\r\n"
                              "02.02.2024\t2.000,00\r\nTR2");
        // Text running downwards: the first line is the rightmost.
        QTest::newRow("page turned clockwise")
            << QList{word("C", 88, 0, 10, 30, 1), word("B", 100, 35, 10, 30, 1),
                     word("A", 100, 0, 10, 30, 1)}
            << QStringLiteral("A B\r\nC");
        QTest::newRow("page turned anticlockwise")
            << QList{word("C", 112, 60, 10, 30, 3), word("B", 100, 25, 10, 30, 3),
                     word("A", 100, 60, 10, 30, 3)}
            << QStringLiteral("A B\r\nC");
        QTest::newRow("page upside down")
            << QList{word("C", 60, 88, 30, 10, 2), word("B", 25, 100, 30, 10, 2),
                     word("A", 60, 100, 30, 10, 2)}
            << QStringLiteral("A B\r\nC");
        // A note up the margin stays out of the lines it crosses.
        QTest::newRow("note up the margin")
            << QList{word("ONAYLI", 5, 0, 10, 30, 3), word("AYSE", 30, 0, 20),
                     word("KAYA", 30, 15, 20)}
            << QStringLiteral("AYSE\r\nKAYA\r\nONAYLI");
    }
    void wordsInReadingOrder() {
        QFETCH(QList<PdfWord>, words);
        QFETCH(QString, text);
        QCOMPARE(pageTextInReadingOrder(words), text);
    }

    // Through the helper, a page's lines come top to bottom, however drawn.
    void pagesReadTopToBottom_data() {
        QTest::addColumn<DrawingOrder>("order");
        QTest::newRow("top to bottom") << DrawingOrder(topToBottom);
        QTest::newRow("description before date") << DrawingOrder(continuationsFirst);
        QTest::newRow("bottom to top") << DrawingOrder(bottomToTop);
        QTest::newRow("odd lines first") << DrawingOrder(oddLinesFirst);
    }
    void pagesReadTopToBottom() {
        QFETCH(DrawingOrder, order);
        const QList<QStringList> pages = sedir::pages();
        QStringList expected;
        for (const QStringList &lines : pages) {
            // Cells set two spaces apart or more stand a column gap apart.
            static const QRegularExpression gap(QStringLiteral(" {2,}"));
            QStringList simplified;
            for (const QString &line : lines)
                simplified.append(line.trimmed().replace(gap, QStringLiteral("\t")));
            expected.append(simplified.join(QStringLiteral("\r\n")));
        }
        QCOMPARE(pdfPageTexts(drawnPdf(pages, order)), expected);
    }

    // The fixture draws each record's description before its date; drawn in
    // order, the same pages give the same statement text, and its rows are
    // the payments of its truth file, each with its sender's name and number.
    void drawnOutOfOrderReadsAlike() {
        const QByteArray fixture = statementText(fileBytes(sedirFile));
        QVERIFY(!fixture.isEmpty());
        QCOMPARE(fixture, statementText(drawnPdf(sedir::pages())));
    }
    void rowsAreThePayments_data() {
        QTest::addColumn<DrawingOrder>("order");
        QTest::newRow("top to bottom") << DrawingOrder(topToBottom);
        QTest::newRow("description before date") << DrawingOrder(continuationsFirst);
    }
    void rowsAreThePayments() {
        QFETCH(DrawingOrder, order);
        QList<TruthPayment> truth;
        QString error;
        QVERIFY2(readTruth(sedirFile + ".truth", truth, error), qPrintable(error));
        QCOMPARE(truth.size(), 20);
        ShippedRoad road;
        QVERIFY(road.isValid());
        const TruthScore score = scoreRows(road.fileRows(drawnPdf(sedir::pages(), order)), truth);
        const QByteArray faults = score.faults.join('\n').toUtf8();
        QVERIFY2(score.found == score.payments, faults.constData());
        QVERIFY2(score.rows == score.paymentRows, faults.constData());
        QVERIFY2(score.identMatches == score.found, faults.constData());
        QVERIFY2(score.nameMatches == score.found, faults.constData());
    }

    // A table row is one record whether its cells stand at its top, middle
    // or foot, however close its columns and alone on its page, and a tall
    // word beside the table joins none of its lines: every payment is found
    // once, with its sender's name and number.
    void tableRowsReadAlike_data() {
        QTest::addColumn<TableLook>("look");
        for (const bool partyFirst : {false, true}) {
            for (const qreal padding : {3.0, 1.0}) {
                const QString kind = QStringLiteral(", %1, %2 pt apart")
                                         .arg(partyFirst ? "party first" : "kind first")
                                         .arg(2 * padding);
                const auto row = [&](const char *name) -> QTestData & {
                    return QTest::newRow(qPrintable(QString::fromUtf8(name) + kind));
                };
                row("cells at the top") << TableLook{Qt::AlignTop, partyFirst, padding};
                row("cells in the middle") << TableLook{Qt::AlignVCenter, partyFirst, padding};
                row("cells at the foot") << TableLook{Qt::AlignBottom, partyFirst, padding};
                row("a 30 pt word beside the table")
                    << TableLook{Qt::AlignTop, partyFirst, padding, QStringLiteral("EKSTRE")};
                row("a 30 pt mark beside middle cells")
                    << TableLook{Qt::AlignVCenter, partyFirst, padding, QStringLiteral("₺")};
                for (const qreal drop : {0.0, 5.0, 14.0})
                    row(qPrintable(QStringLiteral("a 15 pt mark %1 pt below the top").arg(drop)))
                        << TableLook{Qt::AlignVCenter,    partyFirst, padding,
                                     QStringLiteral("₺"), 15,         drop};
            }
            for (const qreal gap : {1.0, 2.0, 3.0, 5.0}) {
                QTest::newRow(qPrintable(QStringLiteral("cells at the foot, dates %1 pt from the "
                                                        "description, %2")
                                             .arg(gap)
                                             .arg(partyFirst ? "party first" : "kind first")))
                    << TableLook{Qt::AlignBottom, partyFirst, 3, {}, 30, 0, gap};
            }
            const auto alone = [&](Qt::Alignment vertical, qreal gap, const char *name) {
                QTest::newRow(qPrintable(QStringLiteral("%1, the last row alone on its page, %2")
                                             .arg(name, partyFirst ? "party first" : "kind first")))
                    << TableLook{vertical, partyFirst, 3, {}, 30, 0, gap, true};
            };
            alone(Qt::AlignBottom, -1, "cells at the foot");
            alone(Qt::AlignBottom, 2, "cells at the foot 2 pt from the dates");
            alone(Qt::AlignVCenter, -1, "cells in the middle");
            for (const Qt::Alignment vertical : {Qt::AlignBottom, Qt::AlignVCenter}) {
                QTest::newRow(qPrintable(QStringLiteral("card lines before %1 cells, %2")
                                             .arg(vertical == Qt::AlignBottom ? "foot" : "middle",
                                                  partyFirst ? "party first" : "kind first")))
                    << TableLook{vertical, partyFirst, 3, {}, 30, 0, 2, false, true};
            }
        }
    }
    void tableRowsReadAlike() {
        QFETCH(TableLook, look);
        const QByteArray pdf = tablePdf(look);
        TableLook topAligned = look;
        topAligned.vertical = Qt::AlignTop;
        topAligned.tallWord.clear();
        // The rows read as the same lines, the tall word left aside (it
        // joins the one line it stands level with, or makes its own).
        QCOMPARE(pagesWithout(pdfPageTexts(pdf), look.tallWord),
                 pdfPageTexts(tablePdf(topAligned)));
        ShippedRoad road;
        QVERIFY(road.isValid());
        const QList<TruthPayment> truth = sedirPayments();
        const TruthScore score = scoreRows(road.fileRows(pdf), truth);
        const QByteArray faults = score.faults.join('\n').toUtf8();
        QCOMPARE(score.payments, 20);
        QVERIFY2(score.found == score.payments, faults.constData());
        QVERIFY2(score.rows == score.paymentRows, faults.constData());
        QVERIFY2(score.identMatches == score.found, faults.constData());
        QVERIFY2(score.nameMatches == score.found, faults.constData());
    }
};

QTEST_MAIN(TestPdfReadingOrder)
#include "tst_pdfreadingorder.moc"
