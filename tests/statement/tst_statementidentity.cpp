// The statement text and the rows parsed from it stay exactly what they were
// when the reader and the parser were rewritten for speed: generated tables
// and texts full of edge cases, compared by digest with the output recorded
// before the rewrite. A mismatch leaves the output in the temporary folder.
#include "parsersetup.h"
#include "statement/statementparser.h"
#include "statement/statementreader.h"
#include "tablebuilder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// A small fixed generator: the corpus must be the same on every platform.
class Dice {
public:
    explicit Dice(quint64 seed)
        : state(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    int below(int n) { return int(next() % quint64(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T, size_t N> const T &pick(const T (&list)[N]) { return list[below(N)]; }

private:
    quint64 next() {
        quint64 z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    quint64 state;
};

// --- tables for the reader

const char *const dateCells[] = {
    "02.01.2024",
    "2.1.2024",
    "02/01/2024",
    "02-01-2024",
    "2024-01-02",
    "2024.1.2",
    "03.01.2024 08:15",
    "  04.01.2024",
    "\t05.01.2024 ",
    "06.01.2024\nSalı",
    "07.01.20245",
    "08.01/2024",
    "09.01.1999",
    "10.1.2024x",
    "11.01.2024 12:00:00",
    "\xC2\xA0"
    "12.01.2024",
    "2024/01/13",
    "2024-1-14 10:00",
    "15.01.2024\r",
    "16.01.2024;",
};

const char *const textCells[] = {
    "AYŞE DENEME",
    "ÇİÇEK DENEME KUYUMCULUK LTD ŞTİ",
    "Gelen Havale",
    "FAST - MEHMET DENEMECİ",
    "Bilezik ödemesi",
    "ref: 123_456",
    "a'b c",
    "x;y",
    "satır\nsonu",
    "cr\rx",
    "#1 numara",
    "KAR\xEF\xBF\xBEM",
    "kar\xEF\xBF\xBEm iş",
    "ıi İI",
    "emoji \xF0\x9F\x98\x80 ok",
    "tab\tx",
    "é à ü",
    "€ 5",
    "₺",
    "  spaced  ",
    "Tarih",
    "İşlem Tarihi",
    "Açıklama",
    "Tutar",
    "Bakiye",
    "GÖNDEREN: KAYRA ÖRNEKOĞLU",
    "TCKN 12345678028",
    "VKN:1234567890",
    "Kredi Kartı Ödemesi",
    "bozuk \xFF\xFE bayt",
    "yarım \xC3",
    "Hesap İşletim Ücreti",
    "a | b",
    "a || b",
    "-- x --",
    "ŞULE ÖRNEK / FATURA NO 12",
    "İnternet",
    "Şube",
    "ĞÜŞİÖÇ ğüşıöç",
    "x@y.com",
    "(parantez)",
    "UZUN AÇIKLAMA: GELEN HAVALE - KAYRA ÖRNEKOĞLU - BİLEZİK VE KOLYE ÖDEMESİ - ŞUBE 1234 - "
    "REFERANS 98765432100 - İNTERNET BANKACILIĞI İŞLEMİ - TEŞEKKÜRLER",
    "LONG PLAIN TEXT WITH MANY WORDS TO RUN PAST SIXTY FOUR CHARACTERS OF ONE CELL, THEN A "
    "BROKEN BYTE \xFF AT THE END",
};

const char *const amountCells[] = {
    "1.250,00", "-25.00",     "+300,5",      "1.250,00 TL", "0,00",      "0.00",         "12 TRY",
    "5,00 ₺",   "1234567890", "12345678028", "2.000,00",    "-1.500,75", "98.000,00",    "10",
    "3,5",      "7.525,00",   "1,250.00",    "(100,00)",    "100,00-",   "1.000.000,00",
};

const char *const markCells[] = {"B", "A", "Borç", "Alacak", "-", "+", "(B)", "(A)", "b", "C", ""};

const char *const titleCells[] = {"B/A",  "Borç/Alacak", "Yön",    "İşlem Yönü", "+/-",
                                  "Borç", "Alacak",      "Bakiye", "Tutar",      "Kanal"};

QByteArray randomCell(Dice &dice) {
    switch (dice.below(6)) {
    case 0:
        return dice.pick(dateCells);
    case 1:
    case 2:
        return dice.pick(textCells);
    case 3:
        return dice.pick(amountCells);
    case 4:
        return dice.pick(markCells);
    default:
        return dice.chance(50) ? QByteArray() : QByteArray("");
    }
}

// Rows of one table: bank headers, titles, blocks of dated rows in a few
// layouts (amounts with marks, debit and credit columns), breaks, copies of
// earlier rows, and noise.
QList<QByteArrayList> randomTable(Dice &dice) {
    QList<QByteArrayList> rows;
    const int blocks = 1 + dice.below(4);
    for (int b = 0; b < blocks; ++b) {
        const int lead = dice.below(3);
        const int width = 3 + dice.below(6);
        const int layout = dice.below(3);
        if (dice.chance(30))
            rows.append({"ÖRNEK BANKASI A.Ş.", dice.chance(50) ? QByteArray() : ""});
        if (dice.chance(70)) {
            QByteArrayList titles(lead, QByteArray());
            titles << (dice.chance(80) ? "Tarih" : "İşlem Tarihi") << "Açıklama";
            for (int c = 2; c < width; ++c)
                titles << dice.pick(titleCells);
            rows.append(titles);
        }
        const int height = 1 + dice.below(12);
        for (int r = 0; r < height; ++r) {
            if (dice.chance(8) && !rows.isEmpty()) {
                rows.append(rows.at(dice.below(int(rows.size()))));
                continue;
            }
            QByteArrayList row(lead, QByteArray());
            row << (dice.chance(90) ? QByteArray(dice.pick(dateCells)) : randomCell(dice));
            row << dice.pick(textCells);
            for (int c = 2; c < width; ++c) {
                if (dice.chance(15))
                    row << randomCell(dice);
                else if (layout == 1 && c == 3)
                    row << dice.pick(markCells);
                else if (layout == 2 && (c == 2 || c == 3))
                    row << (dice.chance(50) ? dice.pick(amountCells) : "0,00");
                else
                    row << (dice.chance(60) ? dice.pick(amountCells) : dice.pick(textCells));
            }
            if (dice.chance(5))
                row = QByteArrayList();
            rows.append(row);
        }
        if (dice.chance(40))
            rows.append({dice.pick(textCells)});
    }
    return rows;
}

QByteArray tableStatements(int first, int count) {
    QByteArray out;
    for (int seed = first; seed < first + count; ++seed) {
        Dice dice{quint64(seed)};
        TableBuilder builder(randomTable(dice));
        out += statementFromTable(builder.table);
        out += "#\n";
    }
    return out;
}

// --- statement texts for the parser

const char *const words[] = {
    "AYSE",    "DENEME",     "MEHMET",     "DENEMECI",   "KAYRA",    "ORNEKOGLU", "SULE",
    "ORNEK",   "CICEK",      "KUYUMCULUK", "LTD",        "STI",      "ALI",       "TESTOGLU",
    "NAZLI",   "HUSEYIN",    "ISIK",       "TICARET",    "AS",       "SANAYI",    "ODEMESI",
    "BILEZIK", "KOLYE",      "ALTIN",      "INTERNET",   "MOBIL",    "SUBE",      "HAVALE",
    "EFT",     "FAST",       "GELEN",      "GIDEN",      "ODEME",    "VKN",       "TCKN",
    "POS",     "IADE",       "UCRETI",     "KREDI",      "KARTI",    "GONDEREN",  "ALICI",
    "ADI",     "TARAFINDAN", "ADINA",      "HESABINDAN", "ACIKLAMA", "REF",       "FATURA",
    "NO",      "KASAP",      "XQW",        "BC",         "Ayse",     "Deneme",    "ahmet",
    "deneme",  "AyseDeneme", "Bilezik",    "KALAN",      "QUARTZ",   "iI",        "Ii",
    "GUN",     "SONU",       "GUNSONU",    "TL",         "TRY",      "A",         "B",
};

const char *const numbers[] = {
    "1.250,00",   "-25,00",       "300,5",
    "1,250.00",   "2.000,00",     "12345678028",
    "1234567890", "98765432082",  "-6436322639-",
    "0,00",       "1.000.000,00", "12,34,56",
    "1.2.3",      "7.525",        "99999999999999999,99",
    "5",          "0123456789",   "100,",
    "12.345,678", "-1.500,75",
};

const char *const marks[] = {"<", "=", ">", "?", "@", "-", ".", ",", ":", "/"};

QByteArray randomDate(Dice &dice) {
    return QByteArray::number(1 + dice.below(28)) + '.' + QByteArray::number(1 + dice.below(12)) +
           ".2024";
}

QByteArray randomTextCell(Dice &dice) {
    QByteArray cell;
    const int count = 1 + dice.below(6);
    for (int w = 0; w < count; ++w) {
        if (w > 0)
            cell += dice.chance(85) ? " " : dice.chance(50) ? "  " : ".";
        if (dice.chance(8))
            cell += dice.pick(marks);
        else
            cell += dice.pick(words);
    }
    if (dice.chance(10))
        cell += ' ' + cell; // a name written twice
    return cell;
}

QByteArray randomStatementLine(Dice &dice) {
    QByteArray line = randomDate(dice);
    const int cells = 1 + dice.below(7);
    for (int c = 0; c < cells; ++c) {
        line += dice.chance(90) ? "|" : dice.chance(50) ? " | " : "||";
        const int kind = dice.below(10);
        if (kind < 5)
            line += randomTextCell(dice);
        else if (kind < 9)
            line += dice.pick(numbers);
        else
            line += dice.pick(marks);
    }
    return line + '\n';
}

// Bytes from an alphabet the scanner cares about, for its odd corners,
// around cells that make a row.
QByteArray randomSoup(Dice &dice) {
    static const QByteArray alphabet("AEIOUBCDKLMNRSTaeikmnrs019.,-| \n|.,-<=>?@QWXi");
    QByteArray text = randomDate(dice) + '|';
    for (int part = 0; part < 2; ++part) {
        const int length = 8 + dice.below(120);
        for (int i = 0; i < length; ++i) {
            text += dice.chance(3) ? char(dice.below(256))
                                   : alphabet.at(dice.below(int(alphabet.size())));
        }
        text += part == 0 ? "|AYSE DENEME|1.250,00|" : "\n";
    }
    return text;
}

QByteArray parserText(int first, int count, bool soup) {
    QByteArray text;
    for (int seed = first; seed < first + count; ++seed) {
        Dice dice{quint64(seed)};
        text += soup ? randomSoup(dice) : randomStatementLine(dice);
    }
    return text;
}

// Every plain field of a row, one per line.
QByteArray rowText(const Row &row) {
    QByteArray text = row.sourceLine + '\n' + row.date + '\n' + row.names.join('/') + '\n';
    for (int score : row.nameScores)
        text += QByteArray::number(score) + ',';
    text += '\n' + row.tokens.join('/') + '\n' + row.cells.join(QLatin1Char('/')).toUtf8() + '\n' +
            row.invoice->description.toUtf8() + '\n' + row.invoice->ettn + '\n' +
            row.invoice->invoiceNumber + '\n';
    for (qint64 value :
         {row.amount, row.vkn, row.tckn, row.fixedQuantity, row.fixedRate, qint64(row.selectedLine),
          qint64(row.selectedCarat), qint64(row.lines.lines.size())})
        text += QByteArray::number(value) + ' ';
    for (bool flag : {row.invoiced, row.invalid, row.removed, row.filtered, row.merged})
        text += flag ? '1' : '0';
    return text + "\n\n";
}

ParserSetup phraseSetup() {
    ParserSetup setup = ParserSetup::bank();
    setup.words(FilterWord, {"POS*", "*IADE*", "UCRETI", "KREDI KARTI", "*GUN SONU", "KALAN*"})
        .words(SelectNext, {"GONDEREN", "ALICI*", "*GONDEREN ADI", "HESABINDAN GELEN*"})
        .words(SelectPrev, {"TARAFINDAN", "*ADINA", "HESABINDAN GELEN", "ADINA GELEN*"})
        .words(IgnoreNext, {"ACIKLAMA", "*REF*", "FATURA NO", "*NO*"})
        .words(EraseField, {"HAVALE", "EFT*", "*FAST", "GELEN", "GIDEN", "*ODEME*", "VKN", "TCKN",
                            "GELEN FAST", "*EFT GELEN*", "ODEME"});
    return setup;
}

QByteArray parsedRows(const ParserSetup &setup, const QByteArray &text) {
    QByteArray out;
    for (const Row &row : setup.parser()->parse(text))
        out += rowText(row);
    return out;
}

QByteArray fixtureText(const QString &name) {
    QFile file(QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/statements/") + name);
    return file.open(QIODevice::ReadOnly) ? readStatement(&file) : QByteArray();
}

} // namespace

class TestStatementIdentity : public QObject {
    Q_OBJECT

private slots:
    void sameOutput_data();
    void sameOutput();
};

void TestStatementIdentity::sameOutput_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("digest");

    // Recorded again when lines of foreign money ("€ 5" cells, and the blocks
    // below a heading that names such an account) were left out, and again
    // when only an amount beside its code ("€ 5,00") and a heading above
    // column titles came to decide it: every line kept before is kept. And
    // again when a number among a cell's words (a date with its weekday here)
    // lost its decimal marks beside an amount cell: only those texts changed.
    // And again when a whole number under an amount's or a balance's title
    // became an amount, an amount without a pair after it was written twice,
    // a row without date and amount joined the record above, and three
    // columns under an amount's title became a block.
    const char *const tableDigests[] = {
        "482f277c5d091c01cedb49d7e5ef56c7c53cf659", "95118b1c6dcd43e268dced891ed7737b75e8f9e9",
        "8078cec721c10323accf001163ef9b913595d720", "44572cfdad351274e1a6ba39e6c4203c3b2e0354",
        "154ba014c70ec8ef5cd6d7b336cdc3dfe8a626fb", "3f79117b1c9879c749001c536a6b6ba8a28689e7",
        "e3237847ecee136c38bb9ab5a59be3101ae3dff4", "90c99821f622646ae24fac3a95cb5d0a30e4b259"};
    const char *const tableRowDigests[] = {
        "c6e57d3cb38fd78d9cb1f877cc85950a632d7481", "53f2a3a4e06b7d6521d11fe252f4663419ee6e1b",
        "2f89323ad8467605ba92e4c23ba877559927fb49", "7ebde860584c55564074a22e8d7543f5ca21aeb4",
        "0ac389104e5d69f923e771fe0e397768c6984f5b", "04dfa6fb8a360f0deb23a76875dcd7d0998d64c2",
        "af04a9bcb87de54382860abd35037a67893b5d8b", "9da14e3a0954f9ac63478917397ccc527355414b"};
    for (int group = 0; group < 8; ++group) {
        const QByteArray text = tableStatements(group * 40, 40);
        QTest::addRow("tables %d", group) << text << QByteArray(tableDigests[group]);
        QTest::addRow("rows of tables %d", group)
            << parsedRows(ParserSetup::bank(), text) << QByteArray(tableRowDigests[group]);
    }

    // Recorded again when a number after a reference label ("REF") stopped
    // being an identity, and when labels and channel words at a candidate's
    // edges and a bank's name before it stopped being part of the name, and
    // when a number after the receiver's label stopped being anyone's. And
    // again when single letters with dots between became one word ("A.S."),
    // a note word after a complete name left it, and a channel word after a
    // marker could begin a trade name. And again when, in a text not read
    // from a table, a sender label's further label words ("UNVAN") kept it
    // open, a name after it ended before another sender label, and a line of
    // business words after a line break went on with a trade name.
    const char *const lineDigests[] = {
        "a3edc334c89a0eee166837f9416bd520525ddf1b", "2868cf190db749559da40de2453edcb5ea363901",
        "ce773baca35b7bd20fee4165eacae26b82104a6b", "696b2843e36343cc9df1f4ebddb6d0b7ee9a1da5",
        "93c1501656be0cea0e8d0b5c47d0f26f97ac6170", "5cbcfe9bb58324715eca7207e1188581c5d0625f"};
    const char *const phraseDigests[] = {
        "a9f728526f27ece3d11233a6b8c45602d85b5f64", "74ee306b73ace3a9506a99443cf3db9b45467319",
        "3f58daae8f91edcb746ffd40a9f2345a877a69da", "b4f155103a91277a32c3ed3923fabbbdfd9a5dab",
        "b2ccaa9492adf15fae87e41812400ff1cc294611", "770d72b92221e5e20aae549b22996c3bb071333e"};
    const char *const soupDigests[] = {
        "12c84aecfd5a7e8684a562433499b9e3ee1e98c0", "41531cd0abbb46908a9170da691bec126542bb8c",
        "6d0411d01418cdce7d7df7b75e7483e1d8d226a6", "26686f04cdd83e2b0def96c41673c98cbe81a0df",
        "b74d8e994d63e2472717da62720dcedaf8aebc9e", "56121916ff8860adf44b12d122b9c0b7d98641fd"};
    for (int group = 0; group < 6; ++group) {
        const QByteArray lines = parserText(group * 500, 500, false);
        QTest::addRow("lines %d", group)
            << parsedRows(ParserSetup::bank(), lines) << QByteArray(lineDigests[group]);
        QTest::addRow("phrases %d", group)
            << parsedRows(phraseSetup(), lines) << QByteArray(phraseDigests[group]);
        QTest::addRow("soup %d", group)
            << parsedRows(ParserSetup::bank(), parserText(group * 200, 200, true))
            << QByteArray(soupDigests[group]);
    }

    // The PDF path shares the reader's cleaning: its files through the helper.
    // Recorded again when an abbreviation's dot ("A.S. VKN") stopped ending
    // its cell, when a bank's name stopped being a sender's, when page
    // numbers, headings and column titles repeated at a page's edge stopped
    // joining the record before them, when an amount without a balance
    // beside it was written twice to be read, when a letter drawn past
    // the paper's edge (in bereket-bankasi.pdf) stopped being read, when
    // "A.S." became one word, when a date on the text's first line
    // started a record, and when a column gap came to end a label's reach
    // (three spaces in the text).
    const struct {
        const char *file;
        const char *digest;
    } fixtures[] = {
        {"bereket-bankasi.pdf", "87899cceddac972f62505b83d2dcb54c829d4913"},
        {"statement-multipage.pdf", "9c161069cc7c4df163f90433eaf3b14fb37b9f8f"},
        {"statement-label.pdf", "530796ef297c5d55fb556886186e8e3b07a275c0"},
        {"statement-firstline.pdf", "f9cb8cc38c837d3f2d5b3e5b32c8cc548e5c7fc5"},
    };
    for (const auto &fixture : fixtures) {
        const QByteArray text = fixtureText(QString::fromLatin1(fixture.file));
        QTest::addRow("%s", fixture.file)
            << text + parsedRows(ParserSetup::bank(), text) << QByteArray(fixture.digest);
    }
}

void TestStatementIdentity::sameOutput() {
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, digest);
    const QByteArray actual = QCryptographicHash::hash(output, QCryptographicHash::Sha1).toHex();
    if (actual != digest) {
        QFile file(
            QDir::temp().filePath(QStringLiteral("statement-identity-%1.txt")
                                      .arg(QString::fromLatin1(QTest::currentDataTag())
                                               .replace(QLatin1Char(' '), QLatin1Char('-')))));
        if (file.open(QIODevice::WriteOnly))
            file.write(output);
        QFAIL(qPrintable(QStringLiteral("digest %1, output in %2")
                             .arg(QString::fromLatin1(actual), file.fileName())));
    }
}

QTEST_GUILESS_MAIN(TestStatementIdentity)
#include "tst_statementidentity.moc"
