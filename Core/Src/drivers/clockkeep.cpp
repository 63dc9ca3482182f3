// Calendar clock: the record holds plain binary fields; the RTC holds BCD. Every value is
// converted here, at the boundary, and every RTC call passes the BCD format.
#include "clockkeep.h"

#include "error_handler.h"

t_rtc_data rtc_data;

void RTC_Init(t_rtc_data *data, RTC_HandleTypeDef *hrtc)
{
    data->hrtc = hrtc;
    data->year = 0;
    data->month = 0;
    data->date = 0;
    data->weekday = 0;
    data->hour = 0;
    data->minute = 0;
    data->second = 0;
}

void RTC_getTime(t_rtc_data *data)
{
    RTC_TimeTypeDef time = {};
    RTC_DateTypeDef date = {};
    // The time read freezes the shadow registers; the date read releases them, so the two
    // belong to the same instant only in this order.
    (void)HAL_RTC_GetTime(data->hrtc, &time, RTC_FORMAT_BCD);
    (void)HAL_RTC_GetDate(data->hrtc, &date, RTC_FORMAT_BCD);

    data->date = RTC_Bcd2ToByte(date.Date);
    data->month = RTC_Bcd2ToByte(date.Month);
    data->weekday = RTC_Bcd2ToByte(date.WeekDay);
    data->year = RTC_Bcd2ToByte(date.Year);
    data->hour = RTC_Bcd2ToByte(time.Hours);
    data->minute = RTC_Bcd2ToByte(time.Minutes);
    // second keeps the value last set: the watch shows minutes, and the tick counts seconds.
}

void RTC_setTime(t_rtc_data *rtc_data)
{
    RTC_TimeTypeDef time = {};
    time.Hours = RTC_ByteToBcd2(rtc_data->hour);
    time.Minutes = RTC_ByteToBcd2(rtc_data->minute);
    time.Seconds = RTC_ByteToBcd2(rtc_data->second);
    time.TimeFormat = RTC_HOURFORMAT12_AM;
    time.DayLightSaving = RTC_DAYLIGHTSAVING_NONE;
    time.StoreOperation = RTC_STOREOPERATION_RESET;

    // The alarm stays off while the calendar changes, so no tick sees half a new time.
    RTC_AlarmTypeDef alarm = {};
    (void)HAL_RTC_GetAlarm(rtc_data->hrtc, &alarm, RTC_ALARM_A, RTC_FORMAT_BCD);
    (void)HAL_RTC_DeactivateAlarm(rtc_data->hrtc, RTC_ALARM_A);

    if (HAL_RTC_SetTime(rtc_data->hrtc, &time, RTC_FORMAT_BCD) != HAL_OK) {
        Error_Handler();
    }

    RTC_DateTypeDef date = {};
    date.Date = RTC_ByteToBcd2(rtc_data->date);
    date.Month = RTC_ByteToBcd2(rtc_data->month);
    date.WeekDay = RTC_ByteToBcd2(rtc_data->weekday);
    date.Year = RTC_ByteToBcd2(rtc_data->year);
    if (HAL_RTC_SetDate(rtc_data->hrtc, &date, RTC_FORMAT_BCD) != HAL_OK) {
        Error_Handler();
    }

    // All fields stay masked, so the re-armed alarm fires every second whatever seconds value
    // was set.
    alarm.AlarmSubSecondMask = RTC_ALARMSUBSECONDMASK_ALL;
    while (HAL_RTC_SetAlarm_IT(rtc_data->hrtc, &alarm, RTC_FORMAT_BCD) != HAL_OK) {
    }
}
