#include "statement/pdfrecords.h"

#include "statement/pdfreadingorder.h"
#include "statement/statementaccount.h"
#include "statement/statementmoney.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>

#include <limits>
#include <optional>

namespace {

// A word of a record's text: a run between spaces, line breaks and '|'.
struct Token {
    qsizetype at = 0;
    qsizetype size = 0;
};

QList<Token> tokensOf(const QString &text) {
    QList<Token> tokens;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool gap = i == text.size() || text.at(i).isSpace() ||
                         text.at(i) == QLatin1Char('@') || text.at(i) == QLatin1Char('|');
        if (!gap && start < 0)
            start = i;
        if (gap && start >= 0) {
            tokens.append({start, i - start});
            start = -1;
        }
    }
    return tokens;
}

// An amount as statements print it, perhaps signed, with two decimals and
// groups of three digits ("1.250,00", "-1,250.00", "25.00"), in hundredths.
std::optional<qint64> amountOf(QStringView token) {
    qsizetype i = 0;
    const bool negative = token.startsWith(QLatin1Char('-'));
    if (negative || token.startsWith(QLatin1Char('+')))
        i = 1;
    qint64 value = 0;
    qsizetype digits = 0; // in the current group
    qsizetype allDigits = 0;
    qsizetype separators = 0;
    for (; i < token.size(); ++i) {
        const QChar c = token.at(i);
        if (c.isDigit() && c.unicode() < 0x80) {
            ++digits;
            if (++allDigits > 17)
                return std::nullopt;
            value = value * 10 + (c.unicode() - '0');
        } else if ((c == QLatin1Char('.') || c == QLatin1Char(',')) && digits > 0 &&
                   (separators == 0 ? digits <= 3 || i + 3 == token.size() : digits == 3)) {
            ++separators;
            digits = 0;
        } else {
            return std::nullopt;
        }
    }
    if (separators == 0 || digits != 2)
        return std::nullopt;
    return negative ? -value : value;
}

// The money a code beside an amount names ("TL", "USD", "gr").
Money tokenMoney(QStringView token) {
    return codeMoney(token.toUtf8());
}

// Before an amount only a sign or lira says the amount's money: a code word
// there ends the description ("300 USD karsiligi", a sender named Sar), and
// so does a sign after a number ("20 $").
Money moneyBefore(QStringView token, QStringView before) {
    const Money money = tokenMoney(token);
    if (money == Money::Lira)
        return money;
    const bool afterNumber = !before.isEmpty() && before.front().isDigit();
    return token.size() == 1 && !afterNumber ? money : Money::Unnamed;
}

bool endsLine(const QString &text, const Token &token) {
    qsizetype at = token.at + token.size;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    return at == text.size() || text.at(at) == QLatin1Char('@');
}

bool isMark(QStringView token) {
    return token == QLatin1String("A") || token == QLatin1String("B");
}

// A record's amount and balance: an amount followed by another, with at most
// currency codes and a B/A mark between them; and the money the codes around
// them name.
struct Pair {
    std::optional<Token> amount;
    qint64 value = 0;
    qint64 balance = 0;
    Money money = Money::Unnamed;
    bool marked = false; // a B/A mark states the direction already
    qsizetype end = 0;   // the token after the balance
};

// The line of a place in a record's text, asked for in order: the line
// breaks are counted once.
struct LineCounter {
    const QString &text;
    qsizetype counted = 0;
    qsizetype line = 0;

    qsizetype lineAt(qsizetype at) {
        line += QStringView(text).sliced(counted, at - counted).count(QLatin1Char('@'));
        counted = at;
        return line;
    }
};

// Which way a record's amount went by a balance before it: 1 as printed,
// -1 the other way, 0 when the step does not agree.
int stepDirection(qint64 before, qint64 amount, qint64 after) {
    if (amount == 0)
        return 0;
    if (before + amount == after)
        return 1;
    return before - amount == after ? -1 : 0;
}

// The pair of amounts the record's columns hold. A note may carry amounts of
// its own before them ("AÇIKLAMA: 1.000,00 USD", "Kur: 2.945,10"), so of the
// pairs on the first line that has one, the columns' is the one whose step
// agrees with a balance before the record, else the last.
Pair pairOf(const QString &text, const QList<Token> &tokens, const QList<qint64> &before = {}) {
    const auto view = [&](qsizetype i) {
        return QStringView(text).sliced(tokens.at(i).at, tokens.at(i).size);
    };
    LineCounter lines{text};
    const auto lineOf = [&](qsizetype i) { return lines.lineAt(tokens.at(i).at); };
    Pair chosen;
    qsizetype chosenLine = -1;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const std::optional<qint64> value = amountOf(view(i));
        if (!value)
            continue;
        if (chosenLine >= 0 && lineOf(i) != chosenLine)
            break;
        Money money =
            i > 0 ? moneyBefore(view(i - 1), i > 1 ? view(i - 2) : QStringView()) : Money::Unnamed;
        bool marked = false;
        qsizetype j = i + 1;
        for (; j < tokens.size() && !amountOf(view(j)); ++j) {
            const Money code = tokenMoney(view(j));
            marked = marked || isMark(view(j));
            if (code == Money::Unnamed && !isMark(view(j)))
                break;
            if (money != Money::Foreign && code != Money::Unnamed)
                money = code;
        }
        if (j == tokens.size() || !amountOf(view(j)))
            continue;
        Pair pair;
        pair.amount = tokens.at(i);
        pair.value = *value;
        pair.balance = *amountOf(view(j));
        pair.money = money;
        pair.marked = marked;
        pair.end = j + 1;
        // A code after the balance is a currency column's only at the line's
        // end: otherwise it begins a description ("EURO KUYUMCULUK").
        if (pair.end < tokens.size() && money != Money::Foreign &&
            endsLine(text, tokens.at(pair.end))) {
            const Money after = tokenMoney(view(pair.end));
            if (after != Money::Unnamed)
                pair.money = after;
        }
        const auto agrees = [&](const Pair &candidate) {
            return candidate.amount &&
                   std::any_of(before.begin(), before.end(), [&](qint64 balance) {
                       return stepDirection(balance, candidate.value, candidate.balance) != 0;
                   });
        };
        if (!agrees(chosen) || agrees(pair))
            chosen = pair;
        chosenLine = lineOf(i);
    }
    return chosen;
}

// The last amount of a text from its token from on, if any.
std::optional<qint64> lastAmount(const QString &text, const QList<Token> &tokens,
                                 qsizetype from = 0) {
    std::optional<qint64> last;
    for (qsizetype i = from; i < tokens.size(); ++i) {
        if (const auto value = amountOf(QStringView(text).sliced(tokens[i].at, tokens[i].size)))
            last = value;
    }
    return last;
}

// Each record's pair, and the last amount after it (a balance carried over
// on the lines that follow it), or, for the header, its last amount.
struct RecordPairs {
    QList<Pair> pairs;
    QList<std::optional<qint64>> trailing;
    std::optional<qint64> headerAmount;
};

// Each pair is checked against the balances before its record: the pair's
// and the trailing amount of the record before, or the header's last amount
// (an opening balance) for the first.
RecordPairs recordPairs(const PdfRecords &pdf) {
    RecordPairs found;
    found.headerAmount = lastAmount(pdf.header, tokensOf(pdf.header));
    QList<qint64> before;
    if (found.headerAmount)
        before.append(*found.headerAmount);
    for (const QString &record : pdf.records) {
        const QList<Token> tokens = tokensOf(record);
        const Pair pair = pairOf(record, tokens, before);
        found.pairs.append(pair);
        found.trailing.append(pair.amount ? lastAmount(record, tokens, pair.end) : std::nullopt);
        before.clear();
        if (pair.amount)
            before.append(pair.balance);
        if (found.trailing.last())
            before.append(*found.trailing.last());
    }
    return found;
}

bool isTitlesLine(const QString &line) {
    return line.toUpper().contains(QLatin1String("TARIH"));
}

// The money named by heading lines: the header's, and those after a record's
// first line. After a record, foreign money counts only in the lines down to
// column titles, an account's heading above its lines; elsewhere it is a
// wrapped description's ("ALTIN HESABI ICIN ODEME") and the money stays.
// Lira counts anywhere.
Money headingsMoney(const QString &text, bool afterRecord, Money money) {
    const QStringList lines = text.split(QLatin1Char('@'));
    qsizetype titles = afterRecord ? -1 : lines.size();
    for (qsizetype i = 1; afterRecord && i < lines.size(); ++i) {
        if (isTitlesLine(lines.at(i)))
            titles = i;
    }
    for (qsizetype i = afterRecord ? 1 : 0; i < lines.size(); ++i) {
        const Money named = headingMoney(lines.at(i), isTitlesLine(lines.at(i)));
        if (named == Money::Lira || (named == Money::Foreign && i <= titles))
            money = named;
    }
    return money;
}

// A page's lines and where its records are: the lines before first are its
// top edge, those after last its bottom edge; last < first for a page
// without a record.
struct PageLines {
    QStringList lines;
    qsizetype first = 0;
    qsizetype last = -1;
};

bool endsInLabel(const QString &line) {
    const QString trimmed = line.trimmed();
    return trimmed.endsWith(QLatin1Char(':')) || trimmed.endsWith(QLatin1Char('='));
}

// A line that begins with a date starts a record, unless it follows a
// label ending in ':' or '='.
QList<PageLines> pageLines(const QStringList &pages) {
    QList<PageLines> found;
    QString previous;
    for (const QString &page : pages) {
        PageLines lines;
        lines.lines = page.split(QLatin1Char('\n'));
        lines.first = lines.lines.size();
        for (qsizetype i = 0; i < lines.lines.size(); ++i) {
            const QString &line = lines.lines.at(i);
            if (!endsInLabel(previous) && beginsWithDate(line)) {
                lines.first = qMin(lines.first, i);
                lines.last = i;
            }
            previous = line;
        }
        found.append(lines);
    }
    return found;
}

// A line as furniture repeats it: upper case, single spaces, each number (a
// page's, a date, an amount) one '#'.
QString furnitureKey(const QString &line) {
    QString key;
    key.reserve(line.size());
    bool inNumber = false;
    for (const QChar c : line) {
        const bool digit = c.isDigit();
        const bool joins =
            inNumber && (c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char(':'));
        if (digit || joins) {
            if (!inNumber)
                key += QLatin1Char('#');
            inNumber = true;
            continue;
        }
        inNumber = false;
        if (c.isSpace()) {
            if (!key.isEmpty() && !key.endsWith(QLatin1Char(' ')))
                key += QLatin1Char(' ');
        } else {
            key += c.toUpper();
        }
    }
    return key.trimmed();
}

// A page's number, alone or after the address a browser prints beside it.
bool numbersPage(const QString &key) {
    static const QRegularExpression page(
        QStringLiteral("^(?:(?:SAYFA|PAGE|SF)\\.?(?: NO)?:? ?# ?(?:(?:/|OF) ?#)?|"
                       "(?:(?:HTTPS?://|WWW\\.)\\S* )?# ?/ ?#|- ?# ?-)$"));
    return page.match(key).hasMatch();
}

// Whether the line at index at, counted from the top or, with fromBottom,
// from the bottom, stands word for word on every page.
bool onEveryPage(const QList<QStringList> &lines, qsizetype at, bool fromBottom) {
    const auto lineOf = [&](const QStringList &page) {
        return at < page.size() ? page.at(fromBottom ? page.size() - 1 - at : at).simplified()
                                : QString();
    };
    const QString first = lineOf(lines.first());
    return !first.isEmpty() &&
           std::all_of(lines.begin() + 1, lines.end(),
                       [&](const QStringList &page) { return lineOf(page) == first; });
}

// Leaves out a dated line that stands word for word at the same place on
// every page of several: a browser's heading of the time it printed and
// the page's title. A record's line never repeats so, its balance and
// description being its own.
void dropRepeatedDatedLines(QStringList &pages) {
    if (pages.size() < 2)
        return;
    QList<QStringList> lines;
    qsizetype shortest = std::numeric_limits<qsizetype>::max();
    for (const QString &page : std::as_const(pages)) {
        lines.append(page.split(QLatin1Char('\n')));
        shortest = qMin(shortest, lines.last().size());
    }
    QList<QList<bool>> dropped;
    for (const QStringList &page : std::as_const(lines))
        dropped.append(QList<bool>(page.size(), false));
    bool any = false;
    for (qsizetype at = 0; at < shortest; ++at) {
        for (const bool fromBottom : {false, true}) {
            const qsizetype first = fromBottom ? lines.first().size() - 1 - at : at;
            if (!beginsWithDate(lines.first().at(first)) || !onEveryPage(lines, at, fromBottom))
                continue;
            for (qsizetype p = 0; p < lines.size(); ++p)
                dropped[p][fromBottom ? lines.at(p).size() - 1 - at : at] = true;
            any = true;
        }
    }
    if (!any)
        return;
    for (qsizetype p = 0; p < lines.size(); ++p) {
        QStringList kept;
        for (qsizetype i = 0; i < lines.at(p).size(); ++i) {
            if (!dropped.at(p).at(i))
                kept.append(lines.at(p).at(i));
        }
        pages[p] = kept.join(QLatin1Char('\n'));
    }
}

} // namespace

void dropPageFurniture(QStringList &pages) {
    dropRepeatedDatedLines(pages);
    const QList<PageLines> found = pageLines(pages);
    // The keys of the lines at the pages' edges, with the number of pages
    // whose edges hold them, and of those between one page's records.
    QHash<QString, qsizetype> edgePages;
    QSet<QString> between;
    for (const PageLines &page : std::as_const(found)) {
        QSet<QString> edges;
        for (qsizetype i = 0; i < page.lines.size(); ++i) {
            const QString key = furnitureKey(page.lines.at(i));
            if (key.isEmpty())
                continue;
            if (i < page.first || i > page.last)
                edges.insert(key);
            else if (!beginsWithDate(page.lines.at(i)))
                between.insert(key);
        }
        for (const QString &key : std::as_const(edges))
            ++edgePages[key];
    }
    const auto furniture = [&](const QString &line) {
        const QString key = furnitureKey(line);
        return key.isEmpty() || numbersPage(key) ||
               (edgePages.value(key) > 1 && !between.contains(key));
    };
    // The lines above the first record are the statement's heading.
    bool recordsBegun = false;
    for (qsizetype p = 0; p < found.size(); ++p) {
        const QStringList &lines = found.at(p).lines;
        const qsizetype first = found.at(p).first;
        const qsizetype last = found.at(p).last;
        qsizetype top = 0;
        while (recordsBegun && top < first && furniture(lines.at(top)))
            ++top;
        recordsBegun = recordsBegun || last >= 0;
        qsizetype bottom = lines.size();
        while (recordsBegun && bottom > qMax(top, last + 1) && furniture(lines.at(bottom - 1)))
            --bottom;
        pages[p] = lines.mid(top, bottom - top).join(QLatin1Char('\n'));
    }
}

QStringList pdfHeadingAccounts(const QStringList &pages) {
    QStringList accounts;
    for (const PageLines &page : pageLines(pages)) {
        for (const QString &line : page.lines) {
            if (!beginsWithDate(line))
                addHeadingAccounts(accounts, line);
        }
    }
    return accounts;
}

bool dropForeignRecords(PdfRecords &pdf, const PdfRecords *written) {
    if (!written || written->records.size() != pdf.records.size())
        written = &pdf;
    Money heading = headingsMoney(written->header, false, Money::Lira);
    const QList<Pair> pairs = recordPairs(*written).pairs;
    QList<bool> lira;
    for (qsizetype i = 0; i < written->records.size(); ++i) {
        const QString &record = written->records.at(i);
        const Money own = pairs.at(i).money;
        lira.append(own == Money::Lira || (own == Money::Unnamed && heading != Money::Foreign));
        heading = headingsMoney(record, true, heading);
    }
    QStringList kept;
    for (qsizetype i = 0; i < pdf.records.size(); ++i) {
        if (lira.at(i))
            kept.append(pdf.records.at(i));
    }
    const bool dropped = kept.size() != pdf.records.size();
    pdf.records = kept;
    return dropped;
}

void signDebitsByBalance(PdfRecords &pdf) {
    const qsizetype n = pdf.records.size();
    const RecordPairs found = recordPairs(pdf);
    const QList<Pair> &pairs = found.pairs;
    const QList<std::optional<qint64>> &trailing = found.trailing;
    const std::optional<qint64> &headerAmount = found.headerAmount;

    // Oldest line first: a record's step runs from the balance before it;
    // newest first: from the balance of the record after it.
    QList<int> forward(n, 0);
    QList<int> backward(n, 0);
    qsizetype withPairs = 0;
    for (qsizetype r = 0; r < n; ++r) {
        const Pair &pair = pairs.at(r);
        if (!pair.amount)
            continue;
        ++withPairs;
        QList<qint64> before;
        if (r > 0 && pairs.at(r - 1).amount)
            before.append(pairs.at(r - 1).balance);
        if (const auto carried = r > 0 ? trailing.at(r - 1) : headerAmount)
            before.append(*carried);
        for (qint64 balance : std::as_const(before)) {
            if (forward[r] == 0)
                forward[r] = stepDirection(balance, pair.value, pair.balance);
        }
        if (r + 1 < n && pairs.at(r + 1).amount)
            backward[r] = stepDirection(pairs.at(r + 1).balance, pair.value, pair.balance);
    }
    const auto agreeing = [](const QList<int> &steps) {
        return std::count_if(steps.begin(), steps.end(), [](int step) { return step != 0; });
    };
    const qsizetype forwardSteps = agreeing(forward);
    const qsizetype backwardSteps = agreeing(backward);
    const QList<int> &steps = forwardSteps >= backwardSteps ? forward : backward;
    const qsizetype agreed = qMax(forwardSteps, backwardSteps);
    // Balances that agree with most steps are a balance column; a few chance
    // agreements are not.
    if (forwardSteps == backwardSteps || 2 * agreed < withPairs)
        return;
    // A signed or marked amount stays as printed.
    for (qsizetype r = 0; r < n; ++r) {
        QString &record = pdf.records[r];
        const Pair &pair = pairs.at(r);
        if (steps.at(r) < 0 && !pair.marked && record.at(pair.amount->at).isDigit())
            record.insert(pair.amount->at, QLatin1Char('-'));
    }
}

namespace {

// A record's own amount where it has no balance: the last amount of its
// first line that has one; a note's amounts stand before it.
std::optional<qsizetype> loneAmount(const QString &text, const QList<Token> &tokens) {
    LineCounter lines{text};
    std::optional<qsizetype> found;
    qsizetype foundLine = -1;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const qsizetype line = lines.lineAt(tokens.at(i).at);
        if (found && line != foundLine)
            break;
        if (amountOf(QStringView(text).sliced(tokens.at(i).at, tokens.at(i).size))) {
            found = i;
            foundLine = line;
        }
    }
    return found;
}

} // namespace

bool pairLoneAmounts(PdfRecords &pdf) {
    const QList<Pair> pairs = recordPairs(pdf).pairs;
    QList<std::optional<qsizetype>> lone;
    qsizetype paired = 0;
    qsizetype withAmount = 0;
    for (qsizetype r = 0; r < pdf.records.size(); ++r) {
        const QString &record = pdf.records.at(r);
        lone.append(loneAmount(record, tokensOf(record)));
        paired += pairs.at(r).amount ? 1 : 0;
        withAmount += lone.last() ? 1 : 0;
    }
    // Beside a balance column a record without its pair is no payment's;
    // without one, a pair is a note's amount before the record's.
    if (withAmount == 0 || 2 * paired > withAmount)
        return false;
    bool undirected = false;
    for (qsizetype r = 0; r < pdf.records.size(); ++r) {
        if (!lone.at(r))
            continue;
        QString &record = pdf.records[r];
        const QList<Token> tokens = tokensOf(record);
        const qsizetype at = *lone.at(r);
        QStringView written = QStringView(record).sliced(tokens.at(at).at, tokens.at(at).size);
        const bool signedAmount =
            written.startsWith(QLatin1Char('-')) || written.startsWith(QLatin1Char('+'));
        if (signedAmount)
            written = written.sliced(1);
        // The parser reads a line's amount as the first of two: the second
        // is the amount again, after a B/A mark that directs the first.
        const bool marked =
            at + 1 < tokens.size() &&
            isMark(QStringView(record).sliced(tokens.at(at + 1).at, tokens.at(at + 1).size));
        const Token &end = tokens.at(marked ? at + 1 : at);
        undirected = undirected || !(signedAmount || marked);
        record.insert(end.at + end.size, QLatin1Char(' ') + written.toString());
    }
    return undirected;
}

void quietNoteAmounts(PdfRecords &pdf) {
    const QList<Pair> pairs = recordPairs(pdf).pairs;
    for (qsizetype r = 0; r < pdf.records.size(); ++r) {
        if (!pairs.at(r).amount)
            continue;
        QString &record = pdf.records[r];
        const QList<Token> tokens = tokensOf(record);
        // The record's date keeps its dots.
        const qsizetype from = tokens.isEmpty() ? 0 : tokens.first().at + tokens.first().size;
        for (qsizetype at = qMax<qsizetype>(from, 1); at + 1 < pairs.at(r).amount->at; ++at) {
            const QChar c = record.at(at);
            if ((c == QLatin1Char('.') || c == QLatin1Char(',')) && record.at(at - 1).isDigit() &&
                record.at(at + 1).isDigit())
                record[at] = QLatin1Char(' ');
        }
    }
}
