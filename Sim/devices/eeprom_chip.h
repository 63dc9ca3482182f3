// The board's 1 KB I2C EEPROM: four 256-byte blocks answering at 0x50-0x53, byte and 16-byte
// page writes (wrapping within the page), sequential reads across the whole memory, a write cycle
// during which the chip acknowledges none of its addresses, and the write-protect pin. The
// contents live in this object, so they survive a reset of the watch.
#pragma once

#include "i2c_device.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace sim {

class EepromChip : public I2cDevice {
  public:
    static constexpr size_t kSize = 1024;
    static constexpr size_t kPageSize = 16;
    static constexpr uint8_t kFirstAddress = 0x50;
    static constexpr uint8_t kAddresses = 4;

    struct Settings {
        uint64_t write_cycle_ns = 5'000'000; // datasheet maximum tWR
        bool stuck_busy = false;             // never finishes a write cycle
    };

    // `now` gives the virtual time; `write_protected` the level of the WP pin (high protects).
    EepromChip(std::function<uint64_t()> now, std::function<bool()> write_protected,
               Settings settings);

    bool on_address(uint8_t address7, bool read) override;
    bool on_write(uint8_t byte) override;
    uint8_t on_read(bool last) override;
    void on_stop() override;

    const std::array<uint8_t, kSize> &image() const { return memory_; }
    std::array<uint8_t, kSize> &image() { return memory_; }
    // Loads the contents from a file of at most 1024 bytes; the rest stays 0xFF, as delivered.
    void load(const std::string &path);
    void save(const std::string &path) const;

    // The board powers on: a write cycle that was running has ended with the power (its data was
    // taken at the stop condition), and the bus interface is idle. The contents stay.
    void power_on();

    bool busy() const;
    uint64_t write_cycles() const { return write_cycles_; }
    uint64_t write_cycle_ns() const { return settings_.write_cycle_ns; }
    uint64_t bytes_read() const { return bytes_read_; } // data bytes the chip has sent

  private:
    enum class Phase { Idle, WordAddress, Data, Reading };

    std::function<uint64_t()> now_;
    std::function<bool()> write_protected_;
    Settings settings_;
    std::array<uint8_t, kSize> memory_;
    uint16_t address_counter_ = 0;
    Phase phase_ = Phase::Idle;
    uint8_t block_ = 0;
    std::array<uint8_t, kPageSize> page_{};
    std::array<bool, kPageSize> page_dirty_{};
    uint16_t page_base_ = 0;
    bool page_loaded_ = false;
    uint64_t busy_until_ns_ = 0;
    uint64_t write_cycles_ = 0;
    uint64_t bytes_read_ = 0;
};

} // namespace sim
