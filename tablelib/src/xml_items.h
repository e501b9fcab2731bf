// Parses the repeated items of one container element of a large XML part
// (the rows of <sheetData>, the strings of <sst>) a slice at a time, so that
// only a slice's tree is ever held: the streamed text is cut after a closing
// item tag and each slice of whole items is parsed by pugixml as a fragment.
// An item, with what stands before it since the last item, that grows past
// kMaxItemBytes or kMaxItemElements makes the text faulty, so the tree of a
// slice stays small whatever the part holds.
#pragma once

#include <pugixml.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace tablelib {

// Local name of an element, without its namespace prefix.
std::string_view local_name(const pugi::xml_node &node);
// First attribute whose local name is name.
pugi::xml_attribute attribute_by_local_name(const pugi::xml_node &node, std::string_view name);

class XmlItems {
public:
    // items receives the parent of each parsed slice; its element children
    // are the items.
    XmlItems(std::string_view container, std::string_view item,
             std::function<void(const pugi::xml_node &)> items);

    // Feed the part's text in pieces; false once the text is found faulty.
    bool feed(std::string_view piece);
    // After the last piece: false when the text was faulty.
    bool finish();

private:
    bool findContainer();
    bool parseSlice(size_t end);
    // Counts the elements of pending_ up to end into the open item, which
    // firstItemEnd (npos: none) closed; false once an item is over a limit.
    bool itemsWithinLimits(size_t end, size_t firstItemEnd);

    std::string container_;
    std::string item_;
    std::function<void(const pugi::xml_node &)> items_;
    std::string pending_;
    size_t scanned_ = 0;         // bytes of pending_ already searched for tags
    size_t lastItemEnd_ = 0;     // end of the last whole item in pending_
    size_t counted_ = 0;         // bytes of pending_ whose '<' are counted
    size_t openElements_ = 0;    // '<' from lastItemEnd_ to counted_
    std::string itemClose_;      // "</prefix:item>"
    std::string containerClose_; // "</prefix:container>"
    enum class State { Before, Inside, Done, Failed } state_ = State::Before;
};

} // namespace tablelib
