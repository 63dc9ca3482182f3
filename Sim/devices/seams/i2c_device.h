// A chip on one of the simulated I2C buses, seen byte by byte as the bus master drives it.
// The bus (Sim/board) calls these in the order the wire carries them:
//   START, address (+R/W) -> on_address; each byte written -> on_write; each byte read ->
//   on_read; repeated START -> on_address again; STOP -> on_stop.
#pragma once

#include <cstdint>

namespace sim {

class I2cDevice {
  public:
    virtual ~I2cDevice() = default;

    // The master addressed the chip (7-bit address, for chips answering at several addresses).
    // Returning false is a NACK: the chip is absent or busy.
    virtual bool on_address(uint8_t address7, bool read) = 0;
    // A byte from the master; returning false NACKs it.
    virtual bool on_write(uint8_t byte) = 0;
    // The chip puts a byte on the bus; `last` is true when the master will NACK it and stop.
    virtual uint8_t on_read(bool last) = 0;
    // STOP condition: the transfer is over.
    virtual void on_stop() {}
};

} // namespace sim
