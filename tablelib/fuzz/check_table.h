// Checks that a table keeps the promises of its interface; aborts when not.
// Shared by the fuzz target and the sanitizer run of the tests.
#pragma once

#include "tablelib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Aborts with a message unless the table is either wholly empty (no rows, no columns, no cells) or
// wholly formed. A formed table has positive counts and non-null rows, each filled from the left
// with at least one cell and holding nulls only after its last cell. No text may start with a
// space or tab or end with a space or newline, and cols must equal the longest row. Its spans have
// to match their count, lie inside the table, cover at least two rows, and come sorted by row,
// then by column.
inline void check_table(const ParsedTable &t) {
    auto fail = [](const char *why) {
        std::fprintf(stderr, "table broken: %s\n", why);
        std::abort();
    };
    if (t.rows == 0 || t.cols == 0 || !t.cells) {
        if (t.rows != 0 || t.cols != 0 || t.cells)
            fail("a half-empty table");
        return;
    }
    if (t.rows < 0 || t.cols < 0)
        fail("negative counts");
    bool longestSeen = false;
    for (int32_t r = 0; r < t.rows; ++r) {
        char **row = t.cells[r];
        if (!row)
            fail("a null row");
        int32_t n = 0;
        // A row's cells end at its first null pointer, and at least one row has to reach cols.
        while (n < t.cols && row[n])
            ++n;
        if (n == 0)
            fail("a row without cells");
        longestSeen = longestSeen || n == t.cols;
        for (int32_t c = n; c < t.cols; ++c) {
            if (row[c])
                fail("a cell after a null pointer");
        }
        for (int32_t c = 0; c < n; ++c) {
            const unsigned char *s = reinterpret_cast<const unsigned char *>(row[c]);
            size_t len = std::strlen(row[c]);
            if (len && (s[0] == ' ' || s[0] == '\t' || s[len - 1] == ' ' || s[len - 1] == '\n'))
                fail("an untrimmed text");
        }
    }
    if (!longestSeen)
        fail("cols is not the longest row");
    int32_t count = -1;
    const TableSpan *spans = table_spans(t, &count);
    // count starts at -1, so a call that never writes it fails this check.
    if (count < 0 || (count == 0) != (spans == nullptr))
        fail("a spans count that does not fit its array");
    for (int32_t i = 0; i < count; ++i) {
        const TableSpan &s = spans[i];
        if (s.row < 0 || s.col < 0 || s.col >= t.cols || s.rows < 2 || s.row >= t.rows ||
            s.rows > t.rows - s.row)
            fail("a span outside the table");
        if (i > 0 &&
            (spans[i - 1].row > s.row || (spans[i - 1].row == s.row && spans[i - 1].col > s.col)))
            fail("spans out of order");
    }
}
