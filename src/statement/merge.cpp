#include "statement/merge.h"

#include "statement/paymentkeys.h"
#include "statement/splitmath.h"

#include <QHash>

#include <algorithm>
#include <map>
#include <numeric>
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

// The pieces of a text between which a stage looks at its stop.
constexpr qsizetype piecesBetweenStops = 4096;

// The filter words as a tree of their space-separated pieces, with the links
// of a multi-word search (Aho-Corasick): an accepted occurrence of a word is
// a run of whole pieces of the name, and the name is read once, piece by
// piece, in the state of the longest run of pieces that begins some word.
// The tree and a name each cost their pieces, however long the words.
class FilterWords {
public:
    // Stopped while it is made, it holds no word.
    FilterWords(const QStringList &list, const ReadingStop *stop) {
        nodes.push_back({});
        qsizetype pieces = 0;
        for (const QString &word : list) {
            int node = 0;
            for (const QStringView text : word.tokenize(u' ')) {
                if (++pieces % piecesBetweenStops == 0 && isStopped(stop)) {
                    clear();
                    return;
                }
                const NamePiece piece{text, qHash(text)};
                const auto [at, added] = children.try_emplace(Edge{node, piece}, int(nodes.size()));
                if (added)
                    nodes.push_back({node, nodes[size_t(node)].depth + 1, 0, piece, false});
                node = at->second;
            }
            nodes[size_t(node)].ends = true;
        }
        if (!link(stop))
            clear();
    }

    // Whether the name holds one of the words; false once stopped.
    bool holdsOne(const QString &name, const ReadingStop *stop) const {
        int state = 0;
        qsizetype at = 0;
        for (const QStringView text : name.tokenize(u' ')) {
            if (at % piecesBetweenStops == 0 && isStopped(stop))
                return false;
            state = next(state, NamePiece{text, qHash(text)});
            // An empty word at the very start is no occurrence.
            if (nodes[size_t(state)].ends && !(at == 0 && text.isEmpty()))
                return true;
            ++at;
        }
        return false;
    }

private:
    struct Node {
        int parent = 0;
        int depth = 0;
        int failure = 0; // the longest proper suffix of its run that begins a word
        NamePiece piece{};
        bool ends = false; // a word ends here, or at the end of a suffix of its run
    };

    // The state after the piece: the longest run ending with it that
    // begins a word.
    int next(int state, const NamePiece &piece) const {
        for (;;) {
            const auto child = children.find(Edge{state, piece});
            if (child != children.end())
                return child->second;
            if (state == 0)
                return 0;
            state = nodes[size_t(state)].failure;
        }
    }

    // The failure links, shallower nodes first; false when stopped.
    bool link(const ReadingStop *stop) {
        std::vector<int> order(nodes.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return nodes[size_t(a)].depth < nodes[size_t(b)].depth;
        });
        for (size_t i = 1; i < order.size(); ++i) {
            if (i % piecesBetweenStops == 0 && isStopped(stop))
                return false;
            Node &node = nodes[size_t(order[i])];
            node.failure =
                node.parent == 0 ? 0 : next(nodes[size_t(node.parent)].failure, node.piece);
            node.ends = node.ends || nodes[size_t(node.failure)].ends;
        }
        return true;
    }

    void clear() {
        children.clear();
        nodes.assign(1, Node{});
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
    std::vector<Node> nodes; // the root first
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
            filter.emplace(words, stop);
        if (filter->holdsOne(QString::fromUtf8(row.names.value(0)), stop))
            row.removed = row.filtered = true;
    }
}
