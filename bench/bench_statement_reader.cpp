// Reads a generated 100,000-row bank statement through readStatement (table
// reader underneath) and parses the text, printing the median of a few runs,
// throughput and peak memory, and each figure against its goal: a fifth of the
// time the reader and parser of commit d9ac181 took on this same input
// (815 ms and 1,414 ms for 100,000 rows on an 8-core machine).
// It also times the same files through the reader's helper process, as the
// server and the window read them, for the cost of the process.
//   bench_statement_reader [rows] [runs] [distinct]
// With "distinct" every description carries its own reference number, as
// many banks write them, so no two description cells are alike; the goals
// are set on the plain input.
#include "parsersetup.h"
#include "statement/statementfiles.h"
#include "statement/statementparser.h"
#include "statement/statementreader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct StatementRow {
    QByteArray date;
    QByteArray description;
    int64_t amount;
    int64_t balance;
};

// Invented senders, amounts and identity numbers with Turkish letters.
QList<StatementRow> makeRows(int count, bool distinct) {
    static const char *const senders[] = {
        "AYŞE DENEME",
        "MEHMET DENEMECİ",
        "KAYRA ÖRNEKOĞLU",
        "ŞULE ÖRNEK",
        "ÇİÇEK DENEME KUYUMCULUK LTD ŞTİ",
        "ALİ TESTOĞLU",
        "NAZLI ÖRNEK",
        "HÜSEYİN TESTOĞLU",
    };
    static const char *const kinds[] = {"GELEN HAVALE", "FAST", "EFT", "GELEN EFT"};
    QList<StatementRow> rows;
    rows.reserve(count);
    int64_t balance = 1000000;
    for (int i = 0; i < count; ++i) {
        const int64_t amount = 1000 + (int64_t(i) * 7919) % 2500000;
        balance += amount;
        rows.append({QByteArray::number(1 + i % 28).rightJustified(2, '0') + '.' +
                         QByteArray::number(1 + (i / 28) % 12).rightJustified(2, '0') + ".2024 " +
                         QByteArray::number(8 + i % 10) + ":15",
                     QByteArray(kinds[i % 4]) + " - " + senders[i % 8] + " - " +
                         (i % 3 == 0 ? "TCKN 12345678028" : "Bilezik ödemesi") +
                         (distinct ? " REF " + QByteArray::number(7000000 + i) : QByteArray()),
                     amount, balance});
    }
    return rows;
}

QByteArray decimalText(int64_t hundredths, char point) {
    return QByteArray::number(double(hundredths) / 100, 'f', 2).replace('.', point);
}

// A semicolon statement in UTF-8 behind a bank header.
QByteArray makeCsv(const QList<StatementRow> &rows) {
    QByteArray csv = "ÖRNEK BANKASI A.Ş.;;;;\nHesap Hareketleri;;;;\n"
                     "Tarih;Açıklama;İşlem Tutarı;Bakiye;Kanal\n";
    csv.reserve(rows.size() * 100);
    for (const StatementRow &row : rows) {
        csv += row.date + ';' + row.description + ';' + decimalText(row.amount, ',') + ';' +
               decimalText(row.balance, ',') + ";İnternet\n";
    }
    return csv;
}

QByteArray textCell(const QByteArray &text) {
    return "<c t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// The same statement as a one-sheet workbook: texts inline, amounts as numbers.
QByteArray makeXlsx(const QList<StatementRow> &rows) {
    QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"http://"
                       "schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    sheet += "<row>" + textCell("ÖRNEK BANKASI A.Ş.") + "</row><row>" + textCell("Tarih") +
             textCell("Açıklama") + textCell("İşlem Tutarı") + textCell("Bakiye") + "</row>";
    for (const StatementRow &row : rows) {
        sheet += "<row>" + textCell(row.date) + textCell(row.description) + "<c><v>" +
                 decimalText(row.amount, '.') + "</v></c><c><v>" + decimalText(row.balance, '.') +
                 "</v></c>" + textCell("İnternet") + "</row>";
    }
    sheet += "</sheetData></worksheet>";

    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QList<std::pair<const char *, QByteArray>> parts = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas."
         "openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
         "Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
        {"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http:"
                        "//schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                        "Id=\"rId1\" Type=\"" +
                            rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"http://schemas."
         "openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" +
             rel +
             "\"><sheets><sheet name=\"Hareketler\" sheetId=\"1\" r:id=\"rId1\"/>"
             "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas."
         "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
             rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
    };

    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("statement.xlsx")).toStdString();
    zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    if (!archive)
        return QByteArray();
    for (const auto &[name, content] : parts) {
        zip_source_t *source =
            zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
        if (!source || zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return QByteArray();
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return QByteArray();
    }
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// readStatement (CSV) and StatementParser::parse as of commit d9ac181, before
// they were rewritten for speed, on this bench's input of 100,000 rows, on an
// 8-core machine. The reader: median of 5 runs. The parser: d9ac181's library
// built with this bench, the median of five medians of 5 runs, each taken
// back to back with a run of the new parser. The goals scale with the row count.
constexpr double readBeforeMs = 815;
constexpr double parseBeforeMs = 1414;
constexpr double goalSpeedup = 5;

qint64 threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Medians over the runs of the wall time and of this thread's processor
// time: on a busy machine the latter is the steadier figure.
struct Timing {
    qint64 wall = 0;
    qint64 cpu = 0;
};

template <typename Work> Timing medianTiming(int runs, Work work) {
    QList<qint64> walls;
    QList<qint64> cpus;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuStart = threadCpuNanoseconds();
        work();
        cpus.append(threadCpuNanoseconds() - cpuStart);
        walls.append(timer.nsecsElapsed());
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls.at(walls.size() / 2), cpus.at(cpus.size() / 2)};
}

void report(const char *what, qint64 bytes, qsizetype rows, Timing timing) {
    const double seconds = double(timing.wall) / 1e9;
    std::printf("%-28s %8.1f ms (cpu %7.1f ms) %7.1f MB/s %9.0f rows/s  peak %ld MiB\n", what,
                seconds * 1000, double(timing.cpu) / 1e6, double(bytes) / 1e6 / seconds,
                double(rows) / seconds, peakKiB() / 1024);
}

// Judged on the processor time, which other work on the machine disturbs least.
void reportGoal(const char *what, Timing timing, double beforeMs, int count) {
    const double ms = double(timing.cpu) / 1e6;
    const double before = beforeMs * count / 100000;
    const double goal = before / goalSpeedup;
    std::printf("goal %-23s cpu %7.1f ms, before %.0f ms (%.1fx faster); goal %.1f ms or less: "
                "%s\n",
                what, ms, before, before / ms, goal, ms <= goal ? "met" : "not met");
}

QByteArray readBytes(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readStatement(&buffer);
}

// readStatement's median over the runs; the text of the last.
QByteArray readTimed(const char *what, const QByteArray &bytes, int runs, Timing *timing) {
    QByteArray text;
    *timing = medianTiming(runs, [&] { text = readBytes(bytes); });
    report(what, bytes.size(), text.count('\n'), *timing);
    return text;
}

// The same file through the reader's helper process, as the server and the
// window read it: its wall time, and whether its text is readStatement's.
void helperTimed(const char *what, const QByteArray &bytes, int runs, const QByteArray &expected) {
    QByteArray text;
    const Timing timing = medianTiming(runs, [&] {
        StatementFilesReading reading({{QStringLiteral("bench"), bytes}}, {600000});
        QEventLoop loop;
        QObject::connect(&reading, &StatementFilesReading::finished, &loop, &QEventLoop::quit);
        reading.start();
        loop.exec();
        text = reading.text();
    });
    report(what, bytes.size(), text.count('\n'), timing);
    if (text != expected)
        std::printf("%s: the text differs from readStatement's\n", what);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const int runs = qMax(1, argc > 2 ? QByteArray(argv[2]).toInt() : 5);

    const bool distinct = argc > 3 && QByteArray(argv[3]) == "distinct";
    const QList<StatementRow> rows = makeRows(count, distinct);
    const QByteArray csv = makeCsv(rows);
    const QByteArray xlsx = makeXlsx(rows);
    std::printf("input: %d rows, CSV %.1f MB, XLSX %.1f MB, peak before reading %ld MiB; "
                "medians of %d runs\n",
                count, double(csv.size()) / 1e6, double(xlsx.size()) / 1e6, peakKiB() / 1024, runs);

    // The table reader alone, for scale: readStatement's own work is the rest.
    const Timing tableTime = medianTiming(runs, [&] {
        free_table(
            parse_table(reinterpret_cast<const uint8_t *>(csv.constData()), uint64_t(csv.size())));
    });
    report("table reader alone (CSV)", csv.size(), count, tableTime);
    Timing readTime;
    Timing xlsxTime;
    const QByteArray text = readTimed("readStatement (CSV)", csv, runs, &readTime);
    const QByteArray xlsxText = readTimed("readStatement (XLSX)", xlsx, runs, &xlsxTime);
    helperTimed("helper process (CSV)", csv, runs, text);
    helperTimed("helper process (XLSX)", xlsx, runs, xlsxText);
    if (xlsxText.count('\n') != text.count('\n'))
        std::printf("XLSX gave %lld records, CSV %lld\n", qlonglong(xlsxText.count('\n')),
                    qlonglong(text.count('\n')));

    const ParserSetup setup = ParserSetup::bank();
    QList<Row> parsed;
    const Timing parseTime = medianTiming(runs, [&] { parsed = setup.parser()->parse(text); });
    report("StatementParser::parse", text.size(), parsed.size(), parseTime);

    if (!distinct) {
        reportGoal("readStatement (CSV)", readTime, readBeforeMs, count);
        reportGoal("StatementParser::parse", parseTime, parseBeforeMs, count);
    }
    return parsed.isEmpty() ? 1 : 0;
}
