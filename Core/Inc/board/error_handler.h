// The fatal stop: what every layer calls when the board cannot go on (a failed peripheral set-up,
// clock read or clock setting, an accelerometer that fails its start-up check). The application
// defines it (main.cpp); the drivers and the board configuration need only this declaration.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Masks every maskable interrupt and spins: the watch stops here for good.
void Error_Handler(void);

#ifdef __cplusplus
}
#endif
