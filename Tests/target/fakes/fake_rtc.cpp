// The in-memory RTC of the cross-check and the application's fatal stop, which here only logs.
#include "fake_rtc.h"

#include "main.h"

#include <string.h>

namespace crosscheck {

FakeRtc fake_rtc;
RTC_HandleTypeDef fake_hrtc;

uint32_t FakeRtc::log_word() const
{
    uint32_t word = 0;
    for (uint32_t i = 0; i < log_length && i < 8U; i++) {
        // Call codes run from 1 to 8 and fit one hex digit, so eight of them fill the word. A
        // get-time followed by a get-date gives 0x12, and an empty log gives 0.
        word = (word << 4) | log[i];
    }
    return word;
}

void fake_rtc_reset()
{
    memset(&fake_rtc, 0, sizeof fake_rtc);
    memset(&fake_hrtc, 0, sizeof fake_hrtc);
    fake_rtc.set_time_status = HAL_OK;
    fake_rtc.set_date_status = HAL_OK;
}

namespace {

void log_call(FakeRtcCall call, uint32_t format)
{
    // Once the log is full, later calls are dropped from it, but their format is still recorded
    // below.
    if (fake_rtc.log_length < sizeof fake_rtc.log) {
        fake_rtc.log[fake_rtc.log_length++] = call;
    }
    // Adding 1 gives each format its own bit: binary (0) sets 1, BCD (1) sets 2, and a mix leaves
    // 3.
    fake_rtc.formats_seen |= format + 1U;
}

} // namespace
} // namespace crosscheck

using crosscheck::fake_rtc;
using crosscheck::log_call;

HAL_StatusTypeDef HAL_RTC_GetTime(RTC_HandleTypeDef *hrtc, RTC_TimeTypeDef *sTime, uint32_t Format)
{
    (void)hrtc;
    log_call(crosscheck::CALL_GET_TIME, Format);
    *sTime = fake_rtc.time;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RTC_GetDate(RTC_HandleTypeDef *hrtc, RTC_DateTypeDef *sDate, uint32_t Format)
{
    (void)hrtc;
    log_call(crosscheck::CALL_GET_DATE, Format);
    *sDate = fake_rtc.date;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RTC_SetTime(RTC_HandleTypeDef *hrtc, RTC_TimeTypeDef *sTime, uint32_t Format)
{
    (void)hrtc;
    log_call(crosscheck::CALL_SET_TIME, Format);
    // A refused set is logged but leaves the stored time as it was.
    if (fake_rtc.set_time_status == HAL_OK) {
        fake_rtc.time = *sTime;
    }
    return fake_rtc.set_time_status;
}

HAL_StatusTypeDef HAL_RTC_SetDate(RTC_HandleTypeDef *hrtc, RTC_DateTypeDef *sDate, uint32_t Format)
{
    (void)hrtc;
    log_call(crosscheck::CALL_SET_DATE, Format);
    if (fake_rtc.set_date_status == HAL_OK) {
        fake_rtc.date = *sDate;
    }
    return fake_rtc.set_date_status;
}

HAL_StatusTypeDef HAL_RTC_GetAlarm(RTC_HandleTypeDef *hrtc, RTC_AlarmTypeDef *sAlarm,
                                   uint32_t Alarm, uint32_t Format)
{
    (void)hrtc;
    (void)Alarm;
    log_call(crosscheck::CALL_GET_ALARM, Format);
    *sAlarm = fake_rtc.alarm;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RTC_DeactivateAlarm(RTC_HandleTypeDef *hrtc, uint32_t Alarm)
{
    (void)hrtc;
    (void)Alarm;
    // This call has no format argument, so BCD is passed to keep formats_seen at 2 for an all-BCD
    // caller. The stored alarm is kept.
    log_call(crosscheck::CALL_DEACTIVATE_ALARM, RTC_FORMAT_BCD);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RTC_SetAlarm_IT(RTC_HandleTypeDef *hrtc, RTC_AlarmTypeDef *sAlarm,
                                      uint32_t Format)
{
    (void)hrtc;
    log_call(crosscheck::CALL_SET_ALARM, Format);
    fake_rtc.set_alarm_calls++;
    // With alarm_busy_left at 2, two calls answer HAL_BUSY and store nothing, and the third stores
    // the alarm. Busy calls count in set_alarm_calls too.
    if (fake_rtc.alarm_busy_left > 0U) {
        fake_rtc.alarm_busy_left--;
        return HAL_BUSY;
    }
    fake_rtc.alarm = *sAlarm;
    return HAL_OK;
}

void Error_Handler(void)
{
    // Control returns to the caller, so the code after a fatal stop runs on here.
    log_call(crosscheck::CALL_ERROR_HANDLER, RTC_FORMAT_BCD);
}
