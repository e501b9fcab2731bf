// The statement road on bank statements laid out as banks write them (the
// fixtures with a truth file): every payment is found, every row is a
// payment, and each row carries the sender's identity number and name.

#include "statementtruth.h"

#include <QFileInfo>
#include <QTest>

class TestStatementAccuracy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rowsMatchTheTruth_data();
    void rowsMatchTheTruth();

private:
    std::unique_ptr<ShippedRoad> road;
};

void TestStatementAccuracy::initTestCase() {
    road = std::make_unique<ShippedRoad>();
    QVERIFY(road->isValid());
}

void TestStatementAccuracy::rowsMatchTheTruth_data() {
    QTest::addColumn<QString>("fixture");
    const QStringList fixtures = truthFixtures();
    QVERIFY(fixtures.size() >= 6);
    for (const QString &fixture : fixtures)
        QTest::newRow(qPrintable(QFileInfo(fixture).fileName())) << fixture;
}

void TestStatementAccuracy::rowsMatchTheTruth() {
    QFETCH(QString, fixture);
    const TruthScore score = road->score(fixture);
    const QByteArray faults = score.faults.join('\n').toUtf8();
    QVERIFY2(score.payments > 0, faults.constData());
    QVERIFY2(score.found == score.payments, faults.constData());
    QVERIFY2(score.paymentRows == score.rows, faults.constData());
    QVERIFY2(score.identMatches == score.found, faults.constData());
    QVERIFY2(score.nameMatches == score.found, faults.constData());
}

QTEST_GUILESS_MAIN(TestStatementAccuracy)
#include "tst_statementaccuracy.moc"
