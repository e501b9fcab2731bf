// The tree rules of HTML, followed without building the tree: the insertion
// modes decide from the open elements where each token goes, and the tables,
// rows, cells and texts come out in document order as a browser's tree
// holds them.
#pragma once

#include "html_open_elements.h"
#include "html_tokenizer.h"

#include <cstdint>
#include <string_view>

namespace tablelib {

class HtmlTreeRules : private HtmlOpenElements {
public:
    // Besides the bounds of the open elements, a page whose tokens take more
    // than `stepBudget` steps (a step: a token through the rules of one mode
    // or of foreign content) is refused, so a rule that hands a token on
    // without end cannot hold the reader.
    HtmlTreeRules(HtmlTableEvents &events, uint64_t elementBudget, size_t maxDepth,
                  uint64_t stepBudget)
        : HtmlOpenElements(events, elementBudget, maxDepth)
        , stepBudget_(stepBudget) {}

    // False when the page was refused.
    bool read(std::string_view page);
    // Steps taken so far.
    uint64_t steps() const { return steps_; }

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

private:
    void process(HtmlToken &token);
    void dispatch(HtmlToken &token);
    void inMode(HtmlToken &token);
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

    // Leading white space goes to the text, a comment ends the text so far
    // and a doctype is dropped; true when nothing of the token is left.
    bool takeSpaceCommentOrDoctype(HtmlToken &token);
    void insertRawText(HtmlToken &token, HtmlTextMode mode);
    void resetMode();
    void closeCell();

    const uint64_t stepBudget_;
    uint64_t steps_ = 0;
    HtmlTokenizer *tokenizer_ = nullptr;
    HtmlTag tag_ = HtmlTag::Unknown; // of the token at hand
    uint32_t formId_ = 0;
    Mode mode_ = Mode::Initial;
    Mode original_ = Mode::Initial; // to go back to after text or table text
    bool quirks_ = true;
    bool ignoreLf_ = false;
    bool reprocess_ = false;
    bool tableTextVisible_ = false; // table text holds more than white space
};

} // namespace tablelib
