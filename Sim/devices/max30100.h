// Register-level model of the MAX30100 pulse oximeter on I2C (7-bit address 0x57): part and
// revision identity, mode configuration with shutdown, reset and the temperature conversion, the
// SpO2 configuration (sample rate, LED pulse width and with it the ADC resolution), LED currents,
// the 16-sample FIFO with its write, read and overflow pointers, interrupt status and enable, and
// the active-low, open-drain INT line.
//
// Samples are taken only in heart-rate or SpO2 mode and out of shutdown, at the configured rate;
// they are produced lazily whenever the bus touches the chip, and at scheduled instants only when
// an enabled interrupt could become active. Readings are right-justified at the resolution of
// the pulse width; in heart-rate mode the red bytes read zero.
#pragma once

#include "device_env.h"

#include "i2c_device.h"
#include "sampled_fifo.h"
#include "ppg_source.h"

#include <array>
#include <cstdint>
#include <functional>

namespace sim {

using Max30100Env = DeviceEnv;

class Max30100 : public I2cDevice, private SampledFifo {
  public:
    static constexpr uint8_t kAddress = 0x57;
    static constexpr uint8_t kPartId = 0x11;
    static constexpr uint8_t kRevisionId = 0x03;
    static constexpr size_t kFifoDepth = 16;
    static constexpr size_t kAlmostFull = 15;
    static constexpr uint64_t kTempConversionNs = 29'000'000;

    enum Reg : uint8_t {
        INT_STATUS = 0x00,
        INT_ENABLE = 0x01,
        FIFO_WR_PTR = 0x02,
        OVF_COUNTER = 0x03,
        FIFO_RD_PTR = 0x04,
        FIFO_DATA = 0x05,
        MODE_CONFIG = 0x06,
        SPO2_CONFIG = 0x07,
        LED_CONFIG = 0x09,
        TEMP_INTG = 0x16,
        TEMP_FRAC = 0x17,
        REV_ID = 0xFE,
        PART_ID = 0xFF,
    };
    static constexpr uint8_t kAFull = 0x80, kTempRdy = 0x40, kHrRdy = 0x20, kSpo2Rdy = 0x10,
                             kPwrRdy = 0x01;
    static constexpr uint8_t kShdn = 0x80, kReset = 0x40, kTempEn = 0x08, kModeMask = 0x07;
    static constexpr uint8_t kModeHr = 0x02, kModeSpo2 = 0x03;

    // `source` may be null (the photodiode then sees darkness) and must outlive the model.
    Max30100(Max30100Env &env, PpgSource *source);
    ~Max30100() override;
    Max30100(const Max30100 &) = delete;
    Max30100 &operator=(const Max30100 &) = delete;

    // Faults and variants: another part's identity; an absent chip never acknowledges.
    void set_identity(uint8_t id) { identity_ = id; }
    void set_present(bool present) { present_ = present; }
    void set_source(PpgSource *source) { source_ = source; }
    void set_die_temperature(double celsius) { die_celsius_ = celsius; }

    bool on_address(uint8_t address7, bool read) override;
    bool on_write(uint8_t byte) override;
    uint8_t on_read(bool last) override;
    void on_stop() override;

    // Inspection (catches up with virtual time first).
    uint8_t peek(uint8_t reg);
    size_t fifo_entries();
    bool int_level() const { return int_level_; }
    bool measuring() const;
    double sample_rate_hz() const;
    int resolution_bits() const;
    uint64_t samples_produced() const { return produced_; }
    uint64_t samples_lost() const { return lost_; }
    // A configuration register as last written (mode, SpO2 and LED configuration), without
    // catching up: what the power model reads of the LED pulses.
    uint8_t config_register(Reg reg) const { return regs_[reg]; }

  private:
    struct Sample {
        uint16_t ir = 0, red = 0;
    };

    void power_on_reset();
    // Produces the samples whose instants have passed; cheap when none has.
    void catch_up()
    {
        if (now() >= due_ns_) {
            catch_up_due();
        }
    }
    void catch_up_due();
    uint64_t now() const { return clock_ != nullptr ? *clock_ : env_.now_ns(); }
    void refresh_due(); // due_ns_ after a change of mode, rate or sampling phase
    void produce(uint64_t t_ns);
    uint16_t convert(double counts, uint8_t current_code) const;
    uint64_t period_ns() const;
    uint8_t read_register(uint8_t reg);
    void write_register(uint8_t reg, uint8_t value);
    void pop_byte();
    void update_interrupts();
    void finish_temperature();

    const uint64_t *clock_; // the environment's time, read directly where it has one
    PpgSource *source_;
    uint8_t identity_ = kPartId;
    bool present_ = true;
    double die_celsius_ = 31.5;

    std::array<uint8_t, 256> regs_{};
    std::array<Sample, kFifoDepth> fifo_{};
    size_t count_ = 0; // samples held; the pointers alone cannot tell full from empty
    uint8_t status_ = 0;
    bool int_level_ = true;

    bool was_measuring_ = false;
    uint64_t produced_ = 0, lost_ = 0;
    // The next sample instant while measuring, else never: catch_up's quick test.
    uint64_t due_ns_ = UINT64_MAX;

    Max30100Env::EventId temp_event_ = 0;

    // Transfer state.
    bool pointer_set_ = false;
    uint8_t pointer_ = 0;
    uint8_t data_byte_ = 0; // position within the sample the data register is reading
};

} // namespace sim
