/*
 * Counts the candidate delimiters, line ends and NUL bytes of a text, sixteen bytes per step, then
 * picks the delimiter from those counts and bounds how many fields the text yields. Counts of
 * separate stretches add up with +=, so the choice and the bound can be made on a whole text that
 * was read in pieces.
 */
#include "delimiter_survey.h"

#include <algorithm>
#include <cstring>

namespace tablelib {
namespace {

constexpr size_t kMinDelimiters = 6;

// Sixteen bytes, compared all at once (SSE2 or NEON where there is one).
using Bytes = unsigned char __attribute__((vector_size(16)));

size_t laneSum(Bytes lanes) {
    size_t sum = 0;
    for (size_t i = 0; i < sizeof lanes; ++i)
        sum += lanes[i];
    return sum;
}

} // namespace

DelimiterCounts &DelimiterCounts::operator+=(const DelimiterCounts &other) {
    semicolons += other.semicolons;
    tabs += other.tabs;
    bars += other.bars;
    lineEnds += other.lineEnds;
    nuls += other.nuls;
    return *this;
}

// Sixteen bytes at a time: a match subtracts -1 from its byte lane, and the
// lanes are summed before any of them can pass 255.
DelimiterCounts count_delimiters(std::string_view text) {
    // Each block adds at most one to a lane, so 255 blocks leave every lane at most 255 and the
    // eight-bit lanes never wrap before laneSum adds them up.
    constexpr size_t kBlocksPerSum = 255;
    DelimiterCounts counts;
    const char *p = text.data();
    const char *end = p + text.size();
    while (size_t(end - p) >= sizeof(Bytes)) {
        Bytes semicolons{}, tabs{}, bars{}, lineEnds{}, nuls{};
        for (size_t i = 0; i < kBlocksPerSum && size_t(end - p) >= sizeof(Bytes);
             ++i, p += sizeof(Bytes)) {
            Bytes v;
            std::memcpy(&v, p, sizeof v);
            // A matching lane compares as all ones, which is 255 as a byte, and subtracting 255
            // adds one modulo 256.
            semicolons -= Bytes(v == ';');
            tabs -= Bytes(v == '\t');
            bars -= Bytes(v == '|');
            // A CRLF pair counts as two line ends, so fields_for can only overcount.
            lineEnds -= Bytes((v == '\n') | (v == '\r'));
            nuls -= Bytes(v == 0);
        }
        counts.semicolons += laneSum(semicolons);
        counts.tabs += laneSum(tabs);
        counts.bars += laneSum(bars);
        counts.lineEnds += laneSum(lineEnds);
        counts.nuls += laneSum(nuls);
    }
    for (; p < end; ++p) {
        counts.semicolons += *p == ';';
        counts.tabs += *p == '\t';
        counts.bars += *p == '|';
        counts.lineEnds += *p == '\n' || *p == '\r';
        counts.nuls += *p == 0;
    }
    return counts;
}

char choose_delimiter(const DelimiterCounts &counts) {
    const size_t semicolons = counts.semicolons, tabs = counts.tabs, bars = counts.bars;
    if (std::max({semicolons, tabs, bars}) < kMinDelimiters)
        return 0;
    // On ties ';' wins, then TAB: with 10 of each, bars do not exceed the others and tabs do not
    // exceed semicolons, so ';' is returned.
    if (bars > semicolons && bars > tabs)
        return '|';
    return tabs > semicolons ? '\t' : ';';
}

size_t fields_for(const DelimiterCounts &counts, char delimiter) {
    const size_t delimiters = delimiter == '|'    ? counts.bars
                              : delimiter == '\t' ? counts.tabs
                                                  : counts.semicolons;
    // For "a;b\nc;d": 2 semicolons and 1 line end give 4, the fields a, b, c and d.
    return 1 + counts.lineEnds + delimiters;
}

} // namespace tablelib
