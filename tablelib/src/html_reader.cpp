#include "html_reader.h"

#include "bounds.h"
#include "decode_text.h"
#include "html_nesting.h"
#include "html_table_events.h"
#include "html_tree_rules.h"
#include "table_layout.h"

#include <algorithm>
#include <cstdint>
#include <string>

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
// Deepest nesting of elements a page may have by its tags (browsers stop
// near here too), and by the elements open at once, implied ones and
// reopened formatting elements included.
constexpr size_t kMaxNesting = 512;
constexpr size_t kMaxOpenElements = 4 * kMaxNesting;
// Elements a page may open, those that formatting elements left open make
// again in each later paragraph or cell included: one per byte of page
// beyond a floor, where a page that is all tags opens one per three bytes.
constexpr uint64_t kBaseElements = uint64_t(1) << 16;

} // namespace

void read_html_rows(std::string_view bytes, RowSink &sink) {
    std::string storage;
    const std::string_view text = decode_text(bytes, storage);
    if (!html_nesting_within(text, kMaxNesting)) {
        sink.fail();
        return;
    }
    TableLayout layout(sink);
    HtmlTableEvents events(layout);
    HtmlTreeRules rules(events, text.size() + kBaseElements, kMaxOpenElements,
                        kHtmlStepsPerByte * text.size() + kHtmlBaseSteps);
    if (!rules.read(text)) {
        sink.fail();
        return;
    }
    layout.readRows(std::min(kBudgetPerByte * text.size() + kBaseBudget, kMaxBudget));
}

} // namespace tablelib
