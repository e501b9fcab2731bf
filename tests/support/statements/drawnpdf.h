// PDFs drawn from lines of text, as statements print them: each page's lines
// one under the other from the left margin x, step points apart.
#pragma once

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>

#include <numeric>

// The order a page's lines are drawn in, as indexes into its lines; where
// each one stands on the page does not change with it.
using DrawingOrder = QList<qsizetype> (*)(const QStringList &lines);

inline QList<qsizetype> topToBottom(const QStringList &lines) {
    QList<qsizetype> order(lines.size());
    std::iota(order.begin(), order.end(), 0);
    return order;
}

// Each record's lines below its first (those that begin with a space) drawn
// before its first, as some statement writers do: drawing order then puts a
// record's description at the end of the record above.
inline QList<qsizetype> continuationsFirst(const QStringList &lines) {
    QList<qsizetype> order;
    qsizetype first = 0;
    while (first < lines.size()) {
        qsizetype end = first + 1;
        while (end < lines.size() && lines.at(end).startsWith(QLatin1Char(' ')))
            order.append(end++);
        order.append(first);
        first = end;
    }
    return order;
}

inline bool drawPdfPages(QPdfWriter &writer, const QList<QStringList> &pages, const QFont &font,
                         int x, int step, DrawingOrder order = topToBottom) {
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.setFont(font);
    for (qsizetype p = 0; p < pages.size(); ++p) {
        if (p > 0)
            writer.newPage();
        const QStringList &lines = pages.at(p);
        for (const qsizetype line : order(lines))
            painter.drawText(x, 60 + int(line) * step, lines.at(line));
    }
    return painter.end();
}

// A test's PDF in memory, in a fixed-pitch font.
inline QByteArray drawnPdf(const QList<QStringList> &pages, DrawingOrder order = topToBottom) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    drawPdfPages(writer, pages, QFont(QStringLiteral("DejaVu Sans Mono"), 8), 30, 16, order);
    return buffer.data();
}
