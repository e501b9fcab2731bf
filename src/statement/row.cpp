/*
 * Checks identity and tax numbers by their check digits and gives a statement Row its sender
 * logic: which number stands for the sender, what kind of sender it is and what state the row is
 * in. The parser fills a row and calls finishNames or checkFilterMarker at the line's end.
 * resolveCustomer then completes a missing name or number from saved customers, and refreshCells
 * writes the shown cells. The first name's score in nameScores, read as a tens and a units digit,
 * chooses between vkn and tckn in id() and senderKind(), so setName and finishNames keep names and
 * nameScores at one entry each.
 */
#include "statement/row.h"

#include "config/columndef.h"
#include "config/config.h"
#include "config/customer.h"
#include "config/textnorm.h"
#include "config/usersettings.h"
#include "statement/lookups.h"

#include <algorithm>
#include <array>

namespace {

// A tax number has ten digits and may begin with 0; held as a number, such a
// one has nine.
constexpr quint64 vknFirst = 100'000'000ULL;
constexpr quint64 vknLast = 9'999'999'999ULL;
// An identity number has exactly eleven digits, so unlike the tax number it cannot begin with 0.
constexpr quint64 tcknFirst = 10'000'000'000ULL;
constexpr quint64 tcknLast = 99'999'999'999ULL;

// Decimal digits from the left.
template <int N> std::array<int, N> digitsOf(quint64 number) {
    // d[0] is the most significant digit, and a shorter number is padded with leading zeros:
    // digitsOf<10>(123456789) gives 0,1,2,3,4,5,6,7,8,9.
    std::array<int, N> d{};
    for (int i = N - 1; i >= 0; --i) {
        d[i] = int(number % 10);
        number /= 10;
    }
    return d;
}

// Only a row with one non-empty name lets nameScores decide id, senderKind and readiness.
bool oneNamedSender(const QByteArrayList &names) {
    return names.size() == 1 && !names.first().isEmpty();
}

} // namespace

bool isValidTckn(quint64 number) {
    if (number < tcknFirst || number > tcknLast)
        return false;
    const auto d = digitsOf<11>(number);
    // Example 10000000146: odd = 1+0+0+0+1 = 2 and even = 0, so the tenth digit must be 14 % 10 =
    // 4. The first ten digits sum to 6, which the eleventh digit matches.
    const int odd = d[0] + d[2] + d[4] + d[6] + d[8];
    const int even = d[1] + d[3] + d[5] + d[7];
    // The remainder is taken in 0..9 also when the difference is negative.
    const int tenth = ((7 * odd - even) % 10 + 10) % 10;
    int sum = 0;
    for (int i = 0; i < 10; ++i)
        sum += d[i];
    return d[9] == tenth && d[10] == sum % 10;
}

bool isValidVkn(quint64 number) {
    if (number < vknFirst || number > vknLast)
        return false;
    const auto d = digitsOf<10>(number);
    int sum = 0;
    for (int i = 1; i <= 9; ++i) {
        // Each of the first nine digits is shifted by its place. A result of 0 adds nothing;
        // otherwise it is multiplied by 2^(10-i) and reduced mod 9, with 0 counted as 9. The check
        // digit brings the sum up to a multiple of ten.
        const int t = (d[i - 1] + 10 - i) % 10;
        if (t == 0)
            continue;
        const int p = (t << (10 - i)) % 9;
        sum += p == 0 ? 9 : p;
    }
    return d[9] == (10 - sum % 10) % 10;
}

Row::Row(UserSettings *user)
    : settings(user) {
    lines.settings = user;
}

// Everything but settings is cleared, and tokens starts with one empty entry rather than none.
void Row::reset() {
    *this = Row(settings);
    tokens = QByteArrayList{QByteArray()};
}

qint64 Row::id() const {
    if (oneNamedSender(names)) {
        // units 5 always takes tckn, even when it is zero. Units 0 or 6 to 9 with tens 4 or 5
        // prefers vkn. Otherwise tckn wins when set: score 50 gives vkn first, while 45 and 42
        // give tckn first.
        const int s = nameScores.value(0, 0);
        const int units = s % 10;
        const int tens = s / 10;
        if (units == 5)
            return tckn;
        if ((units < 1 || units > 5) && (tens == 4 || tens == 5))
            return vkn ? vkn : tckn;
    }
    return tckn ? tckn : vkn;
}

SenderKind Row::senderKind() const {
    if (!oneNamedSender(names))
        return SenderKind::Undetermined;
    // The checks run in order, units before tens. Score 40 with only a vkn gives Business, but
    // with only a tckn gives Undetermined. Score 0 falls through to whichever number is present
    // alone.
    const int s = nameScores.value(0, 0);
    const int units = s % 10;
    const int tens = s / 10;
    const bool onlyTckn = tckn != 0 && vkn == 0;
    const bool onlyVkn = vkn != 0 && tckn == 0;
    if (units >= 1 && units <= 3)
        return SenderKind::Undetermined;
    if (units == 5)
        return SenderKind::Person;
    if (units == 4)
        return onlyTckn ? SenderKind::Person : SenderKind::Undetermined;
    if (tens >= 1 && tens <= 3)
        return SenderKind::Undetermined;
    if (tens == 5)
        return SenderKind::Business;
    if (tens == 4)
        return onlyTckn ? SenderKind::Undetermined : SenderKind::Business;
    if (onlyVkn)
        return SenderKind::Business;
    if (onlyTckn)
        return SenderKind::Person;
    return SenderKind::Undetermined;
}

QString Row::senderKindName() const {
    switch (senderKind()) {
    case SenderKind::Business:
        return QStringLiteral("İşletme");
    case SenderKind::Person:
        return QStringLiteral("Şahıs");
    case SenderKind::Undetermined:
        break;
    }
    return QStringLiteral("Belirsiz");
}

RowState Row::state() const {
    // The checks run in order of precedence: a removed row is Removed even when invoiced, and a
    // non-empty ettn means Draft.
    if (removed)
        return RowState::Removed;
    if (invalid)
        return RowState::Invalid;
    if (invoiced)
        return RowState::Invoiced;
    if (!invoice->ettn.isEmpty())
        return RowState::Draft;
    if (oneNamedSender(names) && id() != 0)
        return RowState::Ready;
    return RowState::Pending;
}

void Row::setIdent(quint64 number) {
    // The two ranges do not overlap, so at most one check holds. A nonzero number failing both
    // keeps its place as placeholderTckn with vkn cleared.
    if (number == 0) {
        vkn = tckn = 0;
    } else if (isValidVkn(number)) {
        vkn = qint64(number);
        tckn = 0;
    } else if (isValidTckn(number)) {
        vkn = 0;
        tckn = qint64(number);
    } else {
        vkn = 0;
        tckn = placeholderTckn;
    }
}

void Row::setName(const QByteArray &name) {
    tokens.clear();
    filtered = false;
    invalid = amount < 1000;
    names.resize(1);
    nameScores.resize(1);
    // A score of 40 or more survives only when the same name is set again; any other name starts
    // at 0.
    const bool keepScore = names.first() == name && nameScores.first() >= 40;
    names.first() = name;
    if (!keepScore)
        nameScores.first() = 0;
}

void Row::resolveCustomer() {
    // A row holding a draft is frozen: its lines are what the draft was built from.
    if (!invoice->ettn.isEmpty())
        return;
    priceBand = dayPriceBand(settings, date);
    lines.lines.clear();
    lines.settings = settings;
    cells.clear();
    fixedQuantity = fixedRate = 0;
    selectedLine = selectedCarat = 0;
    // Without settings the row stays cleared.
    if (!settings)
        return;

    const qint64 ident = id();
    const QString name = QString::fromUtf8(names.value(0));
    // A saved customer is looked up only for a number that passes its check digits on a row with
    // no name. The name found goes through setName, which would otherwise clear the marks restored
    // below.
    if (ident > 0 && (isValidVkn(ident) || isValidTckn(ident)) && name.isEmpty()) {
        const Customer customer = savedCustomer(settings, ident);
        if (customer.ident != 0) {
            QString customerName = customer.name;
            normalizeText(customerName);
            // A customer's name completes the sender; it does not lift the
            // marks the statement line earned (a filter word, a filtered sender).
            const bool wasInvalid = invalid;
            const bool wasFiltered = filtered;
            setName(customerName.toLatin1());
            invalid = invalid || wasInvalid;
            filtered = filtered || wasFiltered;
        }
    } else if (ident == 0 && !name.isEmpty()) {
        // A name without a number takes the saved number through setIdent, so its check digits are
        // tested again.
        const qint64 number = savedCustomerIdent(settings, name);
        if (number > 0)
            setIdent(quint64(number));
    }
}

void Row::refreshCells() {
    // The first three cells are fixed as date, name and id; the rest come from the selected line
    // or are emptied.
    const qsizetype count =
        settings && settings->config ? settings->config->columns.size() : ColumnCount;
    cells.resize(count);
    if (count > 0)
        cells[0] = QString::fromLatin1(date);
    if (count > 1)
        cells[1] = QString::fromUtf8(names.value(0));
    if (count > 2) {
        const qint64 ident = id();
        cells[2] = ident ? identText(ident) : QString();
    }
    if (const InvoiceLine *line = selected()) {
        line->fillCells(settings, cells);
    } else {
        for (qsizetype i = 3; i < count; ++i)
            cells[i].clear();
    }
}

QJsonObject Row::toJson() const {
    return QJsonObject{
        {"dt", QString::fromLatin1(date)},
        {"pc", moneyText(amount)},
        {"id", qint64(id())},
        {"nn", qint64(tckn)},
        {"tn", qint64(vkn)},
        {"st", int(senderKind())},
        {"nl", nameListJson(names, nameScores)},
        {"al", byteArrayListJson(tokens)},
        {"sl", byteArrayListJson(sourceLine.split('|'))},
        {"cl", invoiceLinesToJson(lines.lines)},
    };
}

void Row::finishNames() {
    // With names already found, only tokens of two characters or fewer are dropped.
    if (!names.isEmpty()) {
        tokens.removeIf([](const QByteArray &token) { return token.size() <= 2; });
        return;
    }
    tokens.clear();
    // The first '|' field is skipped. Fields holding spaces give their words; failing that, fields
    // beginning with a letter are taken whole.
    QByteArrayList pieces = sourceLine.toUpper().split('|');
    if (!pieces.isEmpty())
        pieces.removeFirst();
    for (const QByteArray &piece : std::as_const(pieces)) {
        if (piece.contains(' '))
            tokens.append(piece.split(' '));
    }
    if (tokens.isEmpty()) {
        for (const QByteArray &piece : std::as_const(pieces)) {
            const char c = piece.isEmpty() ? 0 : piece.front();
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                tokens.append(piece);
        }
    }
    if (tokens.size() >= 2) {
        // The most leading words whose join stays within 36 characters,
        // counted before any join: a line may hold thousands of words.
        qsizetype kept = 0;
        qsizetype joinedSize = -1;
        // joinedSize starts at -1 so the first word adds no separator. Words of 20, 10 and 10
        // characters give 20, then 31, then 42 > 36, so two are kept.
        while (kept < tokens.size() && joinedSize + 1 + tokens.at(kept).size() <= 36)
            joinedSize += 1 + tokens.at(kept++).size();
        tokens.resize(kept);
        tokens = QByteArrayList{tokens.join(' ')};
    }
    // An invalid row shows the joined words as its name; a valid one gets a single empty name and
    // keeps the words in tokens.
    invalid = amount < 1000 || (vkn == 0 && tckn == 0);
    if (invalid) {
        names = tokens;
        tokens.clear();
    } else {
        names = QByteArrayList{QByteArray()};
    }
    nameScores = QList<int>{0};
}

bool Row::checkFilterMarker() {
    // Compared in place: this runs for every line of a statement.
    const auto isMarker = [](const QByteArray &token) {
        // A lone "?" token forces the row invalid whatever its amount.
        return token.size() == 1 && token.front() == '?';
    };
    if (std::any_of(tokens.cbegin(), tokens.cend(), isMarker)) {
        finishNames();
        invalid = true;
        return true;
    }
    invalid = amount < 1000;
    return false;
}

bool Row::isEmpty() const {
    // A small nonzero amount with some name or token is not empty. A zero amount counts as empty
    // only when the line holds no comma.
    if (amount >= 1000)
        return false;
    if (names.isEmpty() && tokens.isEmpty())
        return true;
    if (amount != 0)
        return false;
    return !sourceLine.contains(',');
}

QJsonArray nameListJson(const QByteArrayList &names, const QList<int> &scores) {
    QJsonArray array;
    // Lists of different lengths give an empty array rather than mismatched [score, name] pairs.
    if (names.size() != scores.size())
        return array;
    for (qsizetype i = 0; i < names.size(); ++i)
        array.append(QJsonArray{scores.at(i), QString::fromUtf8(names.at(i))});
    return array;
}

QJsonArray byteArrayListJson(const QByteArrayList &list) {
    QJsonArray array;
    for (const QByteArray &entry : list)
        array.append(QString::fromUtf8(entry));
    return array;
}
