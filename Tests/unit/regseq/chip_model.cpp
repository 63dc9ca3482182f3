// The recording register model: reset values, the flags the HAL's poll loops wait on, and the
// ordering rules checked at every write (see chip_model.h).
#include "chip_model.h"

#include "stm32f303xc_regs.h"
#include "stm32f3xx_hal.h"

#include <algorithm>

namespace regmodel {

// The register cells of register_model.h end here: both free functions pass the access on to the
// single Chip.
uint32_t read(uintptr_t address)
{
    return Chip::get().read(address);
}

void write(uintptr_t address, uint32_t value, unsigned width_bytes)
{
    Chip::get().write(address, value, width_bytes);
}

namespace {

// Takes the cell by reference, so naming a register this way does not convert it to a number and
// so causes no modelled read.
template <typename Reg> uintptr_t at(const Reg &reg)
{
    return address_of(reg);
}

constexpr uint32_t MHZ = 1000000U;
constexpr uint32_t APB1_MAX_HZ = 36U * MHZ;
constexpr uint32_t APB2_MAX_HZ = 72U * MHZ;
constexpr uint32_t LATENCY_0_MAX_HZ = 24U * MHZ;
constexpr uint32_t LATENCY_1_MAX_HZ = 48U * MHZ;
constexpr uint32_t RCC_CR_RESET = RCC_CR_HSION | RCC_CR_HSIRDY | (16U << RCC_CR_HSITRIM_Pos);
constexpr uint32_t FLASH_ACR_RESET = 0x30U; // prefetch enabled and running, no wait states
constexpr uint32_t RTC_ISR_RESET = 0x07U;   // the three write flags set
constexpr uint32_t RTC_PRER_RESET = 0x007F00FFU;
constexpr uint32_t RTC_ISR_CLEARABLE = RTC_ISR_RSF | (0xFFU << 8); // rc_w0 flags
constexpr uint32_t RTC_ISR_UNPROTECTED = 0x3FU << 8;               // flags 13:8 need no key
constexpr uint32_t I2C_CR1_FILTERS = I2C_CR1_ANFOFF | I2C_CR1_DNF;
constexpr uint32_t PANEL_LINES = (1U << 10) | (1U << 11); // PB10 D/C, PB11 CS
constexpr uint32_t PIN_CS = 1U << 11;
constexpr uint32_t PIN_DC = 1U << 10;
constexpr unsigned SPI_FIFO_FRAMES = 4;
constexpr unsigned SPI_TXE_LEVEL = 2; // TXE while the FIFO is at most half full
constexpr unsigned READS_PER_TICK = 32;
constexpr uint32_t WORD_PINS = 16;

// Goes by the switch status, not the requested source. The multiplier is the field plus 2, capped
// at 16: field 14 gives HSI / 2 x 16 = 64 MHz, and field 15 gives the same.
uint32_t sysclk_hz(uint32_t cfgr)
{
    if (((cfgr & RCC_CFGR_SWS) >> RCC_CFGR_SWS_Pos) != 2U) {
        return HSI_VALUE; // HSE is never started on this board
    }
    const uint32_t mul = std::min(((cfgr & RCC_CFGR_PLLMUL) >> RCC_CFGR_PLLMUL_Pos) + 2U, 16U);
    return (HSI_VALUE / 2U) * mul;
}

// Prescaler fields below 4 leave the clock undivided; from 4 on each step halves it again, so 4 is
// / 2, 5 is / 4 and 7 is / 16.
uint32_t apb_hz(uint32_t hclk, uint32_t field)
{
    return (field < 4U) ? hclk : (hclk >> (field - 3U));
}

} // namespace

Chip &Chip::get()
{
    static Chip chip;
    return chip;
}

// A register missing from the map reads as 0, so only the non-zero reset values are set. The
// interrupt handler and the polling rate are dropped too: a test must install its own after the
// reset, not before. The FIFO bytes may stay, as the count of 0 hides them.
void Chip::reset()
{
    regs_.clear();
    log_.clear();
    breaches_.clear();
    frames_.clear();
    wpr_stage_ = 0;
    spi2_queued_ = 0;
    spi2_shifting_ = false;
    spi2_progress_ = 0;
    in_irq_ = false;
    reads_ = 0;
    spi2_irq = nullptr;
    polls_per_frame = 2;
    regs_[at(RCC->CR)] = RCC_CR_RESET;
    regs_[at(FLASH->ACR)] = FLASH_ACR_RESET;
    regs_[at(RTC->ISR)] = RTC_ISR_RESET;
    regs_[at(RTC->PRER)] = RTC_PRER_RESET;
}

uint32_t Chip::peek(uintptr_t address) const
{
    const auto it = regs_.find(address);
    return it == regs_.end() ? 0U : it->second;
}

void Chip::poke(uintptr_t address, uint32_t value)
{
    regs_[address] = value;
}

size_t Chip::find(uintptr_t address, const std::function<bool(const Write &)> &match) const
{
    for (size_t i = 0; i < log_.size(); i++) {
        if (log_[i].address == address && match(log_[i])) {
            return i;
        }
    }
    return log_.size();
}

// write() appends its log entry only after store() returns, so the log's size here is the index of
// the next entry: a breach on the very first write is recorded at 0.
void Chip::breach(const std::string &rule)
{
    breaches_.push_back({log_.size(), rule});
}

uint32_t Chip::read(uintptr_t address)
{
    // Time passes as the core polls: the HAL's time-outs expire instead of hanging the test.
    if (++reads_ % READS_PER_TICK == 0U) {
        // One tick passes per 32 register reads, so a time-out of 10 ticks runs out after about
        // 320 polls.
        HAL_IncTick();
    }
    if (address == at(SPI2->SR)) {
        // The status is taken before the shifter moves on, so the read that completes a frame
        // still reports it as busy, and a handler run by spi2_advance() cannot change the answer.
        const uint32_t sr = spi2_status();
        spi2_advance();
        return sr;
    }
    if (address == at(GPIOB->BSRR) || address == at(GPIOB->BRR)) {
        return 0U; // write-only
    }
    return peek(address);
}

void Chip::write(uintptr_t address, uint32_t value, unsigned width_bytes)
{
    // The content is looked up after the store, so a refused write is logged with the old content
    // in `after`. A write to BSRR or SPI2's data register keeps nothing under its own address; its
    // effect shows in ODR or in the frames.
    store(address, value, width_bytes);
    log_.push_back({address, value, peek(address)});
}

// Registers with side effects are handled in their own branch and return there; the rest reach the
// plain store at the end. Refused calendar writes are dropped, while an I2C breach is recorded and
// the value is stored all the same.
void Chip::store(uintptr_t address, uint32_t value, unsigned width_bytes)
{
    const uint32_t old = peek(address);

    // --- Reset and clock control, flash ----------------------------------------------------
    if (address == at(RCC->CR)) {
        // The ready flags are derived from the enable bits and never taken from the written value.
        // An oscillator is ready in the same write that enables it, and its flag falls when it is
        // disabled.
        uint32_t v = value & ~(RCC_CR_HSIRDY | RCC_CR_HSERDY | RCC_CR_PLLRDY);
        v |= ((v & RCC_CR_HSION) != 0U) ? RCC_CR_HSIRDY : 0U;
        v |= ((v & RCC_CR_HSEON) != 0U) ? RCC_CR_HSERDY : 0U;
        v |= ((v & RCC_CR_PLLON) != 0U) ? RCC_CR_PLLRDY : 0U;
        regs_[address] = v;
        return;
    }
    if (address == at(RCC->CFGR)) {
        // The switch status follows the request within the same write, so check_clocks() already
        // sees the new SYSCLK.
        regs_[address] = (value & ~RCC_CFGR_SWS) | ((value & RCC_CFGR_SW) << RCC_CFGR_SWS_Pos);
        check_clocks();
        return;
    }
    if (address == at(RCC->CSR)) {
        regs_[address] =
            (value & ~RCC_CSR_LSIRDY) | (((value & RCC_CSR_LSION) != 0U) ? RCC_CSR_LSIRDY : 0U);
        return;
    }
    if (address == at(RCC->BDCR)) {
        regs_[address] =
            (value & ~RCC_BDCR_LSERDY) | (((value & RCC_BDCR_LSEON) != 0U) ? RCC_BDCR_LSERDY : 0U);
        return;
    }
    if (address == at(FLASH->ACR)) {
        regs_[address] = value;
        // Checked here as well, because lowering the wait states before slowing SYSCLK is as much
        // a breach as raising them too late.
        check_clocks();
        return;
    }

    // --- Calendar ----------------------------------------------------------------------------
    if (address >= RTC_BASE && address < RTC_BASE + sizeof(RTC_TypeDef)) {
        if (address == at(RTC->WPR)) {
            // Only KEY1 directly followed by KEY2 unlocks. Any other value locks again, and so
            // does KEY1 on an unlocked calendar, which goes back to stage 1.
            wpr_stage_ = (value == RTC_WPR_KEY1)                      ? 1
                         : (value == RTC_WPR_KEY2 && wpr_stage_ == 1) ? kUnlocked
                                                                      : 0;
            return;
        }
        const bool keyless = address == at(RTC->TAFCR) || address >= at(RTC->BKPR[0]);
        const uint32_t isr = peek(at(RTC->ISR));
        if (address == at(RTC->ISR)) {
            const uint32_t allowed =
                rtc_unlocked() ? (RTC_ISR_CLEARABLE | RTC_ISR_INIT) : RTC_ISR_UNPROTECTED;
            // A flag is cleared by writing 0 and kept by writing 1. While locked, old content
            // 0x127 and value 0xFFFFFE7F clear just bit 8 and leave 0x27; the written ones set
            // nothing.
            const uint32_t cleared = RTC_ISR_CLEARABLE & allowed & ~value;
            uint32_t v = old & ~cleared;
            if ((allowed & RTC_ISR_INIT) != 0U) {
                v = (v & ~RTC_ISR_INIT) | (value & RTC_ISR_INIT);
            } else if (((old ^ value) & RTC_ISR_INIT) != 0U ||
                       ((value & RTC_ISR_RSF) == 0U && (old & RTC_ISR_RSF) != 0U)) {
                breach("calendar status written while write-protected");
            }
            // Initialisation mode is entered and left at once; the shadow registers resync at
            // once outside it.
            v = ((v & RTC_ISR_INIT) != 0U) ? (v | RTC_ISR_INITF) : (v & ~RTC_ISR_INITF);
            if ((v & (RTC_ISR_INIT | RTC_ISR_RSF)) == 0U) {
                v |= RTC_ISR_RSF;
            }
            regs_[address] = v;
            return;
        }
        if (!keyless && !rtc_unlocked()) {
            breach("calendar register written while write-protected");
            return; // the chip ignores it
        }
        const bool calendar =
            address == at(RTC->TR) || address == at(RTC->DR) || address == at(RTC->PRER);
        if (calendar && (isr & RTC_ISR_INITF) == 0U) {
            breach("calendar time, date or prescaler written outside initialisation mode");
            return;
        }
        // Both conditions normally move together, since a control register write below raises the
        // write flag when ALRAE is off and drops it when ALRAE is on. The reset value has the flag
        // set, so a first alarm needs no wait.
        if ((address == at(RTC->ALRMAR) || address == at(RTC->ALRMASSR)) &&
            ((peek(at(RTC->CR)) & RTC_CR_ALRAE) != 0U || (isr & RTC_ISR_ALRAWF) == 0U)) {
            breach("alarm written while enabled or before its write flag");
            return;
        }
        regs_[address] = value;
        if (address == at(RTC->CR)) {
            const bool alarm_on = (value & RTC_CR_ALRAE) != 0U;
            regs_[at(RTC->ISR)] = alarm_on ? (isr & ~RTC_ISR_ALRAWF) : (isr | RTC_ISR_ALRAWF);
        }
        return;
    }

    // --- I2C buses ---------------------------------------------------------------------------
    for (const I2C_TypeDef *bus : {I2C1, I2C2}) {
        // This is the state before the write, so clearing PE and changing a filter in one CR1
        // write is a breach, while setting the filter together with PE is accepted.
        const bool enabled = (peek(at(bus->CR1)) & I2C_CR1_PE) != 0U;
        if (address == at(bus->TIMINGR) && enabled) {
            breach("I2C timing written while the peripheral is enabled");
        }
        if (address == at(bus->CR1) && enabled && ((old ^ value) & I2C_CR1_FILTERS) != 0U) {
            breach("I2C noise filter changed while the peripheral is enabled");
        }
    }

    // --- SPI2 and the panel lines ------------------------------------------------------------
    if (address == at(SPI2->DR)) {
        // On the chip a wider access packs two 8-bit frames into the FIFO; the model queues just
        // the low byte, so the breach is what reveals it.
        if (width_bytes != 1U) {
            breach("SPI2 data register written wider than one 8-bit frame");
        }
        if (spi2_queued_ >= SPI_FIFO_FRAMES) {
            breach("SPI2 frame written into a full transmit FIFO");
            return;
        }
        spi2_fifo_[spi2_queued_++] = static_cast<uint8_t>(value);
        // The frame moves on to a free shifter first, so the request below is judged by what is
        // left in the FIFO.
        spi2_queue();
        spi2_request();
        return;
    }
    if (address == at(SPI2->CR1) || address == at(SPI2->CR2)) {
        regs_[address] = value;
        // Setting SPE can start a frame that was already waiting, and setting TXEIE can raise the
        // interrupt at once.
        spi2_queue();
        spi2_request();
        return;
    }
    if (address == at(GPIOB->BSRR) || address == at(GPIOB->BRR) || address == at(GPIOB->ODR)) {
        const uint32_t odr = peek(at(GPIOB->ODR));
        uint32_t next = value;
        if (address == at(GPIOB->BSRR)) {
            // The low half sets pins and the high half clears them: 0x08000000 shifted down by 16
            // is bit 11, so PB11 goes low.
            next = (odr | (value & 0xFFFFU)) & ~(value >> WORD_PINS);
        } else if (address == at(GPIOB->BRR)) {
            next = odr & ~value;
        }
        // Only a real change of level counts, so writing a line's present level again during a
        // transfer is accepted. If both lines change, the chip select is the one reported.
        if (((odr ^ next) & PANEL_LINES) != 0U && spi2_busy()) {
            breach(((odr ^ next) & PIN_CS) != 0U ? "panel chip select changed while SPI2 shifts"
                                                 : "panel data/command changed while SPI2 shifts");
        }
        regs_[at(GPIOB->ODR)] = next & 0xFFFFU;
        return;
    }

    regs_[address] = value;
}

// Works on the stored registers, so each intermediate state between two writes is judged. At 64
// MHz it takes two wait states, and APB1 must be halved to 32 MHz to stay below its limit.
void Chip::check_clocks()
{
    const uint32_t cfgr = peek(at(RCC->CFGR));
    const uint32_t sysclk = sysclk_hz(cfgr);
    const uint32_t latency = peek(at(FLASH->ACR)) & FLASH_ACR_LATENCY;
    const uint32_t needed = (sysclk <= LATENCY_0_MAX_HZ)   ? 0U
                            : (sysclk <= LATENCY_1_MAX_HZ) ? 1U
                                                           : 2U;
    if (latency < needed) {
        breach("flash wait states too few for SYSCLK " + std::to_string(sysclk) + " Hz");
    }
    const uint32_t hpre = (cfgr & RCC_CFGR_HPRE) >> RCC_CFGR_HPRE_Pos;
    // The AHB prescaler has no / 32 step, hence the two offsets: 8 is / 2 and 11 is / 16, but 12
    // is / 64 and 15 is / 512.
    const uint32_t hclk = (hpre < 8U) ? sysclk : (sysclk >> ((hpre < 12U) ? hpre - 7U : hpre - 6U));
    const uint32_t pclk1 = apb_hz(hclk, (cfgr & RCC_CFGR_PPRE1) >> RCC_CFGR_PPRE1_Pos);
    const uint32_t pclk2 = apb_hz(hclk, (cfgr & RCC_CFGR_PPRE2) >> RCC_CFGR_PPRE2_Pos);
    if (pclk1 > APB1_MAX_HZ) {
        breach("APB1 at " + std::to_string(pclk1) + " Hz, above its 36 MHz limit");
    }
    if (pclk2 > APB2_MAX_HZ) {
        breach("APB2 at " + std::to_string(pclk2) + " Hz, above its 72 MHz limit");
    }
}

bool Chip::spi2_busy() const
{
    return spi2_shifting_ || spi2_queued_ > 0U;
}

uint32_t Chip::spi2_status() const
{
    uint32_t sr = (spi2_queued_ <= SPI_TXE_LEVEL) ? SPI_SR_TXE : 0U;
    // The level field has two bits, so three and four waiting frames both read as 3.
    sr |= (std::min(spi2_queued_, 3U) << 11) & SPI_SR_FTLVL;
    if ((peek(at(SPI2->CR1)) & SPI_CR1_SPE) != 0U && spi2_busy()) {
        sr |= SPI_SR_BSY;
    }
    return sr;
}

// An enabled peripheral moves the oldest waiting frame into a free shifter.
void Chip::spi2_queue()
{
    if ((peek(at(SPI2->CR1)) & SPI_CR1_SPE) == 0U || spi2_shifting_ || spi2_queued_ == 0U) {
        return;
    }
    spi2_shifter_ = spi2_fifo_[0];
    std::copy(spi2_fifo_ + 1, spi2_fifo_ + SPI_FIFO_FRAMES, spi2_fifo_);
    spi2_queued_--;
    spi2_shifting_ = true;
    spi2_progress_ = 0;
}

void Chip::spi2_advance()
{
    // Reads count only while a frame is shifting. With polls_per_frame at 3, two status reads
    // leave it there and the third lets it out.
    if (!spi2_shifting_ || ++spi2_progress_ < polls_per_frame) {
        return;
    }
    // The lines must be sampled before spi2_request(), whose handler may move them for the next
    // byte.
    const uint32_t odr = peek(at(GPIOB->ODR));
    frames_.push_back({spi2_shifter_, (odr & PIN_CS) == 0U, (odr & PIN_DC) != 0U});
    spi2_shifting_ = false;
    spi2_queue();
    spi2_request();
}

// The transmit-empty request is a level: the handler runs while TXEIE, SPE and TXE hold.
void Chip::spi2_request()
{
    // The handler's own register accesses lead back here; without this flag it would be entered
    // again from within itself.
    if (in_irq_ || !spi2_irq) {
        return;
    }
    in_irq_ = true;
    // The bound ends the loop for a handler that neither fills the FIFO past two frames nor turns
    // TXEIE off, which would otherwise spin forever.
    for (int guard = 0; guard < 8; guard++) {
        const bool enabled = (peek(at(SPI2->CR1)) & SPI_CR1_SPE) != 0U;
        const bool txeie = (peek(at(SPI2->CR2)) & SPI_CR2_TXEIE) != 0U;
        if (!enabled || !txeie || spi2_queued_ > SPI_TXE_LEVEL) {
            break;
        }
        spi2_irq();
    }
    in_irq_ = false;
}

} // namespace regmodel
