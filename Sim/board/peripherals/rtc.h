// The real-time clock of the simulated chip: the calendar counted from the LSI oscillator through
// the prescalers, the shadow registers and alarm A. The board owns the one instance (Board::rtc());
// the firmware reaches it through the HAL's RTC calls, which are its register interface.
#pragma once

#include "stm32f3xx_hal.h"

#include <cstdint>
#include <string>

namespace sim {

class Board;

// Plain binary calendar, decoded from the RTC's BCD registers.
struct Calendar {
    uint8_t year = 0, month = 1, date = 1, weekday = 1;
    uint8_t hour = 0, minute = 0, second = 0;
    std::string text() const; // "YY-MM-DD HH:MM:SS"
};

class Rtc {
  public:
    explicit Rtc(Board &board) : board_(board) {}

    // Power-on: the backup domain at its reset state, the LSI at the given frequency.
    void reset(double lsi_hz);

    // --- what tests and the simulator see -------------------------------------------------------
    Calendar calendar() const { return now(); }
    bool running() const { return s_.counting; } // clocked and out of init
    uint64_t next_second_ns() const;             // instant of the next calendar second (0: stopped)
    // Whether the calendar entered the second it shows by counting (the moment its alarm can
    // match), not by the firmware writing it: false in the second a set-time starts.
    bool second_counted() const;
    bool alarm_enabled() const { return s_.alarm_enabled; }
    bool alarm_flag() const { return s_.alarm_flag; }
    uint64_t alarm_callbacks() const { return alarm_callbacks_; }

    // --- the board's side ---------------------------------------------------------------------
    uint64_t lsi_cycles_ns(uint64_t cycles) const; // duration of LSI cycles
    // The RTC's clock may have started or stopped (its source, the LSI or its gate changed).
    void clock_changed();
    // The backup domain's reset: the calendar and alarm back to their reset state.
    void backup_domain_reset();

    // --- the HAL calls' side --------------------------------------------------------------------
    Calendar now(uint32_t *subseconds = nullptr) const; // the counting calendar, live
    void restart_phase(const Calendar &cal);            // leaving init mode with a new calendar
    void alarm_changed() { schedule_alarm(); }          // its registers or enables were written

  private:
    struct Alarm {
        uint8_t hours = 0, minutes = 0, seconds = 0, day = 0;
        bool pm = false; // as the firmware gave it, for 12-hour read-back
        uint32_t mask = 0, subsecond_mask = 0, subseconds = 0, day_sel = 0;
    };
    // Calendar fields in binary, hours 0-23.
    struct State {
        bool initialised = false; // left init mode at least once since the domain reset
        uint32_t hour_format = RTC_HOURFORMAT_24;
        uint32_t asynch = 127, synch = 255;
        Calendar base{};          // calendar at the phase start
        uint64_t base_ns = 0;     // when counting from base resumed
        uint64_t base_cycles = 0; // LSI cycles already counted into the second at base_ns
        bool counting = false;    // whether base_ns is a live reference
        bool base_set = false;    // base is a calendar the firmware wrote, not yet counted on
        uint32_t daylight = 0, store_operation = 0;
        bool shadow_locked = false;
        Calendar shadow{};
        bool alarm_enabled = false, alarm_ie = false, alarm_flag = false;
        Alarm alarm{};
        uint64_t alarm_event = 0;
    };

    // The HAL's RTC calls are the register interface of this model.
    friend HAL_StatusTypeDef(::HAL_RTC_Init)(RTC_HandleTypeDef *);
    friend HAL_StatusTypeDef(::HAL_RTC_SetTime)(RTC_HandleTypeDef *, RTC_TimeTypeDef *, uint32_t);
    friend HAL_StatusTypeDef(::HAL_RTC_SetDate)(RTC_HandleTypeDef *, RTC_DateTypeDef *, uint32_t);
    friend HAL_StatusTypeDef(::HAL_RTC_GetTime)(RTC_HandleTypeDef *, RTC_TimeTypeDef *, uint32_t);
    friend HAL_StatusTypeDef(::HAL_RTC_GetDate)(RTC_HandleTypeDef *, RTC_DateTypeDef *, uint32_t);
    friend HAL_StatusTypeDef(::HAL_RTC_SetAlarm_IT)(RTC_HandleTypeDef *, RTC_AlarmTypeDef *,
                                                    uint32_t);
    friend HAL_StatusTypeDef(::HAL_RTC_GetAlarm)(RTC_HandleTypeDef *, RTC_AlarmTypeDef *, uint32_t,
                                                 uint32_t);
    friend HAL_StatusTypeDef(::HAL_RTC_DeactivateAlarm)(RTC_HandleTypeDef *, uint32_t);
    friend void(::HAL_RTC_AlarmIRQHandler)(RTC_HandleTypeDef *);

    uint64_t cycles_at(uint64_t t) const;
    uint64_t second_cycles() const { return uint64_t(s_.asynch + 1) * (s_.synch + 1); }
    void fold(); // turns the counted time into calendar before the clock reference changes
    void schedule_alarm();
    void alarm_due();
    static bool alarm_matches(const Alarm &a, const Calendar &c);

    Board &board_;
    State s_{};
    uint64_t lsi_mhz_ = 40000000; // LSI frequency in millihertz, for exact integer instants
    uint64_t alarm_callbacks_ = 0;
    mutable uint64_t cache_seconds_ = 0; // calendar cache for the walk forward
    mutable Calendar cache_cal_{};
    mutable bool cache_valid_ = false;
};

} // namespace sim
