// Reset and clock control: the oscillators, the PLL, the bus dividers, the kernel clock selections
// and the peripheral clock gates. The board has no external crystals: HSE and LSE never start.
#include "rcc.h"

#include "board/board.h"

#include <algorithm>

namespace sim {
namespace {

constexpr uint32_t kHsiHz = 8000000;
// The HSI reaches the PLL halved. With the top multiplier of 16 the PLL gives 4 MHz x 16 = 64 MHz.
constexpr uint32_t kPllInputHsiHz = kHsiHz / 2;
// Zero stands for "no clock" throughout the frequency functions here, so a caller that divides by
// a result has to check for it first.
constexpr uint32_t kLseHz = 0; // no crystal fitted
// Start-up and time-out figures of the HAL's waits.
constexpr uint64_t kHseTimeoutNs = 100 * kNsPerMs;
constexpr uint64_t kLseTimeoutNs = 5000 * kNsPerMs;
constexpr uint64_t kPllTimeoutNs = 2 * kNsPerMs;
constexpr uint64_t kPllLockNs = 200 * kNsPerUs;
constexpr uint64_t kLsiStartNs = 85 * kNsPerUs;
constexpr uint64_t kGateCycles = 2; // the read-back after a gate write

// Decodes bits 4 to 7 of the divider word. Fields 0 to 7 mean undivided, and 8 to 15 index the
// table: 0x80 gives field 8 and a divider of 2, 0xB0 gives field 11 and 16. The steps jump from 16
// to 64, so the divider cannot be worked out as a plain shift.
uint32_t ahb_divider(uint32_t hpre_word)
{
    static const uint32_t table[8] = {2, 4, 8, 16, 64, 128, 256, 512};
    const uint32_t field = (hpre_word >> 4) & 0xFu;
    return field < 8 ? 1 : table[field - 8];
}

// Decodes bits 8 to 10. Fields 0 to 3 mean undivided; 0x400 gives field 4 and a divider of 2,
// 0x700 gives field 7 and 16. HAL_RCC_ClockConfig() passes the words of both APB buses through
// here, so both must use this bit position.
uint32_t apb_divider(uint32_t ppre_word)
{
    static const uint32_t table[4] = {2, 4, 8, 16};
    const uint32_t field = (ppre_word >> 8) & 0x7u;
    return field < 4 ? 1 : table[field - 4];
}

// A PLL that is off, or fed by anything but the HSI, yields 0 and not an error. That zero carries
// through sysclk_hz() to the bus and kernel clocks derived from it.
uint32_t pll_output_hz(const RccState &r)
{
    if (!r.pll_on || r.pll_source != RCC_PLLSOURCE_HSI) {
        return 0;
    }
    return kPllInputHsiHz * r.pll_mul;
}

} // namespace

// Follows the selected source back to its oscillator, so a stopped source shows as 0 Hz. The bus
// clocks are worked out from this on demand and not stored, which keeps them in step with the
// dividers.
uint32_t RccState::sysclk_hz() const
{
    switch (sysclk_source) {
    case RCC_SYSCLKSOURCE_HSI:
        return hsi_on ? kHsiHz : 0;
    case RCC_SYSCLKSOURCE_PLLCLK:
        return pll_output_hz(*this);
    default:
        return 0;
    }
}

uint32_t RccState::hclk_hz() const
{
    return sysclk_hz() / ahb_div;
}
uint32_t RccState::pclk1_hz() const
{
    return hclk_hz() / apb1_div;
}
uint32_t RccState::pclk2_hz() const
{
    return hclk_hz() / apb2_div;
}

// With a 64 MHz HCLK and an APB1 divider of 2, PCLK1 is 32 MHz and the timers still run at 64 MHz.
// With a divider of 1 they run at PCLK1 itself.
uint32_t RccState::apb1_timer_hz() const
{
    // The timers run at twice a divided APB clock.
    return apb1_div == 1 ? pclk1_hz() : 2 * pclk1_hz();
}

uint32_t RccState::usart_kernel_hz(int n) const
{
    // The two selections keep their positions from the register word: USART1 in bits 0 and 1,
    // USART2 in bits 16 and 17. Any n other than 1 is taken as USART2.
    const uint32_t sel = n == 1 ? (usart1_sel & 0x3u) : ((usart2_sel >> 16) & 0x3u);
    switch (sel) {
    // Selection 0 is the port's own bus clock, which differs between the two: APB2 for USART1,
    // APB1 for USART2.
    case 0:
        return n == 1 ? pclk2_hz() : pclk1_hz();
    case 1:
        return sysclk_hz();
    case 2:
        return kLseHz;
    default:
        return hsi_on ? kHsiHz : 0;
    }
}

// One bit per port chooses between SYSCLK and the HSI. The HSI choice does not depend on the bus
// dividers, so it stays at 8 MHz when the core clock changes.
uint32_t RccState::i2c_kernel_hz(int n) const
{
    const uint32_t sysclk_bit = n == 1 ? RCC_I2C1CLKSOURCE_SYSCLK : RCC_I2C2CLKSOURCE_SYSCLK;
    const uint32_t sel = n == 1 ? i2c1_sel : i2c2_sel;
    if ((sel & sysclk_bit) != 0) {
        return sysclk_hz();
    }
    return hsi_on ? kHsiHz : 0;
}

uint32_t RccState::adc12_kernel_hz() const
{
    static const uint32_t table[16] = {1,  2,  4,   6,   8,   10,  12,  16,
                                       32, 64, 128, 256, 256, 256, 256, 256};
    // Bit 4 of the field switches the PLL path on and the low four bits pick the divider. Field
    // 0x12 selects table entry 2, a divider of 4, so a 64 MHz PLL gives 16 MHz. Entries 12 to 15
    // repeat 256 to keep the index within the table.
    const uint32_t field = (adc12_sel >> 4) & 0x1Fu;
    if ((field & 0x10u) == 0) {
        return 0; // the PLL path is off; the ADC would take the AHB clock through its own divider
    }
    return pll_output_hz(*this) / table[field & 0xFu];
}

// A gate that was never opened is absent from the map, so it is looked up with find(); operator[]
// would insert an entry and could not be used in a const method.
bool Rcc::rtc_clock_present() const
{
    auto gate = s_.gates.find(RCC_GATE_RTC);
    return s_.rtc_sel == RCC_RTCCLKSOURCE_LSI && s_.lsi_on && gate != s_.gates.end() &&
           gate->second;
}

void Rcc::backup_domain_reset()
{
    // The RTC is reset while its selection and gate still stand, and these are cleared afterwards.
    // Its own reset starts by folding the elapsed time, which reads the calendar's running state.
    board_.rtc().backup_domain_reset();
    s_.gates.erase(RCC_GATE_RTC);
    s_.rtc_sel = RCC_RTCCLKSOURCE_NO_CLK;
}

// Counts the change when the reference is taken, not when a field is assigned. A call that takes
// it and then fails has still counted as a change, which costs a reader of the count no more than
// a recalculation.
RccState &Rcc::write()
{
    board_.note_config_change();
    return s_;
}

} // namespace sim

using sim::Board;

extern "C" {

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef *RCC_OscInitStruct)
{
    Board &b = Board::get();
    b.enter();
    if (RCC_OscInitStruct == nullptr) {
        return HAL_ERROR;
    }
    const RCC_OscInitTypeDef &osc = *RCC_OscInitStruct;
    sim::RccState &r = b.clocks().write();
    // Worked out before any field changes. The HSI feeds the core directly or through the PLL, and
    // in both cases switching it off is refused below.
    const bool hsi_feeds_core =
        r.sysclk_source == RCC_SYSCLKSOURCE_HSI ||
        (r.sysclk_source == RCC_SYSCLKSOURCE_PLLCLK && r.pll_source == RCC_PLLSOURCE_HSI);

    if ((osc.OscillatorType & RCC_OSCILLATORTYPE_HSE) != 0 && osc.HSEState != RCC_HSE_OFF) {
        // The full 100 ms wait is charged before giving up. This test comes first, so a request
        // that combines the HSE with other oscillators or the PLL changes none of them.
        b.charge(sim::kHseTimeoutNs);
        return HAL_TIMEOUT;
    }
    if ((osc.OscillatorType & RCC_OSCILLATORTYPE_HSI) != 0) {
        if (osc.HSIState == RCC_HSI_OFF) {
            if (hsi_feeds_core) {
                return HAL_ERROR;
            }
            r.hsi_on = false;
        } else {
            r.hsi_on = true;
        }
    }
    if ((osc.OscillatorType & RCC_OSCILLATORTYPE_LSI) != 0) {
        const bool on = osc.LSIState != RCC_LSI_OFF;
        // Start-up time is charged on a change from off to on, so asking again for a running LSI
        // costs nothing.
        if (on && !r.lsi_on) {
            b.charge(sim::kLsiStartNs);
        }
        r.lsi_on = on;
        // The LSI is one of the conditions of rtc_clock_present(), so the board is told after
        // lsi_on has its new value.
        b.rcc_gate_changed();
    }
    if ((osc.OscillatorType & RCC_OSCILLATORTYPE_LSE) != 0 && osc.LSEState != RCC_LSE_OFF) {
        b.charge(sim::kLseTimeoutNs);
        // HSI and LSI changes from the same request have already been made and stay in force; the
        // PLL part is not reached.
        return HAL_TIMEOUT;
    }
    switch (osc.PLL.PLLState) {
    case RCC_PLL_NONE:
        break;
    case RCC_PLL_ON: {
        if (r.sysclk_source == RCC_SYSCLKSOURCE_PLLCLK) {
            return HAL_ERROR; // the PLL cannot be reconfigured while it clocks the core
        }
        // The PLL is off while its source and multiplier change, and pll_on returns only after the
        // lock time. A timeout below therefore leaves it off with the new settings stored.
        r.pll_on = false;
        r.pll_source = osc.PLL.PLLSource;
        // The register field counts from a multiplier of 2: field 0 gives 2 and field 14 gives 16.
        // Field 15 would come to 17 and is held at 16.
        r.pll_mul = std::min<uint32_t>(((osc.PLL.PLLMUL >> 18) & 0xFu) + 2, 16);
        if (r.pll_source != RCC_PLLSOURCE_HSI || !r.hsi_on || b.config().pll_fails_to_lock) {
            b.charge(sim::kPllTimeoutNs);
            return HAL_TIMEOUT;
        }
        b.charge(sim::kPllLockNs);
        r.pll_on = true;
        break;
    }
    case RCC_PLL_OFF:
        if (r.sysclk_source == RCC_SYSCLKSOURCE_PLLCLK) {
            return HAL_ERROR;
        }
        r.pll_on = false;
        break;
    default:
        return HAL_ERROR;
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef *RCC_ClkInitStruct, uint32_t FLatency)
{
    Board &b = Board::get();
    b.enter();
    if (RCC_ClkInitStruct == nullptr || FLatency > FLASH_LATENCY_2) {
        return HAL_ERROR;
    }
    const RCC_ClkInitTypeDef &clk = *RCC_ClkInitStruct;
    sim::RccState &r = b.clocks().write();
    // More wait states go in before the clock rises, fewer after it falls.
    if (FLatency > r.flash_latency) {
        // Going from 0 to 2 wait states takes effect here, ahead of the source switch; going from
        // 2 to 0 waits for the second test further down.
        r.flash_latency = FLatency;
    }
    if ((clk.ClockType & RCC_CLOCKTYPE_HCLK) != 0) {
        r.ahb_div = sim::ahb_divider(clk.AHBCLKDivider);
    }
    if ((clk.ClockType & RCC_CLOCKTYPE_SYSCLK) != 0) {
        // The new source must already be running. Otherwise sysclk_hz() would return 0 and the
        // buses and SystemCoreClock would follow it to zero.
        switch (clk.SYSCLKSource) {
        case RCC_SYSCLKSOURCE_HSI:
            if (!r.hsi_on) {
                return HAL_ERROR;
            }
            break;
        case RCC_SYSCLKSOURCE_PLLCLK:
            if (!r.pll_on) {
                return HAL_ERROR;
            }
            break;
        default:
            return HAL_ERROR; // no HSE on this board
        }
        r.sysclk_source = clk.SYSCLKSource;
    }
    // A refused clock source returns before this point, so the wait states are not lowered for a
    // switch that did not happen.
    if (FLatency < r.flash_latency) {
        r.flash_latency = FLatency;
    }
    if ((clk.ClockType & RCC_CLOCKTYPE_PCLK1) != 0) {
        r.apb1_div = sim::apb_divider(clk.APB1CLKDivider);
    }
    if ((clk.ClockType & RCC_CLOCKTYPE_PCLK2) != 0) {
        r.apb2_div = sim::apb_divider(clk.APB2CLKDivider);
    }
    // This is HCLK and not SYSCLK, so it has to be computed after the AHB divider and the source
    // are in place. A 64 MHz PLL with an AHB divider of 2 gives 32 MHz.
    SystemCoreClock = r.hclk_hz();
    // The HAL reprograms SysTick for the new core clock: the millisecond starts afresh.
    if (b.hal_tick_running()) {
        b.start_systick();
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef *PeriphClkInit)
{
    Board &b = Board::get();
    b.enter();
    if (PeriphClkInit == nullptr) {
        return HAL_ERROR;
    }
    const RCC_PeriphCLKInitTypeDef &p = *PeriphClkInit;
    sim::RccState &r = b.clocks().write();
    const uint32_t sel = p.PeriphClockSelection;
    if ((sel & RCC_PERIPHCLK_RTC) != 0) {
        // Changing the RTC's source resets the backup domain, the RTC with it.
        if (r.rtc_sel != RCC_RTCCLKSOURCE_NO_CLK && r.rtc_sel != p.RTCClockSelection) {
            // The reset clears rtc_sel through the same state that r refers to, so the new
            // selection must be stored after it. It also removes the RTC gate, and
            // rtc_clock_present() stays false until the gate is opened again. Selecting the
            // current source again skips the reset.
            b.clocks().backup_domain_reset();
        }
        r.rtc_sel = p.RTCClockSelection;
        b.rcc_gate_changed();
    }
    if ((sel & RCC_PERIPHCLK_USART1) != 0) {
        r.usart1_sel = p.Usart1ClockSelection;
    }
    if ((sel & RCC_PERIPHCLK_USART2) != 0) {
        r.usart2_sel = p.Usart2ClockSelection;
    }
    if ((sel & RCC_PERIPHCLK_I2C1) != 0) {
        r.i2c1_sel = p.I2c1ClockSelection;
    }
    if ((sel & RCC_PERIPHCLK_I2C2) != 0) {
        r.i2c2_sel = p.I2c2ClockSelection;
    }
    if ((sel & RCC_PERIPHCLK_ADC12) != 0) {
        r.adc12_sel = p.Adc12ClockSelection;
    }
    return HAL_OK;
}

void HAL_RCC_GateEnable(uint32_t gate)
{
    Board &b = Board::get();
    b.enter();
    b.clocks().write().gates[gate] = true;
    // The RTC gate decides whether the calendar counts, so the board is told of it; the other
    // gates are just recorded.
    if (gate == RCC_GATE_RTC) {
        b.rcc_gate_changed();
    }
    b.charge_cycles(sim::kGateCycles);
}

void LL_AHB1_GRP1_EnableClock(uint32_t Periphs)
{
    // Each set bit opens its gate through a separate call with its own charge: a mask of 0x5 opens
    // bits 0 and 2 and costs four cycles. A mask of 0 does nothing.
    for (uint32_t bit = 0; bit < 32; bit++) {
        if ((Periphs & (1u << bit)) != 0) {
            HAL_RCC_GateEnable(RCC_GATE(RCC_GATE_AHB, bit));
        }
    }
}

void LL_APB1_GRP1_EnableClock(uint32_t Periphs)
{
    for (uint32_t bit = 0; bit < 32; bit++) {
        if ((Periphs & (1u << bit)) != 0) {
            HAL_RCC_GateEnable(RCC_GATE(RCC_GATE_APB1, bit));
        }
    }
}

} // extern "C"
