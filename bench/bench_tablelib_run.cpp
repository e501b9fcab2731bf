// One whole process of the table reader benchmark, without Qt so that its
// start costs what a small program's does:
//   bench_tablelib_run parse|floor FORMAT PATH
// parse reads the file and runs parse_table; floor goes through the floor.
#include "file_bytes.h"
#include "table_floor.h"
#include "tablelib.h"

#include <string>

int main(int argc, char **argv) {
    if (argc != 4)
        return 2;
    const std::string what = argv[1], format = argv[2], path = argv[3];
    if (what == "floor")
        return referenceScan(format, path) ? 0 : 1;
    const FileBytes bytes(path);
    ParsedTable t = parse_table(bytes.data(), bytes.size());
    const int rows = t.rows;
    free_table(t);
    return rows ? 0 : 1;
}
