// Writes small XLSX workbooks in memory for the tests (libzip).
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <zip.h>

// parts: (name, content) pairs of the archive.
inline QByteArray zipArchive(const QList<QPair<QString, QByteArray>> &parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    for (const auto &[name, content] : parts) {
        // libzip copies the data when the archive is closed, so keep it alive.
        zip_source_t *s =
            zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
        zip_file_add(archive, name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8);
    }
    zip_close(archive);
    QByteArray out;
    zip_source_open(buffer);
    char chunk[65536];
    for (zip_int64_t n; (n = zip_source_read(buffer, chunk, sizeof chunk)) > 0;)
        out.append(chunk, qsizetype(n));
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

// The namespace declarations of the workbook's XML parts.
inline const QByteArray xlsxNamespaces =
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// A workbook of one sheet named sheetName, sheet1.xml being sheet; workbookPr,
// cellXfs and sharedStrings are the contents of those elements and numFmts is
// the whole element (or nothing).
inline QByteArray oneSheetWorkbook(const QByteArray &sheetName, const QByteArray &workbookPr,
                                   const QByteArray &numFmts, const QByteArray &cellXfs,
                                   const QByteArray &sharedStrings, const QByteArray &sheet) {
    const QByteArray &ns = xlsxNamespaces;
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    return zipArchive({
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rel +
             "officeDocument\" Target=\"xl/workbook.xml\"/>"
             "</Relationships>"},
        {"xl/workbook.xml", "<workbook " + ns + ">" + workbookPr + "<sheets><sheet name=\"" +
                                sheetName + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rel +
             "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
             "<Relationship Id=\"rId2\" Type=\"" +
             rel +
             "styles\" Target=\"styles.xml\"/>"
             "<Relationship Id=\"rId3\" Type=\"" +
             rel +
             "sharedStrings\" Target=\"sharedStrings.xml\"/>"
             "</Relationships>"},
        {"xl/styles.xml",
         "<styleSheet " + ns + ">" + numFmts + "<cellXfs>" + cellXfs + "</cellXfs></styleSheet>"},
        {"xl/sharedStrings.xml", "<sst " + ns + ">" + sharedStrings + "</sst>"},
        {"xl/worksheets/sheet1.xml", sheet},
    });
}

// A workbook of one sheet: sheetData is the content of <sheetData>; xf 0 is
// General, xf 1 uses numFmtId (with formatCode when it is given).
inline QByteArray oneSheetXlsx(const QByteArray &sheetData, int numFmtId = 0,
                               const QByteArray &formatCode = {}, bool date1904 = false) {
    QByteArray numFmts;
    if (!formatCode.isEmpty())
        numFmts = "<numFmts><numFmt numFmtId=\"" + QByteArray::number(numFmtId) +
                  "\" formatCode=\"" + formatCode + "\"/></numFmts>";
    return oneSheetWorkbook(
        "S", QByteArray("<workbookPr date1904=\"") + (date1904 ? "1" : "0") + "\"/>", numFmts,
        "<xf numFmtId=\"0\"/><xf numFmtId=\"" + QByteArray::number(numFmtId) + "\"/>",
        "<si><t>paylaşılan</t></si>"
        "<si><r><t>Ali </t></r><r><t xml:space=\"preserve\"> </t></r><r><t>Veli</t></r></si>",
        "<worksheet " + xlsxNamespaces + "><sheetData>" + sheetData + "</sheetData></worksheet>");
}
