#include "html_reader.h"

#include "bounds.h"
#include "decode_text.h"
#include "html_arena.h"
#include "html_nesting.h"
#include "table_layout.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tablelib {
namespace {

// Steps and bytes per byte of page that reading the tables with their
// nested tables may take (the rows of a nested table are also rows of every
// table around it, its cells also cells of every row around it, its text
// also text of every cell around it), and a floor for small pages; a page
// that needs more is read without following nested tables.
constexpr uint64_t kBudgetPerByte = 16;
constexpr uint64_t kBaseBudget = uint64_t(1) << 20;
// Nor more than a table may hold, so that such a page is not refused.
constexpr uint64_t kMaxBudget = kMaxTableCells * sizeof(char *);
// Deepest nesting of elements a page may have (browsers stop near here too).
constexpr size_t kMaxNesting = 512;
// Bytes per byte of page, and a floor, that the parser may take. A page of
// nothing but tags with one-letter texts or attributes takes up to 100, a
// bank's statement page some 30.
constexpr uint64_t kTreeBytesPerByte = 128;
constexpr uint64_t kBaseTreeBytes = uint64_t(1) << 20;

const GumboVector *childrenOf(const GumboNode *node) {
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
        return &node->v.element.children;
    if (node->type == GUMBO_NODE_DOCUMENT)
        return &node->v.document.children;
    return nullptr;
}

bool isText(const GumboNode *node) {
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
           node->type == GUMBO_NODE_CDATA;
}

std::optional<TablePart> partOf(const GumboNode *node) {
    if (node->type != GUMBO_NODE_ELEMENT)
        return std::nullopt;
    switch (node->v.element.tag) {
    case GUMBO_TAG_TABLE:
        return TablePart::Table;
    case GUMBO_TAG_TR:
        return TablePart::Row;
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
        return TablePart::Cell;
    default:
        return std::nullopt;
    }
}

// Hands the tables, rows, cells and texts of the tree to the layout, in one
// walk in document order.
void collect(const GumboNode *document, TableLayout &layout) {
    struct Frame {
        const GumboNode *node;
        unsigned next;
        bool part;
    };
    std::vector<Frame> stack{{document, 0, false}};
    while (!stack.empty()) {
        Frame &top = stack.back();
        const GumboVector *children = childrenOf(top.node);
        if (!children || top.next == children->length) {
            if (top.part)
                layout.close();
            stack.pop_back();
            continue;
        }
        const auto *child = static_cast<const GumboNode *>(children->data[top.next++]);
        if (isText(child)) {
            layout.text(child->v.text.text);
            continue;
        }
        const std::optional<TablePart> part = partOf(child);
        if (part)
            layout.open(*part);
        stack.push_back({child, 0, part.has_value()});
    }
}

} // namespace

void read_html_rows_gumbo(std::string_view bytes, RowSink &sink) {
    std::string storage;
    std::string_view text = decode_text(bytes, storage);
    if (!html_nesting_within(text, kMaxNesting)) {
        sink.fail();
        return;
    }
    // Parse errors are not kept: each would hold a copy of the open elements.
    static const GumboOptions options = [] {
        GumboOptions o = kGumboDefaultOptions;
        o.max_errors = 0;
        return o;
    }();
    TableLayout layout(sink);
    {
        HtmlArena arena(kTreeBytesPerByte * text.size() + kBaseTreeBytes);
        const GumboOutput *output = arena.parse(options, text);
        if (!output) {
            sink.fail();
            return;
        }
        collect(output->document, layout);
    } // the layout holds what the rows need
    layout.readRows(std::min(kBudgetPerByte * text.size() + kBaseBudget, kMaxBudget));
}

} // namespace tablelib
