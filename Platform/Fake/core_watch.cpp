// The hooks around the mask calls, for host tests linked with the calls wrapped; kept apart from
// fake_core.cpp so that the Cortex-M4 programs' critical sections cost what the chip's do.
#include "fake_core.h"

namespace fake {
CoreWatch core_watch;
}

extern "C" void __real___disable_irq(void);
extern "C" void __real___set_PRIMASK(uint32_t primask);

extern "C" void __wrap___disable_irq(void)
{
    __real___disable_irq();
    if (fake::core_watch.on_mask != nullptr) {
        fake::core_watch.on_mask(fake::core_watch.context);
    }
}

extern "C" void __wrap___set_PRIMASK(uint32_t primask)
{
    if (fake::core_watch.on_restore != nullptr) {
        fake::core_watch.on_restore(fake::core_watch.context);
    }
    __real___set_PRIMASK(primask);
}
