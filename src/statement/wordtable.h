// A fixed set of words with flags, looked up without building or hashing a
// QByteArray: an open-addressing table over one pool of bytes, filled once
// and then only read (safe to read from several threads).
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <vector>

class WordTable {
public:
    // Adds the word or ORs the flags into its entry.
    void add(QByteArrayView word, uint32_t flags);
    // The flags of the word; 0 when it is not held.
    uint32_t flags(QByteArrayView word) const;

private:
    struct Slot {
        uint32_t hash = 0;
        uint32_t flags = 0;
        qsizetype offset = -1; // into pool; -1 for a free slot
        qsizetype size = 0;
    };

    static uint32_t hashOf(QByteArrayView word);
    qsizetype slotOf(QByteArrayView word, uint32_t hash) const;
    void grow();

    std::vector<Slot> table;
    QByteArray pool;
    qsizetype used = 0;
};
