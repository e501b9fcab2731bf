/*
 * Opens an in-memory ZIP for reading through libzip and streams its parts out under one budget of
 * inflated bytes. A part is found by name, exactly or else ignoring case, and inflated in chunks
 * that are charged to the budget before the caller sees them. Another archive of the same bytes
 * can share the budget through its running inflated count until settle() charges its total here.
 */
#include "zip_archive.h"

#include "relay.h"

#include <zip.h>

#include <algorithm>
#include <memory>

namespace tablelib {

ZipArchive::ZipArchive(std::string_view bytes, uint64_t budget)
    : archiveBytes_(bytes.size())
    , budget_(budget) {
    zip_error_t error;
    zip_error_init(&error);
    // libzip's buffer source with freep 0 neither copies nor frees the bytes, so they must outlive
    // this archive.
    zip_source_t *source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source) {
        zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
        // On a failed open libzip does not take the source, so it is freed here; zip_ stays null
        // and every lookup then finds nothing.
        if (!zip_)
            zip_source_free(source);
    }
    zip_error_fini(&error);
}

ZipArchive::~ZipArchive() {
    if (zip_)
        zip_discard(zip_);
}

int64_t ZipArchive::locate(const std::string &name) const {
    if (!zip_)
        return -1;
    int64_t index = zip_name_locate(zip_, name.c_str(), 0);
    // An exact name match wins; a case-insensitive match is tried only when there is none.
    return index >= 0 ? index : zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
}

bool ZipArchive::contains(const std::string &name) const {
    return locate(name) >= 0;
}

uint64_t ZipArchive::inflatedSize(const std::string &name) const {
    const int64_t index = locate(name);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(zip_, uint64_t(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
        return 0;
    // Deflate, which workbooks use, inflates a byte to at most 1032. The
    // part's compressed size is a claim too, but no more than it is read,
    // and no more than the archive holds.
    constexpr uint64_t kMostInflation = 1032, kStreamEnd = 64;
    const uint64_t compressed =
        stat.valid & ZIP_STAT_COMP_SIZE ? std::min(stat.comp_size, archiveBytes_) : archiveBytes_;
    // Example: a part compressed to 1000 bytes that claims 10 GB is capped at 1000 × 1032 + 64 =
    // 1,032,064.
    const uint64_t most = compressed * kMostInflation + kStreamEnd;
    return std::min(stat.size, most);
}

bool ZipArchive::stream(const std::string &name,
                        const std::function<bool(std::string_view)> &chunk) {
    int64_t index = locate(name);
    if (index < 0)
        return false;
    std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> file(
        zip_fopen_index(zip_, uint64_t(index), 0), zip_fclose);
    if (!file)
        return false;
    // A large part inflates on a second thread while the caller reads what
    // came before; the thread is done before the file closes.
    constexpr size_t kChunk = 256 * 1024, kChunksAhead = 4;
    bool damaged = false, over = false;
    Relay::run(
        [&damaged, part = file.get()](Relay &relay) {
            for (;;) {
                Relay::Buffer &buffer = relay.buffer();
                // An n of 0 ends the part normally; a negative n marks it damaged.
                const zip_int64_t n = zip_fread(part, buffer.room(kChunk), kChunk);
                if (n <= 0) {
                    damaged = n < 0;
                    return;
                }
                buffer.added(size_t(n));
                if (!relay.pass())
                    return;
            }
        },
        [&](std::string_view piece) {
            const uint64_t elsewhere = sharer_ ? sharer_->inflated() : 0;
            // Written as a subtraction so the piece plus the sharer's count cannot overflow; with
            // budget 100, a 30-byte piece and 80 inflated elsewhere, 80 > 70 stops the read.
            over = piece.size() > budget_ || elsewhere > budget_ - piece.size();
            if (over)
                return false;
            budget_ -= piece.size();
            inflated_.fetch_add(piece.size(), std::memory_order_relaxed);
            return chunk(piece);
        },
        kChunksAhead, inflatedSize(name) >= kLargePart);
    // overBudget_ only turns on: a later read within budget never clears it.
    overBudget_ = overBudget_ || over;
    return !damaged && !over;
}

void ZipArchive::settle() {
    // Requires shareBudget() first, since sharer_ is dereferenced; after this the sharer's
    // progress no longer counts here.
    const uint64_t elsewhere = sharer_->inflated();
    sharer_ = nullptr;
    overBudget_ = overBudget_ || elsewhere > budget_;
    // Clamped at zero: budget 50 with 80 inflated elsewhere sets overBudget_ and leaves 0.
    budget_ -= std::min(elsewhere, budget_);
}

bool ZipArchive::read(const std::string &name, std::string &out, size_t maxBytes) {
    out.clear();
    bool fits = true;
    return stream(name,
                  [&](std::string_view piece) {
                      // A piece that would pass maxBytes stops the stream, leaving out with only
                      // the pieces before it.
                      fits = out.size() + piece.size() <= maxBytes;
                      if (fits)
                          out.append(piece);
                      return fits;
                  }) &&
           fits;
}

} // namespace tablelib
