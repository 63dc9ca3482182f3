// The fatal stop: what every layer calls when the board cannot go on (a failed peripheral set-up,
// clock read or clock setting, an accelerometer that fails its start-up check). It is defined with
// the board configuration (board_config.cpp); a driver needs only this declaration.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Masks every maskable interrupt and spins: the watch stops here for good.
void Error_Handler(void);

#ifdef __cplusplus
}
#endif
