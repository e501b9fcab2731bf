/*
 * Data-driven Qt tests for value helpers: fraction normalization, the percent base chosen from
 * carat and pricing type, sealing and opening stored passwords, recognizing and deciphering legacy
 * password forms, generating key texts and decoding base64 text. Each _data slot fills a table,
 * and QTest feeds its rows one at a time to the test slot of the same name. That slot reads the
 * columns with QFETCH and checks them with QTEST or QCOMPARE. The password tests all use the same
 * site key text, so a value sealed in a data slot can be opened, or fail to open, in its test slot
 * under that key.
 */
#include "config/caratconfig.h"
#include "config/fraction.h"
#include "config/legacypasswords.h"
#include "config/passwords.h"

#include <QTest>

class TestValues : public QObject {
    Q_OBJECT
private slots:
    // Columns n and d are the constructor input, and num and den are the expected stored terms.
    // The rows show the result reduced to lowest terms with the sign on the numerator: 916/1000
    // divides by 4 to 229/250, 3/-6 becomes -1/2, -3/-6 becomes 1/2, and a zero numerator becomes
    // 0/1 whatever the denominator.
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
        // A zero denominator skips reduction, so 6/0 stays 6/0, and it is the one row here
        // reported invalid.
        QTest::newRow("denominator 0 unreduced")
            << qint64(6) << qint64(0) << qint64(6) << qint64(0);
    }
    void fraction() {
        QFETCH(qint64, n);
        QFETCH(qint64, d);
        const Fraction f(n, d);
        QTEST(f.num, "num");
        QTEST(f.den, "den");
        // Validity is checked for every row and follows the input denominator alone.
        QCOMPARE(f.isValid(), d != 0);
    }

    // Pairs each carat with the base expected for the gram type, and carat 0 gives 0 in gram mode.
    // The piece type gives 100 whether the carat is 22 or 0, so under piece the carat does not
    // change the result.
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
        // The type travels through the table as int and is narrowed back to quint8 for the call.
        QTEST(int(::percentBase(carat, quint8(type))), "expected");
    }

    // Rows cover non-ASCII text, a single character, 200 characters and a negative uid. One
    // plaintext starts with the old ENC: prefix and must still come back unchanged rather than be
    // taken for an older stored form.
    void passwordRoundTrip_data() {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<int>("uid");
        QTest::newRow("ascii") << QStringLiteral("s3cret!") << 0;
        QTest::newRow("turkish") << QString::fromUtf8("Şifre-çğıöü") << 5;
        QTest::newRow("one byte") << QStringLiteral("x") << 7;
        QTest::newRow("long") << QString(200, QLatin1Char('a')) << 123456;
        QTest::newRow("negative uid") << QStringLiteral("pw") << -3;
        QTest::newRow("old prefix") << QStringLiteral("ENC:raw") << 2;
    }
    void passwordRoundTrip() {
        QFETCH(QString, plain);
        QFETCH(int, uid);
        const QString key = QStringLiteral("site-key-text-of-one-installation-0123");
        const QString stored = encryptPassword(plain, uid, key);
        // Every sealed value in these rows is recognized as the new form.
        QVERIFY(isSealedPassword(stored));
        QCOMPARE(decryptPassword(stored, uid, key), std::optional<QString>(plain));
        // A fresh nonce for every value: the same password never looks the same.
        QVERIFY(encryptPassword(plain, uid, key) != stored);
    }

    // Each row holds a stored value with a uid and key under which it must not open. They include
    // the right value under a wrong uid or a wrong or empty key, a damaged or truncated sealed
    // value, a bare prefix, and plain or legacy texts, which decryptPassword does not accept.
    void storedValueThatDoesNotDecipher_data() {
        const QString key = QStringLiteral("site-key-text-of-one-installation-0123");
        const QString sealed = encryptPassword(QStringLiteral("parola"), 3, key);
        QString flipped = sealed;
        // Swapping to A, or to B when it already is A, makes sure character 10 really changes.
        flipped[10] = flipped[10] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("uid");
        QTest::addColumn<QString>("keyText");
        QTest::newRow("another uid") << sealed << 4 << key;
        QTest::newRow("another key") << sealed << 3 << QStringLiteral("another-key-text");
        QTest::newRow("no key") << sealed << 3 << QString();
        QTest::newRow("one character changed") << flipped << 3 << key;
        QTest::newRow("cut short") << sealed.left(sealed.size() - 4) << 3 << key;
        QTest::newRow("prefix alone") << QStringLiteral("x1:") << 3 << key;
        QTest::newRow("plain text") << QStringLiteral("parola") << 3 << key;
        QTest::newRow("old cipher form") << QStringLiteral("kxmpu8XJPqgW6Swqpg") << 3 << key;
    }
    void storedValueThatDoesNotDecipher() {
        QFETCH(QString, stored);
        QFETCH(int, uid);
        QFETCH(QString, keyText);
        // Failure is nullopt, which keeps it apart from an empty password; that opens to an empty
        // string in emptyPassword.
        QCOMPARE(decryptPassword(stored, uid, keyText), std::nullopt);
    }

    // An empty password is stored as an empty string and read back as a present empty string, so
    // callers can tell it from a value that fails to open.
    void emptyPassword() {
        QCOMPARE(encryptPassword(QString(), 0, QStringLiteral("key")), QString());
        QCOMPARE(decryptPassword(QString(), 0, QStringLiteral("key")), std::optional<QString>(""));
        // Without a key nothing is stored rather than something readable.
        QCOMPARE(encryptPassword(QStringLiteral("parola"), 0, QString()), QString());
    }

    // cipherForm is what hasLegacyCipherForm must report for the stored text. plain is the text
    // that decipherLegacyPassword must return.
    void legacyForms_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("uid");
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<bool>("cipherForm");
        QTest::addColumn<QVariant>("plain"); // null: does not decipher
        const QString site = QStringLiteral("site-key-text-of-one-installation-0123");
        const QString builtIn = legacyBuiltInKeyText();
        QTest::newRow("built-in key")
            << "kxmpu8XJPqgW6Swqpg" << 3 << builtIn << true << QVariant("gizli");
        QTest::newRow("site key") << "5zC04S3JPqgW6Swqpg" << 3 << site << true << QVariant("gizli");
        // The ENC: prefix is accepted in front of the same payload as the built-in key row and
        // gives the same result.
        QTest::newRow("ENC: prefix")
            << "ENC:kxmpu8XJPqgW6Swqpg" << 3 << builtIn << true << QVariant("gizli");
        QTest::newRow("turkish") << "5Zr63ElYnyD1WfhG0A3SKF5VlQ" << 5 << builtIn << true
                                 << QVariant(QString::fromUtf8("Şifre-çğ"));
        // The same payloads fail under the other key or another uid, so both the key and the uid
        // take part in deciphering.
        QTest::newRow("another key") << "5zC04S3JPqgW6Swqpg" << 3 << builtIn << true << QVariant();
        QTest::newRow("another uid") << "kxmpu8XJPqgW6Swqpg" << 4 << builtIn << true << QVariant();
        // Plain passwords: only those of base64url letters and 12 or more of
        // them have the cipher form, and they decipher under no key.
        QTest::newRow("plain, cipher form") << "Kuyumcu2024abc" << 1 << site << true << QVariant();
        QTest::newRow("plain, 11 letters") << "Kuyumcu2024" << 1 << site << false << QVariant();
        QTest::newRow("plain, short") << "short1234" << 1 << site << false << QVariant();
        QTest::newRow("plain, not base64url")
            << "Kuyumcu.2024!" << 1 << site << false << QVariant();
        // The text after ENC: must itself have the cipher form, and a short one like raw does not.
        QTest::newRow("plain after ENC:") << "ENC:raw" << 2 << site << false << QVariant();
        // A value sealed by encryptPassword is neither taken for a legacy form nor deciphered as
        // one.
        QTest::newRow("new form") << encryptPassword("gizli", 3, site) << 3 << site << false
                                  << QVariant();
    }
    void legacyForms() {
        QFETCH(QString, stored);
        QFETCH(int, uid);
        QFETCH(QString, keyText);
        QFETCH(bool, cipherForm);
        QFETCH(QVariant, plain);
        QCOMPARE(hasLegacyCipherForm(stored), cipherForm);
        const std::optional<QString> read = decipherLegacyPassword(stored, uid, keyText);
        // Whether a result is present must match the row, and the text is compared only when there
        // is one.
        QCOMPARE(read.has_value(), !plain.isNull());
        if (read)
            QCOMPARE(*read, plain.toString());
    }

    // Two calls give different key texts, each 43 characters long, and passwordKey derives a
    // 32-byte key from one of them for uid 0.
    void newKeyTexts() {
        const QString first = newPasswordKeyText();
        QCOMPARE(first.size(), 43);
        QVERIFY(first != newPasswordKeyText());
        QCOMPARE(passwordKey(0, first).size(), 32);
    }

    // Round-trips non-ASCII text through base64. The URL-safe encoding decodes to the original
    // text, with or without trailing padding, while the standard alphabet does not.
    void decodeBase64Text() {
        const QString text = QString::fromUtf8("Güçlü Şifre ığ?>");
        const QByteArray utf8 = text.toUtf8();
        const QString url = QString::fromLatin1(
            utf8.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        QCOMPARE(::decodeBase64Text(url), text);
        const QString standard = QString::fromLatin1(utf8.toBase64());
        // Guards the next check: if the standard encoding had no + or /, it would equal the URL
        // one and the inequality would prove nothing.
        QVERIFY(standard.contains(QLatin1Char('+')) || standard.contains(QLatin1Char('/')));
        QVERIFY(::decodeBase64Text(standard) != text);
        // Trailing padding is accepted even though the URL form is written without it.
        QCOMPARE(::decodeBase64Text(url + QStringLiteral("==")), text);
    }
};

// The runner creates no application object for these tests.
QTEST_APPLESS_MAIN(TestValues)
#include "tst_values.moc"
