// Reads a made-up statement of 100,000 rows x 8 columns in each format and
// prints throughput and peak memory of parse_table next to a reference:
// inflating and scanning the parts (XLSX) or reading and scanning the bytes.
// Each format is measured in a fresh process so that peaks do not mix.
//   bench_tablelib [rows [--keep]]   (--keep leaves the files in /tmp)
#include "process_peak.h"
#include "tablelib.h"
#include "xlsx_builder.h"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kColumns = 8;

struct Row {
    std::string date, valueDate, description, reference, name, ident, amount, balance;
    int serial;
    double amountValue, balanceValue;
};

// Invented statement rows; texts differ from row to row as they do in a bank's export.
Row makeRow(int i) {
    static const char *names[] = {"AYŞE ÖRNEKOĞLU", "MEHMET UYDURMACI", "DENEME KUYUMCULUK LTD ŞTİ",
                                  "FATMA SINAMALI", "ALİ DENEMEOĞLU"};
    Row r;
    r.serial = 45292 + i / 300;
    int day = 1 + (i / 300) % 28, month = 1 + (i / 8400) % 12;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%02d.%02d.2024", day, month);
    r.date = r.valueDate = buf;
    r.name = names[i % 5];
    std::snprintf(buf, sizeof buf, "FAST %s TCKN %011lld ALTIN ÖDEMESİ NO %d", r.name.c_str(),
                  10000000000LL + i * 7919LL, i);
    r.description = buf;
    r.reference = "REF" + std::to_string(900000 + i);
    r.ident = std::to_string(10000000000LL + i * 7919LL);
    r.amountValue = (i % 7 == 0) ? 28000 : 100 + (i * 37 % 100000) / 100.0;
    r.balanceValue = 1000000 + i * 12.25;
    std::snprintf(buf, sizeof buf, "%.2f", r.amountValue);
    r.amount = buf;
    std::snprintf(buf, sizeof buf, "%.2f", r.balanceValue);
    r.balance = buf;
    return r;
}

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

std::string makeCsv(int rows) {
    std::string out = "Tarih;Valör;Açıklama;Referans;Gönderen;Kimlik No;Tutar;Bakiye\r\n";
    for (int i = 0; i < rows; ++i) {
        Row r = makeRow(i);
        out += r.date + ";" + r.valueDate + ";\"" + r.description + "\";" + r.reference + ";" +
               r.name + ";" + r.ident + ";" + r.amount + ";" + r.balance + "\r\n";
    }
    return out;
}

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
    std::string sst, sheet = "<worksheet " + xlsxNamespaces.toStdString() + "><sheetData>";
    int strings = 0;
    auto shared = [&](const std::string &text) {
        sst += "<si><t>" + xmlEscape(text) + "</t></si>";
        return std::to_string(strings++);
    };
    char buf[64];
    for (int i = 0; i < rows; ++i) {
        Row r = makeRow(i);
        std::string n = std::to_string(i + 1);
        sheet += "<row r=\"" + n + "\">";
        sheet += "<c r=\"A" + n + "\" s=\"1\"><v>" + std::to_string(r.serial) + "</v></c>";
        sheet += "<c r=\"B" + n + "\" s=\"1\"><v>" + std::to_string(r.serial) + "</v></c>";
        sheet += "<c r=\"C" + n + "\" t=\"s\"><v>" + shared(r.description) + "</v></c>";
        sheet += "<c r=\"D" + n + "\" t=\"s\"><v>" + shared(r.reference) + "</v></c>";
        sheet +=
            "<c r=\"E" + n + "\" t=\"inlineStr\"><is><t>" + xmlEscape(r.name) + "</t></is></c>";
        sheet += "<c r=\"F" + n + "\"><v>" + r.ident + "</v></c>";
        std::snprintf(buf, sizeof buf, "%.17g", r.amountValue);
        sheet += "<c r=\"G" + n + "\" s=\"2\"><v>" + buf + "</v></c>";
        std::snprintf(buf, sizeof buf, "%.17g", r.balanceValue);
        sheet += "<c r=\"H" + n + "\" s=\"2\"><v>" + buf + "</v></c></row>";
    }
    sheet += "</sheetData></worksheet>";
    return oneSheetWorkbook("Hareketler", {}, {},
                            "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"4\"/>",
                            QByteArray::fromStdString(sst), QByteArray::fromStdString(sheet))
        .toStdString();
}

// --- XLS: BIFF8 records in a version 4 compound file (4096-byte sectors) ---

void put16(std::string &s, uint16_t v) {
    s.append(reinterpret_cast<const char *>(&v), 2);
}
void put32(std::string &s, uint32_t v) {
    s.append(reinterpret_cast<const char *>(&v), 4);
}
void putDouble(std::string &s, double v) {
    s.append(reinterpret_cast<const char *>(&v), 8);
}

void record(std::string &out, uint16_t type, const std::string &data) {
    put16(out, type);
    put16(out, uint16_t(data.size()));
    out += data;
}

// UTF-8 to an XLUnicodeString body (count, flags, 16-bit characters).
std::string unicodeString(const std::string &utf8) {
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
    put16(s, uint16_t(units.size()));
    s.push_back(1);
    s.append(reinterpret_cast<const char *>(units.data()), units.size() * 2);
    return s;
}

std::string makeWorkbookStream(int rows) {
    std::string globals, sheet, sst;
    std::vector<std::string> strings;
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
    auto cellHead = [](int r, int c, int xf) {
        std::string d;
        put16(d, uint16_t(r));
        put16(d, uint16_t(c));
        put16(d, uint16_t(xf));
        return d;
    };
    // BIFF8 has at most 65536 rows; longer statements go on in further sheets.
    std::vector<std::string> sheets;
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
        std::string d = cellHead(r, 0, 1);
        putDouble(d, row.serial);
        record(sheet, 0x0203, d);
        d = cellHead(r, 1, 1);
        put32(d, uint32_t(row.serial) << 2 | 2);
        record(sheet, 0x027E, d);
        for (int c : {2, 3, 4}) {
            d = cellHead(r, c, 0);
            put32(d, uint32_t(strings.size()));
            record(sheet, 0x00FD, d);
            strings.push_back(c == 2 ? row.description : c == 3 ? row.reference : row.name);
        }
        d = cellHead(r, 5, 0);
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
    put32(piece, uint32_t(strings.size()));
    put32(piece, uint32_t(strings.size()));
    uint16_t type = 0x00FC;
    for (const std::string &s : strings) {
        std::string body = unicodeString(s);
        if (piece.size() + body.size() > 8224) {
            record(globals, type, piece);
            type = 0x003C;
            piece.clear();
        }
        piece += body;
    }
    record(globals, type, piece);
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

std::string makeXls(int rows) {
    const std::string stream = makeWorkbookStream(rows);
    constexpr size_t kSector = 4096, kPerFat = kSector / 4;
    const uint32_t end = 0xFFFFFFFE, freeSect = 0xFFFFFFFF, fatSect = 0xFFFFFFFD;
    size_t dataSectors = (stream.size() + kSector - 1) / kSector;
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
    for (size_t i = 0; i < 109; ++i)
        put32(out, i < fatSectors ? uint32_t(dataSectors + i) : freeSect);
    out.resize(kSector, '\0');
    out += stream;
    out.resize(kSector * (1 + dataSectors), '\0');
    for (uint32_t v : fat)
        put32(out, v);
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
    std::string dir =
        entry(u"Root Entry", 5, 1, end, 0) + entry(u"Workbook", 2, freeSect, 0, stream.size());
    dir.resize(kSector, '\0');
    return out + dir;
}

// What a reader cannot go below: the bytes as a scan sees them.
size_t referenceScan(const std::string &format, const std::string &path) {
    size_t count = 0;
    auto scan = [&](const char *p, size_t n) {
        for (const char *end = p + n; (p = static_cast<const char *>(std::memchr(p, '<', end - p)));
             ++p)
            ++count;
    };
    std::string bytes = readFile(path);
    if (format != "xlsx") {
        scan(bytes.data(), bytes.size());
        return count;
    }
    zip_error_t error;
    zip_source_t *src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t *z = zip_open_from_source(src, ZIP_RDONLY, &error);
    std::vector<char> buf(256 * 1024);
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_file_t *f = zip_fopen_index(z, uint64_t(i), 0);
        for (zip_int64_t n; (n = zip_fread(f, buf.data(), buf.size())) > 0;)
            scan(buf.data(), size_t(n));
        zip_fclose(f);
    }
    zip_discard(z);
    return count;
}

// The HTML reader that built a whole document tree, measured on this page:
// 2.06 s for 100,001 rows (best of three; 10,001 and 1,000,001 rows took
// longer per row).
constexpr double kTreeReaderSecondsPerRow = 2.058 / 100001;

void printHtmlGoals(int rows, double parseSeconds, double peakPerText) {
    const double faster = kTreeReaderSecondsPerRow * rows / parseSeconds;
    std::printf("html  goals: %.1fx as fast as the document-tree reader (at least 3x): %s; "
                "peak %.2fx the table text (under 3x): %s\n",
                faster, faster >= 3 ? "met" : "not met", peakPerText,
                peakPerText < 3 ? "met" : "not met");
}

int measure(const std::string &format, const std::string &path) {
    std::string bytes = readFile(path);
    resetPeak();
    const long baseKb = statusKb("VmRSS");
    auto start = std::chrono::steady_clock::now();
    ParsedTable t = parse_table(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    const double firstSeconds = seconds(start);
    const long peakKb = statusKb("VmHWM") - baseKb;
    size_t textBytes = 0;
    for (int r = 0; r < t.rows; ++r) {
        for (int c = 0; c < t.cols; ++c)
            textBytes += t.cells[r][c] ? std::strlen(t.cells[r][c]) + 1 : 0;
    }
    const int rows = t.rows, cols = t.cols;
    free_table(t);
    // The machine may be busy: times are the best of three runs.
    double parseSeconds = firstSeconds;
    for (int run = 0; run < 2; ++run) {
        start = std::chrono::steady_clock::now();
        free_table(parse_table(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
        parseSeconds = std::min(parseSeconds, seconds(start));
    }
    bytes.clear();
    bytes.shrink_to_fit();

    double referenceSeconds = 1e9;
    size_t scanned = 0;
    for (int run = 0; run < 3; ++run) {
        start = std::chrono::steady_clock::now();
        scanned += referenceScan(format, path);
        referenceSeconds = std::min(referenceSeconds, seconds(start));
    }

    const double fileMb =
        double(std::ifstream(path, std::ios::binary | std::ios::ate).tellg()) / 1e6;
    const double textMb = double(textBytes) / 1e6;
    std::printf("%-5s %6.1f MB file %7d x %d  parse %6.3f s  %7.1f MB/s  %9.0f rows/s  "
                "peak +%6.1f MB (%.2fx table text %.1f MB)  reference %6.3f s (parse/ref %.2fx)\n",
                format.c_str(), fileMb, rows, cols, parseSeconds, fileMb / parseSeconds,
                rows / parseSeconds, peakKb / 1e3, peakKb / 1e3 / textMb, textMb, referenceSeconds,
                parseSeconds / referenceSeconds);
    if (format == "html")
        printHtmlGoals(rows, parseSeconds, peakKb / 1e3 / textMb);
    return scanned ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::string(argv[1]) == "--measure")
        return measure(argv[2], argv[3]);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const bool keep = argc > 2 && std::string(argv[2]) == "--keep";
    char dir[] = "/tmp/bench_tablelib_XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    const std::pair<const char *, std::string (*)(int)> formats[] = {
        {"xlsx", makeXlsx}, {"xls", makeXls}, {"csv", makeCsv}, {"html", makeHtml}};
    std::printf("statement of %d rows x %d columns; peak is the growth of the resident set during "
                "parse_table\n",
                rows, kColumns);
    for (const auto &[format, make] : formats) {
        const std::string path = std::string(dir) + "/statement." + format;
        { std::ofstream(path, std::ios::binary) << make(rows); }
        std::fflush(stdout);
        measureInChild(argv[0], format, path);
        if (!keep)
            std::remove(path.c_str());
    }
    if (keep)
        std::printf("files kept in %s\n", dir);
    else
        rmdir(dir);
    return 0;
}
