// The elements a page has open as the tree rules keep them: a stack of
// their names, the formatting elements to reopen in later text, and the text
// not yet made a node. Tables, rows, cells and texts go to the events as
// they open, end and are made.
#pragma once

#include "html_table_events.h"
#include "html_tags.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tablelib {

inline bool html_one_of(HtmlTag tag, std::initializer_list<HtmlTag> tags) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

enum class HtmlNs : uint8_t { Html, Svg, MathMl };

struct HtmlElement {
    HtmlTag tag;
    HtmlNs ns;
    bool part;     // a table, row or cell
    bool fostered; // placed before the table it came in
    uint32_t id;
    bool holdsRow = false; // a row was put in it

    bool is(std::initializer_list<HtmlTag> tags) const {
        return ns == HtmlNs::Html && html_one_of(tag, tags);
    }
    // Where foreign content holds HTML text or elements again.
    bool mathTextPoint() const {
        return ns == HtmlNs::MathMl && html_one_of(tag, {HtmlTag::Mi, HtmlTag::Mo, HtmlTag::Mn,
                                                         HtmlTag::Ms, HtmlTag::Mtext});
    }
    bool htmlPoint() const {
        return ns == HtmlNs::Svg &&
               html_one_of(tag, {HtmlTag::Foreignobject, HtmlTag::Desc, HtmlTag::Title});
    }
    // Elements that end tags of others do not pass.
    bool special() const;
};

// The elements that end a search for an element in scope, of each kind.
bool html_default_boundary(const HtmlElement &e);
bool html_list_item_boundary(const HtmlElement &e);
bool html_button_boundary(const HtmlElement &e);
bool html_table_boundary(const HtmlElement &e);
bool html_select_boundary(const HtmlElement &e);

class HtmlOpenElements {
public:
    // A page that opens more elements than `elementBudget` (counting those
    // that formatting reopens) or has more than `maxDepth` open at once is
    // refused.
    HtmlOpenElements(HtmlTableEvents &events, uint64_t elementBudget, size_t maxDepth)
        : events_(events)
        , budget_(elementBudget)
        , maxDepth_(maxDepth) {}

    bool refused() const { return refused_; }

protected:
    using Scope = bool (*)(const HtmlElement &);
    struct Formatting {
        HtmlTag tag; // Unknown for a marker
        std::string attributes;
        uint32_t id; // of its element
    };

    // Reopened formatting elements leave the text before them as it is.
    void insert(HtmlTag tag, HtmlNs ns = HtmlNs::Html, bool reopening = false);
    void insertVoid(HtmlTag tag);
    // A td or th, spanning what its attributes say.
    void insertCell(HtmlTag tag, std::string_view attributes);
    void pop();
    void popUntil(HtmlTag tag);
    void removeFromStack(uint32_t id);
    const HtmlElement &current() const { return open_.back(); }
    bool currentIs(HtmlTag tag) const;
    bool currentIsTableLike() const;
    bool inScope(HtmlTag tag, Scope boundary) const;
    bool onStack(uint32_t id) const;
    void generateImpliedEndTags(HtmlTag except = HtmlTag::Unknown);
    void closeP();
    void clearStackBackTo(std::initializer_list<HtmlTag> tags);

    void pushFormatting(HtmlTag tag, std::string_view attributes);
    void pushMarker();
    void clearFormattingToMarker();
    void reopenFormatting();
    bool adoptionAgency(HtmlTag tag);
    void anyOtherEndTag(HtmlTag tag);

    void addText(std::string_view text);
    void flush();
    void refuse() { refused_ = true; }

    std::vector<HtmlElement> open_;
    std::vector<Formatting> formatting_;
    uint32_t nextId_ = 1;
    // Set while misplaced table content is put before its table.
    bool fosterInsertions_ = false;
    std::string text_; // characters not yet a text node

private:
    HtmlTableEvents &events_;
    PartSpan cellSpan_; // of the cell being inserted
    const uint64_t budget_;
    const size_t maxDepth_;
    uint64_t inserted_ = 0;
    bool refused_ = false;
};

} // namespace tablelib
