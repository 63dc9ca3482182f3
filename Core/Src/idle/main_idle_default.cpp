// The loop's idle choice of the design: after a pass in which nothing ran, the next pass starts
// at once, so the core polls its flags at full speed and never sleeps.
#include "main.h"

void App_Idle(void) {}

const char *App_IdleName(void)
{
    return "default";
}
