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

} // namespace tablelib
