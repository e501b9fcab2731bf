/*
 * Table-driven checks of parseIntegratorResponse, which turns an integrator's XML answer into a
 * reply holding a decoded html page and a joined error text. parse_data builds each case as the
 * input XML plus the expected html and error, where an empty expected string means the field stays
 * empty. parse runs the parser once per row and compares both fields.
 */
#include "server/integratorreply.h"

#include <QTest>

class TestIntegratorReply : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TestIntegratorReply::parse_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("error");

    // Each row puts its own elements in place of %1 inside a SOAP body.
    const QString env = QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/"
                                       "envelope/\"><s:Body>%1</s:Body></s:Envelope>");
    QTest::newRow("code then description")
        << env.arg("<r><ERROR_CODE>12</ERROR_CODE><ERROR_SHORT_DES>Gecersiz</ERROR_SHORT_DES></r>")
        << QString() << QStringLiteral("Gecersiz (Hata kodu: 12)");
    QTest::newRow("description already names the code")
        << env.arg("<ERROR_CODE>7</ERROR_CODE><ERROR_LONG_DES>X Hata kodu: 7</ERROR_LONG_DES>")
        << QString() << QStringLiteral("Hata kodu: 7");
    QTest::newRow("messages and return code joined")
        << env.arg("<ERROR_MESSAGE>a</ERROR_MESSAGE><MESSAGE>b</MESSAGE>"
                   "<RETURN_CODE>5</RETURN_CODE>")
        << QString() << QStringLiteral("a; b; Return Code: 5");
    QTest::newRow("return code zero adds nothing")
        << env.arg("<RETURN_CODE>0</RETURN_CODE>") << QString() << QString();
    QTest::newRow("fault string replaces, code appended")
        << env.arg("<MESSAGE>m</MESSAGE><s:Fault><faultstring>Yetkisiz</faultstring>"
                   "</s:Fault><x:error_code xmlns:x=\"u\">9</x:error_code>")
        << QString() << QStringLiteral("Yetkisiz (Hata kodu: 9)");
    QTest::newRow("content decoded as page")
        << env.arg("<CONTENT> " + QString::fromLatin1(QByteArray("<p>Fatura</p>").toBase64()) +
                   " </CONTENT>")
        << QStringLiteral("<p>Fatura</p>") << QString();
    QTest::newRow("content without bytes gives no page")
        << env.arg("<CONTENT>!!!</CONTENT>") << QString() << QString();
    // Reading the XML turns &amp;lt; into &lt; and &amp;amp;amp; into &amp;amp;. One further
    // decoding gives < and &amp;, so a second decoding would have left A&B. The MESSAGE after the
    // Html element is expected to add no error.
    QTest::newRow("html element decoded once and stops the scan")
        << env.arg("<Html>&amp;lt;b&amp;gt;A&amp;amp;amp;B&amp;lt;/b&amp;gt;</Html>"
                   "<MESSAGE>after</MESSAGE>")
        << QStringLiteral("<b>A&amp;B</b>") << QString();
    QTest::newRow("broken xml keeps what was read")
        << QStringLiteral("<a><MESSAGE>first</MESSAGE><b></a>") << QString()
        << QStringLiteral("first");
    QString many;
    for (int i = 0; i < 64000; ++i)
        many += QStringLiteral("<ERROR_MESSAGE>neden %1</ERROR_MESSAGE><ERROR_CODE>%1</ERROR_CODE>")
                    .arg(i);
    QString bounded = QStringLiteral("neden 0 (Hata kodu: 0)");
    for (int i = 1; i < 5; ++i)
        bounded += QStringLiteral("; neden %1 (Hata kodu: %1)").arg(i);
    // Each of the 64000 passes gives two elements, 128000 in all. The five texts shown take ten of
    // them, which leaves 127990. The trailing MESSAGE that repeats the first reason is expected to
    // add nothing to the count.
    QTest::newRow("distinct texts bounded, the rest counted")
        << env.arg(many + QStringLiteral("<MESSAGE>neden 0</MESSAGE>")) << QString()
        << bounded + QStringLiteral("; and 127990 more");
    // Neither the text read before the child element nor the later ERROR element is expected in
    // the reply.
    QTest::newRow("element with children is a read error")
        << env.arg("<MESSAGE>x<i>y</i></MESSAGE><ERROR>z</ERROR>") << QString() << QString();
}

void TestIntegratorReply::parse() {
    QFETCH(QString, xml);
    QFETCH(QString, html);
    QFETCH(QString, error);
    const IntegratorReply reply = parseIntegratorResponse(xml);
    QCOMPARE(reply.html, html);
    QCOMPARE(reply.error, error);
}

QTEST_APPLESS_MAIN(TestIntegratorReply)
#include "tst_integratorreply.moc"
