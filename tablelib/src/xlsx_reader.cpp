#include "xlsx_reader.h"

#include <array>

#include "block_scan.h"
#include "bounds.h"
#include "cell_records.h"
#include "cell_text.h"
#include "number_format.h"
#include "relay.h"
#include "shared_strings.h"
#include "sheet_grid.h"
#include "string_item.h"
#include "string_loader.h"
#include "string_table.h"
#include "xml_scanner.h"
#include "zip_archive.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <vector>

namespace tablelib {
namespace {

struct SheetRef {
    std::string path;
    bool worksheet = false;
};

struct Workbook {
    DateSystem dates = DateSystem::From1900;
    std::vector<SheetRef> sheets;
    std::vector<NumberStyle> styles; // by cell format index
    std::string stringsPath;
    StringTable strings;
};

// Local name of an element, without its namespace prefix.
std::string_view local_name(const pugi::xml_node &node) {
    return xml::localName(node.name());
}

// First attribute whose local name is name.
pugi::xml_attribute attribute_by_local_name(const pugi::xml_node &node, std::string_view name) {
    for (pugi::xml_attribute a : node.attributes()) {
        if (xml::localName(a.name()) == name)
            return a;
    }
    return {};
}

// A small part, parsed whole; one that is large or holds many elements is
// refused before a tree is built for it.
bool parseXml(ZipArchive &zip, const std::string &path, pugi::xml_document &doc) {
    std::string text;
    return zip.read(path, text, kMaxWholePartBytes) &&
           size_t(std::count(text.begin(), text.end(), '<')) <= kMaxWholePartElements &&
           doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
}

pugi::xml_node child(const pugi::xml_node &node, std::string_view name) {
    for (pugi::xml_node c : node.children()) {
        if (c.type() == pugi::node_element && local_name(c) == name)
            return c;
    }
    return {};
}

std::string directoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A relationship target, relative to the part's folder unless it starts at
// the root, with "." and ".." resolved.
std::string resolvePath(const std::string &base, std::string_view target) {
    std::string joined = !target.empty() && target[0] == '/' ? std::string(target.substr(1))
                                                             : base + std::string(target);
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t slash = joined.find('/', start);
        if (slash == std::string::npos)
            slash = joined.size();
        std::string part = joined.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

std::string relsPathOf(const std::string &part) {
    return directoryOf(part) + "_rels/" + part.substr(directoryOf(part).size()) + ".rels";
}

// Relationship id -> (target path, type).
std::map<std::string, std::pair<std::string, std::string>> readRels(ZipArchive &zip,
                                                                    const std::string &part) {
    std::map<std::string, std::pair<std::string, std::string>> rels;
    pugi::xml_document doc;
    if (!parseXml(zip, relsPathOf(part), doc))
        return rels;
    for (pugi::xml_node r : child(doc, "Relationships").children()) {
        if (local_name(r) != "Relationship")
            continue;
        rels[r.attribute("Id").value()] = {
            resolvePath(directoryOf(part), r.attribute("Target").value()),
            r.attribute("Type").value()};
    }
    return rels;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string workbookPath(ZipArchive &zip) {
    for (const auto &[id, rel] : readRels(zip, "")) {
        if (endsWith(rel.second, "/officeDocument"))
            return rel.first;
    }
    return "xl/workbook.xml";
}

// What each item of a container element at depth 0 says, read from its
// tag; the items after the last whole one are dropped when the part is cut
// short.
template <typename Read> class ItemTags {
public:
    using Item = decltype(std::declval<Read>()(std::declval<const XmlTag &>()));
    ItemTags(std::string_view item, Read read)
        : item_(item)
        , read_(std::move(read)) {}
    void start(std::string_view name, const XmlTag &tag, size_t depth) {
        if (depth == 0 && name == item_)
            items_.push_back(read_(tag));
    }
    void end(size_t) {}
    void text(std::string_view, size_t) {}
    void commit() { whole_ = items_.size(); }
    void rollback() { items_.resize(whole_); }
    const std::vector<Item> &items() const { return items_; }

private:
    std::string_view item_;
    Read read_;
    std::vector<Item> items_;
    size_t whole_ = 0;
};

// The number formats and the cell formats are read as the part streams by;
// everything else in the part is passed over.
bool readStyles(ZipArchive &zip, const std::string &path, Workbook &book) {
    if (path.empty() || !zip.contains(path))
        return true;
    ItemTags numFmt("numFmt", [](const XmlTag &tag) {
        return std::pair(xml::attributeUint(tag.attribute("numFmtId")),
                         format_code_style(tag.attribute("formatCode")));
    });
    ItemTags xf("xf",
                [](const XmlTag &tag) { return xml::attributeUint(tag.attribute("numFmtId")); });
    XmlContainer numFmts("numFmts", "numFmt", numFmt);
    XmlContainer cellXfs("cellXfs", "xf", xf);
    // A number format given again replaces the earlier one.
    std::map<unsigned, NumberStyle> custom;
    size_t applied = 0;
    bool within = true;
    const auto withinLimits = [&] {
        for (; applied < numFmt.items().size(); ++applied)
            custom[numFmt.items()[applied].first] = numFmt.items()[applied].second;
        within = custom.size() <= kMaxCellFormats && xf.items().size() <= kMaxCellFormats;
        return within;
    };
    const bool read = zip.stream(path, [&](std::string_view piece) {
        return numFmts.feed(piece) && cellXfs.feed(piece) && withinLimits();
    });
    if (!read || !within || !numFmts.finish() || !cellXfs.finish())
        return false;
    custom.clear();
    for (const auto &[id, style] : numFmt.items())
        custom[id] = style;
    if (custom.size() > kMaxCellFormats || xf.items().size() > kMaxCellFormats)
        return false;
    for (unsigned id : xf.items()) {
        auto it = custom.find(id);
        book.styles.push_back(it != custom.end() ? it->second : builtin_number_style(id));
    }
    return true;
}

bool readWorkbook(ZipArchive &zip, Workbook &book) {
    const std::string path = workbookPath(zip);
    pugi::xml_document doc;
    if (!parseXml(zip, path, doc))
        return false;
    pugi::xml_node root = child(doc, "workbook");
    std::string_view date1904 = child(root, "workbookPr").attribute("date1904").value();
    if (date1904 == "1" || date1904 == "true")
        book.dates = DateSystem::From1904;
    auto rels = readRels(zip, path);
    std::string stylesPath;
    for (const auto &[id, rel] : rels) {
        if (endsWith(rel.second, "/styles"))
            stylesPath = rel.first;
        else if (endsWith(rel.second, "/sharedStrings"))
            book.stringsPath = rel.first;
    }
    for (pugi::xml_node s : child(root, "sheets").children()) {
        if (local_name(s) != "sheet")
            continue;
        auto it = rels.find(attribute_by_local_name(s, "id").value());
        if (it == rels.end())
            continue;
        book.sheets.push_back({it->second.first, endsWith(it->second.second, "/worksheet")});
    }
    return readStyles(zip, stylesPath, book);
}

// "BC12" -> column 54, row 11 (both from 0); false when it is no reference.
bool parseReference(std::string_view ref, uint32_t &row, uint32_t &col) {
    size_t i = 0;
    uint64_t c = 0;
    for (; i < ref.size() && i < 4 && ref[i] >= 'A' && ref[i] <= 'Z'; ++i)
        c = c * 26 + uint64_t(ref[i] - 'A' + 1);
    if (i == 0 || i == ref.size())
        return false;
    uint64_t r = 0;
    for (; i < ref.size(); ++i) {
        if (unsigned(ref[i] - '0') >= 10u)
            return false;
        r = r * 10 + uint64_t(ref[i] - '0');
        if (r > UINT32_MAX)
            return false;
    }
    if (r == 0)
        return false;
    row = r - 1;
    col = uint32_t(c - 1);
    return true;
}

// What a cell's t= says; any other type is read as a number.
enum class CellType { Number, Shared, InlineString, Boolean, Error, Text };

CellType cellType(std::string_view type) {
    return type.empty()                   ? CellType::Number
           : type == "s"                  ? CellType::Shared
           : type == "inlineStr"          ? CellType::InlineString
           : type == "b"                  ? CellType::Boolean
           : type == "e"                  ? CellType::Error
           : type == "str" || type == "d" ? CellType::Text
                                          : CellType::Number;
}

std::string_view errorText(std::string_view stored) {
    return stored == "#GETTING_DATA" ? std::string_view("#DATA!") : stored;
}

// The cells of <sheetData> as its elements stream by; a cell is recorded
// when it closes, and the rows after the last whole one are dropped when
// the part is cut short.
class SheetReader {
public:
    // rowKnown is false for a reading that starts after a row's end: the
    // number of the row before is known once the reading before ends.
    SheetReader(CellRecords &cells, bool rowKnown)
        : cells_(cells)
        , rowKnown_(rowKnown) {}

    // Started after a row's end, it reads what before would read on: its
    // rows do not lean on the row before, which it takes over.
    bool follows(const SheetReader &before) {
        if (leansOnRowBefore_)
            return false;
        if (!rowKnown_)
            row_ = before.row_;
        rowKnown_ = true;
        return true;
    }

    void start(std::string_view name, const XmlTag &tag, size_t depth) {
        if (depth == 0) {
            inRow_ = xml::sameName(name, "row");
            if (inRow_) {
                const uint32_t r = xml::attributeUint(tag.attribute("r"));
                leansOnRowBefore_ = leansOnRowBefore_ || (!r && !rowKnown_);
                rowKnown_ = rowKnown_ || r;
                row_ = r ? r - 1 : row_ + 1;
                col_ = UINT32_MAX; // the first cell without a reference is column 0
            }
        } else if (depth == 1) {
            inCell_ = inRow_ && xml::sameName(name, "c");
            if (inCell_)
                startCell(tag);
        } else if (inCell_ && depth == 2) {
            inValue_ = xml::sameName(name, "v") && !valueSeen_;
            valueSeen_ = valueSeen_ || inValue_;
            inString_ = xml::sameName(name, "is") && !stringSeen_;
            stringSeen_ = stringSeen_ || inString_;
        } else if (inString_) {
            item_.start(name, depth - 3);
        }
    }

    void end(size_t depth) {
        if (depth == 0) {
            inRow_ = false;
        } else if (depth == 1) {
            if (inCell_)
                cell();
            inCell_ = false;
        } else if (depth == 2) {
            inValue_ = inString_ = false;
        } else if (inString_) {
            item_.end(depth - 3);
        }
    }

    void text(std::string_view text, size_t depth) {
        if (inValue_ && depth == 3 && !valueText_) {
            valueText_ = true;
            // Most cells are numbers and shared strings: recorded as their
            // value comes, without keeping it.
            if (type_ == CellType::Number)
                cells_.number(row_, col_, style_, text);
            else if (type_ == CellType::Shared)
                sharedCell(text);
            else
                value_ = text;
        } else if (inString_ && depth > 3) {
            item_.text(text, depth - 3);
        }
    }

    void commit() { cells_.commit(); }
    void rollback() { cells_.rollback(); }

private:
    void startCell(const XmlTag &tag) {
        // The first r=, t= and s= count, found in one pass.
        std::optional<std::string_view> ref, type, style;
        tag.forEach([&](std::string_view name, std::string_view value) {
            const char c = name.size() == 1 ? name[0] : '\0';
            if (c == 'r' && !ref)
                ref = value;
            else if (c == 't' && !type)
                type = value;
            else if (c == 's' && !style)
                style = value;
        });
        uint32_t row, col;
        if (parseReference(ref.value_or(""), row, col)) {
            row_ = row;
            col_ = col;
        } else {
            ++col_;
        }
        type_ = cellType(type.value_or(""));
        style_ = xml::attributeUint(style.value_or(""));
        value_.clear();
        item_.clear();
        valueSeen_ = valueText_ = stringSeen_ = false;
    }

    void cell() {
        const std::string_view value = value_;
        std::string_view shown;
        switch (type_) {
        case CellType::InlineString:
            shown = item_.value();
            break;
        case CellType::Number:
        case CellType::Shared:
            return; // recorded with its value; without one it shows nothing
        case CellType::Boolean:
            if (!value.empty())
                shown = boolean_text(value != "0" && value != "false");
            break;
        case CellType::Error:
            shown = errorText(value);
            break;
        case CellType::Text:
            shown = value;
            break;
        }
        cells_.text(row_, col_, shown);
    }

    void sharedCell(std::string_view value) {
        size_t index = SIZE_MAX;
        std::from_chars(value.data(), value.data() + value.size(), index);
        cells_.shared(row_, col_, index);
    }

    CellRecords &cells_;
    uint32_t row_ = UINT32_MAX;
    uint32_t col_ = UINT32_MAX;
    bool rowKnown_, leansOnRowBefore_ = false;
    bool inRow_ = false, inCell_ = false, inValue_ = false, inString_ = false;
    bool valueSeen_ = false, valueText_ = false, stringSeen_ = false;
    CellType type_ = CellType::Number;
    uint32_t style_ = 0;
    std::string value_;
    StringItem item_;
};

// The scan of a worksheet from its start or from a row's end, writing the
// records of its cells.
class SheetScan {
public:
    explicit SheetScan(const BlockCut *cut)
        : cells_(records_)
        , reader_(cells_, cut == nullptr)
        , items_("sheetData", "row", reader_) {
        if (cut)
            items_.startAfterItem(cut->prefix, cut->offset);
    }
    bool feed(std::string_view piece, bool goesOn) { return items_.feed(piece, goesOn); }
    bool follows(SheetScan &before, size_t offset) {
        return items_.continues(before.items_, offset) && reader_.follows(before.reader_);
    }
    bool finish() { return items_.finish(); }
    Relay::Buffer &records() { return records_; }

private:
    Relay::Buffer records_;
    CellRecords cells_;
    SheetReader reader_;
    XmlContainer<SheetReader> items_;
};

// The merged ranges of a worksheet, <mergeCell ref="A2:A12"/> after its
// <sheetData>, found in its bytes as they stream by: a text holds no '<', so
// the name only ever stands in a tag.
class MergeScan {
public:
    void feed(std::string_view piece) {
        window_.append(piece);
        size_t at = 0;
        // From here on the window may hold the start of a tag the piece cut.
        size_t keep = window_.size() - std::min(window_.size(), kTail);
        for (size_t hit; (hit = window_.find(kName, at)) != std::string::npos;) {
            const size_t close = window_.find('>', hit);
            if (close == std::string::npos) {
                keep = hit - std::min(hit - at, kTail);
                break;
            }
            if (startsTag(hit) && close > hit + kName.size() &&
                !isNameChar(window_[hit + kName.size()]))
                range(std::string_view(window_).substr(hit, close - hit));
            at = close + 1;
            keep = std::max(keep, at);
        }
        window_.erase(0, keep);
        // An endless tag is none.
        if (window_.size() > kLongestTag)
            window_.erase(0, window_.size() - kTail);
    }
    // Each distinct range once.
    MergeRanges take() { return std::move(ranges_); }

private:
    static constexpr std::string_view kName = "mergeCell";
    static constexpr size_t kTail = 32, kLongestTag = 4096;

    static bool isNameChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.' || c == ':';
    }
    // Whether the name at `at` is a tag's, perhaps after a prefix ("x:").
    bool startsTag(size_t at) const {
        size_t i = at;
        if (i > 0 && window_[i - 1] == ':')
            for (--i; i > 0 && isNameChar(window_[i - 1]) && window_[i - 1] != ':';)
                --i;
        return i > 0 && window_[i - 1] == '<';
    }
    void range(std::string_view tag) {
        const size_t ref = tag.find("ref=");
        if (ref == std::string_view::npos || ref + 5 >= tag.size())
            return;
        const char quote = tag[ref + 4];
        const size_t end = tag.find(quote, ref + 5);
        const std::string_view value = tag.substr(ref + 5, end - ref - 5);
        const size_t colon = value.find(':');
        uint32_t row, col, lastRow, lastCol;
        if (colon != std::string_view::npos && parseReference(value.substr(0, colon), row, col) &&
            parseReference(value.substr(colon + 1), lastRow, lastCol))
            ranges_.add(row, col, lastRow);
    }

    std::string window_;
    MergeRanges ranges_;
};

constexpr size_t kBatchesAhead = 4;
// The markup of a cell that shows a text is at least "<c><v>1</v></c>".
constexpr size_t kShortestCell = 15;
// Threads that scan a sheet of many blocks ahead: the inflating, cutting and
// placing ones and the shared strings' keep the rest busy.
constexpr size_t kBusyThreads = 4, kMostScanners = 4, kBlocksForScanners = 16;

// Reads a worksheet into the grid; false when it cannot be read. A large
// one is inflated, scanned and placed on threads of their own.
bool readSheet(ZipArchive &zip, const Workbook &book, const std::string &path, SheetGrid &grid,
               StringLoader *loader, Workers &workers, size_t blockBytes) {
    CellPlacer placer(book.strings, NumberCells(book.styles, book.dates), grid, loader);
    const uint64_t size = zip.inflatedSize(path);
    const bool large = size >= ZipArchive::kLargePart;
    const size_t block = blockBytes ? blockBytes : BlockScan<SheetScan>::kBlockBytes;
    const size_t scanners = size / block >= kBlocksForScanners && workers.most() > kBusyThreads
                                ? std::min(kMostScanners, workers.most() - kBusyThreads)
                                : 0;
    bool read = false;
    MergeScan merges;
    Relay::run(
        [&](Relay &relay) {
            BlockScan<SheetScan> blocks(
                "row", [](const BlockCut *cut) { return std::make_unique<SheetScan>(cut); }, relay,
                scanners + 2, block);
            std::exception_ptr error;
            workers.run(1 + scanners, [&](size_t task) {
                if (task)
                    return blocks.serve();
                try {
                    const bool whole = zip.stream(path, [&](std::string_view piece) {
                        merges.feed(piece);
                        return blocks.feed(piece);
                    });
                    read = blocks.finish(whole);
                } catch (...) {
                    error = std::current_exception();
                    blocks.close();
                }
            });
            if (error)
                std::rethrow_exception(error);
        },
        [&](std::string_view batch) { return placer.place(batch); }, kBatchesAhead, large);
    grid.setMerges(merges.take());
    return read;
}

} // namespace

void read_xlsx_rows(std::string_view bytes, RowSink &sink, Workers &workers, size_t blockBytes) {
    ZipArchive zip(bytes);
    Workbook book;
    if (!zip.isOpen() || !readWorkbook(zip, book)) {
        if (zip.overBudget())
            sink.failOverLimit();
        return;
    }
    // Large shared strings are read on a thread of their own while the
    // first worksheet is read, through a second view of the archive (one
    // libzip archive is read by one thread at a time). The outcome is the
    // one of reading them first: the budget is shared, and strings that
    // cannot be read leave the workbook unread.
    std::optional<ZipArchive> stringsZip;
    std::optional<StringLoader> loader;
    if (std::any_of(book.sheets.begin(), book.sheets.end(),
                    [](const SheetRef &sheet) { return sheet.worksheet; }) &&
        zip.inflatedSize(book.stringsPath) >= ZipArchive::kLargePart)
        stringsZip.emplace(bytes, zip.budgetLeft());
    if (stringsZip && stringsZip->isOpen()) {
        zip.shareBudget(*stringsZip);
        loader.emplace(book.strings, [&](StringLoader &strings) {
            return read_shared_strings(*stringsZip, book.stringsPath, book.strings, &strings);
        });
    } else if (!read_shared_strings(zip, book.stringsPath, book.strings)) {
        if (zip.overBudget())
            sink.failOverLimit();
        return;
    }
    sink.setShared(book.strings.buffer());
    uint64_t sheetBytes = 0;
    for (const SheetRef &sheet : book.sheets)
        sheetBytes += sheet.worksheet ? zip.inflatedSize(sheet.path) : 0;
    sink.reserveTexts(sheetBytes); // a cell's text is shorter than its markup
    const auto lastSheet = std::find_if(book.sheets.rbegin(), book.sheets.rend(),
                                        [](const SheetRef &sheet) { return sheet.worksheet; });
    for (const SheetRef &sheet : book.sheets) {
        if (sheet.worksheet) {
            SheetGrid grid(sink);
            grid.reserve(zip.inflatedSize(sheet.path) / kShortestCell);
            bool read = readSheet(zip, book, sheet.path, grid, loader ? &*loader : nullptr, workers,
                                  blockBytes);
            if (loader) {
                const bool strings = loader->finish();
                loader.reset();
                zip.settle();
                if (!strings) {
                    grid.discard();
                    if (stringsZip->overBudget())
                        sink.failOverLimit();
                    return;
                }
                read = read && !zip.overBudget();
            }
            if (lastSheet != book.sheets.rend() && &sheet == &*lastSheet)
                book.strings.dropLookups(); // the grid holds what they showed
            if (read)
                grid.emit();
            else
                grid.discard();
        }
        if (zip.overBudget())
            sink.failOverLimit(); // a workbook that inflates beyond bounds is refused
        if (sink.failed())
            return;
    }
    sink.takeShared();
}

} // namespace tablelib
