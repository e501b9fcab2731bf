#include "statement/merge.h"

#include "statement/splitmath.h"

#include <QHash>

#include <map>

namespace {

// One day bucket: rows by their space-free first name (then by identity
// number) and by identity number (then by first name).
struct MergeDay {
    QHash<QByteArray, std::map<qint64, Row *>> byName;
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
        std::map<qint64, Row *> &sameName = day.byName[QByteArray(firstName(row)).replace(' ', "")];
        if (sameName.empty()) {
            sameName[row->id()] = row;
        } else {
            // Numbers of the same sender fill the row's missing ones, merged or not.
            const bool takeVkn = row->vkn == 0;
            const bool takeTckn = row->tckn == 0;
            for (const auto &[key, other] : sameName) {
                if (takeVkn && other->vkn != 0)
                    row->vkn = other->vkn;
                if (takeTckn && other->tckn != 0)
                    row->tckn = other->tckn;
            }
            const qint64 id = row->id();
            const auto found = sameName.find(id);
            if (found != sameName.end()) {
                mergeById(found->second, row);
            } else {
                sameName[id] = row;
                Row *oldest = sameName.begin()->second;
                if (oldest != row)
                    mergeById(row, oldest);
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
    for (const auto &[name, other] : sameId) {
        if (mergeByName(other, row))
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
    const QByteArray name = firstName(a);
    const int score = firstScore(a);
    a->names = QByteArrayList{name};
    a->nameScores = QList<int>{score};
    b->removed = b->merged = true;
    a->merged = true;
    return true;
}

// An accepted occurrence of word in name: bounded by the start or a space
// before it and by the end or a space after it.
bool holdsWord(const QString &name, const QString &word) {
    for (qsizetype i = name.indexOf(word, 0, Qt::CaseSensitive); i >= 0;
         i = name.indexOf(word, i + 1, Qt::CaseSensitive)) {
        const qsizetype end = i + word.size();
        if (end == 0 || (i > 0 && name.at(i - 1) != u' '))
            continue;
        if (end == name.size() || name.at(end) == u' ')
            return true;
    }
    return false;
}

} // namespace

void mergeRows(QList<Row> &rows, int mode) {
    if (mode == 0)
        return;
    // The merger keeps pointers into the list: make it unshared once, then
    // neither grow nor shrink it until the pass has ended.
    Row *base = rows.data();
    RowMerger merger(mode == 1);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        Row &row = base[i];
        if (!row.removed && !row.invalid && row.invoice->ettn.isEmpty())
            merger.add(&row);
    }
    rows.removeIf([](const Row &row) { return row.merged && row.removed; });
}

void applySenderFilter(QList<Row> &rows, const QStringList &words) {
    if (words.isEmpty())
        return;
    for (Row &row : rows) {
        // Rows already set aside (deleted by the user, absorbed, filtered) stay as they are.
        if (row.removed || row.invalid || !row.invoice->ettn.isEmpty() || row.names.size() > 1)
            continue;
        const QString name = QString::fromUtf8(row.names.value(0));
        for (const QString &word : words) {
            if (holdsWord(name, word)) {
                row.removed = row.filtered = true;
                break;
            }
        }
    }
}
