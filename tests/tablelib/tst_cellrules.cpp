// How spreadsheet values become cell texts, case by case on one-cell sheets.
#include "number_cells.h"
#include "table_helpers.h"
#include "xlsx_builder.h"

#include <QTest>

#include <charconv>
#include <cstdint>
#include <string>

namespace {

using tablelib::DateSystem;
using tablelib::NumberStyle;

// What a stored value shows as when it is read as a double first.
std::string throughDouble(std::string_view value, NumberStyle style) {
    // Leading spaces are dropped because from_chars skips none. Trailing spaces stop it short of
    // the end, so "  12.5" is read as 12.5 while "5 " comes back as it was.
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    double v;
    const auto res = std::from_chars(value.data(), value.data() + value.size(), v);
    // A value that from_chars rejects or reads only in part is expected back unchanged, as text.
    // "+5" is one such value, since from_chars takes no plus sign, and "1.2.3" is another.
    if (res.ec != std::errc() || res.ptr != value.data() + value.size())
        return std::string(value);
    std::string out;
    // The reference text is number_text of the parsed double in the 1900 date system, the same
    // system the NumberCells below use.
    tablelib::number_text(v, style, DateSystem::From1900, out);
    return out;
}

// Each value shows as its double does, as a plain number and with decimals.
void compareStyles(const std::string &value) {
    // Index s in cells.text picks the style from this list, so 0 is Plain and 1 is Decimals. QFAIL
    // returns at the first style that differs and names the value and its text.
    const std::vector<NumberStyle> styles{NumberStyle::Plain, NumberStyle::Decimals};
    tablelib::NumberCells cells(styles, DateSystem::From1900);
    for (uint32_t s = 0; s < styles.size(); ++s) {
        const std::string got(cells.text(value, s));
        if (got != throughDouble(value, styles[s]))
            QFAIL(qPrintable(QString::fromStdString(value + " shows as " + got)));
    }
}

} // namespace

class TestCellRules : public QObject {
    Q_OBJECT
private slots:
    // Each row is one cell A1 with its numFmtId, a custom format code (empty for built-in ids) and
    // the text it must read as. num builds a styled numeric cell, and typed builds an unstyled
    // cell with the given t.
    void xlsxValue_data() {
        QTest::addColumn<QByteArray>("cell");
        QTest::addColumn<int>("numFmtId");
        QTest::addColumn<QByteArray>("formatCode");
        QTest::addColumn<QString>("expected");
        auto num = [](const char *v) {
            return QByteArray("<c r=\"A1\" s=\"1\"><v>") + v + "</v></c>";
        };
        auto typed = [](const char *t, const char *v) {
            return QByteArray("<c r=\"A1\" t=\"") + t + "\"><v>" + v + "</v></c>";
        };

        // Whole values: the format decides between digits and two decimals.
        QTest::newRow("whole, General") << num("28000") << 0 << QByteArray() << "28000";
        QTest::newRow("identity number, General")
            << num("72778065575") << 0 << QByteArray() << "72778065575";
        // Whole values keep their digits under ids 0, 3, 9 and 49 and gain .00 under 2, 4, 8 and
        // the currency codes. The quoted .00 of id 167 is literal text, so 5 stays 5.
        QTest::newRow("whole, 0.00") << num("28000") << 2 << QByteArray() << "28000.00";
        QTest::newRow("whole, #,##0.00") << num("28000") << 4 << QByteArray() << "28000.00";
        QTest::newRow("whole, built-in currency")
            << num("28000") << 8 << QByteArray() << "28000.00";
        QTest::newRow("whole, custom lira")
            << num("28000") << 164 << QByteArray("#,##0.00\\ &quot;TL&quot;") << "28000.00";
        QTest::newRow("whole, locale currency")
            << num("7") << 165 << QByteArray("[$\u20BA-41F]#,##0.00") << "7.00";
        QTest::newRow("whole, red negatives")
            << num("-7") << 166 << QByteArray("#,##0.00_);[Red]\\(#,##0.00\\)") << "-7.00";
        QTest::newRow("whole, #,##0") << num("28000") << 3 << QByteArray() << "28000";
        QTest::newRow("whole, quoted decimals are text")
            << num("5") << 167 << QByteArray("&quot;Tutar.00 &quot;0") << "5";
        QTest::newRow("whole, 0%") << num("1") << 9 << QByteArray() << "1";
        QTest::newRow("whole, text format")
            << num("12345678950") << 49 << QByteArray() << "12345678950";
        QTest::newRow("negative zero") << num("-0") << 0 << QByteArray() << "0";
        QTest::newRow("huge whole") << num("1e20") << 0 << QByteArray() << "100000000000000000000";
        // Fractions always give two decimals, rounded from the stored double.
        QTest::newRow("fraction, General") << num("0.5") << 0 << QByteArray() << "0.50";
        QTest::newRow("1234.5") << num("1234.5") << 0 << QByteArray() << "1234.50";
        QTest::newRow("negative fraction") << num("-1500.5") << 3 << QByteArray() << "-1500.50";
        // The double nearest 2.675 lies just below it, so rounding gives 2.67; 0.125 is an exact
        // tie and goes to the even 0.12.
        QTest::newRow("2.675 is stored below") << num("2.675") << 0 << QByteArray() << "2.67";
        QTest::newRow("tie to even") << num("0.125") << 0 << QByteArray() << "0.12";
        QTest::newRow("tiny") << num("1e-7") << 0 << QByteArray() << "0.00";
        QTest::newRow("fraction, 0.00%") << num("0.25") << 10 << QByteArray() << "0.25";
        // Dates, 1900 system.
        QTest::newRow("serial 0") << num("0") << 14 << QByteArray() << "1899-12-31";
        QTest::newRow("serial 1") << num("1") << 14 << QByteArray() << "1900-01-01";
        // Serials 59 and 60 both read as 1900-02-28 and 61 as 1900-03-01, so no serial gives 29
        // February 1900.
        QTest::newRow("serial 59") << num("59") << 14 << QByteArray() << "1900-02-28";
        QTest::newRow("serial 60") << num("60") << 14 << QByteArray() << "1900-02-28";
        QTest::newRow("serial 61") << num("61") << 14 << QByteArray() << "1900-03-01";
        QTest::newRow("custom dd.mm.yyyy")
            << num("45356") << 164 << QByteArray("dd\\.mm\\.yyyy") << "2024-03-05";
        QTest::newRow("time of day dropped")
            << num("45356.75") << 22 << QByteArray() << "2024-03-05";
        // 45356.999999999 rounds to whole milliseconds and reaches midnight, which gives the next
        // day. A time alone and elapsed hours still read as a date.
        QTest::newRow("rounded to the millisecond")
            << num("45356.999999999") << 22 << QByteArray() << "2024-03-06";
        QTest::newRow("time only") << num("0.5") << 164 << QByteArray("h:mm AM/PM") << "1899-12-31";
        QTest::newRow("elapsed hours") << num("1.5") << 164 << QByteArray("[h]:mm") << "1900-01-01";
        QTest::newRow("month name")
            << num("45356") << 164 << QByteArray("[$-41F]mmmm\\ yyyy") << "2024-03-05";
        // Serials whose dates fall outside years 0 to 9999 read as numbers with two decimals.
        QTest::newRow("beyond year 9999") << num("10000000") << 14 << QByteArray() << "10000000.00";
        QTest::newRow("before year 0") << num("-800000") << 14 << QByteArray() << "-800000.00";
        // Other kinds.
        QTest::newRow("boolean true") << typed("b", "1") << 0 << QByteArray() << "true";
        QTest::newRow("boolean false") << typed("b", "0") << 0 << QByteArray() << "false";
        QTest::newRow("error") << typed("e", "#N/A") << 0 << QByteArray() << "#N/A";
        QTest::newRow("ISO date text")
            << typed("d", "2024-03-05T10:00:00") << 0 << QByteArray() << "2024-03-05T10:00:00";
        // The cached value of a formula is used, and string text is trimmed, so " metin " reads as
        // metin.
        QTest::newRow("formula text")
            << QByteArray("<c r=\"A1\" t=\"str\"><f>A2</f><v> metin </v></c>") << 0 << QByteArray()
            << "metin";
        QTest::newRow("formula number")
            << QByteArray("<c r=\"A1\" s=\"1\"><f>A2*2</f><v>3000</v></c>") << 4 << QByteArray()
            << "3000.00";
        QTest::newRow("shared string") << typed("s", "0") << 0 << QByteArray() << "paylaşılan";
        QTest::newRow("rich text runs joined")
            << typed("s", "1") << 0 << QByteArray() << "Ali  Veli";
        QTest::newRow("missing shared string") << typed("s", "7") << 0 << QByteArray() << "";
        QTest::newRow("inline string")
            << QByteArray("<c r=\"A1\" t=\"inlineStr\"><is><t>satır içi</t></is></c>") << 0
            << QByteArray() << "satır içi";
        QTest::newRow("entities decoded")
            << QByteArray("<c r=\"A1\" t=\"inlineStr\"><is><t>A &amp; B &#x130;</t></is></c>") << 0
            << QByteArray() << "A & B İ";
        // A long text is searched in words of eight bytes.
        QTest::newRow("reference past the first words")
            << QByteArray("<c r=\"A1\" t=\"inlineStr\"><is><t>ABCDEFGHIJKLMNOPQ &amp; "
                          "RSTUVWXYZ</t></is></c>")
            << 0 << QByteArray() << "ABCDEFGHIJKLMNOPQ & RSTUVWXYZ";
        QTest::newRow("CR past the first words")
            << QByteArray("<c r=\"A1\" t=\"inlineStr\"><is><t>ABCDEFGHIJKLMNOPQ\rRSTUVWXYZ"
                          "</t></is></c>")
            << 0 << QByteArray() << "ABCDEFGHIJKLMNOPQ\nRSTUVWXYZ";
        QTest::newRow("no value") << QByteArray("<c r=\"A1\" s=\"1\"/>") << 2 << QByteArray() << "";
    }
    void xlsxValue() {
        QFETCH(QByteArray, cell);
        QFETCH(int, numFmtId);
        QFETCH(QByteArray, formatCode);
        QFETCH(QString, expected);
        // The cell goes into row 1 of a one-sheet workbook. An empty expected text compares
        // against an empty Table, so a cell with no text leaves no table.
        Table t = parse(oneSheetXlsx("<row r=\"1\">" + cell + "</row>", numFmtId, formatCode));
        QCOMPARE(t, expected.isEmpty() ? Table{} : Table{{expected}});
    }

    // A number's text taken from its digits is the one its double gives,
    // near where rounding to two places turns and where digits stop telling.
    void numberAsItsDouble_data() {
        QTest::addColumn<QByteArray>("value");
        // Rows sit near where two-place rounding turns (5.995, 99.996), beyond the digits a double
        // holds (5.0000000000000001), and on forms from_chars rejects or reads only in part.
        for (const char *v : {"0",
                              "-0",
                              "0.00",
                              "-0.001",
                              "0.001",
                              "0.004",
                              "0.006",
                              "5.",
                              "-.5",
                              ".5",
                              "1e5",
                              "007.5",
                              "28000",
                              "-7",
                              "100.37",
                              "100.73999999999999",
                              "99.996",
                              "-99.996",
                              "5.995",
                              "5.9949999",
                              "5.0051",
                              "5.00001",
                              "5.0000000000000001",
                              "2.675",
                              "1.005",
                              "999999999999.99",
                              "999999999999.996",
                              "1000000000000.5",
                              "123456789012.345",
                              "+5",
                              "5 ",
                              "  12.5",
                              "1.2.3",
                              "--1",
                              "-",
                              "",
                              "12.3456",
                              "0.1"})
            QTest::newRow(v) << QByteArray(v);
    }
    void numberAsItsDouble() {
        QFETCH(QByteArray, value);
        compareStyles(value.toStdString());
    }
    // A bounded sweep of decimals of every length of whole and fraction.
    void numbersAsTheirDoubles() {
        // A 64-bit linear congruential step from seed 1, so the 200000 values are the same on
        // every run; the shift drops the low bits.
        uint64_t seed = 1;
        for (int i = 0; i < 200000; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            const uint64_t r = seed >> 11;
            // Each field takes its own part of r: r % 14 sets the whole length, r / 14 % 19 the
            // fraction length, r / 266 the sign (266 = 14·19, so about one in four values is
            // negative) and r / 1064 the digits (1064 = 266·4).
            const int wholeDigits = int(r % 14) + 1, fractionDigits = int(r / 14 % 19);
            std::string value = r / 266 % 4 == 0 ? "-" : "";
            uint64_t digits = r / 1064;
            for (int d = 0; d < wholeDigits + fractionDigits; ++d) {
                // With no fraction digits no point is written, so whole values are covered too. A
                // leading digit may be 0, which gives forms like 007.5.
                if (d == wholeDigits)
                    value += '.';
                value += char('0' + digits % 10);
                // When digits runs out it is refilled from the seed shifted by d % 40, so long
                // values keep varied digits.
                digits = digits / 10 ? digits / 10 : seed >> (d % 40);
            }
            compareStyles(value);
        }
    }

    // Date cells in a row, the same date again, another, and values that are
    // no dates in between.
    void dateCellsInTurn() {
        QByteArray row = "<row r=\"1\">";
        // All eight cells use format 14. "abc" and "-" stay text, " 45292" still reads as
        // 2024-01-01, and the empty last cell drops out of the used range, which leaves seven
        // columns.
        const char *values[] = {"45292", "45292", "45293", "abc", "45293", "-", " 45292", ""};
        char column = 'A';
        for (const char *v : values)
            row += QByteArray("<c r=\"") + column++ + "1\" s=\"1\"><v>" + v + "</v></c>";
        QCOMPARE(parse(oneSheetXlsx(row + "</row>", 14)),
                 rowsOf({"2024-01-01|2024-01-01|2024-01-02|abc|2024-01-02|-|2024-01-01"}));
    }

    // Where a cell with r= lands after B1; one whose reference is no
    // reference follows the cell before it.
    void cellReference_data() {
        QTest::addColumn<QByteArray>("ref");
        QTest::addColumn<QStringList>("expected");
        // B1 holds 1 and the tested cell holds 2; D1 lands two columns to the right, which gives
        // 1||2 over columns B to D.
        QTest::newRow("D1") << QByteArray("D1") << QStringList{"1||2"};
        QTest::newRow("leading zero") << QByteArray("A01") << QStringList{"2|1"};
        // Row 4294967295 is accepted. Only rows that hold text appear, so the output has two rows.
        QTest::newRow("the last row") << QByteArray("A4294967295") << QStringList{"|1", "2|"};
        // References with row 0, a row past 4294967295, trailing text, lower case, no letters,
        // five letters, a sign or nothing at all follow B1 into column C.
        for (const char *bad : {"A0", "A4294967296", "A1x", "a1", "1", "AAAAA1", "A-1", ""})
            QTest::newRow(bad) << QByteArray(bad) << QStringList{"1|2"};
    }
    void cellReference() {
        QFETCH(QByteArray, ref);
        QFETCH(QStringList, expected);
        const QByteArray row =
            "<row r=\"1\"><c r=\"B1\"><v>1</v></c><c r=\"" + ref + "\"><v>2</v></c></row>";
        QCOMPARE(parse(oneSheetXlsx(row)), rowsOf(expected));
    }

    void date1904_data() {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << QByteArray("0") << "1904-01-01";
        QTest::newRow("59 has no correction") << QByteArray("59") << "1904-02-29";
        QTest::newRow("43894") << QByteArray("43894") << "2024-03-05";
    }
    void date1904() {
        QFETCH(QByteArray, serial);
        QFETCH(QString, expected);
        QByteArray sheet = "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>" + serial + "</v></c></row>";
        // Passes true as the last argument of oneSheetXlsx. In these rows serial 0 is 1904-01-01
        // and 59 is 1904-02-29, and no date repeats the way 59 and 60 do in the 1900 rows.
        QCOMPARE(parse(oneSheetXlsx(sheet, 14, {}, true)), Table{{expected}});
    }

    // The used range runs from the first to the last row and column that
    // hold a text, whatever the sheet declares; empty cells keep positions.
    void usedRange() {
        // C3 holds 1, E3 only a space, B5 true and D9 2. The space does not count as text, so the
        // columns run from B to D, and rows 4 and 6 to 8, which are absent from the sheet, give no
        // rows.
        QByteArray sheet = "<row r=\"3\"><c r=\"C3\"><v>1</v></c><c r=\"E3\" "
                           "t=\"inlineStr\"><is><t> </t></is></c></row>"
                           "<row r=\"5\"><c r=\"B5\" t=\"b\"><v>1</v></c></row>"
                           "<row r=\"9\"><c r=\"D9\"><v>2</v></c></row>";
        QCOMPARE(parse(oneSheetXlsx(sheet)), rowsOf({"|1|", "true||", "||2"}));
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestCellRules)
#include "tst_cellrules.moc"
