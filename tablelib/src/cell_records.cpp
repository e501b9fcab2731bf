/*
 * Places batches of cell records into a sheet's grid, each record being a fixed head copied out of
 * the batch and, for texts and numbers, the value's bytes after it. Shared-string records go
 * through the loader while it still has strings to read, and commit and rollback records set and
 * restore a grid mark so a cut-short sheet sheds its unfinished cells.
 */
#include "cell_records.h"

#include <cstring>

namespace tablelib {

bool CellPlacer::place(std::string_view batch) {
    // A loader that has already read everything is dropped up front, so shared cells take the
    // table path directly.
    if (loader_ && loader_->allRead())
        loader_ = nullptr;
    // A trailing piece shorter than a head is left unread.
    while (batch.size() >= sizeof(CellRecords::Head)) {
        CellRecords::Head head;
        std::memcpy(&head, batch.data(), sizeof head);
        batch.remove_prefix(sizeof head);
        switch (CellRecords::Kind(head.kind)) {
        case CellRecords::Kind::Text:
            grid_.add(head.row, head.col, batch.substr(0, size_t(head.value)));
            batch.remove_prefix(size_t(head.value));
            break;
        case CellRecords::Kind::Number:
            grid_.add(head.row, head.col,
                      numbers_.text(batch.substr(0, size_t(head.value)), head.style));
            batch.remove_prefix(size_t(head.value));
            break;
        case CellRecords::Kind::Shared:
            if (!loader_)
                grid_.addShared(head.row, head.col, strings_, size_t(head.value));
            else if (!placeLoading(head.row, head.col, size_t(head.value)))
                return false;
            break;
        case CellRecords::Kind::Commit:
            mark_ = grid_.mark();
            break;
        case CellRecords::Kind::Rollback:
            // Returns to the last commit, or to the grid's state when the placer was built if no
            // commit came yet.
            grid_.rollback(mark_);
            break;
        }
    }
    return true;
}

bool CellPlacer::placeLoading(uint32_t row, uint32_t col, size_t index) {
    TextRef text;
    bool hasNul;
    switch (loader_->find(index, text, hasNul)) {
    case StringLoader::Lookup::Known:
        grid_.addShared(row, col, text, hasNul);
        return true;
    case StringLoader::Lookup::Done:
        loader_ = nullptr;
        grid_.addShared(row, col, strings_, index);
        return true;
    // Falls out of the switch to return false, which makes place stop mid-batch.
    case StringLoader::Lookup::Failed:
        break;
    }
    return false;
}

} // namespace tablelib
