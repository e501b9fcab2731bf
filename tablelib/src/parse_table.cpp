#include "tablelib.h"

extern "C" ParsedTable parse_table(const uint8_t *, uint64_t) { return ParsedTable{0, 0, nullptr}; }

extern "C" void free_table(ParsedTable) {}
