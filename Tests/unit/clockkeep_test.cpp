// The calendar clock: the start-up calendar, reading it into the record, setting it from the
// phone's payload and the per-second alarm around that.
#include "firmware_fixture.h"

namespace {

void set_record(uint8_t year, uint8_t month, uint8_t date, uint8_t weekday, uint8_t hour,
                uint8_t minute, uint8_t second)
{
    rtc_data.year = year;
    rtc_data.month = month;
    rtc_data.date = date;
    rtc_data.weekday = weekday;
    rtc_data.hour = hour;
    rtc_data.minute = minute;
    rtc_data.second = second;
}

} // namespace

TEST_F(StartedWatch, StartsOnMonday21May24At144020WithSecondZero)
{
    EXPECT_EQ(rtc_data.hrtc, &hrtc);
    RTC_getTime(&rtc_data);
    EXPECT_EQ(rtc_data.year, 24);
    EXPECT_EQ(rtc_data.month, 5);
    EXPECT_EQ(rtc_data.date, 21);
    EXPECT_EQ(rtc_data.weekday, 1);
    EXPECT_EQ(rtc_data.hour, 14);
    EXPECT_EQ(rtc_data.minute, 40);
    EXPECT_EQ(rtc_data.second, 0) << "the record's second is not read from the clock";
    // Start-up (the log's erase above all) takes a few seconds, each one ticked.
    const uint64_t ticks = board().rtc_alarm_callbacks();
    ASSERT_LT(ticks, 40u);
    EXPECT_EQ(board().rtc_calendar().text(), "24-05-21 14:40:" + std::to_string(20 + ticks));
}

TEST_F(StartedWatch, CalendarSecondIs39936LsiCycles)
{
    // From power-on, 65 s of LSI at 40 kHz are 65.1 calendar seconds.
    power_on(without_phone());
    board().run(65 * sim::kNsPerSecond);
    EXPECT_EQ(board().rtc_calendar().text(), "24-05-21 14:41:25");
    EXPECT_EQ(board().rtc_alarm_callbacks(), 65u);
}

TEST_F(StartedWatch, SetTimeTakesThePayloadAndGetTimeKeepsItsSecond)
{
    set_record(25, 12, 31, 3, 23, 59, 37);
    board().run_in_handler(2, [] { RTC_setTime(&rtc_data); });
    EXPECT_EQ(board().rtc_calendar().text(), "25-12-31 23:59:37");

    board().advance(25 * sim::kNsPerSecond); // the clock rolls over into the new year
    RTC_getTime(&rtc_data);
    EXPECT_EQ(rtc_data.year, 26);
    EXPECT_EQ(rtc_data.month, 1);
    EXPECT_EQ(rtc_data.date, 1);
    EXPECT_EQ(rtc_data.weekday, 4);
    EXPECT_EQ(rtc_data.hour, 0);
    EXPECT_EQ(rtc_data.minute, 0);
    EXPECT_EQ(rtc_data.second, 37) << "second stays what the phone sent";
}

TEST_F(StartedWatch, SetTimeKeepsTheAlarmTickingWhateverSecondsValue)
{
    for (uint8_t seconds : {0, 30, 59}) {
        set_record(24, 6, 1, 6, 8, 15, seconds);
        board().run_in_handler(2, [] { RTC_setTime(&rtc_data); });
        const uint64_t before = board().rtc_alarm_callbacks();
        board().run(5 * sim::kNsPerSecond);
        EXPECT_EQ(board().rtc_alarm_callbacks() - before, 5u) << "seconds " << int(seconds);

        RTC_AlarmTypeDef alarm{};
        ASSERT_EQ(HAL_RTC_GetAlarm(&hrtc, &alarm, RTC_ALARM_A, RTC_FORMAT_BCD), HAL_OK);
        EXPECT_EQ(alarm.AlarmMask, RTC_ALARMMASK_ALL);
        EXPECT_EQ(alarm.AlarmSubSecondMask, RTC_ALARMSUBSECONDMASK_ALL);
    }
}

TEST_F(StartedWatch, TimeReadFreezesTheDateUntilTheDateIsRead)
{
    set_record(24, 2, 29, 4, 23, 59, 59);
    RTC_setTime(&rtc_data);
    RTC_TimeTypeDef time{};
    RTC_DateTypeDef date{};
    // The tick reads the calendar too; masked, it cannot release the freeze between the reads.
    __disable_irq();
    ASSERT_EQ(HAL_RTC_GetTime(&hrtc, &time, RTC_FORMAT_BCD), HAL_OK);
    board().advance(2 * sim::kNsPerSecond); // midnight passes between the two reads
    ASSERT_EQ(HAL_RTC_GetDate(&hrtc, &date, RTC_FORMAT_BCD), HAL_OK);
    __enable_irq();
    EXPECT_EQ(time.Hours, 0x23);
    EXPECT_EQ(date.Date, 0x29) << "the date belongs to the time read";
    EXPECT_EQ(date.Month, 0x02);

    ASSERT_EQ(HAL_RTC_GetDate(&hrtc, &date, RTC_FORMAT_BCD), HAL_OK);
    EXPECT_EQ(date.Date, 0x01) << "released: a leap day is followed by 1 March";
    EXPECT_EQ(date.Month, 0x03);
}

TEST(BcdConversion, RoundTripsEveryTwoDigitValue)
{
    for (unsigned value = 0; value < 100; value++) {
        const uint8_t bcd = RTC_ByteToBcd2(static_cast<uint8_t>(value));
        EXPECT_EQ(bcd, ((value / 10) << 4) | (value % 10));
        EXPECT_EQ(RTC_Bcd2ToByte(bcd), value);
    }
}
