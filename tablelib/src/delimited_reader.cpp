#include "delimited_reader.h"

#include "bounds.h"
#include "csv_reader.h"
#include "decode_text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tablelib {
namespace {

constexpr size_t kMinDelimiters = 6;

// 0 when no candidate occurs often enough. fields is at least the number
// of fields the text holds: one more than its delimiters and line ends.
char chooseDelimiter(std::string_view text, size_t &fields) {
    size_t semicolons = 0, tabs = 0, bars = 0, lineEnds = 0;
    for (char c : text) {
        semicolons += c == ';';
        tabs += c == '\t';
        bars += c == '|';
        lineEnds += c == '\n' || c == '\r';
    }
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
