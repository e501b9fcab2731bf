#include "cell_records.h"

#include <cstring>

namespace tablelib {

void CellPlacer::place(std::string_view batch) {
    while (batch.size() >= sizeof(CellRecords::Head)) {
        CellRecords::Head head;
        std::memcpy(&head, batch.data(), sizeof head);
        batch.remove_prefix(sizeof head);
        switch (head.kind) {
        case CellRecords::Kind::Text:
            grid_.add(head.row, head.col, batch.substr(0, size_t(head.value)));
            batch.remove_prefix(size_t(head.value));
            break;
        case CellRecords::Kind::Shared:
            grid_.addShared(head.row, head.col, strings_, size_t(head.value));
            break;
        case CellRecords::Kind::Commit:
            mark_ = grid_.mark();
            break;
        case CellRecords::Kind::Rollback:
            grid_.rollback(mark_);
            break;
        }
    }
}

} // namespace tablelib
