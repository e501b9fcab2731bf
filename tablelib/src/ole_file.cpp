/*
 * Reads one named stream out of a compound file held in memory. Opening checks the header and
 * gathers the allocation table's sectors from the header and the DIFAT chain. It then loads the
 * directory, the mini allocation table and the mini stream, after which the name is looked up
 * among the directory's stream entries. Every chain is bounded and checked for loops, so a damaged
 * file gives false instead of hanging.
 */
#include "ole_file.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tablelib {
namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr size_t kHeaderSize = 512;
constexpr size_t kDirEntrySize = 128;

uint16_t u16(const char *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint32_t u32(const char *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

class CompoundFile {
public:
    explicit CompoundFile(std::string_view file)
        : file_(file) {}

    bool open();
    bool readStream(std::u16string_view name, std::string &storage, std::string_view &stream);

private:
    std::string_view sector(uint32_t index) const;
    // Follows a chain through table; every sector is a valid index and is
    // visited at most once.
    bool chain(const std::vector<uint32_t> &table, uint32_t start, size_t limit,
               std::vector<uint32_t> &out) const;
    // With view, the chain's bytes are given there: the file's own bytes
    // when its sectors follow each other, else a copy in out.
    bool readChain(uint32_t start, uint64_t size, std::string &out,
                   std::string_view *view = nullptr) const;
    bool readMiniChain(uint32_t start, uint64_t size, std::string &out) const;

    std::string_view file_;
    size_t sectorSize_ = 512;
    size_t sectorCount_ = 0;
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> miniFat_;
    std::string directory_;
    std::string miniStream_;
    uint32_t miniCutoff_ = 4096;
};

std::string_view CompoundFile::sector(uint32_t index) const {
    // The header takes the place of sector -1.
    const size_t offset = (size_t(index) + 1) * sectorSize_;
    // With 512-byte sectors, sector 0 starts at 512 and sector 3 at 2048. An index past the
    // counted sectors or past the file's end gives an empty view.
    if (index >= sectorCount_ || offset >= file_.size())
        return {};
    return file_.substr(offset, sectorSize_); // a short last sector reads as it is
}

bool CompoundFile::chain(const std::vector<uint32_t> &table, uint32_t start, size_t limit,
                         std::vector<uint32_t> &out) const {
    out.clear();
    std::vector<bool> seen(table.size());
    for (uint32_t s = start; s != kEndOfChain;) {
        if (s >= table.size() || seen[s] || out.size() >= limit)
            return false;
        seen[s] = true;
        out.push_back(s);
        s = table[s];
    }
    return true;
}

bool CompoundFile::open() {
    if (file_.size() < kHeaderSize || u16(file_.data() + 28) != 0xFFFE)
        return false;
    const char *h = file_.data();
    const uint16_t shift = u16(h + 30);
    if ((shift != 9 && shift != 12) || u16(h + 32) != 6)
        return false;
    sectorSize_ = size_t(1) << shift;
    if (file_.size() <= sectorSize_)
        return false;
    // A file of 1600 bytes with 512-byte sectors holds 1599 / 512 = 3 sectors after the header,
    // the last only 64 bytes long; a file of exactly 1536 bytes holds 2.
    sectorCount_ = (file_.size() - 1) / sectorSize_; // the last may be short
    miniCutoff_ = u32(h + 56);

    // Sectors of the allocation table: 109 in the header, the rest in a
    // chain of DIFAT sectors whose last entry links the next.
    std::vector<uint32_t> fatSectors;
    for (size_t i = 0; i < 109; ++i) {
        uint32_t s = u32(h + 76 + 4 * i);
        if (s < sectorCount_)
            fatSectors.push_back(s);
    }
    const size_t perSector = sectorSize_ / 4;
    std::vector<bool> seenDifat(sectorCount_);
    for (uint32_t d = u32(h + 68); d < sectorCount_ && !seenDifat[d];) {
        seenDifat[d] = true;
        std::string_view s = sector(d);
        if (s.size() < sectorSize_)
            return false;
        // Each DIFAT sector lists perSector - 1 FAT sectors, 127 for 512-byte sectors, because its
        // last entry is the link. seenDifat ends a DIFAT chain that loops back.
        for (size_t i = 0; i + 1 < perSector; ++i) {
            uint32_t f = u32(s.data() + 4 * i);
            if (f < sectorCount_)
                fatSectors.push_back(f);
        }
        d = u32(s.data() + 4 * (perSector - 1));
    }
    if (fatSectors.empty() || fatSectors.size() > sectorCount_)
        return false;
    fat_.reserve(fatSectors.size() * perSector);
    for (uint32_t f : fatSectors) {
        std::string_view s = sector(f);
        // Entries a short last sector cannot hold count as free, so a chain that reaches them
        // fails.
        for (size_t i = 0; i < perSector; ++i)
            fat_.push_back(i * 4 + 4 <= s.size() ? u32(s.data() + 4 * i) : kFreeSector);
    }
    // Entries past the last real sector are dropped, so a chain can only name sectors that exist.
    if (fat_.size() > sectorCount_)
        fat_.resize(sectorCount_);

    if (!readChain(u32(h + 48), UINT64_MAX, directory_) || directory_.size() < kDirEntrySize)
        return false;
    // The root entry's stream is the mini stream; the mini FAT has its own chain.
    const char *root = directory_.data();
    if (root[66] != 5)
        return false;
    std::string miniFat;
    // A start that is no sector, such as the end-of-chain mark, means there is none; the mini
    // stream below is treated the same way.
    if (u32(h + 60) < sectorCount_ && !readChain(u32(h + 60), UINT64_MAX, miniFat))
        return false;
    for (size_t i = 0; i + 4 <= miniFat.size(); i += 4)
        miniFat_.push_back(u32(miniFat.data() + i));
    uint64_t miniSize = u32(root + 120);
    if (u32(root + 116) < sectorCount_ && !readChain(u32(root + 116), miniSize, miniStream_))
        return false;
    return true;
}

// size UINT64_MAX reads the whole chain.
bool CompoundFile::readChain(uint32_t start, uint64_t size, std::string &out,
                             std::string_view *view) const {
    out.clear();
    std::vector<uint32_t> sectors;
    if (!chain(fat_, start, sectorCount_, sectors))
        return false;
    // The chain must hold at least size bytes: a size of 1000 with 512-byte sectors needs two
    // sectors.
    if (size != UINT64_MAX && size > uint64_t(sectors.size()) * sectorSize_)
        return false;
    if (view && !sectors.empty()) {
        // Sectors in a row are read where they lie, without a copy.
        size_t i = 1;
        // Sectors 5, 6, 7 form a run: i reaches 3, and the view starts at (5 + 1) * 512 = 3072.
        while (i < sectors.size() && sectors[i] == sectors[0] + i)
            ++i;
        const size_t first = (size_t(sectors[0]) + 1) * sectorSize_;
        // A chain that breaks its run, or a size reaching past the file's end, is copied instead,
        // with a short last sector padded with zeros.
        if (i == sectors.size() && size <= file_.size() - first) {
            *view = file_.substr(first, size);
            return true;
        }
    }
    out.reserve(size == UINT64_MAX ? sectors.size() * sectorSize_ : size);
    for (uint32_t s : sectors) {
        std::string_view data = sector(s);
        out.append(data);
        out.append(sectorSize_ - data.size(), '\0');
    }
    if (size != UINT64_MAX)
        out.resize(size);
    // The view then points into out, which must outlive it.
    if (view)
        *view = out;
    return true;
}

bool CompoundFile::readMiniChain(uint32_t start, uint64_t size, std::string &out) const {
    constexpr size_t kMiniSector = 64;
    out.clear();
    std::vector<uint32_t> sectors;
    // The chain can be no longer than the mini stream has 64-byte pieces, and each piece must lie
    // inside it.
    if (!chain(miniFat_, start, miniStream_.size() / kMiniSector, sectors) ||
        size > uint64_t(sectors.size()) * kMiniSector)
        return false;
    for (uint32_t s : sectors) {
        if (size_t(s) * kMiniSector >= miniStream_.size())
            return false;
        out.append(miniStream_, size_t(s) * kMiniSector, kMiniSector);
    }
    out.resize(size);
    return true;
}

bool CompoundFile::readStream(std::u16string_view name, std::string &storage,
                              std::string_view &stream) {
    for (size_t at = 0; at + kDirEntrySize <= directory_.size(); at += kDirEntrySize) {
        const char *e = directory_.data() + at;
        const uint16_t nameBytes = u16(e + 64);
        // Only type-2 entries whose name has the same length are compared. The byte count is two
        // more than the characters take, so "Workbook" has 18 bytes and (18 - 2) / 2 = 8
        // characters.
        if (e[66] != 2 || nameBytes < 2 || nameBytes > 64 ||
            size_t(nameBytes - 2) / 2 != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            char16_t c = char16_t(u16(e + 2 * i));
            auto lower = [](char16_t x) { return x >= 'A' && x <= 'Z' ? char16_t(x + 32) : x; };
            same = lower(c) == lower(name[i]);
        }
        if (!same)
            continue;
        uint64_t size = u32(e + 120);
        if (sectorSize_ == 4096)
            size |= uint64_t(u32(e + 124)) << 32;
        // A stream at or above the mini cutoff lies in normal sectors and may be viewed in place;
        // a smaller one is always copied out of the mini stream into storage.
        if (size >= miniCutoff_)
            return readChain(u32(e + 116), size, storage, &stream);
        if (!readMiniChain(u32(e + 116), size, storage))
            return false;
        stream = storage;
        return true;
    }
    return false;
}

} // namespace

bool read_ole_stream(std::string_view file, std::u16string_view name, std::string &storage,
                     std::string_view &stream) {
    CompoundFile cf(file);
    // stream may point into file or into storage, so both must outlive it. A failed open or a name
    // not found gives false.
    return cf.open() && cf.readStream(name, storage, stream);
}

} // namespace tablelib
