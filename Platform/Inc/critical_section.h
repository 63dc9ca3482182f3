// Scoped interrupt mask for short read-modify-writes that an interrupt handler may also touch.
// It saves PRIMASK, masks every configurable interrupt and puts the saved value back when the
// scope ends, so it nests inside code that already runs masked without unmasking it early.
#pragma once

#include "stm32f3xx.h"

#include <stdint.h>

struct CriticalSection {
    CriticalSection() : saved_primask(__get_PRIMASK()) { __disable_irq(); }
    ~CriticalSection() { __set_PRIMASK(saved_primask); }

    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;

  private:
    uint32_t saved_primask;
};
