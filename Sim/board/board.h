// The simulated STM32F303CC: the virtual clock and event queue, the NVIC and SysTick, and the
// peripherals it owns, one class each (peripherals/: GPIO and EXTI, RCC, RTC, I2C, USART1 with its
// DMA channel, SPI2 and TIM3, the ITM console, the init calls' configuration records). The
// platform surface (Platform/Inc) is implemented on the one Board instance; tests and wristsim
// drive and inspect it through this class and the peripherals it hands out.
#pragma once

#include "stm32f3xx_hal.h"
#include "stm32f3xx_ll_gpio.h"
#include "stm32f3xx_ll_spi.h"

#include "board/peripherals/gpio.h"
#include "board/buses/i2c.h"
#include "board/peripherals/init_records.h"
#include "board/peripherals/itm.h"
#include "board/peripherals/rcc.h"
#include "board/peripherals/rtc.h"
#include "board/buses/spi_tim.h"
#include "board/buses/usart.h"
#include "devices/seams/i2c_device.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

constexpr uint64_t kNsPerUs = 1000;
constexpr uint64_t kNsPerMs = 1000 * kNsPerUs;
constexpr uint64_t kNsPerSecond = 1000 * kNsPerMs;

// What a reset of the board starts from; wristsim fills it from the scenario.
struct BoardConfig {
    double lsi_hz = 40000.0;           // the LSI RC oscillator that clocks the RTC
    bool debugger_attached = true;     // a debugger has enabled ITM stimulus port 0
    bool pll_fails_to_lock = false;    // HAL_RCC_OscConfig reports HAL_TIMEOUT for the PLL
    uint64_t loop_pass_cost_ns = 1000; // fixed cost of one superloop pass
};

// Thrown out of the firmware when the watch stops for good: Error_Handler spinning with
// interrupts masked, or a firmware fault the simulator detected (a wait on the tick inside a
// more urgent handler, an interrupt without a handler, SPI2 interrupt without TXE, ...).
struct Halted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The simulated SRAM that the firmware's heap grows in: sim_heap_start up to _estack (40 KB).
constexpr size_t kSramBytes = 40 * 1024;
uintptr_t sram_begin();
uintptr_t sram_end();

// The host's own standard streams. On construction the board points the C library's stdout and
// stderr at the firmware's _write, as on the chip, so printf in firmware reaches the ITM console;
// the simulator and test programs write their own text here instead. (std::cout keeps the
// original stream and so stays on the host too.) A test program that wants to see its own
// printf-based output, such as GoogleTest's, sets a console sink that writes to host_stdout().
FILE *host_stdout();
FILE *host_stderr();

class Board {
  public:
    // The one instance the platform surface binds to.
    static Board &get() { return instance_ != nullptr ? *instance_ : create(); }
    // The instance if it has been made, else null: for a platform call's short way, which leaves
    // the making to its long way (through get()) and so needs no call of its own.
    static Board *made() { return instance_; }

    // Power-on reset: virtual time 0, every peripheral at its reset state, console cleared.
    void reset(const BoardConfig &config = BoardConfig{});
    const BoardConfig &config() const { return config_; }

    // --- running the firmware ------------------------------------------------------------------
    // Runs the firmware's start-up sequence (App_Start), then loop passes (App_RunPass) until
    // virtual time reaches now()+duration or the watch halts. A pass that ran no branch
    // fast-forwards the clock to the next event. Safe to call again to continue a run. A pass
    // still busy 60 s of virtual time after the end halts the watch rather than the host.
    void run(uint64_t duration_ns);
    // Runs fn at task level, catching Halted (then halted() tells). Returns false if it halted.
    // run_task(App_Start) is the start-up sequence itself: a later run() goes straight to the loop.
    bool run_task(const std::function<void()> &fn);
    // Runs fn as the body of an interrupt handler of the given priority (pre-emption rules apply:
    // more urgent pending interrupts are taken inside it, less urgent ones wait). A Halted thrown
    // inside propagates; wrap the call in run_task to catch it.
    void run_in_handler(uint32_t priority, const std::function<void()> &fn);
    // Lets virtual time pass at the current execution context, as firmware busy in a platform
    // call would; interrupts that win against the current priority are taken meanwhile.
    void advance(uint64_t ns); // then settle()

    bool halted() const { return halted_; }
    const std::string &halt_reason() const { return halt_reason_; }
    bool started() const { return started_; }
    uint64_t loop_passes() const { return loop_passes_; }
    // The virtual time of the longest loop pass, interrupts taken during it included.
    uint64_t longest_pass_ns() const { return longest_pass_ns_; }

    // --- time and events -----------------------------------------------------------------------
    uint64_t now() const { return now_ns_; }
    const uint64_t *clock() const { return &now_ns_; } // now(), as a place to read it from
    using EventId = uint64_t;
    // Device models schedule their instants here; the callback runs at that virtual time at the
    // pre-emption point where the clock passes it (never inside firmware code between calls).
    EventId schedule(uint64_t at_ns, std::function<void()> fn);
    void cancel(EventId id);
    // Moves a pending event to another instant: the same as cancelling it and scheduling its
    // callback again, without handling the callback. Returns its new id; 0 if it was not pending.
    EventId reschedule(EventId id, uint64_t at_ns);
    // A peripheral model's instant without a callback object: fn(context, arg) runs at_ns where
    // an event scheduled now would, in the same order with the other events (its place is taken
    // from the queue's sequence). Cannot be cancelled. Meant for a model's stream of instants
    // that mostly rise, such as the frames leaving a shifter: those cost no queue entry.
    using TimedFn = void (*)(void *context, uint64_t arg);
    void post_at(uint64_t at_ns, TimedFn fn, void *context, uint64_t arg);
    // Work of a peripheral model due at the current instant: it runs at the next pre-emption
    // point that runs events, ahead of the queued events due there, in the order posted. Only for
    // work whose effect does not depend on its place among the other events due at that point
    // (it reads and changes nothing they change). Costs no queue entry and no allocation.
    using DueNowFn = void (*)(void *context);
    void post_due_now(DueNowFn fn, void *context)
    {
        settle();
        if (due_first_.fn == nullptr && due_more_.empty()) {
            // Mostly the only work waiting: it takes the first slot, and no vector is touched.
            quiet_saved_ = quiet_until_; // the bound again once the work is withdrawn
            due_first_ = {fn, context};
        } else {
            due_more_.push_back({fn, context});
            quiet_saved_ = 0; // withdrawing the first piece leaves the bound at 0: this one waits
        }
        quiet_until_ = 0; // the next charge goes the long way, which runs it
    }
    // Withdraws the work posted as (fn, context) that has not run yet: for a model whose posted
    // work is known to do nothing any more (its condition no longer holds).
    void drop_due_now(DueNowFn fn, void *context)
    {
        // Mostly the one piece of work waiting, posted last.
        if (!drop_due_now_if_first(fn, context)) {
            drop_due_now_among(fn, context);
        }
    }
    // drop_due_now(fn, context) when that work holds the first slot: then it is withdrawn and
    // true returned. Otherwise nothing is changed and false returned. The bound goes back to the
    // one kept without the work, which is 0 while other work or an interrupt waits (whatever
    // posts it or marks it ready clears the kept bound too).
    bool drop_due_now_if_first(DueNowFn fn, void *context)
    {
        if (due_first_.fn == fn && due_first_.context == context) {
            due_first_.fn = nullptr;
            quiet_until_ = quiet_saved_;
            return true;
        }
        return false;
    }
    // A peripheral model's instant whose work only hands a finished result to a device model,
    // such as a frame whose last bit has left a shifter: it reads nothing but pin levels and the
    // model's own state, changes nothing but device state and the queue, and takes no time. It
    // runs where a post_at() instant would, in the same order with the other events and with
    // now() at its instant, but the clock does not stop for it: it runs when the clock stops for
    // anything else (an event, an interrupt, a pin that changes, a new instant in the queue, the
    // end of a run), which is all that could tell the difference. One waits at a time: posting
    // another while it waits makes the waiting one an ordinary post_at() instant.
    void post_deferred(uint64_t at_ns, TimedFn fn, void *context, uint64_t arg)
    {
        settle();
        if (deferred_.fn != nullptr) {
            demote_deferred(); // still on its way when the next one comes
        }
        // Its id comes from the queue's sequence as a post_at() instant's would.
        deferred_ = Timed{at_ns, next_event_seq_++ << kEventSlotBits, fn, context, arg};
    }
    // post_due_now(fn, context) when nothing is waiting to run (no deferred instant, no due-now
    // work, no interrupt) and nothing falls due up to at_ns (no event, instant, SysTick or
    // deadline: at_ns is below the quiet bound): then it returns true. Otherwise it changes
    // nothing and returns false. A model that gets true may keep a result that falls due at
    // at_ns to itself, to be handed over at the next settle() from then on, as SPI2 keeps its
    // frame in flight (PanelBus::in_flight()): nothing that could order before it is waiting.
    bool post_due_now_if_clear(uint64_t at_ns, DueNowFn fn, void *context)
    {
        if (deferred_.fn != nullptr || at_ns >= quiet_until_) {
            return false; // quiet_until_ is 0 while due-now work or an interrupt waits
        }
        quiet_saved_ = quiet_until_;
        due_first_ = {fn, context};
        quiet_until_ = 0;
        return true;
    }
    // Runs the waiting deferred instant if the clock has passed it; what reads a device model's
    // state from the host side calls this first.
    void settle()
    {
        if (spi2_.in_flight_end() <= now_ns_) {
            deliver_in_flight(); // mostly the only work waiting, at the select's rise
        }
        if (deferred_.fn != nullptr && deferred_.at <= now_ns_ &&
            (deferred_.at < now_ns_ || running_events_ == 0)) {
            run_deferred();
        }
    }

    // --- NVIC ----------------------------------------------------------------------------------
    void set_pending(IRQn_Type irq);
    bool is_pending(IRQn_Type irq) const;
    bool is_enabled(IRQn_Type irq) const;
    bool is_active(IRQn_Type irq) const;
    uint32_t priority(IRQn_Type irq) const; // pre-emption priority as the firmware set it
    uint32_t priority_grouping() const;
    uint32_t primask() const;
    uint32_t execution_priority() const; // 256 at thread level without PRIMASK

    // --- pins ----------------------------------------------------------------------------------
    // port 'A' or 'B', pin 0..15. Driving a pin sets its external level; an edge on a line with
    // EXTI configured sets the line's pending flag and the NVIC interrupt.
    // (Gpio has the details.)
    Gpio &gpio() { return gpio_; }
    const Gpio &gpio() const { return gpio_; }
    void drive_pin(char port, int pin, bool level) { gpio_.drive(port, pin, level); }
    void release_pin(char port, int pin) { gpio_.release(port, pin); }
    // What the pin carries: the output stage's level, else an external drive, else the pull.
    bool pin_level(char port, int pin) const { return gpio_.level(port, pin); }
    void watch_pin(char port, int pin, std::function<void(bool)> fn)
    {
        gpio_.watch(port, pin, std::move(fn));
    }
    const PinState &pin(char port, int pin) const { return gpio_.pin(port, pin); }
    bool exti_pending(int line) const { return gpio_.exti_pending(line); }

    // --- clocks, RTC, console ------------------------------------------------------------------
    const RccState &rcc() const { return rcc_.state(); }
    Rcc &clocks() { return rcc_; }
    const Rcc &clocks() const { return rcc_; }
    // The peripherals the board owns.
    Rtc &rtc() { return rtc_; }
    const Rtc &rtc() const { return rtc_; }
    SerialPort &usart1() { return usart1_; } // the Bluetooth module's port and its DMA channel
    PanelBus &spi2() { return spi2_; }       // the panel's bus and the backlight's timer
    Calendar rtc_calendar() const { return rtc_.calendar(); }
    uint64_t rtc_alarm_callbacks() const { return rtc_.alarm_callbacks(); }
    // The console text since reset: all of it, or its tail under set_console_limit().
    const std::string &console() const { return itm_.text(); }
    uint64_t console_bytes() const { return itm_.bytes(); } // every character since reset
    // Keeps only the last `bytes` characters in console() (at most about twice that in memory),
    // for runs whose console goes to a sink and would otherwise grow without bound. Default: all
    // of it. A host attachment: reset() keeps it.
    void set_console_limit(size_t bytes) { itm_.set_limit(bytes); }
    size_t console_limit() const { return itm_.limit(); }
    // Receives every console character as it is written. A host attachment: reset() keeps it.
    void set_console_sink(std::function<void(char)> sink) { itm_.set_sink(std::move(sink)); }
    const std::function<void(char)> &console_sink() const { return itm_.sink(); }
    const PeripheralConfigs &peripherals() const { return records_.configs(); }
    InitRecords &init_records() { return records_; }

    // --- I2C buses ---------------------------------------------------------------------------
    // The buses' chips and faults (I2c has the details).
    I2c &i2c() { return i2c_; }
    const I2c &i2c() const { return i2c_; }
    void attach_i2c(I2C_TypeDef *bus, uint8_t address7, I2cDevice *target)
    {
        i2c_.attach(bus, address7, target);
    }
    I2cDevice *i2c_target(I2C_TypeDef *bus, uint8_t address7) const
    {
        return i2c_.target(bus, address7);
    }
    void inject_i2c_fault(I2C_TypeDef *bus, const I2cFault &fault)
    {
        i2c_.inject_fault(bus, fault);
    }
    const I2cFault *i2c_fault(I2C_TypeDef *bus, uint8_t address7) const
    {
        return i2c_.fault(bus, address7);
    }
    bool i2c_faults_injected() const { return i2c_.faults_injected(); }
    uint64_t i2c_bit_ns(I2C_TypeDef *bus) const { return i2c_.bit_ns(bus); }

    // --- further inspection --------------------------------------------------------------------
    uint32_t hal_tick() const { return tick_; }
    uint64_t systick_entries() const { return systick_entries_; } // SysTick_Handler calls
    uint64_t irq_entries(IRQn_Type irq) const { return entries_[vec(irq)]; }
    // EXTI lines whose callback HAL_GPIO_EXTI_IRQHandler ran (Gpio::exti_served()).
    const RecentLog<int> &exti_served() const { return gpio_.exti_served(); }
    // The RTC's view for tests and the simulator (Rtc has the details).
    bool rtc_running() const { return rtc_.running(); }
    uint64_t rtc_next_second_ns() const { return rtc_.next_second_ns(); }
    bool rtc_second_counted() const { return rtc_.second_counted(); }
    bool rtc_alarm_enabled() const { return rtc_.alarm_enabled(); }
    bool rtc_alarm_flag() const { return rtc_.alarm_flag(); }
    // __NOP calls in a row, with no other platform call since the first of them.
    uint64_t nop_streak() const { return nop_streak_holds() ? nop_streak_ : 0; }
    bool fpu_enabled() const { return fpu_enabled_; } // CP10 and CP11 granted since reset
    void set_fpu_enabled() { fpu_enabled_ = true; }
    // Called at every handler entry with the interrupt and the nesting depth (1 = from thread
    // level). For tests and traces; reset() keeps it.
    void set_interrupt_observer(std::function<void(IRQn_Type, size_t)> observer)
    {
        interrupt_observer_ = std::move(observer);
    }
    // Called after every superloop pass, for the host's own display (a progress line); it must
    // not touch the board. reset() keeps it.
    void set_pass_observer(std::function<void()> observer) { pass_observer_ = std::move(observer); }
    // Called after every superloop pass, after the pass observer: where the power model samples
    // the devices' states (each state change of a device happens in a pass or in an event, and
    // every event is followed by a pass). reset() keeps it.
    void set_power_observer(std::function<void()> observer)
    {
        power_observer_ = std::move(observer);
    }

    // --- the core's time, for the power model ---------------------------------------------------
    // Virtual time since reset that the core spent after passes in which no branch ran, while the
    // clock skipped to the next event (the handlers' own time left out): a polling loop runs
    // through it; `sleep_ns` is the part after a pass that ended in __WFI, when the core slept.
    uint64_t idle_ns() const { return idle_ns_; }
    uint64_t sleep_ns() const { return sleep_ns_; }
    // __WFI: the core sleeps from the end of this pass until the next interrupt.
    void wait_for_interrupt() { wfi_ = true; }

    // --- used by the platform surface (Sim/board only) -----------------------------------------
    // Entry of every platform call: a pre-emption point. (It ends a streak of __NOP calls by
    // counting itself: see nop_streak_holds().)
    void enter()
    {
        // One count and its sign for both reasons to leave the short path: still_calls_ turns
        // non-negative past the standing-still limit, and is so while an interrupt waits.
        if (++still_calls_ > enter_limit_) {
            enter_slow();
        }
    }
    // enter() followed by charge_cycles(cycles), the first two steps of most SPI2 calls. While
    // nothing falls due in the charge and no interrupt waits, the pair only moves the clock.
    void enter_charge_cycles(uint64_t cycles)
    {
        if (!enter_charge_if_short(cycles)) {
            enter();
            charge_cycles(cycles);
        }
    }
    // enter_charge_cycles(cycles) when both steps keep to their short way (no interrupt waiting,
    // the standing-still limit not reached, the duration known at this core clock and nothing
    // falling due before its end): then it only moves the clock and returns true. Otherwise it
    // changes nothing and returns false, and the caller takes the long way.
    static bool enter_charge_if_short(uint64_t cycles) { return charge_short<true>(cycles); }
    // charge_cycles(cycles) when it keeps to its short way (the duration known at this core clock
    // and nothing falling due before its end): then it only moves the clock and returns true.
    // Otherwise it changes nothing and returns false, and the caller charges the long way. Kept
    // inline for a platform call's last charge, where an out-of-line charge_cycles() would be
    // two more calls a byte.
    static bool charge_if_short(uint64_t cycles) { return charge_short<false>(cycles); }
    // enter() when it keeps to its short way (no interrupt waiting, the standing-still limit not
    // reached): returns true. Otherwise it changes nothing and returns false, and the caller
    // calls enter() on its long way. Lets a platform call keep its common case free of calls.
    static bool enter_if_short()
    {
        if (still_calls_ >= enter_limit_) {
            return false;
        }
        ++still_calls_;
        return true;
    }
    // CPU time spent in the current context; events and winning interrupts run meanwhile, and
    // a handler's own time comes on top.
    void charge(uint64_t ns)
    {
        // Nothing due before the end of the charge: no event, no SysTick, no deadline, no
        // interrupt waiting to be taken. The common case of a platform call, so kept inline.
        const uint64_t t = now_ns_ + ns;
        if (t >= now_ns_ && t < quiet_until_) {
            if (t != now_ns_) {
                now_ns_ = t;
                still_calls_ = kStillCallsAfterMove;
            }
            return;
        }
        charge_through(ns);
    }
    void charge_cycles(uint64_t cycles)
    {
        // The path's few fixed cycle counts come back at the same core clock over and over: their
        // durations are worked out together when the clock changes.
        if (cycles < kCycleMemo && SystemCoreClock == cycle_memo_hz_) {
            charge(cycle_ns_[cycles]);
            return;
        }
        charge_cycles_worked_out(cycles);
    }
    // Hands SPI2's frame in flight to the chip, with the clock at the frame's last bit for the
    // call (spi_tim.cpp). Only when one is on its way and its end has come.
    void deliver_in_flight();
    void take_interrupts();
    // set_pending(irq) followed by take_interrupts(), with the common case short: the one request
    // of a peripheral model raised while nothing else waits, and winning against the current
    // priority, is entered at once.
    void raise_and_take(IRQn_Type irq);
    // raise_and_take(Irq) for a peripheral interrupt known at compile time, with the commonest
    // case told apart inline in the raising call: the request raised at thread level (no handler
    // on the stack, PRIMASK clear) while nothing else is ready, of an enabled interrupt, which
    // take_at_thread() enters.
    template <IRQn_Type Irq> void raise_and_take()
    {
        static_assert(Irq >= 0, "a peripheral's interrupt");
        if (ready_count_ == 0 && primask_ == 0 && active_depth_ == 0 && enabled_[vec(Irq)]) {
            take_at_thread<Irq>();
            return;
        }
        raise_and_take(Irq);
    }
    [[noreturn]] void halt(const std::string &reason);

    // NVIC operations of the core calls
    void nvic_set_priority(IRQn_Type irq, uint32_t priority);
    void nvic_enable(IRQn_Type irq, bool on);
    void set_priority_grouping(uint32_t group);
    void set_primask(uint32_t value);
    void nop();
    void start_systick();
    bool hal_tick_running() const { return systick_on_; }
    bool systick_takeable() const;
    uint32_t get_tick();
    void inc_tick();
    void delay(uint32_t ms);
    void itm_write(char ch);

    // Whether the firmware's handle still counts as in its reset state: the chip's RAM is zeroed
    // at reset, but the host keeps the firmware's globals across Board::reset().
    bool first_init(const void *handle, bool state_is_reset)
    {
        return seen_handles_.insert(handle).second || state_is_reset;
    }
    // Every change to the clock tree (Rcc) or a peripheral's configuration (InitRecords) is
    // counted here, so a model may keep what it worked out from them while config_changes()
    // stays the same.
    void note_config_change() { config_changes_++; }
    uint64_t config_changes() const { return config_changes_; }
    void rcc_gate_changed() { rtc_.clock_changed(); } // the RTC's clock may have started or stopped

    // GPIO's output data writes: the board's hot path, kept inline here on the pins' state.
    void gpio_write(char port, int pin, bool level)
    {
        if (gpio_.output_data(port, pin) == level) {
            return; // the output data bit is all a write changes: nothing the pin carries moves
        }
        settle(); // a frame finished on the bus is read with the pins as they were
        const PinState &p = gpio_.pin(port, pin);
        if (p.moder == 1 && !p.open_drain) {
            // A push-pull output carries its data bit, and its input reads it back.
            gpio_.set_output_data(port, pin, level);
            if (gpio_.listened(port, pin)) {
                gpio_.level_changed(port, pin, level);
            }
            return;
        }
        gpio_.write_through(port, pin, level);
    }
    // enter() followed by the write of `level` to the pins `pins` (bit port * 16 + pin) on the
    // board, when it has been made, each of the pins is a push-pull output whose level nobody
    // listens to (not in Gpio::loud_) and enter() would keep to its short way (no interrupt waits,
    // the standing-still limit is not near): the writes of the panel's select and data/command
    // lines. No pin at all (an empty mask, a port other than A and B) is the entry alone, as in the
    // full path. Returns false, having changed nothing, when the write needs the full path.
    // Kept to a few tests and a store while nothing waits to be handed over (the flush before a
    // line change has mostly handed the frame in flight over already), so that it fits into the
    // firmware's callers; the rest is one call (write_quiet_pins_settled).
    static bool write_quiet_pins(uint32_t pins, bool level)
    {
        Board *b = instance_;
        if (b == nullptr || (pins & b->gpio_.loud_) != 0 || b->still_calls_ >= b->enter_limit_) {
            return false;
        }
        ++b->still_calls_;
        // The pins whose output data bit is not `level` yet: a quiet pin's level is that bit.
        const uint32_t odr = b->gpio_.odr_;
        const uint32_t changed = (odr ^ (0u - uint32_t{level})) & pins;
        const uint32_t next = odr ^ changed;
        if (changed != 0) {
            if (b->spi2_.in_flight_end() > now_ns_ && b->deferred_.fn == nullptr) {
                b->gpio_.odr_ = next; // nothing is waiting to be handed over
            } else {
                b->write_quiet_pins_settled(next);
            }
        }
        return true;
    }

    bool rtc_clock_present() const { return rcc_.rtc_clock_present(); }

  private:
    Board();
    static Board &create();
    static Board *instance_;
    static constexpr int kVectors = 16 + static_cast<int>(NUMBER_OF_IRQS);
    static constexpr int vec(IRQn_Type irq) { return static_cast<int>(irq) + 16; }
    // The pre-emption level of a priority (0..15) under the current grouping.
    uint32_t level(uint32_t priority) const { return prio_level_[priority & 0xFu]; }
    uint32_t exec_level() const;
    void refresh_levels(); // prio_level_ for the grouping in force
    void set_pending_vec(int v, bool on);
    void set_enabled_vec(int v, bool on);
    void mark_ready(int v, bool on); // keeps ready_ and ready_count_ in step
    uint64_t next_event_ns() const;
    void charge_through(uint64_t ns); // charge() when something falls due in the interval
    void charge_cycles_worked_out(uint64_t cycles);
    static constexpr uint64_t kCycleMemo = 64;
    // The duration of each cycle count below kCycleMemo at the core clock cycle_memo_hz_, all of
    // them worked out whenever that clock is set (fill_cycle_memo()), so an entry for the current
    // SystemCoreClock is always valid.
    static inline uint32_t cycle_memo_hz_ = 0;
    static inline std::array<uint64_t, kCycleMemo> cycle_ns_{};
    void fill_cycle_memo(); // for SystemCoreClock
    static uint64_t cycles_ns(uint64_t cycles, uint32_t core_hz);
    void refresh_quiet_until();
    // The short way of a charge of `cycles`, with the entry's test too when Entry: the one body
    // of enter_charge_if_short() and charge_if_short(). The entry's test comes after the
    // charge's (testing it first measured more host instructions a byte).
    template <bool Entry> static bool charge_short(uint64_t cycles)
    {
        // The memo holds the duration of every count at its core clock, at least 1 ns for any
        // count above 0: so the charge moves the clock.
        if (cycles > 0 && cycles < kCycleMemo && SystemCoreClock == cycle_memo_hz_) {
            const uint64_t t = now_ns_ + cycle_ns_[cycles];
            if (t < quiet_until_ && (!Entry || still_calls_ < enter_limit_)) {
                now_ns_ = t;
                still_calls_ = kStillCallsAfterMove;
                return true;
            }
        }
        return false;
    }
    // The rest of a quiet write that changes its pins while something waits to be handed over
    // (mostly SPI2's frame in flight, at the select's rise): that is settled with the pins as they
    // were, then the new output data stored. Out of line, so the write's common way kept in the
    // firmware's callers holds no call but this one.
    [[gnu::noinline]] void write_quiet_pins_settled(uint32_t next);
    void drop_due_now_among(DueNowFn fn, void *context);
    void step_to(uint64_t t); // moves the clock with no event in between
    void run_due_events();
    // Lets the clock reach t; handlers' time included. `stood`, if given, gains the time the
    // clock moved outside the handlers.
    void wait_until(uint64_t t, uint64_t *stood = nullptr);
    [[gnu::always_inline]] inline void enter_handler(int v); // its pending bit already clear
    // raise_and_take(Irq) of a peripheral interrupt that wins at thread level with nothing else
    // ready: its handler entered and returned from with only what the handler and its platform
    // calls can see changed, and what it left ready taken afterwards. (Defined in board.cpp for
    // the interrupts raised so.)
    template <IRQn_Type Irq> [[gnu::noinline]] void take_at_thread();
    // The return from a handler entered with the tick credit and least active priority given.
    void leave_handler(int v, uint64_t credit, uint32_t min_before)
    {
        active_depth_--;
        active_min_prio_ = min_before;
        active_[v] = false;
        tick_credit_ = credit;
    }
    [[noreturn, gnu::noinline, gnu::cold]] void halt_unhandled(int v);
    [[gnu::noinline]] void observe_entry(int v); // calls the interrupt observer
    [[noreturn]] void halt_in_error_handler();
    [[noreturn]] void halt_standing_still();

    // The event queue: a binary min-heap on (instant, id) of slot numbers; each slot holds its
    // event's callback and its place in the heap, so a cancel removes the event at once and
    // nothing is allocated once the vectors have grown. An id carries its slot in the low bits
    // and a sequence number above them, so ids rise in scheduling order and events due at one
    // instant run in that order.
    struct EventSlot {
        uint64_t at = 0;
        EventId id = 0; // 0: free
        uint32_t heap_pos = 0;
        std::function<void()> fn;
    };
    static constexpr unsigned kEventSlotBits = 24;
    static constexpr EventId kEventSlotMask = (EventId{1} << kEventSlotBits) - 1;
    bool event_before(uint32_t a, uint32_t b) const
    {
        const EventSlot &x = slots_[a], &y = slots_[b];
        return x.at != y.at ? x.at < y.at : x.id < y.id;
    }
    void heap_place(uint32_t pos, uint32_t slot)
    {
        queue_[pos] = slot;
        slots_[slot].heap_pos = pos;
    }
    void heap_sift_up(uint32_t pos);
    void heap_sift_down(uint32_t pos);
    void heap_remove(uint32_t pos);
    std::function<void()> release_event(uint32_t slot); // frees the slot, hands back its callback
    std::vector<uint32_t> queue_;
    std::vector<EventSlot> slots_;
    std::vector<uint32_t> free_slots_;
    EventId next_event_seq_ = 1;

    std::array<void (*)(), kVectors> handlers_{}; // the firmware's vector table, by vector
    std::array<bool, kVectors> enabled_{}, pending_{}, active_{};
    std::array<uint32_t, kVectors> prio_{};
    std::array<uint64_t, kVectors> entries_{};
    std::set<const void *> seen_handles_;
    uint64_t resets_ = 0; // resets since the board was made
    uint64_t config_changes_ = 0;
    struct DueNow {
        DueNowFn fn;
        void *context;
    };
    // post_due_now's work, oldest first: the first slot (fn null: empty), then the vector. Work
    // goes to the vector whenever the vector holds any, so the order is the slot's, then the
    // vector's.
    DueNow due_first_{nullptr, nullptr};
    std::vector<DueNow> due_more_;
    bool due_now_waiting() const { return due_first_.fn != nullptr || !due_more_.empty(); }
    struct Timed {
        uint64_t at;
        EventId id; // from the queue's sequence, so it orders against the queue's events
        TimedFn fn;
        void *context;
        uint64_t arg;
    };
    std::vector<Timed> timed_; // post_at's instants from timed_head_ on, in (at, id) order
    size_t timed_head_ = 0;
    void insert_timed(const Timed &t);
    Timed deferred_{};       // post_deferred's instant; fn null: none waits
    int running_events_ = 0; // run_due_events() is running callbacks
    void run_deferred();     // with the clock at its instant for the call
    void demote_deferred();  // the waiting deferred instant becomes a post_at() one
    bool timed_due() const
    {
        return timed_head_ < timed_.size() && timed_[timed_head_].at <= now_ns_;
    }
    int ready_count_ = 0; // pending and enabled
    static constexpr int kReadyWords = (kVectors + 63) / 64;
    std::array<uint64_t, kReadyWords> ready_{}; // bit v: vector v pending and enabled
    // The clock can move freely below this instant: the earliest of the next event, the next
    // SysTick and just past the stuck deadline, or 0 while an interrupt is pending and enabled.
    // Never above that; lower only costs time. (quiet_until_, with the clock and the entry count,
    // is among the board's hot statics below.)
    // While post_due_now's work waits (quiet_until_ is 0 then): the bound without that work,
    // kept by everything that lowers the bound, so withdrawing the work restores it.
    uint64_t quiet_saved_ = 0;
    bool fpu_enabled_ = false;
    uint32_t grouping_ = 0;
    uint32_t primask_ = 0;
    size_t active_depth_ = 0; // handlers on the stack
    // The least priority of the handlers on the stack, kept as they enter and leave; 256 while
    // none is. The pre-emption level is monotonic in the priority, so its level is the current one.
    uint32_t active_min_prio_ = 256;
    std::array<uint32_t, 16> prio_level_{}; // level() by priority, for the grouping in force

    bool systick_on_ = false;
    uint64_t next_systick_ns_ = 0;
    uint64_t systick_batch_ = 0; // milliseconds the pending SysTick stands for
    uint64_t tick_credit_ = 1;   // what HAL_IncTick adds in the running SysTick entry
    uint32_t tick_ = 0;
    uint64_t systick_entries_ = 0;
    bool frozen_watch_ = false; // a wait on a tick that cannot move
    uint64_t frozen_since_ = 0;
    uint32_t frozen_tick_ = 0;
    size_t frozen_depth_ = 0;

    // __NOP calls in a row; handler entries clear it. Other platform calls end the streak without
    // touching it: each either moves the clock or counts itself in still_calls_, so the clock and
    // that count are still where the last __NOP left them only if none came since.
    uint64_t nop_streak_ = 0;
    uint64_t nop_end_ns_ = 0;   // now_ns_ at the end of the last __NOP
    int64_t nop_end_calls_ = 0; // still_calls_ then
    bool nop_streak_holds() const
    {
        return now_ns_ == nop_end_ns_ && still_calls_ == nop_end_calls_;
    }
    // A loop of platform calls in which no virtual time passes would hang the host.
    static constexpr int64_t kStillCallLimit = 10000000;
    // The platform calls since the clock last moved, counted up to enter_limit_ (-1) from
    // kStillCallsAfterMove, so that the call after the last one the limit allows makes the count
    // non-negative; kReadyOffset on top while an interrupt is pending and enabled, so that every
    // entry then goes the long way. An entry keeps to its short way while the count stays below
    // enter_limit_ after it.
    static constexpr int64_t kStillCallsAfterMove = -kStillCallLimit - 2;
    static constexpr int64_t kReadyOffset = int64_t{1} << 40;
    static constexpr int64_t enter_limit_ = -1;
    // The state that every platform call's short way reads, kept in static storage: there is one
    // board, and a call's short way then needs neither its pointer nor the test whether it has
    // been made. Until the board is made and reset, the entry count stands past the limit, so
    // every call takes its long way, which makes the board first.
    static inline int64_t still_calls_ = 0;
    static inline uint64_t now_ns_ = 0;
    static inline uint64_t quiet_until_ = 0;
    // still_calls_ for a clock that has just moved.
    void clock_moved()
    {
        still_calls_ = kStillCallsAfterMove + (ready_count_ != 0 ? kReadyOffset : 0);
    }
    void enter_slow(); // enter() past the limit: the standing-still halt, interrupts to take
    std::function<void(IRQn_Type, size_t)> interrupt_observer_;
    std::function<void()> pass_observer_;
    std::function<void()> power_observer_;
    uint64_t idle_ns_ = 0, sleep_ns_ = 0;
    bool wfi_ = false;                     // the pass running now ended in __WFI
    uint64_t stuck_deadline_ = UINT64_MAX; // the firmware must be back in its loop by then

    Gpio gpio_{*this};
    Rtc rtc_{*this};
    I2c i2c_{*this};
    SerialPort usart1_;
    PanelBus spi2_;

    // ... implementation state (owned by Sim/board)
    BoardConfig config_{};
    bool halted_ = false;
    bool started_ = false;
    std::string halt_reason_;
    uint64_t loop_passes_ = 0;
    uint64_t longest_pass_ns_ = 0;
    Rcc rcc_{*this};
    ItmConsole itm_;
    InitRecords records_{*this};
};

} // namespace sim

// The firmware's two entry points: the start-up sequence, and one pass of the superloop that
// returns whether any branch ran.
extern "C" void App_Start(void);
extern "C" bool App_RunPass(void);
