/*
 * Table-driven check of amountInWords. Each row gives an amount as text and the Turkish words
 * expected between the fixed "Yalnız #" and " Türk Lirası#". The rows cover zero and empty input,
 * scale words up to Katrilyon and the "Bir" left out before Bin. They also cover an ignored minus
 * sign and hundredths that are padded, cut to two digits or left out when zero.
 */
#include "invoice/amountinwords.h"

#include <QTest>

class TestAmountInWords : public QObject {
    Q_OBJECT
private slots:
    void phrase_data();
    void phrase();
};

void TestAmountInWords::phrase_data() {
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("words");

    // The wrapping is added here, so each row lists only the spoken part.
    const auto row = [](const char *amount, const char *words) {
        QTest::newRow(amount) << QString::fromUtf8(amount)
                              << QStringLiteral("Yalnız #") + QString::fromUtf8(words) +
                                     QStringLiteral(" Türk Lirası#");
    };
    // Traced: the thousands group 1 gives "Bin" with no "Bir", 234 gives "İki Yüz Otuz Dört", and
    // the hundredths 56 follow "Nokta".
    row("1234.56", "Bin İki Yüz Otuz Dört Nokta Elli Altı");
    row("0.00", "Sıfır");
    row("", "Sıfır");
    row("1000.00", "Bin");
    row("1001.00", "Bin Bir");
    row("2001.00", "İki Bin Bir");
    row("11000.00", "On Bir Bin");
    row("21001.00", "Yirmi Bir Bin Bir");
    row("101000.00", "Yüz Bir Bin");
    row("100.00", "Yüz");
    row("115.00", "Yüz On Beş");
    row("1100.00", "Bin Yüz");
    row("1000000.00", "Bir Milyon");
    row("1000001.00", "Bir Milyon Bir");
    row("2000000.05", "İki Milyon Nokta Beş");
    row("0.50", "Nokta Elli");
    row("-12.00", "On İki");
    row("12", "On İki");
    // One decimal is read as tenths: .5 becomes 50 hundredths, "Elli"; the next row cuts .345 to
    // 34.
    row("12.5", "On İki Nokta Elli");
    row("12.345", "On İki Nokta Otuz Dört");
    row("999999999999999999.99",
        "Dokuz Yüz Doksan Dokuz Katrilyon Dokuz Yüz Doksan Dokuz Trilyon "
        "Dokuz Yüz Doksan Dokuz Milyar Dokuz Yüz Doksan Dokuz Milyon "
        "Dokuz Yüz Doksan Dokuz Bin Dokuz Yüz Doksan Dokuz Nokta Doksan Dokuz");
    // Every scale word once, and "Bir" kept outside the thousands.
    row("1001001001001001.00", "Bir Katrilyon Bir Trilyon Bir Milyar Bir Milyon Bin Bir");
    row("7000000000.10", "Yedi Milyar Nokta On");
    row("-0.07", "Nokta Yedi");
    // Zero hundredths are not said, however they are written.
    row("12.0", "On İki");
    row("12.", "On İki");
    // A longer integer part is read only as far as its first 18 characters.
    row("1000000000000000000.00", "Yüz Katrilyon");
}

void TestAmountInWords::phrase() {
    QFETCH(QString, amount);
    QFETCH(QString, words);
    QCOMPARE(amountInWords(amount), words);
}

QTEST_APPLESS_MAIN(TestAmountInWords)
#include "tst_amountinwords.moc"
