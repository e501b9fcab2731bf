// A table nested in another table's cell reaches the table file reader's
// result twice: its rows come once among the rows of every table around it
// and once under its own table, and the outer row that holds it gets the
// holding cell, whose text is all of the nested texts, followed by every
// nested cell. Such an outer row is page layout, not a record, and the
// copies that follow it are read where their own table stands.
#pragma once

#include "tablelib.h"

#include <QList>

// The table with every row that holds a nested table, and the copies of the
// nested rows after it, as a null row (which counts as a row of empty
// cells). rows keeps the row pointers of the answer, which otherwise shares
// the table's cells; the table itself is returned when no row holds one.
ParsedTable withoutNestedCopies(const ParsedTable &table, QList<char **> &rows);
