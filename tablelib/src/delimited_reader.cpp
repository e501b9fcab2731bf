#include "delimited_reader.h"

#include "bounds.h"
#include "csv_reader.h"
#include "decode_text.h"
#include "delimiter_survey.h"
#include "large_memory.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace tablelib {
namespace {

// Stretches of at least this size are worth a thread.
constexpr size_t kStretchBytes = size_t(1) << 20;
// A stretch is surveyed and read a block at a time, while it is in the cache.
constexpr size_t kBlockBytes = size_t(64) << 10;
// The start of the text that suggests the delimiter to read with while
// surveying.
constexpr size_t kGuessBytes = kBlockBytes;
constexpr size_t kRecordedStarts = 16;

// Where a record started, with what its sink held before it.
struct RecordStart {
    size_t at, rows, cells, texts;
};

void collectFields(const std::vector<std::string_view> &fields, RowSink &sink) {
    for (std::string_view field : fields)
        sink.addCell(field); // the sink trims every text (trim_field)
    sink.endRow();
}

// Reads records into a sink as far as it is asked to, noting where the
// first ones start.
struct RecordReader {
    CsvReader csv;
    RowSink &sink;
    std::vector<RecordStart> &starts;
    std::vector<std::string_view> fields;

    // Reads the records that start before `until`; returns where the next
    // one starts.
    size_t readUntil(size_t until) {
        for (size_t at; !sink.failed() && (at = csv.skipEmptyLines()) < until;) {
            if (starts.size() < kRecordedStarts)
                starts.push_back({at, sink.rowCount(), sink.cells().size(), sink.storedBytes()});
            if (csv.next(fields) == CsvReader::Result::TooManyFields)
                sink.failOverLimit(); // more cells than a table may hold
            else
                collectFields(fields, sink);
        }
        return csv.skipEmptyLines();
    }
};

// A stretch of the text, surveyed and read on a thread of its own. It
// starts after a line end, which may lie inside a quoted field: its rows
// are then right only from a record start that the reading of the text
// before it also reaches.
struct Stretch {
    size_t from = 0, until = 0;
    DelimiterCounts counts;
    bool valid = true;
    char readWith = 0; // the delimiter its rows were read with, if any
    std::unique_ptr<RowSink> sink = std::make_unique<RowSink>();
    std::vector<RecordStart> starts; // of its first records
    size_t stop = 0;                 // where the record after its last starts
};

using Stretches = std::vector<Stretch>;

// A fresh sink for the stretch and a reader into it from `from` on. A large
// stretch gets room for its texts in huge pages.
RecordReader startReading(std::string_view text, Stretch &s, char delimiter, size_t from,
                          size_t cellsHint) {
    s.starts.clear();
    s.readWith = delimiter;
    s.sink = std::make_unique<RowSink>();
    s.sink->expectNoNul(); // a text with a NUL is refused before its rows count
    size_t cells = std::min<size_t>(cellsHint, kMaxTableCells);
    size_t texts = s.until - s.from + 1; // fields and their NULs fit in the text
    if (texts > kStretchBytes)
        texts = std::max(texts, kLargeHugeFrom);
    s.sink->reserveCells(cells);
    s.sink->reserveTexts(texts);
    return {CsvReader(text, delimiter, kMaxTableCells, from), *s.sink, s.starts, {}};
}

void readStretch(std::string_view text, Stretch &s, char delimiter, size_t from) {
    try {
        RecordReader reader =
            startReading(text, s, delimiter, from, fields_for(s.counts, delimiter));
        s.stop = reader.readUntil(s.until);
    } catch (const std::bad_alloc &) {
        s.sink->failOverLimit();
    } catch (...) {
        s.sink->fail();
    }
}

// Counts the stretch's delimiters and, with validate, checks that it is
// UTF-8; with a delimiter, reads the records that start in each block once
// it is surveyed. A block ends before an ASCII byte, which no UTF-8
// sequence runs across: the text is UTF-8 when each block is (and each
// stretch, as stretches end after a line end).
void surveyStretch(std::string_view text, Stretch &s, bool validate, char delimiter) {
    s.counts = {};
    s.valid = true;
    try {
        std::optional<RecordReader> reader;
        if (delimiter)
            reader.emplace(startReading(text, s, delimiter, s.from, (s.until - s.from) / 4));
        for (size_t at = s.from; at < s.until;) {
            size_t end = std::min(s.until, at + kBlockBytes);
            while (end < s.until && (text[end] & 0x80))
                ++end;
            const std::string_view block = text.substr(at, end - at);
            s.valid = !validate || is_valid_utf8(block);
            if (!s.valid)
                return;
            s.counts += count_delimiters(block);
            if (reader)
                s.stop = reader->readUntil(end);
            at = end;
        }
    } catch (const std::bad_alloc &) {
        s.sink->failOverLimit();
    } catch (...) {
        s.sink->fail();
    }
}

// Surveys every stretch, reading with the delimiter when one is given;
// false when the text is not UTF-8.
bool survey(std::string_view text, Stretches &stretches, bool validate, char delimiter,
            Workers &workers) {
    workers.run(stretches.size(),
                [&](size_t i) { surveyStretch(text, stretches[i], validate, delimiter); });
    return std::all_of(stretches.begin(), stretches.end(),
                       [](const Stretch &s) { return s.valid; });
}

// The text cut after line ends into `count` stretches of about equal size,
// fewer when its lines are long.
Stretches cut(std::string_view text, size_t count) {
    Stretches stretches;
    for (size_t i = 1, from = 0; i <= count && from < text.size(); ++i) {
        size_t until = text.size();
        if (i < count) {
            until = text.find('\n', std::max(from, text.size() / count * i));
            until = until == std::string_view::npos ? text.size() : until + 1;
        }
        Stretch &s = stretches.emplace_back();
        s.from = from;
        s.until = until;
        from = until;
    }
    return stretches;
}

DelimiterCounts sum(const Stretches &stretches) {
    DelimiterCounts all;
    for (const Stretch &s : stretches)
        all += s.counts;
    return all;
}

uint32_t widestFrom(RowSink &sink, size_t row) {
    if (row == 0)
        return sink.longestRow();
    auto &cells = sink.rowCells();
    uint32_t widest = 0;
    for (; row < cells.size(); ++row)
        widest = std::max(widest, cells[row]);
    return widest;
}

// Hands the stretches' rows to the sink in order, each stretch's from where
// the reading of the one before it ended: rows read from a wrong start are
// passed over up to a record start both readings share, or read again.
void join(std::string_view text, char delimiter, Stretches &stretches, RowSink &sink) {
    size_t expected = 0;
    for (size_t i = 0; i < stretches.size() && !sink.failed(); ++i) {
        Stretch &s = stretches[i];
        auto shared = std::find_if(s.starts.begin(), s.starts.end(),
                                   [&](const RecordStart &r) { return r.at == expected; });
        // A failure before the shared start may come from the wrong reading.
        if (i > 0 &&
            (shared == s.starts.end() || (shared != s.starts.begin() && s.sink->failed()))) {
            readStretch(text, s, delimiter, expected);
            shared = s.starts.begin();
        }
        if (s.sink->failed())
            return s.sink->overLimit() ? sink.failOverLimit() : sink.fail();
        RowPiece piece{std::move(s.sink)};
        if (i > 0 && shared != s.starts.end()) {
            piece.firstRow = shared->rows;
            piece.firstCell = shared->cells;
            piece.firstText = shared->texts;
        }
        piece.longest = widestFrom(*piece.sink, piece.firstRow);
        sink.addPiece(std::move(piece));
        expected = s.stop;
    }
}

size_t stretchesFor(size_t bytes, const Workers &workers) {
    return std::max<size_t>(1, std::min(workers.most(), bytes / kStretchBytes));
}

} // namespace

void read_delimited_rows(std::string_view bytes, RowSink &sink, Workers &workers,
                         size_t stretchCount) {
    const size_t count = stretchCount ? stretchCount : stretchesFor(bytes.size(), workers);
    Stretches stretches = cut(bytes, count);
    // Read while surveying, with the delimiter the start of the text holds
    // most of; again when the whole text holds more of another.
    const char guess = choose_delimiter(count_delimiters(bytes.substr(0, kGuessBytes)));
    std::string_view text = bytes;
    std::string storage;
    if (!survey(bytes, stretches, true, guess, workers)) {
        text = decode_other_text(bytes, storage);
        stretches = cut(text, count);
        survey(text, stretches, false, 0, workers);
    }
    const DelimiterCounts counts = sum(stretches);
    const char delimiter = choose_delimiter(counts);
    if (!delimiter)
        return;
    // A NUL byte would be in a cell, which no table may hold.
    if (counts.nuls)
        return sink.fail();
    workers.run(stretches.size(), [&](size_t i) {
        Stretch &s = stretches[i];
        if (s.readWith != delimiter)
            readStretch(text, s, delimiter, s.from);
    });
    join(text, delimiter, stretches, sink);
}

} // namespace tablelib
