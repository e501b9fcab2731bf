// The tree rules of HTML, followed without building the tree: a stack of
// the open elements' names, the list of formatting elements to reopen and
// the insertion modes decide where each token goes, and the tables, rows,
// cells and texts come out in document order as a browser's tree holds them.
#pragma once

#include "html_table_events.h"
#include "html_tags.h"
#include "html_tokenizer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tablelib {

class HtmlTreeRules {
public:
    // Refuses a page that opens more elements than `elementBudget` (counting
    // those that formatting reopens) or nests deeper than `maxDepth`.
    HtmlTreeRules(HtmlTableEvents &events, uint64_t elementBudget, size_t maxDepth)
        : events_(events)
        , budget_(elementBudget)
        , maxDepth_(maxDepth) {}

    // False when the page was refused.
    bool read(std::string_view page);

    enum class Mode : uint8_t {
        Initial,
        BeforeHead,
        InHead,
        InHeadNoscript,
        AfterHead,
        InBody,
        Text,
        InTable,
        InTableText,
        InCaption,
        InColumnGroup,
        InTableBody,
        InRow,
        InCell,
        InSelect,
        InSelectInTable,
        AfterBody,
        InFrameset,
        AfterFrameset,
        AfterAfterBody,
    };
    enum class Ns : uint8_t { Html, Svg, MathMl };

private:
    struct Element {
        HtmlTag tag;
        Ns ns;
        bool part;     // a table, row or cell
        bool fostered; // placed before the table it came in
        uint32_t id;
    };
    struct Formatting {
        HtmlTag tag; // Unknown for a marker
        std::string attributes;
        uint32_t id; // of its element
    };
    using Scope = bool (*)(const Element &);

    void process(HtmlToken &token);
    void dispatch(HtmlToken &token);
    bool foreignContent(const HtmlToken &token) const;

    void initial(HtmlToken &token);
    void beforeHead(HtmlToken &token);
    void inHead(HtmlToken &token);
    void inHeadNoscript(HtmlToken &token);
    void afterHead(HtmlToken &token);
    void inBody(HtmlToken &token);
    void bodyStartTag(HtmlToken &token, HtmlTag tag);
    void bodyEndTag(HtmlToken &token, HtmlTag tag);
    void textMode(HtmlToken &token);
    void inTable(HtmlToken &token);
    void inTableText(HtmlToken &token);
    void inCaption(HtmlToken &token);
    void inColumnGroup(HtmlToken &token);
    void inTableBody(HtmlToken &token);
    void inRow(HtmlToken &token);
    void inCell(HtmlToken &token);
    void inSelect(HtmlToken &token);
    void inSelectInTable(HtmlToken &token);
    void afterBody(HtmlToken &token);
    void inFrameset(HtmlToken &token);
    void foreign(HtmlToken &token);

    // Elements.
    // Reopened formatting elements leave the text before them as it is.
    void insert(HtmlTag tag, Ns ns = Ns::Html, bool reopening = false);
    void insertVoid(HtmlTag tag);
    void insertRawText(HtmlToken &token, HtmlTextMode mode);
    void pop();
    void popUntil(HtmlTag tag);
    void popUntilAnyHeading();
    void removeFromStack(uint32_t id);
    const Element &current() const { return open_.back(); }
    bool currentIs(HtmlTag tag) const;
    bool currentIsTableLike() const;
    bool inScope(HtmlTag tag, Scope boundary) const;
    bool onStack(uint32_t id) const;
    void generateImpliedEndTags(HtmlTag except = HtmlTag::Unknown);
    void closeP();
    void clearStackBackTo(std::initializer_list<HtmlTag> tags);
    void resetMode();
    void closeCell();

    // Formatting elements.
    void pushFormatting(HtmlTag tag, std::string_view attributes);
    void pushMarker();
    void clearFormattingToMarker();
    void reopenFormatting();
    bool adoptionAgency(HtmlTag tag);
    void anyOtherEndTag(HtmlTag tag);

    // Text.
    void addText(std::string_view text);
    void flush();

    void refuse() { refused_ = true; }

    HtmlTableEvents &events_;
    const uint64_t budget_;
    const size_t maxDepth_;
    uint64_t inserted_ = 0;
    bool refused_ = false;

    HtmlTokenizer *tokenizer_ = nullptr;
    HtmlTag tag_ = HtmlTag::Unknown; // of the token at hand
    std::vector<Element> open_;
    std::vector<Formatting> formatting_;
    uint32_t nextId_ = 1;
    uint32_t formId_ = 0;
    Mode mode_ = Mode::Initial;
    Mode original_ = Mode::Initial; // to go back to after text or table text
    bool quirks_ = true;
    bool fosterInsertions_ = false;
    bool ignoreLf_ = false;
    bool reprocess_ = false;
    bool tableTextVisible_ = false; // table text holds more than white space
    std::string text_;              // characters not yet a text node
};

} // namespace tablelib
