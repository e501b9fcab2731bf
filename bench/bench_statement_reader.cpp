// Reads a generated 100,000-row bank statement through readStatement (table
// reader underneath) and parses the text, printing throughput and peak memory.
//   bench_statement_reader [rows]
#include "parsersetup.h"
#include "statementparser.h"
#include "statementreader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A semicolon statement in UTF-8 with Turkish letters, a bank header and
// invented senders, amounts and identity numbers.
QByteArray makeCsv(int rows) {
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
    QByteArray csv = "ÖRNEK BANKASI A.Ş.;;;;\nHesap Hareketleri;;;;\n"
                     "Tarih;Açıklama;İşlem Tutarı;Bakiye;Kanal\n";
    csv.reserve(qsizetype(rows) * 100);
    int64_t balance = 1000000;
    for (int i = 0; i < rows; ++i) {
        const int64_t amount = 1000 + (int64_t(i) * 7919) % 2500000;
        balance += amount;
        const QByteArray date = QByteArray::number(1 + i % 28).rightJustified(2, '0') + '.' +
                                QByteArray::number(1 + (i / 28) % 12).rightJustified(2, '0') +
                                ".2024 " + QByteArray::number(8 + i % 10) + ":15";
        csv += date + ';' + kinds[i % 4] + " - " + senders[i % 8] + " - " +
               (i % 3 == 0 ? "TCKN 12345678028" : "Bilezik ödemesi") + ';' +
               QByteArray::number(double(amount) / 100, 'f', 2).replace('.', ',') + ';' +
               QByteArray::number(double(balance) / 100, 'f', 2).replace('.', ',') + ";İnternet\n";
    }
    return csv;
}

void report(const char *what, qint64 bytes, qsizetype rows, qint64 nanoseconds) {
    const double seconds = double(nanoseconds) / 1e9;
    std::printf("%-28s %8.1f ms  %8.1f MB/s  %10.0f rows/s  peak %ld MiB\n", what, seconds * 1000,
                double(bytes) / 1e6 / seconds, double(rows) / seconds, peakKiB() / 1024);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;

    QByteArray csv = makeCsv(rows);
    std::printf("input: %d rows, %.1f MB CSV, peak before reading %ld MiB\n", rows,
                double(csv.size()) / 1e6, peakKiB() / 1024);

    QElapsedTimer timer;
    timer.start();
    QBuffer buffer(&csv);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray text = readStatement(&buffer);
    report("readStatement (CSV)", csv.size(), text.count('\n'), timer.nsecsElapsed());

    const ParserSetup setup = ParserSetup::bank();
    timer.restart();
    const QList<Row> parsed = setup.parser()->parse(text);
    report("StatementParser::parse", text.size(), parsed.size(), timer.nsecsElapsed());
    return parsed.isEmpty() ? 1 : 0;
}
