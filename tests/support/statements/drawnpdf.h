// PDFs drawn from lines of text, as statements print them: each page's lines
// one under the other from the left margin x, step points apart.
#pragma once

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>

inline bool drawPdfPages(QPdfWriter &writer, const QList<QStringList> &pages, const QFont &font,
                         int x, int step) {
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.setFont(font);
    for (qsizetype p = 0; p < pages.size(); ++p) {
        if (p > 0)
            writer.newPage();
        int y = 60;
        for (const QString &line : pages.at(p)) {
            painter.drawText(x, y, line);
            y += step;
        }
    }
    return painter.end();
}

// A test's PDF in memory, in a fixed-pitch font.
inline QByteArray drawnPdf(const QList<QStringList> &pages) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    drawPdfPages(writer, pages, QFont(QStringLiteral("DejaVu Sans Mono"), 8), 30, 16);
    return buffer.data();
}
