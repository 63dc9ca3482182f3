// Watch screens: the face's time record that the tick and the phone link keep. (The screens
// themselves come with the display module.)
#pragma once

#include "clockkeep.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The time fields the face shows. Written by the tick and the phone link in interrupt context,
// read by the loop's refresh: single bytes, so no field tears.
typedef struct {
    volatile uint8_t hour;    // 0-23
    volatile uint8_t minute;  // 0-59
    volatile uint8_t day;     // 1-31
    volatile uint8_t month;   // 1-12
    volatile uint8_t weekday; // 1 = Monday ... 7 = Sunday
    volatile uint8_t second;  // not shown
} Display_timeData;

static_assert(sizeof(Display_timeData) == 6, "six one-byte fields");

extern Display_timeData DisplayData;

// Copies a calendar snapshot into the face's time fields: day from the date, hour, minute, month
// and weekday.
void Display_dataInit(Display_timeData *disp_data, t_rtc_data *rtc_data);

#ifdef __cplusplus
}
#endif
