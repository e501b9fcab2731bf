/*
 * Builds the name dictionary: names from text lists are normalised to upper-case ASCII, collected
 * in one NameTable keyed by word, then packed as a 5-bit code stream. readNameList is called once
 * per list on the same table, so a word in both lists keeps one entry whose two weights come from
 * the two files. Duplicates are refused only within one file. packNames then walks the table in
 * key order and feeds every value through CodeWriter, which packs the codes across byte
 * boundaries.
 */
#include "namepacker.h"

#include <QRegularExpression>

namespace {

// Appends 5-bit codes to a byte array, most significant bit first.
class CodeWriter {
public:
    // Writes the low five bits of code, bit 4 first, starting a fresh zero byte whenever the last
    // one is full. Example: code 3 (00011) at the start sets the bits 0x10 and 0x08, giving byte
    // 0x18, and leaves used_ at 5, so the next code puts three bits here and two in a new byte.
    void put(int code) {
        for (int bit = 4; bit >= 0; --bit) {
            if (used_ == 0)
                bytes_.append('\0');
            if ((code >> bit) & 1)
                bytes_.back() = char(uchar(bytes_.back()) | (0x80 >> used_));
            used_ = (used_ + 1) % 8;
        }
    }
    QByteArray bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    int used_ = 0; // bits already used in the last byte
};

} // namespace

// Replacement runs before toUpper, so the dotless and dotted i both become I; "Şükrü" becomes
// "SUKRU". An empty text passes and leaves word empty; the caller's length check refuses it.
bool normaliseName(const QString &text, QByteArray &word) {
    static const QString from = QStringLiteral("çÇğĞıİöÖşŞüÜ");
    static const QString to = QStringLiteral("cCgGiIoOsSuU");
    QString s = text;
    for (qsizetype i = 0; i < from.size(); ++i)
        s.replace(from.at(i), to.at(i));
    s = s.toUpper();
    for (QChar c : s) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            return false;
    }
    word = s.toLatin1();
    return true;
}

bool readNameList(const QString &path, NameKind kind, NameTable &table, SourceError &error) {
    QList<SourceLine> lines;
    if (!readSourceLines(path, lines, error))
        return false;

    static const QRegularExpression separator(QStringLiteral("[ \\t]+"));
    // Local to one call, so only repeats inside the same file are refused; a word in the other
    // list merges instead.
    QMap<QByteArray, int> seenAt; // word -> line, to name both lines of a duplicate
    for (const SourceLine &line : lines) {
        error.line = line.number;
        const QStringList fields = line.text.trimmed().split(separator);
        if (fields.size() != 2) {
            error.message = QStringLiteral("expected a name and a weight");
            return false;
        }
        QByteArray word;
        if (!normaliseName(fields.at(0), word)) {
            error.message =
                QStringLiteral("\"%1\" holds a character that is no letter").arg(fields.at(0));
            return false;
        }
        if (word.size() < kMinNameLength || word.size() > kMaxNameLength) {
            error.message = QStringLiteral("\"%1\" must have %2 to %3 letters")
                                .arg(fields.at(0))
                                .arg(kMinNameLength)
                                .arg(kMaxNameLength);
            return false;
        }
        int weight = 0;
        // The lower bound 1 keeps a listed name from getting weight 0, which means "not known as
        // that kind".
        if (!parseBoundedInt(fields.at(1), 1, kMaxNameWeight, weight)) {
            error.message = QStringLiteral("weight \"%1\" is not a number from 1 to %2")
                                .arg(fields.at(1))
                                .arg(kMaxNameWeight);
            return false;
        }
        if (seenAt.contains(word)) {
            error.message = QStringLiteral("%1 is listed twice (first on line %2)")
                                .arg(QString::fromLatin1(word))
                                .arg(seenAt.value(word));
            return false;
        }
        seenAt.insert(word, line.number);
        // operator[] inserts a zero-weight entry for a new word; only the weight of this kind is
        // set, so the other file's weight survives.
        NameWeights &weights = table[word];
        (kind == NameKind::Given ? weights.given : weights.surname) = weight;
    }
    // Clears the line of the last row, so a successful read leaves no stale error behind.
    error = {};
    return true;
}

// Example: "AL" with given weight 5 and no surname weight gives the codes 5, 0, 2, 1, 12 ('A' -
// 0x40 = 1, 'L' - 0x40 = 12), 25 bits in four bytes.
QByteArray packNames(const NameTable &table) {
    CodeWriter out;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        out.put(it.value().given);
        out.put(it.value().surname);
        out.put(int(it.key().size()));
        for (char c : it.key())
            out.put(c - 0x40);
    }
    return out.bytes();
}
