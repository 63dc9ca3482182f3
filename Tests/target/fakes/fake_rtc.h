// A small in-memory RTC behind the HAL calls that the clock module makes: it holds the calendar
// in BCD, lets SetAlarm_IT report busy a chosen number of times, and logs every call in order.
#pragma once

#include "stm32f3xx_hal.h"

namespace crosscheck {

enum FakeRtcCall : uint8_t {
    CALL_GET_TIME = 1,
    CALL_GET_DATE = 2,
    CALL_SET_TIME = 3,
    CALL_SET_DATE = 4,
    CALL_GET_ALARM = 5,
    CALL_DEACTIVATE_ALARM = 6,
    CALL_SET_ALARM = 7,
    CALL_ERROR_HANDLER = 8,
};

struct FakeRtc {
    RTC_TimeTypeDef time;   // what GetTime returns and SetTime stores
    RTC_DateTypeDef date;   // what GetDate returns and SetDate stores
    RTC_AlarmTypeDef alarm; // what GetAlarm returns and SetAlarm_IT stores
    HAL_StatusTypeDef set_time_status;
    HAL_StatusTypeDef set_date_status;
    uint32_t alarm_busy_left; // SetAlarm_IT calls still to answer HAL_BUSY
    uint32_t set_alarm_calls;
    uint32_t formats_seen; // OR of (format + 1) over every call: 2 means only BCD
    uint8_t log[16];
    uint32_t log_length;

    // The call log packed as hex digits, first call in the most significant digit (up to 8).
    uint32_t log_word() const;
};

extern FakeRtc fake_rtc;
extern RTC_HandleTypeDef fake_hrtc;

void fake_rtc_reset();

} // namespace crosscheck
