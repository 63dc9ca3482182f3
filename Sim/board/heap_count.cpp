#include "heap_count.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>

namespace sim {

namespace {

// The map's own storage comes from operator new in the shared C++ library, which the wrappers
// do not reach, so counting never counts itself.
struct HeapCounter {
    std::unordered_map<void *, uint64_t> blocks;
    HeapFigures figures;
    uint64_t allocations_at_pass_start = 0;
};

// Never destroyed: code that allocates or frees at the program's exit, after the static objects
// are gone (an exit handler of a library), still finds it.
HeapCounter &counter()
{
    static HeapCounter *const c = new HeapCounter;
    return *c;
}

} // namespace

HeapFigures heap_figures()
{
    return counter().figures;
}

void heap_reset()
{
    HeapCounter &c = counter();
    // Blocks of an earlier power-on stay known, so freeing them later is not miscounted.
    c.figures = HeapFigures{};
    for (const auto &[block, size] : c.blocks) {
        c.figures.in_use_bytes += size;
    }
    c.figures.peak_bytes = c.figures.in_use_bytes;
    c.allocations_at_pass_start = 0;
}

void heap_pass_ended()
{
    HeapCounter &c = counter();
    HeapFigures &f = c.figures;
    if (f.allocations != c.allocations_at_pass_start) {
        f.allocating_passes++;
        if (f.in_use_bytes != 0) {
            f.passes_left_in_use++;
        }
        if (f.in_use_bytes > f.worst_after_pass_bytes) {
            f.worst_after_pass_bytes = f.in_use_bytes;
        }
        c.allocations_at_pass_start = f.allocations;
    }
}

void heap_taken(void *block, uint64_t bytes)
{
    HeapCounter &c = counter();
    c.blocks[block] = bytes;
    c.figures.allocations++;
    c.figures.in_use_bytes += bytes;
    c.figures.peak_bytes = std::max(c.figures.peak_bytes, c.figures.in_use_bytes);
}

void heap_given_back(void *block)
{
    HeapCounter &c = counter();
    const auto it = c.blocks.find(block);
    if (it != c.blocks.end()) {
        c.figures.frees++;
        c.figures.in_use_bytes -= it->second;
        c.blocks.erase(it);
    }
}

} // namespace sim
