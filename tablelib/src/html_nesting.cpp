/*
 * Estimates nesting depth with a light tag scanner instead of a tree. Start and end tags go to a
 * stack of element names that imitates the implicit closes of cells, rows, sections and list
 * items. The scan stops as soon as the stack's greatest height passes the limit. Comments are
 * skipped, raw-text elements are skipped up to their end tag, and unknown elements are matched by
 * their lowercased name.
 */
#include "html_nesting.h"

#include "html_tags.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace tablelib {
namespace {

// An end tag looks this far down the stack for its element; one that is
// deeper counts as unclosed, which can only overestimate.
constexpr size_t kEndTagReach = 64;

using T = HtmlTag;

bool oneOf(HtmlTag tag, std::initializer_list<HtmlTag> tags) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

bool isVoid(HtmlTag tag) {
    return oneOf(tag, {T::Area, T::Base, T::Br, T::Col, T::Embed, T::Hr, T::Img, T::Input, T::Link,
                       T::Meta, T::Param, T::Source, T::Track, T::Wbr, T::Keygen, T::Basefont,
                       T::Bgsound, T::Frame, T::Image});
}

bool isRawText(HtmlTag tag) {
    return oneOf(tag, {T::Script, T::Style, T::Textarea, T::Title, T::Xmp, T::Iframe, T::Noembed,
                       T::Noframes, T::Plaintext});
}

// An element by its name: the known ones by their tag alone.
struct Name {
    HtmlTag tag;
    // Holds the lowercased name when tag is Unknown and is empty otherwise, so two unknown
    // elements match only by name.
    std::string other;
    bool operator==(const Name &n) const { return tag == n.tag && other == n.other; }
};

class OpenElements {
public:
    void open(const Name &name) {
        // A new cell pops back to the nearest row, table or section but keeps it: with table, tr
        // and td open, another td leaves the depth at three.
        if (oneOf(name.tag, {T::Td, T::Th}))
            popUntilAny({T::Tr, T::Table, T::Tbody, T::Thead, T::Tfoot});
        else if (name.tag == T::Tr)
            popUntilAny({T::Table, T::Tbody, T::Thead, T::Tfoot});
        else if (oneOf(name.tag, {T::Tbody, T::Thead, T::Tfoot}))
            popUntilAny({T::Table});
        else if (oneOf(name.tag, {T::Li, T::Dt, T::Dd, T::P, T::Option, T::Optgroup}))
            close(name);
        stack_.push_back(name);
        deepest_ = std::max(deepest_, stack_.size());
    }

    // Pops the element and everything above it when it is open near the top.
    void close(const Name &name) {
        // Only the top kEndTagReach elements are searched; finding the name third from the top of
        // five elements leaves two.
        size_t reach = std::min(stack_.size(), kEndTagReach);
        for (size_t i = 1; i <= reach; ++i) {
            if (stack_[stack_.size() - i] == name) {
                stack_.resize(stack_.size() - i);
                return;
            }
        }
    }

    size_t deepest() const { return deepest_; }

private:
    void popUntilAny(std::initializer_list<HtmlTag> tags) {
        size_t reach = std::min(stack_.size(), kEndTagReach);
        // Index 0 is the current element, so a match there pops nothing.
        for (size_t i = 0; i < reach; ++i) {
            if (oneOf(stack_[stack_.size() - 1 - i].tag, tags)) {
                stack_.resize(stack_.size() - i);
                return;
            }
        }
    }

    std::vector<Name> stack_;
    size_t deepest_ = 0;
};

bool isAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

} // namespace

bool html_nesting_within(std::string_view text, size_t limit) {
    OpenElements open;
    std::string name;
    Name element;
    size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string_view::npos) {
        if (text.substr(pos, 4) == "<!--") {
            size_t end = text.find("-->", pos + 4);
            pos = end == std::string_view::npos ? text.size() : end + 3;
            continue;
        }
        const bool endTag = pos + 1 < text.size() && text[pos + 1] == '/';
        size_t at = pos + (endTag ? 2 : 1);
        name.clear();
        // The name is the run of ASCII letters and digits after '<' or '</', so "<my-tag" reads as
        // "my".
        while (at < text.size() && isAlnum(text[at]))
            name.push_back(lower(text[at++]));
        size_t gt = text.find('>', at);
        pos = gt == std::string_view::npos ? text.size() : gt + 1;
        // Doctypes, processing instructions and '<' followed by a digit or a space have no name
        // starting with a letter; pos is already past their '>'.
        if (name.empty() || !(name[0] >= 'a' && name[0] <= 'z'))
            continue;
        element.tag = html_tag(name);
        element.other.assign(element.tag == T::Unknown ? name : std::string());
        if (endTag) {
            open.close(element);
        } else if (!isVoid(element.tag)) {
            open.open(element);
            if (open.deepest() > limit)
                return false;
            if (isRawText(element.tag)) {
                // Its text runs to the matching end tag, which closes it.
                size_t end = text.find("</", pos);
                while (end != std::string_view::npos) {
                    // Near the end of the text, tail can be shorter than name, and std::equal over
                    // both ranges then reports no match.
                    std::string_view tail = text.substr(end + 2, name.size());
                    if (std::equal(tail.begin(), tail.end(), name.begin(), name.end(),
                                   [](char a, char b) { return lower(a) == b; }))
                        break;
                    end = text.find("</", end + 2);
                }
                // pos stops at the matching '</', so the next pass reads that end tag and closes
                // the element; with no match, the rest of the text is taken as its content.
                pos = end == std::string_view::npos ? text.size() : end;
            }
        }
    }
    return true;
}

} // namespace tablelib
