/*
 * Maps a tag name to its HtmlTag. Names of one or two characters are looked up in a table indexed
 * by their characters, which is built once at startup from the sorted name list. Longer names go
 * through a binary search of that list. No case folding is done, so callers pass names already
 * lowercased. The empty name and longer names not in the list give HtmlTag::Unknown.
 */
#include "html_tags.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace tablelib {
namespace {

struct Named {
    std::string_view name;
    HtmlTag tag;
};

// Must stay sorted by byte order of name, because search relies on lower_bound; this is why
// "annotation-xml" sits before "applet" ('n' < 'p'). Every listed name of one or two characters
// must be a lowercase letter followed by a lowercase letter or digit, or ShortNames would index
// with -1.
constexpr Named kNames[] = {
    {"a", HtmlTag::A},
    {"abbr", HtmlTag::Abbr},
    {"acronym", HtmlTag::Acronym},
    {"address", HtmlTag::Address},
    {"annotation-xml", HtmlTag::AnnotationXml},
    {"applet", HtmlTag::Applet},
    {"area", HtmlTag::Area},
    {"article", HtmlTag::Article},
    {"aside", HtmlTag::Aside},
    {"audio", HtmlTag::Audio},
    {"b", HtmlTag::B},
    {"base", HtmlTag::Base},
    {"basefont", HtmlTag::Basefont},
    {"bdi", HtmlTag::Bdi},
    {"bdo", HtmlTag::Bdo},
    {"bgsound", HtmlTag::Bgsound},
    {"big", HtmlTag::Big},
    {"blink", HtmlTag::Blink},
    {"blockquote", HtmlTag::Blockquote},
    {"body", HtmlTag::Body},
    {"br", HtmlTag::Br},
    {"button", HtmlTag::Button},
    {"canvas", HtmlTag::Canvas},
    {"caption", HtmlTag::Caption},
    {"center", HtmlTag::Center},
    {"cite", HtmlTag::Cite},
    {"code", HtmlTag::Code},
    {"col", HtmlTag::Col},
    {"colgroup", HtmlTag::Colgroup},
    {"data", HtmlTag::Data},
    {"datalist", HtmlTag::Datalist},
    {"dd", HtmlTag::Dd},
    {"del", HtmlTag::Del},
    {"desc", HtmlTag::Desc},
    {"details", HtmlTag::Details},
    {"dfn", HtmlTag::Dfn},
    {"dir", HtmlTag::Dir},
    {"div", HtmlTag::Div},
    {"dl", HtmlTag::Dl},
    {"dt", HtmlTag::Dt},
    {"em", HtmlTag::Em},
    {"embed", HtmlTag::Embed},
    {"fieldset", HtmlTag::Fieldset},
    {"figcaption", HtmlTag::Figcaption},
    {"figure", HtmlTag::Figure},
    {"font", HtmlTag::Font},
    {"footer", HtmlTag::Footer},
    {"foreignobject", HtmlTag::Foreignobject},
    {"form", HtmlTag::Form},
    {"frame", HtmlTag::Frame},
    {"frameset", HtmlTag::Frameset},
    {"h1", HtmlTag::H1},
    {"h2", HtmlTag::H2},
    {"h3", HtmlTag::H3},
    {"h4", HtmlTag::H4},
    {"h5", HtmlTag::H5},
    {"h6", HtmlTag::H6},
    {"head", HtmlTag::Head},
    {"header", HtmlTag::Header},
    {"hgroup", HtmlTag::Hgroup},
    {"hr", HtmlTag::Hr},
    {"html", HtmlTag::Html},
    {"i", HtmlTag::I},
    {"iframe", HtmlTag::Iframe},
    {"image", HtmlTag::Image},
    {"img", HtmlTag::Img},
    {"input", HtmlTag::Input},
    {"ins", HtmlTag::Ins},
    {"isindex", HtmlTag::Isindex},
    {"kbd", HtmlTag::Kbd},
    {"keygen", HtmlTag::Keygen},
    {"label", HtmlTag::Label},
    {"legend", HtmlTag::Legend},
    {"li", HtmlTag::Li},
    {"link", HtmlTag::Link},
    {"listing", HtmlTag::Listing},
    {"main", HtmlTag::Main},
    {"malignmark", HtmlTag::Malignmark},
    {"map", HtmlTag::Map},
    {"mark", HtmlTag::Mark},
    {"marquee", HtmlTag::Marquee},
    {"math", HtmlTag::Math},
    {"menu", HtmlTag::Menu},
    {"menuitem", HtmlTag::Menuitem},
    {"meta", HtmlTag::Meta},
    {"meter", HtmlTag::Meter},
    {"mglyph", HtmlTag::Mglyph},
    {"mi", HtmlTag::Mi},
    {"mn", HtmlTag::Mn},
    {"mo", HtmlTag::Mo},
    {"ms", HtmlTag::Ms},
    {"mtext", HtmlTag::Mtext},
    {"multicol", HtmlTag::Multicol},
    {"nav", HtmlTag::Nav},
    {"nextid", HtmlTag::Nextid},
    {"nobr", HtmlTag::Nobr},
    {"noembed", HtmlTag::Noembed},
    {"noframes", HtmlTag::Noframes},
    {"noscript", HtmlTag::Noscript},
    {"object", HtmlTag::Object},
    {"ol", HtmlTag::Ol},
    {"optgroup", HtmlTag::Optgroup},
    {"option", HtmlTag::Option},
    {"output", HtmlTag::Output},
    {"p", HtmlTag::P},
    {"param", HtmlTag::Param},
    {"plaintext", HtmlTag::Plaintext},
    {"pre", HtmlTag::Pre},
    {"progress", HtmlTag::Progress},
    {"q", HtmlTag::Q},
    {"rb", HtmlTag::Rb},
    {"rp", HtmlTag::Rp},
    {"rt", HtmlTag::Rt},
    {"rtc", HtmlTag::Rtc},
    {"ruby", HtmlTag::Ruby},
    {"s", HtmlTag::S},
    {"samp", HtmlTag::Samp},
    {"script", HtmlTag::Script},
    {"section", HtmlTag::Section},
    {"select", HtmlTag::Select},
    {"small", HtmlTag::Small},
    {"source", HtmlTag::Source},
    {"spacer", HtmlTag::Spacer},
    {"span", HtmlTag::Span},
    {"strike", HtmlTag::Strike},
    {"strong", HtmlTag::Strong},
    {"style", HtmlTag::Style},
    {"sub", HtmlTag::Sub},
    {"summary", HtmlTag::Summary},
    {"sup", HtmlTag::Sup},
    {"svg", HtmlTag::Svg},
    {"table", HtmlTag::Table},
    {"tbody", HtmlTag::Tbody},
    {"td", HtmlTag::Td},
    {"template", HtmlTag::Template},
    {"textarea", HtmlTag::Textarea},
    {"tfoot", HtmlTag::Tfoot},
    {"th", HtmlTag::Th},
    {"thead", HtmlTag::Thead},
    {"time", HtmlTag::Time},
    {"title", HtmlTag::Title},
    {"tr", HtmlTag::Tr},
    {"track", HtmlTag::Track},
    {"tt", HtmlTag::Tt},
    {"u", HtmlTag::U},
    {"ul", HtmlTag::Ul},
    {"var", HtmlTag::Var},
    {"video", HtmlTag::Video},
    {"wbr", HtmlTag::Wbr},
    {"xmp", HtmlTag::Xmp},
};

HtmlTag search(std::string_view name) {
    // lower_bound gives the first entry not less than name, and only an exact match counts; "tabl"
    // lands on "table" and still returns Unknown.
    auto it = std::lower_bound(std::begin(kNames), std::end(kNames), name,
                               [](const Named &n, std::string_view v) { return n.name < v; });
    return it != std::end(kNames) && it->name == name ? it->tag : HtmlTag::Unknown;
}

// Names of one or two characters, the most frequent in a table (td, tr,
// b, p), looked up directly: a lowercase letter, then nothing, a letter or
// a digit.
constexpr int kSecond = 1 + 26 + 10;

int shortIndex(std::string_view name) {
    // The subtraction wraps for bytes below 'a' (for example 'A' becomes 224), so a single
    // comparison rejects everything outside a-z.
    const auto first = static_cast<unsigned char>(name[0] - 'a');
    if (first >= 26)
        return -1;
    if (name.size() == 1)
        return first * kSecond;
    const auto c = static_cast<unsigned char>(name[1]);
    // Letters take 1-26 and digits 27-36: "td" = 19 * 37 + 4 = 707 and "h1" = 7 * 37 + 28 = 287,
    // both below 26 * 37 = 962.
    const int second = c >= 'a' && c <= 'z'   ? 1 + (c - 'a')
                       : c >= '0' && c <= '9' ? 27 + (c - '0')
                                              : -1;
    return second < 0 ? -1 : first * kSecond + second;
}

struct ShortNames {
    // Value-initialized, so a slot that no listed name fills holds HtmlTag's zero value, and
    // html_tag returns that value for such a name.
    std::array<HtmlTag, 26 * kSecond> tags{};
    ShortNames() {
        for (const Named &n : kNames) {
            if (n.name.size() <= 2)
                tags[size_t(shortIndex(n.name))] = n.tag;
        }
    }
};
// Built once during static initialization of this file and only read afterwards.
const ShortNames kShortNames;

} // namespace

HtmlTag html_tag(std::string_view name) {
    if (name.empty())
        return HtmlTag::Unknown;
    // Three or more characters go to the binary search; shorter names are read from the table
    // without any string comparison.
    if (name.size() > 2)
        return search(name);
    // A short name whose first character is outside a-z, or whose second is outside a-z and 0-9,
    // is Unknown without any lookup.
    const int index = shortIndex(name);
    return index < 0 ? HtmlTag::Unknown : kShortNames.tags[size_t(index)];
}

} // namespace tablelib
