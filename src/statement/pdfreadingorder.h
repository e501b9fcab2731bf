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
// joining the line when its middle lies within the line's height so far;
// lines are separated by "\r\n", words by a space unless they touch. Text
// running the way most of the page's text runs comes first, then each other
// direction's lines, each read in its own direction.
QString pageTextInReadingOrder(const QList<PdfWord> &words);
