// The core's interrupt mask as plain state, for code that runs the firmware's drivers without a
// board: __disable_irq, __get_PRIMASK and __set_PRIMASK, with a count of the masks.
#pragma once

#include <stdint.h>

namespace fake {

struct Core {
    uint32_t primask;
    uint32_t masks; // __disable_irq calls

    // Unmasked, nothing counted.
    void reset();
};

extern Core core;

// A host test that must look at the firmware's records while interrupts are masked links
// core_watch.cpp and wraps the two calls (-Wl,--wrap=__disable_irq -Wl,--wrap=__set_PRIMASK):
// on_mask runs just after each mask, on_restore just before the saved mask is put back.
struct CoreWatch {
    void (*on_mask)(void *context);
    void (*on_restore)(void *context);
    void *context;
};

extern CoreWatch core_watch;

} // namespace fake
