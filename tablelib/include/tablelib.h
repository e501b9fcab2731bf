/* Table file reader: turns the bytes of an XLSX, XLS, HTML or delimited-text
 * file into a table of trimmed UTF-8 cell texts. */
#ifndef TABLELIB_H
#define TABLELIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* rows x cols text pointers; a short row has null pointers past its end.
 * {0, 0, NULL} is the empty table, also the answer to every failure. */
typedef struct ParsedTable {
    int32_t rows;
    int32_t cols;
    char ***cells;
} ParsedTable;

/* The record's layout is part of the interface: 16 bytes on 64-bit targets. */
#ifdef __cplusplus
static_assert(sizeof(ParsedTable) == 16, "ParsedTable must be 16 bytes");
#else
_Static_assert(sizeof(ParsedTable) == 16, "ParsedTable must be 16 bytes");
#endif

/* Reads the table from len bytes at data (may be NULL). The bytes stay the
 * caller's. The result must go back unchanged to free_table exactly once. */
ParsedTable parse_table(const uint8_t *data, uint64_t len);

/* As parse_table; *over_limit (when not NULL) is set to 1 when an empty
 * table is one the reader refused for a bound of size or memory (cells, text,
 * inflated bytes, work, merged ranges), to 0 otherwise. */
ParsedTable parse_table_bounded(const uint8_t *data, uint64_t len, int32_t *over_limit);

/* Releases every array and text of a table returned by parse_table. */
void free_table(ParsedTable table);

/* A cell that spans rows (an HTML rowspan, a workbook's merged range): its
 * text stands in (row, col) and the slots of column col in the rows below,
 * up to row + rows - 1, are empty in the table as in every other cell. */
typedef struct TableSpan {
    int32_t row;
    int32_t col;
    int32_t rows; /* 2 or more */
} TableSpan;

/* The cells of a table returned by parse_table that span rows, top to
 * bottom and left to right; *count gets how many (0, with NULL, for none).
 * They belong to the table: free_table releases them with it. */
const TableSpan *table_spans(ParsedTable table, int32_t *count);

/* Room for a file's len bytes before they go to parse_table. A large file
 * fills it several times faster than ordinary memory: it is backed by huge
 * pages where the system offers them, and not cleared. NULL when there is no
 * memory. Give it back with free_file_buffer (which accepts NULL). */
uint8_t *alloc_file_buffer(uint64_t len);
void free_file_buffer(uint8_t *buffer);

#ifdef __cplusplus
}
#endif

#endif
