// BIFF8 record access: the record sequence of a workbook stream, and reading
// across a record and its CONTINUE records, where long strings are split.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tablelib::biff {

enum RecordType : uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kDateMode = 0x0022,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kMergedCells = 0x00E5,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRk = 0x027E,
    kFormat = 0x041E,
    kBof = 0x0809,
};

struct Record {
    uint16_t type = 0;
    std::string_view data;
};

class RecordReader {
public:
    RecordReader(std::string_view stream, size_t offset)
        : stream_(stream)
        , pos_(offset) {}
    // False at the end of the stream or at a record that runs past it.
    bool next(Record &record);
    size_t position() const { return pos_; }
    // The payloads of the CONTINUE records that follow the current one.
    std::vector<std::string_view> continuations();

private:
    std::string_view stream_;
    size_t pos_;
};

// Reads little-endian values and strings across a record's pieces.
class PieceReader {
public:
    explicit PieceReader(std::vector<std::string_view> pieces)
        : pieces_(std::move(pieces)) {}
    bool u8(uint8_t &v);
    bool u16(uint16_t &v);
    bool u32(uint32_t &v);
    bool skip(uint64_t n);
    // An XLUnicodeString (16-bit count) or, with richExtended, an
    // XLUnicodeRichExtendedString, appended as UTF-8.
    bool unicodeString(bool richExtended, std::string &out);
    bool atEnd();

private:
    bool byte(uint8_t &v);
    bool chars(uint16_t count, bool wide, std::string &out);

    std::vector<std::string_view> pieces_;
    size_t piece_ = 0;
    size_t pos_ = 0;
};

// Little-endian values at `at`; 0 past the end. Inline: every record reads
// several.
inline uint16_t le16(std::string_view data, size_t at) {
    uint16_t v = 0;
    if (at + 2 <= data.size())
        std::memcpy(&v, data.data() + at, 2);
    return v;
}

inline uint32_t le32(std::string_view data, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= data.size())
        std::memcpy(&v, data.data() + at, 4);
    return v;
}

inline double le64double(std::string_view data, size_t at) {
    double v = 0;
    if (at + 8 <= data.size())
        std::memcpy(&v, data.data() + at, 8);
    return v;
}

} // namespace tablelib::biff
