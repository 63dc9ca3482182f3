// Calendar clock: a plain-binary snapshot of the RTC's BCD calendar, and setting it.
#pragma once

#include "stm32f3xx_hal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct s_rtc_data {
    RTC_HandleTypeDef *hrtc; // borrowed from the board configuration
    uint8_t year;            // 0-99
    uint8_t month;           // 1-12
    uint8_t date;            // 1-31
    uint8_t weekday;         // 1 = Monday ... 7 = Sunday
    uint8_t hour;            // 0-23
    uint8_t minute;
    uint8_t second;
} t_rtc_data;

// Bytes of the phone's set-time payload, in the record's field order from year to second.
#define RTC_SET_TIME_PAYLOAD_SIZE 7

extern t_rtc_data rtc_data;

void RTC_Init(t_rtc_data *data, RTC_HandleTypeDef *hrtc);
void RTC_getTime(t_rtc_data *data);
void RTC_setTime(t_rtc_data *rtc_data);

#ifdef __cplusplus
}
#endif
