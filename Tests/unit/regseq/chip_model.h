// A recording model of the STM32F303's registers for host tests of the chip HAL's register
// sequences. Every write is logged in order with the register's content after it, and the model
// answers the flags a real poll loop waits on (oscillator and PLL ready, clock switch status,
// calendar initialisation and synchronisation, the alarm's write flag, SPI2's FIFO and busy
// flags). It also checks, at every write, the orders the reference manual demands and records
// each breach:
// - the flash wait states cover SYSCLK at every moment (0 up to 24 MHz, 1 up to 48, 2 above);
// - APB1 never runs above 36 MHz, APB2 never above 72;
// - calendar registers other than the flags are written only with the write protection lifted,
//   the time, date and prescalers only in initialisation mode, the alarm only while it is
//   disabled and its write flag is set;
// - an I2C bus's timing and noise filters change only while the peripheral is disabled;
// - the panel's chip select (PB11) and data/command line (PB10) change only while no SPI2 frame
//   is in the transmit FIFO or the shifter.
// SPI2 shifts as slowly as a bus may: a frame leaves the shifter only after the core has read the
// status register `polls_per_frame` times, so nothing that relies on the core being slower than
// the wire passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace regmodel {

struct Write {
    uintptr_t address;
    uint32_t value; // as written
    uint32_t after; // the register's content once the write took effect
};

struct Breach {
    size_t at; // index of the offending write in the log
    std::string rule;
};

// A frame that left SPI2's shifter, with the panel lines at its last bit.
struct Frame {
    uint8_t byte;
    bool cs_low;
    bool dc_high;
};

class Chip {
  public:
    static Chip &get();

    // Reset values everywhere, an empty log, no breaches, calendar write-protected.
    void reset();

    uint32_t read(uintptr_t address);
    void write(uintptr_t address, uint32_t value, unsigned width_bytes);

    // The content of a register, and setting one without logging or side effects.
    uint32_t peek(uintptr_t address) const;
    void poke(uintptr_t address, uint32_t value);

    const std::vector<Write> &log() const { return log_; }
    const std::vector<Breach> &breaches() const { return breaches_; }
    const std::vector<Frame> &frames() const { return frames_; }
    bool rtc_unlocked() const { return wpr_stage_ == kUnlocked; }

    // Runs the SPI2 interrupt handler while the transmit-empty request stands.
    std::function<void()> spi2_irq;
    unsigned polls_per_frame = 2;

    // Index of the first logged write to `address` that `match` accepts, or log().size().
    size_t find(uintptr_t address, const std::function<bool(const Write &)> &match) const;

  private:
    Chip() = default;
    void store(uintptr_t address, uint32_t value, unsigned width_bytes);
    void check_clocks();
    uint32_t spi2_status() const;
    void spi2_advance();
    void spi2_queue();
    bool spi2_busy() const;
    void spi2_request();
    void breach(const std::string &rule);

    static constexpr int kUnlocked = 2;
    std::map<uintptr_t, uint32_t> regs_;
    std::vector<Write> log_;
    std::vector<Breach> breaches_;
    std::vector<Frame> frames_;
    int wpr_stage_ = 0;
    unsigned spi2_queued_ = 0;   // frames waiting in the transmit FIFO
    bool spi2_shifting_ = false; // a frame is in the shifter
    uint8_t spi2_fifo_[4] = {};
    uint8_t spi2_shifter_ = 0;
    unsigned spi2_progress_ = 0;
    bool in_irq_ = false;
    unsigned reads_ = 0;
};

template <typename Reg> uintptr_t address_of(const Reg &reg)
{
    return reinterpret_cast<uintptr_t>(&reg);
}

} // namespace regmodel
