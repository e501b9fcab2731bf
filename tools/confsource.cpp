#include "confsource.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <numeric>

namespace {

// Groups 4 and 5 are matched as plain word sets, so a star or a space in
// their entries could never match anything.
bool isPlainWordSet(const QString &key) {
    return key == QLatin1String("compfields") || key == QLatin1String("suspfields");
}

// Always returns false, so that a reader can return it directly and report its fault in one
// statement.
bool fail(SourceError &error, int line, const QString &message) {
    error.line = line;
    error.message = message;
    return false;
}

// Accepts a lower-case letter, then lower-case letters or digits, with dot-separated parts that
// are never empty: "uyum.prod" passes, while "Url", "edm..prod" and "edm." fail.
bool isName(const QString &text) {
    static const QRegularExpression re(QStringLiteral("^[a-z][a-z0-9]*(\\.[a-z0-9]+)*$"));
    return re.match(text).hasMatch();
}

} // namespace

// Holds the only seven keys readWordGroup accepts as file names, and checkConfiguration requires a
// row for each of them.
const QStringList &wordGroupKeys() {
    static const QStringList keys{
        QStringLiteral("filterword"), QStringLiteral("selectnext"), QStringLiteral("selectprev"),
        QStringLiteral("ignorenext"), QStringLiteral("compfields"), QStringLiteral("suspfields"),
        QStringLiteral("erasefield"),
    };
    return keys;
}

bool readParams(const QString &path, QList<ParamRow> &rows, SourceError &error) {
    QList<SourceLine> lines;
    if (!readSourceLines(path, lines, error))
        return false;
    rows.clear();
    // If a line fails, rows keeps the rows read before it.
    for (const SourceLine &line : lines) {
        QStringList f = line.text.split(QLatin1Char('\t'));
        // A line with only a section and a key gets an empty value, so "app<TAB>autodesc" becomes
        // a row whose value is "".
        if (f.size() == 2)
            f.append(QString());
        if (f.size() != 3)
            return fail(error, line.number, QStringLiteral("expected section, key and value"));
        // A section must be a name without dots ("url" passes, "url.edm" fails), though a key may
        // have dots, as in "edm.prod".
        if (!isName(f.at(0)) || f.at(0).contains(QLatin1Char('.')))
            return fail(error, line.number, QStringLiteral("bad section \"%1\"").arg(f.at(0)));
        // Because this section is refused here, only readWordGroup can make rows of
        // kWordGroupSection.
        if (f.at(0) == kWordGroupSection)
            return fail(error, line.number,
                        QStringLiteral("word groups belong in their own files"));
        if (!isName(f.at(1)))
            return fail(error, line.number, QStringLiteral("bad key \"%1\"").arg(f.at(1)));
        rows.append({f.at(0), f.at(1), f.at(2)});
    }
    error = {};
    return true;
}

bool readWordGroup(const QString &path, ParamRow &row, SourceError &error) {
    QList<SourceLine> lines;
    if (!readSourceLines(path, lines, error))
        return false;
    // completeBaseName strips only the last suffix, so "compfields.txt" gives "compfields" but
    // "compfields.old.txt" gives "compfields.old", which is refused.
    const QString key = QFileInfo(path).completeBaseName();
    if (!wordGroupKeys().contains(key))
        return fail(error, 0, QStringLiteral("\"%1\" is not a word group").arg(key));

    // Accepts upper-case ASCII words separated by single spaces, with an optional star at either
    // end: "*GOLD RING*" passes, while "GOLD  RING" (two spaces) and "gold" fail.
    static const QRegularExpression entryForm(QStringLiteral("^\\*?[A-Z]+( [A-Z]+)*\\*?$"));
    static const QRegularExpression plainForm(QStringLiteral("^[A-Z]+$"));
    const QRegularExpression &form = isPlainWordSet(key) ? plainForm : entryForm;
    QStringList entries;
    for (const SourceLine &line : lines) {
        const QString entry = line.text.trimmed();
        if (!form.match(entry).hasMatch())
            return fail(
                error, line.number,
                QStringLiteral("\"%1\" is not an upper-case ASCII entry%2")
                    .arg(entry, isPlainWordSet(key) ? QStringLiteral(" of one word") : QString()));
        // The duplicate test compares the trimmed text exactly, so " GOLD" and "GOLD" count as the
        // same entry.
        if (entries.contains(entry))
            return fail(error, line.number, QStringLiteral("\"%1\" is listed twice").arg(entry));
        entries.append(entry);
    }
    // Neither form allows a colon, so splitting on ':' gives the entries back: "GOLD" and "RING"
    // are stored as "GOLD:RING".
    row = {kWordGroupSection, key, entries.join(QLatin1Char(':'))};
    error = {};
    return true;
}

bool readCarats(const QString &path, QList<CaratRow> &rows, SourceError &error) {
    QList<SourceLine> lines;
    if (!readSourceLines(path, lines, error))
        return false;
    rows.clear();
    for (const SourceLine &line : lines) {
        QStringList f;
        if (!splitTabFields(line.text, 8, f))
            return fail(error, line.number, QStringLiteral("expected 8 tab-separated fields"));
        CaratRow r;
        // Ids are positions in every carat list: they start at 0 and leave no gap.
        const int expectedId = int(rows.size());
        // The first line must carry id 0, the second id 1, and so on; a gap or a repeated id fails
        // at that line.
        if (!parseBoundedInt(f.at(0), 0, 127, r.id) || r.id != expectedId)
            return fail(error, line.number, QStringLiteral("id must be %1").arg(expectedId));
        // Entry 0 only labels the line of a payment without gold; it has no carat.
        const int minCarat = r.id == 0 ? 0 : 1;
        const int maxCarat = r.id == 0 ? 0 : 24;
        if (!parseBoundedInt(f.at(1), minCarat, maxCarat, r.carat))
            return fail(error, line.number,
                        QStringLiteral("carat must lie in %1..%2").arg(minCarat).arg(maxCarat));
        r.cname = f.at(2).trimmed();
        r.pname = f.at(3).trimmed();
        r.lname = f.at(4).trimmed();
        if (r.cname.isEmpty() || r.pname.isEmpty() || r.lname.isEmpty())
            return fail(error, line.number, QStringLiteral("every name must be given"));
        // The grams per piece are kept as the fraction cfnum/cfden. A value of 3/2 passes, while
        // 6/4 fails the gcd check below. Zero must be written 0/1, because gcd(0, 5) is 5.
        if (!parseBoundedInt(f.at(5), 0, 1000000, r.cfnum) ||
            !parseBoundedInt(f.at(6), 1, 1000000, r.cfden))
            return fail(error, line.number,
                        QStringLiteral("grams per piece must be cfnum >= 0 over cfden >= 1"));
        // Stored reduced, so that a carat saved back by the program keeps its row.
        if (std::gcd(r.cfnum, r.cfden) != 1)
            return fail(error, line.number,
                        QStringLiteral("grams per piece %1/%2 is not in lowest terms")
                            .arg(r.cfnum)
                            .arg(r.cfden));
        if (!parseBoundedInt(f.at(7), 0, 1, r.required))
            return fail(error, line.number, QStringLiteral("required must be 0 or 1"));
        rows.append(r);
    }
    if (rows.isEmpty())
        return fail(error, 0, QStringLiteral("the catalogue is empty"));
    error = {};
    return true;
}

bool readMilyem(const QString &path, QList<MilyemRow> &rows, SourceError &error) {
    QList<SourceLine> lines;
    if (!readSourceLines(path, lines, error))
        return false;
    rows.clear();
    QSet<int> seen;
    for (const SourceLine &line : lines) {
        QStringList f;
        MilyemRow r;
        // A milyem file may be empty; checkConfiguration then fails for any carat with an id above
        // 0.
        if (!splitTabFields(line.text, 2, f) || !parseBoundedInt(f.at(0), 1, 24, r.carat) ||
            !parseBoundedInt(f.at(1), 1, 1000, r.cfine))
            return fail(error, line.number,
                        QStringLiteral("expected a carat 1..24 and thousandths 1..1000"));
        if (seen.contains(r.carat))
            return fail(error, line.number, QStringLiteral("carat %1 given twice").arg(r.carat));
        seen.insert(r.carat);
        rows.append(r);
    }
    error = {};
    return true;
}

bool checkConfiguration(const QList<ParamRow> &params, const QList<CaratRow> &carats,
                        const QList<MilyemRow> &milyem, QString &message) {
    QSet<QString> keys;
    QSet<QString> groups;
    for (const ParamRow &p : params) {
        // Section and key are joined with a dot, so "url" and "edm.prod" give "url.edm.prod". Two
        // word-group files with the same base name collide here too.
        const QString joined = p.sec + QLatin1Char('.') + p.key;
        if (keys.contains(joined)) {
            message = QStringLiteral("parameter %1 given twice").arg(joined);
            return false;
        }
        keys.insert(joined);
        if (p.sec == kWordGroupSection)
            groups.insert(p.key);
    }
    // Goes through the keys in wordGroupKeys order and reports only the first missing group.
    for (const QString &key : wordGroupKeys()) {
        if (!groups.contains(key)) {
            message = QStringLiteral("word group %1 is missing").arg(key);
            return false;
        }
    }

    QSet<int> fine;
    for (const MilyemRow &m : milyem)
        fine.insert(m.carat);
    for (const CaratRow &c : carats) {
        // Entry 0 is exempt, because its carat is always 0 and no milyem row can hold carat 0.
        if (c.id > 0 && !fine.contains(c.carat)) {
            message = QStringLiteral("carat %1 of id %2 has no fineness").arg(c.carat).arg(c.id);
            return false;
        }
    }
    // message is written only on failure.
    return true;
}
