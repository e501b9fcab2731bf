// The HTML reader without a document tree gives the tables that the tree
// gave, page for page.
#include "html_pages.h"
#include "html_reader.h"
#include "row_sink.h"

#include <QTest>

namespace {

// A sink's rows as text: refused, or each row's cells.
QByteArray rowsText(const QByteArray &page, bool tree) {
    tablelib::RowSink sink;
    const std::string_view bytes(page.constData(), size_t(page.size()));
    if (tree)
        tablelib::read_html_rows_gumbo(bytes, sink);
    else
        tablelib::read_html_rows(bytes, sink);
    if (sink.failed())
        return "refused";
    QByteArray out;
    const char *text = sink.texts().data();
    for (uint32_t cells : sink.rowCells()) {
        for (uint32_t c = 0; c < cells; ++c) {
            const QByteArray cell(text);
            out += cell + '|';
            text += cell.size() + 1;
        }
        out += '\n';
    }
    return out;
}

} // namespace

class TestHtmlPaths : public QObject {
    Q_OBJECT
private slots:
    void sameTables_data() {
        QTest::addColumn<QList<QByteArray>>("pages");
        for (const HtmlPage &page : htmlPages())
            QTest::newRow(qPrintable(page.name)) << page.pages;
    }
    void sameTables() {
        QFETCH(QList<QByteArray>, pages);
        for (const QByteArray &page : pages)
            QCOMPARE(rowsText(page, false), rowsText(page, true));
    }
};

QTEST_APPLESS_MAIN(TestHtmlPaths)
#include "tst_htmlpaths.moc"
