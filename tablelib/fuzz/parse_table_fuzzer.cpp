// libFuzzer entry: any bytes must give a sound table or the empty one.
#include "check_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ParsedTable t = parse_table(data, size);
    check_table(t);
    free_table(t);
    return 0;
}
