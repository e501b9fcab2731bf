#include "html_tree_rules.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace tablelib {
namespace {

using T = HtmlTag;
using Ns = HtmlTreeRules::Ns;
using Mode = HtmlTreeRules::Mode;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool oneOf(HtmlTag tag, std::initializer_list<HtmlTag> tags) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

size_t leadingSpace(std::string_view text) {
    size_t n = 0;
    while (n < text.size() && isSpace(text[n]))
        ++n;
    return n;
}

bool isHeading(HtmlTag tag) {
    return oneOf(tag, {T::H1, T::H2, T::H3, T::H4, T::H5, T::H6});
}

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

template <typename E> bool isMathTextPoint(const E &e) {
    return e.ns == Ns::MathMl && oneOf(e.tag, {T::Mi, T::Mo, T::Mn, T::Ms, T::Mtext});
}

template <typename E> bool isHtmlPoint(const E &e) {
    return e.ns == Ns::Svg && oneOf(e.tag, {T::Foreignobject, T::Desc, T::Title});
}

template <typename E> bool isSpecial(const E &e) {
    if (e.ns == Ns::Html)
        return isSpecialHtml(e.tag);
    return isMathTextPoint(e) || isHtmlPoint(e) ||
           (e.ns == Ns::MathMl && e.tag == T::AnnotationXml);
}

template <typename E> bool isHtml(const E &e, std::initializer_list<HtmlTag> tags) {
    return e.ns == Ns::Html && oneOf(e.tag, tags);
}

template <typename E> bool defaultBoundary(const E &e) {
    return isHtml(e, {T::Applet, T::Caption, T::Html, T::Table, T::Td, T::Th, T::Marquee, T::Object,
                      T::Template}) ||
           isMathTextPoint(e) || isHtmlPoint(e) ||
           (e.ns == Ns::MathMl && e.tag == T::AnnotationXml);
}

template <typename E> bool listItemBoundary(const E &e) {
    return defaultBoundary(e) || isHtml(e, {T::Ol, T::Ul});
}

template <typename E> bool buttonBoundary(const E &e) {
    return defaultBoundary(e) || isHtml(e, {T::Button});
}

template <typename E> bool tableBoundary(const E &e) {
    return isHtml(e, {T::Html, T::Table, T::Template});
}

template <typename E> bool selectBoundary(const E &e) {
    return !isHtml(e, {T::Optgroup, T::Option});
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

bool isStart(const HtmlToken &t) {
    return t.kind == HtmlTokenKind::StartTag;
}

bool isEnd(const HtmlToken &t) {
    return t.kind == HtmlTokenKind::EndTag;
}

// Quirks mode keeps a paragraph open around a table; a page without a
// doctype, or with an old one, is in it.
bool quirksDoctype(std::string_view doctype) {
    const size_t from = leadingSpace(doctype);
    std::string lowered;
    for (char c : doctype.substr(from))
        lowered.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : c);
    if (lowered.compare(0, 4, "html") != 0 || (lowered.size() > 4 && !isSpace(lowered[4])))
        return true;
    if (lowered.find("public") == std::string::npos)
        return false;
    const bool system = std::count(lowered.begin(), lowered.end(), '"') +
                            std::count(lowered.begin(), lowered.end(), '\'') >=
                        4;
    return lowered.find("xhtml") == std::string::npos &&
           lowered.find("strict") == std::string::npos &&
           !(lowered.find("4.01") != std::string::npos && system);
}

} // namespace

bool HtmlTreeRules::read(std::string_view page) {
    HtmlTokenizer tokenizer(page);
    tokenizer_ = &tokenizer;
    HtmlToken token;
    do {
        tokenizer.next(token);
        process(token);
    } while (token.kind != HtmlTokenKind::End && !refused_);
    tokenizer_ = nullptr;
    return !refused_;
}

void HtmlTreeRules::process(HtmlToken &token) {
    if (ignoreLf_) {
        ignoreLf_ = false;
        if (token.kind == HtmlTokenKind::Chars && !token.text.empty() && token.text[0] == '\n') {
            token.text.remove_prefix(1);
            if (token.text.empty())
                return;
        }
    }
    tag_ = token.kind == HtmlTokenKind::StartTag || token.kind == HtmlTokenKind::EndTag
               ? html_tag(token.text)
               : T::Unknown;
    do {
        reprocess_ = false;
        dispatch(token);
    } while (reprocess_ && !refused_);
    tokenizer_->setForeign(!open_.empty() && current().ns != Ns::Html);
}

bool HtmlTreeRules::foreignContent(const HtmlToken &t) const {
    if (open_.empty() || current().ns == Ns::Html || t.kind == HtmlTokenKind::End)
        return false;
    const Element &e = current();
    const bool text = t.kind == HtmlTokenKind::Chars || t.kind == HtmlTokenKind::Null;
    if (isMathTextPoint(e) && ((isStart(t) && tag_ != T::Mglyph && tag_ != T::Malignmark) || text))
        return false;
    if (e.ns == Ns::MathMl && e.tag == T::AnnotationXml && isStart(t) && tag_ == T::Svg)
        return false;
    if (isHtmlPoint(e) && (isStart(t) || text))
        return false;
    return true;
}

void HtmlTreeRules::dispatch(HtmlToken &t) {
    if (t.kind == HtmlTokenKind::End && mode_ != Mode::InTableText) {
        flush();
        while (!open_.empty())
            pop();
        return;
    }
    if (foreignContent(t)) {
        foreign(t);
        return;
    }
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
    if (t.kind != HtmlTokenKind::Chars)
        return false;
    const size_t n = leadingSpace(t.text);
    if (n > 0)
        space(t.text.substr(0, n));
    t.text.remove_prefix(n);
    return t.text.empty();
}

void HtmlTreeRules::initial(HtmlToken &t) {
    if (takeLeadingSpace(t, [](std::string_view) {}))
        return;
    if (t.kind == HtmlTokenKind::Comment)
        return;
    if (t.kind == HtmlTokenKind::Doctype) {
        quirks_ = quirksDoctype(t.text);
        return;
    }
    if (isStart(t) && tag_ == T::Html) {
        insert(T::Html);
        mode_ = Mode::BeforeHead;
        return;
    }
    if (isEnd(t) && !oneOf(tag_, {T::Head, T::Body, T::Html, T::Br}))
        return;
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
    if (isEnd(t) && !oneOf(tag_, {T::Head, T::Body, T::Html, T::Br}))
        return;
    insert(T::Head);
    mode_ = Mode::InHead;
    reprocess_ = true;
}

void HtmlTreeRules::inHead(HtmlToken &t) {
    if (takeLeadingSpace(t, [this](std::string_view s) { addText(s); }))
        return;
    if (t.kind == HtmlTokenKind::Comment) {
        flush();
        return;
    }
    if (t.kind == HtmlTokenKind::Doctype)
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
            insertRawText(t, HtmlTextMode::Rcdata);
            return;
        case T::Noscript:
            if (mode_ != Mode::InHead)
                break;
            insert(T::Noscript);
            mode_ = Mode::InHeadNoscript;
            return;
        case T::Noframes:
        case T::Style:
            insertRawText(t, HtmlTextMode::Rawtext);
            return;
        case T::Script:
            insertRawText(t, HtmlTextMode::ScriptData);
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
    if (isEnd(t) && !oneOf(tag_, {T::Body, T::Html, T::Br}))
        return;
    if (mode_ != Mode::InHead)
        return; // a head element met in another mode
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
    const bool space = t.kind == HtmlTokenKind::Chars && leadingSpace(t.text) == t.text.size();
    if (space || t.kind == HtmlTokenKind::Comment ||
        (isStart(t) &&
         oneOf(tag_, {T::Basefont, T::Bgsound, T::Link, T::Meta, T::Noframes, T::Style}))) {
        mode_ = Mode::InHead;
        inHead(t);
        if (mode_ == Mode::InHead)
            mode_ = Mode::InHeadNoscript;
        else if (mode_ == Mode::Text)
            original_ = Mode::InHeadNoscript;
        return;
    }
    if ((isStart(t) && oneOf(tag_, {T::Head, T::Noscript})) || (isEnd(t) && tag_ != T::Br))
        return;
    pop();
    mode_ = Mode::InHead;
    reprocess_ = true;
}

void HtmlTreeRules::afterHead(HtmlToken &t) {
    if (takeLeadingSpace(t, [this](std::string_view s) { addText(s); }))
        return;
    if (t.kind == HtmlTokenKind::Comment) {
        flush();
        return;
    }
    if (t.kind == HtmlTokenKind::Doctype)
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
            return inHead(t);
        default:
            break;
        }
    }
    if (isEnd(t) && !oneOf(tag_, {T::Body, T::Html, T::Br}))
        return;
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
        if (current().ns == Ns::Html && isHeading(current().tag))
            pop();
        insert(tag);
        return;
    case T::Pre:
    case T::Listing:
        closeP();
        insert(tag);
        ignoreLf_ = true;
        return;
    case T::Form:
        if (formId_)
            return;
        closeP();
        insert(tag);
        formId_ = current().id;
        return;
    case T::Li:
    case T::Dd:
    case T::Dt: {
        for (size_t k = open_.size(); k-- > 0;) {
            const Element &e = open_[k];
            const bool match = tag == T::Li ? isHtml(e, {T::Li}) : isHtml(e, {T::Dd, T::Dt});
            if (match) {
                const HtmlTag found = e.tag;
                generateImpliedEndTags(found);
                popUntil(found);
                break;
            }
            if (isSpecial(e) && !isHtml(e, {T::Address, T::Div, T::P}))
                break;
        }
        closeP();
        insert(tag);
        return;
    }
    case T::Plaintext:
        closeP();
        insert(tag);
        tokenizer_->readTextOf("plaintext", HtmlTextMode::Plaintext);
        return;
    case T::Button:
        if (inScope(T::Button, defaultBoundary<Element>)) {
            generateImpliedEndTags();
            popUntil(T::Button);
        }
        reopenFormatting();
        insert(tag);
        return;
    case T::A:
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
        if (inScope(T::Nobr, defaultBoundary<Element>)) {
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
        pushMarker();
        return;
    case T::Table:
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
        if (!inScope(T::Body, defaultBoundary<Element>))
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
        if (!inScope(tag, defaultBoundary<Element>))
            return;
        generateImpliedEndTags();
        popUntil(tag);
        return;
    case T::Form: {
        const uint32_t id = formId_;
        formId_ = 0;
        if (!id || !onStack(id))
            return;
        size_t k = open_.size();
        while (k-- > 0 && open_[k].id != id) {
            if (defaultBoundary(open_[k]))
                return;
        }
        generateImpliedEndTags();
        removeFromStack(id);
        return;
    }
    case T::P:
        if (!inScope(T::P, buttonBoundary<Element>))
            insert(T::P);
        closeP();
        return;
    case T::Li:
        if (!inScope(T::Li, listItemBoundary<Element>))
            return;
        generateImpliedEndTags(T::Li);
        popUntil(T::Li);
        return;
    case T::Dd:
    case T::Dt:
        if (!inScope(tag, defaultBoundary<Element>))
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
        for (size_t k = open_.size(); k-- > 0;) {
            if (open_[k].ns == Ns::Html && isHeading(open_[k].tag)) {
                found = true;
                break;
            }
            if (defaultBoundary(open_[k]))
                break;
        }
        if (!found)
            return;
        generateImpliedEndTags();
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
        if (!adoptionAgency(tag))
            anyOtherEndTag(tag);
        return;
    case T::Applet:
    case T::Marquee:
    case T::Object:
        if (!inScope(tag, defaultBoundary<Element>))
            return;
        generateImpliedEndTags();
        popUntil(tag);
        clearFormattingToMarker();
        return;
    case T::Br:
        reopenFormatting();
        insertVoid(T::Br);
        return;
    default:
        anyOtherEndTag(tag);
        return;
    }
}

void HtmlTreeRules::textMode(HtmlToken &t) {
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
            insert(T::Tbody);
            mode_ = Mode::InTableBody;
            reprocess_ = true;
            return;
        case T::Table:
            if (!inScope(T::Table, tableBoundary<Element>))
                return;
            popUntil(T::Table);
            resetMode();
            reprocess_ = true;
            return;
        case T::Style:
        case T::Script:
            return bodyStartTag(t, tag_);
        case T::Input:
            if (!html_value_is(html_attribute(t.attributes, "type"), "hidden"))
                break;
            insertVoid(T::Input);
            return;
        case T::Form:
            if (formId_)
                return;
            formId_ = nextId_;
            insertVoid(T::Form);
            return;
        default:
            break;
        }
    }
    if (isEnd(t)) {
        if (tag_ == T::Table) {
            if (!inScope(T::Table, tableBoundary<Element>))
                return;
            popUntil(T::Table);
            resetMode();
            return;
        }
        if (oneOf(tag_, {T::Body, T::Caption, T::Col, T::Colgroup, T::Html, T::Tbody, T::Td,
                         T::Tfoot, T::Th, T::Thead, T::Tr}))
            return;
    }
    fosterInsertions_ = true;
    inBody(t);
    fosterInsertions_ = false;
}

void HtmlTreeRules::inTableText(HtmlToken &t) {
    if (t.kind == HtmlTokenKind::Null)
        return;
    if (t.kind == HtmlTokenKind::Chars) {
        tableTextVisible_ = tableTextVisible_ || std::any_of(t.text.begin(), t.text.end(),
                                                             [](char c) { return !isSpace(c); });
        text_ += t.text;
        return;
    }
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
    const bool ends = (isEnd(t) && oneOf(tag_, {T::Caption, T::Table})) ||
                      (isStart(t) && oneOf(tag_, {T::Caption, T::Col, T::Colgroup, T::Tbody, T::Td,
                                                  T::Tfoot, T::Th, T::Thead, T::Tr}));
    if (ends) {
        if (!inScope(T::Caption, tableBoundary<Element>))
            return;
        generateImpliedEndTags();
        popUntil(T::Caption);
        clearFormattingToMarker();
        mode_ = Mode::InTable;
        reprocess_ = !(isEnd(t) && tag_ == T::Caption);
        return;
    }
    if (isEnd(t) && oneOf(tag_, {T::Body, T::Col, T::Colgroup, T::Html, T::Tbody, T::Td, T::Tfoot,
                                 T::Th, T::Thead, T::Tr}))
        return;
    inBody(t);
}

void HtmlTreeRules::inColumnGroup(HtmlToken &t) {
    if (takeLeadingSpace(t, [this](std::string_view s) { addText(s); }))
        return;
    if (t.kind == HtmlTokenKind::Comment) {
        flush();
        return;
    }
    if (t.kind == HtmlTokenKind::Doctype)
        return;
    if (isStart(t) && tag_ == T::Html)
        return inBody(t);
    if (isStart(t) && tag_ == T::Col) {
        insertVoid(T::Col);
        return;
    }
    if (isEnd(t) && tag_ == T::Colgroup) {
        if (currentIs(T::Colgroup)) {
            pop();
            mode_ = Mode::InTable;
        }
        return;
    }
    if (isEnd(t) && tag_ == T::Col)
        return;
    if (!currentIs(T::Colgroup))
        return;
    pop();
    mode_ = Mode::InTable;
    reprocess_ = true;
}

void HtmlTreeRules::inTableBody(HtmlToken &t) {
    const std::initializer_list<HtmlTag> context = {T::Tbody, T::Tfoot, T::Thead, T::Html,
                                                    T::Template};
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
    if (isEnd(t) && oneOf(tag_, {T::Tbody, T::Tfoot, T::Thead})) {
        if (!inScope(tag_, tableBoundary<Element>))
            return;
        clearStackBackTo(context);
        pop();
        mode_ = Mode::InTable;
        return;
    }
    if ((isStart(t) &&
         oneOf(tag_, {T::Caption, T::Col, T::Colgroup, T::Tbody, T::Tfoot, T::Thead})) ||
        (isEnd(t) && tag_ == T::Table)) {
        if (!inScope(T::Tbody, tableBoundary<Element>) &&
            !inScope(T::Thead, tableBoundary<Element>) &&
            !inScope(T::Tfoot, tableBoundary<Element>))
            return;
        clearStackBackTo(context);
        pop();
        mode_ = Mode::InTable;
        reprocess_ = true;
        return;
    }
    if (isEnd(t) &&
        oneOf(tag_, {T::Body, T::Caption, T::Col, T::Colgroup, T::Html, T::Td, T::Th, T::Tr}))
        return;
    inTable(t);
}

void HtmlTreeRules::inRow(HtmlToken &t) {
    const std::initializer_list<HtmlTag> context = {T::Tr, T::Html, T::Template};
    if (isStart(t) && (tag_ == T::Th || tag_ == T::Td)) {
        clearStackBackTo(context);
        insert(tag_);
        mode_ = Mode::InCell;
        pushMarker();
        return;
    }
    const bool endRow = isEnd(t) && tag_ == T::Tr;
    const bool endsRow = (isStart(t) && oneOf(tag_, {T::Caption, T::Col, T::Colgroup, T::Tbody,
                                                     T::Tfoot, T::Thead, T::Tr})) ||
                         (isEnd(t) && tag_ == T::Table);
    const bool endsBody = isEnd(t) && oneOf(tag_, {T::Tbody, T::Tfoot, T::Thead});
    if (endRow || endsRow || endsBody) {
        if (endsBody && !inScope(tag_, tableBoundary<Element>))
            return;
        if (!inScope(T::Tr, tableBoundary<Element>))
            return;
        clearStackBackTo(context);
        pop();
        mode_ = Mode::InTableBody;
        reprocess_ = !endRow;
        return;
    }
    if (isEnd(t) && oneOf(tag_, {T::Body, T::Caption, T::Col, T::Colgroup, T::Html, T::Td, T::Th}))
        return;
    inTable(t);
}

void HtmlTreeRules::inCell(HtmlToken &t) {
    if (isEnd(t) && (tag_ == T::Td || tag_ == T::Th)) {
        if (!inScope(tag_, tableBoundary<Element>))
            return;
        generateImpliedEndTags();
        popUntil(tag_);
        clearFormattingToMarker();
        mode_ = Mode::InRow;
        return;
    }
    if (isStart(t) && oneOf(tag_, {T::Caption, T::Col, T::Colgroup, T::Tbody, T::Td, T::Tfoot,
                                   T::Th, T::Thead, T::Tr})) {
        if (!inScope(T::Td, tableBoundary<Element>) && !inScope(T::Th, tableBoundary<Element>))
            return;
        closeCell();
        reprocess_ = true;
        return;
    }
    if (isEnd(t) && oneOf(tag_, {T::Body, T::Caption, T::Col, T::Colgroup, T::Html}))
        return;
    if (isEnd(t) && oneOf(tag_, {T::Table, T::Tbody, T::Tfoot, T::Thead, T::Tr})) {
        if (!inScope(tag_, tableBoundary<Element>))
            return;
        closeCell();
        reprocess_ = true;
        return;
    }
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
            if (!inScope(T::Select, selectBoundary<Element>))
                return;
            popUntil(T::Select);
            resetMode();
            reprocess_ = tag_ != T::Select;
            return;
        case T::Script:
            return inHead(t);
        default:
            return;
        }
    case HtmlTokenKind::EndTag:
        switch (tag_) {
        case T::Optgroup:
            if (currentIs(T::Option) && open_.size() > 1 &&
                isHtml(open_[open_.size() - 2], {T::Optgroup}))
                pop();
            if (currentIs(T::Optgroup))
                pop();
            return;
        case T::Option:
            if (currentIs(T::Option))
                pop();
            return;
        case T::Select:
            if (!inScope(T::Select, selectBoundary<Element>))
                return;
            popUntil(T::Select);
            resetMode();
            return;
        default:
            return;
        }
    default:
        return;
    }
}

void HtmlTreeRules::inSelectInTable(HtmlToken &t) {
    const bool tableTag =
        oneOf(tag_, {T::Caption, T::Table, T::Tbody, T::Tfoot, T::Thead, T::Tr, T::Td, T::Th});
    if (tableTag && (isStart(t) || (isEnd(t) && inScope(tag_, tableBoundary<Element>)))) {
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
    mode_ = Mode::InBody;
    reprocess_ = true;
}

void HtmlTreeRules::inFrameset(HtmlToken &t) {
    if (t.kind == HtmlTokenKind::Comment) {
        flush();
        return;
    }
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
        const bool breakout =
            oneOf(tag_,
                  {T::B,      T::Big,    T::Blockquote, T::Body,    T::Br,    T::Center, T::Code,
                   T::Dd,     T::Div,    T::Dl,         T::Dt,      T::Em,    T::Embed,  T::H1,
                   T::H2,     T::H3,     T::H4,         T::H5,      T::H6,    T::Head,   T::Hr,
                   T::I,      T::Img,    T::Li,         T::Listing, T::Menu,  T::Meta,   T::Nobr,
                   T::Ol,     T::P,      T::Pre,        T::Ruby,    T::S,     T::Small,  T::Span,
                   T::Strong, T::Strike, T::Sub,        T::Sup,     T::Table, T::Tt,     T::U,
                   T::Ul,     T::Var}) ||
            (tag_ == T::Font &&
             (html_attribute(t.attributes, "color") || html_attribute(t.attributes, "face") ||
              html_attribute(t.attributes, "size")));
        if (breakout) {
            while (!open_.empty() && current().ns != Ns::Html && !isMathTextPoint(current()) &&
                   !isHtmlPoint(current()))
                pop();
            reprocess_ = true;
            return;
        }
        insert(tag_, current().ns);
        if (t.selfClosing)
            pop();
        return;
    }
    case HtmlTokenKind::EndTag:
        for (size_t k = open_.size(); k-- > 1;) {
            if (open_[k].tag == tag_) {
                while (open_.size() > k)
                    pop();
                return;
            }
            if (open_[k - 1].ns == Ns::Html) {
                // Back to the rules of the mode.
                switch (mode_) {
                case Mode::InTable:
                    return inTable(t);
                case Mode::InTableBody:
                    return inTableBody(t);
                case Mode::InRow:
                    return inRow(t);
                case Mode::InCell:
                    return inCell(t);
                case Mode::InCaption:
                    return inCaption(t);
                case Mode::InSelect:
                    return inSelect(t);
                case Mode::InSelectInTable:
                    return inSelectInTable(t);
                default:
                    return inBody(t);
                }
            }
        }
        return;
    default:
        return;
    }
}

// --- elements ---

void HtmlTreeRules::insert(HtmlTag tag, Ns ns, bool reopening) {
    if (!reopening)
        flush();
    const bool fostered =
        (fosterInsertions_ && currentIsTableLike()) || (!open_.empty() && current().fostered);
    const std::optional<TablePart> part = fostered ? std::nullopt : partOf(tag);
    open_.push_back({tag, ns, part.has_value(), fostered, nextId_++});
    if (++inserted_ > budget_ || open_.size() > maxDepth_)
        refuse();
    if (part)
        events_.open(*part);
}

void HtmlTreeRules::insertVoid(HtmlTag tag) {
    insert(tag);
    pop();
}

void HtmlTreeRules::insertRawText(HtmlToken &t, HtmlTextMode mode) {
    insert(tag_);
    tokenizer_->readTextOf(t.text, mode);
    original_ = mode_;
    mode_ = Mode::Text;
}

void HtmlTreeRules::pop() {
    flush();
    const bool part = open_.back().part;
    open_.pop_back();
    if (part)
        events_.close();
}

void HtmlTreeRules::popUntil(HtmlTag tag) {
    while (!open_.empty()) {
        const bool found = current().tag == tag && current().ns == Ns::Html;
        pop();
        if (found)
            return;
    }
}

// Takes a form or formatting element off the stack wherever it is; what it
// holds stays open, and text not yet a node goes to the new current node.
void HtmlTreeRules::removeFromStack(uint32_t id) {
    for (size_t k = open_.size(); k-- > 0;) {
        if (open_[k].id == id) {
            open_.erase(open_.begin() + std::ptrdiff_t(k));
            return;
        }
    }
}

bool HtmlTreeRules::currentIs(HtmlTag tag) const {
    return !open_.empty() && current().tag == tag && current().ns == Ns::Html;
}

bool HtmlTreeRules::currentIsTableLike() const {
    return !open_.empty() && isHtml(current(), {T::Table, T::Tbody, T::Tfoot, T::Thead, T::Tr});
}

bool HtmlTreeRules::inScope(HtmlTag tag, Scope boundary) const {
    for (size_t k = open_.size(); k-- > 0;) {
        if (open_[k].tag == tag && open_[k].ns == Ns::Html)
            return true;
        if (boundary(open_[k]))
            return false;
    }
    return false;
}

bool HtmlTreeRules::onStack(uint32_t id) const {
    for (size_t k = open_.size(); k-- > 0;) {
        if (open_[k].id == id)
            return true;
    }
    return false;
}

void HtmlTreeRules::generateImpliedEndTags(HtmlTag except) {
    while (!open_.empty() && current().tag != except &&
           isHtml(current(),
                  {T::Dd, T::Dt, T::Li, T::Option, T::Optgroup, T::P, T::Rb, T::Rp, T::Rt, T::Rtc}))
        pop();
}

void HtmlTreeRules::closeP() {
    if (!inScope(T::P, buttonBoundary<Element>))
        return;
    generateImpliedEndTags(T::P);
    popUntil(T::P);
}

void HtmlTreeRules::clearStackBackTo(std::initializer_list<HtmlTag> tags) {
    while (!open_.empty() && !isHtml(current(), tags))
        pop();
}

void HtmlTreeRules::resetMode() {
    for (size_t k = open_.size(); k-- > 0;) {
        const Element &e = open_[k];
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
    mode_ = Mode::InBody;
}

void HtmlTreeRules::closeCell() {
    generateImpliedEndTags();
    while (!open_.empty()) {
        const bool cell = isHtml(current(), {T::Td, T::Th});
        pop();
        if (cell)
            break;
    }
    clearFormattingToMarker();
    mode_ = Mode::InRow;
}

// --- formatting elements ---

void HtmlTreeRules::pushFormatting(HtmlTag tag, std::string_view attributes) {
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
    if (alike >= 3)
        formatting_.erase(formatting_.begin() + std::ptrdiff_t(earliest));
    formatting_.push_back({tag, std::string(own), current().id});
}

void HtmlTreeRules::pushMarker() {
    formatting_.push_back({T::Unknown, {}, 0});
}

void HtmlTreeRules::clearFormattingToMarker() {
    while (!formatting_.empty()) {
        const bool marker = formatting_.back().tag == T::Unknown;
        formatting_.pop_back();
        if (marker)
            return;
    }
}

void HtmlTreeRules::reopenFormatting() {
    if (formatting_.empty())
        return;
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
bool HtmlTreeRules::adoptionAgency(HtmlTag tag) {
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
        if (s == open_.size()) {
            formatting_.erase(formatting_.begin() + std::ptrdiff_t(f));
            return true;
        }
        for (size_t k = open_.size(); k-- > s + 1;) {
            if (defaultBoundary(open_[k]))
                return true; // not in scope
        }
        size_t block = s + 1;
        while (block < open_.size() && !isSpecial(open_[block]))
            ++block;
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
        for (size_t k = block; k-- > s + 1;) {
            ++inner;
            size_t entry = formatting_.size();
            for (size_t j = 0; j < formatting_.size(); ++j) {
                if (formatting_[j].id == open_[k].id)
                    entry = j;
            }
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
            open_[k].id = nextId_++;
            formatting_[entry].id = open_[k].id;
            ++inserted_;
        }
        Element clone = open_[s];
        clone.id = nextId_++;
        formatting_[f].id = clone.id;
        open_.erase(open_.begin() + std::ptrdiff_t(s));
        --block;
        open_.insert(open_.begin() + std::ptrdiff_t(block + 1), clone);
        if (++inserted_ > budget_)
            refuse();
    }
    return true;
}

void HtmlTreeRules::anyOtherEndTag(HtmlTag tag) {
    for (size_t k = open_.size(); k-- > 0;) {
        const Element &e = open_[k];
        if (e.tag == tag && e.ns == Ns::Html) {
            generateImpliedEndTags(tag);
            while (open_.size() > k)
                pop();
            return;
        }
        if (isSpecial(e))
            return;
    }
}

// --- text ---

void HtmlTreeRules::addText(std::string_view text) {
    text_ += text;
}

void HtmlTreeRules::flush() {
    if (text_.empty())
        return;
    const bool fostered =
        (fosterInsertions_ && currentIsTableLike()) || (!open_.empty() && current().fostered);
    if (fostered)
        events_.fosterText(text_);
    else
        events_.text(text_);
    text_.clear();
}

} // namespace tablelib
