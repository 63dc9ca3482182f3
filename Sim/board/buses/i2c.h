// The I2C buses of the simulated chip (I2C1 and I2C2) in blocking master mode: the chip at each
// 7-bit address and the faults a scenario or test injects. The board owns the one instance
// (Board::i2c()); the firmware reaches it through the HAL's I2C calls.
#pragma once

#include "stm32f3xx_hal.h"

#include "devices/seams/i2c_device.h"

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

class Board;

// Faults a scenario or test injects on an I2C bus over a window of virtual time.
struct I2cFault {
    enum class Kind { Nack, BusError, Timeout };
    Kind kind = Kind::Nack;
    uint64_t from_ns = 0;
    uint64_t to_ns = UINT64_MAX;
    int address7 = -1; // -1: every address on the bus
};

class I2c {
  public:
    explicit I2c(Board &board) : board_(board) {}

    // Power-on: no chip attached, no fault injected.
    void reset();

    // Puts a chip at a 7-bit address on I2C1 or I2C2 (null removes it). The board does not own
    // it; a reset detaches every chip.
    void attach(I2C_TypeDef *bus, uint8_t address7, I2cDevice *target);
    I2cDevice *target(I2C_TypeDef *bus, uint8_t address7) const;
    // A NACK or bus error fails the transfer with HAL_ERROR when it addresses the chip; a stalled
    // bus holds the caller for its time-out and gives HAL_TIMEOUT. A reset clears the faults.
    void inject_fault(I2C_TypeDef *bus, const I2cFault &fault);
    const I2cFault *fault(I2C_TypeDef *bus, uint8_t address7) const; // active now, or null
    bool faults_injected() const { return faults_injected_; }        // on any bus since reset
    uint64_t bit_ns(I2C_TypeDef *bus) const; // SCL period from the Timing word and kernel clock

  private:
    // Per bus instance: the chip at each 7-bit address and the injected faults in order.
    struct Bus {
        uintptr_t instance = 0;
        std::array<I2cDevice *, 128> targets{};
        std::vector<I2cFault> faults;
    };
    const Bus *find(const I2C_TypeDef *bus) const;
    Bus &find_or_add(const I2C_TypeDef *bus);

    Board &board_;
    std::vector<Bus> buses_;
    bool faults_injected_ = false;
};

} // namespace sim
