// Reset and clock control of the simulated chip: the oscillators, the PLL, the bus dividers, the
// kernel clock selections and the peripheral clock gates. The board owns the one instance
// (Board::clocks()); the firmware reaches it through the HAL's RCC calls, which are its register
// interface. Every change to it counts as a configuration change of the board, so a peripheral
// model may keep what it worked out from the clock tree while Board::config_changes() stays.
#pragma once

#include "stm32f3xx_hal.h"

#include <cstdint>
#include <map>

namespace sim {

class Board;

// The clock tree as the firmware's RCC calls left it.
struct RccState {
    bool hsi_on = true;
    bool lsi_on = false;
    bool pll_on = false;
    uint32_t pll_source = 0;
    uint32_t pll_mul = 0; // multiplier (2..16), not the register encoding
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

class Rcc {
  public:
    explicit Rcc(Board &board) : board_(board) {}

    void reset() { s_ = RccState{}; } // power-on: the core on HSI, every gate closed
    const RccState &state() const { return s_; }
    // The RTC's clock: the LSI on, selected for the RTC and its gate open.
    bool rtc_clock_present() const;
    // The backup domain's reset takes the RTC's clock selection and gate with it.
    void backup_domain_reset();

  private:
    friend HAL_StatusTypeDef(::HAL_Init)(void);
    friend HAL_StatusTypeDef(::HAL_RCC_OscConfig)(RCC_OscInitTypeDef *);
    friend HAL_StatusTypeDef(::HAL_RCC_ClockConfig)(RCC_ClkInitTypeDef *, uint32_t);
    friend HAL_StatusTypeDef(::HAL_RCCEx_PeriphCLKConfig)(RCC_PeriphCLKInitTypeDef *);
    friend void(::HAL_RCC_GateEnable)(uint32_t);
    RccState &write(); // the register state, for a change that the board counts

    Board &board_;
    RccState s_{};
};

} // namespace sim
