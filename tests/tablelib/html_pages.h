// HTML pages to read with every way of reading them: the fixtures, statement
// pages as banks write them, the hostile shapes and seeded random pages
// built from the pieces that sloppy pages are made of.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <iterator>
#include <random>

// One case of the list: name labels it in test output, and pages holds one or more whole pages.
struct HtmlPage {
    QString name;
    QList<QByteArray> pages; // read one after the other
};

// Reads a file below tests/support in the source tree. qFatal ends the run when the file cannot be
// opened, so a missing fixture never passes as an empty page.
inline QByteArray htmlFile(const QString &path) {
    QFile f(QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/") + path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing page %s", qPrintable(path));
    return f.readAll();
}

// A bank's statement page: header cells, rows with entities, Turkish text
// and white space between the tags, a row of totals in a footer.
inline QByteArray statementPage(int rows, bool sloppy) {
    // The sloppy start has upper-case tags, CRLF line ends, header cells that are never closed and
    // no head. The tidy start has a doctype, a charset, an entity in the title and a style block
    // before thead and tbody.
    QByteArray page = sloppy ? "<html><body><TABLE border=1>\r\n<TR><TH>Tarih<TH>Açıklama"
                               "<TH>Tutar\r\n"
                             : "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Hesap "
                               "&amp; Hareket</title><style>td{x:1}</style></head><body>\n"
                               "<table><thead><tr><th>Tarih</th><th>Açıklama</th><th>Tutar</th>"
                               "</tr></thead><tbody>\n";
    for (int i = 0; i < rows; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Days run from 10 to 27 and repeat every 18 rows, so row 20 gives 12.03.2024.
        const QByteArray date = QByteArray::number(10 + i % 18) + ".03.2024";
        // Sloppy rows leave every cell and the b element open. Their amount is 1.2 followed by the
        // row number, so row 7 gives 1.27,50 and row 12 gives 1.212,50. Tidy rows mix a named
        // entity, numeric entities and a comment inside the cell text.
        if (sloppy)
            page += "<TR><TD>" + date + "<TD><font size=2><b>EFT &amp; HAVALE " + n +
                    "</font>&nbsp;ŞTİ<TD align=right>1.2" + n + ",50\r\n";
        else
            page += "  <tr>\n    <td>" + date + "</td>\n    <td>FAST - AYŞE &Ouml;RNEK &#304;" + n +
                    " <!-- id --> NO&#58; " + n + "</td>\n    <td>" + n + ",00</td>\n  </tr>\n";
    }
    // Both footers hold a Toplam row; the tidy one leaves its last cell and row for the end of
    // tfoot to close.
    page += sloppy ? "<TR><TD>Toplam</TD></TR></TABLE>"
                   : "</tbody><tfoot><tr><td colspan=2>Toplam<td>9</tfoot></table>";
    return page + "</body></html>";
}

// Tables nested in the second cell of each other, left open.
inline QByteArray nestedTablePage(int levels) {
    QByteArray html;
    // With 3 levels this gives
    // <table><tr><td>0</td><td><table><tr><td>1</td><td><table><tr><td>2</td><td>, and the tail
    // closes only the innermost cell and row.
    for (int k = 0; k < levels; ++k)
        html += "<table><tr><td>" + QByteArray::number(k) + "</td><td>";
    return html + "</td></tr>";
}

// Takes the generator by reference, so successive calls continue one sequence, and each page
// depends only on the seed and on how many draws came before it.
inline QByteArray randomPage(std::mt19937 &random) {
    static const char *const pieces[] = {"<table>",
                                         "</table>",
                                         "<tr>",
                                         "</tr>",
                                         "<td>",
                                         "</td>",
                                         "<th>",
                                         "</th>",
                                         "<tbody>",
                                         "</tbody>",
                                         "<thead>",
                                         "<caption>",
                                         "</caption>",
                                         "<b>",
                                         "</b>",
                                         "<i>",
                                         "</i>",
                                         "<font size=2>",
                                         "</font>",
                                         "<p>",
                                         "</p>",
                                         "<div>",
                                         "</div>",
                                         "<span>",
                                         "</span>",
                                         "<a href=x>",
                                         "</a>",
                                         "<br>",
                                         "</br>",
                                         "<li>",
                                         "<ul>",
                                         "</ul>",
                                         "<!-- c -->",
                                         "&amp;",
                                         "&nbsp;",
                                         "&lt;",
                                         "&copy",
                                         "&notit;",
                                         "&#65;",
                                         "&#x41;",
                                         "&#150;",
                                         "&#0;",
                                         " ",
                                         "\n",
                                         "\r\n",
                                         "x",
                                         "yz",
                                         "12,50",
                                         "<script>a<b</script>",
                                         "<style>p{}</style>",
                                         "<select><option>o1<option>o2</select>",
                                         "<input type=hidden>",
                                         "<input>",
                                         "<col>",
                                         "<colgroup>",
                                         "<form>",
                                         "</form>",
                                         "<nobr>",
                                         "<pre>\nq</pre>",
                                         "<title>tt</title>",
                                         "<h1>",
                                         "</h1>",
                                         "<center>",
                                         "</center>",
                                         "<tfoot>",
                                         "</tr >",
                                         "<TD>",
                                         "</TD>",
                                         "<TR>",
                                         "<!DOCTYPE html>",
                                         "<html>",
                                         "<body>",
                                         "</body>",
                                         "</html>",
                                         "<img src=a>",
                                         "<hr>",
                                         "<u>",
                                         "</u>",
                                         "<strong>",
                                         "</strong>",
                                         "<em>",
                                         "<label>",
                                         "</label>",
                                         "<dl><dt>d<dd>e</dl>",
                                         "<object>",
                                         "</object>",
                                         "<button>",
                                         "</button>",
                                         "\xc3\xa7",
                                         "<tr><td>",
                                         "</td><td>",
                                         "</td></tr>",
                                         "<table><tr><td>",
                                         "<xmp>x</xmp>",
                                         "<![CDATA[x]]>",
                                         "<td colspan=2>",
                                         "<a>",
                                         "<b id=1>",
                                         "<plaintext>",
                                         "<",
                                         "&",
                                         "</>",
                                         "<?php x ?>",
                                         "<!x>",
                                         "</3>",
                                         "<br/>",
                                         "<td/>",
                                         "<noscript>n</noscript>",
                                         "<iframe>f</iframe>",
                                         "\x01",
                                         "\xc2\x85",
                                         "\xef\xb7\x90"};
    // Every page starts inside a table cell and ends by closing it, so each piece is read in cell
    // context. A page holds 1 to 40 pieces, since random() % 40 gives 0 to 39.
    QByteArray page = "<table><tr><td>";
    const int length = 1 + int(random() % 40);
    for (int k = 0; k < length; ++k)
        page += pieces[random() % std::size(pieces)];
    return page + "</td></tr></table>";
}

inline QList<HtmlPage> htmlPages() {
    QList<HtmlPage> out;
    // entryList sorts by name, so the files come in the same order on every run.
    for (const QString &dir : {QStringLiteral("tables"), QStringLiteral("statements"),
                               QStringLiteral("tables/fuzz-findings")}) {
        const QDir folder(QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/") + dir);
        for (const QString &file : folder.entryList(QDir::Files, QDir::Name)) {
            // In tables and statements only .html files count, while every file in fuzz-findings
            // is taken whatever its extension.
            if (dir.endsWith("findings") || file.endsWith(".html"))
                out.append({dir + "/" + file, {htmlFile(dir + "/" + file)}});
        }
    }
    // Each row count gives one tidy page and one sloppy page; 5000 rows makes a large page.
    for (int rows : {1, 100, 5000}) {
        out.append(
            {QStringLiteral("statement page of %1 rows").arg(rows), {statementPage(rows, false)}});
        out.append(
            {QStringLiteral("sloppy page of %1 rows").arg(rows), {statementPage(rows, true)}});
    }
    // Nesting depths run from shallow up to 120 levels of tables left open.
    for (int levels : {2, 3, 30, 120})
        out.append({QStringLiteral("%1 nested tables").arg(levels), {nestedTablePage(levels)}});
    QByteArray open;
    // Sixty b tags with distinct ids and no end tags.
    for (int i = 0; i < 60; ++i)
        open += "<b id=" + QByteArray::number(i) + ">";
    // The open tags all sit in the first paragraph, followed by 4000 short paragraphs and a table
    // at the very end.
    out.append({QStringLiteral("formatting reopened in many paragraphs"),
                {"<p>" + open + "</p>" + QByteArray("<p>x</p>").repeated(4000) +
                 "<table><tr><td>1</td></tr></table>"}});
    // open.left(120) keeps ten 8-byte tags for ids 0 to 9, four 9-byte tags for ids 10 to 13 and
    // the first 4 bytes of the next tag. The paragraph therefore ends in the middle of a tag, and
    // stray td tags and a </b> inside the final cell follow.
    out.append({QStringLiteral("formatting reopened in a few paragraphs"),
                {"<p>" + open.left(120) + "</p>" + QByteArray("<p>x<td>y</p>").repeated(20) +
                 "<table><tr><td>1<p>2</b>3</td></tr></table>"}});
    // Three hundred tables, each opened inside the caption of the one before, with a single row at
    // the end.
    out.append({QStringLiteral("tables nested in captions"),
                {QByteArray("<table><caption>").repeated(300) + "<tr><td>x</td></tr></table>"}});
    // A fixed seed makes the 40 groups of 100 random pages the same on every run. Changing how
    // many pages or pieces are drawn shifts every later page.
    std::mt19937 random(20);
    for (int group = 0; group < 40; ++group) {
        HtmlPage pages{QStringLiteral("random pages %1").arg(group), {}};
        for (int i = 0; i < 100; ++i)
            pages.pages.append(randomPage(random));
        out.append(pages);
    }
    return out;
}
