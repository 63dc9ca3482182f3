// The simulated STM32F303CC: virtual clock and event queue, NVIC, SysTick, RCC, GPIO/EXTI, RTC, ITM
// and the configuration records of the other peripherals. The platform surface (Platform/Inc) is
// implemented on the one Board instance; tests and wristsim drive and inspect it through this class.
#pragma once

#include "stm32f3xx_hal.h"
#include "stm32f3xx_ll_gpio.h"
#include "stm32f3xx_ll_spi.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

constexpr uint64_t kNsPerUs = 1000;
constexpr uint64_t kNsPerMs = 1000 * kNsPerUs;
constexpr uint64_t kNsPerSecond = 1000 * kNsPerMs;

// What a reset of the board starts from; wristsim fills it from the scenario.
struct BoardConfig {
    double lsi_hz = 40000.0;          // the LSI RC oscillator that clocks the RTC
    bool debugger_attached = true;    // a debugger has enabled ITM stimulus port 0
    bool pll_fails_to_lock = false;   // HAL_RCC_OscConfig reports HAL_TIMEOUT for the PLL
    uint64_t loop_pass_cost_ns = 1000; // fixed cost of one superloop pass
};

// Thrown out of the firmware when the watch stops for good: Error_Handler spinning with
// interrupts masked, or a firmware fault the simulator detected (a wait on the tick inside a
// more urgent handler, an interrupt without a handler, SPI2 interrupt without TXE, ...).
struct Halted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PinState {
    uint32_t moder = 0;     // 0 input, 1 output, 2 alternate, 3 analog
    bool open_drain = false;
    uint32_t pull = 0;      // GPIO_NOPULL / GPIO_PULLUP / GPIO_PULLDOWN
    uint32_t speed = 0;     // GPIO_SPEED_FREQ_*
    uint32_t alternate = 0; // AF number
    bool odr = false;       // output data register bit
    bool external_driven = false; // a device model or test drives the pin
    bool external_level = false;
    bool exti_rising = false;
    bool exti_falling = false;
    bool exti_interrupt = false; // the line's interrupt mask bit
};

struct RccState {
    bool hsi_on = true;
    bool lsi_on = false;
    bool pll_on = false;
    uint32_t pll_source = 0;
    uint32_t pll_mul = 0;           // multiplier (2..16), not the register encoding
    uint32_t sysclk_source = RCC_SYSCLKSOURCE_HSI;
    uint32_t ahb_div = 1, apb1_div = 1, apb2_div = 1;
    uint32_t flash_latency = 0;
    bool prefetch = false;
    uint32_t usart1_sel = 0, usart2_sel = 0, i2c1_sel = 0, i2c2_sel = 0, adc12_sel = 0;
    uint32_t rtc_sel = 0;
    std::map<uint32_t, bool> gates; // RCC_GATE_* words opened so far

    uint32_t sysclk_hz() const;
    uint32_t hclk_hz() const;
    uint32_t pclk1_hz() const;
    uint32_t pclk2_hz() const;
    uint32_t apb1_timer_hz() const;
    uint32_t usart_kernel_hz(int n) const; // USART1 or USART2
    uint32_t i2c_kernel_hz(int n) const;   // I2C1 or I2C2
    uint32_t adc12_kernel_hz() const;
};

// Plain binary calendar, decoded from the RTC's BCD registers.
struct Calendar {
    uint8_t year = 0, month = 1, date = 1, weekday = 1;
    uint8_t hour = 0, minute = 0, second = 0;
    std::string text() const; // "YY-MM-DD HH:MM:SS"
};

// Configuration records of the peripherals, as the firmware's init calls left them.
struct PeripheralConfigs {
    std::map<uintptr_t, I2C_InitTypeDef> i2c; // by instance address
    std::map<uintptr_t, uint32_t> i2c_analog_filter, i2c_digital_filter;
    std::map<uintptr_t, UART_InitTypeDef> uart;
    std::map<uintptr_t, DMA_InitTypeDef> dma;
    std::map<uintptr_t, TIM_Base_InitTypeDef> tim_base;
    std::map<uint32_t, TIM_OC_InitTypeDef> tim3_channels; // by TIM_CHANNEL_*
    bool adc1_configured = false;
    ADC_InitTypeDef adc1{};
    ADC_ChannelConfTypeDef adc1_channel{};
    bool spi2_configured = false;
    LL_SPI_InitTypeDef spi2{};
    bool spi2_enabled = false;
};

class Board {
  public:
    // The one instance the platform surface binds to.
    static Board &get();

    // Power-on reset: virtual time 0, every peripheral at its reset state, console cleared.
    void reset(const BoardConfig &config = BoardConfig{});
    const BoardConfig &config() const { return config_; }

    // --- running the firmware ------------------------------------------------------------------
    // Runs the firmware's start-up sequence (App_Start), then loop passes (App_RunPass) until
    // virtual time reaches now()+duration or the watch halts. A pass that ran no branch
    // fast-forwards the clock to the next event. Safe to call again to continue a run.
    void run(uint64_t duration_ns);
    // Runs fn at task level, catching Halted (then halted() tells). Returns false if it halted.
    bool run_task(const std::function<void()> &fn);
    // Runs fn as the body of an interrupt handler of the given priority (pre-emption rules apply:
    // more urgent pending interrupts are taken inside it, less urgent ones wait).
    void run_in_handler(uint32_t priority, const std::function<void()> &fn);
    // Lets virtual time pass at the current execution context, as firmware busy in a platform
    // call would; interrupts that win against the current priority are taken meanwhile.
    void advance(uint64_t ns);

    bool halted() const { return halted_; }
    const std::string &halt_reason() const { return halt_reason_; }
    bool started() const { return started_; }
    uint64_t loop_passes() const { return loop_passes_; }

    // --- time and events -----------------------------------------------------------------------
    uint64_t now() const { return now_ns_; }
    using EventId = uint64_t;
    // Device models schedule their instants here; the callback runs at that virtual time at the
    // pre-emption point where the clock passes it (never inside firmware code between calls).
    EventId schedule(uint64_t at_ns, std::function<void()> fn);
    void cancel(EventId id);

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
    void drive_pin(char port, int pin, bool level);
    void release_pin(char port, int pin);
    bool pin_level(char port, int pin) const; // what the pin carries (output or external/pull)
    const PinState &pin(char port, int pin) const;
    bool exti_pending(int line) const;

    // --- clocks, RTC, console ------------------------------------------------------------------
    const RccState &rcc() const { return rcc_; }
    Calendar rtc_calendar() const;
    uint64_t rtc_alarm_callbacks() const { return rtc_alarm_callbacks_; }
    const std::string &console() const { return console_; }
    void set_console_sink(std::function<void(char)> sink) { console_sink_ = std::move(sink); }
    const PeripheralConfigs &peripherals() const { return periph_; }

  private:
    // ... implementation state (owned by Sim/board)
    BoardConfig config_{};
    bool halted_ = false;
    bool started_ = false;
    std::string halt_reason_;
    uint64_t loop_passes_ = 0;
    uint64_t now_ns_ = 0;
    RccState rcc_{};
    uint64_t rtc_alarm_callbacks_ = 0;
    std::string console_;
    std::function<void(char)> console_sink_;
    PeripheralConfigs periph_{};
};

} // namespace sim

// The firmware's two entry points: the start-up sequence, and one pass of the superloop that
// returns whether any branch ran.
extern "C" void App_Start(void);
extern "C" bool App_RunPass(void);
