// Model of the CST816T capacitive touch controller on I2C (7-bit address 0x15), with its reset
// input and its interrupt output.
//
// - Registers are one byte each behind an auto-incrementing pointer: a write sets the pointer and
//   then stores into the configuration block (MotionMask 0xEC ... DisAutoSleep 0xFE); the
//   identity (0xA7), project (0xA8) and firmware revision (0xA9) registers and the report
//   (GESTUREID 0x01, FingerNum 0x02, the point 0x03-0x06) are read-only. Every write is logged.
// - Reset: while the reset input is low the chip does not answer and its registers return to
//   their power-on values; after the input rises it needs a start-up time before it answers. The
//   datasheet gives no figure the watch depends on: we take 50 ms, well inside the 100 ms the
//   driver waits. A write of SOFT_RST to IOCtl restarts it the same way.
// - Auto sleep: unless DisAutoSleep holds a nonzero value, the chip falls asleep AutoSleepTime
//   seconds after it started or last saw a finger; asleep it does not answer the bus. A finger
//   wakes it (the simplest reading of its low-power scan): the touch is reported as usual.
// - A touch: the finger at (x, y) makes a gesture. The report registers take the gesture code,
//   one finger, and the point, with the point registers' upper nibbles set (XposH 0xF_, YposH
//   0x9_), which a reader must mask off. IrqCtl decides whether the interrupt line pulses: a
//   recognised gesture with EnMotion, any touch with EnTouch or EnChange; one pulse per touch
//   either way. The line idles high and pulses low for IrqPluseWidth x 0.1 ms. A double click is
//   recognised only with EnDClick in MotionMask; without it the chip reports a plain click.
#pragma once

#include "device_env.h"
#include "i2c_device.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace sim {

class Cst816t : public I2cDevice {
  public:
    static constexpr uint8_t kAddress = 0x15;
    static constexpr uint8_t kChipId = 0xB5;
    static constexpr uint64_t kStartupNs = 50'000'000;
    static constexpr uint64_t kPulseUnitNs = 100'000; // IrqPluseWidth counts 0.1 ms

    enum Reg : uint8_t {
        kRegGestureId = 0x01,
        kRegFingerNum = 0x02,
        kRegXposH = 0x03,
        kRegXposL = 0x04,
        kRegYposH = 0x05,
        kRegYposL = 0x06,
        kRegChipId = 0xA7,
        kRegProjId = 0xA8,
        kRegFwVersion = 0xA9,
        kRegMotionMask = 0xEC,
        kRegIrqPluseWidth = 0xED,
        kRegNorScanPer = 0xEE,
        kRegAutoSleepTime = 0xF9,
        kRegIrqCtl = 0xFA,
        kRegIoCtl = 0xFD,
        kRegDisAutoSleep = 0xFE,
    };
    static constexpr uint8_t kEnMotion = 0x10, kEnChange = 0x20, kEnTouch = 0x40;
    static constexpr uint8_t kEnDClick = 0x01;
    static constexpr uint8_t kSoftReset = 0x04;
    static constexpr uint8_t kXUpperNibble = 0xF0, kYUpperNibble = 0x90;

    enum class Gesture : uint8_t {
        None = 0x00,
        Up = 0x01,
        Down = 0x02,
        Left = 0x03,
        Right = 0x04,
        Click = 0x05,
        DoubleClick = 0x0B,
        LongPress = 0x0C,
    };
    struct Touch {
        uint64_t at_ns = 0;
        Gesture gesture = Gesture::Click;
        uint16_t x = 120, y = 120; // where the finger was, 12 bits each
    };

    explicit Cst816t(DeviceEnv &env);
    ~Cst816t() override;
    Cst816t(const Cst816t &) = delete;
    Cst816t &operator=(const Cst816t &) = delete;

    void set_present(bool present) { present_ = present; }
    void set_identity(uint8_t id);
    void set_revision(uint8_t revision);
    // The level on the chip's reset input (TP_RST): low holds it in reset.
    void set_reset_line(bool level);
    // The finger makes `touch.gesture` at its time.
    void schedule_touch(const Touch &touch);

    bool on_address(uint8_t address7, bool read) override;
    bool on_write(uint8_t byte) override;
    uint8_t on_read(bool last) override;

    uint8_t peek(uint8_t reg) const { return regs_[reg]; }
    bool answering() const { return present_ && !in_reset_ && started_ && !asleep_; }
    bool asleep() const { return asleep_; }
    bool in_reset() const { return in_reset_; }
    // The firmware's start-up reached it: identity read and reporting mode written since the
    // last reset.
    bool initialised() const { return identity_read_ && irq_configured_; }
    uint64_t pulses() const { return pulses_; }     // interrupt pulses given
    uint64_t touches_lost() const { return lost_; } // touches while in reset or absent
    const std::vector<std::pair<uint8_t, uint8_t>> &writes() const { return writes_; }

  private:
    void power_on_registers();
    void restart(); // reset released or soft reset: start-up time, then awake
    void started();
    void arm_sleep();
    void touch(const Touch &t);
    void pulse(uint8_t width);
    void cancel(DeviceEnv::EventId &id);

    DeviceEnv &env_;
    bool present_ = true;
    uint8_t identity_ = kChipId;
    uint8_t revision_ = 0x02;
    std::array<uint8_t, 256> regs_{};
    bool reset_level_ = false;
    bool in_reset_ = true;
    bool started_ = false;
    bool asleep_ = false;
    bool identity_read_ = false, irq_configured_ = false;
    bool pointer_set_ = false;
    uint8_t pointer_ = 0;
    DeviceEnv::EventId startup_event_ = 0, sleep_event_ = 0, pulse_event_ = 0;
    std::vector<DeviceEnv::EventId> touch_events_;
    std::vector<std::pair<uint8_t, uint8_t>> writes_;
    uint64_t pulses_ = 0, lost_ = 0;
};

} // namespace sim
