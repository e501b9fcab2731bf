#include "config/caratconfig.h"
#include "config/fraction.h"
#include "config/passwords.h"

#include <QTest>

class TestValues : public QObject {
    Q_OBJECT
private slots:
    void fraction_data() {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<qint64>("d");
        QTest::addColumn<qint64>("num");
        QTest::addColumn<qint64>("den");
        QTest::newRow("20/100") << qint64(20) << qint64(100) << qint64(1) << qint64(5);
        QTest::newRow("0/1000") << qint64(0) << qint64(1000) << qint64(0) << qint64(1);
        QTest::newRow("35/10") << qint64(35) << qint64(10) << qint64(7) << qint64(2);
        QTest::newRow("3/-6") << qint64(3) << qint64(-6) << qint64(-1) << qint64(2);
        QTest::newRow("-3/-6") << qint64(-3) << qint64(-6) << qint64(1) << qint64(2);
        QTest::newRow("916/1000") << qint64(916) << qint64(1000) << qint64(229) << qint64(250);
        QTest::newRow("585/1000") << qint64(585) << qint64(1000) << qint64(117) << qint64(200);
        QTest::newRow("18/100") << qint64(18) << qint64(100) << qint64(9) << qint64(50);
        QTest::newRow("0/-4") << qint64(0) << qint64(-4) << qint64(0) << qint64(1);
        QTest::newRow("denominator 0 unreduced")
            << qint64(6) << qint64(0) << qint64(6) << qint64(0);
    }
    void fraction() {
        QFETCH(qint64, n);
        QFETCH(qint64, d);
        const Fraction f(n, d);
        QTEST(f.num, "num");
        QTEST(f.den, "den");
        QCOMPARE(f.isValid(), d != 0);
    }

    void percentBase_data() {
        QTest::addColumn<int>("carat");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("expected");
        for (const auto &[carat, base] : QList<QPair<int, int>>{
                 {8, 36}, {14, 63}, {18, 81}, {21, 95}, {22, 99}, {24, 109}, {0, 0}})
            QTest::addRow("gram %d", carat) << carat << int(CaratConfig::Gram) << base;
        QTest::newRow("piece") << 22 << int(CaratConfig::Piece) << 100;
        QTest::newRow("piece carat 0") << 0 << int(CaratConfig::Piece) << 100;
    }
    void percentBase() {
        QFETCH(int, carat);
        QFETCH(int, type);
        QTEST(int(::percentBase(carat, quint8(type))), "expected");
    }

    void passwordRoundTrip_data() {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<int>("uid");
        QTest::newRow("ascii") << QStringLiteral("s3cret!") << 0;
        QTest::newRow("turkish") << QString::fromUtf8("Şifre-çğıöü") << 5;
        QTest::newRow("one byte") << QStringLiteral("x") << 7;
        QTest::newRow("long") << QString(200, QLatin1Char('a')) << 123456;
        QTest::newRow("negative uid") << QStringLiteral("pw") << -3;
    }
    void passwordRoundTrip() {
        QFETCH(QString, plain);
        QFETCH(int, uid);
        const QString stored = encryptPassword(plain, uid);
        QVERIFY(stored != plain);
        QVERIFY(!stored.contains(QLatin1Char('=')));
        QVERIFY(!stored.contains(QLatin1Char('+')));
        QVERIFY(!stored.contains(QLatin1Char('/')));
        const qsizetype n = plain.toUtf8().size() + 8;
        QCOMPARE(stored.size(), (n * 4 + 2) / 3); // unpadded base64 length
        QCOMPARE(decryptPassword(stored, uid), plain);
        QCOMPARE(decryptPassword(QStringLiteral("ENC:") + stored, uid), plain);
    }

    void passwordEdgeCases() {
        QCOMPARE(encryptPassword(QString(), 0), QString());
        QCOMPARE(decryptPassword(QString(), 0), QString());
        QCOMPARE(encryptPassword(QStringLiteral("abcd"), 0).size(), 16);

        const QString stored0 = encryptPassword(QStringLiteral("parola"), 0);
        const QString stored5 = encryptPassword(QStringLiteral("parola"), 5);
        QVERIFY(stored0 != stored5);
        QTest::ignoreMessage(QtDebugMsg, "Password decryption checksum mismatch for user 5");
        QCOMPARE(decryptPassword(stored0, 5), stored0);

        // A password kept in plain text by an older store keeps working.
        QCOMPARE(decryptPassword(QStringLiteral("short1234"), 1), QStringLiteral("short1234"));
        QTest::ignoreMessage(QtDebugMsg, "Password decryption checksum mismatch for user 1");
        QCOMPARE(decryptPassword(QStringLiteral("plainpass12"), 1), QStringLiteral("plainpass12"));

        QCOMPARE(encryptPassword(QStringLiteral("ENC:raw"), 2), QStringLiteral("ENC:raw"));
        QCOMPARE(decryptPassword(QStringLiteral("ENC:raw"), 2), QStringLiteral("ENC:raw"));
    }

    void passwordKeyIsASetting() {
        QCOMPARE(passwordKeyText(), defaultPasswordKeyText());
        QCOMPARE(defaultPasswordKeyText().size(), 64);
        QCOMPARE(passwordKey(0).size(), 32);
        const QString underDefault = encryptPassword(QStringLiteral("parola"), 3);

        setPasswordKeyText(QStringLiteral("site-specific-key"));
        QCOMPARE(passwordKeyText(), QStringLiteral("site-specific-key"));
        const QString underSite = encryptPassword(QStringLiteral("parola"), 3);
        QVERIFY(underSite != underDefault);
        QCOMPARE(decryptPassword(underSite, 3), QStringLiteral("parola"));
        QTest::ignoreMessage(QtDebugMsg, "Password decryption checksum mismatch for user 3");
        QCOMPARE(decryptPassword(underDefault, 3), underDefault);

        // An empty setting means the default key: old passwords read again.
        setPasswordKeyText(QString());
        QCOMPARE(decryptPassword(underDefault, 3), QStringLiteral("parola"));
    }

    void decodeBase64Text() {
        const QString text = QString::fromUtf8("Güçlü Şifre ığ?>");
        const QByteArray utf8 = text.toUtf8();
        const QString url = QString::fromLatin1(
            utf8.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        QCOMPARE(::decodeBase64Text(url), text);
        const QString standard = QString::fromLatin1(utf8.toBase64());
        QVERIFY(standard.contains(QLatin1Char('+')) || standard.contains(QLatin1Char('/')));
        QVERIFY(::decodeBase64Text(standard) != text);
        QCOMPARE(::decodeBase64Text(url + QStringLiteral("==")), text);
    }
};

QTEST_APPLESS_MAIN(TestValues)
#include "tst_values.moc"
