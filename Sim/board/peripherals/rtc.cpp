// The real-time clock: a BCD calendar counted from the LSI oscillator through the asynchronous
// and synchronous prescalers, the shadow registers, and alarm A on EXTI line 17. Instants are
// computed from cycle counts in integers, so a day of seconds carries no rounding drift.
#include "board/board.h"
#include "hal_handle_state.h"

namespace sim {
namespace {

constexpr uint64_t kMilliHzPerHz = 1000;
// One second is 10^9 ns and one hertz is 10^3 mHz, so nanoseconds times millihertz divided by
// 10^12 gives cycles. The 128-bit type makes the products in the conversions below 128 bits wide
// too.
constexpr unsigned __int128 kPsPerSecond = 1000000000000ull; // ns x mHz
constexpr uint64_t kInitModeCycles = 2; // INITF rises within two RTC clock cycles
constexpr uint64_t kSynchroCycles = 2;  // the shadow registers resynchronise (RSF)
constexpr uint64_t kRtcTimeoutNs = 1000 * kNsPerMs;
constexpr uint32_t kSecondsPerDay = 86400;
// Two days, or 172800 steps, bounds one search in schedule_alarm(). A match further off is reached
// by chaining searches.
constexpr uint64_t kAlarmSearchSeconds = 2 * kSecondsPerDay;
constexpr int kRtcAlarmLine = 17;

// Enough for a two-digit year read as 2000 to 2099, because 2000 is itself a leap year.
bool leap(uint8_t year)
{
    return year % 4 == 0;
}

uint8_t month_days(uint8_t year, uint8_t month)
{
    static const uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Keeps the index below within the table when the month is out of range.
    if (month < 1 || month > 12) {
        return 31;
    }
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

void next_day(Calendar &c)
{
    // Weekdays run from 1 to 7: 6 becomes 7, and 7 becomes 7 % 7 + 1 = 1.
    c.weekday = static_cast<uint8_t>(c.weekday % 7 + 1);
    // The test is "at least" and not "equal" because HAL_RTC_SetDate() accepts day 31 in any
    // month. 31 February thus rolls over to 1 March instead of counting on.
    if (c.date >= month_days(c.year, c.month)) {
        c.date = 1;
        if (c.month >= 12) {
            c.month = 1;
            c.year = static_cast<uint8_t>((c.year + 1) % 100);
        } else {
            c.month++;
        }
    } else {
        c.date++;
    }
}

// Works on the time as seconds of the day and carries whole days into the date. 23:59:50 plus 20
// seconds is 86410, which is one day and 10 seconds, so the result is 00:00:10 on the next day.
// Days are stepped one at a time, so the cost grows with the number of days in n.
Calendar add_seconds(Calendar c, uint64_t n)
{
    uint64_t total = uint64_t(c.hour) * 3600 + uint64_t(c.minute) * 60 + c.second + n;
    const uint64_t days = total / kSecondsPerDay;
    total %= kSecondsPerDay;
    c.hour = static_cast<uint8_t>(total / 3600);
    c.minute = static_cast<uint8_t>(total / 60 % 60);
    c.second = static_cast<uint8_t>(total % 60);
    for (uint64_t d = 0; d < days; d++) {
        next_day(c);
    }
    return c;
}

// Both digits must be decimal: 0x59 passes, 0x5A does not. Range checks such as "at most 59" are
// left to the callers.
bool valid_bcd(uint8_t v)
{
    return (v & 0x0Fu) <= 9 && (v >> 4) <= 9;
}

// Reads one calendar field in the caller's format; false when it is not a valid number.
bool field(uint8_t raw, uint32_t format, uint8_t *out)
{
    if (format == RTC_FORMAT_BCD) {
        if (!valid_bcd(raw)) {
            return false;
        }
        *out = RTC_Bcd2ToByte(raw);
        return true;
    }
    if (format != RTC_FORMAT_BIN) {
        return false;
    }
    *out = raw;
    return true;
}

// A format other than BCD is written as binary, so the callers check the format before they get
// here.
uint8_t out_field(uint8_t value, uint32_t format)
{
    return format == RTC_FORMAT_BCD ? RTC_ByteToBcd2(value) : value;
}

// Hours as the firmware gives them, in the configured format, to 0-23.
bool hours_in(uint8_t hours, uint8_t time_format, uint32_t hour_format, uint8_t *out)
{
    if (hour_format == RTC_HOURFORMAT_12) {
        // 12 is the first hour of each half-day, hence the remainder: 12 AM becomes 0, 12 PM
        // becomes 12 and 3 PM becomes 15. Hour 0 is not valid in this format.
        if (hours < 1 || hours > 12 ||
            (time_format != RTC_HOURFORMAT12_AM && time_format != RTC_HOURFORMAT12_PM)) {
            return false;
        }
        *out = static_cast<uint8_t>(hours % 12 + (time_format == RTC_HOURFORMAT12_PM ? 12 : 0));
        return true;
    }
    if (hours > 23) {
        return false;
    }
    *out = hours;
    return true;
}

// The inverse of hours_in(): 0 becomes 12 AM, 12 becomes 12 PM and 13 becomes 1 PM. The 24-hour
// format reports AM throughout, the value HAL_RTC_SetTime() also puts in the caller's structure.
void hours_out(uint8_t hour24, uint32_t hour_format, uint8_t *hours, uint8_t *time_format)
{
    if (hour_format == RTC_HOURFORMAT_12) {
        *time_format = hour24 >= 12 ? RTC_HOURFORMAT12_PM : RTC_HOURFORMAT12_AM;
        *hours = static_cast<uint8_t>(hour24 % 12 == 0 ? 12 : hour24 % 12);
    } else {
        *time_format = RTC_HOURFORMAT12_AM;
        *hours = hour24;
    }
}

} // namespace

// A set mask bit means the field is ignored, so with the four masks set each second matches. Hours
// are compared in 0-23 form on both sides, which is why the alarm's AM/PM mark plays no part.
bool Rtc::alarm_matches(const Alarm &a, const Calendar &c)
{
    if ((a.mask & RTC_ALARMMASK_DATEWEEKDAY) == 0) {
        const uint8_t day = a.day_sel == RTC_ALARMDATEWEEKDAYSEL_WEEKDAY ? c.weekday : c.date;
        if (day != a.day) {
            return false;
        }
    }
    if ((a.mask & RTC_ALARMMASK_HOURS) == 0 && c.hour != a.hours) {
        return false;
    }
    if ((a.mask & RTC_ALARMMASK_MINUTES) == 0 && c.minute != a.minutes) {
        return false;
    }
    return (a.mask & RTC_ALARMMASK_SECONDS) != 0 || c.second == a.seconds;
}

// Rounds up so that cycles_at() finds the count reached at the returned instant. At 41 kHz one
// cycle is 24390.24 ns: 24391 converts back to 1 cycle, while 24390 would convert back to 0, and
// an alarm event would fire one second count too early.
uint64_t Rtc::lsi_cycles_ns(uint64_t cycles) const
{
    return static_cast<uint64_t>(
        (static_cast<unsigned __int128>(cycles) * kPsPerSecond + lsi_mhz_ - 1) / lsi_mhz_);
}

uint64_t Rtc::cycles_at(uint64_t t) const
{
    // A stopped clock stays at the stored phase. The second test keeps the unsigned subtraction
    // below from wrapping.
    if (!s_.counting || t < s_.base_ns) {
        return s_.base_cycles;
    }
    // The product needs 128 bits: at 40 kHz, which is 40000000 mHz, 64 bits would overflow after
    // about 461 seconds.
    return s_.base_cycles + static_cast<uint64_t>(static_cast<unsigned __int128>(t - s_.base_ns) *
                                                  lsi_mhz_ / kPsPerSecond);
}

// Counts whole seconds since s_.base and moves a cached calendar forward by the difference, so
// frequent reads do not repeat the walk from the base. The cache is a distance from the base, so
// code that changes the base or the prescalers has to clear cache_valid_.
Calendar Rtc::now(uint32_t *subseconds) const
{
    const uint64_t cycles = cycles_at(board_.now());
    const uint64_t per_second = second_cycles();
    const uint64_t k = cycles / per_second;
    // A count below the cached one cannot be reached by adding, so the walk starts again from the
    // base.
    if (!cache_valid_ || k < cache_seconds_) {
        cache_seconds_ = 0;
        cache_cal_ = s_.base;
        cache_valid_ = true;
    }
    cache_cal_ = add_seconds(cache_cal_, k - cache_seconds_);
    cache_seconds_ = k;
    if (subseconds != nullptr) {
        // The synchronous counter counts down once per asynchronous prescaler period.
        *subseconds = s_.synch - static_cast<uint32_t>((cycles % per_second) / (s_.asynch + 1));
    }
    return cache_cal_;
}

// Finds the first second boundary strictly after the current cycle count. A result of 0 means that
// no boundary will come, because the clock is stopped.
uint64_t Rtc::next_second_ns() const
{
    if (!s_.counting) {
        return 0;
    }
    const uint64_t per_second = second_cycles();
    const uint64_t next = (cycles_at(board_.now()) / per_second + 1) * per_second;
    // base_ns is the instant at which base_cycles had already been counted, so that phase is taken
    // off before converting to time.
    return s_.base_ns + lsi_cycles_ns(next - s_.base_cycles);
}

// False while the clock is stopped, and false after restart_phase() until a whole second has
// passed. fold() clears base_set once it has absorbed a full second, so the answer stays true
// after the base moves.
bool Rtc::second_counted() const
{
    return s_.counting && (!s_.base_set || cycles_at(board_.now()) >= second_cycles());
}

// Moves the base to the present without changing the reading: whole seconds go into the calendar
// and the rest stays as phase. With 32768 cycles per second, a count of 70000 adds 2 seconds and
// leaves 4464 cycles. It must run before the clock stops, as cycles_at() no longer sees the
// elapsed time afterwards.
void Rtc::fold()
{
    const uint64_t cycles = cycles_at(board_.now());
    const uint64_t per_second = second_cycles();
    if (cycles / per_second != 0) {
        s_.base_set = false;
    }
    s_.base = add_seconds(s_.base, cycles / per_second);
    s_.base_cycles = cycles % per_second;
    s_.base_ns = board_.now();
    // cache_seconds_ was counted from the old base, so the cached calendar no longer belongs to
    // it.
    cache_valid_ = false;
}

void Rtc::clock_changed()
{
    const bool present = board_.rtc_clock_present();
    if (s_.counting && !present) {
        fold();
        s_.counting = false;
    } else if (!s_.counting && present) {
        // Only the starting instant moves; the calendar and the phase are kept. Time spent without
        // a clock is therefore not counted.
        s_.base_ns = board_.now();
        s_.counting = true;
    }
    alarm_changed();
}

// Starts a fresh second at cal: phase zero, counted from the present. Both calendar setters and
// HAL_RTC_Init() end here, so even a change of date alone restarts the running second. A frozen
// shadow is released too, or the next read would return the old calendar.
void Rtc::restart_phase(const Calendar &cal)
{
    s_.base = cal;
    s_.base_set = true;
    s_.base_cycles = 0;
    s_.base_ns = board_.now();
    s_.counting = board_.rtc_clock_present();
    s_.initialised = true;
    s_.shadow_locked = false;
    cache_valid_ = false;
    alarm_changed();
}

void Rtc::schedule_alarm()
{
    // Cancelling first keeps at most one alarm event pending, however often this is called.
    board_.cancel(s_.alarm_event);
    s_.alarm_event = 0;
    if (!s_.counting || !s_.alarm_enabled) {
        return;
    }
    // With no sub-second comparison the alarm is tested when the seconds unit changes: find the
    // next calendar second that matches.
    const uint64_t per_second = second_cycles();
    const uint64_t k_now = cycles_at(board_.now()) / per_second;
    Calendar c = now();
    uint64_t k = k_now;
    bool found = false;
    while (k - k_now < kAlarmSearchSeconds) {
        // The search starts with the following second, so an alarm set to the second now running
        // waits for its next match. After an event this also moves on from the second just
        // handled.
        k++;
        c = add_seconds(c, 1);
        if (alarm_matches(s_.alarm, c)) {
            found = true;
            break;
        }
    }
    const uint64_t at = s_.base_ns + lsi_cycles_ns(k * per_second - s_.base_cycles);
    // When nothing matched, the event falls at the end of the two-day window and simply searches
    // again. An alarm on a date ten days off is reached after a few such hops. After a match the
    // next one is scheduled in the same way, so the alarm repeats until it is disabled.
    s_.alarm_event = board_.schedule(at, [this, found] {
        // The event has fired, so its number is dropped before schedule_alarm() would cancel it.
        s_.alarm_event = 0;
        if (found) {
            alarm_due();
        }
        schedule_alarm();
    });
}

void Rtc::reset(double lsi_hz)
{
    // Keeps the frequency as whole millihertz, rounded to the nearest: 40000 Hz becomes 40000000.
    // Zero or a negative frequency becomes 1, because lsi_cycles_ns() divides by this value.
    lsi_mhz_ = lsi_hz > 0.0 ? static_cast<uint64_t>(lsi_hz * 1000.0 + 0.5) : 1;
    alarm_callbacks_ = 0;
    s_ = State{};
    cache_valid_ = false;
}

void Rtc::backup_domain_reset()
{
    fold();
    // The event number lives in s_, so it must be cancelled before the state is replaced. The LSI
    // frequency and the callback count lie outside s_ and are kept.
    board_.cancel(s_.alarm_event);
    s_ = State{};
    cache_valid_ = false;
}

void Rtc::alarm_due()
{
    // The old flag is read before it is set. Until HAL_RTC_AlarmIRQHandler() or a new alarm
    // setting clears it, further matches raise no new edge.
    const bool was = s_.alarm_flag;
    s_.alarm_flag = true;
    // The alarm output rises only when the flag does, and reaches EXTI 17 only with ALRAIE.
    if (!was && s_.alarm_ie) {
        board_.gpio().exti_line_rises(kRtcAlarmLine);
    }
}

} // namespace sim

using sim::Board;
using sim::Calendar;

namespace {

// Enters init mode as the HAL does: it never succeeds without an RTC clock.
HAL_StatusTypeDef enter_init_mode(Board &b)
{
    if (!b.rtc_clock_present()) {
        // The firmware loses the full one-second time-out, as it would when polling for a flag
        // that never comes.
        b.charge(sim::kRtcTimeoutNs);
        return HAL_TIMEOUT;
    }
    b.charge(b.rtc().lsi_cycles_ns(sim::kInitModeCycles));
    return HAL_OK;
}

// The calendar restarts first and the resynchronisation time is charged after it, so those two
// cycles already count towards the new second. At 40 kHz they take 50 us.
void leave_init_mode(Board &b, const Calendar &cal)
{
    b.rtc().restart_phase(cal);
    b.charge(b.rtc().lsi_cycles_ns(sim::kSynchroCycles));
}

} // namespace

extern "C" {

HAL_StatusTypeDef HAL_RTC_Init(RTC_HandleTypeDef *hrtc)
{
    Board &b = Board::get();
    b.enter();
    if (hrtc == nullptr) {
        return HAL_ERROR;
    }
    const bool first_use = b.first_init(hrtc, hrtc->State == HAL_RTC_STATE_RESET);
    // The MSP callback is offered before the clock is checked, which lets it switch on the LSI,
    // select it and open the RTC gate in time for enter_init_mode().
    hal_state::open_init(hrtc, first_use, HAL_RTC_MspInit);
    hrtc->State = HAL_RTC_STATE_BUSY;
    const RTC_InitTypeDef &init = hrtc->Init;
    // The limits are the widths of the prescaler fields: 7 bits for the asynchronous one, 15 for
    // the synchronous one.
    if (hrtc->Instance != RTC || init.AsynchPrediv > 127 || init.SynchPrediv > 32767 ||
        (init.HourFormat != RTC_HOURFORMAT_24 && init.HourFormat != RTC_HOURFORMAT_12)) {
        hrtc->State = HAL_RTC_STATE_ERROR;
        return HAL_ERROR;
    }
    if (enter_init_mode(b) != HAL_OK) {
        hrtc->State = HAL_RTC_STATE_ERROR;
        return HAL_TIMEOUT;
    }
    sim::Rtc &rtc = b.rtc();
    const Calendar cal = rtc.now(); // the calendar keeps its value across the new prescalers
    auto &r = rtc.s_;
    // These change between reading the calendar and restarting it. The stored cycle counts were
    // made with the old prescalers and would be divided wrongly if now() ran before
    // restart_phase().
    r.asynch = init.AsynchPrediv;
    r.synch = init.SynchPrediv;
    r.hour_format = init.HourFormat;
    leave_init_mode(b, cal);
    hrtc->State = HAL_RTC_STATE_READY;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RTC_SetTime(RTC_HandleTypeDef *hrtc, RTC_TimeTypeDef *sTime, uint32_t Format)
{
    Board &b = Board::get();
    b.enter();
    if (hrtc == nullptr || sTime == nullptr) {
        return HAL_ERROR;
    }
    sim::Rtc &rtc = b.rtc();
    auto &r = rtc.s_;
    uint8_t hours, minutes, seconds, hour24;
    const uint8_t time_format =
        r.hour_format == RTC_HOURFORMAT_12 ? sTime->TimeFormat : RTC_HOURFORMAT12_AM;
    // Everything is checked before the handle is locked, so a rejected time changes neither the
    // handle nor the calendar. The 0-23 result goes to hour24, the form in which the calendar is
    // kept.
    if (!sim::field(sTime->Hours, Format, &hours) ||
        !sim::field(sTime->Minutes, Format, &minutes) ||
        !sim::field(sTime->Seconds, Format, &seconds) || minutes > 59 || seconds > 59 ||
        !sim::hours_in(hours, time_format, r.hour_format, &hour24)) {
        return HAL_ERROR;
    }
    if (!hal_state::rtc_lock(hrtc)) {
        return HAL_BUSY;
    }
    if (r.hour_format != RTC_HOURFORMAT_12) {
        sTime->TimeFormat = RTC_HOURFORMAT12_AM;
    }
    if (enter_init_mode(b) != HAL_OK) {
        // From here on each exit has to go through rtc_unlock(), or the next call would find the
        // handle still locked.
        return hal_state::rtc_unlock(hrtc, HAL_TIMEOUT);
    }
    // Read after the init-mode wait, so the date is current even if midnight passed during it.
    // Only the time of day is then replaced.
    Calendar cal = rtc.now();
    cal.hour = hour24;
    cal.minute = minutes;
    cal.second = seconds;
    r.daylight = sTime->DayLightSaving;
    r.store_operation = sTime->StoreOperation;
    leave_init_mode(b, cal);
    return hal_state::rtc_unlock(hrtc, HAL_OK);
}

HAL_StatusTypeDef HAL_RTC_SetDate(RTC_HandleTypeDef *hrtc, RTC_DateTypeDef *sDate, uint32_t Format)
{
    Board &b = Board::get();
    b.enter();
    if (hrtc == nullptr || sDate == nullptr) {
        return HAL_ERROR;
    }
    uint8_t month_raw = sDate->Month;
    // Binary 1 to 12 never has bit 4 set, so ordinary months pass unchanged. The BCD constant 0x12
    // becomes 2 + 10 = 12.
    if (Format == RTC_FORMAT_BIN && (month_raw & 0x10u) != 0) {
        // The month constants are BCD; the HAL accepts October to December as such in binary.
        month_raw = static_cast<uint8_t>((month_raw & ~0x10u) + 10u);
    }
    uint8_t year, month, date, weekday;
    if (!sim::field(sDate->Year, Format, &year) || !sim::field(month_raw, Format, &month) ||
        !sim::field(sDate->Date, Format, &date) || !sim::field(sDate->WeekDay, Format, &weekday) ||
        year > 99 || month < 1 || month > 12 || date < 1 || date > 31 || weekday < 1 ||
        weekday > 7) {
        return HAL_ERROR;
    }
    if (!hal_state::rtc_lock(hrtc)) {
        return HAL_BUSY;
    }
    if (enter_init_mode(b) != HAL_OK) {
        return hal_state::rtc_unlock(hrtc, HAL_TIMEOUT);
    }
    // The time of day is carried over to the new date, but its fraction of a second is lost when
    // the calendar restarts.
    Calendar cal = b.rtc().now();
    cal.year = year;
    cal.month = month;
    cal.date = date;
    cal.weekday = weekday;
    leave_init_mode(b, cal);
    return hal_state::rtc_unlock(hrtc, HAL_OK);
}

HAL_StatusTypeDef HAL_RTC_GetTime(RTC_HandleTypeDef *hrtc, RTC_TimeTypeDef *sTime, uint32_t Format)
{
    Board &b = Board::get();
    b.enter();
    if (hrtc == nullptr || sTime == nullptr ||
        (Format != RTC_FORMAT_BIN && Format != RTC_FORMAT_BCD)) {
        return HAL_ERROR;
    }
    sim::Rtc &rtc = b.rtc();
    auto &r = rtc.s_;
    uint32_t subseconds = 0;
    const Calendar live = rtc.now(&subseconds);
    // Reading the time freezes the calendar shadow registers until the date is read.
    if (!r.shadow_locked) {
        // Further calls return this same frozen time until HAL_RTC_GetDate() releases it, so
        // firmware has to read the date after each time.
        r.shadow_locked = true;
        r.shadow = live;
    }
    const Calendar &c = r.shadow;
    uint8_t hours, time_format;
    sim::hours_out(c.hour, r.hour_format, &hours, &time_format);
    sTime->Hours = sim::out_field(hours, Format);
    sTime->Minutes = sim::out_field(c.minute, Format);
    sTime->Seconds = sim::out_field(c.second, Format);
    sTime->TimeFormat = time_format;
    sTime->SubSeconds = subseconds;
    // Goes out with SubSeconds so that the caller can work out the fraction: with synch 255, a
    // reading of 245 is (255 - 245) / 256 of a second.
    sTime->SecondFraction = r.synch;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RTC_GetDate(RTC_HandleTypeDef *hrtc, RTC_DateTypeDef *sDate, uint32_t Format)
{
    Board &b = Board::get();
    b.enter();
    if (hrtc == nullptr || sDate == nullptr ||
        (Format != RTC_FORMAT_BIN && Format != RTC_FORMAT_BCD)) {
        return HAL_ERROR;
    }
    sim::Rtc &rtc = b.rtc();
    auto &r = rtc.s_;
    // A frozen shadow gives the date that belongs to the time read before. If the time was read at
    // 23:59:59 and midnight has passed since, the old date is still returned. Without a preceding
    // time read the live calendar is used.
    const Calendar c = r.shadow_locked ? r.shadow : rtc.now();
    r.shadow_locked = false;
    sDate->Year = sim::out_field(c.year, Format);
    sDate->Month = sim::out_field(c.month, Format);
    sDate->Date = sim::out_field(c.date, Format);
    // Weekdays run from 1 to 7, which look the same in BCD and binary.
    sDate->WeekDay = c.weekday;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RTC_SetAlarm_IT(RTC_HandleTypeDef *hrtc, RTC_AlarmTypeDef *sAlarm,
                                      uint32_t Format)
{
    Board &b = Board::get();
    b.enter();
    // Alarm B is not wired on this board's firmware and is not modelled.
    if (hrtc == nullptr || sAlarm == nullptr || sAlarm->Alarm != RTC_ALARM_A) {
        return HAL_ERROR;
    }
    sim::Rtc &rtc = b.rtc();
    auto &r = rtc.s_;
    const RTC_TimeTypeDef &t = sAlarm->AlarmTime;
    // The alarm is built in a local copy, so a field that fails its check leaves the active alarm
    // untouched.
    sim::Rtc::Alarm a;
    uint8_t hours, day;
    const uint8_t time_format =
        r.hour_format == RTC_HOURFORMAT_12 ? t.TimeFormat : RTC_HOURFORMAT12_AM;
    const bool weekday = sAlarm->AlarmDateWeekDaySel == RTC_ALARMDATEWEEKDAYSEL_WEEKDAY;
    // The day is checked even when the mask ignores it, so the caller must supply a valid one: 1
    // to 7 as a weekday, 1 to 31 as a date.
    if (!sim::field(t.Hours, Format, &hours) || !sim::field(t.Minutes, Format, &a.minutes) ||
        !sim::field(t.Seconds, Format, &a.seconds) ||
        !sim::field(sAlarm->AlarmDateWeekDay, Format, &day) || a.minutes > 59 || a.seconds > 59 ||
        !sim::hours_in(hours, time_format, r.hour_format, &a.hours) ||
        (weekday ? (day < 1 || day > 7) : (day < 1 || day > 31)) ||
        (sAlarm->AlarmDateWeekDaySel != RTC_ALARMDATEWEEKDAYSEL_DATE && !weekday) ||
        (sAlarm->AlarmMask & ~RTC_ALARMMASK_ALL) != 0 ||
        (sAlarm->AlarmSubSecondMask & ~RTC_ALARMSUBSECONDMASK_NONE) != 0 ||
        t.SubSeconds > 0x7FFFu) {
        return HAL_ERROR;
    }
    if (!hal_state::rtc_lock(hrtc)) {
        return HAL_BUSY;
    }
    a.day = day;
    a.pm = time_format == RTC_HOURFORMAT12_PM;
    a.mask = sAlarm->AlarmMask;
    // The sub-second settings are kept for HAL_RTC_GetAlarm(); alarm_matches() does not compare
    // them.
    a.subsecond_mask = sAlarm->AlarmSubSecondMask;
    a.subseconds = t.SubSeconds;
    a.day_sel = sAlarm->AlarmDateWeekDaySel;
    // The alarm is written while disabled, then enabled with its interrupt and EXTI line 17 on
    // the rising edge; the NVIC line is the MSP's to enable.
    r.alarm_enabled = false;
    // A flag left from the previous alarm would keep alarm_due() from raising the line at the
    // first match of the new one.
    r.alarm_flag = false;
    r.alarm = a;
    r.alarm_enabled = true;
    r.alarm_ie = true;
    b.gpio().exti_configure(17, true, true, false);
    rtc.alarm_changed();
    return hal_state::rtc_unlock(hrtc, HAL_OK);
}

HAL_StatusTypeDef HAL_RTC_GetAlarm(RTC_HandleTypeDef *hrtc, RTC_AlarmTypeDef *sAlarm,
                                   uint32_t Alarm, uint32_t Format)
{
    Board &b = Board::get();
    b.enter();
    if (hrtc == nullptr || sAlarm == nullptr || Alarm != RTC_ALARM_A ||
        (Format != RTC_FORMAT_BIN && Format != RTC_FORMAT_BCD)) {
        return HAL_ERROR;
    }
    const sim::Rtc &rtc = b.rtc();
    auto &r = rtc.s_;
    // The stored alarm is returned whether or not it is enabled, as deactivating it leaves its
    // fields in place. Hours are converted back from 0-23 to the configured format.
    const auto &a = r.alarm;
    uint8_t hours, time_format;
    sim::hours_out(a.hours, r.hour_format, &hours, &time_format);
    sAlarm->AlarmTime.Hours = sim::out_field(hours, Format);
    sAlarm->AlarmTime.Minutes = sim::out_field(a.minutes, Format);
    sAlarm->AlarmTime.Seconds = sim::out_field(a.seconds, Format);
    sAlarm->AlarmTime.TimeFormat = time_format;
    sAlarm->AlarmTime.SubSeconds = a.subseconds;
    sAlarm->AlarmMask = a.mask;
    sAlarm->AlarmSubSecondMask = a.subsecond_mask;
    sAlarm->AlarmDateWeekDaySel = a.day_sel;
    sAlarm->AlarmDateWeekDay = sim::out_field(a.day, Format);
    sAlarm->Alarm = RTC_ALARM_A;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RTC_DeactivateAlarm(RTC_HandleTypeDef *hrtc, uint32_t Alarm)
{
    Board &b = Board::get();
    b.enter();
    if (hrtc == nullptr || Alarm != RTC_ALARM_A) {
        return HAL_ERROR;
    }
    if (!hal_state::rtc_lock(hrtc)) {
        return HAL_BUSY;
    }
    sim::Rtc &rtc = b.rtc();
    auto &r = rtc.s_;
    // The match flag is left alone. With alarm_ie off the interrupt handler ignores it, and
    // HAL_RTC_SetAlarm_IT() clears it when an alarm is set again.
    r.alarm_enabled = false;
    r.alarm_ie = false;
    rtc.alarm_changed();
    return hal_state::rtc_unlock(hrtc, HAL_OK);
}

void HAL_RTC_AlarmIRQHandler(RTC_HandleTypeDef *hrtc)
{
    Board &b = Board::get();
    b.enter();
    sim::Rtc &rtc = b.rtc();
    auto &r = rtc.s_;
    // Both the enable and the flag are needed, so an interrupt without a match does not reach the
    // callback.
    if (r.alarm_ie && r.alarm_flag) {
        // Clearing the flag lets alarm_due() see a new rise at the next match.
        r.alarm_flag = false;
        ++rtc.alarm_callbacks_;
        HAL_RTC_AlarmAEventCallback(hrtc);
    }
    (void)b.gpio().exti_take_pending(1u << 17);
    if (hrtc != nullptr) {
        hrtc->State = HAL_RTC_STATE_READY;
    }
}

} // extern "C"
