/*
 * Tests the multipart parser at two levels: parseMultipart splits a whole body on a boundary into
 * parts, and parseMultipartPart reads the headers and content of one segment. Each _data method
 * builds named rows, and its matching slot fetches them, runs the parser and compares the result
 * column by column. The rows show which parts are dropped: those with no file name and those whose
 * content is blank. They also show that only CRLF line ends and the boundary exactly as given
 * delimit parts. Content comes back with its surrounding whitespace removed.
 */
#include "server/multipart.h"

#include <QTest>

class TestMultipart : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void partHeaders_data();
    void partHeaders();
};

void TestMultipart::parse_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("boundary");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<QByteArray>>("contents");

    // The first part's content is "  one;two " plus a CRLF before the delimiter's own CRLF, and
    // the expected "one;two" shows that whitespace on both sides is removed.
    const QByteArray two = "--XyZ\r\n"
                           "Content-Disposition: form-data; name=\"f\"; filename=\"a.csv\"\r\n"
                           "Content-Type: text/csv\r\n\r\n"
                           "  one;two \r\n"
                           "\r\n--XyZ\r\n"
                           "Content-Disposition: form-data; name=\"g\"; filename=\"b.pdf\"\r\n\r\n"
                           "PDFDATA\r\n--XyZ--\r\n";
    QTest::newRow("two files") << two << QByteArray("XyZ") << QStringList{"a.csv", "b.pdf"}
                               << QList<QByteArray>{"one;two", "PDFDATA"};

    const QByteArray field = "--B\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n"
                             "hello\r\n--B\r\nContent-Disposition: form-data; name=\"f\"; "
                             "filename=\"x.txt\"\r\n\r\nX\r\n--B--";
    QTest::newRow("field without file name ignored")
        << field << QByteArray("B") << QStringList{"x.txt"} << QList<QByteArray>{"X"};

    QTest::newRow("only a field") << QByteArray("--B\r\nContent-Disposition: form-data; "
                                                "name=\"note\"\r\n\r\nhello\r\n--B--")
                                  << QByteArray("B") << QStringList{} << QList<QByteArray>{};

    // Content of only spaces counts as empty once trimmed, so this part gives nothing even though
    // it has a file name.
    QTest::newRow("empty content ignored")
        << QByteArray(
               "--B\r\nContent-Disposition: form-data; filename=\"e.txt\"\r\n\r\n  \r\n--B--")
        << QByteArray("B") << QStringList{} << QList<QByteArray>{};

    QTest::newRow("LF line ends give nothing")
        << QByteArray("--B\nContent-Disposition: form-data; filename=\"a\"\n\nX\n--B--")
        << QByteArray("B") << QStringList{} << QList<QByteArray>{};

    // The boundary is taken with its quotes, so the parser looks for --"XyZ", which this body
    // never contains.
    QTest::newRow("quoted boundary keeps quotes, no delimiter matches")
        << two << QByteArray("\"XyZ\"") << QStringList{} << QList<QByteArray>{};

    // Text before the first delimiter is skipped, and with no closing --B-- the last part runs to
    // the end of the body.
    QTest::newRow("no closing delimiter keeps last part")
        << QByteArray(
               "preamble\r\n--B\r\nContent-Disposition: form-data; filename=\"l.txt\"\r\n\r\n"
               "LAST")
        << QByteArray("B") << QStringList{"l.txt"} << QList<QByteArray>{"LAST"};
}

void TestMultipart::parse() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, boundary);
    QFETCH(QStringList, names);
    QFETCH(QList<QByteArray>, contents);

    const QList<MultipartPart> parts = parseMultipart(body, boundary);
    QStringList gotNames;
    QList<QByteArray> gotContents;
    // Names and contents go into separate lists, so each QCOMPARE reports its own column in the
    // parser's order.
    for (const MultipartPart &p : parts) {
        gotNames << p.filename;
        gotContents << p.data;
    }
    QCOMPARE(gotNames, names);
    QCOMPARE(gotContents, contents);
}

void TestMultipart::partHeaders_data() {
    QTest::addColumn<QByteArray>("segment");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QByteArray>("data");

    // Without the blank line that ends the headers, the segment gives a null name and empty data.
    QTest::newRow("no header end")
        << QByteArray("Content-Disposition: x; filename=\"a\"\r\nX") << QString() << QByteArray();
    QTest::newRow("header name in capitals")
        << QByteArray("CONTENT-DISPOSITION: form-data; filename=\"A.PDF\"\r\n\r\n\tdata\n")
        << QStringLiteral("A.PDF") << QByteArray("data");
    // When Content-Disposition appears twice, the filename from the later line is the one kept.
    QTest::newRow("later line replaces earlier")
        << QByteArray("Content-Disposition: a; filename=\"one\"\r\n"
                      "Content-Disposition: b; filename=\"two\"\r\n\r\nD")
        << QStringLiteral("two") << QByteArray("D");
    // The name's bytes are decoded as UTF-8, so the two-byte sequence becomes the single character
    // ş.
    QTest::newRow("utf-8 file name")
        << QByteArray("Content-Disposition: f; filename=\"ekstre \xc5\x9f.xls\"\r\n\r\nD")
        << QStringLiteral("ekstre ş.xls") << QByteArray("D");
}

void TestMultipart::partHeaders() {
    QFETCH(QByteArray, segment);
    QFETCH(QString, filename);
    QFETCH(QByteArray, data);
    const MultipartPart part = parseMultipartPart(segment);
    QCOMPARE(part.filename, filename);
    QCOMPARE(part.data, data);
}

QTEST_APPLESS_MAIN(TestMultipart)
#include "tst_multipart.moc"
