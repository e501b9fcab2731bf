/*
 * Searches backward for the last end tag of an item, bare or prefixed, so that a block of a part
 * can be cut just after it.
 */
#include "block_scan.h"

#include "xml_scanner.h"

namespace tablelib {

size_t last_item_end(std::string_view text, std::string_view item, std::string_view &prefix) {
    const size_t tail = item.size() + 1; // "row>"
    if (text.size() < tail + 2)
        return std::string_view::npos;
    for (size_t from = text.size() - tail;;) {
        const size_t at = text.rfind(item, from);
        if (at == std::string_view::npos || at < 2)
            return std::string_view::npos;
        if (text[at + item.size()] == '>') {
            if (text[at - 1] == '/' && text[at - 2] == '<') {
                prefix = {};
                return at + tail;
            }
            if (text[at - 1] == ':') {
                size_t p = at - 1;
                while (p > 0 && xml::isPrefixChar(text[p - 1]))
                    --p;
                // Only a run of prefix characters right after "</" counts; for "</x:row>" the
                // prefix returned is "x:" and the result is the offset just past '>'.
                if (p >= 2 && text[p - 1] == '/' && text[p - 2] == '<') {
                    prefix = text.substr(p, at - p);
                    return at + tail;
                }
            }
        }
        from = at - 1;
    }
}

} // namespace tablelib
