// Reads made-up statements of 8 columns in each format at 10,000, 100,000
// and 1,000,000 rows and prints time and peak memory of parse_table next to
// a floor, reading the file and, for XLSX, inflating its parts; then each
// format's goals against their limits, and how time and memory per row
// change as the file grows. Each measurement runs in a fresh process so
// that peaks do not mix.
//   bench_tablelib [--keep] [--formats xlsx,xls,csv,html] [rows ...]
//   (--keep leaves the files in /tmp)
#include "file_bytes.h"
#include "process_peak.h"
#include "table_floor.h"
#include "tablelib.h"
#include "xlsx_builder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Appears only in the heading line; each maker writes eight cells per row by its own code, so a
// change of columns has to be made in every maker and here.
constexpr int kColumns = 8;

// One invented statement row. The text fields are what CSV and HTML print. serial is the date as a
// day number, used by the XLSX and XLS cells. amountValue and balanceValue are the numbers behind
// amount and balance.
struct Row {
    std::string date, valueDate, description, reference, name, ident, amount, balance;
    int serial;
    double amountValue, balanceValue;
};

// Invented statement rows; texts differ from row to row as they do in a bank's export.
Row makeRow(int i) {
    // Five senders, picked in turn by i % 5, so the name repeats every fifth row while the
    // description stays unique through its identity number and row number.
    static const char *names[] = {"AYŞE ÖRNEKOĞLU", "MEHMET UYDURMACI", "DENEME KUYUMCULUK LTD ŞTİ",
                                  "FATMA SINAMALI", "ALİ DENEMEOĞLU"};
    Row r;
    // Every 300 rows share one day: i = 600 gives serial 45294 and day 3. The month moves after 28
    // × 300 = 8400 rows, so i = 8400 gives 01.02.2024, and the text dates repeat after twelve
    // months.
    r.serial = 45292 + i / 300;
    int day = 1 + (i / 300) % 28, month = 1 + (i / 8400) % 12;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%02d.%02d.2024", day, month);
    r.date = r.valueDate = buf;
    r.name = names[i % 5];
    // The identity number is 10000000000 + i × 7919, padded to eleven digits. For example, i = 1
    // gives 10000007919. The same number goes into ident below.
    std::snprintf(buf, sizeof buf, "FAST %s TCKN %011lld ALTIN ÖDEMESİ NO %d", r.name.c_str(),
                  10000000000LL + i * 7919LL, i);
    r.description = buf;
    r.reference = "REF" + std::to_string(900000 + i);
    r.ident = std::to_string(10000000000LL + i * 7919LL);
    // Every seventh row pays exactly 28000. Other rows pay 100 plus (i × 37 mod 100000)
    // hundredths, so i = 1 gives 100.37 and i = 3 gives 101.11.
    r.amountValue = (i % 7 == 0) ? 28000 : 100 + (i * 37 % 100000) / 100.0;
    // The balance grows 12.25 per row, so i = 4 gives 1000049.00, printed with two decimals just
    // below.
    r.balanceValue = 1000000 + i * 12.25;
    std::snprintf(buf, sizeof buf, "%.2f", r.amountValue);
    r.amount = buf;
    std::snprintf(buf, sizeof buf, "%.2f", r.balanceValue);
    r.balance = buf;
    return r;
}

// Escapes only '&' and '<', which is enough for element text. It is not enough for attribute
// values, and none are built from row data.
std::string xmlEscape(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else
            out += c;
    }
    return out;
}

// CRLF line ends, with a semicolon between fields. Only the description is quoted, so every row
// carries exactly one quoted field.
std::string makeCsv(int rows) {
    std::string out = "Tarih;Valör;Açıklama;Referans;Gönderen;Kimlik No;Tutar;Bakiye\r\n";
    for (int i = 0; i < rows; ++i) {
        Row r = makeRow(i);
        out += r.date + ";" + r.valueDate + ";\"" + r.description + "\";" + r.reference + ";" +
               r.name + ";" + r.ident + ";" + r.amount + ";" + r.balance + "\r\n";
    }
    return out;
}

// A header row of th cells, then one tr per row. Only description and name go through xmlEscape,
// because the other fields hold digits, dots, letters and "REF".
std::string makeHtml(int rows) {
    std::string out = "<html><head><meta charset=\"utf-8\"></head><body><table>\n<tr><th>Tarih</th>"
                      "<th>Valör</th><th>Açıklama</th><th>Referans</th><th>Gönderen</th>"
                      "<th>Kimlik No</th><th>Tutar</th><th>Bakiye</th></tr>\n";
    for (int i = 0; i < rows; ++i) {
        Row r = makeRow(i);
        out += "<tr><td>" + r.date + "</td><td>" + r.valueDate + "</td><td>" +
               xmlEscape(r.description) + "</td><td>" + r.reference + "</td><td>" +
               xmlEscape(r.name) + "</td><td>" + r.ident + "</td><td>" + r.amount + "</td><td>" +
               r.balance + "</td></tr>\n";
    }
    return out + "</table></body></html>\n";
}

std::string makeXlsx(int rows) {
    // Description and reference go to the shared-string table, the name is written inline and the
    // identity number as a plain number. Columns A and B carry the serial with style 1, and G and
    // H the amounts with style 2.
    std::string sst, sheet = "<worksheet " + xlsxNamespaces.toStdString() + "><sheetData>";
    int strings = 0;
    // Appends a new si element on every call, with no deduplication, and returns its index. Two
    // strings per row means 200,000 shared strings for 100,000 rows. Each cell makes at most one
    // call, so the indices follow the order of the si elements.
    auto shared = [&](const std::string &text) {
        sst += "<si><t>" + xmlEscape(text) + "</t></si>";
        return std::to_string(strings++);
    };
    char buf[64];
    for (int i = 0; i < rows; ++i) {
        Row r = makeRow(i);
        // Row numbers start at 1, so row i = 11 gives cell references such as C12.
        std::string n = std::to_string(i + 1);
        sheet += "<row r=\"" + n + "\">";
        sheet += "<c r=\"A" + n + "\" s=\"1\"><v>" + std::to_string(r.serial) + "</v></c>";
        sheet += "<c r=\"B" + n + "\" s=\"1\"><v>" + std::to_string(r.serial) + "</v></c>";
        sheet += "<c r=\"C" + n + "\" t=\"s\"><v>" + shared(r.description) + "</v></c>";
        sheet += "<c r=\"D" + n + "\" t=\"s\"><v>" + shared(r.reference) + "</v></c>";
        sheet +=
            "<c r=\"E" + n + "\" t=\"inlineStr\"><is><t>" + xmlEscape(r.name) + "</t></is></c>";
        sheet += "<c r=\"F" + n + "\"><v>" + r.ident + "</v></c>";
        // %.17g prints enough digits for the double to read back exactly; 100.37, for example,
        // keeps its full binary value.
        std::snprintf(buf, sizeof buf, "%.17g", r.amountValue);
        sheet += "<c r=\"G" + n + "\" s=\"2\"><v>" + buf + "</v></c>";
        std::snprintf(buf, sizeof buf, "%.17g", r.balanceValue);
        sheet += "<c r=\"H" + n + "\" s=\"2\"><v>" + buf + "</v></c></row>";
    }
    sheet += "</sheetData></worksheet>";
    // The three xf entries take positions 0, 1 and 2. Those positions are what s="1" (numFmtId 14)
    // and s="2" (numFmtId 4) in the cells point at.
    return oneSheetWorkbook("Hareketler", {}, {},
                            "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"4\"/>",
                            QByteArray::fromStdString(sst), QByteArray::fromStdString(sheet))
        .toStdString();
}

// --- XLS: BIFF8 records in a version 4 compound file (4096-byte sectors) ---

void put16(std::string &s, uint16_t v) {
    // Copies the value's bytes in the host's byte order, as put32 and putDouble also do.
    s.append(reinterpret_cast<const char *>(&v), 2);
}
void put32(std::string &s, uint32_t v) {
    s.append(reinterpret_cast<const char *>(&v), 4);
}
void putDouble(std::string &s, double v) {
    s.append(reinterpret_cast<const char *>(&v), 8);
}

// A record is its type, a 16-bit body length and the body. Callers keep each body far below 65536
// bytes; the shared-string list is split at 8224 bytes.
void record(std::string &out, uint16_t type, const std::string &data) {
    put16(out, type);
    put16(out, uint16_t(data.size()));
    out += data;
}

// UTF-8 to an XLUnicodeString body (count, flags, 16-bit characters).
std::string unicodeString(const std::string &utf8) {
    // Reads each character's length from its lead byte and gathers the low bits of the following
    // bytes. For example, "Ş" is C5 9E: n = 2, cp = (0x05 << 6) | 0x1E = 0x15E. Each code point is
    // stored as a single 16-bit unit.
    std::u16string units;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        uint32_t cp;
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < n; ++k)
            cp = (cp << 6) | (utf8[i + k] & 0x3F);
        units.push_back(char16_t(cp));
        i += n;
    }
    std::string s;
    // The body is the unit count, a flag byte of 1 marking 16-bit characters, then the units. A
    // name of 14 characters takes 3 + 28 = 31 bytes.
    put16(s, uint16_t(units.size()));
    s.push_back(1);
    s.append(reinterpret_cast<const char *>(units.data()), units.size() * 2);
    return s;
}

std::string makeWorkbookStream(int rows) {
    std::string globals, sheet, sst;
    std::vector<std::string> strings;
    // The header record for the globals (kind 0x0005) and for each sheet (kind 0x0010). The fields
    // other than the version and the kind are fixed.
    auto bof = [](uint16_t kind) {
        std::string d;
        put16(d, 0x0600);
        put16(d, kind);
        put16(d, 0x0DBB);
        put16(d, 0x07CC);
        put32(d, 0);
        put32(d, 6);
        return d;
    };
    // Row, column and xf index as 16-bit values. The row must stay below 65536, which the split at
    // 65000 rows guarantees.
    auto cellHead = [](int r, int c, int xf) {
        std::string d;
        put16(d, uint16_t(r));
        put16(d, uint16_t(c));
        put16(d, uint16_t(xf));
        return d;
    };
    // BIFF8 has at most 65536 rows; longer statements go on in further sheets.
    std::vector<std::string> sheets;
    // Every 65000 rows closes the current sheet with its end record and starts a new one. For
    // example, 100,000 rows make two sheets of 65,000 and 35,000 rows, the case the XLS goal
    // names.
    for (int i = 0; i < rows; ++i) {
        if (i % 65000 == 0) {
            if (!sheet.empty()) {
                record(sheet, 0x000A, "");
                sheets.push_back(sheet);
            }
            sheet.clear();
            record(sheet, 0x0809, bof(0x0010));
        }
        int r = i % 65000;
        Row row = makeRow(i);
        // Column A holds the serial as an eight-byte number. Column B holds the same serial in the
        // compact form, shifted left two bits with the low bits set to 2.
        std::string d = cellHead(r, 0, 1);
        putDouble(d, row.serial);
        record(sheet, 0x0203, d);
        d = cellHead(r, 1, 1);
        put32(d, uint32_t(row.serial) << 2 | 2);
        record(sheet, 0x027E, d);
        // Columns C to E store an index into the shared strings. The index is strings.size() just
        // before the push, so the cell indices match the order the strings are written in, three
        // per row.
        for (int c : {2, 3, 4}) {
            d = cellHead(r, c, 0);
            put32(d, uint32_t(strings.size()));
            record(sheet, 0x00FD, d);
            strings.push_back(c == 2 ? row.description : c == 3 ? row.reference : row.name);
        }
        d = cellHead(r, 5, 0);
        // Identity numbers of eleven digits convert to double exactly.
        putDouble(d, double(std::stoll(row.ident)));
        record(sheet, 0x0203, d);
        d = cellHead(r, 6, 2);
        putDouble(d, row.amountValue);
        record(sheet, 0x0203, d);
        d = cellHead(r, 7, 2);
        putDouble(d, row.balanceValue);
        record(sheet, 0x0203, d);
    }
    record(sheet, 0x000A, "");
    sheets.push_back(sheet);

    // The globals open with their header record and three xf records, whose positions 0, 1 and 2
    // are the xf indices the cells use. Each xf body is 2 + 2 + 16 = 20 bytes.
    record(globals, 0x0809, bof(0x0005));
    for (int fmt : {0, 14, 4}) {
        std::string xf;
        put16(xf, 0);
        put16(xf, uint16_t(fmt));
        xf.append(16, '\0');
        record(globals, 0x00E0, xf);
    }
    // The SST goes on in CONTINUE records; every string here starts a
    // record when it does not fit the current one.
    std::string piece;
    // The total and the unique count are both the number of strings, because every cell has its
    // own entry.
    put32(piece, uint32_t(strings.size()));
    put32(piece, uint32_t(strings.size()));
    uint16_t type = 0x00FC;
    for (const std::string &s : strings) {
        std::string body = unicodeString(s);
        // A string that would push the body past 8224 bytes closes the current record, and the
        // string starts the next one with the continuation type, so no string is ever split. The
        // first record keeps type 0x00FC.
        if (piece.size() + body.size() > 8224) {
            record(globals, type, piece);
            type = 0x003C;
            piece.clear();
        }
        piece += body;
    }
    record(globals, type, piece);
    // Each sheet-list record is a 4-byte head, a 4-byte offset, two zero bytes, a length byte, a
    // flag byte and the name: 12 + name bytes, so "Sayfa1" takes 18. The extra 4 in offset is the
    // globals' empty end record, so the first offset lands on the first sheet's header.
    auto sheetName = [](size_t k) { return "Sayfa" + std::to_string(k + 1); };
    size_t boundSheetsSize = 0;
    for (size_t k = 0; k < sheets.size(); ++k)
        boundSheetsSize += 4 + 6 + 2 + sheetName(k).size();
    size_t offset = globals.size() + boundSheetsSize + 4;
    for (size_t k = 0; k < sheets.size(); ++k) {
        std::string d;
        put32(d, uint32_t(offset));
        d.push_back(0);
        d.push_back(0);
        std::string name = sheetName(k);
        d.push_back(char(name.size()));
        d.push_back(0);
        d += name;
        record(globals, 0x0085, d);
        offset += sheets[k].size();
    }
    record(globals, 0x000A, "");
    for (const std::string &s : sheets)
        globals += s;
    return globals;
}

// Lays out the file as one header sector, the stream's sectors from sector 0, then the FAT sectors
// and one directory sector, with no mini stream.
std::string makeXls(int rows) {
    const std::string stream = makeWorkbookStream(rows);
    constexpr size_t kSector = 4096, kPerFat = kSector / 4;
    const uint32_t end = 0xFFFFFFFE, freeSect = 0xFFFFFFFF, fatSect = 0xFFFFFFFD;
    size_t dataSectors = (stream.size() + kSector - 1) / kSector;
    // A generous FAT size that also covers the FAT's own sectors and the directory sector. For
    // example, a 5,000,000-byte stream needs 1221 data sectors and gets (1221 + 1 + 1024) / 1024 +
    // 1 = 3 FAT sectors, 3072 entries for 1225 sectors.
    size_t fatSectors = (dataSectors + 1 + kPerFat) / kPerFat + 1;
    std::vector<uint32_t> fat(fatSectors * kPerFat, freeSect);
    for (size_t s = 0; s < dataSectors; ++s)
        fat[s] = s + 1 < dataSectors ? uint32_t(s + 1) : end;
    for (size_t f = 0; f < fatSectors; ++f)
        fat[dataSectors + f] = fatSect;
    const uint32_t dirSector = uint32_t(dataSectors + fatSectors);
    fat[dirSector] = end;

    std::string out;
    out += "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    out.append(16, '\0');
    put16(out, 0x3E);
    put16(out, 4);
    put16(out, 0xFFFE);
    put16(out, 12);
    put16(out, 6);
    out.append(6, '\0');
    put32(out, 1); // directory sectors
    put32(out, uint32_t(fatSectors));
    put32(out, dirSector);
    put32(out, 0);
    put32(out, 4096); // mini stream cut-off
    put32(out, end);  // no mini FAT
    put32(out, 0);
    put32(out, end); // no DIFAT sectors
    put32(out, 0);
    // The header lists the FAT sectors in its 109 slots, and there are no further slots.
    // fatSectors must therefore stay at or below 109, about 111,000 data sectors.
    for (size_t i = 0; i < 109; ++i)
        put32(out, i < fatSectors ? uint32_t(dataSectors + i) : freeSect);
    // Pads the 512-byte header to a full sector. The next resize fills the stream's last sector
    // before the FAT follows.
    out.resize(kSector, '\0');
    out += stream;
    out.resize(kSector * (1 + dataSectors), '\0');
    for (uint32_t v : fat)
        put32(out, v);
    // Builds a 128-byte directory entry: the name padded to 64 bytes, its byte length with
    // terminator, kind, colour, no siblings, the child, 36 zero bytes, the start sector and the
    // 64-bit size.
    auto entry = [&](const std::u16string &name, uint8_t kind, uint32_t child, uint32_t start,
                     uint64_t size) {
        std::string e(reinterpret_cast<const char *>(name.data()), name.size() * 2);
        e.append(64 - e.size(), '\0');
        put16(e, uint16_t(name.size() * 2 + 2));
        e.push_back(char(kind));
        e.push_back(1);
        put32(e, freeSect);
        put32(e, freeSect);
        put32(e, child);
        e.append(16 + 4 + 16, '\0');
        put32(e, start);
        put32(e, uint32_t(size));
        put32(e, uint32_t(size >> 32));
        return e;
    };
    // The root (kind 5) has entry 1 as its child: the Workbook stream (kind 2), which starts at
    // sector 0.
    std::string dir =
        entry(u"Root Entry", 5, 1, end, 0) + entry(u"Workbook", 2, freeSect, 0, stream.size());
    dir.resize(kSector, '\0');
    return out + dir;
}

// The figures of one format at one size: what the measuring child reports,
// and the whole-process times of a process that reads and parses the file
// and of one that only goes through the floor.
struct Figures {
    // rows to textMb come from the measuring child's single output line. parseProcess and
    // floorProcess come from processSeconds.
    int rows = 0;
    double fileMb = 0, parseSeconds = 0, referenceSeconds = 0, peakMb = 0, textMb = 0;
    double parseProcess = 0, floorProcess = 0;
};

// Best of five whole-process runs of bench_tablelib_run, in seconds.
double processSeconds(const std::string &runner, const char *what, const std::string &format,
                      const std::string &path) {
    // Time includes fork, exec and the runner's own start. The exit status is not read, so a child
    // that fails to exec (status 127) still counts as a run.
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            execl(runner.c_str(), runner.c_str(), what, format.c_str(), path.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        best = std::min(best, seconds(start));
    }
    return best;
}

int measure(const std::string &format, const std::string &path) {
    // The file is loaded before resetPeak and the baseline are taken, so its bytes are not counted
    // in the peak.
    auto bytes = std::make_unique<FileBytes>(path);
    resetPeak();
    const long baseKb = statusKb("VmRSS");
    auto start = std::chrono::steady_clock::now();
    ParsedTable t = parse_table(bytes->data(), bytes->size());
    const double firstSeconds = seconds(start);
    // The peak is read right after the first parse only, so the later timing runs cannot raise it.
    const long peakKb = statusKb("VmHWM") - baseKb;
    size_t textBytes = 0;
    for (int r = 0; r < t.rows; ++r) {
        for (int c = 0; c < t.cols; ++c)
            textBytes += t.cells[r][c] ? std::strlen(t.cells[r][c]) + 1 : 0;
    }
    const int rows = t.rows;
    free_table(t);
    // The machine may be busy: times are the best of three runs. Each
    // starts with the memory of the one before given back, as a fresh
    // process does: a small table's would be reused warm otherwise, while a
    // large one's is mapped anew each time.
    double parseSeconds = firstSeconds;
    for (int run = 0; run < 2; ++run) {
        malloc_trim(0);
        start = std::chrono::steady_clock::now();
        free_table(parse_table(bytes->data(), bytes->size()));
        parseSeconds = std::min(parseSeconds, seconds(start));
    }
    bytes.reset();

    double referenceSeconds = 1e9;
    size_t scanned = 0;
    for (int run = 0; run < 3; ++run) {
        start = std::chrono::steady_clock::now();
        scanned += referenceScan(format, path);
        referenceSeconds = std::min(referenceSeconds, seconds(start));
    }
    const double fileMb =
        double(std::ifstream(path, std::ios::binary | std::ios::ate).tellg()) / 1e6;
    // Six numbers on one line, in the order measureFormat's fscanf reads them.
    std::printf("%d %.6f %.6f %.6f %.6f %.6f\n", rows, fileMb, parseSeconds, referenceSeconds,
                peakKb / 1e3, double(textBytes) / 1e6);
    return scanned ? 0 : 1;
}

Figures measureFormat(const char *self, const std::string &format, const std::string &path) {
    Figures f;
    const std::string command = std::string(self) + " --measure " + format + " " + path;
    if (FILE *child = popen(command.c_str(), "r")) {
        // Any line that does not give all six numbers resets every figure to zero. printGrowth
        // then skips that size, because its rows are 0.
        if (std::fscanf(child, "%d %lf %lf %lf %lf %lf", &f.rows, &f.fileMb, &f.parseSeconds,
                        &f.referenceSeconds, &f.peakMb, &f.textMb) != 6)
            f = Figures{};
        pclose(child);
    }
    // The runner is looked for beside this executable, under the name bench_tablelib_run.
    const std::string runner = std::filesystem::path(self).parent_path() / "bench_tablelib_run";
    f.parseProcess = processSeconds(runner, "parse", format, path);
    f.floorProcess = processSeconds(runner, "floor", format, path);
    return f;
}

void printFigures(const std::string &format, const Figures &f) {
    std::printf("%-5s %8d rows %7.1f MB file  parse %7.3f s  %7.1f MB/s  peak +%7.1f MB "
                "(%.2fx table text %.1f MB)  floor %6.3f s  whole process %6.3f s, floor %6.3f s "
                "(%.2fx)\n",
                format.c_str(), f.rows, f.fileMb, f.parseSeconds, f.fileMb / f.parseSeconds,
                f.peakMb, f.peakMb / f.textMb, f.textMb, f.referenceSeconds, f.parseProcess,
                f.floorProcess, f.parseProcess / f.floorProcess);
}

// A goal is met when the value is at or below the limit.
void printGoal(const std::string &what, double value, double limit, const char *unit) {
    std::printf("  goal %-62s %8.3f%s against %6.3f%s: %s\n", what.c_str(), value, unit, limit,
                unit, value <= limit ? "met" : "NOT met");
}

// Time and memory per row stay level as the file grows tenfold; a reader
// that grows faster than its input shows a ratio well above 1.
void printGrowth(const std::vector<Figures> &runs) {
    // Compares each size with the one before it, in the order given on the command line. For
    // example, 0.05 s at 10,000 rows and 0.6 s at 100,000 rows gives 0.6 / 0.05 / 10 = 1.2, which
    // is met against 1.5.
    for (size_t i = 1; i < runs.size(); ++i) {
        const Figures &a = runs[i - 1], &b = runs[i];
        if (!a.rows || !b.rows)
            continue;
        const double rowsRatio = double(b.rows) / a.rows;
        printGoal("time per row, " + std::to_string(b.rows) + " rows / " + std::to_string(a.rows),
                  b.parseSeconds / a.parseSeconds / rowsRatio, 1.5, "x");
        printGoal("peak per row, " + std::to_string(b.rows) + " rows / " + std::to_string(a.rows),
                  b.peakMb / a.peakMb / rowsRatio, 1.5, "x");
    }
}

// The HTML reader that built a whole document tree, measured on this page:
// 2.06 s for 100,001 rows (best of three in one process; 10,001 and
// 1,000,001 rows took longer per row). That reader is gone, so its figure
// stands here.
constexpr double kTreeReaderSecondsPerRow = 2.058 / 100001;

// The goals of each format at every size of 100,000 rows or more (the files
// it was set on had 100,000); the figure the XLS goal names is the fastest
// other reader's on 100,000 rows.
void printGoals(const std::string &format, const std::vector<Figures> &runs) {
    for (const Figures &f : runs) {
        if (f.rows < 100000)
            continue;
        const std::string at = ", " + std::to_string(f.rows) + " rows";
        // Whole processes, as a user meets them: start, read, parse.
        const double speed = f.parseProcess / f.floorProcess;
        const double memory = f.peakMb / f.textMb;
        if (format == "xlsx") {
            printGoal("xlsx parse / inflating the workbook" + at, speed, 1.5, "x");
            printGoal("xlsx peak / table text" + at, memory, 2.0, "x");
        } else if (format == "xls" && f.rows <= 100001) {
            // This absolute limit holds only for runs of 100,000 or 100,001 rows.
            printGoal("xls process of 100,000 rows in two sheets", f.parseProcess, 0.13, "s");
        } else if (format == "csv") {
            printGoal("csv parse / reading the file" + at, speed, 3.0, "x");
        } else if (format == "html") {
            // At 100,000 rows the old reader is scaled to 2.058 × 100000 / 100001 ≈ 2.058 s. A
            // parse of 0.686 s or less meets the third.
            printGoal("html parse / the document-tree reader's (at most a third)" + at,
                      f.parseSeconds / (kTreeReaderSecondsPerRow * f.rows), 1.0 / 3, "x");
            printGoal("html peak / table text" + at, memory, 3.0, "x");
        }
    }
    printGrowth(runs);
}

} // namespace

// bench_tablelib [--keep] [--formats xlsx,xls,csv,html] [rows ...]
// Without row counts: 10,000, 100,000 and 1,000,000 rows.
int main(int argc, char **argv) {
    // The child mode: exactly "--measure format path".
    if (argc == 4 && std::string(argv[1]) == "--measure")
        return measure(argv[2], argv[3]);
    bool keep = false;
    std::string only;
    std::vector<int> sizes;
    // Any argument that is not a flag is read as a row count with atoi, so a stray word adds a
    // size of 0 rows.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keep")
            keep = true;
        else if (arg == "--formats" && i + 1 < argc)
            only = argv[++i];
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {10000, 100000, 1000000};
    char self[4096];
    // readlink does not end its result with a null, hence the size - 1 and the explicit
    // terminator. The path is used to start the measuring child and to find the runner.
    const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
    if (selfLength <= 0)
        return 1;
    self[selfLength] = '\0';
    char dir[] = "/tmp/bench_tablelib_XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    const std::pair<const char *, std::string (*)(int)> formats[] = {
        {"xlsx", makeXlsx}, {"xls", makeXls}, {"csv", makeCsv}, {"html", makeHtml}};
    std::printf("statements of %d columns; peak is the growth of the resident set during "
                "parse_table, times the best of three in one process (each after the memory "
                "of the last is given back) and of five whole processes; the floor is reading "
                "the file, and for xlsx inflating every part; goals compare whole processes, "
                "except growth and HTML's, which use the runs in one process\n",
                kColumns);
    for (const auto &[format, make] : formats) {
        // The list is wrapped in commas, so ",xls," does not match inside ",xlsx,csv,".
        if (!only.empty() &&
            ("," + only + ",").find(std::string(",") + format + ",") == std::string::npos)
            continue;
        std::vector<Figures> runs;
        for (int rows : sizes) {
            const std::string path =
                std::string(dir) + "/statement_" + std::to_string(rows) + "." + format;
            { std::ofstream(path, std::ios::binary) << make(rows); }
            runs.push_back(measureFormat(self, format, path));
            printFigures(format, runs.back());
            // Each line shows as soon as its size is measured, even when the output goes to a
            // pipe.
            std::fflush(stdout);
            if (!keep)
                std::remove(path.c_str());
        }
        printGoals(format, runs);
    }
    if (keep)
        std::printf("files kept in %s\n", dir);
    else
        rmdir(dir);
    return 0;
}
