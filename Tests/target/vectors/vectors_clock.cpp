// The clock module's field rules on the in-memory RTC.
//   "clock-init i fields... hrtc-bound"      RTC_Init zeroes the record and binds the handle
//   "clock-get i fields... log formats"      RTC_getTime converts BCD and keeps `second`
//   "clock-set i time... date... alarm... calls log"
//                                            RTC_setTime converts to BCD, re-arms the alarm with
//                                            the sub-second mask ALL, retrying while it is busy
#include "crosscheck.h"
#include "fake_rtc.h"

#include "clockkeep.h"

namespace crosscheck {
namespace {

constexpr uint32_t kOnlyBcd = RTC_FORMAT_BCD + 1U; // formats_seen when every call passed BCD

uint32_t expected_bcd(uint32_t n)
{
    return ((n / 10U) << 4) | (n % 10U);
}

Line &fields(Line &line, const t_rtc_data &d)
{
    return line << d.year << d.month << d.date << d.weekday << d.hour << d.minute << d.second;
}

void init_vectors()
{
    constexpr uint8_t kFill[] = {0x00, 0x5A, 0xFF};
    for (uint32_t i = 0; i < sizeof kFill; i++) {
        fake_rtc_reset();
        t_rtc_data d;
        d.hrtc = nullptr;
        d.year = d.month = d.date = d.weekday = d.hour = d.minute = d.second = kFill[i];
        RTC_Init(&d, &fake_hrtc);
        Line line("clock-init", i);
        (fields(line, d) << (d.hrtc == &fake_hrtc ? 1U : 0U)).end();
        check(d.hrtc == &fake_hrtc, "clock-init", i, "handle bound");
        check((d.year | d.month | d.date | d.weekday | d.hour | d.minute | d.second) == 0U,
              "clock-init", i, "fields zeroed");
    }
}

struct GetCase {
    uint8_t hours, minutes, seconds;    // BCD, as the RTC holds them
    uint8_t year, month, date, weekday; // BCD
    uint8_t prior_second;               // binary, left from the last set
};

// Calendar limits, a plain instant, and malformed BCD digits (A-F), which convert without check.
constexpr GetCase kGetCases[] = {
    {0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0},   {0x23, 0x59, 0x59, 0x99, 0x12, 0x31, 0x07, 59},
    {0x14, 0x40, 0x20, 0x24, 0x05, 0x21, 0x01, 20},  {0x09, 0x09, 0x30, 0x10, 0x10, 0x09, 0x03, 7},
    {0x3F, 0x7F, 0x7F, 0xFF, 0x1F, 0x3F, 0x07, 255}, {0x0A, 0x5F, 0x00, 0xAA, 0x0F, 0x1A, 0x00, 1},
};

void get_vectors()
{
    for (uint32_t i = 0; i < sizeof kGetCases / sizeof kGetCases[0]; i++) {
        const GetCase &c = kGetCases[i];
        fake_rtc_reset();
        fake_rtc.time.Hours = c.hours;
        fake_rtc.time.Minutes = c.minutes;
        fake_rtc.time.Seconds = c.seconds;
        fake_rtc.date.Year = c.year;
        fake_rtc.date.Month = c.month;
        fake_rtc.date.Date = c.date;
        fake_rtc.date.WeekDay = c.weekday;
        t_rtc_data d;
        RTC_Init(&d, &fake_hrtc);
        d.second = c.prior_second;
        RTC_getTime(&d);

        Line line("clock-get", i);
        (fields(line, d) << fake_rtc.log_word() << fake_rtc.formats_seen).end();
        check(d.second == c.prior_second, "clock-get", i, "second kept");
        check(d.hour == RTC_Bcd2ToByte(c.hours) && d.minute == RTC_Bcd2ToByte(c.minutes),
              "clock-get", i, "time converted");
        check(d.year == RTC_Bcd2ToByte(c.year) && d.month == RTC_Bcd2ToByte(c.month) &&
                  d.date == RTC_Bcd2ToByte(c.date) && d.weekday == RTC_Bcd2ToByte(c.weekday),
              "clock-get", i, "date converted");
        // The time read must come first: it freezes the date until the date read.
        check(fake_rtc.log_word() == ((CALL_GET_TIME << 4) | CALL_GET_DATE), "clock-get", i,
              "time, then date");
        check(fake_rtc.formats_seen == kOnlyBcd, "clock-get", i, "BCD format");
    }
}

struct SetCase {
    uint8_t year, month, date, weekday, hour, minute, second; // binary
    uint8_t alarm_busy;                                       // SetAlarm_IT busy answers
    HAL_StatusTypeDef set_time_status;
};

// Limits, the start-up instant, busy alarms, a refused time, and values past two digits.
constexpr SetCase kSetCases[] = {
    {0, 1, 1, 1, 0, 0, 0, 0, HAL_OK},      {99, 12, 31, 7, 23, 59, 59, 0, HAL_OK},
    {24, 5, 21, 1, 14, 40, 20, 1, HAL_OK}, {10, 10, 10, 3, 10, 10, 10, 5, HAL_OK},
    {25, 2, 28, 5, 9, 5, 0, 0, HAL_ERROR}, {100, 160, 200, 7, 255, 99, 60, 2, HAL_OK},
};

void set_vectors()
{
    for (uint32_t i = 0; i < sizeof kSetCases / sizeof kSetCases[0]; i++) {
        const SetCase &c = kSetCases[i];
        fake_rtc_reset();
        // The armed alarm as MX_RTC_Init leaves it, but with a sub-second mask to be replaced.
        fake_rtc.alarm.Alarm = RTC_ALARM_A;
        fake_rtc.alarm.AlarmMask = RTC_ALARMMASK_ALL;
        fake_rtc.alarm.AlarmSubSecondMask = RTC_ALARMSUBSECONDMASK_NONE;
        fake_rtc.alarm.AlarmDateWeekDay = 1;
        fake_rtc.alarm_busy_left = c.alarm_busy;
        fake_rtc.set_time_status = c.set_time_status;
        const RTC_AlarmTypeDef armed = fake_rtc.alarm;

        t_rtc_data d;
        RTC_Init(&d, &fake_hrtc);
        d.year = c.year;
        d.month = c.month;
        d.date = c.date;
        d.weekday = c.weekday;
        d.hour = c.hour;
        d.minute = c.minute;
        d.second = c.second;
        RTC_setTime(&d);

        // A refused time is not stored, so the fake's time stays zero.
        const RTC_TimeTypeDef &t = fake_rtc.time;
        const RTC_DateTypeDef &dt = fake_rtc.date;
        const RTC_AlarmTypeDef &a = fake_rtc.alarm;
        (Line("clock-set", i) << t.Hours << t.Minutes << t.Seconds << t.TimeFormat
                              << t.DayLightSaving << t.StoreOperation << dt.Year << dt.Month
                              << dt.Date << dt.WeekDay << a.Alarm << a.AlarmMask
                              << a.AlarmSubSecondMask << a.AlarmDateWeekDay
                              << fake_rtc.set_alarm_calls << fake_rtc.log_word()
                              << fake_rtc.log_length)
            .end();

        if (c.set_time_status == HAL_OK) {
            check(t.Hours == RTC_ByteToBcd2(c.hour) && t.Minutes == RTC_ByteToBcd2(c.minute) &&
                      t.Seconds == RTC_ByteToBcd2(c.second),
                  "clock-set", i, "time in BCD");
        }
        if (c.hour <= 99U && c.second <= 99U && c.set_time_status == HAL_OK) {
            check(t.Hours == expected_bcd(c.hour) && t.Seconds == expected_bcd(c.second),
                  "clock-set", i, "two decimal digits");
        }
        check(dt.Year == RTC_ByteToBcd2(c.year) && dt.Month == RTC_ByteToBcd2(c.month) &&
                  dt.Date == RTC_ByteToBcd2(c.date) && dt.WeekDay == RTC_ByteToBcd2(c.weekday),
              "clock-set", i, "date in BCD");
        check(fake_rtc.set_alarm_calls == c.alarm_busy + 1U, "clock-set", i,
              "alarm retried until accepted");
        check(a.AlarmSubSecondMask == RTC_ALARMSUBSECONDMASK_ALL, "clock-set", i,
              "sub-second mask ALL");
        check(a.Alarm == armed.Alarm && a.AlarmMask == armed.AlarmMask &&
                  a.AlarmDateWeekDay == armed.AlarmDateWeekDay,
              "clock-set", i, "alarm otherwise as it was");
        // Read the alarm, switch it off, then the time: no tick sees a half-set calendar.
        const uint32_t head = (CALL_GET_ALARM << 8) | (CALL_DEACTIVATE_ALARM << 4) | CALL_SET_TIME;
        check(fake_rtc.log_length >= 4U &&
                  ((fake_rtc.log[0] << 8) | (fake_rtc.log[1] << 4) | fake_rtc.log[2]) == head,
              "clock-set", i, "alarm off before the time");
        const bool stopped = fake_rtc.log[3] == CALL_ERROR_HANDLER;
        check(stopped == (c.set_time_status != HAL_OK), "clock-set", i,
              "a refused time stops the watch");
        check(fake_rtc.formats_seen == kOnlyBcd, "clock-set", i, "BCD format");
    }
}

} // namespace

void run_clock_vectors()
{
    init_vectors();
    get_vectors();
    set_vectors();
}

} // namespace crosscheck
