// A PDF page's words put in the order a person reads them, whatever order the
// file draws them in: lines top to bottom, words left to right on each line.
#pragma once

#include <QList>
#include <QRectF>
#include <QString>

// A word as the PDF library found it on the page: its box in points with y
// growing downwards, the direction its text runs in quarter turns clockwise
// (0 left to right, 1 downwards, 2 upside down, 3 upwards), and whether the
// library saw a space after it.
struct PdfWord {
    QString text;
    QRectF box;
    int quarterTurns = 0;
    bool spaceAfter = true;
};

// The page's text: words whose boxes overlap in height form a line, a word
// joining the line when it shares half its height with the line's words so
// far; a word half as tall again as most of the text joins the one line it
// stands level with, or makes a line of its own before the lines it spans;
// a copy drawn over a word is left out. Lines closer than the document's
// rows stand apart make a table row, and a row whose date stands below its
// first line is read as if each cell stood at the row's top. Lines are
// separated by "\r\n", words by a space unless they touch, and words a
// column gap apart by a tab. Text running the way most of the page's text
// runs comes first, then each other direction's lines, each read in its own
// direction.
QString pageTextInReadingOrder(const QList<PdfWord> &words);

// Each page's text as above, the gap between rows learned from all pages
// together: a page that holds a single row shows none of its own.
QStringList pagesTextInReadingOrder(const QList<QList<PdfWord>> &pages);

// Whether a text begins with a date as statements print it ("01.02.2024",
// "1/2/2024", "2024-02-01").
bool beginsWithDate(const QString &text);
