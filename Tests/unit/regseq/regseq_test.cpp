// Register sequences of the chip HAL and the panel's byte path, on the recording register model:
// the clock tree against the flash wait states and the bus limits, the calendar's write
// protection and initialisation mode, the alarm handler's status write, the I2C buses' timing
// and filters, and the panel lines against the SPI2 shifter.
#include "chip_model.h"

#include "LCD_1inch28.h"
#include "stm32f3xx_ll_spi.h"
#include "target_internal.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>

using regmodel::address_of;
using regmodel::Chip;
using regmodel::Write;

namespace {

std::string breaches()
{
    std::ostringstream out;
    for (const regmodel::Breach &b : Chip::get().breaches()) {
        const Write &w = Chip::get().log()[std::min(b.at, Chip::get().log().size() - 1)];
        out << "  write #" << b.at << " (0x" << std::hex << w.address << " <- 0x" << w.value
            << std::dec << "): " << b.rule << "\n";
    }
    return out.str();
}

class RegisterSequence : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Chip::get().reset();
        SystemCoreClock = HSI_VALUE;
    }
    void TearDown() override { Chip::get().reset(); }
};

// --- Clock tree ---------------------------------------------------------------------------------

RCC_OscInitTypeDef board_oscillators()
{
    RCC_OscInitTypeDef osc = {};
    osc.OscillatorType = RCC_OSCILLATORTYPE_HSI | RCC_OSCILLATORTYPE_LSI;
    osc.HSIState = RCC_HSI_ON;
    osc.HSICalibrationValue = RCC_HSICALIBRATION_DEFAULT;
    osc.LSIState = RCC_LSI_ON;
    osc.PLL.PLLState = RCC_PLL_ON;
    osc.PLL.PLLSource = RCC_PLLSOURCE_HSI;
    osc.PLL.PLLMUL = RCC_PLL_MUL16;
    return osc;
}

RCC_ClkInitTypeDef bus_clocks(uint32_t source, uint32_t apb1, uint32_t apb2)
{
    RCC_ClkInitTypeDef clk = {};
    clk.ClockType =
        RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
    clk.SYSCLKSource = source;
    clk.AHBCLKDivider = RCC_SYSCLK_DIV1;
    clk.APB1CLKDivider = apb1;
    clk.APB2CLKDivider = apb2;
    return clk;
}

// The board's clock tree (HSI / 2 x 16 = 64 MHz, APB1 / 2, two wait states) and the way back
// down to the bare HSI: at no write may the flash be too slow for SYSCLK or a bus above its limit.
TEST_F(RegisterSequence, ClockChangesKeepFlashAndBusesWithinLimits)
{
    RCC_OscInitTypeDef osc = board_oscillators();
    ASSERT_EQ(HAL_RCC_OscConfig(&osc), HAL_OK);
    RCC_ClkInitTypeDef up = bus_clocks(RCC_SYSCLKSOURCE_PLLCLK, RCC_HCLK_DIV2, RCC_HCLK_DIV1);
    ASSERT_EQ(HAL_RCC_ClockConfig(&up, FLASH_LATENCY_2), HAL_OK);
    EXPECT_EQ(SystemCoreClock, 64000000U);
    EXPECT_EQ(target_pclk1_hz(), 32000000U);
    EXPECT_EQ(target_pclk2_hz(), 64000000U);
    EXPECT_TRUE(Chip::get().breaches().empty()) << "going up:\n" << breaches();

    const uintptr_t cfgr = address_of(RCC->CFGR);
    const size_t wait_states = Chip::get().find(address_of(FLASH->ACR), [](const Write &w) {
        return (w.after & FLASH_ACR_LATENCY) == FLASH_LATENCY_2;
    });
    const size_t to_pll = Chip::get().find(
        cfgr, [](const Write &w) { return (w.after & RCC_CFGR_SW) == RCC_SYSCLKSOURCE_PLLCLK; });
    ASSERT_LT(to_pll, Chip::get().log().size());
    EXPECT_LT(wait_states, to_pll) << "two wait states before the PLL drives SYSCLK";
    EXPECT_EQ(Chip::get().log()[to_pll].after & RCC_CFGR_PPRE1, RCC_HCLK_DIV2)
        << "APB1 / 2 already set when SYSCLK switches to 64 MHz";

    Chip::get().reset();
    FLASH->ACR = FLASH_LATENCY_2;
    RCC->CR = RCC_CR_HSION | RCC_CR_PLLON;
    RCC->CFGR = RCC_SYSCLKSOURCE_PLLCLK | (14U << RCC_CFGR_PLLMUL_Pos) | RCC_HCLK_DIV2;
    const size_t before = Chip::get().log().size();
    RCC_ClkInitTypeDef down = bus_clocks(RCC_SYSCLKSOURCE_HSI, RCC_HCLK_DIV1, RCC_HCLK_DIV1);
    ASSERT_EQ(HAL_RCC_ClockConfig(&down, FLASH_LATENCY_0), HAL_OK);
    EXPECT_EQ(SystemCoreClock, HSI_VALUE);
    EXPECT_EQ(target_pclk1_hz(), HSI_VALUE);
    EXPECT_EQ(FLASH->ACR & FLASH_ACR_LATENCY, FLASH_LATENCY_0);
    EXPECT_GT(Chip::get().log().size(), before);
    EXPECT_TRUE(Chip::get().breaches().empty()) << "going down:\n" << breaches();
}

// --- Calendar -----------------------------------------------------------------------------------

void init_calendar(RTC_HandleTypeDef &hrtc)
{
    hrtc = {};
    hrtc.Instance = RTC;
    hrtc.Init.HourFormat = RTC_HOURFORMAT_24;
    hrtc.Init.AsynchPrediv = 127;
    hrtc.Init.SynchPrediv = 311;
    hrtc.Init.OutPut = RTC_OUTPUT_DISABLE;
    hrtc.Init.OutPutPolarity = RTC_OUTPUT_POLARITY_HIGH;
    hrtc.Init.OutPutType = RTC_OUTPUT_TYPE_OPENDRAIN;
    ASSERT_EQ(HAL_RTC_Init(&hrtc), HAL_OK);
}

// Initialisation, setting the clock and the per-second alarm as the watch starts: each register
// write lands (none is refused by the protection or outside initialisation mode), and each
// operation leaves the calendar protected and running.
TEST_F(RegisterSequence, CalendarWritesUnlockedAndInInitialisationMode)
{
    RTC_HandleTypeDef hrtc;
    init_calendar(hrtc);
    EXPECT_FALSE(Chip::get().rtc_unlocked());
    EXPECT_EQ(RTC->PRER, (127U << RTC_PRER_PREDIV_A_Pos) | 311U);

    RTC_TimeTypeDef time = {};
    time.Hours = 0x14;
    time.Minutes = 0x40;
    time.Seconds = 0x20;
    ASSERT_EQ(HAL_RTC_SetTime(&hrtc, &time, RTC_FORMAT_BCD), HAL_OK);
    EXPECT_FALSE(Chip::get().rtc_unlocked());
    RTC_DateTypeDef date = {};
    date.WeekDay = RTC_WEEKDAY_MONDAY;
    date.Month = RTC_MONTH_MAY;
    date.Date = 0x21;
    date.Year = 0x24;
    ASSERT_EQ(HAL_RTC_SetDate(&hrtc, &date, RTC_FORMAT_BCD), HAL_OK);
    EXPECT_FALSE(Chip::get().rtc_unlocked());
    RTC_AlarmTypeDef alarm = {};
    alarm.AlarmMask = RTC_ALARMMASK_ALL;
    alarm.AlarmSubSecondMask = RTC_ALARMSUBSECONDMASK_ALL;
    alarm.AlarmDateWeekDay = 1;
    alarm.Alarm = RTC_ALARM_A;
    ASSERT_EQ(HAL_RTC_SetAlarm_IT(&hrtc, &alarm, RTC_FORMAT_BCD), HAL_OK);
    EXPECT_FALSE(Chip::get().rtc_unlocked());

    EXPECT_TRUE(Chip::get().breaches().empty()) << breaches();
    EXPECT_EQ(RTC->TR, 0x144020U);
    EXPECT_EQ(RTC->DR & RTC_DR_RESERVED_MASK, 0x24U << 16 | 0x05U << 8 | 0x21U | 1U << 13);
    EXPECT_EQ(RTC->ISR & (RTC_ISR_INIT | RTC_ISR_INITF), 0U) << "the calendar runs again";
    EXPECT_NE(RTC->CR & RTC_CR_ALRAE, 0U);
}

// The alarm interrupt pre-empts everything, also code that holds the calendar in initialisation
// mode: its write that clears the alarm flag must leave the mode as it found it.
TEST_F(RegisterSequence, AlarmHandlerKeepsInitialisationMode)
{
    RTC_HandleTypeDef hrtc;
    init_calendar(hrtc);
    RTC->WPR = RTC_WPR_KEY1;
    RTC->WPR = RTC_WPR_KEY2;
    RTC->CR |= RTC_CR_ALRAIE | RTC_CR_ALRAE;
    RTC->ISR = RTC_ISR_KEEP_FLAGS | RTC_ISR_INIT; // a clock setting in progress
    Chip::get().poke(address_of(RTC->ISR), RTC->ISR | RTC_ISR_ALRAF);

    HAL_RTC_AlarmIRQHandler(&hrtc);

    EXPECT_EQ(RTC->ISR & RTC_ISR_ALRAF, 0U) << "the alarm flag is cleared";
    EXPECT_NE(RTC->ISR & RTC_ISR_INIT, 0U) << "initialisation mode survives the handler";
    EXPECT_NE(RTC->ISR & RTC_ISR_INITF, 0U);
    EXPECT_TRUE(Chip::get().breaches().empty()) << breaches();
}

// --- I2C ----------------------------------------------------------------------------------------

// Both buses as the board sets them up, twice: the second pass finds the peripherals enabled.
TEST_F(RegisterSequence, I2cTimingAndFiltersOnlyWhileDisabled)
{
    struct Bus {
        I2C_TypeDef *instance;
        uint32_t timing;
    };
    for (int pass = 0; pass < 2; pass++) {
        for (const Bus &bus : {Bus{I2C1, 0x2000090EU}, Bus{I2C2, 0x0000020BU}}) {
            I2C_HandleTypeDef hi2c = {};
            hi2c.Instance = bus.instance;
            hi2c.Init.Timing = bus.timing;
            hi2c.Init.AddressingMode = I2C_ADDRESSINGMODE_7BIT;
            hi2c.Init.OwnAddress2Masks = I2C_OA2_NOMASK;
            ASSERT_EQ(HAL_I2C_Init(&hi2c), HAL_OK);
            ASSERT_EQ(HAL_I2CEx_ConfigAnalogFilter(&hi2c, I2C_ANALOGFILTER_ENABLE), HAL_OK);
            ASSERT_EQ(HAL_I2CEx_ConfigDigitalFilter(&hi2c, pass == 0 ? 0U : 3U), HAL_OK);
            EXPECT_EQ(bus.instance->TIMINGR, bus.timing);
            EXPECT_NE(bus.instance->CR1 & I2C_CR1_PE, 0U);
            EXPECT_EQ((bus.instance->CR1 & I2C_CR1_DNF) >> I2C_CR1_DNF_Pos, pass == 0 ? 0U : 3U);
        }
    }
    EXPECT_TRUE(Chip::get().breaches().empty()) << breaches();
}

// --- Panel byte path ----------------------------------------------------------------------------

void spi2_handler()
{
    // The SPI2 interrupt entry as routed on the chip.
    if (LL_SPI_IsActiveFlag_TXE(SPI2) != 0U) {
        SPI2_Tx_Callback();
    }
}

// One pixel and a command with parameters, on a bus slower than the core: every byte reaches
// the panel with chip select low and its own data/command level, and neither line moves while a
// byte is still in the FIFO or the shifter.
TEST_F(RegisterSequence, PanelLinesChangeOnlyWhenTheShifterIsIdle)
{
    LL_SPI_InitTypeDef init = {};
    init.Mode = LL_SPI_MODE_MASTER;
    init.DataWidth = LL_SPI_DATAWIDTH_8BIT;
    init.NSS = LL_SPI_NSS_SOFT;
    ASSERT_EQ(LL_SPI_Init(SPI2, &init), SUCCESS);
    Activate_SPI2();
    Chip::get().spi2_irq = spi2_handler;
    Chip::get().polls_per_frame = 3;

    LCD_1IN28_DrawPaint(0x1234, 7, 0xF81F);
    LCD_1IN28_SendCommand(LCD_1IN28_CMD_MADCTL);
    LCD_1IN28_SendData_8Bit(0x08);
    DEV_SPI_Flush();

    EXPECT_TRUE(Chip::get().breaches().empty()) << breaches();
    struct Expected {
        uint8_t byte;
        bool dc_high;
    };
    const Expected expected[] = {{0x2A, false}, {0x00, true},  {0x34, true},  {0x00, true},
                                 {0x34, true},  {0x2B, false}, {0x00, true},  {0x07, true},
                                 {0x00, true},  {0x07, true},  {0x2C, false}, {0xF8, true},
                                 {0x1F, true},  {0x36, false}, {0x08, true}};
    const std::vector<regmodel::Frame> &frames = Chip::get().frames();
    ASSERT_EQ(frames.size(), std::size(expected));
    for (size_t i = 0; i < frames.size(); i++) {
        EXPECT_EQ(frames[i].byte, expected[i].byte) << "byte " << i;
        EXPECT_EQ(frames[i].dc_high, expected[i].dc_high) << "byte " << i;
        EXPECT_TRUE(frames[i].cs_low) << "byte " << i;
    }
}

} // namespace
