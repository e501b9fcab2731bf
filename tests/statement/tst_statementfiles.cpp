// Statement files read in helper processes: why a file gave no text, the
// helper's answers across the process boundary, one helper for many files,
// the text a reading may hand back, a deadline that stops a helper that
// never finishes, and each file parsed as it is read, as its text joined to
// the others would be.
#include "conditionwait.h"
#include "parsersetup.h"
#include "statement/statementfiles.h"
#include "statement/statementparsing.h"
#include "xlsx_builder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

namespace {

QByteArray fixture(const char *name) {
    QFile file(QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/statements/") +
               QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A compound file's header, then bytes that hold the given directory name.
QByteArray compoundFile(const char *name, const QByteArray &stream = {}) {
    QByteArray bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    bytes += QByteArray(504, '\0');
    for (const char *c = name; *c; ++c)
        bytes += QByteArray(1, *c) + '\0';
    bytes += QByteArray(2, '\0');
    return bytes + stream + QByteArray(512, '\0');
}

// A BIFF8 globals BOF, and what comes right after it.
QByteArray biff8Globals(const QByteArray &next) {
    return QByteArray("\x09\x08\x10\x00\x00\x06\x05\x00", 8) + QByteArray(12, '\0') + next;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : key(name)
        , saved(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() { qputenv(key, saved); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *key;
    QByteArray saved;
};

// A helper that notes each of its starts in a file, then runs program.
class CountedHelper {
public:
    explicit CountedHelper(const QString &program) {
        QFile script(dir.filePath(QStringLiteral("reader")));
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\necho started >> '" + dir.filePath("starts").toUtf8() +
                         "'\nexec '" + program.toUtf8() + "' \"$@\"\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        }
    }
    QByteArray path() const { return dir.filePath(QStringLiteral("reader")).toUtf8(); }
    int starts() const {
        QFile log(dir.filePath(QStringLiteral("starts")));
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : 0;
    }

private:
    QTemporaryDir dir;
};

// A day of three payments whose date cell is merged down over them, and a
// day after it; the sheet gives the merged range `repeats` times.
QByteArray mergedDayWorkbook(qsizetype repeats) {
    const auto cell = [](char column, int row, const QByteArray &text) {
        return "<c r=\"" + QByteArray(1, column) + QByteArray::number(row) +
               "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    };
    const QList<QByteArrayList> lines{{"Tarih", "Aciklama", "Tutar", "Bakiye"},
                                      {"07.12.2026", "FAST AYSE YILMAZ", "1.000,00", "11.000,00"},
                                      {"", "FAST MEHMET KAYA", "2.000,00", "13.000,00"},
                                      {"", "FAST ZEYNEP ACAR", "3.000,00", "16.000,00"},
                                      {"08.12.2026", "FAST SERAP POLAT", "4.000,00", "20.000,00"}};
    QByteArray sheet = "<worksheet " + xlsxNamespaces + "><sheetData>";
    for (int r = 0; r < lines.size(); ++r) {
        sheet += "<row r=\"" + QByteArray::number(r + 1) + "\">";
        for (int c = 0; c < 4; ++c) {
            if (!lines.at(r).at(c).isEmpty())
                sheet += cell(char('A' + c), r + 1, lines.at(r).at(c));
        }
        sheet += "</row>";
    }
    const QByteArray merge = "<mergeCell ref=\"A2:A4\"/>";
    sheet += "</sheetData><mergeCells>";
    sheet.reserve(sheet.size() + repeats * merge.size() + 64);
    for (qsizetype i = 0; i < repeats; ++i)
        sheet += merge;
    sheet += "</mergeCells></worksheet>";
    return oneSheetWorkbook("S", {}, {}, "<xf numFmtId=\"0\"/>", {}, sheet);
}

// The real helper, as the test's environment names it.
QString realHelper() {
    return statementReaderProgram();
}

// Reads the files to the end; the reading is left for the checks.
bool readAll(StatementFilesReading &reading) {
    QSignalSpy finished(&reading, &StatementFilesReading::finished);
    reading.start();
    // Generous: only a hang fails it.
    return finished.wait(kConditionWaitMs);
}

QList<ReadFailure> failuresOf(const StatementFilesReading &reading) {
    QList<ReadFailure> failures;
    for (const FileReading &file : reading.readings())
        failures.append(file.failure);
    return failures;
}

} // namespace

class TestStatementFiles : public QObject {
    Q_OBJECT
private slots:
    void failures_data();
    void failures();
    void stoppedPdfHelperIsALimit();
    void answerCrossesTheProcess();
    void readsEachFileInAHelper();
    void oneHelperForManyFiles();
    void textPastTheLimitGivesLimit();
    void helperCrashCostsOneFile();
    void repeatedMergedRangeReadInBoundedMemory();
    void outputAfterTheLastAnswerStopsTheHelper();
    void deadlineStopsAHangingHelper();
    void filesParsedAsTheyComeGiveTheJoinedRows();
};

void TestStatementFiles::failures_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ReadFailure>("failure");
    QTest::addColumn<bool>("foreignAccount");
    QTest::newRow("statement") << fixture("mercan-bank.csv") << ReadFailure::None << false;
    QTest::newRow("a statement with a foreign account")
        << fixture("lale-katilim.csv") << ReadFailure::None << true;
    QTest::newRow("no dates") << QByteArray("Ad;Soyad;Tutar;Not\nALI;VELI;12,00;x\n")
                              << ReadFailure::NoDates << false;
    // Its text is one line that starts no record.
    QTest::newRow("PDF without dated lines")
        << fixture("statement-nodates.pdf") << ReadFailure::NoDates << false;
    // Every line left out: the note alone says why, not "no dates".
    QTest::newRow("only a dollar account")
        << QByteArray("Hesap;Vadesiz USD 1002\nTarih;A\xC3\xA7\xC4\xB1klama;Tutar;Bakiye\n"
                      "02.02.2024;SWIFT JOHN;1.000,00;5.000,00\n")
        << ReadFailure::None << true;
    // Layouts the reader does not take: each is named, with why.
    QTest::newRow("comma-separated text")
        << QByteArray("Tarih,Aciklama,Tutar,Bakiye\n"
                      "01.02.2024,HAVALE AYSE,\"1.250,00\",\"11.250,00\"\n"
                      "02.02.2024,EFT ALI,\"500,00\",\"11.750,00\"\n")
        << ReadFailure::Unreadable << false;
    QTest::newRow("fixed-width text")
        << QByteArray("Tarih       Aciklama        Tutar      Bakiye\n"
                      "01.02.2024  HAVALE AYSE     1.250,00   11.250,00\n"
                      "02.02.2024  EFT ALI           500,00   11.750,00\n")
        << ReadFailure::Unreadable << false;
    QTest::newRow("dates with month names")
        << QByteArray("Tarih;Aciklama;Tutar;Bakiye\n1 Subat 2024;HAVALE AYSE;1.250,00;11.250,00\n"
                      "2 Subat 2024;EFT ALI;500,00;11.750,00\n")
        << ReadFailure::NoDates << false;
    QTest::newRow("encrypted package")
        << compoundFile("EncryptedPackage") << ReadFailure::Encrypted << false;
    QTest::newRow("file pass") << compoundFile("Workbook", biff8Globals("\x2F\x00\x0C\x00"))
                               << ReadFailure::Encrypted << false;
    QTest::newRow("Excel 95") << compoundFile("Book") << ReadFailure::OldWorkbook << false;
    QTest::newRow("damaged workbook")
        << compoundFile("Workbook", biff8Globals("\x3C\x00")) << ReadFailure::Unreadable << false;
}

// A file that gives no text always says why.
void TestStatementFiles::failures() {
    QFETCH(QByteArray, bytes);
    QFETCH(ReadFailure, failure);
    QFETCH(bool, foreignAccount);
    QVERIFY(!bytes.isEmpty());
    const FileReading reading = readStatementBytes(bytes);
    QCOMPARE(reading.failure, failure);
    QCOMPARE(reading.notes.foreignAccount, foreignAccount);
    QVERIFY(!reading.text.isEmpty() || failure != ReadFailure::None || foreignAccount);
    if (failure != ReadFailure::None)
        QVERIFY(reading.text.isEmpty());
}

void TestStatementFiles::stoppedPdfHelperIsALimit() {
    const ScopedEnv pdfReader("ORVANTIS_PDF_READER", "/bin/false");
    QCOMPARE(readStatementBytes(fixture("bereket-bankasi.pdf")).failure, ReadFailure::Limit);
}

void TestStatementFiles::answerCrossesTheProcess() {
    FileReading reading;
    reading.text = "1.2.2024|ALI VELI|100,00\n";
    reading.notes.foreignAccount = true;
    reading.failure = ReadFailure::None;
    const FileReading back = decodeReading(encodeReading(reading));
    QCOMPARE(back.text, reading.text);
    QVERIFY(back.notes.foreignAccount);
    QVERIFY(!back.notes.undirectedAmounts);
    QCOMPARE(back.notes.undatedAmounts, 0);
    reading.notes = StatementNotes();
    reading.notes.undirectedAmounts = true;
    reading.notes.undatedAmounts = 70000;
    const FileReading undirected = decodeReading(encodeReading(reading));
    QVERIFY(!undirected.notes.foreignAccount);
    QVERIFY(undirected.notes.undirectedAmounts);
    QCOMPARE(undirected.notes.undatedAmounts, 70000);
    QCOMPARE(undirected.text, reading.text);
    QCOMPARE(back.failure, ReadFailure::None);
    // The accounts the headings name cross with the text.
    reading.notes.accounts = {QStringLiteral("TR330006100519786457841326"),
                              QStringLiteral("197864578413")};
    const FileReading named = decodeReading(encodeReading(reading));
    QCOMPARE(named.notes.accounts, reading.notes.accounts);
    QCOMPARE(named.text, reading.text);
    // A reading decoded from a larger buffer (a chunk the helper's output
    // came in) keeps only its own bytes.
    QByteArray chunk = encodeReading(reading);
    chunk.reserve(1 << 20);
    const FileReading fromChunk = decodeReading(chunk);
    QCOMPARE(fromChunk.text, reading.text);
    QVERIFY(fromChunk.text.capacity() < 1024);
    QCOMPARE(decodeReading(QByteArray("\0\4\0\0\0\0TR33", 10)).failure, ReadFailure::Limit);
    QCOMPARE(decodeReading(QByteArray(1, '\0')).failure, ReadFailure::Limit);
    QCOMPARE(decodeReading(QByteArray("\x7F\x00", 2)).failure, ReadFailure::Limit);
    QCOMPARE(decodeReading(QByteArray(5, '\0')).failure, ReadFailure::Limit);
}

void TestStatementFiles::readsEachFileInAHelper() {
    const QByteArray statement = fixture("mercan-bank.csv");
    StatementFilesReading reading(
        {{QStringLiteral("a.csv"), statement},
         {QStringLiteral("b.txt"), "Ad;Soyad;Tutar;Not\nALI;VELI;12,00;x\n"}},
        {60000});
    QSignalSpy finished(&reading, &StatementFilesReading::finished);
    QSignalSpy progress(&reading, &StatementFilesReading::progress);
    reading.start();
    QVERIFY(finished.wait(kConditionWaitMs));
    QCOMPARE(reading.readings().size(), 2);
    QCOMPARE(reading.readings().at(0).name, QStringLiteral("a.csv"));
    QCOMPARE(reading.readings().at(0).failure, ReadFailure::None);
    QCOMPARE(reading.readings().at(1).failure, ReadFailure::NoDates);
    QCOMPARE(reading.text(), readStatementBytes(statement).text);
    QCOMPARE(progress.size(), 3);
    QCOMPARE(progress.last(), (QList<QVariant>{2, 2}));
}

void TestStatementFiles::oneHelperForManyFiles() {
    const CountedHelper helper(realHelper());
    const ScopedEnv reader("ORVANTIS_STATEMENT_READER", helper.path());
    QList<StatementFile> files;
    for (int i = 0; i < 300; ++i)
        files.append({QStringLiteral("%1.csv").arg(i), "Ad;Soyad;Tutar;Not\nALI;VELI;12,00;x\n"});
    files.append({QStringLiteral("last.csv"), fixture("mercan-bank.csv")});
    StatementFilesReading reading(files, {60000});
    QSignalSpy progress(&reading, &StatementFilesReading::progress);
    QVERIFY(readAll(reading));
    QCOMPARE(helper.starts(), 1);
    QCOMPARE(reading.readings().size(), files.size());
    QCOMPARE(reading.readings().at(299).name, QStringLiteral("299.csv"));
    QCOMPARE(reading.readings().at(299).failure, ReadFailure::NoDates);
    QCOMPARE(reading.readings().last().failure, ReadFailure::None);
    QCOMPARE(reading.text(), readStatementBytes(fixture("mercan-bank.csv")).text);
    QCOMPARE(progress.size(), files.size() + 1);
}

// The texts handed back are counted together: a file that would take them
// past the limit gives none, a later smaller one still fits.
void TestStatementFiles::textPastTheLimitGivesLimit() {
    const QByteArray statement = fixture("mercan-bank.csv");
    const QByteArray text = readStatementBytes(statement).text;
    // The heading and the first two payments.
    const QByteArray twoLines = statement.left(statement.indexOf("\n02.02.2024") + 1);
    const QByteArray twoLinesText = readStatementBytes(twoLines).text;
    QVERIFY(!twoLinesText.isEmpty() && twoLinesText.size() < text.size());
    StatementFilesReading reading({{QStringLiteral("a.csv"), statement},
                                   {QStringLiteral("b.csv"), statement},
                                   {QStringLiteral("c.csv"), twoLines}},
                                  {60000, text.size() + twoLinesText.size()});
    QVERIFY(readAll(reading));
    QCOMPARE(failuresOf(reading),
             (QList<ReadFailure>{ReadFailure::None, ReadFailure::Limit, ReadFailure::None}));
    QCOMPARE(reading.readings().at(1).name, QStringLiteral("b.csv"));
    QVERIFY(reading.readings().at(1).text.isEmpty());
    QCOMPARE(reading.text(), text + twoLinesText);
}

// A sheet that gives one merged range 22 million times (528 MB of markup,
// within what a workbook may inflate to) reads as the sheet that gives it
// once, in a helper whose memory is bounded far below what keeping every
// repeat took. Under a bound it cannot be read in, the file is noted as
// stopped by a limit, and the helper goes on with the next file.
void TestStatementFiles::repeatedMergedRangeReadInBoundedMemory() {
    const QByteArray once = mergedDayWorkbook(1);
    const QByteArray repeated = mergedDayWorkbook(22'000'000);
    QVERIFY(repeated.size() < 4 << 20);
    const QByteArray statement = fixture("mercan-bank.csv");
    const QList<StatementFile> files{{QStringLiteral("once.xlsx"), once},
                                     {QStringLiteral("repeated.xlsx"), repeated},
                                     {QStringLiteral("ekstre.csv"), statement}};
    StatementReadLimits roomy;
    roomy.helperMemory = 768LL << 20;
    StatementFilesReading read(files, roomy);
    QVERIFY(readAll(read));
    QCOMPARE(failuresOf(read),
             (QList<ReadFailure>{ReadFailure::None, ReadFailure::None, ReadFailure::None}));
    const QByteArray text = read.readings().at(0).text;
    QCOMPARE(text.count("07.12.2026"), 3);
    QCOMPARE(read.readings().at(1).text, text);

    StatementReadLimits tight;
    tight.helperMemory = 96LL << 20;
    StatementFilesReading stopped(files.mid(1), tight);
    QVERIFY(readAll(stopped));
    QCOMPARE(failuresOf(stopped), (QList<ReadFailure>{ReadFailure::Limit, ReadFailure::None}));
    QCOMPARE(stopped.readings().at(1).text, read.readings().at(2).text);
}

void TestStatementFiles::helperCrashCostsOneFile() {
    const CountedHelper helper(QStringLiteral(ORVANTIS_HANGING_READER));
    const ScopedEnv reader("ORVANTIS_STATEMENT_READER", helper.path());
    const QByteArray statement = fixture("mercan-bank.csv");
    StatementFilesReading reading({{QStringLiteral("a.csv"), statement},
                                   {QStringLiteral("crash.csv"), "CRASH"},
                                   {QStringLiteral("b.csv"), statement}},
                                  {60000});
    QVERIFY(readAll(reading));
    // Said as what it is, not as a limit the file ran into.
    QCOMPARE(failuresOf(reading),
             (QList<ReadFailure>{ReadFailure::None, ReadFailure::ReaderFailed, ReadFailure::None}));
    QCOMPARE(failureCode(ReadFailure::ReaderFailed), QStringLiteral("reader-failed"));
    QCOMPARE(helper.starts(), 2);
}

// A helper that answers its one file, then writes on without end: the
// reading ends at once, not at its far deadline with all that output held.
void TestStatementFiles::outputAfterTheLastAnswerStopsTheHelper() {
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("reader")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '\\000\\000\\000\\000\\000\\000\\000\\006"
                 "\\000\\000\\000\\000\\000\\000'\n"
                 "exec yes\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    const ScopedEnv reader("ORVANTIS_STATEMENT_READER", script.fileName().toUtf8());
    StatementFilesReading reading({{QStringLiteral("a.csv"), fixture("mercan-bank.csv")}},
                                  {600000});
    QVERIFY(readAll(reading));
    QCOMPARE(failuresOf(reading), QList<ReadFailure>{ReadFailure::None});
}

void TestStatementFiles::deadlineStopsAHangingHelper() {
    const ScopedEnv reader("ORVANTIS_STATEMENT_READER", ORVANTIS_HANGING_READER);
    StatementFilesReading reading({{QStringLiteral("stuck.html"), "<table>HANG</table>"},
                                   {QStringLiteral("later.csv"), fixture("mercan-bank.csv")}},
                                  {300});
    QSignalSpy finished(&reading, &StatementFilesReading::finished);
    reading.start();
    // Generous: only a hang fails it.
    QVERIFY(finished.wait(kConditionWaitMs));
    QCOMPARE(reading.readings().size(), 2);
    for (const FileReading &file : reading.readings())
        QCOMPARE(file.failure, ReadFailure::Deadline);
    QVERIFY(reading.text().isEmpty());
}

// A file of one short line gives no rows alone (too short for the parser),
// but does before or after others; a file without dates adds nothing.
void TestStatementFiles::filesParsedAsTheyComeGiveTheJoinedRows() {
    const QByteArray shortLine = "Tarih;Aciklama;Tutar;Bakiye\n2.3.2026;ALI;12,00;1\n";
    const QList<StatementFile> files{
        {QStringLiteral("kisa.csv"), shortLine},
        {QStringLiteral("ekstre.csv"), fixture("mercan-bank.csv")},
        {QStringLiteral("notlar.txt"), "Ad;Soyad;Tutar;Not\nALI;VELI;1,00;x\n"},
        {QStringLiteral("kisa2.csv"), shortLine}};
    QByteArray joined;
    for (const StatementFile &file : files)
        joined += readStatementBytes(file.bytes).text;
    QVERIFY(readStatementBytes(shortLine).text.size() < 32);
    const ParserSetup setup = ParserSetup::bank();
    const QList<Row> expected = setup.parser()->parse(joined);
    QVERIFY(expected.size() > 2);

    QThreadPool pool;
    StatementParsing parsing(files, {60000}, setup.parser(), &pool);
    QSignalSpy finished(&parsing, &StatementParsing::finished);
    parsing.start();
    QVERIFY(finished.wait(kConditionWaitMs));
    QCOMPARE(parsing.text(), joined);
    const QList<Row> rows = parsing.takeRows();
    QCOMPARE(rows.size(), expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        QCOMPARE(rows.at(i).toJson(), expected.at(i).toJson());
    QCOMPARE(parsing.readings().at(2).failure, ReadFailure::NoDates);
}

QTEST_GUILESS_MAIN(TestStatementFiles)
#include "tst_statementfiles.moc"
