/*
 * Streams an XML part into pending_, finds the container's start tag, then cuts pending_ just
 * after the last whole closing item tag and parses that slice in place with pugixml, passing its
 * document node to the items callback. Call feed for each piece, then finish once. The state goes
 * Before, Inside, Done, or Failed on a parse error or a passed limit. scanned_, lastItemEnd_ and
 * counted_ are offsets into pending_, shifted down as parsed slices are dropped.
 */
#include "xml_items.h"

#include "bounds.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tablelib {
namespace {

// Slices are parsed once at least this much is pending, except the one that the container's end
// tag closes.
constexpr size_t kSliceBytes = 1 << 20;
// Bytes kept while looking for the container's start tag across pieces.
constexpr size_t kSearchOverlap = 1024;

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
}

} // namespace

// E.g. "x:row" gives "row"; a name without ':' is returned whole.
std::string_view local_name(const pugi::xml_node &node) {
    std::string_view name = node.name();
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_attribute attribute_by_local_name(const pugi::xml_node &node, std::string_view name) {
    for (pugi::xml_attribute a : node.attributes()) {
        std::string_view n = a.name();
        size_t colon = n.find(':');
        if ((colon == std::string_view::npos ? n : n.substr(colon + 1)) == name)
            return a;
    }
    return {};
}

XmlItems::XmlItems(std::string_view container, std::string_view item,
                   std::function<void(const pugi::xml_node &)> items)
    : container_(container)
    , item_(item)
    , items_(std::move(items)) {}

// Looks for "<container" or "<prefix:container" followed by a blank, '/' or
// '>', and drops everything up to the end of that start tag.
bool XmlItems::findContainer() {
    size_t from = 0;
    for (;;) {
        size_t at = pending_.find(container_, from);
        // A match at the very end cannot be judged, as the byte after it is unknown; keeping the
        // last kSearchOverlap bytes lets a tag cut between pieces be found on the next feed.
        if (at == std::string::npos || at + container_.size() >= pending_.size()) {
            size_t keep = std::min(pending_.size(), kSearchOverlap);
            pending_.erase(0, pending_.size() - keep);
            return false;
        }
        from = at + 1;
        char after = pending_[at + container_.size()];
        if (!(after == '>' || after == '/' || std::isspace(static_cast<unsigned char>(after))))
            continue;
        size_t lt = at;
        std::string prefix;
        // E.g. in "<x:sheetData>" the walk stops at 'x', giving prefix "x:" and lt 1, where '<'
        // must stand.
        if (lt > 0 && pending_[lt - 1] == ':') {
            size_t p = lt - 1;
            while (p > 0 && isNameChar(pending_[p - 1]))
                --p;
            prefix = pending_.substr(p, lt - p); // with its ':'
            lt = p;
        }
        if (lt == 0 || pending_[lt - 1] != '<')
            continue;
        size_t gt = pending_.find('>', at);
        // The start tag is not yet whole: it is kept from its '<' on, so the next feed finds it
        // again.
        if (gt == std::string::npos) {
            pending_.erase(0, lt - 1);
            return false;
        }
        itemClose_ = "</" + prefix + item_ + ">";
        containerClose_ = "</" + prefix + container_ + ">";
        state_ = pending_[gt - 1] == '/' ? State::Done : State::Inside;
        pending_.erase(0, gt + 1);
        return true;
    }
}

// The slice is parsed where it lies; its bytes are dropped afterwards.
bool XmlItems::parseSlice(size_t end) {
    // load_buffer_inplace writes into pending_'s bytes, so they are erased after the callback;
    // parse_fragment lets a slice hold several sibling items.
    pugi::xml_document doc;
    pugi::xml_parse_result result = doc.load_buffer_inplace(
        pending_.data(), end,
        pugi::parse_default | pugi::parse_fragment | pugi::parse_ws_pcdata_single,
        pugi::encoding_utf8);
    if (!result) {
        state_ = State::Failed;
        return false;
    }
    items_(doc);
    pending_.erase(0, end);
    scanned_ = scanned_ > end ? scanned_ - end : 0;
    lastItemEnd_ = lastItemEnd_ > end ? lastItemEnd_ - end : 0;
    counted_ = counted_ > end ? counted_ - end : 0;
    return true;
}

bool XmlItems::itemsWithinLimits(size_t end, size_t firstItemEnd) {
    // Counts '<' bytes, so end tags count as elements too.
    const auto elements = [this](size_t from, size_t to) {
        return size_t(std::count(pending_.begin() + std::ptrdiff_t(from),
                                 pending_.begin() + std::ptrdiff_t(to), '<'));
    };
    bool within = true;
    // E.g. openElements_ 3 plus ten '<' up to firstItemEnd checks 13 against kMaxItemElements;
    // counting then resumes at lastItemEnd_, where the open item starts.
    if (firstItemEnd != std::string::npos) {
        // The item open before this piece closed in it: all of it counts.
        within = openElements_ + elements(counted_, std::max(counted_, firstItemEnd)) <=
                 kMaxItemElements;
        counted_ = std::max(counted_, lastItemEnd_);
        openElements_ = 0;
    }
    openElements_ += elements(counted_, end);
    counted_ = end;
    // Any passed limit empties pending_ and leaves the state Failed for good.
    if (!within || end - lastItemEnd_ > kMaxItemBytes || openElements_ > kMaxItemElements) {
        state_ = State::Failed;
        pending_.clear();
        return false;
    }
    return true;
}

bool XmlItems::feed(std::string_view piece) {
    if (state_ == State::Failed)
        return false;
    if (state_ == State::Done)
        return true;
    pending_.append(piece);
    if (state_ == State::Before) {
        if (!findContainer())
            return true;
        scanned_ = lastItemEnd_ = counted_ = openElements_ = 0;
        if (state_ == State::Done)
            return true;
    }
    // Only the text not yet searched, with room for a tag cut in two.
    const size_t overlap = std::max(containerClose_.size(), itemClose_.size());
    // Stepping back by the longer end tag finds a tag split between two pieces.
    const size_t from = scanned_ > overlap ? scanned_ - overlap : 0;
    scanned_ = pending_.size();
    const size_t close = pending_.find(containerClose_, from);
    const size_t end = close != std::string::npos ? close : pending_.size();
    size_t firstItemEnd = std::string::npos;
    for (size_t at = pending_.find(itemClose_, from); at != std::string::npos && at < end;
         at = pending_.find(itemClose_, at + 1)) {
        const size_t itemEnd = at + itemClose_.size();
        // Tags found again in the overlap end at or before lastItemEnd_ and are skipped.
        if (itemEnd > lastItemEnd_) {
            firstItemEnd = std::min(firstItemEnd, itemEnd);
            lastItemEnd_ = itemEnd;
        }
    }
    if (!itemsWithinLimits(end, firstItemEnd))
        return false;
    if (close != std::string::npos) {
        state_ = State::Done;
        bool ok = parseSlice(close);
        pending_.clear();
        return ok;
    }
    // Waits for kSliceBytes and at least one whole item; the item still arriving stays in
    // pending_.
    if (pending_.size() < kSliceBytes || lastItemEnd_ == 0)
        return true;
    return parseSlice(lastItemEnd_);
}

// A part cut inside the container ends with its whole items parsed and returns true; one whose
// container never appeared also returns true, with nothing parsed.
bool XmlItems::finish() {
    // Cut short: keep the items that are whole.
    if (state_ == State::Inside && lastItemEnd_ > 0 && !parseSlice(lastItemEnd_))
        return false;
    if (state_ == State::Inside)
        state_ = State::Done;
    pending_.clear();
    return state_ != State::Failed;
}

} // namespace tablelib
