// Application module: the start-up and superloop entry points and the duty files' functions.
// The one include of the application's own files: it gathers the shared records (app_state.h),
// the link frames (link_frames.h), the board configuration with the pin map and the handles
// (board_config.h), the console (console.h) and the sample log (eeprom.h).
#pragma once

#include "app_state.h"
#include "board_config.h"
#include "console.h"
#include "eeprom.h"
#include "link_frames.h"
#include "stm32f3xx_hal.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Start-up sequence, run once; then one pass of the superloop, which reports whether any of its
// branches ran. main calls the first once and the second forever.
void App_Start(void);
bool App_RunPass(void);
// What the loop does after a pass in which no branch ran (one source file per choice, in
// Core/Src/idle): the default starts the next pass at once; "wfi" waits for the next interrupt.
// Every flag the loop reads is raised by an interrupt, so the wait delays no duty beyond the next
// interrupt, and the 1 ms tick bounds that. App_IdleName names the choice built in.
void App_Idle(void);
const char *App_IdleName(void);

// Phone link and sample log duties (main_link.cpp): start-up slots 4 and 6, and the loop's
// branches for the backlog frame, the record store, the hourly frame, the index save, the live
// frame and the module's restart into data mode; each branch reports whether it ran.
void App_LinkArm(void);
void App_LogStart(void);
bool App_LinkBacklog(void);
bool App_LogStore(void);
bool App_LinkHourly(void);
bool App_LogSaveIndices(void);
bool App_LinkLive(void);
bool App_LinkModuleRestart(void);
// Records of the sample log not yet acknowledged by the phone: counted from the acknowledged
// backlog position, so a record in flight stays pending until its acknowledgement.
uint16_t App_LinkPending(void);
// Sends the bring-up command of step counter (0-3); any other value finishes the bring-up.
void setup(uint8_t counter);
// The hourly record of the tick (main_tick.cpp); plain binary arguments, not BCD.
void HandleExchange(uint8_t year, uint8_t hour, uint8_t date, uint8_t month);
// Display duties (main_display.cpp): start-up slot 5, the gesture branch and the refresh block;
// the two loop branches report whether they ran.
void App_DisplayStart(void);
bool App_DisplayTouch(void);
bool App_DisplayRefresh(void);

// The sensors' interrupt lines after a service (main_sensors.cpp): a line still active, which
// gives no further edge, raises its flag again, at once after a good service and one bus time-out
// later after a failed transfer. The pulse branch reports its status read and FIFO read, the
// accelerometer branch its burst; the retries run at the start of every pass, and a pass with a
// retry waiting reports itself busy, since the time alone will make a later pass act.
void App_PulseServed(HAL_StatusTypeDef status_read, HAL_StatusTypeDef fifo_read);
void App_AccelServed(void);
bool App_SensorRetries(void);

void clearRefresh(void);

#ifdef __cplusplus
}
#endif
