/*
 * Fills the dictionary from the data file, which is read as one stream of 5-bit codes, most
 * significant bit first. Each record holds a given-name weight, a surname weight, a length, and
 * that many codes that become the word's bytes. A later record with the same word replaces the
 * earlier one.
 */
#include "config/config.h"

#include "config/paths.h"

#include <QFile>

namespace {

// The 5-bit code k of a stream read most significant bit first.
int codeAt(const QByteArray &bytes, qsizetype k) {
    int code = 0;
    const qsizetype first = 5 * k;
    for (qsizetype bit = first; bit < first + 5; ++bit) {
        const int byte = static_cast<unsigned char>(bytes[bit / 8]);
        // For example, code 1 takes bits 5..9: the low three bits of byte 0 and the top two bits
        // of byte 1.
        code = (code << 1) | ((byte >> (7 - bit % 8)) & 1);
    }
    return code;
}

} // namespace

bool Config::loadDictionary() {
    dictionary.clear();
    QFile file(dataDbPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // Trailing bits too few for a whole code are ignored, so 3 bytes give 24 bits and 4 codes.
    const qsizetype codes = 8 * bytes.size() / 5;

    // Records: given-name weight, surname weight, length L, then L letters.
    qsizetype p = 0;
    // A record needs its three header codes plus at least one more, so fewer than five codes left
    // ends the loop.
    while (p < codes - 4) {
        NameInfo info;
        info.givenName = codeAt(bytes, p);
        info.surname = codeAt(bytes, p + 1);
        const int length = codeAt(bytes, p + 2);
        p += 3;
        // A record whose letters would run past the last code is dropped, and loading stops there
        // with true.
        if (p + length > codes)
            break;
        QByteArray word;
        word.reserve(length);
        for (int i = 0; i < length; ++i)
            word.append(char(0x40 + codeAt(bytes, p + i)));
        p += length;
        dictionary.insert(word, info);
    }
    return true;
}
