// Reads CSV records from text in memory: one delimiter byte, '"' quotes
// (a doubled quote inside stands for one), records ending at CR, LF or
// CR LF, no header, no comments, any number of fields per record.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace tablelib {

class CsvReader {
public:
    // A record of more than maxFields fields ends the reading as faulty.
    // Reading starts at `from`, which must be where a record may start; a
    // byte-order mark is passed only at the start of the text.
    CsvReader(std::string_view text, char delimiter, size_t maxFields, size_t from = 0);

    // Passes empty lines, which hold no record, and returns where the next
    // record starts (the text's size when none does).
    size_t skipEmptyLines();

    enum class Result { Record, End, TooManyFields };
    // Fills fields with the next record. Fields are views into the text or
    // into the reader's own buffers (for quoted fields with doubled quotes)
    // and live until the next call.
    Result next(std::vector<std::string_view> &fields);

private:
    std::string_view readField(bool &endOfRecord);
    // The text up to the next delimiter or line end, which it passes (a
    // CR LF whole); sets endOfRecord unless a delimiter ended the text.
    std::string_view readUnquoted(bool &endOfRecord);
    // The first delimiter or line end from `from` on; the text's size when none.
    size_t fieldEnd(size_t from) const;

    std::string_view text_;
    size_t pos_ = 0;
    char delimiter_;
    size_t maxFields_;
    std::deque<std::string> unquoted_; // stable addresses for the views
    size_t unquotedUsed_ = 0;
};

} // namespace tablelib
