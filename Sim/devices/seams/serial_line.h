// A serial line between the microcontroller's port and a chip wired to it (8N1 characters of
// 10 bit times). Each side sends at its own rate; a receiver whose rate differs from the sender's
// by more than a few percent samples garbage and reports a framing error.
#pragma once

#include <cstdint>

namespace sim {

// Receiver errors that a scenario or test can inject on a line.
enum class LineError { framing, noise, overrun };

// Widest mismatch between sender and receiver rates that still samples every bit correctly.
constexpr double kSerialRateTolerance = 0.03;

inline bool serial_rates_match(uint64_t a_ns, uint64_t b_ns)
{
    const double a = static_cast<double>(a_ns), b = static_cast<double>(b_ns);
    return a > 0 && b > 0 && (a > b ? a - b : b - a) <= kSerialRateTolerance * b;
}

// The microcontroller's end of the line, as the chip sees it.
class SerialLine {
  public:
    virtual ~SerialLine() = default;
    // Starts a character towards the microcontroller now (or as soon as the character before it
    // is off the wire); it takes byte_ns on the wire.
    virtual void send_to_mcu(uint8_t byte, uint64_t byte_ns) = 0;
};

// The chip's end of the line, as the microcontroller's port sees it.
class SerialDevice {
  public:
    virtual ~SerialDevice() = default;
    // A character from the microcontroller whose stop bit has just ended, sent at byte_ns per
    // character.
    virtual void receive_from_mcu(uint8_t byte, uint64_t byte_ns) = 0;
};

} // namespace sim
