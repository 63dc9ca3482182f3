// Register-level model of the ADXL345 accelerometer on I2C (7-bit address 0x53, ALT ADDRESS low):
// identity, standby and measurement, output data rate, data format (range, full resolution,
// justification, interrupt polarity), offsets, the 32-entry FIFO in bypass, FIFO and stream mode
// with its watermark, the interrupt source, enable and map registers and the INT1 line.
//
// Samples are produced lazily: whenever the bus touches the chip, and at scheduled instants only
// when an enabled interrupt could change state, the model catches up with every output-data
// instant that has passed. A FIFO that is full in FIFO mode skips its instants without sampling.
#pragma once

#include "device_env.h"

#include "accel_source.h"
#include "i2c_device.h"
#include "sampled_fifo.h"

#include <array>
#include <cstdint>
#include <functional>

namespace sim {

using Adxl345Env = DeviceEnv;

class Adxl345 : public I2cDevice, private SampledFifo {
  public:
    static constexpr uint8_t kAddress = 0x53;
    static constexpr uint8_t kDeviceId = 0xE5;
    static constexpr size_t kFifoDepth = 32;

    // Register addresses and bits used by the model.
    enum Reg : uint8_t {
        DEVID = 0x00,
        OFSX = 0x1E,
        OFSY = 0x1F,
        OFSZ = 0x20,
        ACT_TAP_STATUS = 0x2B,
        BW_RATE = 0x2C,
        POWER_CTL = 0x2D,
        INT_ENABLE = 0x2E,
        INT_MAP = 0x2F,
        INT_SOURCE = 0x30,
        DATA_FORMAT = 0x31,
        DATAX0 = 0x32,
        DATAZ1 = 0x37,
        FIFO_CTL = 0x38,
        FIFO_STATUS = 0x39,
    };
    static constexpr uint8_t kDataReady = 0x80, kWatermark = 0x02, kOverrun = 0x01;
    static constexpr uint8_t kMeasure = 0x08;
    static constexpr uint8_t kIntInvert = 0x20, kFullRes = 0x08, kJustify = 0x04;

    // `source` may be null (the chip then feels nothing but its offsets) and must outlive it.
    Adxl345(Adxl345Env &env, AccelSource *source);
    ~Adxl345() override;
    Adxl345(const Adxl345 &) = delete;
    Adxl345 &operator=(const Adxl345 &) = delete;

    // Faults and variants: another chip's identity; an absent chip never acknowledges.
    void set_identity(uint8_t id) { identity_ = id; }
    void set_present(bool present) { present_ = present; }
    void set_source(AccelSource *source) { source_ = source; }

    bool on_address(uint8_t address7, bool read) override;
    bool on_write(uint8_t byte) override;
    uint8_t on_read(bool last) override;
    void on_stop() override;

    // Inspection (catches up with virtual time first).
    uint8_t peek(uint8_t reg);
    size_t fifo_entries();
    bool int1_level() const { return int1_; }
    uint64_t samples_produced() const { return produced_; }
    uint64_t samples_lost() const { return lost_; }
    double output_data_rate_hz() const;
    // The power model's view: measuring or in standby, and the low-power bit of BW_RATE.
    bool measuring() const { return measuring_; }
    bool low_power() const { return (regs_[BW_RATE] & kLowPower) != 0; }
    static constexpr uint8_t kLowPower = 0x10;

  private:
    // The three data-register words as produced: counts with offsets, in the format of the time.
    using Sample = std::array<uint16_t, 3>;

    // Produces the samples whose instants have passed; cheap when none has.
    void catch_up()
    {
        if (now() >= due_ns_) {
            catch_up_due();
        }
    }
    void catch_up_due();
    uint64_t now() const { return clock_ != nullptr ? *clock_ : env_.now_ns(); }
    void refresh_due(); // due_ns_ after a change of measuring, rate or sampling phase
    void produce(uint64_t t_ns);
    Sample convert(const Vec3 &a) const;
    Sample current_view() const;
    uint8_t read_register(uint8_t reg);
    uint8_t control_register(uint8_t reg) const; // every register but the data
    void write_register(uint8_t reg, uint8_t value);
    void pop();
    uint8_t int_source() const;
    bool fifo_mode() const { return (regs_[FIFO_CTL] >> 6) != 0; }
    uint8_t watermark_samples() const { return regs_[FIFO_CTL] & 0x1F; }
    uint64_t period_ns() const;
    void restart_sampling(uint64_t t_ns);
    void update_interrupts(); // INT1 level and the next instant worth an event

    // The FIFO's storage: a ring of the chip's depth.
    class SampleRing {
      public:
        size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        const Sample &front() const { return items_[head_]; }
        void push_back(const Sample &s)
        {
            items_[(head_ + size_) % kFifoDepth] = s;
            size_++;
        }
        void pop_front()
        {
            head_ = (head_ + 1) % kFifoDepth;
            size_--;
        }
        void clear() { head_ = size_ = 0; }

      private:
        std::array<Sample, kFifoDepth> items_{};
        size_t head_ = 0, size_ = 0;
    };

    const uint64_t *clock_; // the environment's time, read directly where it has one
    AccelSource *source_;
    uint8_t identity_ = kDeviceId;
    bool present_ = true;

    std::array<uint8_t, 64> regs_{};
    SampleRing fifo_;
    Sample output_{};         // what the data registers show when the FIFO is empty
    bool data_ready_ = false; // bypass: a sample not yet read
    bool overrun_ = false;
    bool int1_ = false;

    bool measuring_ = false;
    uint64_t produced_ = 0, lost_ = 0;
    // The next output-data instant while measuring, else never: catch_up's quick test.
    uint64_t due_ns_ = UINT64_MAX;

    // Transfer state.
    bool write_phase_ = false;
    bool pointer_set_ = false;
    uint8_t pointer_ = 0;
    bool data_read_ = false; // the transfer has read a data register and not yet popped
    Sample latched_{};       // the sample the transfer's data reads come from
};

} // namespace sim
