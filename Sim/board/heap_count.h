// The firmware's heap as the simulator sees it. In wristsim the firmware's calloc and free reach
// the host's allocator through link-time wrappers (Sim/app/heap_wrap.cpp,
// -Wl,--wrap=calloc,--wrap=free), which count every block here, so a run shows that the heart-rate
// chain gives back what it takes. A program without the wrappers reads zeros.
#pragma once

#include <cstdint>

namespace sim {

struct HeapFigures {
    uint64_t allocations = 0;            // blocks handed out by calloc
    uint64_t frees = 0;                  // of those, blocks given back
    uint64_t in_use_bytes = 0;           // now
    uint64_t peak_bytes = 0;             // most in use at any moment
    uint64_t allocating_passes = 0;      // loop passes that took memory (one per heart-rate window)
    uint64_t passes_left_in_use = 0;     // of those, passes that ended with memory still in use
    uint64_t worst_after_pass_bytes = 0; // most in use at the end of such a pass
};

// Counts as of the last reset (the board's power-on).
HeapFigures heap_figures();
void heap_reset();
// The wrappers report each block taken and given back (a block not taken here is ignored).
void heap_taken(void *block, uint64_t bytes);
void heap_given_back(void *block);
// The board calls this after every loop pass: a pass that allocated must end with nothing held.
void heap_pass_ended();

} // namespace sim
