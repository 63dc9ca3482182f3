// Register map of the STM32F303xC peripherals the firmware uses, written from the chip's
// reference manual: block layouts with their offsets checked, base addresses, and the bit fields
// the HAL subset touches. Only Platform/Target includes this header.
#pragma once

#include "stm32f3xx.h"

#include <stddef.h>
#include <stdint.h>

// Gives the HAL subset typed access to memory-mapped registers. Each block is a struct of volatile
// 32-bit words (byte arrays for the priority fields), so a member access compiles to a load or
// store that the compiler may not drop or merge. Base constants place the blocks on the bus, the
// instance macros near the end cast those bases to struct pointers, and the masks select fields
// within a word. Code reads or writes a member directly, or passes it to modify_reg to change one
// field group. Static assertions stop the build when a base or a checked member moves from its
// expected address.
typedef volatile uint32_t reg32;

// --- Clocks and memories --------------------------------------------------------------------

constexpr uint32_t HSI_VALUE = 8000000U;
// Since the board has no crystal, a clock path that selects HSE would wait for a ready flag that
// does not come. The value is still needed to turn register settings into a frequency.
constexpr uint32_t HSE_VALUE = 8000000U; // no crystal is fitted; used only to compute a HSE clock
// Nominal figure. The LSI is an untrimmed RC oscillator that drifts with temperature and differs
// between chips, so times derived from it are approximate, unlike those from the 32768 Hz LSE.
constexpr uint32_t LSI_VALUE = 40000U;
constexpr uint32_t LSE_VALUE = 32768U;

// The bases are integers rather than pointers so that they can be added and compared in constant
// expressions, which the assertions below rely on.
constexpr uintptr_t PERIPH_BASE = 0x40000000UL;
constexpr uintptr_t APB1PERIPH_BASE = PERIPH_BASE;
constexpr uintptr_t APB2PERIPH_BASE = PERIPH_BASE + 0x00010000UL;
constexpr uintptr_t AHB1PERIPH_BASE = PERIPH_BASE + 0x00020000UL;
constexpr uintptr_t AHB2PERIPH_BASE = PERIPH_BASE + 0x08000000UL;
constexpr uintptr_t AHB3PERIPH_BASE = PERIPH_BASE + 0x10000000UL;

// Each block is given as its bus base plus an offset, so the bus it hangs on stays visible. That
// matters because the bus decides which RCC enable register gates its clock.
constexpr uintptr_t PWR_BASE = APB1PERIPH_BASE + 0x7000UL;
constexpr uintptr_t SYSCFG_BASE = APB2PERIPH_BASE + 0x0000UL;
constexpr uintptr_t EXTI_BASE = APB2PERIPH_BASE + 0x0400UL;
constexpr uintptr_t RCC_BASE = AHB1PERIPH_BASE + 0x1000UL;
constexpr uintptr_t FLASH_R_BASE = AHB1PERIPH_BASE + 0x2000UL;
constexpr uintptr_t ADC2_BASE = AHB3PERIPH_BASE + 0x0100UL;
constexpr uintptr_t ADC12_COMMON_BASE = AHB3PERIPH_BASE + 0x0300UL;
// Channel n sits at DMA1_Channel1_BASE + (n - 1) x 0x14. For channel 5 that is 0x40020008 + 0x50 =
// 0x40020058. The stride is 0x14 although a channel has four registers (0x10 bytes), because one
// reserved word follows each, so an array of DMA_Channel_TypeDef would not step from channel to
// channel.
constexpr uintptr_t DMA1_Channel1_BASE = DMA1_BASE + 0x08UL;
constexpr uintptr_t DMA_CHANNEL_STRIDE = 0x14UL;

// The instance addresses the platform surface names must agree with the bus map.
static_assert(TIM3_BASE == APB1PERIPH_BASE + 0x0400UL, "TIM3 on APB1");
static_assert(RTC_BASE == APB1PERIPH_BASE + 0x2800UL, "RTC on APB1");
static_assert(SPI2_BASE == APB1PERIPH_BASE + 0x3800UL, "SPI2 on APB1");
static_assert(USART2_BASE == APB1PERIPH_BASE + 0x4400UL, "USART2 on APB1");
static_assert(I2C1_BASE == APB1PERIPH_BASE + 0x5400UL, "I2C1 on APB1");
static_assert(I2C2_BASE == APB1PERIPH_BASE + 0x5800UL, "I2C2 on APB1");
static_assert(USART1_BASE == APB2PERIPH_BASE + 0x3800UL, "USART1 on APB2");
static_assert(DMA1_BASE == AHB1PERIPH_BASE + 0x0000UL, "DMA1 on AHB1");
static_assert(DMA1_Channel5_BASE == DMA1_Channel1_BASE + 4 * DMA_CHANNEL_STRIDE, "channel 5");
static_assert(GPIOA_BASE == AHB2PERIPH_BASE + 0x0000UL, "GPIOA on AHB2");
static_assert(GPIOB_BASE == AHB2PERIPH_BASE + 0x0400UL, "GPIOB on AHB2");
static_assert(ADC1_BASE == AHB3PERIPH_BASE + 0x0000UL, "ADC1 on AHB3");

// --- RCC ------------------------------------------------------------------------------------

struct RCC_TypeDef {
    // The order of members is the hardware layout: each is four bytes after the one before.
    // Inserting, removing or reordering one shifts all that follow, and the assertions below catch
    // this for the members they name.
    reg32 CR;
    reg32 CFGR;
    reg32 CIR;
    reg32 APB2RSTR;
    reg32 APB1RSTR;
    reg32 AHBENR;
    reg32 APB2ENR;
    reg32 APB1ENR;
    reg32 BDCR;
    reg32 CSR;
    reg32 AHBRSTR;
    reg32 CFGR2;
    reg32 CFGR3;
};
static_assert(offsetof(RCC_TypeDef, CFGR) == 0x04, "RCC_CFGR");
static_assert(offsetof(RCC_TypeDef, AHBENR) == 0x14, "RCC_AHBENR");
static_assert(offsetof(RCC_TypeDef, APB2ENR) == 0x18, "RCC_APB2ENR");
static_assert(offsetof(RCC_TypeDef, APB1ENR) == 0x1C, "RCC_APB1ENR");
static_assert(offsetof(RCC_TypeDef, BDCR) == 0x20, "RCC_BDCR");
static_assert(offsetof(RCC_TypeDef, CSR) == 0x24, "RCC_CSR");
static_assert(offsetof(RCC_TypeDef, CFGR2) == 0x2C, "RCC_CFGR2");
static_assert(offsetof(RCC_TypeDef, CFGR3) == 0x30, "RCC_CFGR3");

// Oscillators come in pairs of an ON request and a RDY flag set by hardware. An oscillator must
// report ready before the system clock is switched to it.
constexpr uint32_t RCC_CR_HSION = 1U << 0;
constexpr uint32_t RCC_CR_HSIRDY = 1U << 1;
// A _Pos constant is the shift of a field and the mask of the same name is already shifted, so a
// value is placed with value << Pos and read back with (reg & mask) >> Pos.
constexpr uint32_t RCC_CR_HSITRIM_Pos = 3;
constexpr uint32_t RCC_CR_HSITRIM = 0x1FU << RCC_CR_HSITRIM_Pos;
constexpr uint32_t RCC_CR_HSEON = 1U << 16;
constexpr uint32_t RCC_CR_HSERDY = 1U << 17;
constexpr uint32_t RCC_CR_HSEBYP = 1U << 18;
// The PLL source and multiplier can be changed only while the PLL is off, so a change clears
// PLLON, waits for PLLRDY to drop, writes the fields and then turns it on again.
constexpr uint32_t RCC_CR_PLLON = 1U << 24;
constexpr uint32_t RCC_CR_PLLRDY = 1U << 25;

// SW is the request and SWS reports the clock actually in use. They hold the same code two bits
// apart: a request of 2 is complete when (CFGR & SWS) reads 2 << 2 = 8. Code that depends on the
// new frequency has to wait for that.
constexpr uint32_t RCC_CFGR_SW = 0x3U << 0;
constexpr uint32_t RCC_CFGR_SWS_Pos = 2;
constexpr uint32_t RCC_CFGR_SWS = 0x3U << RCC_CFGR_SWS_Pos;
// HPRE codes below 8 leave the clock undivided, and 8 means divide by 2. The APB fields PPRE1 and
// PPRE2 work the same way from 4 on, so the raw field cannot be used as a divisor.
constexpr uint32_t RCC_CFGR_HPRE_Pos = 4;
constexpr uint32_t RCC_CFGR_HPRE = 0xFU << RCC_CFGR_HPRE_Pos;
constexpr uint32_t RCC_CFGR_PPRE1_Pos = 8;
constexpr uint32_t RCC_CFGR_PPRE1 = 0x7U << RCC_CFGR_PPRE1_Pos;
constexpr uint32_t RCC_CFGR_PPRE2_Pos = 11;
constexpr uint32_t RCC_CFGR_PPRE2 = 0x7U << RCC_CFGR_PPRE2_Pos;
constexpr uint32_t RCC_CFGR_PLLSRC = 1U << 16; // 0: HSI / 2, 1: HSE / PREDIV
// The same physical bit as the lowest bit of RCC_CFGR2_PREDIV, so writing one changes the other.
constexpr uint32_t RCC_CFGR_PLLXTPRE = 1U << 17;
// The code is the multiplier minus 2 and saturates at 16. With HSI / 2 = 4 MHz, code 14 gives 4 x
// 16 = 64 MHz.
constexpr uint32_t RCC_CFGR_PLLMUL_Pos = 18;
constexpr uint32_t RCC_CFGR_PLLMUL = 0xFU << RCC_CFGR_PLLMUL_Pos;

constexpr uint32_t RCC_CFGR2_PREDIV = 0xFU << 0;
constexpr uint32_t RCC_CFGR2_ADC12PRES = 0x1FU << 4;

// These fields pick the kernel clock of a USART or I2C block separately from its bus clock. Baud
// rate and I2C timing must therefore be computed from the source selected here, not simply from
// PCLK.
constexpr uint32_t RCC_CFGR3_USART1SW = 0x3U << 0;
constexpr uint32_t RCC_CFGR3_I2C1SW = 1U << 4;
constexpr uint32_t RCC_CFGR3_I2C2SW = 1U << 5;
constexpr uint32_t RCC_CFGR3_USART2SW = 0x3U << 16;

constexpr uint32_t RCC_BDCR_LSEON = 1U << 0;
constexpr uint32_t RCC_BDCR_LSERDY = 1U << 1;
// Once a clock source is chosen, RTCSEL is locked until the backup domain is reset. BDRST does
// that, but also wipes the RTC's time, its configuration and the backup registers. The whole of
// BDCR is write-protected until PWR_CR_DBP is set.
constexpr uint32_t RCC_BDCR_RTCSEL = 0x3U << 8;
constexpr uint32_t RCC_BDCR_RTCEN = 1U << 15;
constexpr uint32_t RCC_BDCR_BDRST = 1U << 16;

constexpr uint32_t RCC_CSR_LSION = 1U << 0;
constexpr uint32_t RCC_CSR_LSIRDY = 1U << 1;

// Must be on before PWR registers are touched; a write to a block whose clock is gated is lost. It
// is therefore the first step towards setting PWR_CR_DBP.
constexpr uint32_t RCC_APB1ENR_PWREN = 1U << 28;
// Gates the SYSCFG block, including the EXTICR registers that route a port to an external
// interrupt line.
constexpr uint32_t RCC_APB2ENR_SYSCFGEN = 1U << 0;

// --- FLASH interface and power control ------------------------------------------------------

struct FLASH_TypeDef {
    reg32 ACR;
    reg32 KEYR;
    reg32 OPTKEYR;
    reg32 SR;
    reg32 CR;
    reg32 AR;
    // A placeholder for a hole in the address map. Without it OBR would land at 0x18 instead of
    // 0x1C.
    reg32 RESERVED;
    reg32 OBR;
    reg32 WRPR;
};
static_assert(offsetof(FLASH_TypeDef, SR) == 0x0C, "FLASH_SR");
static_assert(offsetof(FLASH_TypeDef, OBR) == 0x1C, "FLASH_OBR");
static_assert(offsetof(FLASH_TypeDef, WRPR) == 0x20, "FLASH_WRPR");

// Wait states for flash reads. They must be raised before the core clock goes up and lowered only
// after it has come down, or the core fetches wrong instructions in between.
constexpr uint32_t FLASH_ACR_LATENCY = 0x7U << 0;
constexpr uint32_t FLASH_ACR_PRFTBE = 1U << 4;

struct PWR_TypeDef {
    reg32 CR;
    reg32 CSR;
};
static_assert(offsetof(PWR_TypeDef, CSR) == 0x04, "PWR_CSR");

// Opens write access to the RTC registers and RCC_BDCR. The RTC has a second lock of its own,
// RTC_WPR, so RTC writes need both opened.
constexpr uint32_t PWR_CR_DBP = 1U << 8;

// --- GPIO, EXTI, SYSCFG ---------------------------------------------------------------------

struct GPIO_TypeDef {
    // MODER, OSPEEDR and PUPDR use two bits per pin and OTYPER, IDR and ODR one. Pin 5's mode is
    // thus bits 11:10 of MODER, while its input level is bit 5 of IDR.
    reg32 MODER;
    reg32 OTYPER;
    reg32 OSPEEDR;
    reg32 PUPDR;
    reg32 IDR;
    reg32 ODR;
    // Writing 1 to bit n drives pin n high, and to bit n + 16 drives it low; zeros change nothing.
    // One store therefore changes chosen pins without a read-modify-write of ODR, which an
    // interrupt changing another pin of the port could upset.
    reg32 BSRR;
    reg32 LCKR;
    // Four bits per pin, with pins 0 to 7 in AFR[0] and 8 to 15 in AFR[1]. Pin 10 uses AFR[1] bits
    // 11:8, as (10 - 8) x 4 = 8.
    reg32 AFR[2];
    reg32 BRR;
};
static_assert(offsetof(GPIO_TypeDef, IDR) == 0x10, "GPIOx_IDR");
static_assert(offsetof(GPIO_TypeDef, BSRR) == 0x18, "GPIOx_BSRR");
static_assert(offsetof(GPIO_TypeDef, AFR) == 0x20, "GPIOx_AFRL");
static_assert(offsetof(GPIO_TypeDef, BRR) == 0x28, "GPIOx_BRR");
// Turns a port's address into its index: (GPIOB_BASE - GPIOA_BASE) / 0x400 = 1, which is also the
// port's code in SYSCFG EXTICR.
constexpr uintptr_t GPIO_PORT_STRIDE = 0x400UL;

struct EXTI_TypeDef {
    reg32 IMR;
    reg32 EMR;
    reg32 RTSR;
    reg32 FTSR;
    reg32 SWIER;
    // Pending bits are cleared by writing 1. A plain store of one line's mask clears that line; a
    // read-modify-write would write back every pending 1 and lose other lines' events.
    reg32 PR;
    reg32 RESERVED1[2];
    reg32 IMR2;
    reg32 EMR2;
    reg32 RTSR2;
    reg32 FTSR2;
    reg32 SWIER2;
    reg32 PR2;
};
static_assert(offsetof(EXTI_TypeDef, PR) == 0x14, "EXTI_PR1");
static_assert(offsetof(EXTI_TypeDef, IMR2) == 0x20, "EXTI_IMR2");
static_assert(offsetof(EXTI_TypeDef, PR2) == 0x34, "EXTI_PR2");

// The RTC alarm reaches the NVIC through this EXTI line, so the line has to be unmasked and given
// a rising edge in addition to the RTC's own enable bits. Both the RTC flag and this pending bit
// need clearing after an alarm.
constexpr uint32_t EXTI_LINE_RTC_ALARM = 1U << 17;

struct SYSCFG_TypeDef {
    reg32 CFGR1;
    reg32 RCR;
    reg32 EXTICR[4];
    reg32 CFGR2;
};
static_assert(offsetof(SYSCFG_TypeDef, EXTICR) == 0x08, "SYSCFG_EXTICR1");
static_assert(offsetof(SYSCFG_TypeDef, CFGR2) == 0x18, "SYSCFG_CFGR2");

// --- RTC ------------------------------------------------------------------------------------

struct RTC_TypeDef {
    // Time and date are held in BCD: 12:34:56 in 24-hour form reads 0x00123456. In the default
    // shadow mode, reading TR or SSR freezes DR until DR is read, so a consistent pair is read
    // time first and date second, even when the date is not wanted.
    reg32 TR;
    reg32 DR;
    reg32 CR;
    reg32 ISR;
    reg32 PRER;
    reg32 WUTR;
    reg32 RESERVED0;
    reg32 ALRMAR;
    reg32 ALRMBR;
    reg32 WPR;
    reg32 SSR;
    reg32 SHIFTR;
    reg32 TSTR;
    reg32 TSDR;
    reg32 TSSSR;
    reg32 CALR;
    reg32 TAFCR;
    reg32 ALRMASSR;
    reg32 ALRMBSSR;
    reg32 RESERVED1;
    reg32 BKPR[16];
};
static_assert(offsetof(RTC_TypeDef, ISR) == 0x0C, "RTC_ISR");
static_assert(offsetof(RTC_TypeDef, PRER) == 0x10, "RTC_PRER");
static_assert(offsetof(RTC_TypeDef, ALRMAR) == 0x1C, "RTC_ALRMAR");
static_assert(offsetof(RTC_TypeDef, WPR) == 0x24, "RTC_WPR");
static_assert(offsetof(RTC_TypeDef, SSR) == 0x28, "RTC_SSR");
static_assert(offsetof(RTC_TypeDef, TAFCR) == 0x40, "RTC_TAFCR");
static_assert(offsetof(RTC_TypeDef, ALRMASSR) == 0x44, "RTC_ALRMASSR");
static_assert(offsetof(RTC_TypeDef, BKPR) == 0x50, "RTC_BKP0R");

// Removes the reserved bits before a word is decoded or written. In the date word the mask also
// leaves out bits 7:6, between the day and the month.
constexpr uint32_t RTC_TR_RESERVED_MASK = 0x007F7F7FU;
constexpr uint32_t RTC_TR_PM = 1U << 22;
constexpr uint32_t RTC_DR_RESERVED_MASK = 0x00FFFF3FU;
// The weekday shares a byte with the month: weekday 5 contributes 5 << 13 = 0xA000.
constexpr uint32_t RTC_DR_WDU_Pos = 13;

constexpr uint32_t RTC_CR_FMT = 1U << 6;
constexpr uint32_t RTC_CR_BYPSHAD = 1U << 5;
constexpr uint32_t RTC_CR_ALRAE = 1U << 8;
constexpr uint32_t RTC_CR_ALRAIE = 1U << 12;
constexpr uint32_t RTC_CR_BKP = 1U << 18;
constexpr uint32_t RTC_CR_POL = 1U << 20;
constexpr uint32_t RTC_CR_OSEL = 0x3U << 21;

// Alarm A's registers accept writes only while this flag is 1, which happens after ALRAE has been
// cleared. A change therefore disables the alarm, waits for this flag, writes and enables it
// again.
constexpr uint32_t RTC_ISR_ALRAWF = 1U << 0;
// Set by hardware when the shadow registers have been refreshed from the running calendar. After a
// calendar change or a wake-up, a read before it is set can return the old time.
constexpr uint32_t RTC_ISR_RSF = 1U << 5;
// Setting INIT asks for initialisation mode and INITF confirms that the calendar has stopped. TR,
// DR and PRER may be written only after the confirmation; clearing INIT starts counting again.
constexpr uint32_t RTC_ISR_INITF = 1U << 6;
constexpr uint32_t RTC_ISR_INIT = 1U << 7;
// Cleared with a plain store of RTC_ISR_KEEP_FLAGS & ~RTC_ISR_ALRAF = 0x0001FE7F, so a flag that
// rises at the same moment is not lost as it could be with a read-modify-write.
constexpr uint32_t RTC_ISR_ALRAF = 1U << 8;
// The event flags are cleared by writing 0 and untouched by writing 1; this word writes 1 to all
// of them and 0 to INIT, so a write built from it clears only the flags removed from it.
constexpr uint32_t RTC_ISR_KEEP_FLAGS = 0x0001FF7FU & ~RTC_ISR_INIT;

// The RTC clock is divided by (PREDIV_A + 1) x (PREDIV_S + 1) to reach 1 Hz. With the LSE, 127 and
// 255 give 128 x 256 = 32768. With the nominal LSI, 124 and 319 give 125 x 320 = 40000. SSR counts
// down from PREDIV_S, so this value also sets the sub-second resolution.
constexpr uint32_t RTC_PRER_PREDIV_S = 0x7FFFU;
constexpr uint32_t RTC_PRER_PREDIV_A_Pos = 16;

// Chooses whether the alarm's day field is compared as a weekday or as a day of the month.
constexpr uint32_t RTC_ALRMAR_WDSEL = 1U << 30;
constexpr uint32_t RTC_ALRMASSR_SS = 0x7FFFU;
// The number of low sub-second bits that take part in the alarm comparison. With 0 none do, and
// the alarm fires as the second starts.
constexpr uint32_t RTC_ALRMASSR_MASKSS = 0xFU << 24;

constexpr uint32_t RTC_TAFCR_ALARMOUTTYPE = 1U << 18;

// The two keys must be written to WPR in this order, each by its own store, before other protected
// RTC registers accept a write.
constexpr uint32_t RTC_WPR_KEY1 = 0xCAU;
constexpr uint32_t RTC_WPR_KEY2 = 0x53U;
constexpr uint32_t RTC_WPR_LOCK = 0xFFU; // any wrong key re-arms the write protection

// --- I2C ------------------------------------------------------------------------------------

struct I2C_TypeDef {
    reg32 CR1;
    reg32 CR2;
    reg32 OAR1;
    reg32 OAR2;
    reg32 TIMINGR;
    reg32 TIMEOUTR;
    reg32 ISR;
    reg32 ICR;
    reg32 PECR;
    reg32 RXDR;
    reg32 TXDR;
};
static_assert(offsetof(I2C_TypeDef, TIMINGR) == 0x10, "I2C_TIMINGR");
static_assert(offsetof(I2C_TypeDef, ISR) == 0x18, "I2C_ISR");
static_assert(offsetof(I2C_TypeDef, TXDR) == 0x28, "I2C_TXDR");

// Clearing PE resets the block's state machine and status flags but keeps the configuration.
// TIMINGR and the filter settings are to be changed only while it is 0.
constexpr uint32_t I2C_CR1_PE = 1U << 0;
constexpr uint32_t I2C_CR1_TXIE = 1U << 1;
constexpr uint32_t I2C_CR1_RXIE = 1U << 2;
constexpr uint32_t I2C_CR1_ADDRIE = 1U << 3;
constexpr uint32_t I2C_CR1_NACKIE = 1U << 4;
constexpr uint32_t I2C_CR1_STOPIE = 1U << 5;
constexpr uint32_t I2C_CR1_TCIE = 1U << 6;
constexpr uint32_t I2C_CR1_DNF_Pos = 8;
constexpr uint32_t I2C_CR1_DNF = 0xFU << I2C_CR1_DNF_Pos;
constexpr uint32_t I2C_CR1_ANFOFF = 1U << 12;
constexpr uint32_t I2C_CR1_EVENT_IRQS =
    I2C_CR1_TXIE | I2C_CR1_RXIE | I2C_CR1_ADDRIE | I2C_CR1_NACKIE | I2C_CR1_STOPIE | I2C_CR1_TCIE;

// The field is ten bits wide. A 7-bit address occupies bits 7:1, so device 0x50 is written as
// 0xA0.
constexpr uint32_t I2C_CR2_SADD = 0x3FFU << 0;
constexpr uint32_t I2C_CR2_RD_WRN = 1U << 10;
constexpr uint32_t I2C_CR2_ADD10 = 1U << 11;
constexpr uint32_t I2C_CR2_HEAD10R = 1U << 12;
constexpr uint32_t I2C_CR2_START = 1U << 13;
constexpr uint32_t I2C_CR2_STOP = 1U << 14;
constexpr uint32_t I2C_CR2_NACK = 1U << 15;
constexpr uint32_t I2C_CR2_NBYTES_Pos = 16;
constexpr uint32_t I2C_CR2_NBYTES = 0xFFU << I2C_CR2_NBYTES_Pos;
// Keeps a transfer open when NBYTES runs out: hardware raises TCR and holds the clock until a new
// count is written. The final part is sent with RELOAD clear.
constexpr uint32_t I2C_CR2_RELOAD = 1U << 24;
constexpr uint32_t I2C_CR2_AUTOEND = 1U << 25;
// NBYTES is eight bits wide, so longer transfers are split. 300 bytes go as 255 with RELOAD set,
// then 45 with RELOAD clear and, if AUTOEND is set, a STOP sent by hardware.
constexpr uint32_t I2C_NBYTES_MAX = 255;

constexpr uint32_t I2C_OAR1_OA1MODE = 1U << 10;
// The own address must be disabled through this bit before its value or mode is changed.
constexpr uint32_t I2C_OAR1_OA1EN = 1U << 15;
constexpr uint32_t I2C_OAR2_OA2MSK_Pos = 8;
constexpr uint32_t I2C_OAR2_OA2EN = 1U << 15;

constexpr uint32_t I2C_TIMINGR_MASK = 0xF0FFFFFFU; // bits 27:24 are reserved

constexpr uint32_t I2C_ISR_TXE = 1U << 0;
// Unlike TXE, this rises only when the master or slave really needs a byte for TXDR, so it is the
// flag that paces transmission.
constexpr uint32_t I2C_ISR_TXIS = 1U << 1;
constexpr uint32_t I2C_ISR_RXNE = 1U << 2;
constexpr uint32_t I2C_ISR_ADDR = 1U << 3;
constexpr uint32_t I2C_ISR_NACKF = 1U << 4;
constexpr uint32_t I2C_ISR_STOPF = 1U << 5;
constexpr uint32_t I2C_ISR_TC = 1U << 6;
constexpr uint32_t I2C_ISR_TCR = 1U << 7;
constexpr uint32_t I2C_ISR_BERR = 1U << 8;
constexpr uint32_t I2C_ISR_ARLO = 1U << 9;
constexpr uint32_t I2C_ISR_BUSY = 1U << 15;
// Flags are cleared by writing 1 to the bit in ICR at the flag's position in ISR. Writing ICR
// needs no prior read, as zeros have no effect.
constexpr uint32_t I2C_ICR_ADDRCF = 1U << 3;
constexpr uint32_t I2C_ICR_NACKCF = 1U << 4;
constexpr uint32_t I2C_ICR_STOPCF = 1U << 5;
constexpr uint32_t I2C_ICR_BERRCF = 1U << 8;
constexpr uint32_t I2C_ICR_ARLOCF = 1U << 9;

// --- USART ----------------------------------------------------------------------------------

struct USART_TypeDef {
    reg32 CR1;
    reg32 CR2;
    reg32 CR3;
    reg32 BRR;
    reg32 GTPR;
    reg32 RTOR;
    reg32 RQR;
    reg32 ISR;
    reg32 ICR;
    reg32 RDR;
    reg32 TDR;
};
static_assert(offsetof(USART_TypeDef, BRR) == 0x0C, "USART_BRR");
static_assert(offsetof(USART_TypeDef, ISR) == 0x1C, "USART_ISR");
static_assert(offsetof(USART_TypeDef, RDR) == 0x24, "USART_RDR");
static_assert(offsetof(USART_TypeDef, TDR) == 0x28, "USART_TDR");

// Word length, stop bits, baud rate and oversampling may be changed only while UE is 0, so setup
// clears it first and sets it last.
constexpr uint32_t USART_CR1_UE = 1U << 0;
constexpr uint32_t USART_CR1_RE = 1U << 2;
constexpr uint32_t USART_CR1_TE = 1U << 3;
constexpr uint32_t USART_CR1_IDLEIE = 1U << 4;
constexpr uint32_t USART_CR1_RXNEIE = 1U << 5;
constexpr uint32_t USART_CR1_TCIE = 1U << 6;
constexpr uint32_t USART_CR1_TXEIE = 1U << 7;
constexpr uint32_t USART_CR1_PEIE = 1U << 8;
constexpr uint32_t USART_CR1_PS = 1U << 9;
constexpr uint32_t USART_CR1_PCE = 1U << 10;
// Word length is split over M0 and M1, which are not adjacent, so both must be cleared to change
// it. The parity bit counts as part of the word: eight data bits with parity need the 9-bit
// setting, M0 = 1 and M1 = 0.
constexpr uint32_t USART_CR1_M0 = 1U << 12;
constexpr uint32_t USART_CR1_OVER8 = 1U << 15;
constexpr uint32_t USART_CR1_M1 = 1U << 28;

constexpr uint32_t USART_CR2_CLKEN = 1U << 11;
constexpr uint32_t USART_CR2_STOP = 0x3U << 12;
constexpr uint32_t USART_CR2_LINEN = 1U << 14;

// Enables the interrupt for framing, noise and overrun errors during DMA reception, where no
// per-byte interrupt would reveal them.
constexpr uint32_t USART_CR3_EIE = 1U << 0;
constexpr uint32_t USART_CR3_IREN = 1U << 1;
constexpr uint32_t USART_CR3_HDSEL = 1U << 3;
constexpr uint32_t USART_CR3_SCEN = 1U << 5;
constexpr uint32_t USART_CR3_DMAR = 1U << 6;
constexpr uint32_t USART_CR3_RTSE = 1U << 8;
constexpr uint32_t USART_CR3_CTSE = 1U << 9;
constexpr uint32_t USART_CR3_ONEBIT = 1U << 11;

constexpr uint32_t USART_ISR_PE = 1U << 0;
constexpr uint32_t USART_ISR_FE = 1U << 1;
constexpr uint32_t USART_ISR_NE = 1U << 2;
constexpr uint32_t USART_ISR_ORE = 1U << 3;
constexpr uint32_t USART_ISR_IDLE = 1U << 4;
// Cleared by reading RDR. If another byte is completed before that read, ORE is set and the new
// byte is lost.
constexpr uint32_t USART_ISR_RXNE = 1U << 5;
constexpr uint32_t USART_ISR_TC = 1U << 6;
constexpr uint32_t USART_ISR_TXE = 1U << 7;
// TEACK and REACK confirm that the transmitter and receiver have taken up TE and RE, which happens
// a little after the write to CR1.
constexpr uint32_t USART_ISR_TEACK = 1U << 21;
constexpr uint32_t USART_ISR_REACK = 1U << 22;
constexpr uint32_t USART_ICR_ERRORS = 0xFU; // PECF, FECF, NCF, ORECF: the same bits as in ISR
constexpr uint32_t USART_ICR_IDLECF = 1U << 4;

// Limits of the divider for oversampling by 16, where BRR = clock / baud. 8 MHz at 115200 gives
// 69, in range. The minimum of 16 caps the rate at clock / 16, or 500000 baud from 8 MHz, and the
// maximum is the register's 16 bits.
constexpr uint32_t USART_BRR_MIN = 0x10U;
constexpr uint32_t USART_BRR_MAX = 0xFFFFU;

// --- DMA ------------------------------------------------------------------------------------

struct DMA_TypeDef {
    reg32 ISR;
    // Write 1 to clear, with the same bit positions as ISR. A store touches only the channels
    // whose bits it contains.
    reg32 IFCR;
};
static_assert(offsetof(DMA_TypeDef, IFCR) == 0x04, "DMA_IFCR");

struct DMA_Channel_TypeDef {
    reg32 CCR;
    // Counts data items, not bytes, and falls towards 0 as they move. CNDTR, CPAR and CMAR can be
    // written only while the channel's EN bit is 0.
    reg32 CNDTR;
    reg32 CPAR;
    reg32 CMAR;
};
static_assert(offsetof(DMA_Channel_TypeDef, CMAR) == 0x0C, "DMA_CMARx");

constexpr uint32_t DMA_CCR_EN = 1U << 0;
constexpr uint32_t DMA_CCR_TCIE = 1U << 1;
constexpr uint32_t DMA_CCR_HTIE = 1U << 2;
constexpr uint32_t DMA_CCR_TEIE = 1U << 3;
constexpr uint32_t DMA_CCR_DIR = 1U << 4;
constexpr uint32_t DMA_CCR_CIRC = 1U << 5;
constexpr uint32_t DMA_CCR_PINC = 1U << 6;
constexpr uint32_t DMA_CCR_MINC = 1U << 7;
constexpr uint32_t DMA_CCR_PSIZE = 0x3U << 8;
constexpr uint32_t DMA_CCR_MSIZE = 0x3U << 10;
constexpr uint32_t DMA_CCR_PL = 0x3U << 12;
constexpr uint32_t DMA_CCR_MEM2MEM = 1U << 14;
// Per channel, four flags from bit 4 x (channel - 1): global, complete, half, error.
constexpr uint32_t DMA_FLAG_GIF = 1U << 0;
// For channel 5 the shift is 4 x (5 - 1) = 16, which puts its complete flag at bit 17. Clearing
// the channel's global flag clears its other three as well.
constexpr uint32_t DMA_FLAG_TCIF = 1U << 1;
constexpr uint32_t DMA_FLAG_HTIF = 1U << 2;
constexpr uint32_t DMA_FLAG_TEIF = 1U << 3;
constexpr uint32_t DMA_FLAGS_PER_CHANNEL = 4;

// --- TIM3 -----------------------------------------------------------------------------------

struct TIM_TypeDef {
    reg32 CR1;
    reg32 CR2;
    reg32 SMCR;
    reg32 DIER;
    reg32 SR;
    reg32 EGR;
    reg32 CCMR1;
    reg32 CCMR2;
    reg32 CCER;
    reg32 CNT;
    reg32 PSC;
    reg32 ARR;
    // TIM3 itself has no repetition counter or break register. These slots keep the layout common
    // to the timer family and put CCR at 0x34.
    reg32 RCR;
    reg32 CCR[4];
    reg32 BDTR;
    reg32 DCR;
    reg32 DMAR;
};
static_assert(offsetof(TIM_TypeDef, CCMR2) == 0x1C, "TIMx_CCMR2");
static_assert(offsetof(TIM_TypeDef, CCER) == 0x20, "TIMx_CCER");
static_assert(offsetof(TIM_TypeDef, PSC) == 0x28, "TIMx_PSC");
static_assert(offsetof(TIM_TypeDef, ARR) == 0x2C, "TIMx_ARR");
static_assert(offsetof(TIM_TypeDef, CCR) == 0x34, "TIMx_CCR1");
static_assert(offsetof(TIM_TypeDef, DMAR) == 0x4C, "TIMx_DMAR");

constexpr uint32_t TIM_CR1_DIR = 1U << 4;
constexpr uint32_t TIM_CR1_CMS = 0x3U << 5;
constexpr uint32_t TIM_CR1_ARPE = 1U << 7;
constexpr uint32_t TIM_CR1_CKD = 0x3U << 8;
constexpr uint32_t TIM_CR2_MMS = 0x7U << 4;
// The slave mode field is in two pieces, bits 2:0 and bit 16. Clearing just the low part could
// leave a mode from the upper range active.
constexpr uint32_t TIM_SMCR_SMS = (0x7U << 0) | (1U << 16);
constexpr uint32_t TIM_SMCR_TS = 0x7U << 4;
constexpr uint32_t TIM_SMCR_MSM = 1U << 7;
constexpr uint32_t TIM_SMCR_ETF = 0xFU << 8;
constexpr uint32_t TIM_SMCR_ETPS = 0x3U << 12;
constexpr uint32_t TIM_SMCR_ECE = 1U << 14;
constexpr uint32_t TIM_SMCR_ETP = 1U << 15;
// Cleared by writing 0, while writing 1 leaves it alone. A store of ~TIM_SR_UIF clears it without
// losing other flags.
constexpr uint32_t TIM_SR_UIF = 1U << 0;
// Forces an update at once, which loads the buffered prescaler and, with ARPE set, the buffered
// period. Without it a new PSC waits for the next overflow. The forced update can also set UIF.
constexpr uint32_t TIM_EGR_UG = 1U << 0;
// One output-compare channel's byte of CCMRx (channels 1 and 3 low byte, 2 and 4 high byte).
constexpr uint32_t TIM_CCMR_CCS = 0x3U << 0;
constexpr uint32_t TIM_CCMR_OCFE = 1U << 2;
// Buffers the compare value until the next update, so a new duty cycle does not cut a running
// pulse short.
constexpr uint32_t TIM_CCMR_OCPE = 1U << 3;
constexpr uint32_t TIM_CCMR_OCM = (0x7U << 4) | (1U << 16); // OCxM[3] sits at bit 16 (24 for 2, 4)
// One channel's nibble of CCER, shifted by 4 per channel.
constexpr uint32_t TIM_CCER_CCE = 1U << 0;
// For channel 3 these bits move up by 4 x (3 - 1) = 8, so its enable is bit 8 and its polarity bit
// 9.
constexpr uint32_t TIM_CCER_CCP = 1U << 1;
constexpr uint32_t TIM_CCER_CCNP = 1U << 3;

// --- SPI ------------------------------------------------------------------------------------

struct SPI_TypeDef {
    reg32 CR1;
    reg32 CR2;
    reg32 SR;
    // The width of the access matters: with frames of eight bits or fewer, a 16-bit access moves
    // two packed frames through the FIFO. Single bytes need a byte-wide access to this address,
    // not a store through the member.
    reg32 DR;
    reg32 CRCPR;
    reg32 RXCRCR;
    reg32 TXCRCR;
    reg32 I2SCFGR;
    reg32 I2SPR;
};
static_assert(offsetof(SPI_TypeDef, DR) == 0x0C, "SPI_DR");
static_assert(offsetof(SPI_TypeDef, CRCPR) == 0x10, "SPI_CRCPR");
static_assert(offsetof(SPI_TypeDef, I2SPR) == 0x20, "SPI_I2SPR");

constexpr uint32_t SPI_CR1_CPHA = 1U << 0;
constexpr uint32_t SPI_CR1_CPOL = 1U << 1;
constexpr uint32_t SPI_CR1_MSTR = 1U << 2;
constexpr uint32_t SPI_CR1_BR = 0x7U << 3;
constexpr uint32_t SPI_CR1_SPE = 1U << 6;
constexpr uint32_t SPI_CR1_LSBFIRST = 1U << 7;
// With SSM set, this bit stands in for the NSS pin. A master keeps it at 1, since a low level
// would count as a second master and drop it out of master mode.
constexpr uint32_t SPI_CR1_SSI = 1U << 8;
constexpr uint32_t SPI_CR1_SSM = 1U << 9;
constexpr uint32_t SPI_CR1_RXONLY = 1U << 10;
constexpr uint32_t SPI_CR1_CRCL = 1U << 11;
constexpr uint32_t SPI_CR1_CRCEN = 1U << 13;
constexpr uint32_t SPI_CR1_BIDIOE = 1U << 14;
constexpr uint32_t SPI_CR1_BIDIMODE = 1U << 15;
constexpr uint32_t SPI_CR2_SSOE = 1U << 2;
constexpr uint32_t SPI_CR2_NSSP = 1U << 3;
constexpr uint32_t SPI_CR2_FRF = 1U << 4;
constexpr uint32_t SPI_CR2_DS_Pos = 8;
constexpr uint32_t SPI_CR2_DS = 0xFU << SPI_CR2_DS_Pos;
// Raises RXNE when one byte is in the receive FIFO rather than two. Without it a lone 8-bit frame
// would stay unreported.
constexpr uint32_t SPI_CR2_FRXTH = 1U << 12;
// The field holds the frame length minus 1, so eight bits are written as 7.
constexpr uint32_t SPI_CR2_DS_8BIT = 0x7U << SPI_CR2_DS_Pos;

// --- ADC1/2 ---------------------------------------------------------------------------------

struct ADC_TypeDef {
    reg32 ISR;
    reg32 IER;
    reg32 CR;
    reg32 CFGR;
    reg32 RESERVED0;
    reg32 SMPR1;
    reg32 SMPR2;
    reg32 RESERVED1;
    reg32 TR1;
    reg32 TR2;
    reg32 TR3;
    reg32 RESERVED2;
    reg32 SQR1;
    reg32 SQR2;
    reg32 SQR3;
    reg32 SQR4;
    reg32 DR;
    // Reserved arrays are counted in words. DR is at 0x40, so two words fill 0x44 and 0x48 and
    // bring JSQR to 0x4C.
    reg32 RESERVED3[2];
    reg32 JSQR;
    reg32 RESERVED4[4];
    reg32 OFR1;
    reg32 OFR2;
    reg32 OFR3;
    reg32 OFR4;
    reg32 RESERVED5[4];
    reg32 JDR1;
    reg32 JDR2;
    reg32 JDR3;
    reg32 JDR4;
    reg32 RESERVED6[4];
    reg32 AWD2CR;
    reg32 AWD3CR;
    reg32 RESERVED7[2];
    reg32 DIFSEL;
    reg32 CALFACT;
};
static_assert(offsetof(ADC_TypeDef, CR) == 0x08, "ADC_CR");
static_assert(offsetof(ADC_TypeDef, CFGR) == 0x0C, "ADC_CFGR");
static_assert(offsetof(ADC_TypeDef, SMPR1) == 0x14, "ADC_SMPR1");
static_assert(offsetof(ADC_TypeDef, SMPR2) == 0x18, "ADC_SMPR2");
static_assert(offsetof(ADC_TypeDef, SQR1) == 0x30, "ADC_SQR1");
static_assert(offsetof(ADC_TypeDef, DR) == 0x40, "ADC_DR");
static_assert(offsetof(ADC_TypeDef, JSQR) == 0x4C, "ADC_JSQR");
static_assert(offsetof(ADC_TypeDef, OFR1) == 0x60, "ADC_OFR1");
static_assert(offsetof(ADC_TypeDef, JDR1) == 0x80, "ADC_JDR1");
static_assert(offsetof(ADC_TypeDef, AWD2CR) == 0xA0, "ADC_AWD2CR");
static_assert(offsetof(ADC_TypeDef, DIFSEL) == 0xB0, "ADC_DIFSEL");
static_assert(offsetof(ADC_TypeDef, CALFACT) == 0xB4, "ADC_CALFACT");

struct ADC_Common_TypeDef {
    // One block serves ADC1 and ADC2 together, so a change of clock mode or internal channels in
    // CCR affects both converters.
    reg32 CSR;
    reg32 RESERVED;
    reg32 CCR;
    reg32 CDR;
};
static_assert(offsetof(ADC_Common_TypeDef, CCR) == 0x08, "ADC12_CCR");

// ADEN, ADSTART and JADSTART are set by software and cleared by hardware; writing 0 does not stop
// anything. Many configuration bits are accepted only while no conversion is running.
constexpr uint32_t ADC_CR_ADEN = 1U << 0;
constexpr uint32_t ADC_CR_ADSTART = 1U << 2;
constexpr uint32_t ADC_CR_JADSTART = 1U << 3;
constexpr uint32_t ADC_CR_ADVREGEN_Pos = 28;
constexpr uint32_t ADC_CR_ADVREGEN = 0x3U << ADC_CR_ADVREGEN_Pos;
// The regulator field may not jump between its disabled and enabled codes: it has to pass through
// this value first. After ENABLED is written, the regulator needs a start-up time before
// calibration or conversion.
constexpr uint32_t ADC_CR_ADVREGEN_INTERMEDIATE = 0x0U << ADC_CR_ADVREGEN_Pos;
constexpr uint32_t ADC_CR_ADVREGEN_ENABLED = 0x1U << ADC_CR_ADVREGEN_Pos;
constexpr uint32_t ADC_CFGR_DMACFG_Pos = 1;
constexpr uint32_t ADC_CFGR_DMACFG = 1U << ADC_CFGR_DMACFG_Pos;
constexpr uint32_t ADC_CFGR_RES = 0x3U << 3;
constexpr uint32_t ADC_CFGR_ALIGN = 1U << 5;
constexpr uint32_t ADC_CFGR_EXTSEL = 0xFU << 6;
constexpr uint32_t ADC_CFGR_EXTEN = 0x3U << 10;
constexpr uint32_t ADC_CFGR_OVRMOD = 1U << 12;
constexpr uint32_t ADC_CFGR_CONT_Pos = 13;
constexpr uint32_t ADC_CFGR_CONT = 1U << ADC_CFGR_CONT_Pos;
constexpr uint32_t ADC_CFGR_AUTDLY_Pos = 14;
constexpr uint32_t ADC_CFGR_AUTDLY = 1U << ADC_CFGR_AUTDLY_Pos;
constexpr uint32_t ADC_CFGR_DISCEN = 1U << 16;
constexpr uint32_t ADC_CFGR_DISCNUM_Pos = 17;
constexpr uint32_t ADC_CFGR_DISCNUM = 0x7U << ADC_CFGR_DISCNUM_Pos;
// Holds the number of conversions minus 1, so 0 means one conversion and 15 means sixteen.
constexpr uint32_t ADC_SQR1_L = 0xFU << 0;
constexpr uint32_t ADC_SQ_BITS = 5;   // one rank's channel field
// L takes the first 6-bit slot of SQR1, so rank 1 starts at bit 6 and rank 4 at bit 24. Five slots
// fill a register, and rank 5 therefore starts at bit 0 of SQR2.
constexpr uint32_t ADC_SQ_STRIDE = 6; // ranks are 6 bits apart
// Ten channels fit in a register: channel 9 is SMPR1 bits 29:27, and channel 18 is SMPR2 at shift
// (18 - 10) x 3 = 24.
constexpr uint32_t ADC_SMP_BITS = 3;  // one channel's sample-time field
constexpr uint32_t ADC_CHANNEL_COUNT = 19;
constexpr uint32_t ADC_CHANNEL_TEMPSENSOR = 16;
constexpr uint32_t ADC_CHANNEL_VREFINT = 18;

constexpr uint32_t ADC_CCR_DUAL = 0x1FU << 0;
constexpr uint32_t ADC_CCR_DELAY = 0xFU << 8;
constexpr uint32_t ADC_CCR_DMACFG = 1U << 13;
constexpr uint32_t ADC_CCR_MDMA = 0x3U << 14;
constexpr uint32_t ADC_CCR_CKMODE = 0x3U << 16;
// VREFEN, TSEN and VBATEN connect internal sources to their channels. Selecting such a channel
// without its bit converts an unconnected input, and the source needs time to settle after being
// enabled.
constexpr uint32_t ADC_CCR_VREFEN = 1U << 22;
constexpr uint32_t ADC_CCR_TSEN = 1U << 23;
constexpr uint32_t ADC_CCR_VBATEN = 1U << 24;

// --- Cortex-M4 core peripherals -------------------------------------------------------------

constexpr uintptr_t ITM_BASE = 0xE0000000UL;
constexpr uintptr_t SysTick_BASE = 0xE000E010UL;
constexpr uintptr_t NVIC_BASE = 0xE000E100UL;
constexpr uintptr_t SCB_BASE = 0xE000ED00UL;

struct NVIC_Type {
    // Interrupt n is bit n % 32 of word n / 32, so number 37 is bit 5 of ISER[1]. The set and
    // clear registers act on written ones, and reading ICER returns the enabled interrupts, so a
    // read-modify-write of it would disable them all.
    reg32 ISER[8];
    reg32 RESERVED0[24];
    reg32 ICER[8];
    reg32 RESERVED1[24];
    reg32 ISPR[8];
    reg32 RESERVED2[24];
    reg32 ICPR[8];
    reg32 RESERVED3[24];
    reg32 IABR[8];
    reg32 RESERVED4[56];
    // One byte per interrupt, indexed by its number. The chip implements the upper four bits, so
    // priority 5 is stored as 0x50.
    volatile uint8_t IP[240];
    reg32 RESERVED5[644];
    reg32 STIR;
};
static_assert(offsetof(NVIC_Type, ICER) == 0x080, "NVIC_ICER0");
static_assert(offsetof(NVIC_Type, ISPR) == 0x100, "NVIC_ISPR0");
static_assert(offsetof(NVIC_Type, ICPR) == 0x180, "NVIC_ICPR0");
static_assert(offsetof(NVIC_Type, IABR) == 0x200, "NVIC_IABR0");
static_assert(offsetof(NVIC_Type, IP) == 0x300, "NVIC_IPR0");
static_assert(offsetof(NVIC_Type, STIR) == 0xE00, "NVIC_STIR");

struct SCB_Type {
    reg32 CPUID;
    reg32 ICSR;
    reg32 VTOR;
    reg32 AIRCR;
    reg32 SCR;
    reg32 CCR;
    volatile uint8_t SHP[12]; // system handler priorities, exceptions 4..15
    reg32 SHCSR;
    reg32 CFSR;
    reg32 HFSR;
    reg32 DFSR;
    reg32 MMFAR;
    reg32 BFAR;
    reg32 AFSR;
    reg32 PFR[2];
    reg32 DFR;
    reg32 ADR;
    reg32 MMFR[4];
    reg32 ISAR[5];
    reg32 RESERVED0[5];
    reg32 CPACR;
};
static_assert(offsetof(SCB_Type, AIRCR) == 0x0C, "SCB_AIRCR");
static_assert(offsetof(SCB_Type, SHP) == 0x18, "SCB_SHPR1");
static_assert(offsetof(SCB_Type, SHCSR) == 0x24, "SCB_SHCSR");
static_assert(offsetof(SCB_Type, CPACR) == 0x88, "SCB_CPACR");

// CPACR: CP10 and CP11 (the FPU), full access for privileged and user code.
constexpr uint32_t SCB_CPACR_CP10_CP11_FULL = 0xFU << 20;
// A write to AIRCR is ignored unless its upper half is this key. The half reads back as 0xFA05, so
// VECTKEY_MASK has to be cleared first: ORing the key onto it would give 0xFFFF.
constexpr uint32_t SCB_AIRCR_VECTKEY = 0x05FAU << 16;
constexpr uint32_t SCB_AIRCR_VECTKEY_MASK = 0xFFFFU << 16;
constexpr uint32_t SCB_AIRCR_PRIGROUP_Pos = 8;
constexpr uint32_t SCB_AIRCR_PRIGROUP = 0x7U << SCB_AIRCR_PRIGROUP_Pos;
// Subtracted from an exception number to index SHP. SysTick is exception 15, so its priority is
// SHP[11].
constexpr uint32_t SYSTEM_HANDLER_FIRST = 4; // SHP[0] holds exception 4, MemManage

struct SysTick_Type {
    reg32 CTRL;
    reg32 LOAD;
    // Writing any value sets the counter to 0 and clears the count flag, so the next period starts
    // from LOAD.
    reg32 VAL;
    reg32 CALIB;
};
static_assert(offsetof(SysTick_Type, CALIB) == 0x0C, "SYST_CALIB");

constexpr uint32_t SysTick_CTRL_ENABLE = 1U << 0;
constexpr uint32_t SysTick_CTRL_TICKINT = 1U << 1;
constexpr uint32_t SysTick_CTRL_CLKSOURCE = 1U << 2; // the processor clock, not HCLK / 8
// The counter has 24 bits and its period is LOAD + 1 clocks. A 1 ms tick at 8 MHz needs 7999, and
// a reload above this limit cannot be represented.
constexpr uint32_t SysTick_LOAD_MAX = 0x00FFFFFFU;

struct ITM_Type {
    reg32 PORT[32]; // a read returns 1 when the port can take a write
    reg32 RESERVED0[864];
    reg32 TER;
    reg32 RESERVED1[15];
    reg32 TPR;
    reg32 RESERVED2[15];
    reg32 TCR;
};
static_assert(offsetof(ITM_Type, TER) == 0xE00, "ITM_TER");
static_assert(offsetof(ITM_Type, TPR) == 0xE40, "ITM_TPR");
static_assert(offsetof(ITM_Type, TCR) == 0xE80, "ITM_TCR");

constexpr uint32_t ITM_TCR_ITMENA = 1U << 0;
// Port 0 delivers output when this bit and ITM_TCR_ITMENA are both set, so a writer checks them
// before waiting on the port.
constexpr uint32_t ITM_TER_PORT0 = 1U << 0;
constexpr uint32_t ITM_PORT_READY = 1U << 0;

// --- Instances ------------------------------------------------------------------------------

#define RCC ((RCC_TypeDef *)RCC_BASE)
// The instances are macros because a cast from integer to pointer is not allowed in a constexpr
// initialiser. FLASH means the register interface at 0x40022000, not the flash memory.
#define FLASH ((FLASH_TypeDef *)FLASH_R_BASE)
#define PWR ((PWR_TypeDef *)PWR_BASE)
#define EXTI ((EXTI_TypeDef *)EXTI_BASE)
#define SYSCFG ((SYSCFG_TypeDef *)SYSCFG_BASE)
#define DMA1 ((DMA_TypeDef *)DMA1_BASE)
#define ADC2 ((ADC_TypeDef *)ADC2_BASE)
#define ADC12_COMMON ((ADC_Common_TypeDef *)ADC12_COMMON_BASE)
#define NVIC ((NVIC_Type *)NVIC_BASE)
#define SCB ((SCB_Type *)SCB_BASE)
#define SysTick ((SysTick_Type *)SysTick_BASE)
#define ITM ((ITM_Type *)ITM_BASE)

// Read-modify-write of one field group.
static inline void modify_reg(reg32 &reg, uint32_t clear, uint32_t set)
{
    // Bits in set that lie outside clear are still ORed in, so clear must cover the whole field:
    // changing PPRE1 from 5 to 4 gives (0x500 & ~0x700) | 0x400 = 0x400, but 0x500 with clear left
    // at 0. The read and the write are separate accesses, so an interrupt that changes the same
    // register between them has its change overwritten. Registers whose flags clear on write need
    // a plain store.
    reg = (reg & ~clear) | set;
}
