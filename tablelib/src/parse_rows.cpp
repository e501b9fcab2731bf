#include "parse_rows.h"

#include "delimited_reader.h"
#include "html_reader.h"
#include "xls_reader.h"
#include "xlsx_reader.h"

#include <algorithm>
#include <vector>

namespace tablelib {
namespace {

// Parts of at least this size are worth a thread.
constexpr size_t kPartBytes = size_t(1) << 20;

struct EndTags {
    bool row = false, cell = false;
};

// The end tags of rows and cells that start in [from, until).
EndTags endTags(std::string_view bytes, size_t from, size_t until) {
    EndTags seen;
    const std::string_view part = bytes.substr(from, until - from + 1); // "</" may cross until
    for (size_t at = part.find("</"); at != std::string_view::npos && !(seen.row && seen.cell);
         at = part.find("</", at + 2)) {
        const std::string_view tag = bytes.substr(from + at + 2, 3);
        seen.row = seen.row || tag == "tr>" || tag == "TR>";
        seen.cell = seen.cell || tag == "td>" || tag == "TD>";
    }
    return seen;
}

// Holds "</tr>" or "</TR>", and "</td>" or "</TD>". A large file is
// looked at in parts, on the workers, since most of them hold neither.
bool looksLikeHtml(std::string_view bytes, Workers &workers) {
    const size_t parts = std::max<size_t>(1, std::min(workers.most(), bytes.size() / kPartBytes));
    std::vector<EndTags> seen(parts);
    workers.run(parts, [&](size_t i) {
        seen[i] = endTags(bytes, bytes.size() / parts * i,
                          i + 1 == parts ? bytes.size() : bytes.size() / parts * (i + 1));
    });
    return std::any_of(seen.begin(), seen.end(), [](const EndTags &t) { return t.row; }) &&
           std::any_of(seen.begin(), seen.end(), [](const EndTags &t) { return t.cell; });
}

} // namespace

void parse_rows(std::string_view bytes, RowSink &sink, Workers &workers) {
    if (bytes.substr(0, 2) == "PK")
        return read_xlsx_rows(bytes, sink, workers);
    if (bytes.substr(0, 8) == "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")
        return read_xls_rows(bytes, sink);
    if (looksLikeHtml(bytes, workers))
        return read_html_rows(bytes, sink);
    read_delimited_rows(bytes, sink, workers);
}

} // namespace tablelib
