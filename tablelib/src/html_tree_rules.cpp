/*
 * Runs an HTML page through tree-construction rules, tracking the stack of open elements, the list
 * of active formatting entries, the open form and pending text. `read` pulls tokens from a
 * tokenizer, and `process` applies a one-shot line-feed skip and a step budget. `dispatch` then
 * sends each token either to the foreign-content rules or to the handler for the current `mode_`.
 * Handlers push and pop `open_`, switch `mode_` and set `reprocess_` to have the same token
 * handled again under the new mode. `original_` records where text and table-text modes return,
 * and the tokenizer is told after each token whether the current node is outside the HTML
 * namespace.
 */
#include "html_tree_rules.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace tablelib {
namespace {

using T = HtmlTag;
using Ns = HtmlNs;
using Mode = HtmlTreeRules::Mode;

// Added in place of a Null token, both in text mode and in foreign content.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Only these five ASCII characters count as white space here; vertical tab and non-ASCII spaces do
// not.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Returns the length of the white-space run at the start, e.g. 3 for "  \nab". Callers test
// `leadingSpace(t) == t.size()` for "all white space", which also holds for empty text.
size_t leadingSpace(std::string_view text) {
    size_t n = 0;
    while (n < text.size() && isSpace(text[n]))
        ++n;
    return n;
}

// Looks only at the tag value; callers that need an HTML heading check the namespace themselves.
bool isHeading(HtmlTag tag) {
    return html_one_of(tag, {T::H1, T::H2, T::H3, T::H4, T::H5, T::H6});
}

bool isStart(const HtmlToken &t) {
    return t.kind == HtmlTokenKind::StartTag;
}

bool isEnd(const HtmlToken &t) {
    return t.kind == HtmlTokenKind::EndTag;
}

// Quirks mode keeps a paragraph open around a table; a page without a
// doctype, or with an old one, is in it.
bool quirksDoctype(std::string_view doctype) {
    // White space before the name is skipped, so " html" is judged like "html".
    const size_t from = leadingSpace(doctype);
    std::string lowered;
    // ASCII-only lowercasing; bytes outside A-Z are copied unchanged.
    for (char c : doctype.substr(from))
        lowered.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : c);
    // The name must be exactly "html", followed by the end of the text or by white space. "htmlx"
    // gives quirks, and so does any text shorter than four characters, because the compare fails.
    if (lowered.compare(0, 4, "html") != 0 || (lowered.size() > 4 && !isSpace(lowered[4])))
        return true;
    // A plain "html" with no public identifier is not quirks.
    if (lowered.find("public") == std::string::npos)
        return false;
    // Four or more quote characters mean two quoted literals were given, e.g. html public "a" "b"
    // has four.
    const bool system = std::count(lowered.begin(), lowered.end(), '"') +
                            std::count(lowered.begin(), lowered.end(), '\'') >=
                        4;
    // Quirks unless the text mentions xhtml or strict, or mentions 4.01 together with a second
    // literal. So a 4.01 doctype with only one literal is still quirks.
    return lowered.find("xhtml") == std::string::npos &&
           lowered.find("strict") == std::string::npos &&
           !(lowered.find("4.01") != std::string::npos && system);
}

} // namespace

// `tokenizer_` points at a local object, so it is valid only during this call; `process` and the
// raw-text handlers rely on it and must not run outside `read`. Returns false when the rules
// refused the page.
bool HtmlTreeRules::read(std::string_view page) {
    HtmlTokenizer tokenizer(page);
    tokenizer_ = &tokenizer;
    HtmlToken token;
    do {
        // The End token is processed too, because the loop test comes after `process`; that pass
        // is what closes every open element in `dispatch`.
        tokenizer.next(token);
        process(token);
    } while (token.kind != HtmlTokenKind::End && !refused());
    tokenizer_ = nullptr;
    return !refused();
}

void HtmlTreeRules::process(HtmlToken &token) {
    // `ignoreLf_` applies only to the very next token, so it is cleared whatever kind that token
    // is.
    if (ignoreLf_) {
        ignoreLf_ = false;
        // Only a single leading line feed is dropped. A text token that held nothing else is
        // consumed entirely.
        if (token.kind == HtmlTokenKind::Chars && !token.text.empty() && token.text[0] == '\n') {
            token.text.remove_prefix(1);
            if (token.text.empty())
                return;
        }
    }
    // The tag is resolved once per token and kept in `tag_`, so every handler and every reprocess
    // pass sees the same value. Non-tag tokens get Unknown.
    tag_ = token.kind == HtmlTokenKind::StartTag || token.kind == HtmlTokenKind::EndTag
               ? html_tag(token.text)
               : T::Unknown;
    // Each dispatch pass costs one step against `stepBudget_`. For example, `<td>` met in table
    // mode inserts tbody and reprocesses, then inserts tr and reprocesses, then inserts the cell:
    // three passes, three steps. Once the budget is passed, the page is refused.
    do {
        if (++steps_ > stepBudget_) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
            // No page needs this many steps: the fuzzer reports the rule
            // that kept handing a token on.
            std::abort();
#endif
            refuse();
            return;
        }
        // Cleared before each pass so that only the handler of this pass can ask for another.
        reprocess_ = false;
        dispatch(token);
    } while (reprocess_ && !refused());
    // Tells the tokenizer the namespace of the node the next token will land in, once this token
    // has fully settled.
    tokenizer_->setForeign(!open_.empty() && current().ns != Ns::Html);
}

// Routes a token to `foreign()` only when the current node is non-HTML. Even then, text and most
// start tags go back to the mode rules at a MathML text point (mglyph and malignmark excepted), as
// do svg inside MathML annotation-xml, and start tags and text at an HTML point. End tokens always
// go to the mode rules.
bool HtmlTreeRules::foreignContent(const HtmlToken &t) const {
    if (open_.empty() || current().ns == Ns::Html || t.kind == HtmlTokenKind::End)
        return false;
    const HtmlElement &e = current();
    const bool text = t.kind == HtmlTokenKind::Chars || t.kind == HtmlTokenKind::Null;
    if (e.mathTextPoint() && ((isStart(t) && tag_ != T::Mglyph && tag_ != T::Malignmark) || text))
        return false;
    if (e.ns == Ns::MathMl && e.tag == T::AnnotationXml && isStart(t) && tag_ == T::Svg)
        return false;
    if (e.htmlPoint() && (isStart(t) || text))
        return false;
    return true;
}

void HtmlTreeRules::dispatch(HtmlToken &t) {
    // An End token pops every open element after flushing text. In `InTableText` it first goes to
    // `inTableText`, which flushes the collected text, returns to `original_` and reprocesses, so
    // the End arrives here again on the next pass.
    if (t.kind == HtmlTokenKind::End && mode_ != Mode::InTableText) {
        flush();
        while (!open_.empty())
            pop();
        return;
    }
    // This check comes after the End case so that foreign content can never hold back the final
    // pops.
    if (foreignContent(t)) {
        foreign(t);
        return;
    }
    inMode(t);
}

void HtmlTreeRules::inMode(HtmlToken &t) {
    // `AfterBody` and `AfterAfterBody` share one handler that treats them alike. `inFrameset`
    // reads `mode_` to tell its two modes apart.
    switch (mode_) {
    case Mode::Initial:
        return initial(t);
    case Mode::BeforeHead:
        return beforeHead(t);
    case Mode::InHead:
        return inHead(t);
    case Mode::InHeadNoscript:
        return inHeadNoscript(t);
    case Mode::AfterHead:
        return afterHead(t);
    case Mode::InBody:
        return inBody(t);
    case Mode::Text:
        return textMode(t);
    case Mode::InTable:
        return inTable(t);
    case Mode::InTableText:
        return inTableText(t);
    case Mode::InCaption:
        return inCaption(t);
    case Mode::InColumnGroup:
        return inColumnGroup(t);
    case Mode::InTableBody:
        return inTableBody(t);
    case Mode::InRow:
        return inRow(t);
    case Mode::InCell:
        return inCell(t);
    case Mode::InSelect:
        return inSelect(t);
    case Mode::InSelectInTable:
        return inSelectInTable(t);
    case Mode::AfterBody:
    case Mode::AfterAfterBody:
        return afterBody(t);
    case Mode::InFrameset:
    case Mode::AfterFrameset:
        return inFrameset(t);
    }
}

// Leading white space of a text goes where `space` says; true when the
// token is used up.
template <typename Space> bool takeLeadingSpace(HtmlToken &t, Space space) {
    // Non-text tokens return false so the caller goes on with its other rules. For "  x", the
    // callback gets "  " and "x" stays in `t.text` for later rules.
    if (t.kind != HtmlTokenKind::Chars)
        return false;
    const size_t n = leadingSpace(t.text);
    // The callback runs only for a non-empty run.
    if (n > 0)
        space(t.text.substr(0, n));
    t.text.remove_prefix(n);
    return t.text.empty();
}

void HtmlTreeRules::initial(HtmlToken &t) {
    // In the initial and before-head modes, leading white space is discarded rather than added as
    // text.
    if (takeLeadingSpace(t, [](std::string_view) {}))
        return;
    if (t.kind == HtmlTokenKind::Comment)
        return;
    if (t.kind == HtmlTokenKind::Doctype) {
        // `quirks_` is decided only by the doctype text; the doctype itself adds nothing.
        quirks_ = quirksDoctype(t.text);
        return;
    }
    if (isStart(t) && tag_ == T::Html) {
        insert(T::Html);
        mode_ = Mode::BeforeHead;
        return;
    }
    // End tags other than head, body, html and br are dropped. Those four fall through and imply
    // the html element like any other token.
    if (isEnd(t) && !html_one_of(tag_, {T::Head, T::Body, T::Html, T::Br}))
        return;
    // An implied html element is inserted, and the token is seen again in `BeforeHead`.
    insert(T::Html);
    mode_ = Mode::BeforeHead;
    reprocess_ = true;
}

void HtmlTreeRules::beforeHead(HtmlToken &t) {
    if (takeLeadingSpace(t, [](std::string_view) {}))
        return;
    if (t.kind == HtmlTokenKind::Comment || t.kind == HtmlTokenKind::Doctype)
        return;
    if (isStart(t) && tag_ == T::Html)
        return;
    if (isStart(t) && tag_ == T::Head) {
        insert(T::Head);
        mode_ = Mode::InHead;
        return;
    }
    if (isEnd(t) && !html_one_of(tag_, {T::Head, T::Body, T::Html, T::Br}))
        return;
    // An implied head is inserted, and the token is reprocessed in `InHead`.
    insert(T::Head);
    mode_ = Mode::InHead;
    reprocess_ = true;
}

// Returns true when the token needs no further handling. Leading white space is kept as text here,
// comments flush pending text, and a doctype is consumed with no effect. For text with non-space
// content, it returns false after the space has been added and removed.
bool HtmlTreeRules::takeSpaceCommentOrDoctype(HtmlToken &t) {
    if (takeLeadingSpace(t, [this](std::string_view s) { addText(s); }))
        return true;
    if (t.kind == HtmlTokenKind::Comment) {
        flush();
        return true;
    }
    return t.kind == HtmlTokenKind::Doctype;
}

// Also reached from after-head, body, noscript and select rules. `bodyStartTag` and
// `inHeadNoscript` set `mode_` to `InHead` first, while `afterHead` and `inSelect` call it with
// their own mode. The `mode_` checks below keep those callers from opening noscript or popping
// head.
void HtmlTreeRules::inHead(HtmlToken &t) {
    if (takeSpaceCommentOrDoctype(t))
        return;
    if (isStart(t)) {
        switch (tag_) {
        case T::Html:
        case T::Head:
            return;
        case T::Base:
        case T::Basefont:
        case T::Bgsound:
        case T::Link:
        case T::Meta:
            insertVoid(tag_);
            return;
        case T::Title:
            // `insertRawText` switches to `Text` mode with `original_` set to the caller's mode,
            // so the closing tag returns there.
            insertRawText(t, HtmlTextMode::Rcdata);
            return;
        case T::Noscript:
            // Outside head proper, noscript falls through to the end-of-head rules, which then
            // return at the mode check.
            if (mode_ != Mode::InHead)
                break;
            insert(T::Noscript);
            mode_ = Mode::InHeadNoscript;
            return;
        case T::Noframes:
        case T::Style:
        case T::Script:
            insertRawText(t, HtmlTextMode::Rawtext);
            return;
        default:
            break;
        }
    }
    if (isEnd(t) && tag_ == T::Head && mode_ == Mode::InHead) {
        pop();
        mode_ = Mode::AfterHead;
        return;
    }
    // Other end tags are dropped. Body, html and br end the head like any other token.
    if (isEnd(t) && !html_one_of(tag_, {T::Body, T::Html, T::Br}))
        return;
    if (mode_ != Mode::InHead)
        return; // a head element met in another mode
    // Anything else ends the head. For example, `<div>` in head pops head, then after-head implies
    // body, then body rules insert the div: three passes.
    pop();
    mode_ = Mode::AfterHead;
    reprocess_ = true;
}

void HtmlTreeRules::inHeadNoscript(HtmlToken &t) {
    if (isEnd(t) && tag_ == T::Noscript) {
        pop();
        mode_ = Mode::InHead;
        return;
    }
    // Only text made entirely of white space counts here. Mixed text goes to the fallback, which
    // closes noscript.
    const bool space = t.kind == HtmlTokenKind::Chars && leadingSpace(t.text) == t.text.size();
    if (space || t.kind == HtmlTokenKind::Comment ||
        (isStart(t) &&
         html_one_of(tag_, {T::Basefont, T::Bgsound, T::Link, T::Meta, T::Noframes, T::Style}))) {
        // Borrows the head rules under `InHead`, then puts the mode back. If those rules entered
        // `Text` mode (style, noframes), `original_` is redirected so the end tag returns to
        // noscript rather than to head.
        mode_ = Mode::InHead;
        inHead(t);
        if (mode_ == Mode::InHead)
            mode_ = Mode::InHeadNoscript;
        else if (mode_ == Mode::Text)
            original_ = Mode::InHeadNoscript;
        return;
    }
    // Head and noscript start tags, and every end tag except br, are dropped.
    if ((isStart(t) && html_one_of(tag_, {T::Head, T::Noscript})) || (isEnd(t) && tag_ != T::Br))
        return;
    // Anything else closes noscript and is reprocessed in head mode.
    pop();
    mode_ = Mode::InHead;
    reprocess_ = true;
}

void HtmlTreeRules::afterHead(HtmlToken &t) {
    if (takeSpaceCommentOrDoctype(t))
        return;
    if (isStart(t)) {
        switch (tag_) {
        case T::Html:
        case T::Head:
            return;
        case T::Body:
            insert(T::Body);
            mode_ = Mode::InBody;
            return;
        case T::Frameset:
            insert(T::Frameset);
            mode_ = Mode::InFrameset;
            return;
        case T::Base:
        case T::Basefont:
        case T::Bgsound:
        case T::Link:
        case T::Meta:
        case T::Noframes:
        case T::Script:
        case T::Style:
        case T::Title:
            // Handled by the head rules while `mode_` stays `AfterHead`. A raw-text element
            // therefore returns to `AfterHead` on its end tag.
            return inHead(t);
        default:
            break;
        }
    }
    if (isEnd(t) && !html_one_of(tag_, {T::Body, T::Html, T::Br}))
        return;
    // Anything else implies body and is reprocessed there.
    insert(T::Body);
    mode_ = Mode::InBody;
    reprocess_ = true;
}

void HtmlTreeRules::inBody(HtmlToken &t) {
    switch (t.kind) {
    case HtmlTokenKind::Null:
    case HtmlTokenKind::Doctype:
    case HtmlTokenKind::End:
        return;
    // Formatting entries closed earlier are reopened first, so the text lands inside them.
    case HtmlTokenKind::Chars:
        reopenFormatting();
        addText(t.text);
        return;
    case HtmlTokenKind::Comment:
        flush();
        return;
    case HtmlTokenKind::StartTag:
        return bodyStartTag(t, tag_);
    case HtmlTokenKind::EndTag:
        return bodyEndTag(t, tag_);
    }
}

void HtmlTreeRules::bodyStartTag(HtmlToken &t, HtmlTag tag) {
    switch (tag) {
    // These start tags are dropped in body.
    case T::Html:
    case T::Body:
    case T::Frameset:
    case T::Caption:
    case T::Col:
    case T::Colgroup:
    case T::Frame:
    case T::Head:
    case T::Tbody:
    case T::Td:
    case T::Tfoot:
    case T::Th:
    case T::Thead:
    case T::Tr:
        return;
    case T::Base:
    case T::Basefont:
    case T::Bgsound:
    case T::Link:
    case T::Meta:
    case T::Noframes:
    case T::Script:
    case T::Style:
    case T::Title: {
        // `mode_` is forced to `InHead` so the head rules accept the tag. If they entered `Text`
        // mode, the saved mode goes to `original_`; without that, the end tag would return to head
        // mode instead of here.
        const Mode mode = mode_;
        mode_ = Mode::InHead;
        inHead(t);
        if (mode_ == Mode::Text)
            original_ = mode;
        else
            mode_ = mode;
        return;
    }
    case T::Address:
    case T::Article:
    case T::Aside:
    case T::Blockquote:
    case T::Center:
    case T::Details:
    case T::Dir:
    case T::Div:
    case T::Dl:
    case T::Fieldset:
    case T::Figcaption:
    case T::Figure:
    case T::Footer:
    case T::Header:
    case T::Hgroup:
    case T::Main:
    case T::Menu:
    case T::Nav:
    case T::Ol:
    case T::P:
    case T::Section:
    case T::Summary:
    case T::Ul:
        // An open paragraph is closed before a block element opens.
        closeP();
        insert(tag);
        return;
    case T::H1:
    case T::H2:
    case T::H3:
    case T::H4:
    case T::H5:
    case T::H6:
        closeP();
        // Only the current node is checked: `<h1><h2>` gives siblings, but in `<h1><b><h2>` the h2
        // nests inside the b.
        if (current().ns == Ns::Html && isHeading(current().tag))
            pop();
        insert(tag);
        return;
    case T::Pre:
    case T::Listing:
        closeP();
        insert(tag);
        // `process` drops one line feed at the start of the next token.
        ignoreLf_ = true;
        return;
    case T::Form:
        // A nonzero `formId_` means a form is open, and a nested form start tag is dropped.
        // Otherwise `formId_` takes the new element's id.
        if (formId_)
            return;
        closeP();
        insert(tag);
        formId_ = current().id;
        return;
    case T::Li:
    case T::Dd:
    case T::Dt: {
        // Walks the stack from the top. A matching li (or dd/dt for either of those) gets implied
        // end tags and is popped. The walk stops at a special element other than address, div or
        // p. For `<li><p>x<li>`, the p is passed over, the first li is found, the p is closed and
        // the li popped.
        for (size_t k = open_.size(); k-- > 0;) {
            const HtmlElement &e = open_[k];
            const bool match = tag == T::Li ? e.is({T::Li}) : e.is({T::Dd, T::Dt});
            if (match) {
                const HtmlTag found = e.tag;
                generateImpliedEndTags(found);
                popUntil(found);
                break;
            }
            if (e.special() && !e.is({T::Address, T::Div, T::P}))
                break;
        }
        closeP();
        insert(tag);
        return;
    }
    case T::Plaintext:
        closeP();
        insert(tag);
        // The tokenizer reads everything after this in Plaintext mode.
        tokenizer_->readTextOf("plaintext", HtmlTextMode::Plaintext);
        return;
    case T::Button:
        // An open button in scope is closed first, so buttons never nest.
        if (inScope(T::Button, html_default_boundary)) {
            generateImpliedEndTags();
            popUntil(T::Button);
        }
        reopenFormatting();
        insert(tag);
        return;
    case T::A:
        // Scans active formatting entries back to the last marker, an entry with tag Unknown. An
        // `a` found there is closed by `adoptionAgency`, or by the generic end-tag rule when that
        // returns false. Its entry and element are then removed by id, in case they outlived that
        // step. The id is used because indices shift as both lists change.
        for (size_t k = formatting_.size(); k-- > 0 && formatting_[k].tag != T::Unknown;) {
            if (formatting_[k].tag != T::A)
                continue;
            const uint32_t id = formatting_[k].id;
            if (!adoptionAgency(T::A))
                anyOtherEndTag(T::A);
            for (size_t j = formatting_.size(); j-- > 0;) {
                if (formatting_[j].id == id) {
                    formatting_.erase(formatting_.begin() + std::ptrdiff_t(j));
                    break;
                }
            }
            removeFromStack(id);
            break;
        }
        reopenFormatting();
        insert(tag);
        pushFormatting(tag, t.attributes);
        return;
    case T::B:
    case T::Big:
    case T::Code:
    case T::Em:
    case T::Font:
    case T::I:
    case T::S:
    case T::Small:
    case T::Strike:
    case T::Strong:
    case T::Tt:
    case T::U:
        reopenFormatting();
        insert(tag);
        pushFormatting(tag, t.attributes);
        return;
    case T::Nobr:
        reopenFormatting();
        // An open nobr in scope is closed, and formatting is reopened before the new one is
        // inserted.
        if (inScope(T::Nobr, html_default_boundary)) {
            if (!adoptionAgency(T::Nobr))
                anyOtherEndTag(T::Nobr);
            reopenFormatting();
        }
        insert(tag);
        pushFormatting(tag, t.attributes);
        return;
    case T::Applet:
    case T::Marquee:
    case T::Object:
        reopenFormatting();
        insert(tag);
        // The marker bounds formatting reconstruction to inside this element; the matching end tag
        // clears back to it.
        pushMarker();
        return;
    case T::Table:
        // In quirks mode the table does not close an open p, so it nests inside the paragraph.
        if (!quirks_)
            closeP();
        insert(tag);
        mode_ = Mode::InTable;
        return;
    case T::Area:
    case T::Br:
    case T::Embed:
    case T::Img:
    case T::Image:
    case T::Keygen:
    case T::Wbr:
    case T::Input:
        reopenFormatting();
        // An image start tag is stored as img.
        insertVoid(tag == T::Image ? T::Img : tag);
        return;
    case T::Param:
    case T::Source:
    case T::Track:
        insertVoid(tag);
        return;
    case T::Hr:
        closeP();
        insertVoid(tag);
        return;
    case T::Textarea:
        insertRawText(t, HtmlTextMode::Rcdata);
        // Set after `insertRawText`, so the line feed check applies to the first text token inside
        // the textarea.
        ignoreLf_ = true;
        return;
    case T::Xmp:
        closeP();
        reopenFormatting();
        insertRawText(t, HtmlTextMode::Rawtext);
        return;
    case T::Iframe:
    case T::Noembed:
        insertRawText(t, HtmlTextMode::Rawtext);
        return;
    case T::Select: {
        reopenFormatting();
        insert(tag);
        // Reached from table handlers through `inBody` with `mode_` unchanged, so a select inside
        // a table gets the mode in which table tags close it.
        const bool table = mode_ == Mode::InTable || mode_ == Mode::InCaption ||
                           mode_ == Mode::InTableBody || mode_ == Mode::InRow ||
                           mode_ == Mode::InCell;
        mode_ = table ? Mode::InSelectInTable : Mode::InSelect;
        return;
    }
    case T::Optgroup:
    case T::Option:
        if (currentIs(T::Option))
            pop();
        reopenFormatting();
        insert(tag);
        return;
    case T::Math:
    case T::Svg:
        reopenFormatting();
        insert(tag, tag == T::Svg ? Ns::Svg : Ns::MathMl);
        // A self-closing svg or math element is popped at once and holds no children.
        if (t.selfClosing)
            pop();
        return;
    default:
        reopenFormatting();
        insert(tag);
        return;
    }
}

void HtmlTreeRules::bodyEndTag(HtmlToken &, HtmlTag tag) {
    switch (tag) {
    case T::Body:
    case T::Html:
        // Both tags need body in scope. `</body>` is consumed, while `</html>` is reprocessed in
        // after-body, which moves on to `AfterAfterBody`.
        if (!inScope(T::Body, html_default_boundary))
            return;
        mode_ = Mode::AfterBody;
        reprocess_ = tag == T::Html;
        return;
    case T::Address:
    case T::Article:
    case T::Aside:
    case T::Blockquote:
    case T::Button:
    case T::Center:
    case T::Details:
    case T::Dir:
    case T::Div:
    case T::Dl:
    case T::Fieldset:
    case T::Figcaption:
    case T::Figure:
    case T::Footer:
    case T::Header:
    case T::Hgroup:
    case T::Listing:
    case T::Main:
    case T::Menu:
    case T::Nav:
    case T::Ol:
    case T::Pre:
    case T::Section:
    case T::Summary:
    case T::Ul:
        if (!inScope(tag, html_default_boundary))
            return;
        generateImpliedEndTags();
        popUntil(tag);
        return;
    case T::Form: {
        const uint32_t id = formId_;
        // `formId_` is cleared even when no element is closed below.
        formId_ = 0;
        if (!id || !onStack(id))
            return;
        size_t k = open_.size();
        // The form may sit anywhere on the stack; a default boundary above it cancels the close.
        // Otherwise it is removed from its place, not only from the top.
        while (k-- > 0 && open_[k].id != id) {
            if (html_default_boundary(open_[k]))
                return;
        }
        generateImpliedEndTags();
        removeFromStack(id);
        return;
    }
    case T::P:
        // Without a p in button scope, an empty p is inserted so that `closeP` has one to close.
        if (!inScope(T::P, html_button_boundary))
            insert(T::P);
        closeP();
        return;
    case T::Li:
        if (!inScope(T::Li, html_list_item_boundary))
            return;
        generateImpliedEndTags(T::Li);
        popUntil(T::Li);
        return;
    case T::Dd:
    case T::Dt:
        if (!inScope(tag, html_default_boundary))
            return;
        generateImpliedEndTags(tag);
        popUntil(tag);
        return;
    case T::H1:
    case T::H2:
    case T::H3:
    case T::H4:
    case T::H5:
    case T::H6: {
        bool found = false;
        // Any heading end tag closes any open heading, so `</h2>` closes an open h1. The search
        // stops at a default boundary.
        for (size_t k = open_.size(); k-- > 0;) {
            if (open_[k].ns == Ns::Html && isHeading(open_[k].tag)) {
                found = true;
                break;
            }
            if (html_default_boundary(open_[k]))
                break;
        }
        if (!found)
            return;
        generateImpliedEndTags();
        // Pops up to and including the first HTML heading.
        while (!open_.empty()) {
            const bool heading = current().ns == Ns::Html && isHeading(current().tag);
            pop();
            if (heading)
                break;
        }
        return;
    }
    case T::A:
    case T::B:
    case T::Big:
    case T::Code:
    case T::Em:
    case T::Font:
    case T::I:
    case T::Nobr:
    case T::S:
    case T::Small:
    case T::Strike:
    case T::Strong:
    case T::Tt:
    case T::U:
        // A false return falls back to the generic end-tag rule.
        if (!adoptionAgency(tag))
            anyOtherEndTag(tag);
        return;
    case T::Applet:
    case T::Marquee:
    case T::Object:
        if (!inScope(tag, html_default_boundary))
            return;
        generateImpliedEndTags();
        popUntil(tag);
        clearFormattingToMarker();
        return;
    case T::Br:
        // `</br>` is treated as a br start tag.
        reopenFormatting();
        insertVoid(T::Br);
        return;
    default:
        anyOtherEndTag(tag);
        return;
    }
}

void HtmlTreeRules::textMode(HtmlToken &t) {
    // Null becomes the replacement text. Any end tag closes the raw-text element and returns to
    // `original_`. Other tokens are dropped.
    if (t.kind == HtmlTokenKind::Chars) {
        addText(t.text);
    } else if (t.kind == HtmlTokenKind::Null) {
        addText(kReplacement);
    } else if (isEnd(t)) {
        pop();
        mode_ = original_;
    }
}

void HtmlTreeRules::inTable(HtmlToken &t) {
    // Text is not handled here. The mode is saved, visibility reset, and the same token is
    // reprocessed in `InTableText`, which collects it.
    if (t.kind == HtmlTokenKind::Chars) {
        flush();
        original_ = mode_;
        mode_ = Mode::InTableText;
        tableTextVisible_ = false;
        reprocess_ = true;
        return;
    }
    if (t.kind == HtmlTokenKind::Null || t.kind == HtmlTokenKind::Doctype)
        return;
    if (t.kind == HtmlTokenKind::Comment) {
        flush();
        return;
    }
    if (isStart(t)) {
        switch (tag_) {
        case T::Caption:
            // Pops back to a table, html or template element before inserting a table part.
            clearStackBackTo({T::Table, T::Html, T::Template});
            pushMarker();
            insert(T::Caption);
            mode_ = Mode::InCaption;
            return;
        case T::Colgroup:
            clearStackBackTo({T::Table, T::Html, T::Template});
            insert(T::Colgroup);
            mode_ = Mode::InColumnGroup;
            return;
        case T::Col:
            clearStackBackTo({T::Table, T::Html, T::Template});
            // A col with no colgroup implies one, then is reprocessed inside it.
            insert(T::Colgroup);
            mode_ = Mode::InColumnGroup;
            reprocess_ = true;
            return;
        case T::Tbody:
        case T::Tfoot:
        case T::Thead:
            clearStackBackTo({T::Table, T::Html, T::Template});
            insert(tag_);
            mode_ = Mode::InTableBody;
            return;
        case T::Td:
        case T::Th:
        case T::Tr:
            clearStackBackTo({T::Table, T::Html, T::Template});
            // A cell or row with no section implies tbody, then is reprocessed.
            insert(T::Tbody);
            mode_ = Mode::InTableBody;
            reprocess_ = true;
            return;
        case T::Table:
            // A nested table start tag closes the current table when one is in table scope.
            // `resetMode` picks the mode from what remains, and the tag is reprocessed.
            if (!inScope(T::Table, html_table_boundary))
                return;
            popUntil(T::Table);
            resetMode();
            reprocess_ = true;
            return;
        case T::Style:
        case T::Script:
            // Body rules send these to the head rules; the raw-text end tag returns to `InTable`.
            return bodyStartTag(t, tag_);
        case T::Input:
            // Only a hidden input stays directly in the table. Any other input falls through to
            // the foster path.
            if (!html_value_is(html_attribute(t.attributes, "type"), "hidden"))
                break;
            insertVoid(T::Input);
            return;
        case T::Form:
            if (formId_)
                return;
            // `formId_` is set from `nextId_` before the element is inserted, so later form start
            // tags are dropped as in body.
            formId_ = nextId_;
            insertVoid(T::Form);
            return;
        default:
            break;
        }
    }
    if (isEnd(t)) {
        if (tag_ == T::Table) {
            if (!inScope(T::Table, html_table_boundary))
                return;
            popUntil(T::Table);
            resetMode();
            return;
        }
        if (html_one_of(tag_, {T::Body, T::Caption, T::Col, T::Colgroup, T::Html, T::Tbody, T::Td,
                               T::Tfoot, T::Th, T::Thead, T::Tr}))
            return;
    }
    // Everything else goes through the body rules with `fosterInsertions_` set for that call only.
    // It is cleared right after, so later tokens are not affected.
    fosterInsertions_ = true;
    inBody(t);
    fosterInsertions_ = false;
}

void HtmlTreeRules::inTableText(HtmlToken &t) {
    if (t.kind == HtmlTokenKind::Null)
        return;
    if (t.kind == HtmlTokenKind::Chars) {
        // Remembers whether any collected run had a non-space character.
        tableTextVisible_ = tableTextVisible_ || std::any_of(t.text.begin(), t.text.end(),
                                                             [](char c) { return !isSpace(c); });
        text_ += t.text;
        return;
    }
    // On the first non-text token, the collected text is written out. Visible text is flushed with
    // `fosterInsertions_` set, after reopening formatting. For `<table> x <tr>`, " x " takes that
    // path, while `<table>\n<tr>` takes the plain flush. The mode then returns and the token is
    // reprocessed.
    if (tableTextVisible_) {
        fosterInsertions_ = true;
        reopenFormatting();
        flush();
        fosterInsertions_ = false;
    } else {
        flush();
    }
    mode_ = original_;
    reprocess_ = true;
}

void HtmlTreeRules::inCaption(HtmlToken &t) {
    const bool ends = (isEnd(t) && html_one_of(tag_, {T::Caption, T::Table})) ||
                      (isStart(t) && html_one_of(tag_, {T::Caption, T::Col, T::Colgroup, T::Tbody,
                                                        T::Td, T::Tfoot, T::Th, T::Thead, T::Tr}));
    // These tokens close the caption only if one is in table scope, and are dropped otherwise.
    // Formatting is cleared to the caption's marker. Only `</caption>` is consumed; the rest are
    // reprocessed in `InTable`.
    if (ends) {
        if (!inScope(T::Caption, html_table_boundary))
            return;
        generateImpliedEndTags();
        popUntil(T::Caption);
        clearFormattingToMarker();
        mode_ = Mode::InTable;
        reprocess_ = !(isEnd(t) && tag_ == T::Caption);
        return;
    }
    if (isEnd(t) && html_one_of(tag_, {T::Body, T::Col, T::Colgroup, T::Html, T::Tbody, T::Td,
                                       T::Tfoot, T::Th, T::Thead, T::Tr}))
        return;
    inBody(t);
}

void HtmlTreeRules::inColumnGroup(HtmlToken &t) {
    // Leading white space stays in the group. The rest of a mixed text token closes the group
    // below and is reprocessed in table mode.
    if (takeSpaceCommentOrDoctype(t))
        return;
    if (isStart(t) && tag_ == T::Html)
        return inBody(t);
    if (isStart(t) && tag_ == T::Col) {
        insertVoid(T::Col);
        return;
    }
    if (isEnd(t) && tag_ == T::Colgroup) {
        // `</colgroup>` pops only when a colgroup is current; otherwise it is dropped.
        if (currentIs(T::Colgroup)) {
            pop();
            mode_ = Mode::InTable;
        }
        return;
    }
    if (isEnd(t) && tag_ == T::Col)
        return;
    // When the current node is not a colgroup, the token is dropped instead of popping and
    // reprocessing.
    if (!currentIs(T::Colgroup))
        return;
    pop();
    mode_ = Mode::InTable;
    reprocess_ = true;
}

void HtmlTreeRules::inTableBody(HtmlToken &t) {
    const std::initializer_list<HtmlTag> context = {T::Tbody, T::Tfoot, T::Thead, T::Html,
                                                    T::Template};
    // A tr start tag opens a row, while th and td imply a tr and are reprocessed in row mode.
    if (isStart(t) && tag_ == T::Tr) {
        clearStackBackTo(context);
        insert(T::Tr);
        mode_ = Mode::InRow;
        return;
    }
    if (isStart(t) && (tag_ == T::Th || tag_ == T::Td)) {
        clearStackBackTo(context);
        insert(T::Tr);
        mode_ = Mode::InRow;
        reprocess_ = true;
        return;
    }
    // A section end tag needs that section in table scope; it clears back to the section and pops
    // it.
    if (isEnd(t) && html_one_of(tag_, {T::Tbody, T::Tfoot, T::Thead})) {
        if (!inScope(tag_, html_table_boundary))
            return;
        clearStackBackTo(context);
        pop();
        mode_ = Mode::InTable;
        return;
    }
    if ((isStart(t) &&
         html_one_of(tag_, {T::Caption, T::Col, T::Colgroup, T::Tbody, T::Tfoot, T::Thead})) ||
        (isEnd(t) && tag_ == T::Table)) {
        // Needs some section in scope. That section is closed, and the token is reprocessed in
        // `InTable`.
        if (!inScope(T::Tbody, html_table_boundary) && !inScope(T::Thead, html_table_boundary) &&
            !inScope(T::Tfoot, html_table_boundary))
            return;
        clearStackBackTo(context);
        pop();
        mode_ = Mode::InTable;
        reprocess_ = true;
        return;
    }
    if (isEnd(t) &&
        html_one_of(tag_, {T::Body, T::Caption, T::Col, T::Colgroup, T::Html, T::Td, T::Th, T::Tr}))
        return;
    inTable(t);
}

void HtmlTreeRules::inRow(HtmlToken &t) {
    const std::initializer_list<HtmlTag> context = {T::Tr, T::Html, T::Template};
    // The marker is pushed after the cell is inserted, so formatting opened inside the cell is
    // cleared when it closes.
    if (isStart(t) && (tag_ == T::Th || tag_ == T::Td)) {
        clearStackBackTo(context);
        insertCell(tag_, t.attributes);
        mode_ = Mode::InCell;
        pushMarker();
        return;
    }
    const bool endRow = isEnd(t) && tag_ == T::Tr;
    const bool endsRow = (isStart(t) && html_one_of(tag_, {T::Caption, T::Col, T::Colgroup,
                                                           T::Tbody, T::Tfoot, T::Thead, T::Tr})) ||
                         (isEnd(t) && tag_ == T::Table);
    const bool endsBody = isEnd(t) && html_one_of(tag_, {T::Tbody, T::Tfoot, T::Thead});
    // A section end tag needs both its section and a tr in scope. Only `</tr>` is consumed; the
    // others close the row and are reprocessed in `InTableBody`.
    if (endRow || endsRow || endsBody) {
        if (endsBody && !inScope(tag_, html_table_boundary))
            return;
        if (!inScope(T::Tr, html_table_boundary))
            return;
        clearStackBackTo(context);
        pop();
        mode_ = Mode::InTableBody;
        reprocess_ = !endRow;
        return;
    }
    if (isEnd(t) &&
        html_one_of(tag_, {T::Body, T::Caption, T::Col, T::Colgroup, T::Html, T::Td, T::Th}))
        return;
    inTable(t);
}

void HtmlTreeRules::inCell(HtmlToken &t) {
    // A cell end tag needs that same tag in table scope. It pops to it, clears formatting to the
    // cell's marker and returns to row mode.
    if (isEnd(t) && (tag_ == T::Td || tag_ == T::Th)) {
        if (!inScope(tag_, html_table_boundary))
            return;
        generateImpliedEndTags();
        popUntil(tag_);
        clearFormattingToMarker();
        mode_ = Mode::InRow;
        return;
    }
    if (isStart(t) && html_one_of(tag_, {T::Caption, T::Col, T::Colgroup, T::Tbody, T::Td, T::Tfoot,
                                         T::Th, T::Thead, T::Tr})) {
        // Needs some cell in scope. `closeCell` pops whichever cell is open, and the token is
        // reprocessed in row mode.
        if (!inScope(T::Td, html_table_boundary) && !inScope(T::Th, html_table_boundary))
            return;
        closeCell();
        reprocess_ = true;
        return;
    }
    if (isEnd(t) && html_one_of(tag_, {T::Body, T::Caption, T::Col, T::Colgroup, T::Html}))
        return;
    // These end tags close the cell only when the tag itself is in table scope, then are
    // reprocessed.
    if (isEnd(t) && html_one_of(tag_, {T::Table, T::Tbody, T::Tfoot, T::Thead, T::Tr})) {
        if (!inScope(tag_, html_table_boundary))
            return;
        closeCell();
        reprocess_ = true;
        return;
    }
    // Everything else follows the body rules inside the cell.
    inBody(t);
}

void HtmlTreeRules::inSelect(HtmlToken &t) {
    switch (t.kind) {
    case HtmlTokenKind::Chars:
        addText(t.text);
        return;
    case HtmlTokenKind::Comment:
        flush();
        return;
    case HtmlTokenKind::StartTag:
        switch (tag_) {
        case T::Option:
            // A new option closes an open option first.
            if (currentIs(T::Option))
                pop();
            insert(T::Option);
            return;
        case T::Optgroup:
            if (currentIs(T::Option))
                pop();
            if (currentIs(T::Optgroup))
                pop();
            insert(T::Optgroup);
            return;
        case T::Select:
        case T::Input:
        case T::Keygen:
        case T::Textarea:
            // These tags close the select when one is in select scope. A nested select start tag
            // is consumed like `</select>`; input, keygen and textarea are reprocessed in the mode
            // `resetMode` picks.
            if (!inScope(T::Select, html_select_boundary))
                return;
            popUntil(T::Select);
            resetMode();
            reprocess_ = tag_ != T::Select;
            return;
        case T::Script:
            // `mode_` is still `InSelect`, so the script's end tag returns here.
            return inHead(t);
        default:
            return;
        }
    case HtmlTokenKind::EndTag:
        switch (tag_) {
        case T::Optgroup:
            // With an option directly above an optgroup, e.g. stack [..., optgroup, option], both
            // are closed.
            if (currentIs(T::Option) && open_.size() > 1 &&
                open_[open_.size() - 2].is({T::Optgroup}))
                pop();
            if (currentIs(T::Optgroup))
                pop();
            return;
        case T::Option:
            if (currentIs(T::Option))
                pop();
            return;
        case T::Select:
            if (!inScope(T::Select, html_select_boundary))
                return;
            popUntil(T::Select);
            resetMode();
            return;
        default:
            return;
        }
    default:
        // Null and doctype tokens, and tags not listed above, are dropped.
        return;
    }
}

void HtmlTreeRules::inSelectInTable(HtmlToken &t) {
    const bool tableTag = html_one_of(
        tag_, {T::Caption, T::Table, T::Tbody, T::Tfoot, T::Thead, T::Tr, T::Td, T::Th});
    // Table start tags always close the select and are reprocessed. Table end tags do so only when
    // that tag is in table scope; otherwise they are dropped.
    if (tableTag && (isStart(t) || (isEnd(t) && inScope(tag_, html_table_boundary)))) {
        popUntil(T::Select);
        resetMode();
        reprocess_ = true;
        return;
    }
    if (tableTag && isEnd(t))
        return;
    inSelect(t);
}

void HtmlTreeRules::afterBody(HtmlToken &t) {
    // White-space-only text, including empty text, goes to the body rules.
    if (t.kind == HtmlTokenKind::Chars && leadingSpace(t.text) == t.text.size())
        return inBody(t);
    if (t.kind == HtmlTokenKind::Comment) {
        flush();
        return;
    }
    if (t.kind == HtmlTokenKind::Doctype || (isStart(t) && tag_ == T::Html))
        return;
    if (isEnd(t) && tag_ == T::Html) {
        mode_ = Mode::AfterAfterBody;
        return;
    }
    // Anything else returns to body mode and is reprocessed there.
    mode_ = Mode::InBody;
    reprocess_ = true;
}

void HtmlTreeRules::inFrameset(HtmlToken &t) {
    if (t.kind == HtmlTokenKind::Comment) {
        flush();
        return;
    }
    // In `InFrameset`, framesets nest and `</frameset>` pops unless the current node is html. When
    // the node left on top is not a frameset, the mode becomes `AfterFrameset`.
    if (mode_ == Mode::InFrameset && isStart(t) && tag_ == T::Frameset) {
        insert(T::Frameset);
    } else if (mode_ == Mode::InFrameset && isEnd(t) && tag_ == T::Frameset) {
        if (currentIs(T::Html))
            return;
        pop();
        if (!currentIs(T::Frameset))
            mode_ = Mode::AfterFrameset;
    } else if (mode_ == Mode::InFrameset && isStart(t) && tag_ == T::Frame) {
        insertVoid(T::Frame);
    } else if (isStart(t) && tag_ == T::Noframes) {
        insertRawText(t, HtmlTextMode::Rawtext);
    }
}

void HtmlTreeRules::foreign(HtmlToken &t) {
    switch (t.kind) {
    case HtmlTokenKind::Null:
        addText(kReplacement);
        return;
    case HtmlTokenKind::Chars:
        addText(t.text);
        return;
    case HtmlTokenKind::Comment:
        flush();
        return;
    case HtmlTokenKind::StartTag: {
        // These start tags, and a font carrying color, face or size, leave foreign content.
        // Elements are popped until the current node is HTML or an integration point, and the
        // token is reprocessed under the mode rules.
        const bool breakout =
            html_one_of(tag_, {T::B,       T::Big,  T::Blockquote, T::Body,  T::Br,   T::Center,
                               T::Code,    T::Dd,   T::Div,        T::Dl,    T::Dt,   T::Em,
                               T::Embed,   T::H1,   T::H2,         T::H3,    T::H4,   T::H5,
                               T::H6,      T::Head, T::Hr,         T::I,     T::Img,  T::Li,
                               T::Listing, T::Menu, T::Meta,       T::Nobr,  T::Ol,   T::P,
                               T::Pre,     T::Ruby, T::S,          T::Small, T::Span, T::Strong,
                               T::Strike,  T::Sub,  T::Sup,        T::Table, T::Tt,   T::U,
                               T::Ul,      T::Var}) ||
            (tag_ == T::Font &&
             (html_attribute(t.attributes, "color") || html_attribute(t.attributes, "face") ||
              html_attribute(t.attributes, "size")));
        if (breakout) {
            while (!open_.empty() && current().ns != Ns::Html && !current().mathTextPoint() &&
                   !current().htmlPoint())
                pop();
            reprocess_ = true;
            return;
        }
        // `foreignContent` only routes here with a non-empty stack whose current node is non-HTML,
        // so `current()` exists. The new element takes that node's namespace.
        insert(tag_, current().ns);
        if (t.selfClosing)
            pop();
        return;
    }
    case HtmlTokenKind::EndTag:
        // Walks from the top down to index 1, comparing tags only. A match pops it and everything
        // above. For stack [html, body, svg, g]: `</g>` pops the g. `</p>` passes g and svg, then
        // finds the HTML body below svg and hands off to the mode rules.
        for (size_t k = open_.size(); k-- > 1;) {
            if (open_[k].tag == tag_) {
                while (open_.size() > k)
                    pop();
                return;
            }
            // Back to the rules of the mode, whichever it is: the in-body
            // rules move an html end tag on to after body and see it again
            // from here, so giving it to them once more would never end.
            if (open_[k - 1].ns == Ns::Html)
                return inMode(t);
        }
        return;
    default:
        return;
    }
}

void HtmlTreeRules::insertRawText(HtmlToken &t, HtmlTextMode mode) {
    // Inserts the element, then has the tokenizer read text up to the end tag named by the token.
    // The caller's mode is saved in `original_`.
    insert(tag_);
    tokenizer_->readTextOf(t.text, mode);
    original_ = mode_;
    mode_ = Mode::Text;
}

void HtmlTreeRules::resetMode() {
    // Walks the stack from the top, and the first recognized HTML element decides the mode.
    // Non-HTML entries are passed over, except at the bottom, where they give body mode. After
    // `</select>` leaves [html, body, table, tbody, tr, td], the td gives `InCell`.
    for (size_t k = open_.size(); k-- > 0;) {
        const HtmlElement &e = open_[k];
        const bool last = k == 0;
        if (e.ns != Ns::Html) {
            if (last)
                mode_ = Mode::InBody;
            if (last)
                return;
            continue;
        }
        switch (e.tag) {
        case T::Select:
            mode_ = Mode::InSelect;
            return;
        case T::Td:
        case T::Th:
            // A cell at the very bottom of the stack gives body mode rather than cell mode.
            mode_ = last ? Mode::InBody : Mode::InCell;
            return;
        case T::Tr:
            mode_ = Mode::InRow;
            return;
        case T::Tbody:
        case T::Thead:
        case T::Tfoot:
            mode_ = Mode::InTableBody;
            return;
        case T::Caption:
            mode_ = Mode::InCaption;
            return;
        case T::Colgroup:
            mode_ = Mode::InColumnGroup;
            return;
        case T::Table:
            mode_ = Mode::InTable;
            return;
        // A head found here gives body mode, not head mode.
        case T::Head:
        case T::Body:
            mode_ = Mode::InBody;
            return;
        case T::Frameset:
            mode_ = Mode::InFrameset;
            return;
        case T::Html:
            mode_ = Mode::BeforeHead;
            return;
        default:
            if (last) {
                mode_ = Mode::InBody;
                return;
            }
        }
    }
    // An empty stack ends in body mode.
    mode_ = Mode::InBody;
}

void HtmlTreeRules::closeCell() {
    // Callers check that a td or th is in scope first. This pops until one cell has been popped,
    // then clears formatting back to the marker pushed with that cell.
    generateImpliedEndTags();
    while (!open_.empty()) {
        const bool cell = current().is({T::Td, T::Th});
        pop();
        if (cell)
            break;
    }
    clearFormattingToMarker();
    mode_ = Mode::InRow;
}

} // namespace tablelib
