#include "parse_rows.h"

#include "delimited_reader.h"
#include "html_reader.h"
#include "xls_reader.h"
#include "xlsx_reader.h"

namespace tablelib {
namespace {

bool contains(std::string_view bytes, std::string_view what) {
    return bytes.find(what) != std::string_view::npos;
}

bool looksLikeHtml(std::string_view bytes) {
    return (contains(bytes, "</tr>") || contains(bytes, "</TR>")) &&
           (contains(bytes, "</td>") || contains(bytes, "</TD>"));
}

} // namespace

void parse_rows(std::string_view bytes, RowSink &sink) {
    if (bytes.substr(0, 2) == "PK")
        return read_xlsx_rows(bytes, sink);
    if (bytes.substr(0, 8) == "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")
        return read_xls_rows(bytes, sink);
    if (looksLikeHtml(bytes))
        return read_html_rows(bytes, sink);
    read_delimited_rows(bytes, sink);
}

} // namespace tablelib
