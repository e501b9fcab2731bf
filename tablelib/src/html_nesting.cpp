#include "html_nesting.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace tablelib {
namespace {

// An end tag looks this far down the stack for its element; one that is
// deeper counts as unclosed, which can only overestimate.
constexpr size_t kEndTagReach = 64;

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isVoid(std::string_view name) {
    return isOneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                          "meta", "param", "source", "track", "wbr", "keygen", "basefont",
                          "bgsound", "frame", "image"});
}

bool isRawText(std::string_view name) {
    return isOneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                          "noframes", "plaintext"});
}

class OpenElements {
public:
    void open(const std::string &name) {
        if (isOneOf(name, {"td", "th"}))
            popUntilAny({"tr", "table", "tbody", "thead", "tfoot"});
        else if (name == "tr")
            popUntilAny({"table", "tbody", "thead", "tfoot"});
        else if (isOneOf(name, {"tbody", "thead", "tfoot"}))
            popUntilAny({"table"});
        else if (isOneOf(name, {"li", "dt", "dd", "p", "option", "optgroup"}))
            close(name);
        stack_.push_back(name);
        deepest_ = std::max(deepest_, stack_.size());
    }

    // Pops the element and everything above it when it is open near the top.
    void close(const std::string &name) {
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
    void popUntilAny(std::initializer_list<std::string_view> names) {
        size_t reach = std::min(stack_.size(), kEndTagReach);
        for (size_t i = 0; i < reach; ++i) {
            if (isOneOf(stack_[stack_.size() - 1 - i], names)) {
                stack_.resize(stack_.size() - i);
                return;
            }
        }
    }

    std::vector<std::string> stack_;
    size_t deepest_ = 0;
};

} // namespace

bool html_nesting_within(std::string_view text, size_t limit) {
    OpenElements open;
    std::string name;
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
        while (at < text.size() && std::isalnum(static_cast<unsigned char>(text[at])))
            name.push_back(char(std::tolower(static_cast<unsigned char>(text[at++]))));
        size_t gt = text.find('>', at);
        pos = gt == std::string_view::npos ? text.size() : gt + 1;
        if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0])))
            continue;
        if (endTag) {
            open.close(name);
        } else if (!isVoid(name)) {
            open.open(name);
            if (open.deepest() > limit)
                return false;
            if (isRawText(name)) {
                // Its text runs to the matching end tag, which closes it.
                size_t end = text.find("</", pos);
                while (end != std::string_view::npos) {
                    std::string_view tail = text.substr(end + 2, name.size());
                    if (std::equal(tail.begin(), tail.end(), name.begin(), name.end(),
                                   [](char a, char b) {
                                       return std::tolower(static_cast<unsigned char>(a)) == b;
                                   }))
                        break;
                    end = text.find("</", end + 2);
                }
                pos = end == std::string_view::npos ? text.size() : end;
            }
        }
    }
    return true;
}

} // namespace tablelib
