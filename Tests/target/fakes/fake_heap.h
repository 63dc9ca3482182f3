// The C library's calloc and free as the heart-rate chain sees them: both builds link with
// --wrap=calloc --wrap=free, so every call passes through here to the real allocator, which
// the suite can make refuse one chosen calloc call. Blocks handed out are tracked so a suite
// can tell whether everything the chain took was given back.
#pragma once

#include <stdint.h>

namespace crosscheck {

struct FakeHeap {
    uint32_t callocs;   // calloc calls since the reset, refused ones included
    uint32_t fail_call; // the calloc call with this 1-based number returns null; 0 = none
    uint32_t live;      // tracked blocks not yet freed
    uint32_t untracked; // tracked table full: a block the count could not follow
};

extern FakeHeap fake_heap;

// Counts from zero, no refusal planned. Blocks still live stay tracked.
void fake_heap_reset();

} // namespace crosscheck
