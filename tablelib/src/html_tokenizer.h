// Splits an HTML page into tokens the way browsers do: tags with their names
// lowercased, comments, doctypes and character data with character
// references decoded and line ends made LF. Attributes are passed over; only
// their raw text is kept.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tablelib {

enum class HtmlTokenKind { Chars, Null, StartTag, EndTag, Comment, Doctype, End };

struct HtmlToken {
    HtmlTokenKind kind = HtmlTokenKind::End;
    // Chars: the decoded text; tags: the lowercased name; doctypes: what
    // follows the word DOCTYPE.
    std::string_view text;
    // Start tags: the raw text between the name and the closing '>'.
    std::string_view attributes;
    bool selfClosing = false;
};

// How the text after a start tag is read up to that element's end tag. A
// script's text is raw text: a "<script>" inside a comment inside a script
// does not keep its end tag from ending it.
enum class HtmlTextMode { Markup, Rcdata, Rawtext, Plaintext };

class HtmlTokenizer {
public:
    explicit HtmlTokenizer(std::string_view page)
        : page_(page) {}

    void next(HtmlToken &token);
    // Reads what follows as the text of the element `name` just opened.
    void readTextOf(std::string_view name, HtmlTextMode mode);
    // CDATA sections are text only inside SVG and MathML.
    void setForeign(bool foreign) { foreign_ = foreign; }

private:
    bool markup(HtmlToken &token);
    bool tag(HtmlToken &token, size_t at, bool end);
    void comment(HtmlToken &token, size_t from);
    void bogusComment(HtmlToken &token, size_t from);
    void data(HtmlToken &token);
    void rawText(HtmlToken &token);
    bool endsRawText(size_t at) const;
    void charRef(HtmlToken &token);
    size_t forbiddenAt(size_t at) const;
    bool forbidden(HtmlToken &token);
    size_t runEnd(size_t at, const std::array<bool, 256> &stops) const;
    void chars(HtmlToken &token, std::string_view text);

    std::string_view page_;
    size_t pos_ = 0;
    HtmlTextMode mode_ = HtmlTextMode::Markup;
    std::string rawEnd_; // the element whose end tag ends raw text
    std::string name_;   // lowercased tag name
    std::string decoded_;
    bool foreign_ = false;
};

// The value of the first attribute named `name` (ASCII case ignored) in a
// start tag's raw attribute text, character references left as they are.
std::optional<std::string_view> html_attribute(std::string_view attributes, std::string_view name);
// Whether a value is `lowercased` with ASCII case ignored.
bool html_value_is(std::optional<std::string_view> value, std::string_view lowercased);

} // namespace tablelib
