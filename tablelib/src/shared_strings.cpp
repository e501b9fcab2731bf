/*
 * Streams a workbook's shared-strings part through an XML container, which hands each item's
 * events to SharedStrings. SharedStrings adds each finished item's text to the StringTable in
 * order and tells the loader. The stream stops as soon as the table passes the table bounds or the
 * loader has stopped.
 */
#include "shared_strings.h"

#include "bounds.h"
#include "string_item.h"
#include "string_loader.h"
#include "xml_scanner.h"

#include <algorithm>
#include <cstdint>

namespace tablelib {
namespace {

class SharedStrings {
public:
    SharedStrings(StringTable &strings, StringLoader *loader)
        : strings_(strings)
        , loader_(loader) {}
    void start(std::string_view name, const XmlTag &, size_t depth) {
        // Depth 0 is a tag directly inside the container, and only an si tag there starts an item.
        // Deeper tags go to StringItem, with the depth shifted down by one.
        if (depth == 0) {
            inItem_ = xml::sameName(name, "si");
            item_.clear();
        } else if (inItem_) {
            item_.start(name, depth - 1);
        }
    }
    void end(size_t depth) {
        // An item is added when its own tag closes, after all its text has been gathered.
        if (depth == 0 && inItem_)
            add(item_.value());
        else if (depth > 0 && inItem_)
            item_.end(depth - 1);
        if (depth == 0)
            inItem_ = false;
    }
    void text(std::string_view text, size_t depth) {
        if (inItem_ && depth >= 1)
            item_.text(text, depth - 1);
    }
    void commit() {}
    void rollback() {}

private:
    void add(std::string_view text) {
        strings_.add(text);
        if (loader_)
            loader_->added();
    }

    StringTable &strings_;
    StringLoader *loader_;
    StringItem item_;
    bool inItem_ = false;
};

} // namespace

bool read_shared_strings(ZipArchive &zip, const std::string &path, StringTable &strings,
                         StringLoader *loader) {
    // An empty path or an absent part is no error: the workbook simply has no shared strings.
    if (path.empty() || !zip.contains(path))
        return true;
    // Decoded text is never longer than its part.
    strings.reserve(std::min<uint64_t>(zip.inflatedSize(path), kMaxTableTextBytes));
    SharedStrings handler(strings, loader);
    XmlContainer items("sst", "si", handler);
    // More strings, or more text, than a table may hold: the workbook is
    // refused rather than held.
    const auto withinLimits = [&strings] {
        return strings.size() <= kMaxTableCells && strings.bytes() <= kMaxTableTextBytes;
    };
    return zip.stream(path,
                      [&](std::string_view piece) {
                          return items.feed(piece) && withinLimits() &&
                                 !(loader && loader->stopped());
                      }) &&
           items.finish() && withinLimits();
}

} // namespace tablelib
