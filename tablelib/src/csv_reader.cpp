/*
 * Splits in-memory text into records of field views: a cursor walks the text, and each field
 * consumes its trailing delimiter or line end so the next read starts at the next field. Quoted
 * fields whose closing quote ends the field are views of the input; others are rebuilt into
 * strings in a deque that next reuses from the front, so a record's views hold only until the
 * following call. Unquoted fields are scanned eight bytes at a time.
 */
#include "csv_reader.h"

#include "byte_words.h"

#include <cstring>

namespace tablelib {

CsvReader::CsvReader(std::string_view text, char delimiter, size_t maxFields, size_t from)
    : text_(text)
    , pos_(from)
    , delimiter_(delimiter)
    , maxFields_(maxFields) {
    // The mark is skipped only when reading starts at zero, so a reader resumed mid-text never
    // drops data bytes.
    if (from == 0 && text_.substr(0, 3) == "\xEF\xBB\xBF")
        pos_ = 3;
}

size_t CsvReader::skipEmptyLines() {
    while (pos_ < text_.size() && (text_[pos_] == '\r' || text_[pos_] == '\n'))
        ++pos_;
    // readUnquoted can leave pos_ one past the end after the last field, so the result is clamped
    // to the size that next compares against.
    return pos_ < text_.size() ? pos_ : text_.size();
}

CsvReader::Result CsvReader::next(std::vector<std::string_view> &fields) {
    fields.clear();
    // This record's rebuilt fields reuse strings from the front of the deque.
    unquotedUsed_ = 0;
    if (skipEmptyLines() == text_.size())
        return Result::End;
    bool endOfRecord = false;
    while (!endOfRecord) {
        // Checked before each field, so a record of exactly maxFields fields passes and one more
        // fails it.
        if (fields.size() == maxFields_)
            return Result::TooManyFields;
        fields.push_back(readField(endOfRecord));
    }
    return Result::Record;
}

std::string_view CsvReader::readField(bool &endOfRecord) {
    const size_t n = text_.size();
    if (pos_ < n && text_[pos_] == '"') {
        // Most quoted fields hold no doubled quote and end at their closing
        // quote: their text is a view of the input.
        const size_t open = pos_ + 1;
        const auto *closing =
            static_cast<const char *>(std::memchr(text_.data() + open, '"', n - open));
        const size_t after = closing ? size_t(closing - text_.data()) + 1 : n;
        // E.g. "ab",x yields the view ab; an unterminated quote or text after the closing quote
        // takes the slow path.
        if (closing && (after == n || text_[after] == delimiter_ || text_[after] == '\r' ||
                        text_[after] == '\n')) {
            pos_ = after;
            readUnquoted(endOfRecord); // empty: passes the delimiter or line end
            return text_.substr(open, after - 1 - open);
        }
        // Quoted: runs to the closing quote; what follows it up to the next
        // delimiter or line end is kept as written.
        if (unquotedUsed_ == unquoted_.size())
            unquoted_.emplace_back();
        std::string &field = unquoted_[unquotedUsed_++];
        field.clear();
        ++pos_;
        while (pos_ < n) {
            const char *quote =
                static_cast<const char *>(std::memchr(text_.data() + pos_, '"', n - pos_));
            size_t end = quote ? size_t(quote - text_.data()) : n;
            field.append(text_.substr(pos_, end - pos_));
            // With no quote left, end is n and pos_ becomes n + 1, which ends the loop.
            pos_ = end + 1;
            // A doubled quote is one literal quote, e.g. "a""b" gives a"b.
            if (pos_ < n && text_[pos_] == '"') {
                field.push_back('"');
                ++pos_;
                continue;
            }
            break;
        }
        // Text after the closing quote is kept raw, e.g. "ab"cd, gives abcd.
        field.append(readUnquoted(endOfRecord));
        return field;
    }
    return readUnquoted(endOfRecord);
}

size_t CsvReader::fieldEnd(size_t from) const {
    using namespace words;
    const size_t n = text_.size();
    for (; from + 8 <= n; from += 8) {
        const uint64_t word = load(text_.data() + from);
        const uint64_t ends =
            bytesEqual(word, uint8_t(delimiter_)) | bytesEqual(word, '\r') | bytesEqual(word, '\n');
        if (ends)
            return from + firstMarked(ends);
    }
    // The tail shorter than eight bytes is scanned byte by byte.
    while (from < n && text_[from] != delimiter_ && text_[from] != '\r' && text_[from] != '\n')
        ++from;
    return from;
}

std::string_view CsvReader::readUnquoted(bool &endOfRecord) {
    const size_t n = text_.size();
    // pos_ may be n + 1 after a quoted field, so start is clamped to keep substr valid.
    const size_t start = pos_ < n ? pos_ : n;
    pos_ = fieldEnd(pos_);
    const std::string_view text = text_.substr(start, pos_ - start);
    if (pos_ >= n || text_[pos_] != delimiter_)
        endOfRecord = true;
    ++pos_;
    // A CR followed by LF also passes the LF, so CR LF ends one record.
    if (endOfRecord && pos_ < n && text_[pos_ - 1] == '\r' && text_[pos_] == '\n')
        ++pos_;
    return text;
}

} // namespace tablelib
