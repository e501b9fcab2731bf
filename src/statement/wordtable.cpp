/*
 * Stores words with flag bits in an open-addressing table whose slots point into one byte pool.
 * add grows the table first so it stays at most half full, then slotOf probes linearly from the
 * hash to a matching or free slot; flags probes the same way. Sizes run 16, 32 and so on, so a
 * mask takes the place of a modulo.
 */
#include "statement/wordtable.h"

#include <cstring>

uint32_t WordTable::hashOf(QByteArrayView word) {
    // Eight bytes at a time: the words of a statement are mostly shorter,
    // so a look-up hashes one or two blocks.
    constexpr uint64_t multiplier = 0xff51afd7ed558ccdULL;
    uint64_t hash = 0x9E3779B97F4A7C15ULL ^ uint64_t(word.size());
    const char *p = word.data();
    qsizetype left = word.size();
    for (; left >= 8; p += 8, left -= 8) {
        uint64_t block;
        std::memcpy(&block, p, sizeof block);
        hash = (hash ^ block) * multiplier;
        hash ^= hash >> 32;
    }
    if (left > 0) {
        // The tail in one block from two loads that may overlap.
        uint64_t block;
        if (left >= 4) {
            uint32_t head, tail;
            std::memcpy(&head, p, sizeof head);
            // For six bytes left, head holds bytes 0 to 3 and tail bytes 2 to 5, so the overlap
            // covers the whole tail without reading past the word.
            std::memcpy(&tail, p + left - 4, sizeof tail);
            block = head | uint64_t(tail) << 32;
        } else {
            // With one to three bytes left, the first, middle and last bytes are taken: for three
            // they are bytes 0, 1 and 2, for one byte 0 three times.
            block = uchar(p[0]) | uint64_t(uchar(p[left / 2])) << 8 |
                    uint64_t(uchar(p[left - 1])) << 16;
        }
        hash = (hash ^ block) * multiplier;
    }
    hash ^= hash >> 29;
    hash *= 0xc4ceb9fe1a85ec53ULL;
    return uint32_t(hash ^ (hash >> 32));
}

qsizetype WordTable::slotOf(QByteArrayView word, uint32_t hash) const {
    const size_t mask = table.size() - 1;
    // The probe stops at the first match or free slot, and the half-full rule in add keeps a free
    // slot, so the loop always ends.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = table[i];
        if (slot.offset < 0 ||
            (slot.hash == hash && slot.size == word.size() &&
             (word.isEmpty() ||
              std::memcmp(pool.constData() + slot.offset, word.data(), size_t(word.size())) == 0)))
            return qsizetype(i);
    }
}

void WordTable::grow() {
    // The larger vector is swapped in so that slotOf probes it, while old keeps the entries to
    // re-place.
    std::vector<Slot> old(table.empty() ? 16 : 2 * table.size());
    old.swap(table);
    for (const Slot &slot : old) {
        if (slot.offset >= 0)
            table[size_t(slotOf(QByteArrayView(pool.constData() + slot.offset, slot.size),
                                slot.hash))] = slot;
    }
}

void WordTable::add(QByteArrayView word, uint32_t flags) {
    // At most half full, so that a miss ends soon.
    if (2 * (used + 1) > qsizetype(table.size()))
        grow();
    const uint32_t hash = hashOf(word);
    Slot &slot = table[size_t(slotOf(word, hash))];
    if (slot.offset < 0) {
        slot = Slot{hash, 0, pool.size(), word.size()};
        pool.append(word);
        ++used;
    }
    slot.flags |= flags;
}

uint32_t WordTable::flags(QByteArrayView word) const {
    if (table.empty())
        return 0;
    const Slot &slot = table[size_t(slotOf(word, hashOf(word)))];
    return slot.offset < 0 ? 0 : slot.flags;
}
