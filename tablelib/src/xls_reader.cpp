/*
 * Reads a BIFF8 workbook from the Workbook stream of an OLE compound file. readGlobals walks the
 * globals substream for the date system, number formats, XF records, shared strings and sheet
 * offsets. SheetReader then walks each sheet's substream from its offset and turns cell records
 * into texts in a SheetGrid, which emits the rows to the sink. The record bytes walked over all
 * sheets together stay within twice the stream's size. A formula's text result comes in a later
 * STRING record, so SheetReader keeps that cell's position between records.
 */
#include "xls_reader.h"

#include "biff_records.h"
#include "cell_text.h"
#include "number_format.h"
#include "ole_file.h"
#include "sheet_grid.h"
#include "string_table.h"

#include <cmath>
#include <cstring>
#include <map>

namespace tablelib {
namespace {

using namespace biff;

// The BOF version and substream type that readGlobals and SheetReader::read accept.
constexpr uint16_t kBiff8 = 0x0600;
constexpr uint16_t kWorksheetBof = 0x0010;
// Bytes of records all sheets together may walk, as a multiple of the
// stream: sheets that share records cannot make the work grow unbounded.
constexpr size_t kSheetWalkFactor = 2;

struct Globals {
    DateSystem dates = DateSystem::From1900;
    std::vector<NumberStyle> xfStyles;
    StringTable strings;
    // Stream offsets of every BOUNDSHEET, including non-worksheets, which read then skips.
    std::vector<size_t> sheetOffsets; // worksheets and others, workbook order
};

// An error code without a known text gives empty text.
std::string_view errorText(uint8_t code) {
    switch (code) {
    case 0x00:
        return "#NULL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALUE!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NAME?";
    case 0x24:
        return "#NUM!";
    case 0x2A:
        return "#N/A";
    case 0x2B:
        return "#DATA!";
    default:
        return {};
    }
}

// With bit 1 set, the upper 30 bits are a signed integer, which the arithmetic shift keeps signed;
// otherwise they are the top bits of a double whose low 32 bits are zero. Bit 0 divides by 100.
// Example: rk 503 (125 << 2 | 3) gives 1.25.
double rkValue(uint32_t rk) {
    double v;
    if (rk & 2) {
        v = double(int32_t(rk) >> 2);
    } else {
        uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 1) ? v / 100 : v;
}

// The first 8 bytes hold the string counts. Strings may run on into CONTINUE records, so every
// piece goes to one PieceReader. Reading stops at the unique count, at the end, or at a string
// that fails, so table positions match SST indexes.
void readSst(const Record &record, RecordReader &records, Globals &globals) {
    std::vector<std::string_view> pieces{
        record.data.substr(std::min<size_t>(8, record.data.size()))};
    for (std::string_view p : records.continuations())
        pieces.push_back(p);
    // An 8-bit character takes at most two bytes in UTF-8, a 16-bit one three.
    uint64_t bytes = 0;
    for (std::string_view p : pieces)
        bytes += 2 * p.size();
    globals.strings.reserve(bytes);
    PieceReader reader(std::move(pieces));
    const uint32_t unique = le32(record.data, 4);
    std::string text;
    for (uint32_t i = 0; i < unique && !reader.atEnd(); ++i) {
        text.clear();
        if (!reader.unicodeString(true, text))
            break;
        globals.strings.add(text);
    }
}

// The workbook globals up to their EOF; false for a workbook that cannot
// be read (not BIFF8, or encrypted).
bool readGlobals(std::string_view stream, Globals &globals) {
    RecordReader records(stream, 0);
    Record r;
    if (!records.next(r) || r.type != kBof || le16(r.data, 0) != kBiff8)
        return false;
    std::map<uint16_t, NumberStyle> formats;
    std::vector<uint16_t> xfFormats;
    while (records.next(r) && r.type != kEof) {
        switch (r.type) {
        // FILEPASS marks an encrypted workbook, which cannot be read.
        case kFilePass:
            return false;
        case kDateMode:
            if (le16(r.data, 0) == 1)
                globals.dates = DateSystem::From1904;
            break;
        case kFormat: {
            std::string code;
            std::vector<std::string_view> pieces{r.data.substr(std::min<size_t>(2, r.data.size()))};
            for (std::string_view p : records.continuations())
                pieces.push_back(p);
            if (PieceReader(std::move(pieces)).unicodeString(false, code))
                formats[le16(r.data, 0)] = format_code_style(code);
            break;
        }
        case kXf:
            // XF records are numbered in order, so the position in xfFormats is the XF index that
            // cell records use.
            xfFormats.push_back(le16(r.data, 2));
            break;
        case kSst:
            readSst(r, records, globals);
            break;
        case kBoundSheet:
            if (r.data.size() >= 6)
                globals.sheetOffsets.push_back(le32(r.data, 0));
            break;
        default:
            break;
        }
    }
    // Resolving after the walk lets a FORMAT record come after the XF that uses it; an id without
    // one falls back to a built-in style.
    for (uint16_t f : xfFormats) {
        auto it = formats.find(f);
        globals.xfStyles.push_back(it != formats.end() ? it->second : builtin_number_style(f));
    }
    return true;
}

class SheetReader {
public:
    SheetReader(const Globals &globals, SheetGrid &grid)
        : globals_(globals)
        , grid_(grid) {}

    // Reads one substream; returns the bytes of records walked.
    size_t read(std::string_view stream, size_t offset, bool &worksheet) {
        RecordReader records(stream, offset);
        Record r;
        // Chart or macro substreams fail this test and walk 0 bytes.
        worksheet = records.next(r) && r.type == kBof && le16(r.data, 0) == kBiff8 &&
                    le16(r.data, 2) == kWorksheetBof;
        if (!worksheet)
            return 0;
        // A BOF met inside the sheet ends its walk too.
        while (records.next(r) && r.type != kEof && r.type != kBof)
            record(r, records);
        return records.position() - offset;
    }

private:
    void record(const Record &r, RecordReader &records) {
        const std::string_view d = r.data;
        const uint16_t row = le16(d, 0), col = le16(d, 2), xf = le16(d, 4);
        text_.clear();
        switch (r.type) {
        case kNumber:
            if (d.size() >= 14)
                number(row, col, xf, le64double(d, 6));
            break;
        case kRk:
            if (d.size() >= 10)
                number(row, col, xf, rkValue(le32(d, 6)));
            break;
        case kMulRk:
            // row, first column, (xf, rk) per cell, last column
            for (size_t at = 4, c = col; d.size() >= 2 && at + 6 <= d.size() - 2; at += 6, ++c)
                number(row, uint32_t(c), le16(d, at), rkValue(le32(d, at + 2)));
            break;
        case kLabelSst: {
            uint32_t index = le32(d, 6);
            // The index is resolved by the grid against the shared string table.
            if (d.size() >= 10)
                grid_.addShared(row, col, globals_.strings, index);
            break;
        }
        case kLabel:
        case kRString: {
            std::vector<std::string_view> pieces{d.substr(std::min<size_t>(6, d.size()))};
            for (std::string_view p : records.continuations())
                pieces.push_back(p);
            if (PieceReader(std::move(pieces)).unicodeString(false, text_))
                grid_.add(row, col, text_);
            break;
        }
        case kBoolErr:
            // A nonzero d[7] marks an error whose code is in d[6]; otherwise d[6] is the boolean.
            if (d.size() >= 8)
                grid_.add(row, col, d[7] ? errorText(uint8_t(d[6])) : boolean_text(d[6] != 0));
            break;
        case kFormula:
            formula(row, col, xf, d);
            break;
        case kMergedCells:
            // a count, then first row, last row, first column, last column each
            for (size_t at = 2; at + 8 <= d.size(); at += 8)
                grid_.addMerge(le16(d, at), le16(d, at + 4), le16(d, at + 2));
            break;
        case kString: {
            std::vector<std::string_view> pieces{d};
            for (std::string_view p : records.continuations())
                pieces.push_back(p);
            // A STRING is used only while a formula waits for it, and any STRING ends that wait.
            if (pendingString_ && PieceReader(std::move(pieces)).unicodeString(false, text_))
                grid_.add(pendingRow_, pendingCol_, text_);
            pendingString_ = false;
            break;
        }
        default:
            break;
        }
    }

    // A formula shows its stored result; a text result follows in a STRING record.
    void formula(uint16_t row, uint16_t col, uint16_t xf, std::string_view d) {
        if (d.size() < 14)
            return;
        // 0xFFFF in bytes 12-13 marks a non-numeric result whose kind is in byte 6; otherwise
        // bytes 6-13 hold the double.
        if (le16(d, 12) != 0xFFFF) {
            number(row, col, xf, le64double(d, 6));
            return;
        }
        switch (uint8_t(d[6])) {
        case 0:
            pendingString_ = true;
            pendingRow_ = row;
            pendingCol_ = col;
            break;
        case 1:
            grid_.add(row, col, boolean_text(d[8] != 0));
            break;
        case 2:
            grid_.add(row, col, errorText(uint8_t(d[8])));
            break;
        default:
            break;
        }
    }

    void number(uint32_t row, uint32_t col, uint16_t xf, double value) {
        // An XF index past the table falls back to Plain.
        NumberStyle style =
            xf < globals_.xfStyles.size() ? globals_.xfStyles[xf] : NumberStyle::Plain;
        text_.clear();
        number_text(value, style, globals_.dates, text_);
        grid_.add(row, col, text_);
    }

    const Globals &globals_;
    SheetGrid &grid_;
    std::string text_;
    bool pendingString_ = false;
    uint16_t pendingRow_ = 0, pendingCol_ = 0;
};

} // namespace

void read_xls_rows(std::string_view bytes, RowSink &sink) {
    std::string storage;
    std::string_view stream;
    if (!read_ole_stream(bytes, u"Workbook", storage, stream))
        return;
    Globals globals;
    if (!readGlobals(stream, globals))
        return;
    // One budget for all sheets: a sheet whose walk passes what is left fails the sink over its
    // limit.
    size_t walkBudget = kSheetWalkFactor * stream.size();
    // Shared strings stay with the sink while the sheets are emitted; the early returns below skip
    // takeShared.
    sink.setShared(globals.strings.buffer());
    sink.reserveTexts(stream.size()); // a record is longer than its cell's text
    for (size_t offset : globals.sheetOffsets) {
        SheetGrid grid(sink);
        SheetReader reader(globals, grid);
        bool worksheet = false;
        size_t walked = reader.read(stream, offset, worksheet);
        if (walked > walkBudget) {
            sink.failOverLimit();
            return;
        }
        walkBudget -= walked;
        // Non-worksheets emit nothing, though the grid is still built.
        if (worksheet)
            grid.emit();
        if (sink.failed())
            return;
    }
    sink.takeShared();
}

} // namespace tablelib
