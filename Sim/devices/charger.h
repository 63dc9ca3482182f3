// Model of the battery charger on I2C (7-bit address 0x09): nine one-byte registers that hold what
// is written to them, a fault register that latches injected faults until it is read, and an
// active-low INT line that pulses low for 256 us when a fault is latched (the watch takes the
// falling edge on PA11).
#pragma once

#include "device_env.h"

#include "i2c_device.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace sim {

using ChargerEnv = DeviceEnv;

class Charger : public I2cDevice {
  public:
    static constexpr uint8_t kAddress = 0x09;
    static constexpr uint8_t kRegisters = 9;
    static constexpr uint8_t kFaultReg = 0x08;
    static constexpr uint64_t kPulseNs = 256'000;

    explicit Charger(ChargerEnv &env);
    ~Charger() override;
    Charger(const Charger &) = delete;
    Charger &operator=(const Charger &) = delete;

    void set_present(bool present) { present_ = present; }
    // Latches `fault` bits at virtual time `at_ns` and pulses the line.
    void inject_fault(uint64_t at_ns, uint8_t fault);
    void set_register(uint8_t reg, uint8_t value);

    bool on_address(uint8_t address7, bool read) override;
    bool on_write(uint8_t byte) override;
    uint8_t on_read(bool last) override;

    uint8_t peek(uint8_t reg) const { return reg < kRegisters ? regs_[reg] : 0; }
    bool int_level() const { return int_level_; }
    uint64_t fault_reads() const { return fault_reads_; }

  private:
    void latch(uint8_t fault);

    ChargerEnv &env_;
    bool present_ = true;
    std::array<uint8_t, kRegisters> regs_{};
    bool int_level_ = true;
    std::vector<ChargerEnv::EventId> pending_;
    uint64_t fault_reads_ = 0;
    bool pointer_set_ = false;
    uint8_t pointer_ = 0;
};

} // namespace sim
