#pragma once

#include "xml_scanner.h"

#include <string>
#include <string_view>

namespace tablelib {

// The text of a string item (<si>, <is>) as its elements stream by: its own
// <t>, or its rich-text runs joined; phonetic runs are left out. Depths are
// counted from the item's children.
class StringItem {
public:
    void clear() {
        text_.clear();
        part_ = Part::None;
    }
    void start(std::string_view name, size_t depth) {
        if (depth == 0) {
            part_ = xml::sameName(name, "t")   ? Part::Text
                    : xml::sameName(name, "r") ? Part::Run
                                               : Part::None;
            seen_ = false;
        } else if (depth == 1 && part_ == Part::Run && xml::sameName(name, "t") && !runText_) {
            runText_ = true;
            part_ = Part::RunText;
        }
    }
    void end(size_t depth) {
        if (depth == 0) {
            part_ = Part::None;
            runText_ = false;
        } else if (depth == 1 && part_ == Part::RunText) {
            part_ = Part::Run;
        }
    }
    // The first text of a <t> counts.
    void text(std::string_view text, size_t depth) {
        if (!seen_ &&
            ((depth == 1 && part_ == Part::Text) || (depth == 2 && part_ == Part::RunText))) {
            text_ += text;
            seen_ = true;
        }
    }
    const std::string &value() const { return text_; }

private:
    enum class Part { None, Text, Run, RunText };
    std::string text_;
    Part part_ = Part::None;
    bool seen_ = false;    // the <t> gave its text
    bool runText_ = false; // the run's first <t> came
};

} // namespace tablelib
