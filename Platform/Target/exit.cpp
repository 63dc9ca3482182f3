// The C library's process exit, reached only through abort (a failed assertion inside the
// library). The watch has nowhere to return to: it stops with interrupts masked. Weak, so that
// the firmware's system calls can take it over.
#include "stm32f3xx.h"

extern "C" __attribute__((weak, noreturn)) void _exit(int status)
{
    (void)status;
    __disable_irq();
    for (;;) {
        __NOP();
    }
}
