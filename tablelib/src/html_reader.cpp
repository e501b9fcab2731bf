#include "html_reader.h"

#include "decode_text.h"
#include "html_nesting.h"

#include <gumbo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tablelib {
namespace {

// Nodes the tag walks may visit in all, beyond the first walk over the
// page: tables nested in cells make the walks overlap. A page of tables
// visits each node a few times; nesting that makes the work grow with the
// square of the page is refused.
constexpr uint64_t kBaseVisits = uint64_t(1) << 26;
constexpr uint64_t kVisitsPerNode = 16;
// Deepest nesting of elements a page may have (browsers stop near here too).
constexpr size_t kMaxNesting = 512;

const GumboVector *childrenOf(const GumboNode *node) {
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
        return &node->v.element.children;
    if (node->type == GUMBO_NODE_DOCUMENT)
        return &node->v.document.children;
    return nullptr;
}

class TagWalker {
public:
    // Calls visit for every descendant of root in document order, root
    // excluded; false once the walks together visit more than the budget.
    template <typename Visit> bool walk(const GumboNode *root, Visit visit) {
        stack_.clear();
        push(root);
        while (!stack_.empty()) {
            const GumboNode *node = stack_.back();
            stack_.pop_back();
            if (++visits_ > budget_)
                return false;
            visit(node);
            push(node);
        }
        return true;
    }

    // The budget of the walks after this one, from the nodes seen so far.
    void budgetFromVisits() { budget_ = visits_ + kBaseVisits + kVisitsPerNode * visits_; }

private:
    void push(const GumboNode *node) {
        if (const GumboVector *children = childrenOf(node)) {
            for (unsigned i = children->length; i > 0; --i)
                stack_.push_back(static_cast<const GumboNode *>(children->data[i - 1]));
        }
    }

    std::vector<const GumboNode *> stack_;
    uint64_t visits_ = 0;
    uint64_t budget_ = UINT64_MAX;
};

bool isElement(const GumboNode *node, GumboTag tag) {
    return node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag;
}

bool isText(const GumboNode *node) {
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
           node->type == GUMBO_NODE_CDATA;
}

// Elements below root with the tag (or either tag), in document order.
bool select(TagWalker &walker, const GumboNode *root, GumboTag a, GumboTag b,
            std::vector<const GumboNode *> &out) {
    out.clear();
    return walker.walk(root, [&](const GumboNode *node) {
        if (isElement(node, a) || isElement(node, b))
            out.push_back(node);
    });
}

// The cell's descendant text nodes joined by single spaces.
bool cellText(TagWalker &walker, const GumboNode *cell, std::string &out) {
    out.clear();
    bool first = true;
    return walker.walk(cell, [&](const GumboNode *node) {
        if (isText(node)) {
            if (!first)
                out.push_back(' ');
            out += node->v.text.text;
            first = false;
        }
    });
}

bool readTables(const GumboNode *document, RowSink &sink) {
    TagWalker walker;
    std::vector<const GumboNode *> tables, rows, cells;
    std::string text;
    if (!select(walker, document, GUMBO_TAG_TABLE, GUMBO_TAG_TABLE, tables))
        return false;
    walker.budgetFromVisits(); // the first walk saw every node once
    for (const GumboNode *table : tables) {
        if (!select(walker, table, GUMBO_TAG_TR, GUMBO_TAG_TR, rows))
            return false;
        for (const GumboNode *row : rows) {
            if (!select(walker, row, GUMBO_TAG_TD, GUMBO_TAG_TH, cells))
                return false;
            for (const GumboNode *cell : cells) {
                if (!cellText(walker, cell, text))
                    return false;
                sink.addCell(text);
            }
            sink.endRow(true);
            if (sink.failed())
                return true;
        }
    }
    return true;
}

} // namespace

void read_html_rows(std::string_view bytes, RowSink &sink) {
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
    std::unique_ptr<GumboOutput, void (*)(GumboOutput *)> output(
        gumbo_parse_with_options(&options, text.data(), text.size()),
        [](GumboOutput *o) { gumbo_destroy_output(&options, o); });
    if (output && !readTables(output->document, sink))
        sink.fail();
}

} // namespace tablelib
