// The RTC: second length from the LSI and the prescalers, calendar roll-over, parameter checks,
// the shadow registers and alarm A's masks.
#include "board_fixture.h"

namespace {

// Drives the simulated RTC through the HAL's calls and checks the calendar, the refusals and the
// alarm against simulated time. Most tests start the clock with start_rtc, load a BCD stamp
// through set_calendar, then advance the board and compare its calendar text or callback count.
// The order matters: the prescalers and the LSI rate fix the length of a second, and setting the
// calendar fixes where its seconds start. Exact instants come from second_ns, which works them out
// apart from the board. Board state is shared within a test, so loops that change the LSI rate or
// count callbacks reset it for each case.
struct Stamp {
    uint8_t year, month, date, weekday, hour, minute, second; // BCD
};

// Both writes go through the HAL's own checks, so a stamp must be valid BCD with a weekday of 1 to
// 7. The assertions need a function returning void, and a failed one leaves this helper only, not
// the test that called it.
void set_calendar(RTC_HandleTypeDef &hrtc, const Stamp &s)
{
    RTC_TimeTypeDef t{};
    t.Hours = s.hour;
    t.Minutes = s.minute;
    t.Seconds = s.second;
    ASSERT_EQ(HAL_RTC_SetTime(&hrtc, &t, RTC_FORMAT_BCD), HAL_OK);
    RTC_DateTypeDef d{};
    d.Year = s.year;
    d.Month = s.month;
    d.Date = s.date;
    d.WeekDay = s.weekday;
    ASSERT_EQ(HAL_RTC_SetDate(&hrtc, &d, RTC_FORMAT_BCD), HAL_OK);
}

// Instant of calendar second k after the phase start, from whole LSI cycles.
uint64_t second_ns(uint64_t k, uint64_t cycles_per_second, double lsi_hz)
{
    // The rate is taken in whole millihertz, so 37123.5 Hz becomes exactly 37123500 and the rest
    // is integer arithmetic.
    const auto mhz = static_cast<unsigned __int128>(lsi_hz * 1000.0 + 0.5);
    // 128 bits are needed: a day of 39936-cycle seconds makes this product about 3.4e21, beyond 64
    // bits.
    const unsigned __int128 ps =
        static_cast<unsigned __int128>(k) * cycles_per_second * 1000000000000ull;
    // Rounds up to the first whole nanosecond at which the cycles are complete. For k = 1, 39936
    // cycles at 40 kHz give 39936e12 / 40000000 = 998400000 ns.
    return static_cast<uint64_t>((ps + mhz - 1) / mhz);
}

} // namespace

TEST_F(BoardTest, CalendarSecondIsExactlyThePrescaledLsiCycles)
{
    struct Case {
        double lsi_hz;
        uint32_t asynch, synch;
    };
    const Case cases[] = {
        {40000.0, 127, 311}, // 39 936 cycles: 0.9984 s
        {37123.5, 127, 311}, // a drifted oscillator
        {32768.0, 127, 255}, // exactly one second
    };
    for (const Case &c : cases) {
        sim::BoardConfig config;
        config.lsi_hz = c.lsi_hz;
        board().reset(config);
        RTC_HandleTypeDef hrtc;
        ASSERT_EQ(start_rtc(hrtc, c.asynch, c.synch), HAL_OK);
        set_calendar(hrtc, {0x24, 0x01, 0x01, 1, 0x00, 0x00, 0x00});
        // The phase restarted as init mode was left; seconds count from there.
        const uint64_t cycles = uint64_t(c.asynch + 1) * (c.synch + 1);
        // Steps back one second from the next update to find the phase start, from which the later
        // instants are measured.
        const uint64_t t0 = board().rtc_next_second_ns() - second_ns(1, cycles, c.lsi_hz);
        board().advance(board().rtc_next_second_ns() - board().now());
        EXPECT_EQ(board().rtc_next_second_ns() - t0, second_ns(2, cycles, c.lsi_hz)) << c.lsi_hz;

        // After a day of seconds the update still falls on the exact instant: no drift.
        const uint64_t day = t0 + second_ns(86400, cycles, c.lsi_hz);
        // One nanosecond short of the 86400th update, the calendar must still show the last second
        // of the day.
        board().advance(day - 1 - board().now());
        EXPECT_EQ(board().rtc_calendar().text(), "24-01-01 23:59:59") << c.lsi_hz;
        board().advance(1);
        EXPECT_EQ(board().rtc_calendar().text(), "24-01-02 00:00:00") << c.lsi_hz;
        EXPECT_EQ(board().rtc_calendar().weekday, 2);
    }
}

TEST_F(BoardTest, CalendarRollsOverMonthsLeapYearsAndTheCentury)
{
    struct Case {
        Stamp from;
        const char *next;
        uint8_t weekday;
    };
    // Each stamp is one second before a carry. The weekday is only counted on, 7 wrapping to 1,
    // and is not derived from the date; the last case carries into the hour alone, so date and
    // weekday stay. Year 00 counts as a leap year, so its 29 February is accepted.
    const Case cases[] = {
        {{0x24, 0x02, 0x28, 3, 0x23, 0x59, 0x59}, "24-02-29 00:00:00", 4},
        {{0x23, 0x02, 0x28, 2, 0x23, 0x59, 0x59}, "23-03-01 00:00:00", 3},
        {{0x00, 0x02, 0x29, 2, 0x23, 0x59, 0x59}, "00-03-01 00:00:00", 3},
        {{0x24, 0x04, 0x30, 2, 0x23, 0x59, 0x59}, "24-05-01 00:00:00", 3},
        {{0x24, 0x12, 0x31, 7, 0x23, 0x59, 0x59}, "25-01-01 00:00:00", 1},
        {{0x99, 0x12, 0x31, 5, 0x23, 0x59, 0x59}, "00-01-01 00:00:00", 6},
        {{0x24, 0x05, 0x21, 1, 0x14, 0x59, 0x59}, "24-05-21 15:00:00", 1},
    };
    RTC_HandleTypeDef hrtc;
    ASSERT_EQ(start_rtc(hrtc, 127, 311), HAL_OK);
    for (const Case &c : cases) {
        set_calendar(hrtc, c.from);
        // Advances exactly to the next update, so a single one has to carry through all the
        // fields.
        board().advance(board().rtc_next_second_ns() - board().now());
        EXPECT_EQ(board().rtc_calendar().text(), c.next);
        EXPECT_EQ(board().rtc_calendar().weekday, c.weekday) << c.next;
    }
}

TEST_F(BoardTest, InvalidCalendarAndPrescalersAreRefused)
{
    RTC_HandleTypeDef hrtc;
    ASSERT_EQ(start_rtc(hrtc, 127, 311), HAL_OK);
    set_calendar(hrtc, {0x24, 0x05, 0x21, 1, 0x14, 0x40, 0x20});
    struct Bad {
        RTC_TimeTypeDef time; // used when date.WeekDay is 0
        RTC_DateTypeDef date;
    };
    auto time = [](uint8_t h, uint8_t m, uint8_t s) {
        RTC_TimeTypeDef t{};
        t.Hours = h;
        t.Minutes = m;
        t.Seconds = s;
        return Bad{t, RTC_DateTypeDef{}};
    };
    // The weekday passed here must not be 0, because the loop below takes a zero weekday to mean a
    // time case.
    auto date = [](uint8_t y, uint8_t m, uint8_t d, uint8_t wd) {
        RTC_DateTypeDef v{};
        v.Year = y;
        v.Month = m;
        v.Date = d;
        v.WeekDay = wd;
        return Bad{RTC_TimeTypeDef{}, v};
    };
    // The values fail either by range (hour 24, second 60, month 13, day 0 or 32, weekday 8) or by
    // a digit that is not decimal (0x1A, 0x0F, 0xA0).
    Bad bad[] = {
        time(0x24, 0x00, 0x00),    time(0x12, 0x1A, 0x00),    time(0x12, 0x00, 0x60),
        time(0x0F, 0x00, 0x00),    date(0x24, 0x13, 0x21, 1), date(0x24, 0x05, 0x00, 1),
        date(0x24, 0x05, 0x32, 1), date(0x24, 0x05, 0x21, 8), date(0xA0, 0x05, 0x21, 1),
    };
    for (Bad &b : bad) {
        const HAL_StatusTypeDef status = b.date.WeekDay == 0
                                             ? HAL_RTC_SetTime(&hrtc, &b.time, RTC_FORMAT_BCD)
                                             : HAL_RTC_SetDate(&hrtc, &b.date, RTC_FORMAT_BCD);
        EXPECT_EQ(status, HAL_ERROR)
            << int(b.time.Hours) << ":" << int(b.time.Minutes) << ":" << int(b.time.Seconds) << " "
            << int(b.date.Year) << "-" << int(b.date.Month) << "-" << int(b.date.Date);
    }
    // A refused call must leave the earlier time and date untouched, with no field partly written.
    EXPECT_EQ(board().rtc_calendar().text(), "24-05-21 14:40:20");

    // One above the largest value of the 7-bit asynchronous prescaler, 127, which the start above
    // accepted.
    hrtc.Init.AsynchPrediv = 128;
    EXPECT_EQ(HAL_RTC_Init(&hrtc), HAL_ERROR);
    EXPECT_EQ(HAL_RTC_Init(nullptr), HAL_ERROR);
}

TEST_F(BoardTest, RtcWithoutItsClockTimesOutEnteringInitMode)
{
    RTC_HandleTypeDef hrtc{};
    hrtc.Instance = RTC;
    // These prescalers are accepted in other tests, so the time-out cannot be put down to the
    // parameters.
    hrtc.Init.AsynchPrediv = 127;
    hrtc.Init.SynchPrediv = 311;
    const uint64_t t0 = board().now();
    EXPECT_EQ(HAL_RTC_Init(&hrtc), HAL_TIMEOUT); // the MSP opens the gate, but LSI is off
    EXPECT_GE(board().now() - t0, 1000 * sim::kNsPerMs);
    EXPECT_FALSE(board().rtc_running());
}

TEST_F(BoardTest, TimeReadFreezesTheDateUntilTheDateIsRead)
{
    RTC_HandleTypeDef hrtc;
    ASSERT_EQ(start_rtc(hrtc, 127, 311), HAL_OK);
    set_calendar(hrtc, {0x24, 0x05, 0x21, 1, 0x23, 0x59, 0x59});

    RTC_TimeTypeDef t{};
    RTC_DateTypeDef d{};
    // Reading the time locks the date's shadow register until the date is read, which is why the
    // time must be read first and the date after it.
    ASSERT_EQ(HAL_RTC_GetTime(&hrtc, &t, RTC_FORMAT_BCD), HAL_OK);
    EXPECT_EQ(t.SubSeconds, 311u) << "the synchronous counter starts at its reload";
    EXPECT_EQ(t.SecondFraction, 311u);
    board().advance(2 * sim::kNsPerSecond); // midnight passes between the two reads
    ASSERT_EQ(HAL_RTC_GetDate(&hrtc, &d, RTC_FORMAT_BCD), HAL_OK);
    EXPECT_EQ(t.Hours, 0x23);
    EXPECT_EQ(d.Date, 0x21) << "the date belongs to the time read";
    EXPECT_EQ(d.WeekDay, 1);

    // The date read above released the lock, so this pair shows the present: two updates took
    // 23:59:59 to 00:00:01 on the 22nd. In binary format the day is 22, not 0x22.
    ASSERT_EQ(HAL_RTC_GetTime(&hrtc, &t, RTC_FORMAT_BIN), HAL_OK);
    ASSERT_EQ(HAL_RTC_GetDate(&hrtc, &d, RTC_FORMAT_BIN), HAL_OK);
    EXPECT_EQ(t.Hours, 0);
    EXPECT_EQ(t.Seconds, 1);
    EXPECT_EQ(d.Date, 22);
    EXPECT_EQ(d.WeekDay, 2);
}

TEST_F(BoardTest, AlarmFiresWhereItsUnmaskedFieldsMatch)
{
    struct Case {
        uint32_t mask;
        uint64_t seconds;  // how long to run
        uint64_t expected; // alarm callbacks in that time
    };
    // A mask bit takes its field out of the comparison, so only the seconds are left to match.
    constexpr uint32_t kOnlySeconds =
        RTC_ALARMMASK_DATEWEEKDAY | RTC_ALARMMASK_HOURS | RTC_ALARMMASK_MINUTES;
    // All runs start on the 21st at 10:00:00 with the alarm at 10:15:30 on the 22nd. With seconds
    // alone, 180 s hold 10:00:30, 10:01:30 and 10:02:30; with minutes and seconds, two hours hold
    // 10:15:30 and 11:15:30. With nothing masked, three days end on the 24th at 10:00 and hold one
    // match.
    const Case cases[] = {
        {RTC_ALARMMASK_ALL, 120, 120},
        {kOnlySeconds, 180, 3},                                         // hh:mm:30
        {RTC_ALARMMASK_DATEWEEKDAY | RTC_ALARMMASK_HOURS, 2 * 3600, 2}, // hh:15:30
        {RTC_ALARMMASK_NONE, 3 * 86400, 1},                             // the 22nd
    };
    for (const Case &c : cases) {
        sim::BoardConfig config;
        config.lsi_hz = 32768.0; // with 128 x 256 a calendar second is one second
        board().reset(config);
        RTC_HandleTypeDef hrtc;
        ASSERT_EQ(start_rtc(hrtc, 127, 255), HAL_OK);
        set_calendar(hrtc, {0x24, 0x05, 0x21, 1, 0x10, 0x00, 0x00});
        RTC_AlarmTypeDef alarm{};
        alarm.AlarmTime.Hours = 0x10;
        alarm.AlarmTime.Minutes = 0x15;
        alarm.AlarmTime.Seconds = 0x30;
        alarm.AlarmMask = c.mask;
        alarm.AlarmSubSecondMask = RTC_ALARMSUBSECONDMASK_ALL;
        alarm.AlarmDateWeekDaySel = RTC_ALARMDATEWEEKDAYSEL_DATE;
        alarm.AlarmDateWeekDay = 0x22;
        alarm.Alarm = RTC_ALARM_A;
        ASSERT_EQ(HAL_RTC_SetAlarm_IT(&hrtc, &alarm, RTC_FORMAT_BCD), HAL_OK);
        ASSERT_TRUE(board().is_enabled(RTC_Alarm_IRQn)) << "the firmware's MSP enables the line";

        // The extra millisecond lets a match on the last second be served, and is too short to
        // reach another one.
        board().advance(c.seconds * sim::kNsPerSecond + sim::kNsPerMs);
        EXPECT_EQ(board().rtc_alarm_callbacks(), c.expected) << "mask 0x" << std::hex << c.mask;
        EXPECT_FALSE(board().exti_pending(17)) << "the handler clears EXTI line 17";

        RTC_AlarmTypeDef back{};
        ASSERT_EQ(HAL_RTC_GetAlarm(&hrtc, &back, RTC_ALARM_A, RTC_FORMAT_BCD), HAL_OK);
        EXPECT_EQ(back.AlarmMask, c.mask);
        EXPECT_EQ(back.AlarmTime.Minutes, 0x15);
        EXPECT_EQ(back.AlarmDateWeekDay, 0x22);
    }
}

TEST_F(BoardTest, DeactivatedAlarmStaysQuiet)
{
    sim::BoardConfig config;
    config.lsi_hz = 32768.0;
    board().reset(config);
    RTC_HandleTypeDef hrtc;
    ASSERT_EQ(start_rtc(hrtc, 127, 255), HAL_OK);
    RTC_AlarmTypeDef alarm{};
    alarm.AlarmMask = RTC_ALARMMASK_ALL;
    // The date is masked out of the match but still has to be valid, as the refusal of 0x32 under
    // the same mask shows at the end.
    alarm.AlarmDateWeekDay = 1;
    alarm.Alarm = RTC_ALARM_A;
    ASSERT_EQ(HAL_RTC_SetAlarm_IT(&hrtc, &alarm, RTC_FORMAT_BCD), HAL_OK);
    board().advance(3 * sim::kNsPerSecond + sim::kNsPerMs);
    EXPECT_EQ(board().rtc_alarm_callbacks(), 3u);
    ASSERT_EQ(HAL_RTC_DeactivateAlarm(&hrtc, RTC_ALARM_A), HAL_OK);
    // Left active, the alarm would have fired about five more times here.
    board().advance(5 * sim::kNsPerSecond);
    EXPECT_EQ(board().rtc_alarm_callbacks(), 3u);
    EXPECT_FALSE(board().rtc_alarm_enabled());

    alarm.AlarmDateWeekDay = 0x32; // date 32
    EXPECT_EQ(HAL_RTC_SetAlarm_IT(&hrtc, &alarm, RTC_FORMAT_BCD), HAL_ERROR);
}
