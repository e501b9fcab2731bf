#include "delimited_reader.h"

#include "bounds.h"
#include "byte_words.h"
#include "csv_reader.h"
#include "decode_text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tablelib {
namespace {

constexpr size_t kMinDelimiters = 6;

struct DelimiterCounts {
    size_t semicolons = 0, tabs = 0, bars = 0, lineEnds = 0;

    void add(char c) {
        semicolons += c == ';';
        tabs += c == '\t';
        bars += c == '|';
        lineEnds += c == '\n' || c == '\r';
    }
};

// Counts eight bytes at a time, in byte lanes that are summed before any of
// them can pass 255.
DelimiterCounts countDelimiters(std::string_view text) {
    using namespace words;
    constexpr size_t kWordsPerSum = 255;
    DelimiterCounts counts;
    const char *p = text.data();
    const char *end = p + text.size();
    while (end - p >= 8) {
        uint64_t semicolons = 0, tabs = 0, bars = 0, lineEnds = 0;
        for (size_t i = 0; i < kWordsPerSum && end - p >= 8; ++i, p += 8) {
            const uint64_t word = load(p);
            semicolons += bytesEqual(word, ';') >> 7;
            tabs += bytesEqual(word, '\t') >> 7;
            bars += bytesEqual(word, '|') >> 7;
            lineEnds += (bytesEqual(word, '\n') | bytesEqual(word, '\r')) >> 7;
        }
        counts.semicolons += laneSum(semicolons);
        counts.tabs += laneSum(tabs);
        counts.bars += laneSum(bars);
        counts.lineEnds += laneSum(lineEnds);
    }
    for (; p < end; ++p)
        counts.add(*p);
    return counts;
}

// 0 when no candidate occurs often enough. fields is at least the number
// of fields the text holds: one more than its delimiters and line ends.
char chooseDelimiter(std::string_view text, size_t &fields) {
    const auto [semicolons, tabs, bars, lineEnds] = countDelimiters(text);
    size_t most = std::max({semicolons, tabs, bars});
    if (most < kMinDelimiters)
        return 0;
    char delimiter = ';';
    if (bars > semicolons && bars > tabs)
        delimiter = '|';
    else if (tabs > semicolons)
        delimiter = '\t';
    fields = 1 + lineEnds + (delimiter == '|' ? bars : delimiter == '\t' ? tabs : semicolons);
    return delimiter;
}

void collect_fields(const std::vector<std::string_view> &fields, RowSink &sink) {
    for (std::string_view field : fields)
        sink.addCell(field); // the sink trims every text (trim_field)
    sink.endRow();
}

} // namespace

void read_delimited_rows(std::string_view bytes, RowSink &sink) {
    std::string storage;
    std::string_view text = decode_text(bytes, storage);
    if (text.empty())
        return;
    size_t cells = 0;
    const char delimiter = chooseDelimiter(text, cells);
    if (!delimiter)
        return;
    sink.reserveCells(std::min<size_t>(cells, kMaxTableCells));
    sink.reserveTexts(text.size() + 1); // fields and their NULs fit in the text
    CsvReader reader(text, delimiter, kMaxTableCells);
    std::vector<std::string_view> fields;
    while (!sink.failed()) {
        CsvReader::Result result = reader.next(fields);
        if (result == CsvReader::Result::End)
            return;
        if (result == CsvReader::Result::TooManyFields)
            return sink.fail(); // more cells than a table may hold
        collect_fields(fields, sink);
    }
}

} // namespace tablelib
