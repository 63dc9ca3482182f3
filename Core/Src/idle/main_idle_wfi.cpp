// Waiting for an interrupt between passes: after a pass in which nothing ran, the core sleeps
// (Sleep mode, clocks and peripherals running) until an interrupt is pending. Every flag and
// record the loop reads is raised by an interrupt, so nothing the pass could do is left waiting.
// A flag raised after its branch was tested in this pass waits for the next interrupt, which the
// 1 ms tick brings at the latest. A pending interrupt makes the wait return at once.
#include "main.h"

void App_Idle(void)
{
    __WFI();
}

const char *App_IdleName(void)
{
    return "wfi";
}
