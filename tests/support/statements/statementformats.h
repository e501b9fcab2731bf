// One statement's rows written as a bank exports them: a ';' CSV, an HTML
// table, a workbook and a PDF of one line per row. The workbook needs
// libzip (xlsx_builder.h), the PDF Qt Gui.
#pragma once

#include "drawnpdf.h"
#include "xlsx_builder.h"

#include <QStringList>

enum class StatementFormat { Csv, Html, Xlsx, Pdf };

// The first row holds the column titles.
inline QByteArray statementFile(StatementFormat format, const QList<QStringList> &rows) {
    QByteArray file;
    switch (format) {
    case StatementFormat::Csv:
        for (const QStringList &row : rows)
            file += row.join(QLatin1Char(';')).toUtf8() + '\n';
        return file;
    case StatementFormat::Html:
        file = "<html><body><table>";
        for (const QStringList &row : rows) {
            file += "<tr>";
            for (const QString &cell : row)
                file += "<td>" + cell.toHtmlEscaped().toUtf8() + "</td>";
            file += "</tr>";
        }
        return file + "</table></body></html>";
    case StatementFormat::Xlsx:
        for (qsizetype r = 0; r < rows.size(); ++r) {
            file += "<row r=\"" + QByteArray::number(r + 1) + "\">";
            for (qsizetype c = 0; c < rows.at(r).size(); ++c)
                file += "<c r=\"" + QByteArray(1, char('A' + c)) + QByteArray::number(r + 1) +
                        "\" t=\"inlineStr\"><is><t>" + rows.at(r).at(c).toHtmlEscaped().toUtf8() +
                        "</t></is></c>";
            file += "</row>";
        }
        return oneSheetXlsx(file);
    case StatementFormat::Pdf: {
        QStringList lines;
        for (const QStringList &row : rows)
            lines.append(row.join(QLatin1String("  ")));
        return drawnPdf({lines});
    }
    }
    return file;
}
