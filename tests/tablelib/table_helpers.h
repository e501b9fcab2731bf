// Turns a ParsedTable into Qt values that QCOMPARE can show.
#pragma once

#include "tablelib.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

// A null text pointer (past the end of a short row) reads as this marker.
inline const QString kNullCell = QStringLiteral("<null>");

using Table = QList<QStringList>;

inline Table tableOf(const ParsedTable &t) {
    Table out;
    for (int r = 0; r < t.rows; ++r) {
        QStringList row;
        for (int c = 0; c < t.cols; ++c) {
            const char *text = t.cells[r] ? t.cells[r][c] : nullptr;
            row << (text ? QString::fromUtf8(text) : kNullCell);
        }
        out << row;
    }
    return out;
}

inline Table parse(const QByteArray &bytes) {
    ParsedTable t =
        parse_table(reinterpret_cast<const uint8_t *>(bytes.constData()), uint64_t(bytes.size()));
    Table out = tableOf(t);
    free_table(t);
    return out;
}

// The cells that span rows, each as "row,column,rows".
inline QStringList spansOf(const QByteArray &bytes) {
    ParsedTable t =
        parse_table(reinterpret_cast<const uint8_t *>(bytes.constData()), uint64_t(bytes.size()));
    int32_t count = 0;
    const TableSpan *spans = table_spans(t, &count);
    QStringList out;
    for (int32_t i = 0; i < count; ++i)
        out << QStringLiteral("%1,%2,%3").arg(spans[i].row).arg(spans[i].col).arg(spans[i].rows);
    free_table(t);
    return out;
}

inline QByteArray fixture(const QString &name) {
    QFile f(QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/tables/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

// Rows written as "a|b|c" lines, for compact expectations.
inline Table rowsOf(const QStringList &lines) {
    Table out;
    for (const QString &line : lines)
        out << line.split(QLatin1Char('|'));
    return out;
}

Q_DECLARE_METATYPE(Table)
