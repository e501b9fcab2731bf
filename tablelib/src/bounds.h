// Bounds that keep hostile input from taking unbounded memory or time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tablelib {

// Text pointers a table may hold (rows x the longest row).
inline constexpr uint64_t kMaxTableCells = uint64_t(1) << 24;
// Bytes of cell text a table may hold.
inline constexpr uint64_t kMaxTableTextBytes = uint64_t(1) << 28;
// Bytes a workbook may inflate to, all of its parts together.
inline constexpr uint64_t kMaxInflatedBytes = uint64_t(1) << 29;
// A part of a workbook that is parsed whole (the workbook, its relations):
// its bytes and its elements ('<' counted), so its tree stays small.
inline constexpr size_t kMaxWholePartBytes = size_t(1) << 22;
inline constexpr size_t kMaxWholePartElements = size_t(1) << 18;
// One item of a part read in slices (a sheet row, a shared string, a cell
// format), together with what stands before it since the last item: its
// bytes and its elements. A widest row of short cells fits many times.
inline constexpr size_t kMaxItemBytes = size_t(1) << 23;
inline constexpr size_t kMaxItemElements = size_t(1) << 18;
// Number formats and cell formats a workbook may declare; spreadsheet
// programs stop at about 64,000.
inline constexpr size_t kMaxCellFormats = size_t(1) << 16;

// Steps the HTML tree rules may take for a page: a token takes one step in
// the rules of each mode or of foreign content it passes, and a token is
// handed on only when the open elements or the mode change, a few times at
// most; a page that takes more, by a fault of the rules, is refused instead
// of read for ever.
inline constexpr uint64_t kHtmlStepsPerByte = 4;
inline constexpr uint64_t kHtmlBaseSteps = uint64_t(1) << 16;

} // namespace tablelib
