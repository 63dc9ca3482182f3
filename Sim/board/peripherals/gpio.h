// GPIO ports A and B and the EXTI controller behind them: pin modes, pulls and output data, the
// levels that device models drive, the watchers that chip models keep on control lines, and the
// edges that raise the external interrupt lines. The board owns the one instance (Board::gpio());
// the firmware reaches it through the HAL's GPIO calls.
#pragma once

#include "stm32f3xx_hal.h"

#include "board/recent_log.h"

#include <array>
#include <cstdint>
#include <functional>

namespace sim {

class Board;

// A pin's configuration and external drive; its output data bit is Gpio::output_data().
struct PinState {
    uint32_t moder = 0; // 0 input, 1 output, 2 alternate, 3 analog
    bool open_drain = false;
    uint32_t pull = 0;            // GPIO_NOPULL / GPIO_PULLUP / GPIO_PULLDOWN
    uint32_t speed = 0;           // GPIO_SPEED_FREQ_*
    uint32_t alternate = 0;       // AF number
    bool external_driven = false; // a device model or test drives the pin
    bool external_level = false;
    bool exti_rising = false;
    bool exti_falling = false;
    bool exti_interrupt = false; // the line's interrupt mask bit
};

class Gpio {
  public:
    explicit Gpio(Board &board) : board_(board) {}

    // Power-on: every pin an input without pull, the debug port's pins in their alternate
    // function with the SWJ pulls, no EXTI line configured, no watcher.
    void reset();

    // --- what device models and tests see -------------------------------------------------------
    // port 'A' or 'B', pin 0..15.
    const PinState &pin(char port, int pin) const { return pins_[pin_index(port, pin)]; }
    // What the pin carries: the output stage's level, else an external drive, else the pull.
    bool level(char port, int pin) const
    {
        const uint32_t bit = 1u << pin_index(port, pin);
        if ((push_pull_ & bit) != 0) {
            return (odr_ & bit) != 0; // the panel's lines, read at every byte
        }
        const PinState &p = this->pin(port, pin);
        const bool odr = (odr_ & bit) != 0;
        if (p.moder == 1 && (!p.open_drain || !odr)) {
            return odr; // driven by the output stage (an open-drain 1 releases the line)
        }
        if (p.external_driven) {
            return p.external_level;
        }
        return p.pull == GPIO_PULLUP;
    }
    // The pin's bit of its port's output data register.
    bool output_data(char port, int pin) const
    {
        return ((odr_ >> pin_index(port, pin)) & 1u) != 0;
    }
    // Driving a pin sets its external level; an edge on a line with EXTI configured sets the
    // line's pending flag and the NVIC interrupt.
    void drive(char port, int pin, bool level);
    void release(char port, int pin);
    // Calls fn with the new level whenever what the pin carries changes (the firmware's output,
    // its configuration, an external drive): how a chip listens to a control line. One watcher
    // per pin (an empty fn removes it); a reset removes them all.
    void watch(char port, int pin, std::function<void(bool)> fn);
    bool exti_pending(int line) const;
    // Counts the changes of any pin's configuration (a reset included; never 0), so a model may
    // keep what it worked out from the pins' modes while it stays the same.
    uint64_t configurations() const { return configurations_; }
    // EXTI lines whose callback HAL_GPIO_EXTI_IRQHandler ran, in order since reset (the most
    // recent kExtiServedKept of them kept; size() counts all).
    static constexpr size_t kExtiServedKept = 65536;
    const RecentLog<int> &exti_served() const { return exti_served_; }

    // --- the HAL calls' side --------------------------------------------------------------------
    void configure(char port, int pin, const PinState &next, bool exti_mode);
    void toggle(char port, int pin);
    // The input data register: what the pin carries, 0 in analog mode.
    bool input(char port, int pin) const
    {
        // In analog mode the Schmitt trigger is off: the input data register reads 0.
        return this->pin(port, pin).moder != 3 && level(port, pin);
    }
    uint32_t exti_take_pending(uint32_t lines); // clears and returns the flags that were set
    void note_exti_served(uint32_t lines);
    void exti_configure(int line, bool interrupt, bool rising, bool falling);
    // An internal line's output rises (the RTC alarm's): EXTI takes it if its rising edge is on.
    void exti_line_rises(int line);

  private:
    // The one-pin writes of the platform calls are the board's hot path: Board::gpio_write and
    // Board::write_quiet_pins work on the pins directly.
    friend class Board;
    static constexpr int kPinsPerPort = 16;
    static int port_index(char port) { return port == 'B' ? 1 : 0; }
    static int pin_index(char port, int pin)
    {
        return port_index(port) * kPinsPerPort + (pin & 15);
    }
    PinState &pin_mut(char port, int pin) { return pins_[pin_index(port, pin)]; }
    bool listened(char port, int pin) const
    {
        return ((listened_ >> pin_index(port, pin)) & 1u) != 0;
    }
    [[gnu::noinline]] void write_through(char port, int pin, bool level); // other modes
    void update_listened(int line);
    void refresh_quiet(); // push_pull_ and loud_ from the pins' modes; counts a configuration
    void pin_changed(char port, int pin, bool before);
    // pin_changed() once the level moved
    [[gnu::noinline]] void level_changed(char port, int pin, bool after);
    void exti_edge(int line);

    Board &board_;
    std::array<PinState, 2 * kPinsPerPort> pins_{}; // by port index * 16 + pin
    // Bit port * 16 + pin: a watcher listens to the pin or its EXTI line follows this port, so a
    // change of its level has somewhere to go.
    uint32_t listened_ = 0;
    // Bit port * 16 + pin clear: a quiet pin, a push-pull output that nobody listens to, whose
    // output data bit is all a write changes (Board::write_quiet_pins). Kept as the pins that are
    // not quiet, so a write tests its pins against it in one step.
    uint32_t loud_ = ~0u;
    uint32_t push_pull_ = 0; // bit port * 16 + pin: a push-pull output, which carries its data bit
    // Bit port * 16 + pin: the output data registers of both ports, so a write finds whether it
    // changes a pin without looking the pin up.
    uint32_t odr_ = 0;
    void set_output_data(char port, int pin, bool level)
    {
        const uint32_t bit = 1u << pin_index(port, pin);
        odr_ = level ? (odr_ | bit) : (odr_ & ~bit);
    }
    uint64_t configurations_ = 1;
    std::array<std::function<void(bool)>, 32> watchers_; // by port index * 16 + pin
    uint8_t exticr_[16] = {};                            // port index per GPIO line
    uint32_t exti_imr_ = 0, exti_rtsr_ = 0, exti_ftsr_ = 0, exti_pr_ = 0;
    RecentLog<int> exti_served_{kExtiServedKept};
};

} // namespace sim
