#include "html_arena.h"

#include <cstdlib>

namespace tablelib {

HtmlArena::~HtmlArena() {
    for (Link *l = pieces_.next; l != &pieces_;) {
        Link *next = l->next;
        std::free(l);
        l = next;
    }
}

// The parser is C and keeps nothing outside its allocations, so leaving it
// by a jump out of the allocator abandons only memory the arena frees.
// Nothing here may need destroying.
GumboOutput *HtmlArena::parse(const GumboOptions &options, std::string_view text) {
    GumboOptions own = options;
    own.allocator = &HtmlArena::allocate;
    own.deallocator = &HtmlArena::deallocate;
    own.userdata = this;
    if (setjmp(overrun_) != 0)
        return nullptr;
    return gumbo_parse_with_options(&own, text.data(), text.size());
}

void *HtmlArena::allocate(void *arena, size_t size) {
    auto *self = static_cast<HtmlArena *>(arena);
    const uint64_t left = self->limit_ - self->handedOut_;
    if (size > left || left - size < sizeof(Link))
        std::longjmp(self->overrun_, 1);
    auto *l = static_cast<Link *>(std::malloc(sizeof(Link) + size));
    if (!l)
        std::longjmp(self->overrun_, 1);
    self->handedOut_ += sizeof(Link) + size;
    l->previous = &self->pieces_;
    l->next = self->pieces_.next;
    l->next->previous = l;
    self->pieces_.next = l;
    return l + 1;
}

void HtmlArena::deallocate(void *, void *piece) {
    if (!piece)
        return;
    Link *l = static_cast<Link *>(piece) - 1;
    l->previous->next = l->next;
    l->next->previous = l->previous;
    std::free(l);
}

} // namespace tablelib
