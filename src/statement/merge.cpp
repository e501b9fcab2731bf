#include "statement/merge.h"

#include "statement/paymentkeys.h"
#include "statement/splitmath.h"

#include <QHash>

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

// The rows of one space-free first name by their identity numbers as they
// entered, and the greatest of those numbers whose rows hold a tax number or
// an identity number now: a row that enters takes those rows' numbers.
// Numbers are only ever filled in, never changed, so the greatest stays
// right as long as every filling is noted.
struct NameGroup {
    std::map<qint64, Row *> rows;
    std::optional<qint64> lastVkn;
    std::optional<qint64> lastTckn;

    void note(qint64 key, const Row *row) {
        if (row->vkn != 0 && (!lastVkn || *lastVkn < key))
            lastVkn = key;
        if (row->tckn != 0 && (!lastTckn || *lastTckn < key))
            lastTckn = key;
    }
};

// The names filed under one number on one day that a row is compared with.
constexpr int namesPerNumber = 64;

// One day bucket: rows by their space-free first name (then by identity
// number) and by identity number (then by first name).
struct MergeDay {
    QHash<QByteArray, NameGroup> byName;
    QHash<qint64, std::map<QByteArray, Row *>> byId;
};

QByteArray firstName(const Row *row) {
    return row->names.value(0);
}
int firstScore(const Row *row) {
    return row->nameScores.value(0, 0);
}

void setFirst(Row *row, const QByteArray &name, int score) {
    if (row->names.isEmpty())
        row->names.append(QByteArray());
    if (row->nameScores.isEmpty())
        row->nameScores.append(0);
    row->names.first() = name;
    row->nameScores.first() = score;
}

// Differences between two names in one walk from their first bytes; bytes
// left over at the end of either name are not counted.
int nameDifferences(const QByteArray &x, const QByteArray &y) {
    const qsizetype lx = x.size();
    const qsizetype ly = y.size();
    qsizetype p = 0;
    qsizetype q = 0;
    int d = 0;
    while (p < lx) {
        qsizetype j = 0;
        while (p + j < lx && q + j < ly && x[p + j] == y[q + j])
            ++j;
        if (q + j == ly || p + j == lx)
            break;
        ++d;
        const bool extraX = p + j + 1 < lx && x[p + j + 1] == y[q + j];
        const bool extraY = q + j + 1 < ly && y[q + j + 1] == x[p + j];
        const qsizetype remX = lx - p - j;
        const qsizetype remY = ly - q - j;
        // Skip the extra byte of the name that has one; a plain mismatch skips both.
        const bool skipX = extraX ? (!extraY || remX >= remY) : !extraY;
        const bool skipY = extraY ? (!extraX || remY >= remX) : !extraX;
        p += j + (skipX ? 1 : 0);
        q += j + (skipY ? 1 : 0);
    }
    return d;
}

bool holdsAny(const Row &row, const QSet<QByteArray> &payments) {
    if (payments.isEmpty())
        return false;
    const QByteArrayList keys = paymentKeys(row);
    return std::any_of(keys.cbegin(), keys.cend(),
                       [&payments](const QByteArray &key) { return payments.contains(key); });
}

class RowMerger {
public:
    explicit RowMerger(bool sameDayOnly)
        : ignoreDate(sameDayOnly) {}

    void add(Row *row);

private:
    bool mergeById(Row *a, Row *b);
    bool mergeByName(Row *a, Row *b);
    bool fold(Row *a, Row *b);

    bool ignoreDate;
    QHash<QByteArray, MergeDay> days;
};

void RowMerger::add(Row *row) {
    MergeDay &day = days[ignoreDate ? QByteArray() : row->date];

    if (!firstName(row).isEmpty()) {
        NameGroup &group = day.byName[QByteArray(firstName(row)).replace(' ', "")];
        std::map<qint64, Row *> &sameName = group.rows;
        if (sameName.empty()) {
            const qint64 id = row->id();
            sameName[id] = row;
            group.note(id, row);
        } else {
            // Numbers of the same sender fill the row's missing ones, merged
            // or not: those of the last rows in number order that hold one.
            if (row->vkn == 0 && group.lastVkn)
                row->vkn = sameName.at(*group.lastVkn)->vkn;
            if (row->tckn == 0 && group.lastTckn)
                row->tckn = sameName.at(*group.lastTckn)->tckn;
            const qint64 id = row->id();
            const auto found = sameName.find(id);
            if (found != sameName.end()) {
                mergeById(found->second, row);
                group.note(found->first, found->second);
            } else {
                sameName[id] = row;
                const auto oldest = sameName.begin();
                if (oldest->second != row)
                    mergeById(row, oldest->second);
                group.note(id, row);
                group.note(oldest->first, oldest->second);
            }
        }
    }
    if (row->removed)
        return;

    const qint64 id = row->id();
    if (id == 0)
        return;
    std::map<QByteArray, Row *> &sameId = day.byId[id];
    if (sameId.empty()) {
        sameId[firstName(row)] = row;
        return;
    }
    // A number's names are compared one by one, with a walk each: a real
    // statement holds a few apart under one number, a hostile one thousands.
    // Past the first names a row stays a row of its own.
    int compared = 0;
    for (auto other = sameId.cbegin(); other != sameId.cend() && compared < namesPerNumber;
         ++other, ++compared) {
        if (mergeByName(other->second, row))
            return;
    }
    sameId.try_emplace(firstName(row), row);
}

bool RowMerger::mergeById(Row *a, Row *b) {
    if (a == b || a->removed || b->removed)
        return false;
    if (a->vkn == 0)
        a->vkn = b->vkn;
    if (a->tckn == 0)
        a->tckn = b->tckn;
    if (b->vkn == 0)
        b->vkn = a->vkn;
    if (b->tckn == 0)
        b->tckn = a->tckn;
    return a->id() == b->id() && fold(a, b);
}

bool RowMerger::mergeByName(Row *a, Row *b) {
    if (a == b || a->removed || b->removed)
        return false;
    const QByteArray x = firstName(a);
    if (x.isEmpty() || nameDifferences(x, firstName(b)) <= 2)
        return fold(a, b);
    // Far apart: merge only when one row lists the other's name as a candidate.
    if (b->names.contains(x))
        setFirst(b, x, firstScore(a));
    const QByteArray y = firstName(b);
    if (a->names.contains(y))
        setFirst(a, y, firstScore(b));
    return firstName(a) == firstName(b) && fold(a, b);
}

bool RowMerger::fold(Row *a, Row *b) {
    if (a == b)
        return false;
    if (a->date < b->date)
        a->date = b->date;
    a->amount = splitmath::saturate(splitmath::Wide(a->amount) + b->amount);
    if (firstName(a).size() < firstName(b).size())
        setFirst(a, firstName(b), firstScore(b));
    if (!a->sourceLine.isEmpty())
        a->sourceLine.append('\n');
    a->sourceLine.append(b->sourceLine);
    // The merged row stands for both payments.
    if (!b->invoice->payments.isEmpty()) {
        QByteArray &payments = a->invoice.edit().payments;
        if (!payments.isEmpty())
            payments.append('\n');
        payments.append(b->invoice->payments);
    }
    // Lines of two accounts are of no one account.
    if (a->invoice->account != b->invoice->account)
        a->invoice.edit().account.clear();
    const QByteArray name = firstName(a);
    const int score = firstScore(a);
    a->names = QByteArrayList{name};
    a->nameScores = QList<int>{score};
    b->removed = b->merged = true;
    a->merged = true;
    return true;
}

// Where an occurrence of a filter word may begin or end: the name's
// space-separated pieces, each with its hash.
struct NamePiece {
    QStringView text;
    size_t hash;
};

// The filter words as a tree of their space-separated pieces. An accepted
// occurrence of a word begins where a piece of the name begins and ends where
// one ends, so it is a run of whole pieces: from each piece of the name the
// tree is walked along the pieces that follow, as far as they match. A name
// costs its pieces times the pieces of the longest word, whatever the list.
class FilterWords {
public:
    explicit FilterWords(const QStringList &list) {
        ends.push_back(false);
        for (const QString &word : list) {
            int node = 0;
            for (const NamePiece &piece : piecesOf(word)) {
                const auto [at, added] = children.try_emplace(Edge{node, piece}, int(ends.size()));
                if (added)
                    ends.push_back(false);
                node = at->second;
            }
            ends[size_t(node)] = true;
        }
    }

    bool holdsOne(const QString &name) const {
        const std::vector<NamePiece> pieces = piecesOf(name);
        for (size_t first = 0; first < pieces.size(); ++first) {
            int node = 0;
            for (size_t last = first; last < pieces.size(); ++last) {
                const auto child = children.find(Edge{node, pieces[last]});
                if (child == children.end())
                    break;
                node = child->second;
                // An empty word at the very start is no occurrence.
                if (ends[size_t(node)] && !(last == 0 && pieces[0].text.isEmpty()))
                    return true;
            }
        }
        return false;
    }

private:
    static std::vector<NamePiece> piecesOf(QStringView text) {
        std::vector<NamePiece> pieces;
        for (const QStringView piece : text.tokenize(u' '))
            pieces.push_back({piece, qHash(piece)});
        return pieces;
    }

    // A piece following the word's pieces up to a node.
    struct Edge {
        int node;
        NamePiece piece;
        bool operator==(const Edge &other) const {
            return node == other.node && piece.text == other.piece.text;
        }
    };
    struct EdgeHash {
        size_t operator()(const Edge &edge) const noexcept {
            return edge.piece.hash ^ (size_t(edge.node) * 0x9E3779B97F4A7C15ULL);
        }
    };
    std::unordered_map<Edge, int, EdgeHash> children;
    std::vector<bool> ends; // per node: a whole word ends there
};

} // namespace

void mergeRows(QList<Row> &rows, int mode, const ReadingStop *stop,
               const QSet<QByteArray> &keptApart) {
    if (mode == 0)
        return;
    // The merger keeps pointers into the list: make it unshared once, then
    // neither grow nor shrink it until the pass has ended.
    Row *base = rows.data();
    RowMerger merger(mode == 1);
    for (qsizetype i = 0; i < rows.size() && !isStopped(stop); ++i) {
        Row &row = base[i];
        if (!row.removed && !row.invalid && row.invoice->ettn.isEmpty() &&
            !holdsAny(row, keptApart))
            merger.add(&row);
    }
    rows.removeIf([](const Row &row) { return row.merged && row.removed; });
}

void applySenderFilter(QList<Row> &rows, const QStringList &words, const ReadingStop *stop) {
    if (words.isEmpty())
        return;
    // Made for the first row that may be filtered: a statement may have none.
    std::optional<FilterWords> filter;
    for (Row &row : rows) {
        if (isStopped(stop))
            return;
        // Rows already set aside (deleted by the user, absorbed, filtered) stay as they are.
        if (row.removed || row.invalid || !row.invoice->ettn.isEmpty() || row.names.size() > 1)
            continue;
        if (!filter)
            filter.emplace(words);
        if (filter->holdsOne(QString::fromUtf8(row.names.value(0))))
            row.removed = row.filtered = true;
    }
}
