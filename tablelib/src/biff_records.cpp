/*
 * Walks a BIFF8 workbook stream record by record and reads values and strings out of a record
 * together with the CONTINUE records after it. RecordReader takes each record's type and a view of
 * its payload from 4-byte headers; continuations gathers the CONTINUE payloads that follow and
 * stops before the first other record. PieceReader reads those payloads as one little-endian byte
 * sequence, except that a string's characters resume in a new piece after a fresh option byte.
 */
#include "biff_records.h"

#include "utf8.h"

#include <cstring>

namespace tablelib::biff {

namespace {

// Appends count characters, 8 or 16 bits wide, as UTF-8 in one pass; false,
// with out as it was, at a surrogate, which the decoder has to pair.
bool appendWithoutSurrogates(const unsigned char *p, uint16_t count, bool wide, std::string &out) {
    // Three bytes per character is the most any non-surrogate unit needs, so the loop writes
    // without bounds checks; 10 wide characters reserve 30 bytes, and the string is trimmed to
    // what was written at the end.
    const size_t at = out.size();
    out.resize(at + 3 * size_t(count));
    char *o = out.data() + at;
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t u = wide ? uint32_t(p[2 * i]) | (uint32_t(p[2 * i + 1]) << 8) : p[i];
        if (u < 0x80) {
            *o++ = char(u);
        } else if (u < 0x800) {
            *o++ = char(0xC0 | (u >> 6));
            *o++ = char(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u > 0xDFFF) {
            *o++ = char(0xE0 | (u >> 12));
            *o++ = char(0x80 | ((u >> 6) & 0x3F));
            *o++ = char(0x80 | (u & 0x3F));
        } else {
            // Drops the partial output so the caller can decode the whole run again through the
            // surrogate-pairing decoder.
            out.resize(at);
            return false;
        }
    }
    out.resize(size_t(o - out.data()));
    return true;
}

} // namespace

bool RecordReader::next(Record &record) {
    if (pos_ + 4 > stream_.size())
        return false;
    const uint16_t length = le16(stream_, pos_ + 2);
    // A record cut off by the stream's end is not returned, and pos_ stays where it was.
    if (pos_ + 4 + length > stream_.size())
        return false;
    record.type = le16(stream_, pos_);
    record.data = stream_.substr(pos_ + 4, length);
    pos_ += 4 + length;
    return true;
}

std::vector<std::string_view> RecordReader::continuations() {
    std::vector<std::string_view> pieces;
    Record r;
    // Each pass remembers where its record started, so the first record that is not CONTINUE, or
    // cannot be read, is left for next to return.
    for (size_t at = pos_;; at = pos_) {
        if (!next(r) || r.type != kContinue) {
            pos_ = at;
            return pieces;
        }
        pieces.push_back(r.data);
    }
}

bool PieceReader::byte(uint8_t &v) {
    while (piece_ < pieces_.size() && pos_ >= pieces_[piece_].size()) {
        ++piece_;
        pos_ = 0;
    }
    if (piece_ >= pieces_.size())
        return false;
    v = uint8_t(pieces_[piece_][pos_++]);
    return true;
}

bool PieceReader::u8(uint8_t &v) {
    return byte(v);
}

bool PieceReader::u16(uint16_t &v) {
    uint8_t a, b;
    if (!byte(a) || !byte(b))
        return false;
    v = uint16_t(a | (b << 8));
    return true;
}

bool PieceReader::u32(uint32_t &v) {
    uint16_t a, b;
    if (!u16(a) || !u16(b))
        return false;
    v = uint32_t(a) | (uint32_t(b) << 16);
    return true;
}

bool PieceReader::skip(uint64_t n) {
    while (n > 0) {
        if (piece_ >= pieces_.size())
            return false;
        uint64_t here = pieces_[piece_].size() - pos_;
        if (n <= here) {
            pos_ += size_t(n);
            return true;
        }
        n -= here;
        ++piece_;
        pos_ = 0;
    }
    return true;
}

bool PieceReader::atEnd() {
    while (piece_ < pieces_.size() && pos_ >= pieces_[piece_].size()) {
        ++piece_;
        pos_ = 0;
    }
    return piece_ >= pieces_.size();
}

// Characters that do not fit a piece go on in the next one, which starts
// with a fresh option byte saying whether they are 8 or 16 bits wide.
bool PieceReader::chars(uint16_t count, bool wide, std::string &out) {
    Utf16ToUtf8 decoder;
    // Characters that lie whole in this piece are decoded where they lie.
    if (piece_ < pieces_.size() &&
        pieces_[piece_].size() - pos_ >= (wide ? 2 * size_t(count) : count)) {
        const auto *p = reinterpret_cast<const unsigned char *>(pieces_[piece_].data() + pos_);
        if (!appendWithoutSurrogates(p, count, wide, out)) {
            for (uint16_t i = 0; i < count; ++i) // wide: only they hold surrogates
                decoder.unit(uint32_t(p[2 * i]) | (uint32_t(p[2 * i + 1]) << 8), out);
            decoder.finish(out);
        }
        pos_ += wide ? 2 * size_t(count) : count;
        return true;
    }
    for (uint16_t i = 0; i < count; ++i) {
        // At a piece boundary inside the string, the new piece's first byte is an option byte
        // whose bit 0 gives the width of the characters left, so one string may change from 8 to
        // 16 bits.
        if (piece_ < pieces_.size() && pos_ >= pieces_[piece_].size()) {
            ++piece_;
            pos_ = 0;
            uint8_t options;
            if (!byte(options))
                return false;
            wide = options & 1;
        }
        uint16_t unit;
        uint8_t low;
        if (wide ? !u16(unit) : !byte(low))
            return false;
        decoder.unit(wide ? unit : low, out);
    }
    decoder.finish(out);
    return true;
}

bool PieceReader::unicodeString(bool richExtended, std::string &out) {
    uint16_t count;
    uint8_t flags;
    if (!u16(count) || !u8(flags))
        return false;
    uint16_t runs = 0;
    uint32_t extra = 0;
    // Bit 3 of flags announces a 16-bit count of formatting runs and bit 2 a 32-bit size of
    // extended data; both are read before the characters and skipped after them, 4 bytes per run,
    // so 3 runs skip 12 bytes.
    if (richExtended && (flags & 0x08) && !u16(runs))
        return false;
    if (richExtended && (flags & 0x04) && !u32(extra))
        return false;
    return chars(count, flags & 1, out) && skip(uint64_t(runs) * 4) && skip(extra);
}

} // namespace tablelib::biff
