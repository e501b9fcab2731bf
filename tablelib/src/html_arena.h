#pragma once

#include <gumbo.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tablelib {

// The memory of one parse of an HTML page, tree included, given back all at
// once with the arena. The parser's tree can grow far beyond the page
// (misnested formatting elements are made again for every later paragraph
// or text), so past a limit on the bytes handed out the parse is abandoned.
class HtmlArena {
public:
    explicit HtmlArena(uint64_t limit)
        : limit_(limit) {}
    HtmlArena(const HtmlArena &) = delete;
    HtmlArena &operator=(const HtmlArena &) = delete;
    ~HtmlArena();

    // The page's tree, valid while the arena lives; nullptr when it needs
    // more than the limit or memory runs out.
    GumboOutput *parse(const GumboOptions &options, std::string_view text);

private:
    // Before each piece handed out, linking it to the others; its size keeps
    // the piece aligned as malloc's own.
    struct alignas(std::max_align_t) Link {
        Link *previous, *next;
    };

    static void *allocate(void *arena, size_t size);
    static void deallocate(void *arena, void *piece);

    const uint64_t limit_;
    uint64_t handedOut_ = 0;
    Link pieces_{&pieces_, &pieces_};
    std::jmp_buf overrun_;
};

} // namespace tablelib
