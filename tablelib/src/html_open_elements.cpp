/*
 * Keeps the tree builder's stack of open elements and its list of formatting elements. It provides
 * the scope tests, implied end tags, reopening of formatting elements and adoption agency that the
 * tree rules call for. Opening and popping flush pending text first, so texts and table parts
 * reach the events in document order. Only table, row and cell elements that are not fostered send
 * open and close events. Going past the element budget or the depth limit sets a flag instead of
 * stopping, so callers check refused().
 */
#include "html_open_elements.h"

#include <optional>

namespace tablelib {
namespace {

using T = HtmlTag;
using Ns = HtmlNs;

bool isSpecialHtml(HtmlTag tag) {
    switch (tag) {
    case T::Address:
    case T::Applet:
    case T::Area:
    case T::Article:
    case T::Aside:
    case T::Base:
    case T::Basefont:
    case T::Bgsound:
    case T::Blockquote:
    case T::Body:
    case T::Br:
    case T::Button:
    case T::Caption:
    case T::Center:
    case T::Col:
    case T::Colgroup:
    case T::Dd:
    case T::Details:
    case T::Dir:
    case T::Div:
    case T::Dl:
    case T::Dt:
    case T::Embed:
    case T::Fieldset:
    case T::Figcaption:
    case T::Figure:
    case T::Footer:
    case T::Form:
    case T::Frame:
    case T::Frameset:
    case T::H1:
    case T::H2:
    case T::H3:
    case T::H4:
    case T::H5:
    case T::H6:
    case T::Head:
    case T::Header:
    case T::Hgroup:
    case T::Hr:
    case T::Html:
    case T::Iframe:
    case T::Img:
    case T::Input:
    case T::Isindex:
    case T::Li:
    case T::Link:
    case T::Listing:
    case T::Main:
    case T::Marquee:
    case T::Menu:
    case T::Menuitem:
    case T::Meta:
    case T::Nav:
    case T::Noembed:
    case T::Noframes:
    case T::Noscript:
    case T::Object:
    case T::Ol:
    case T::P:
    case T::Param:
    case T::Plaintext:
    case T::Pre:
    case T::Script:
    case T::Section:
    case T::Select:
    case T::Source:
    case T::Style:
    case T::Summary:
    case T::Table:
    case T::Tbody:
    case T::Td:
    case T::Template:
    case T::Textarea:
    case T::Tfoot:
    case T::Th:
    case T::Thead:
    case T::Title:
    case T::Tr:
    case T::Track:
    case T::Ul:
    case T::Wbr:
    case T::Xmp:
        return true;
    default:
        return false;
    }
}

std::optional<TablePart> partOf(HtmlTag tag) {
    switch (tag) {
    case T::Table:
        return TablePart::Table;
    case T::Tr:
        return TablePart::Row;
    case T::Td:
    case T::Th:
        return TablePart::Cell;
    default:
        return std::nullopt;
    }
}

} // namespace

// Foreign elements are special only where HTML text or elements resume, and for MathML
// annotation-xml.
bool HtmlElement::special() const {
    if (ns == Ns::Html)
        return isSpecialHtml(tag);
    return mathTextPoint() || htmlPoint() || (ns == Ns::MathMl && tag == T::AnnotationXml);
}

bool html_default_boundary(const HtmlElement &e) {
    return e.is({T::Applet, T::Caption, T::Html, T::Table, T::Td, T::Th, T::Marquee, T::Object,
                 T::Template}) ||
           e.mathTextPoint() || e.htmlPoint() || (e.ns == Ns::MathMl && e.tag == T::AnnotationXml);
}

bool html_list_item_boundary(const HtmlElement &e) {
    return html_default_boundary(e) || e.is({T::Ol, T::Ul});
}

bool html_button_boundary(const HtmlElement &e) {
    return html_default_boundary(e) || e.is({T::Button});
}

bool html_table_boundary(const HtmlElement &e) {
    return e.is({T::Html, T::Table, T::Template});
}

// Inverted: every element except optgroup and option ends the search.
bool html_select_boundary(const HtmlElement &e) {
    return !e.is({T::Optgroup, T::Option});
}

void HtmlOpenElements::insert(HtmlTag tag, Ns ns, bool reopening) {
    if (!reopening)
        flush();
    // An element is fostered when foster mode is on and the current node is table-like, or when
    // its parent is fostered, so everything inside fostered content stays fostered.
    const bool fostered =
        (fosterInsertions_ && currentIsTableLike()) || (!open_.empty() && current().fostered);
    // Fostered tables, rows and cells send no events, and because part stays false their pops send
    // no close either.
    const std::optional<TablePart> part = fostered ? std::nullopt : partOf(tag);
    PartSpan span = part == TablePart::Cell ? cellSpan_ : PartSpan{};
    // open_.back() is still the parent here: the first tr under a tbody starts a group and marks
    // the tbody, so the later rows of that tbody do not.
    if (part == TablePart::Row) {
        // The first row of a row group (thead, tbody, tfoot): no cell above
        // reaches into it.
        span.newGroup = open_.empty() || !open_.back().holdsRow;
        if (!open_.empty())
            open_.back().holdsRow = true;
    }
    open_.push_back({tag, ns, part.has_value(), fostered, nextId_++});
    // The element stays pushed and its open event still goes out; refusal is only flagged.
    if (++inserted_ > budget_ || open_.size() > maxDepth_)
        refuse();
    if (part)
        events_.open(*part, span);
}

void HtmlOpenElements::insertCell(HtmlTag tag, std::string_view attributes) {
    // Reset after the insert so that no later element takes this cell's span.
    cellSpan_ = html_cell_span(attributes);
    insert(tag);
    cellSpan_ = {};
}

void HtmlOpenElements::insertVoid(HtmlTag tag) {
    // Opened and closed at once, which flushes pending text and counts the element against the
    // budget.
    insert(tag);
    pop();
}

void HtmlOpenElements::pop() {
    // Requires a non-empty stack. Flushing first keeps the text inside the element ahead of its
    // close event.
    flush();
    const bool part = open_.back().part;
    open_.pop_back();
    if (part)
        events_.close();
}

void HtmlOpenElements::popUntil(HtmlTag tag) {
    while (!open_.empty()) {
        // Tested before the pop, which removes the current element; the matching element is popped
        // too.
        const bool found = current().tag == tag && current().ns == Ns::Html;
        pop();
        if (found)
            return;
    }
}

// Takes a form or formatting element off the stack wherever it is; what it
// holds stays open, and text not yet a node goes to the new current node.
void HtmlOpenElements::removeFromStack(uint32_t id) {
    // Unlike pop, this neither flushes nor sends a close event.
    for (size_t k = open_.size(); k-- > 0;) {
        if (open_[k].id == id) {
            open_.erase(open_.begin() + std::ptrdiff_t(k));
            return;
        }
    }
}

bool HtmlOpenElements::currentIs(HtmlTag tag) const {
    return !open_.empty() && current().tag == tag && current().ns == Ns::Html;
}

bool HtmlOpenElements::currentIsTableLike() const {
    return !open_.empty() && current().is({T::Table, T::Tbody, T::Tfoot, T::Thead, T::Tr});
}

bool HtmlOpenElements::inScope(HtmlTag tag, Scope boundary) const {
    for (size_t k = open_.size(); k-- > 0;) {
        // The tag is tested before the boundary, so a table is found in table scope even though a
        // table ends the search.
        if (open_[k].tag == tag && open_[k].ns == Ns::Html)
            return true;
        if (boundary(open_[k]))
            return false;
    }
    return false;
}

bool HtmlOpenElements::onStack(uint32_t id) const {
    for (size_t k = open_.size(); k-- > 0;) {
        if (open_[k].id == id)
            return true;
    }
    return false;
}

void HtmlOpenElements::generateImpliedEndTags(HtmlTag except) {
    while (!open_.empty() && current().tag != except &&
           current().is(
               {T::Dd, T::Dt, T::Li, T::Option, T::Optgroup, T::P, T::Rb, T::Rp, T::Rt, T::Rtc}))
        pop();
}

void HtmlOpenElements::closeP() {
    if (!inScope(T::P, html_button_boundary))
        return;
    generateImpliedEndTags(T::P);
    popUntil(T::P);
}

void HtmlOpenElements::clearStackBackTo(std::initializer_list<HtmlTag> tags) {
    // When no listed element is open, the stack empties.
    while (!open_.empty() && !current().is(tags))
        pop();
}

// --- formatting elements ---

void HtmlOpenElements::pushFormatting(HtmlTag tag, std::string_view attributes) {
    // Leading whitespace and slashes are dropped and the rest is compared as raw text, so "<b
    // id=1>" and "<b  id=1>" match but the same attributes in another order do not.
    const size_t from = attributes.find_first_not_of(" \t\n\f\r/");
    const std::string_view own =
        from == std::string_view::npos ? std::string_view() : attributes.substr(from);
    // At most three alike after the last marker: the earliest goes.
    size_t alike = 0, earliest = 0;
    for (size_t k = formatting_.size(); k-- > 0 && formatting_[k].tag != T::Unknown;) {
        if (formatting_[k].tag == tag && formatting_[k].attributes == own) {
            ++alike;
            earliest = k;
        }
    }
    // With three alike already listed, the new one replaces the earliest, so three remain.
    if (alike >= 3)
        formatting_.erase(formatting_.begin() + std::ptrdiff_t(earliest));
    // The element must already be inserted, because the entry takes the current element's id.
    formatting_.push_back({tag, std::string(own), current().id});
}

void HtmlOpenElements::pushMarker() {
    // Ids start at 1, so the marker's 0 names no element.
    formatting_.push_back({T::Unknown, {}, 0});
}

void HtmlOpenElements::clearFormattingToMarker() {
    while (!formatting_.empty()) {
        const bool marker = formatting_.back().tag == T::Unknown;
        formatting_.pop_back();
        if (marker)
            return;
    }
}

void HtmlOpenElements::reopenFormatting() {
    if (formatting_.empty())
        return;
    // Entries after the last settled one are reopened in list order. With marker, b open, i closed
    // and u closed, i and u are inserted again, each taking its new element's id.
    auto settled = [this](const Formatting &f) { return f.tag == T::Unknown || onStack(f.id); };
    size_t k = formatting_.size() - 1;
    if (settled(formatting_[k]))
        return;
    while (k > 0 && !settled(formatting_[k - 1]))
        --k;
    for (; k < formatting_.size() && !refused_; ++k) {
        insert(formatting_[k].tag, Ns::Html, true);
        formatting_[k].id = current().id;
    }
}

// The adoption agency: false when no formatting element of that name is
// open since the last marker, so that the end tag is treated like any other.
bool HtmlOpenElements::adoptionAgency(HtmlTag tag) {
    // At most eight rounds; each round searches again for the last such entry since the marker.
    for (int outer = 0; outer < 8; ++outer) {
        size_t f = formatting_.size();
        for (size_t k = formatting_.size(); k-- > 0 && formatting_[k].tag != T::Unknown;) {
            if (formatting_[k].tag == tag) {
                f = k;
                break;
            }
        }
        if (f == formatting_.size())
            return false;
        const uint32_t id = formatting_[f].id;
        size_t s = open_.size();
        for (size_t k = open_.size(); k-- > 0;) {
            if (open_[k].id == id) {
                s = k;
                break;
            }
        }
        // Listed but no longer open: the entry is dropped and nothing is popped.
        if (s == open_.size()) {
            formatting_.erase(formatting_.begin() + std::ptrdiff_t(f));
            return true;
        }
        // The stack and the list are left as they are.
        for (size_t k = open_.size(); k-- > s + 1;) {
            if (html_default_boundary(open_[k]))
                return true; // not in scope
        }
        // The furthest block is the first special element above the formatting element.
        size_t block = s + 1;
        while (block < open_.size() && !open_[block].special())
            ++block;
        // With no special element above it, everything down to and including the formatting
        // element is popped, with the usual flushes and close events.
        if (block == open_.size()) {
            while (open_.size() > s)
                pop();
            formatting_.erase(formatting_.begin() + std::ptrdiff_t(f));
            return true;
        }
        // The elements between keep their places, formatting ones made anew
        // (up to three), the others leave; the formatting element moves to
        // just inside the furthest block.
        int inner = 0;
        // Walks from just below the block down to the formatting element. block and f are
        // decremented whenever an erase shifts them, so both indices keep pointing at the same
        // entries.
        for (size_t k = block; k-- > s + 1;) {
            ++inner;
            size_t entry = formatting_.size();
            for (size_t j = 0; j < formatting_.size(); ++j) {
                if (formatting_[j].id == open_[k].id)
                    entry = j;
            }
            // Past the third inner element, a formatting element loses its entry and is then
            // removed from the stack like the others.
            if (entry != formatting_.size() && inner > 3) {
                formatting_.erase(formatting_.begin() + std::ptrdiff_t(entry));
                if (entry < f)
                    --f;
                entry = formatting_.size();
            }
            if (entry == formatting_.size()) {
                open_.erase(open_.begin() + std::ptrdiff_t(k));
                --block;
                continue;
            }
            // Kept formatting elements get fresh ids, linked to their entries, and each counts
            // against the budget.
            open_[k].id = nextId_++;
            formatting_[entry].id = open_[k].id;
            ++inserted_;
        }
        // Example: with b at s = 2 and the block div at 3, erasing b moves the div to 2, and b is
        // inserted at 3, inside the div.
        HtmlElement clone = open_[s];
        clone.id = nextId_++;
        formatting_[f].id = clone.id;
        open_.erase(open_.begin() + std::ptrdiff_t(s));
        --block;
        open_.insert(open_.begin() + std::ptrdiff_t(block + 1), clone);
        // Refusal only sets the flag; the rounds go on.
        if (++inserted_ > budget_)
            refuse();
    }
    return true;
}

void HtmlOpenElements::anyOtherEndTag(HtmlTag tag) {
    // The nearest HTML element with this tag is closed along with everything above it, after
    // implied end tags; if a special element is reached first, the end tag changes nothing.
    for (size_t k = open_.size(); k-- > 0;) {
        const HtmlElement &e = open_[k];
        if (e.tag == tag && e.ns == Ns::Html) {
            generateImpliedEndTags(tag);
            while (open_.size() > k)
                pop();
            return;
        }
        if (e.special())
            return;
    }
}

// --- text ---

void HtmlOpenElements::addText(std::string_view text) {
    // Consecutive texts join into one event, sent when the next element opens or pops.
    text_ += text;
}

void HtmlOpenElements::flush() {
    if (text_.empty())
        return;
    // Applies the same foster test as insert, to the node the text would go into.
    const bool fostered =
        (fosterInsertions_ && currentIsTableLike()) || (!open_.empty() && current().fostered);
    if (fostered)
        events_.fosterText(text_);
    else
        events_.text(text_);
    text_.clear();
}

} // namespace tablelib
