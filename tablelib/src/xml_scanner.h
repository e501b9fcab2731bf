// Reads the repeated items of one container element of a large XML part
// (the rows of <sheetData>, the strings of <sst>) in one streaming pass:
// the part is fed in pieces and every element, attribute and text inside
// the container goes to a handler as it is scanned, without a tree.
//
// The text before the container's start tag is only searched, not parsed;
// what lies between its start and end tag must be well-formed as a fragment,
// with the built-in and numeric character references decoded, line ends
// normalised, a text of blanks only kept when it is the sole content of its
// element, and comments and processing instructions passed over. A part cut
// short keeps the items closed before the cut, as long as nothing is open
// around them. An item, with what stands before it since the last item, that
// grows past kMaxItemBytes or kMaxItemElements makes the text faulty.
//
// The handler provides:
//   void start(std::string_view localName, const XmlTag &tag, size_t depth);
//   void end(size_t depth);
//   void text(std::string_view text, size_t depth); // a text node at depth
//   void commit();   // an item closed: what came so far is whole
//   void rollback(); // cut short: back to the last commit
// Depth 0 is a child of the container.
#pragma once

#include "bounds.h"
#include "byte_words.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tablelib {

namespace xml {

// What each byte is to the scanner, looked up rather than compared: the
// scan passes every byte of a large part.
enum CharClass : uint8_t {
    kNameStart = 1, // letters, '_', ':' and every byte of a multi-byte character
    kNameChar = 2,  // those, digits, '-' and '.'
    kSpace = 4,
    // What a text's bytes need: a NUL is faulty, a reference or CR needs
    // decoding, and anything but a blank makes it more than blanks.
    kTextNul = 8,
    kTextDecode = 16,
    kTextNotBlank = 32,
    // An attribute value with a reference or a line end, tab or CR needs decoding.
    kAttributeDecode = 64,
};
inline constexpr std::array<uint8_t, 256> kCharClasses = [] {
    std::array<uint8_t, 256> classes{};
    for (unsigned c = 0; c < 256; ++c) {
        const bool start = unsigned((c | 0x20) - 'a') < 26u || c == '_' || c == ':' || c >= 0x80;
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        classes[c] = uint8_t((start ? kNameStart | kNameChar : 0) |
                             (unsigned(c - '0') < 10u || c == '-' || c == '.' ? kNameChar : 0) |
                             (space ? kSpace : 0) | (c == 0 ? kTextNul : 0) |
                             (c == '&' || c == '\r' ? kTextDecode : 0) |
                             ((c != 0 && !space) || c == '\r' ? kTextNotBlank : 0) |
                             (c == '&' || (space && c != ' ') ? kAttributeDecode : 0));
    }
    return classes;
}();
inline bool isNameStart(unsigned char c) {
    return kCharClasses[c] & kNameStart;
}
inline bool isNameChar(unsigned char c) {
    return kCharClasses[c] & kNameChar;
}
inline bool isSpace(unsigned char c) {
    return kCharClasses[c] & kSpace;
}

// A byte of a namespace prefix, as found before a ':' when searching.
inline bool isPrefixChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return unsigned((u | 0x20) - 'a') < 26u || unsigned(u - '0') < 10u || c == '_' || c == '-' ||
           c == '.' || u >= 0x80;
}

std::string_view localName(std::string_view name);

// Equal names; a loop, as names are a few bytes long.
inline bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// Decodes a text ('<' ended it) or, with quote set, an attribute value into
// out: references, and line ends or (in attributes) blanks. The decoded
// text ends at a NUL that a reference gave.
void decode(std::string_view raw, bool attribute, std::string &out);

// A number attribute read as the parser of the old reader read it: blanks,
// a sign, decimal or 0x hex digits up to the first other character, and
// the largest value on overflow.
uint32_t attributeUint(std::string_view value);

} // namespace xml

// The attributes of one start tag; values are decoded.
class XmlTag {
public:
    // The value of the first attribute called name; empty when there is none.
    std::string_view attribute(std::string_view name) const {
        for (size_t i = 0; i < count_; ++i) {
            const Attribute &a = attributes_[i];
            if (xml::sameName(a.name, name))
                return value(a);
        }
        return {};
    }

    // Calls f(name, value) for each attribute, in order.
    template <typename F> void forEach(F &&f) const {
        for (size_t i = 0; i < count_; ++i)
            f(attributes_[i].name, value(attributes_[i]));
    }

private:
    template <typename Handler> friend class XmlContainer;
    struct Attribute {
        std::string_view name;
        std::string_view raw;
        size_t decoded; // offset in decoded_, or npos when raw is the value
        size_t size;
    };
    std::string_view value(const Attribute &a) const {
        return a.decoded == std::string::npos
                   ? a.raw
                   : std::string_view(decoded_.data() + a.decoded, a.size);
    }
    void clear() {
        count_ = 0;
        decoded_.clear();
    }
    // Slots are kept from tag to tag; count_ of them are this tag's.
    Attribute &add() {
        if (count_ == attributes_.size())
            grow();
        return attributes_[count_++];
    }
    void grow();
    std::vector<Attribute> attributes_;
    size_t count_ = 0;
    std::string decoded_;
};

template <typename Handler> class XmlContainer {
public:
    XmlContainer(std::string_view container, std::string_view item, Handler &handler)
        : container_(container)
        , item_(item)
        , handler_(handler) {}

    // Feed the part's text in pieces; false once the text is found faulty.
    // With goesOn, the piece is the front of a longer one, cut where the
    // next feed goes on: the bounds are checked where pieces really end.
    bool feed(std::string_view piece, bool goesOn = false) {
        goesOn_ = goesOn;
        if (state_ == State::Failed)
            return false;
        if (state_ == State::Done)
            return true;
        if (state_ == State::Before) {
            buf_.append(piece);
            if (!findContainer())
                return true;
            text_ = buf_;
        } else if (buf_.empty()) {
            text_ = piece; // read where it lies
            pos_ = 0;
        } else {
            buf_.append(piece);
            text_ = buf_;
            pos_ = 0;
        }
        if (state_ == State::Inside)
            scan(false);
        else if (state_ == State::Faulted)
            searchAfterFault();
        keepRest();
        return state_ != State::Failed;
    }

    // Starts the scan inside the container, just after an item's end tag
    // that ends at offset, as if what came before had been scanned.
    void startAfterItem(std::string_view prefix, size_t offset) {
        itemName_ = std::string(prefix) + item_;
        containerName_ = std::string(prefix) + container_;
        state_ = State::Inside;
        consumed_ = itemStart_ = offset;
    }

    // Stands just after an item's end tag, with nothing open or kept, as
    // a scan started there by startAfterItem does.
    bool atItemEnd() const {
        return state_ == State::Inside && buf_.empty() && open_.empty() && consumed_ == itemStart_;
    }

    // Started by startAfterItem where before stands at an item's end, with
    // the same names: from there on, the two scans are the same.
    bool continues(const XmlContainer &before, size_t offset) const {
        return before.atItemEnd() && before.consumed_ == offset && before.itemName_ == itemName_ &&
               before.containerName_ == containerName_;
    }

    // After the last piece: false when the text was faulty.
    bool finish() {
        if (state_ == State::Inside) {
            text_ = buf_;
            pos_ = 0;
            scan(true);
        }
        if (state_ == State::Inside || state_ == State::Faulted) {
            // Cut short: the items closed so far count, when nothing was
            // open around the last of them.
            handler_.rollback();
            state_ = depthAtCommit_ == 0 ? State::Done : State::Failed;
        }
        buf_.clear();
        return state_ != State::Failed;
    }

private:
    // Faulted: the text went wrong after the last item closed. That only
    // counts when another item or the container closes after it; a part
    // that is cut short first keeps the items closed before.
    enum class State { Before, Inside, Faulted, Done, Failed };
    // Fault: the text is not well-formed; Over: it passed a bound.
    enum class Step { Ok, More, Fault, Over };

    // Bytes kept while looking for the container's start tag across pieces.
    static constexpr size_t kSearchOverlap = 1024;

    // Looks for "<container" or "<prefix:container" followed by a blank,
    // '/' or '>', and drops everything up to the end of that start tag.
    bool findContainer() {
        size_t from = 0;
        for (;;) {
            size_t at = buf_.find(container_, from);
            if (at == std::string::npos || at + container_.size() >= buf_.size()) {
                size_t keep = std::min(buf_.size(), kSearchOverlap);
                consumed_ += buf_.size() - keep;
                buf_.erase(0, buf_.size() - keep);
                return false;
            }
            from = at + 1;
            const char after = buf_[at + container_.size()];
            if (!(after == '>' || after == '/' || xml::isSpace(after) || after == '\v' ||
                  after == '\f'))
                continue;
            size_t lt = at;
            std::string prefix;
            if (lt > 0 && buf_[lt - 1] == ':') {
                size_t p = lt - 1;
                while (p > 0 && xml::isPrefixChar(buf_[p - 1]))
                    --p;
                prefix = buf_.substr(p, lt - p); // with its ':'
                lt = p;
            }
            if (lt == 0 || buf_[lt - 1] != '<')
                continue;
            size_t gt = buf_.find('>', at);
            if (gt == std::string::npos) {
                consumed_ += lt - 1;
                buf_.erase(0, lt - 1);
                return false;
            }
            itemName_ = prefix + item_;
            containerName_ = prefix + container_;
            state_ = buf_[gt - 1] == '/' ? State::Done : State::Inside;
            pos_ = gt + 1;
            itemStart_ = consumed_ + pos_;
            return state_ == State::Inside;
        }
    }

    void fail() {
        state_ = State::Failed;
        buf_.clear();
        text_ = {};
        pos_ = 0;
    }

    // Keeps what the scan left for the next piece, a token cut in two.
    void keepRest() {
        if (state_ != State::Inside && state_ != State::Faulted)
            return;
        consumed_ += pos_;
        if (text_.data() == buf_.data())
            buf_.erase(0, pos_);
        else
            buf_.assign(text_.substr(pos_));
        text_ = {};
        pos_ = 0;
    }

    // Scans what is whole; at the end of the part, everything.
    void scan(bool last) {
        while (state_ == State::Inside && pos_ < text_.size()) {
            const size_t at = pos_;
            const Step step = text_[pos_] == '<' ? markup(last) : text(last);
            if (step == Step::Over)
                return fail();
            if (step == Step::Fault) {
                state_ = State::Faulted;
                pos_ = at;
                return searchAfterFault();
            }
            if (step == Step::More) {
                pos_ = at;
                break;
            }
        }
        // What stands since the last item, read or not, is bounded.
        if (state_ == State::Inside && !goesOn_ &&
            consumed_ + text_.size() - itemStart_ > kMaxItemBytes)
            fail();
    }

    // After a fault: an item's or the container's end tag, found as text,
    // makes it count; so does going past the bounds of an item.
    void searchAfterFault() {
        const std::string itemClose = "</" + itemName_ + ">";
        const std::string containerClose = "</" + containerName_ + ">";
        const std::string_view rest = text_.substr(pos_);
        if (rest.find(itemClose) != std::string_view::npos ||
            rest.find(containerClose) != std::string_view::npos)
            return fail();
        for (size_t i = faultCounted_; i < rest.size(); ++i)
            elements_ += rest[i] == '<';
        if (elements_ > kMaxItemElements ||
            (!goesOn_ && consumed_ + text_.size() - itemStart_ > kMaxItemBytes))
            return fail();
        // Room for an end tag cut in two by the end of the piece.
        const size_t keep =
            std::min(rest.size(), std::max(itemClose.size(), containerClose.size()));
        pos_ = text_.size() - keep;
        faultCounted_ = keep;
    }

    // Text up to the next '<'.

    // Texts are short: one pass over the bytes finds their end and kind.
    Step text(bool last) {
        const char *const begin = text_.data() + pos_;
        const char *const end = text_.data() + text_.size();
        // A long text read on from where the last piece ended.
        const char *stop = begin + textRead_;
        uint8_t kind = textKind_;
        // Eight bytes at a time while no '<' is among them: a long text
        // (a shared string) is then not looked up byte by byte.
        uint64_t nul = 0, decode = 0;
        for (uint64_t word; end - stop >= 8; stop += 8) {
            word = words::load(stop);
            if (words::hasByte(word, '<'))
                break;
            nul |= words::hasByte(word, 0);
            decode |= words::hasByte(word, '&') | words::hasByte(word, '\r');
        }
        kind |= (nul ? xml::kTextNul : 0) | (decode ? xml::kTextDecode : 0);
        for (; stop < end && *stop != '<'; ++stop)
            kind |= xml::kCharClasses[static_cast<unsigned char>(*stop)];
        // At a '<' that ends the piece, whether an end tag follows is not known.
        if (!last && stop + 1 >= end) {
            textRead_ = size_t(stop - begin);
            textKind_ = kind;
            return Step::More;
        }
        textRead_ = 0;
        textKind_ = 0;
        if (kind & xml::kTextNul)
            return Step::Fault;
        // The words read whole were not looked at for blanks.
        if (!(kind & xml::kTextNotBlank)) {
            for (const char *p = begin; p < stop && !(kind & xml::kTextNotBlank); ++p)
                kind |= xml::kCharClasses[static_cast<unsigned char>(*p)];
        }
        pos_ = size_t(stop - text_.data());
        if (stop == end && !open_.empty())
            return Step::Fault; // an element left open
        if (open_.empty())
            return Step::Ok; // text between items
        // Blanks only: kept when they are all the element holds.
        if (!(kind & xml::kTextNotBlank) &&
            (open_.back().hasChild || stop + 1 >= end || stop[1] != '/'))
            return Step::Ok;
        textNode(std::string_view(begin, size_t(stop - begin)), false, kind & xml::kTextDecode);
        return Step::Ok;
    }

    void textNode(std::string_view raw, bool cdata, bool decode) {
        open_.back().hasChild = true;
        std::string_view value = raw;
        if (cdata) {
            if (raw.find('\r') != std::string_view::npos) {
                scratch_.clear();
                for (size_t i = 0; i < raw.size(); ++i) {
                    if (raw[i] == '\r') {
                        scratch_.push_back('\n');
                        if (i + 1 < raw.size() && raw[i + 1] == '\n')
                            ++i;
                    } else {
                        scratch_.push_back(raw[i]);
                    }
                }
                value = scratch_;
            }
        } else if (decode) {
            scratch_.clear();
            xml::decode(raw, false, scratch_);
            value = scratch_;
        }
        handler_.text(value, open_.size());
    }

    Step markup(bool last) {
        const size_t n = text_.size();
        if (pos_ + 1 >= n)
            return last ? Step::Fault : Step::More;
        if (++elements_ > kMaxItemElements)
            return Step::Over;
        const char c = text_[pos_ + 1];
        if (c == '/')
            return endTag(last);
        if (c == '!')
            return exclamation(last);
        if (c == '?')
            return instruction(last);
        if (!xml::isNameStart(static_cast<unsigned char>(c)))
            return Step::Fault;
        return startTag(last);
    }

    // Runs to the text closing, or asks for more.
    Step skipTo(std::string_view closing, size_t from, bool last) {
        const size_t at = text_.find(closing, from);
        if (at == std::string::npos)
            return last ? Step::Fault : Step::More;
        if (std::memchr(text_.data() + from, 0, at - from))
            return Step::Fault;
        pos_ = at + closing.size();
        return Step::Ok;
    }

    Step exclamation(bool last) {
        std::string_view rest = text_.substr(pos_ + 2);
        auto startsWith = [&](std::string_view what) {
            return rest.substr(0, what.size()) == what;
        };
        const bool whole = last || rest.size() >= 8;
        if (startsWith("--"))
            return skipTo("-->", pos_ + 4, last);
        if (startsWith("[CDATA[")) {
            const size_t from = pos_ + 9;
            const size_t at = text_.find("]]>", from);
            if (at == std::string::npos)
                return last ? Step::Fault : Step::More;
            if (std::memchr(text_.data() + from, 0, at - from))
                return Step::Fault;
            pos_ = at + 3;
            if (open_.empty())
                return Step::Ok;
            textNode(text_.substr(from, at - from), true, false);
            return Step::Ok;
        }
        if (startsWith("DOCTYPE") && open_.empty())
            return skipTo(">", pos_ + 9, last);
        return whole ? Step::Fault : Step::More;
    }

    Step instruction(bool last) {
        const size_t from = pos_ + 2;
        if (from >= text_.size())
            return last ? Step::Fault : Step::More;
        if (!xml::isNameStart(static_cast<unsigned char>(text_[from])))
            return Step::Fault;
        return skipTo("?>", from, last);
    }

    Step endTag(bool last) {
        const char *begin = text_.data() + pos_ + 2;
        const char *end = text_.data() + text_.size();
        const char *p = begin;
        while (p < end && xml::isNameChar(static_cast<unsigned char>(*p)))
            ++p;
        const char *nameEnd = p;
        while (p < end && xml::isSpace(static_cast<unsigned char>(*p)))
            ++p;
        if (p == end)
            return last ? Step::Fault : Step::More;
        if (*p != '>')
            return Step::Fault;
        const std::string_view name(begin, size_t(nameEnd - begin));
        pos_ = size_t(p + 1 - text_.data());
        if (open_.empty()) {
            // The container's own end tag, written without blanks, ends it.
            if (name == containerName_ && nameEnd == p) {
                state_ = State::Done;
                return Step::Ok;
            }
            return Step::Fault;
        }
        if (!xml::sameName(name, openName()))
            return Step::Fault;
        names_.resize(open_.back().name);
        open_.pop_back();
        handler_.end(open_.size());
        // Any end tag of an item, nested or not, ends what a cut keeps.
        if (nameEnd == p && xml::sameName(name, itemName_))
            committed();
        return Step::Ok;
    }

    void committed() {
        handler_.commit();
        depthAtCommit_ = open_.size();
        elements_ = 0;
        itemStart_ = consumed_ + pos_;
    }

    std::string_view openName() const {
        return std::string_view(names_.data() + open_.back().name,
                                names_.size() - open_.back().name);
    }

    Step startTag(bool last) {
        const char *const base = text_.data();
        const char *const end = base + text_.size();
        const char *p = base + pos_ + 1;
        const char *nameBegin = p;
        const char *localBegin = p; // after the first ':'
        for (; p < end && xml::isNameChar(static_cast<unsigned char>(*p)); ++p) {
            if (*p == ':' && localBegin == nameBegin)
                localBegin = p + 1;
        }
        const char *const nameEnd = p;
        const std::string_view name(nameBegin, size_t(p - nameBegin));
        tag_.clear();
        bool closed = false;
        for (;;) {
            const char *beforeBlanks = p;
            while (p < end && xml::isSpace(static_cast<unsigned char>(*p)))
                ++p;
            if (p == end)
                return last ? Step::Fault : Step::More;
            if (*p == '>') {
                ++p;
                break;
            }
            if (*p == '/') {
                if (p + 1 == end)
                    return last ? Step::Fault : Step::More;
                if (p[1] != '>')
                    return Step::Fault;
                p += 2;
                closed = true;
                break;
            }
            // An attribute needs a blank before it.
            if (p == beforeBlanks || !xml::isNameStart(static_cast<unsigned char>(*p)))
                return Step::Fault;
            const char *attrBegin = p;
            while (p < end && xml::isNameChar(static_cast<unsigned char>(*p)))
                ++p;
            const std::string_view attrName(attrBegin, size_t(p - attrBegin));
            while (p < end && xml::isSpace(static_cast<unsigned char>(*p)))
                ++p;
            if (p == end)
                return last ? Step::Fault : Step::More;
            if (*p != '=')
                return Step::Fault;
            ++p;
            while (p < end && xml::isSpace(static_cast<unsigned char>(*p)))
                ++p;
            if (p == end)
                return last ? Step::Fault : Step::More;
            if (*p != '"' && *p != '\'')
                return Step::Fault;
            const char quote = *p++;
            const char *valueBegin = p;
            uint8_t kind = 0;
            for (; p < end && *p != quote; ++p)
                kind |= xml::kCharClasses[static_cast<unsigned char>(*p)];
            if (kind & xml::kTextNul)
                return Step::Fault;
            const bool plain = !(kind & xml::kAttributeDecode);
            if (p == end)
                return last ? Step::Fault : Step::More;
            const std::string_view raw(valueBegin, size_t(p - valueBegin));
            ++p;
            // Written in place: a copy of it read back at once stalls.
            XmlTag::Attribute &a = tag_.add();
            a.name = attrName;
            a.raw = raw;
            a.decoded = std::string::npos;
            a.size = 0;
            if (!plain) {
                a.decoded = tag_.decoded_.size();
                xml::decode(raw, true, tag_.decoded_);
                a.size = tag_.decoded_.size() - a.decoded;
                const size_t nul = std::string_view(tag_.decoded_).find('\0', a.decoded);
                if (nul != std::string::npos)
                    a.size = nul - a.decoded;
            }
            if (p < end && xml::isNameStart(static_cast<unsigned char>(*p)))
                return Step::Fault;
        }
        pos_ = size_t(p - base);
        if (!open_.empty())
            open_.back().hasChild = true;
        const size_t depth = open_.size();
        handler_.start(std::string_view(localBegin, size_t(nameEnd - localBegin)), tag_, depth);
        if (closed) {
            handler_.end(depth); // an item closed so is not counted as one
        } else {
            open_.push_back({names_.size(), false});
            names_.append(name);
        }
        return Step::Ok;
    }

    std::string container_, item_;
    std::string containerName_, itemName_; // with the container's prefix
    Handler &handler_;
    std::string buf_;       // what is kept between pieces
    std::string_view text_; // what is being scanned: buf_ or a piece
    size_t pos_ = 0;
    struct Open {
        size_t name; // where its name starts in names_
        bool hasChild;
    };
    std::vector<Open> open_;
    std::string names_;
    size_t depthAtCommit_ = 0;
    size_t elements_ = 0;  // since the last item
    size_t consumed_ = 0;  // bytes dropped from the front of buf_
    size_t itemStart_ = 0; // where the last item ended, counted as consumed_

    bool goesOn_ = false;     // the piece being fed is cut short
    size_t faultCounted_ = 0; // of the bytes kept after a fault
    size_t textRead_ = 0;     // of a text cut by the end of a piece
    uint8_t textKind_ = 0;
    XmlTag tag_;
    std::string scratch_;
    State state_ = State::Before;
};

} // namespace tablelib
