/*
 * Produces one token per next() call by scanning a page held as a string_view and advancing pos_
 * past what each token covers. In markup mode a '<' goes to markup, which handles tags, comments
 * and doctypes, and anything else goes to data. In the other modes rawText reads up to the end tag
 * named by readTextOf, then switches back to markup. Character references, CR line ends, NUL and
 * forbidden code points become short tokens of their own, while other text comes out as runs
 * pointing straight into the page. Token text may instead point into name_ or decoded_, which the
 * next tag or numeric reference overwrites.
 */
#include "html_tokenizer.h"

#include "utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace tablelib {
namespace {

struct NamedReference {
    std::string_view name, text;
};

// findNamed's binary search needs these entries ordered by name; each text is what its reference
// expands to.
constexpr NamedReference kNamedReferences[] = {
#include "html_entities.inc"
};
// Caps how many letters and digits charRef scans for a reference name before it tries matches.
constexpr size_t kLongestReference = 32;

// Code points 0x80-0x9F of a numeric reference stand for windows-1252's
// characters; zero, surrogates and values past Unicode for U+FFFD.
constexpr std::array<uint16_t, 32> kC1Replacements = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAlnum(char c) {
    return isAlpha(c) || (c >= '0' && c <= '9');
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// Only text is lowered, so prefix must already be lowercase; an at past the end gives false
// instead of reading out of range.
bool startsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
    if (text.size() - std::min(at, text.size()) < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[at + i]) != prefix[i])
            return false;
    }
    return true;
}

std::string_view findNamed(std::string_view name) {
    auto it =
        std::lower_bound(std::begin(kNamedReferences), std::end(kNamedReferences), name,
                         [](const NamedReference &r, std::string_view n) { return r.name < n; });
    // An empty result means the name is not listed.
    return it != std::end(kNamedReferences) && it->name == name ? it->text : std::string_view();
}

// Bytes that end a run of character data in each mode, or may start a
// code point that is read as U+FFFD.
struct Stops {
    std::array<bool, 256> markup{}, rcdata{}, rawtext{}, plaintext{};
    Stops() {
        // CR stops a run so that data can rewrite it; tab, LF and FF stay inside runs.
        for (int c = 0x01; c <= 0x1F; ++c)
            markup[c] = c != '\t' && c != '\n' && c != '\f';
        // NUL, DEL and the lead bytes that forbiddenAt checks; runEnd lets such a lead byte
        // through when the code point it starts is allowed.
        for (int c : {0x00, 0x7F, 0xC2, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4})
            markup[c] = true;
        // The order matters: plaintext and rawtext copy the table before '<' and '&' are added. As
        // a result plaintext stops at neither, rawtext stops only at '<', and rcdata stops at
        // both, like markup.
        plaintext = rawtext = markup;
        markup['<'] = markup['&'] = true;
        rcdata = markup;
        rawtext['<'] = true;
    }
};
const Stops kStops;

// Past the '>' of a tag whose name ends at `at`, per the attribute rules
// (quoted values may hold '>'); npos when the page ends inside the tag.
size_t tagEnd(std::string_view page, size_t at, size_t &attributesEnd, bool &selfClosing) {
    const size_t n = page.size();
    size_t i = at;
    selfClosing = false;
    while (true) {
        while (i < n && isSpace(page[i]))
            ++i;
        if (i >= n)
            return std::string_view::npos;
        if (page[i] == '>') {
            attributesEnd = i;
            return i + 1;
        }
        // A '/' that is not followed by '>' is skipped like white space.
        if (page[i] == '/') {
            if (i + 1 < n && page[i + 1] == '>') {
                attributesEnd = i;
                selfClosing = true;
                return i + 2;
            }
            ++i;
            continue;
        }
        // A name; an '=' that starts it belongs to it.
        ++i;
        while (i < n && !isSpace(page[i]) && page[i] != '/' && page[i] != '>' && page[i] != '=')
            ++i;
        while (i < n && isSpace(page[i]))
            ++i;
        // An attribute without '=' has no value, so the loop goes back for the next attribute.
        if (i >= n || page[i] != '=')
            continue;
        ++i;
        while (i < n && isSpace(page[i]))
            ++i;
        if (i >= n)
            return std::string_view::npos;
        if (page[i] == '"' || page[i] == '\'') {
            // A quoted value runs to the matching quote even across '>'; with no closing quote the
            // tag counts as cut off.
            const size_t close = page.find(page[i], i + 1);
            if (close == std::string_view::npos)
                return std::string_view::npos;
            i = close + 1;
        } else {
            // An unquoted value ends only at white space or '>', so a '/' inside it, as in
            // href=a/b, stays part of the value.
            while (i < n && !isSpace(page[i]) && page[i] != '>')
                ++i;
        }
    }
}

} // namespace

void HtmlTokenizer::chars(HtmlToken &token, std::string_view text) {
    token.kind = HtmlTokenKind::Chars;
    token.text = text;
}

void HtmlTokenizer::readTextOf(std::string_view name, HtmlTextMode mode) {
    mode_ = mode;
    rawEnd_.assign(name);
}

void HtmlTokenizer::next(HtmlToken &token) {
    // Reset so that a Chars or Comment token does not carry over the previous tag's attributes.
    token.attributes = {};
    token.selfClosing = false;
    while (pos_ < page_.size()) {
        if (mode_ != HtmlTextMode::Markup) {
            rawText(token);
            return;
        }
        if (page_[pos_] != '<') {
            data(token);
            return;
        }
        // markup returns false when it consumed input without making a token, as for "</>", an
        // empty CDATA section or a tag cut off by the page's end, so the loop reads on.
        if (markup(token))
            return;
    }
    // Reached only once pos_ is at the page's end; every later call returns End again.
    token.kind = HtmlTokenKind::End;
}

// The length of the code point at `at` when it is one that a page must not
// hold (controls other than white space, noncharacters), else 0.
size_t HtmlTokenizer::forbiddenAt(size_t at) const {
    // Bytes past the page read as 0, which matches none of the patterns below, so a code point cut
    // off by the page's end is not treated as forbidden.
    const auto byte = [this, at](size_t i) {
        return at + i < page_.size() ? static_cast<unsigned char>(page_[at + i]) : 0;
    };
    const unsigned char c = byte(0);
    // Tab, LF, FF, CR and NUL are left out here; data and rawText deal with them separately.
    if ((c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F)
        return 1;
    if (c == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F)
        return 2;
    if (c == 0xEF && ((byte(1) == 0xB7 && byte(2) >= 0x90 && byte(2) <= 0xAF) ||
                      (byte(1) == 0xBF && byte(2) >= 0xBE)))
        return 3;
    // Matches on the low nibble of the second byte and the last two bytes, whatever the lead byte
    // is from 0xF0 up.
    if (c >= 0xF0 && (byte(1) & 0x0F) == 0x0F && byte(2) == 0xBF && byte(3) >= 0xBE)
        return 4;
    return 0;
}

size_t HtmlTokenizer::runEnd(size_t at, const std::array<bool, 256> &stops) const {
    while (at < page_.size()) {
        const auto c = static_cast<unsigned char>(page_[at]);
        // A lead byte that is a stop still continues the run when forbiddenAt finds nothing wrong
        // with its code point, so ordinary non-ASCII text stays in one run; any other stop byte
        // ends the run.
        if (!stops[c] || (c >= 0xC2 && forbiddenAt(at) == 0))
            ++at;
        else
            break;
    }
    return at;
}

bool HtmlTokenizer::forbidden(HtmlToken &token) {
    const size_t n = forbiddenAt(pos_);
    if (n == 0)
        return false;
    pos_ += n;
    chars(token, kReplacement);
    return true;
}

void HtmlTokenizer::data(HtmlToken &token) {
    // Checked first, so a forbidden control becomes replacement text before any other rule sees
    // it.
    if (forbidden(token))
        return;
    const char c = page_[pos_];
    if (c == '&') {
        charRef(token);
        return;
    }
    if (c == '\0') {
        // NUL in data becomes a token kind of its own instead of text, and the caller decides what
        // to do with it.
        token.kind = HtmlTokenKind::Null;
        ++pos_;
        return;
    }
    if (c == '\r') {
        // CR LF and a lone CR are both one LF.
        ++pos_;
        if (pos_ < page_.size() && page_[pos_] == '\n')
            ++pos_;
        chars(token, "\n");
        return;
    }
    const size_t from = pos_;
    // Starting one past pos_ always consumes at least one byte, so next keeps making progress.
    pos_ = runEnd(pos_ + 1, kStops.markup);
    chars(token, page_.substr(from, pos_ - from));
}

bool HtmlTokenizer::markup(HtmlToken &token) {
    const size_t at = pos_ + 1;
    const char c = at < page_.size() ? page_[at] : '\0';
    if (at >= page_.size()) {
        ++pos_;
        chars(token, "<");
        return true;
    }
    if (c == '!') {
        // compare limits its count to what remains, so near the page's end these checks simply
        // fail to match.
        if (page_.compare(at + 1, 2, "--") == 0) {
            comment(token, at + 3);
        } else if (startsWithNoCase(page_, at + 1, "doctype")) {
            const size_t gt = std::min(page_.find('>', at), page_.size());
            pos_ = std::min(gt + 1, page_.size());
            token.kind = HtmlTokenKind::Doctype;
            // at is the '!', so at + 8 is the first byte after "doctype": for "<!DOCTYPE html>"
            // the text is " html", and with no '>' the text runs to the page's end.
            token.text = page_.substr(at + 8, gt - std::min(gt, at + 8));
        } else if (foreign_ && page_.compare(at + 1, 7, "[CDATA[") == 0) {
            const size_t from = at + 8;
            const size_t end = page_.find("]]>", from);
            pos_ = end == std::string_view::npos ? page_.size() : end + 3;
            const size_t to = end == std::string_view::npos ? page_.size() : end;
            // An empty section yields no token.
            if (to == from)
                return false;
            chars(token, page_.substr(from, to - from));
        } else {
            bogusComment(token, at + 1);
        }
        return true;
    }
    if (c == '/') {
        const size_t name = at + 1;
        if (name >= page_.size()) {
            pos_ = page_.size();
            chars(token, "</");
            return true;
        }
        if (isAlpha(page_[name]))
            return tag(token, name, true);
        // "</>" is dropped entirely and yields no token.
        if (page_[name] == '>') {
            pos_ = name + 1;
            return false;
        }
        // "</" followed by anything other than a letter or '>' is treated as a comment up to the
        // next '>'.
        bogusComment(token, name);
        return true;
    }
    if (isAlpha(c))
        return tag(token, at, false);
    if (c == '?') {
        bogusComment(token, at);
        return true;
    }
    // Any other '<' is plain text; only the '<' is taken, so the following byte is read afresh.
    ++pos_;
    chars(token, "<");
    return true;
}

bool HtmlTokenizer::tag(HtmlToken &token, size_t at, bool end) {
    size_t i = at;
    name_.clear();
    // The name runs to white space, '/' or '>', so "<td/>" names td and "<a=b>" names a=b.
    while (i < page_.size() && !isSpace(page_[i]) && page_[i] != '/' && page_[i] != '>') {
        if (page_[i] == '\0')
            name_ += kReplacement;
        else
            name_.push_back(lower(page_[i]));
        ++i;
    }
    size_t attributesEnd = i;
    bool selfClosing = false;
    const size_t after = tagEnd(page_, i, attributesEnd, selfClosing);
    if (after == std::string_view::npos) {
        pos_ = page_.size(); // a tag cut off by the end of the page is dropped
        return false;
    }
    pos_ = after;
    token.kind = end ? HtmlTokenKind::EndTag : HtmlTokenKind::StartTag;
    // token.text points into name_ and stays valid only until the next tag is read.
    token.text = name_;
    token.attributes = page_.substr(i, attributesEnd - i);
    token.selfClosing = selfClosing;
    return true;
}

void HtmlTokenizer::comment(HtmlToken &token, size_t from) {
    token.kind = HtmlTokenKind::Comment;
    // "<!-->" and "<!--->" end the comment at once.
    if (page_.compare(from, 1, ">") == 0) {
        pos_ = from + 1;
        return;
    }
    if (page_.compare(from, 2, "->") == 0) {
        pos_ = from + 2;
        return;
    }
    // Searching again from k + 1 lets "--->" match on its last two dashes.
    for (size_t k = page_.find("--", from); k != std::string_view::npos;
         k = page_.find("--", k + 1)) {
        if (page_.compare(k + 2, 1, ">") == 0) {
            pos_ = k + 3;
            return;
        }
        if (page_.compare(k + 2, 2, "!>") == 0) {
            pos_ = k + 4;
            return;
        }
    }
    // An unterminated comment swallows the rest of the page.
    pos_ = page_.size();
}

void HtmlTokenizer::bogusComment(HtmlToken &token, size_t from) {
    token.kind = HtmlTokenKind::Comment;
    const size_t gt = page_.find('>', from);
    pos_ = gt == std::string_view::npos ? page_.size() : gt + 1;
}

bool HtmlTokenizer::endsRawText(size_t at) const {
    // rawEnd_ must be lowercase, because only the page side is lowered.
    if (page_.compare(at, 2, "</") != 0 || !startsWithNoCase(page_, at + 2, rawEnd_))
        return false;
    const size_t after = at + 2 + rawEnd_.size();
    // The name must be followed by white space, '/' or '>'; at the very end of the page it is not,
    // so "</script" with nothing after it stays text.
    return after < page_.size() &&
           (isSpace(page_[after]) || page_[after] == '/' || page_[after] == '>');
}

void HtmlTokenizer::rawText(HtmlToken &token) {
    if (forbidden(token))
        return;
    const char c = page_[pos_];
    // Plaintext has no end tag, so once in that mode the rest of the page is text.
    if (c == '<' && mode_ != HtmlTextMode::Plaintext && endsRawText(pos_)) {
        mode_ = HtmlTextMode::Markup;
        markup(token);
        return;
    }
    // Unlike in data, NUL here becomes replacement text and not a Null token.
    if (c == '\0') {
        ++pos_;
        chars(token, kReplacement);
        return;
    }
    if (c == '&' && mode_ == HtmlTextMode::Rcdata) {
        charRef(token);
        return;
    }
    // Handed to data for the CR LF rewrite.
    if (c == '\r') {
        data(token);
        return;
    }
    // Its end tag is text too.
    const auto &stops = mode_ == HtmlTextMode::Rcdata      ? kStops.rcdata
                        : mode_ == HtmlTextMode::Plaintext ? kStops.plaintext
                                                           : kStops.rawtext;
    const size_t from = pos_;
    // Starting at pos_ + 1 means a '<' that did not end the text is taken as text.
    pos_ = runEnd(pos_ + 1, stops);
    chars(token, page_.substr(from, pos_ - from));
}

void HtmlTokenizer::charRef(HtmlToken &token) {
    const size_t at = pos_ + 1;
    // pos_ moves past '&' first, so any failure below leaves the following bytes to be read again
    // as text.
    ++pos_;
    if (at >= page_.size()) {
        chars(token, "&");
        return;
    }
    if (page_[at] == '#') {
        size_t i = at + 1;
        const bool hex = i < page_.size() && (page_[i] == 'x' || page_[i] == 'X');
        i += hex;
        uint32_t value = 0;
        const size_t digits = i;
        for (; i < page_.size(); ++i) {
            const char d = page_[i];
            int digit = d >= '0' && d <= '9' ? d - '0' : -1;
            if (hex && digit < 0 && lower(d) >= 'a' && lower(d) <= 'f')
                digit = lower(d) - 'a' + 10;
            if (digit < 0)
                break;
            // Clamping at 0x110000 keeps value from overflowing on long digit strings and still
            // leaves it past Unicode; "&#99999999;" becomes U+FFFD.
            value = std::min<uint32_t>(value * (hex ? 16 : 10) + uint32_t(digit), 0x110000);
        }
        // No digits, as in "&#;" or "&#x;": only the '&' is text, and the rest is read again.
        if (i == digits) {
            chars(token, "&");
            return;
        }
        // The ';' is optional and consumed only when it is present.
        pos_ = i + (i < page_.size() && page_[i] == ';');
        // For example "&#x80;" takes kC1Replacements[0].
        if (value >= 0x80 && value <= 0x9F)
            value = kC1Replacements[value - 0x80];
        else if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            value = 0xFFFD;
        decoded_.clear();
        append_utf8(decoded_, value);
        // decoded_ is reused, so this text lasts only until the next numeric reference.
        chars(token, decoded_);
        return;
    }
    // The longest name that a reference spells, ';' included where it needs one.
    size_t end = at;
    while (end < page_.size() && end - at < kLongestReference && isAlnum(page_[end]))
        ++end;
    if (end < page_.size() && page_[end] == ';')
        ++end;
    // Tries the longest span first, then each shorter one, so a listed name written without ';'
    // still matches when more letters follow it; pos_ moves only past the part that matched.
    for (size_t to = end; to > at; --to) {
        const std::string_view text = findNamed(page_.substr(at, to - at));
        if (!text.empty()) {
            pos_ = to;
            chars(token, text);
            return;
        }
    }
    // No listed name matched, so only the '&' is text.
    chars(token, "&");
}

bool html_value_is(std::optional<std::string_view> value, std::string_view lowercased) {
    // Only value is lowered, so lowercased must already be lowercase; a missing value gives false.
    return value && value->size() == lowercased.size() &&
           std::equal(value->begin(), value->end(), lowercased.begin(),
                      [](char x, char y) { return lower(x) == y; });
}

std::optional<std::string_view> html_attribute(std::string_view attributes, std::string_view name) {
    size_t i = 0;
    const size_t n = attributes.size();
    while (i < n) {
        // Skips white space and stray '/' between attributes.
        while (i < n && (isSpace(attributes[i]) || attributes[i] == '/'))
            ++i;
        if (i >= n)
            break;
        // from = i++ always takes one character into the name, so a leading '=' becomes part of
        // it, as in tagEnd.
        const size_t from = i++;
        while (i < n && !isSpace(attributes[i]) && attributes[i] != '/' && attributes[i] != '=')
            ++i;
        const std::string_view attr = attributes.substr(from, i - from);
        while (i < n && isSpace(attributes[i]))
            ++i;
        // An attribute without '=' gets an empty value, not nullopt.
        std::string_view value;
        if (i < n && attributes[i] == '=') {
            ++i;
            while (i < n && isSpace(attributes[i]))
                ++i;
            if (i < n && (attributes[i] == '"' || attributes[i] == '\'')) {
                // An unclosed quote takes the rest of the text as the value, and i then passes n,
                // which ends the loop.
                const size_t close = std::min(attributes.find(attributes[i], i + 1), n);
                value = attributes.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const size_t start = i;
                while (i < n && !isSpace(attributes[i]))
                    ++i;
                value = attributes.substr(start, i - start);
            }
        }
        // For " colspan=\"2\" rowspan=3" and the name "rowspan", the value returned is "3".
        if (html_value_is(attr, name))
            return value; // the first of a name counts
    }
    return std::nullopt;
}

} // namespace tablelib
