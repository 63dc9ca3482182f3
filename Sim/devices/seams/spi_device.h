// A chip on a simulated SPI bus, seen frame by frame as the master's shifter completes them.
// Along with each byte the bus hands over the levels of the chip's select and data/command lines
// while the byte was on the wire.
#pragma once

#include <cstdint>

namespace sim {

class SpiDevice {
  public:
    virtual ~SpiDevice() = default;
    // cs_low: chip select was low for the whole byte (the chip takes it only then);
    // dc: the data/command line at the byte's last bit, when the chip latches it.
    virtual void on_spi_byte(uint8_t byte, bool cs_low, bool dc) = 0;
};

} // namespace sim
