#include "xlsx_reader.h"

#include "bounds.h"
#include "cell_text.h"
#include "number_format.h"
#include "sheet_grid.h"
#include "string_table.h"
#include "xml_items.h"
#include "zip_archive.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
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
    StringTable strings;
};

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

// The number formats and the cell formats are read in slices, as the rows
// of a sheet are; everything else in the part is passed over.
bool readStyles(ZipArchive &zip, const std::string &path, Workbook &book) {
    if (path.empty() || !zip.contains(path))
        return true;
    std::map<unsigned, NumberStyle> custom;
    std::vector<unsigned> formatIds; // by cell format index
    bool withinLimits = true;
    XmlItems numFmts("numFmts", "numFmt", [&](const pugi::xml_node &parent) {
        for (pugi::xml_node f : parent.children()) {
            if (f.type() == pugi::node_element && local_name(f) == "numFmt")
                custom[f.attribute("numFmtId").as_uint()] =
                    format_code_style(f.attribute("formatCode").value());
        }
        withinLimits = withinLimits && custom.size() <= kMaxCellFormats;
    });
    XmlItems cellXfs("cellXfs", "xf", [&](const pugi::xml_node &parent) {
        for (pugi::xml_node xf : parent.children()) {
            if (xf.type() == pugi::node_element && local_name(xf) == "xf")
                formatIds.push_back(xf.attribute("numFmtId").as_uint());
        }
        withinLimits = withinLimits && formatIds.size() <= kMaxCellFormats;
    });
    const bool read = zip.stream(path, [&](std::string_view piece) {
        return numFmts.feed(piece) && cellXfs.feed(piece) && withinLimits;
    });
    if (!read || !numFmts.finish() || !cellXfs.finish() || !withinLimits)
        return false;
    for (unsigned id : formatIds) {
        auto it = custom.find(id);
        book.styles.push_back(it != custom.end() ? it->second : builtin_number_style(id));
    }
    return true;
}

// The text of a string item: its own <t>, or its rich-text runs joined;
// phonetic runs are left out.
void appendStringItem(const pugi::xml_node &item, std::string &out) {
    for (pugi::xml_node c : item.children()) {
        std::string_view name = local_name(c);
        if (name == "t")
            out += c.text().get();
        else if (name == "r")
            out += child(c, "t").text().get();
    }
}

bool readSharedStrings(ZipArchive &zip, const std::string &path, Workbook &book) {
    if (path.empty() || !zip.contains(path))
        return true;
    std::string text;
    XmlItems items("sst", "si", [&](const pugi::xml_node &parent) {
        for (pugi::xml_node si : parent.children()) {
            if (si.type() != pugi::node_element || local_name(si) != "si")
                continue;
            text.clear();
            appendStringItem(si, text);
            book.strings.add(text);
        }
    });
    // More strings, or more text, than a table may hold: the workbook is
    // refused rather than held.
    const auto withinLimits = [&book] {
        return book.strings.size() <= kMaxTableCells && book.strings.bytes() <= kMaxTableTextBytes;
    };
    return zip.stream(
               path, [&](std::string_view piece) { return items.feed(piece) && withinLimits(); }) &&
           items.finish() && withinLimits();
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
    std::string stylesPath, stringsPath;
    for (const auto &[id, rel] : rels) {
        if (endsWith(rel.second, "/styles"))
            stylesPath = rel.first;
        else if (endsWith(rel.second, "/sharedStrings"))
            stringsPath = rel.first;
    }
    for (pugi::xml_node s : child(root, "sheets").children()) {
        if (local_name(s) != "sheet")
            continue;
        auto it = rels.find(attribute_by_local_name(s, "id").value());
        if (it == rels.end())
            continue;
        book.sheets.push_back({it->second.first, endsWith(it->second.second, "/worksheet")});
    }
    return readStyles(zip, stylesPath, book) && readSharedStrings(zip, stringsPath, book);
}

// "BC12" -> column 54, row 11 (both from 0); false when it is no reference.
bool parseReference(std::string_view ref, uint32_t &row, uint32_t &col) {
    size_t i = 0;
    uint64_t c = 0;
    for (; i < ref.size() && i < 4 && ref[i] >= 'A' && ref[i] <= 'Z'; ++i)
        c = c * 26 + uint64_t(ref[i] - 'A' + 1);
    if (i == 0 || i == ref.size())
        return false;
    uint32_t r = 0;
    auto res = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
    if (res.ec != std::errc() || res.ptr != ref.data() + ref.size() || r == 0)
        return false;
    row = r - 1;
    col = uint32_t(c - 1);
    return true;
}

std::string_view errorText(std::string_view stored) {
    return stored == "#GETTING_DATA" ? std::string_view("#DATA!") : stored;
}

class SheetReader {
public:
    SheetReader(const Workbook &book, SheetGrid &grid)
        : book_(book)
        , grid_(grid) {}

    void rows(const pugi::xml_node &parent) {
        for (pugi::xml_node row : parent.children()) {
            if (row.type() != pugi::node_element || local_name(row) != "row")
                continue;
            uint32_t r = row.attribute("r").as_uint();
            row_ = r ? r - 1 : row_ + 1;
            col_ = UINT32_MAX; // the first cell without a reference is column 0
            for (pugi::xml_node c : row.children()) {
                if (c.type() == pugi::node_element && local_name(c) == "c")
                    cell(c);
            }
        }
    }

private:
    void cell(const pugi::xml_node &c) {
        uint32_t row, col;
        if (parseReference(c.attribute("r").value(), row, col)) {
            row_ = row;
            col_ = col;
        } else {
            ++col_;
        }
        text_.clear();
        std::string_view type = c.attribute("t").value();
        std::string_view value = child(c, "v").text().get();
        std::string_view shown;
        if (type == "inlineStr") {
            appendStringItem(child(c, "is"), text_);
            shown = text_;
        } else if (type == "s") {
            size_t index = SIZE_MAX;
            std::from_chars(value.data(), value.data() + value.size(), index);
            shown = book_.strings.at(index);
        } else if (type == "b") {
            if (!value.empty())
                shown = boolean_text(value != "0" && value != "false");
        } else if (type == "e") {
            shown = errorText(value);
        } else if (type == "str" || type == "d") {
            shown = value;
        } else {
            shown = number(value, c.attribute("s"));
        }
        grid_.add(row_, col_, shown);
    }

    std::string_view number(std::string_view value, const pugi::xml_attribute &style) {
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        double v;
        auto res = std::from_chars(value.data(), value.data() + value.size(), v);
        if (res.ec != std::errc() || res.ptr != value.data() + value.size())
            return value; // not a number after all: shown as stored
        unsigned s = style.as_uint();
        NumberStyle ns = s < book_.styles.size() ? book_.styles[s] : NumberStyle::Plain;
        number_text(v, ns, book_.dates, text_);
        return text_;
    }

    const Workbook &book_;
    SheetGrid &grid_;
    uint32_t row_ = UINT32_MAX;
    uint32_t col_ = UINT32_MAX;
    std::string text_;
};

// A worksheet that cannot be read is skipped.
void readSheet(ZipArchive &zip, const Workbook &book, const std::string &path, RowSink &sink) {
    SheetGrid grid;
    SheetReader reader(book, grid);
    XmlItems items("sheetData", "row", [&](const pugi::xml_node &parent) { reader.rows(parent); });
    if (zip.stream(path, [&](std::string_view piece) { return items.feed(piece); }) &&
        items.finish())
        grid.emit(sink);
}

} // namespace

void read_xlsx_rows(std::string_view bytes, RowSink &sink) {
    ZipArchive zip(bytes);
    Workbook book;
    if (!zip.isOpen() || !readWorkbook(zip, book)) {
        if (zip.overBudget())
            sink.fail();
        return;
    }
    for (const SheetRef &sheet : book.sheets) {
        if (sheet.worksheet)
            readSheet(zip, book, sheet.path, sink);
        if (zip.overBudget())
            sink.fail(); // a workbook that inflates beyond bounds is refused
        if (sink.failed())
            return;
    }
}

} // namespace tablelib
