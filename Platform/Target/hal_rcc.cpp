// Reset and clock control: oscillators and PLL, the bus clocks with the flash wait states, the
// peripherals' kernel clocks, the RTC clock in the backup domain, and the clock gates.
#include "target_internal.h"

#include "stm32f3xx_ll_bus.h"

namespace {

// Oscillator start-up and stop bounds, in ms of the tick.
constexpr uint32_t HSI_TIMEOUT_MS = 2;
constexpr uint32_t HSE_TIMEOUT_MS = 100;
constexpr uint32_t LSI_TIMEOUT_MS = 2;
constexpr uint32_t LSE_TIMEOUT_MS = 5000;
constexpr uint32_t PLL_TIMEOUT_MS = 2;
constexpr uint32_t CLOCKSWITCH_TIMEOUT_MS = 5000;
constexpr uint32_t DBP_TIMEOUT_MS = 100;

constexpr uint32_t SWS_HSI = 0x0U;
constexpr uint32_t SWS_HSE = 0x1U;
constexpr uint32_t SWS_PLL = 0x2U;
constexpr uint32_t PLLMUL_MIN = 2;
constexpr uint32_t PLLMUL_MAX = 16;

// HPRE 0xxx divides by 1, 1000..1111 by 2, 4, 8, 16, 64, 128, 256, 512: as shifts.
constexpr uint8_t AHB_SHIFT[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
// PPREx 0xx divides by 1, 100..111 by 2, 4, 8, 16.
constexpr uint8_t APB_SHIFT[8] = {0, 0, 0, 0, 1, 2, 3, 4};

uint32_t pll_hz(void)
{
    const uint32_t cfgr = RCC->CFGR;
    uint32_t mul = ((cfgr & RCC_CFGR_PLLMUL) >> RCC_CFGR_PLLMUL_Pos) + PLLMUL_MIN;
    if (mul > PLLMUL_MAX) {
        mul = PLLMUL_MAX;
    }
    if ((cfgr & RCC_CFGR_PLLSRC) == 0U) {
        return (HSI_VALUE / 2U) * mul;
    }
    const uint32_t prediv = (RCC->CFGR2 & RCC_CFGR2_PREDIV) + 1U;
    return (HSE_VALUE / prediv) * mul;
}

uint32_t gate_register_bits(uint32_t gate, reg32 *&reg)
{
    switch (gate >> 8) {
    case RCC_GATE_AHB:
        reg = &RCC->AHBENR;
        break;
    case RCC_GATE_APB1:
        reg = &RCC->APB1ENR;
        break;
    case RCC_GATE_APB2:
        reg = &RCC->APB2ENR;
        break;
    default:
        reg = &RCC->BDCR;
        break;
    }
    return 1UL << (gate & 0x1FU);
}

// Of two PPREx field values, the one that divides more: codes 0xx all divide by 1, and from 100
// on each code divides by twice the one below.
uint32_t slower_apb(uint32_t a, uint32_t b)
{
    return (a > b) ? a : b;
}

HAL_StatusTypeDef wait_flag(const reg32 &reg, uint32_t flag, bool set, uint32_t timeout_ms)
{
    return wait_for([&] { return ((reg & flag) != 0U) == set; }, timeout_ms);
}

HAL_StatusTypeDef configure_hsi(const RCC_OscInitTypeDef &osc)
{
    const bool hsi_drives_sysclk = ((RCC->CFGR & RCC_CFGR_SWS) >> RCC_CFGR_SWS_Pos) == SWS_HSI;
    const bool hsi_drives_pll = ((RCC->CFGR & RCC_CFGR_SWS) >> RCC_CFGR_SWS_Pos) == SWS_PLL &&
                                (RCC->CFGR & RCC_CFGR_PLLSRC) == 0U;
    if (osc.HSIState == RCC_HSI_OFF) {
        if (hsi_drives_sysclk || hsi_drives_pll) {
            return HAL_ERROR;
        }
        RCC->CR &= ~RCC_CR_HSION;
        return wait_flag(RCC->CR, RCC_CR_HSIRDY, false, HSI_TIMEOUT_MS);
    }
    RCC->CR |= RCC_CR_HSION;
    if (wait_flag(RCC->CR, RCC_CR_HSIRDY, true, HSI_TIMEOUT_MS) != HAL_OK) {
        return HAL_TIMEOUT;
    }
    modify_reg(RCC->CR, RCC_CR_HSITRIM,
               (osc.HSICalibrationValue << RCC_CR_HSITRIM_Pos) & RCC_CR_HSITRIM);
    return HAL_OK;
}

HAL_StatusTypeDef configure_pll(const RCC_PLLInitTypeDef &pll, uint32_t hse_prediv)
{
    if (pll.PLLState == RCC_PLL_NONE) {
        return HAL_OK;
    }
    // The PLL cannot be reconfigured while it clocks the core.
    if (((RCC->CFGR & RCC_CFGR_SWS) >> RCC_CFGR_SWS_Pos) == SWS_PLL) {
        return HAL_ERROR;
    }
    RCC->CR &= ~RCC_CR_PLLON;
    if (wait_flag(RCC->CR, RCC_CR_PLLRDY, false, PLL_TIMEOUT_MS) != HAL_OK) {
        return HAL_TIMEOUT;
    }
    if (pll.PLLState != RCC_PLL_ON) {
        return HAL_OK;
    }
    if (pll.PLLSource == RCC_PLLSOURCE_HSE) {
        modify_reg(RCC->CFGR2, RCC_CFGR2_PREDIV, hse_prediv & RCC_CFGR2_PREDIV);
    }
    modify_reg(RCC->CFGR, RCC_CFGR_PLLSRC | RCC_CFGR_PLLXTPRE | RCC_CFGR_PLLMUL,
               (pll.PLLSource & RCC_CFGR_PLLSRC) | (pll.PLLMUL & RCC_CFGR_PLLMUL));
    RCC->CR |= RCC_CR_PLLON;
    return wait_flag(RCC->CR, RCC_CR_PLLRDY, true, PLL_TIMEOUT_MS);
}

// The RTC clock source can be changed only by a backup domain reset, which also stops the
// calendar; the other BDCR settings (the LSE) are restored after it.
HAL_StatusTypeDef configure_rtc_clock(uint32_t source)
{
    if (target_backup_domain_access() != HAL_OK) {
        return HAL_TIMEOUT;
    }
    const uint32_t current = RCC->BDCR & RCC_BDCR_RTCSEL;
    if ((current != RCC_RTCCLKSOURCE_NO_CLK) && (current != (source & RCC_BDCR_RTCSEL))) {
        const uint32_t kept = RCC->BDCR & ~RCC_BDCR_RTCSEL;
        RCC->BDCR |= RCC_BDCR_BDRST;
        RCC->BDCR &= ~RCC_BDCR_BDRST;
        RCC->BDCR = kept;
        if ((kept & RCC_BDCR_LSEON) != 0U &&
            wait_flag(RCC->BDCR, RCC_BDCR_LSERDY, true, LSE_TIMEOUT_MS) != HAL_OK) {
            return HAL_TIMEOUT;
        }
    }
    modify_reg(RCC->BDCR, RCC_BDCR_RTCSEL, source & RCC_BDCR_RTCSEL);
    return HAL_OK;
}

} // namespace

uint32_t target_sysclk_hz(void)
{
    switch ((RCC->CFGR & RCC_CFGR_SWS) >> RCC_CFGR_SWS_Pos) {
    case SWS_HSE:
        return HSE_VALUE;
    case SWS_PLL:
        return pll_hz();
    default:
        return HSI_VALUE;
    }
}

uint32_t target_hclk_hz(void)
{
    return target_sysclk_hz() >> AHB_SHIFT[(RCC->CFGR & RCC_CFGR_HPRE) >> RCC_CFGR_HPRE_Pos];
}

uint32_t target_pclk1_hz(void)
{
    return target_hclk_hz() >> APB_SHIFT[(RCC->CFGR & RCC_CFGR_PPRE1) >> RCC_CFGR_PPRE1_Pos];
}

uint32_t target_pclk2_hz(void)
{
    return target_hclk_hz() >> APB_SHIFT[(RCC->CFGR & RCC_CFGR_PPRE2) >> RCC_CFGR_PPRE2_Pos];
}

HAL_StatusTypeDef target_backup_domain_access(void)
{
    HAL_RCC_GateEnable(RCC_GATE_PWR);
    PWR->CR |= PWR_CR_DBP;
    return wait_flag(PWR->CR, PWR_CR_DBP, true, DBP_TIMEOUT_MS);
}

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef *RCC_OscInitStruct)
{
    if (RCC_OscInitStruct == nullptr) {
        return HAL_ERROR;
    }
    const RCC_OscInitTypeDef &osc = *RCC_OscInitStruct;

    if ((osc.OscillatorType & RCC_OSCILLATORTYPE_HSE) != 0U) {
        // The board has no crystal: the HSE can only be kept off.
        if (osc.HSEState != RCC_HSE_OFF) {
            return HAL_ERROR;
        }
        RCC->CR &= ~(RCC_CR_HSEON | RCC_CR_HSEBYP);
        if (wait_flag(RCC->CR, RCC_CR_HSERDY, false, HSE_TIMEOUT_MS) != HAL_OK) {
            return HAL_TIMEOUT;
        }
    }
    if ((osc.OscillatorType & RCC_OSCILLATORTYPE_HSI) != 0U) {
        const HAL_StatusTypeDef status = configure_hsi(osc);
        if (status != HAL_OK) {
            return status;
        }
    }
    if ((osc.OscillatorType & RCC_OSCILLATORTYPE_LSI) != 0U) {
        const bool on = osc.LSIState != RCC_LSI_OFF;
        if (on) {
            RCC->CSR |= RCC_CSR_LSION;
        } else {
            RCC->CSR &= ~RCC_CSR_LSION;
        }
        if (wait_flag(RCC->CSR, RCC_CSR_LSIRDY, on, LSI_TIMEOUT_MS) != HAL_OK) {
            return HAL_TIMEOUT;
        }
    }
    if ((osc.OscillatorType & RCC_OSCILLATORTYPE_LSE) != 0U) {
        if (osc.LSEState != RCC_LSE_OFF) {
            return HAL_ERROR;
        }
        if (target_backup_domain_access() != HAL_OK) {
            return HAL_TIMEOUT;
        }
        RCC->BDCR &= ~RCC_BDCR_LSEON;
        if (wait_flag(RCC->BDCR, RCC_BDCR_LSERDY, false, LSE_TIMEOUT_MS) != HAL_OK) {
            return HAL_TIMEOUT;
        }
    }
    return configure_pll(osc.PLL, osc.HSEPredivValue);
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef *RCC_ClkInitStruct, uint32_t FLatency)
{
    if ((RCC_ClkInitStruct == nullptr) || (FLatency > FLASH_LATENCY_2)) {
        return HAL_ERROR;
    }
    const RCC_ClkInitTypeDef &clk = *RCC_ClkInitStruct;

    // More wait states go in before the clock rises, fewer only after it has fallen.
    if (FLatency > (FLASH->ACR & FLASH_ACR_LATENCY)) {
        modify_reg(FLASH->ACR, FLASH_ACR_LATENCY, FLatency);
        if ((FLASH->ACR & FLASH_ACR_LATENCY) != FLatency) {
            return HAL_ERROR;
        }
    }

    if ((clk.ClockType & RCC_CLOCKTYPE_HCLK) != 0U) {
        modify_reg(RCC->CFGR, RCC_CFGR_HPRE, clk.AHBCLKDivider & RCC_CFGR_HPRE);
    }

    // The APB dividers go in before the switch, each at the slower of its current and its new
    // setting, so that neither bus runs above its limit on either side of the switch (APB1 at
    // most 36 MHz); the new settings follow the switch.
    const uint32_t ppre1 = clk.APB1CLKDivider & RCC_CFGR_PPRE1;
    // The APB2 divider uses the APB1 encoding three bits higher.
    const uint32_t ppre2 = (clk.APB2CLKDivider << 3) & RCC_CFGR_PPRE2;
    if ((clk.ClockType & RCC_CLOCKTYPE_PCLK1) != 0U) {
        modify_reg(RCC->CFGR, RCC_CFGR_PPRE1, slower_apb(RCC->CFGR & RCC_CFGR_PPRE1, ppre1));
    }
    if ((clk.ClockType & RCC_CLOCKTYPE_PCLK2) != 0U) {
        modify_reg(RCC->CFGR, RCC_CFGR_PPRE2, slower_apb(RCC->CFGR & RCC_CFGR_PPRE2, ppre2));
    }

    if ((clk.ClockType & RCC_CLOCKTYPE_SYSCLK) != 0U) {
        uint32_t ready_flag = RCC_CR_HSIRDY;
        if (clk.SYSCLKSource == RCC_SYSCLKSOURCE_HSE) {
            ready_flag = RCC_CR_HSERDY;
        } else if (clk.SYSCLKSource == RCC_SYSCLKSOURCE_PLLCLK) {
            ready_flag = RCC_CR_PLLRDY;
        }
        if ((RCC->CR & ready_flag) == 0U) {
            return HAL_ERROR;
        }
        modify_reg(RCC->CFGR, RCC_CFGR_SW, clk.SYSCLKSource & RCC_CFGR_SW);
        const uint32_t wanted = (clk.SYSCLKSource & RCC_CFGR_SW) << RCC_CFGR_SWS_Pos;
        if (wait_for([&] { return (RCC->CFGR & RCC_CFGR_SWS) == wanted; },
                     CLOCKSWITCH_TIMEOUT_MS) != HAL_OK) {
            return HAL_TIMEOUT;
        }
    }

    if (FLatency < (FLASH->ACR & FLASH_ACR_LATENCY)) {
        modify_reg(FLASH->ACR, FLASH_ACR_LATENCY, FLatency);
        if ((FLASH->ACR & FLASH_ACR_LATENCY) != FLatency) {
            return HAL_ERROR;
        }
    }

    if ((clk.ClockType & RCC_CLOCKTYPE_PCLK1) != 0U) {
        modify_reg(RCC->CFGR, RCC_CFGR_PPRE1, ppre1);
    }
    if ((clk.ClockType & RCC_CLOCKTYPE_PCLK2) != 0U) {
        modify_reg(RCC->CFGR, RCC_CFGR_PPRE2, ppre2);
    }

    SystemCoreClock = target_hclk_hz();
    return target_init_tick(TICK_INT_PRIORITY);
}

HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef *PeriphClkInit)
{
    if (PeriphClkInit == nullptr) {
        return HAL_ERROR;
    }
    const RCC_PeriphCLKInitTypeDef &sel = *PeriphClkInit;

    if ((sel.PeriphClockSelection & RCC_PERIPHCLK_RTC) != 0U) {
        const HAL_StatusTypeDef status = configure_rtc_clock(sel.RTCClockSelection);
        if (status != HAL_OK) {
            return status;
        }
    }
    if ((sel.PeriphClockSelection & RCC_PERIPHCLK_USART1) != 0U) {
        modify_reg(RCC->CFGR3, RCC_CFGR3_USART1SW, sel.Usart1ClockSelection & RCC_CFGR3_USART1SW);
    }
    if ((sel.PeriphClockSelection & RCC_PERIPHCLK_USART2) != 0U) {
        modify_reg(RCC->CFGR3, RCC_CFGR3_USART2SW, sel.Usart2ClockSelection & RCC_CFGR3_USART2SW);
    }
    if ((sel.PeriphClockSelection & RCC_PERIPHCLK_I2C1) != 0U) {
        modify_reg(RCC->CFGR3, RCC_CFGR3_I2C1SW, sel.I2c1ClockSelection & RCC_CFGR3_I2C1SW);
    }
    if ((sel.PeriphClockSelection & RCC_PERIPHCLK_I2C2) != 0U) {
        modify_reg(RCC->CFGR3, RCC_CFGR3_I2C2SW, sel.I2c2ClockSelection & RCC_CFGR3_I2C2SW);
    }
    if ((sel.PeriphClockSelection & RCC_PERIPHCLK_ADC12) != 0U) {
        modify_reg(RCC->CFGR2, RCC_CFGR2_ADC12PRES, sel.Adc12ClockSelection & RCC_CFGR2_ADC12PRES);
    }
    return HAL_OK;
}

void HAL_RCC_GateEnable(uint32_t gate)
{
    // A write to RCC_BDCR is lost unless the backup domain is open for writing.
    if ((gate >> 8) == RCC_GATE_BDCR) {
        (void)target_backup_domain_access();
    }
    reg32 *reg = nullptr;
    const uint32_t bit = gate_register_bits(gate, reg);
    *reg |= bit;
    // The read-back makes the enable take effect before the peripheral is touched.
    volatile uint32_t settle = *reg & bit;
    (void)settle;
}

void LL_AHB1_GRP1_EnableClock(uint32_t Periphs)
{
    RCC->AHBENR |= Periphs;
    volatile uint32_t settle = RCC->AHBENR & Periphs;
    (void)settle;
}

void LL_APB1_GRP1_EnableClock(uint32_t Periphs)
{
    RCC->APB1ENR |= Periphs;
    volatile uint32_t settle = RCC->APB1ENR & Periphs;
    (void)settle;
}
