#pragma once

#include "sourcetext.h"

#include <QList>
#include <QString>
#include <QStringList>

// One row of the global parameters table: section, key and value. The shipped
// default equals the value.
struct ParamRow {
    QString sec;
    QString key;
    QString val;
};

// One entry of the carat catalogue, as the carats table stores it.
struct CaratRow {
    int id = 0;
    int carat = 0;
    QString cname;
    QString pname;
    QString lname;
    int cfnum = 0;
    int cfden = 1;
    int required = 0;
};

// Fineness of one carat number in thousandths.
struct MilyemRow {
    int carat = 0;
    int cfine = 0;
};

// The section of the word-group rows and the seven group keys, in group order.
inline const QString kWordGroupSection = QStringLiteral("field");
const QStringList &wordGroupKeys();

// params.tsv: "section<TAB>key<TAB>value"; a line of two fields has an empty
// value. The value is taken as written, spaces included.
bool readParams(const QString &path, QList<ParamRow> &rows, SourceError &error);

// A word-group file, named after its key ("filterword.txt"): one entry per
// line, entries upper-case ASCII words separated by single spaces, with an
// optional '*' at either end. Gives the group's params row, entries joined by
// ':'.
bool readWordGroup(const QString &path, ParamRow &row, SourceError &error);

// carats.tsv: "id carat cname pname lname cfnum cfden required", tab-separated.
bool readCarats(const QString &path, QList<CaratRow> &rows, SourceError &error);

// milyem.tsv: "carat<TAB>cfine".
bool readMilyem(const QString &path, QList<MilyemRow> &rows, SourceError &error);

// Checks that hold across files: every listed carat (id above 0) has a
// fineness, every word group is present once, and no (section, key) is
// given twice. Fills message and answers false on the first violation.
bool checkConfiguration(const QList<ParamRow> &params, const QList<CaratRow> &carats,
                        const QList<MilyemRow> &milyem, QString &message);
