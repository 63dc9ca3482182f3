/*
 * Puts one accelerometer on the shared fake I2C bus and lets a test choose what it returns and
 * when its transfers fail. A test calls reset first, because the chip pointer is null until then
 * and queued samples go through it. The failure switches are kept as flags, and a change to one of
 * them rebuilds the bus's fault list from all three. Two callbacks given to the fake core note the
 * watched device's step counter at each mask and restore.
 */
#include "accel_bus.h"

AccelBus accel_bus;

namespace {

constexpr uint32_t kRegisters = 64;
constexpr uint16_t kSampleBytes = 6;

void watch_mask(void *context)
{
    auto *bus = static_cast<AccelBus *>(context);
    if (bus->watched != nullptr) {
        bus->steps_at_mask.push_back(bus->watched->step_number);
    }
}

void watch_restore(void *context)
{
    auto *bus = static_cast<AccelBus *>(context);
    if (bus->watched != nullptr) {
        bus->steps_at_restore.push_back(bus->watched->step_number);
    }
}

} // namespace

void AccelBus::reset()
{
    fake::i2c.reset();
    chip = fake::i2c.attach(ADXL345_I2C_ADDR, fake::SHAPE_ANY, kRegisters);
    chip->map[ADXL345_REG_DEVID] = ADXL345_DEVICE_ID;
    chip->data_register(ADXL345_REG_DATAX0, kSampleBytes, fake::EXHAUSTED_REGISTERS);
    reads_fail_ = writes_fail_ = identity_fails_ = false;
    watched = nullptr;
    steps_at_mask.clear();
    steps_at_restore.clear();
    fake::core.reset();
    fake::core_watch = {watch_mask, watch_restore, this};
}

void AccelBus::push(const std::array<uint8_t, 6> &sample)
{
    chip->push(sample.data());
}

void AccelBus::fail_reads(bool on)
{
    reads_fail_ = on;
    plan_faults();
}

void AccelBus::fail_writes(bool on)
{
    writes_fail_ = on;
    plan_faults();
}

void AccelBus::fail_identity_read(bool on)
{
    identity_fails_ = on;
    plan_faults();
}

void AccelBus::plan_faults()
{
    // Starting from an empty list means a flag switched off loses its fault, and one switched on
    // twice is not planned twice.
    fake::i2c.clear_faults();
    if (identity_fails_) {
        fake::Fault f;
        f.reg = ADXL345_REG_DEVID;
        f.ops = fake::OP_READ;
        f.effect = fake::EFFECT_COMPLETE;
        fake::i2c.fail(f);
    }
    if (reads_fail_) {
        fake::Fault f;
        f.ops = fake::OP_READ;
        f.effect = fake::EFFECT_SCRIBBLE;
        fake::i2c.fail(f);
    }
    if (writes_fail_) {
        fake::Fault f;
        f.ops = fake::OP_WRITE;
        fake::i2c.fail(f);
    }
}

std::vector<std::pair<uint8_t, uint8_t>> AccelBus::writes() const
{
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (const fake::Transfer &t : fake::i2c.log) {
        // A write that did not take effect is left out, so a test can tell attempted writes from
        // those that changed the chip.
        if (t.op == fake::OP_WRITE && t.applied) {
            out.emplace_back(static_cast<uint8_t>(t.reg), t.value);
        }
    }
    return out;
}

std::array<uint8_t, 6> encode_counts(int x, int y, int z)
{
    std::array<uint8_t, 6> bytes{};
    const int counts[3] = {x, y, z};
    for (int axis = 0; axis < 3; axis++) {
        // The mask turns a negative count into ten-bit two's complement: -4 becomes 0x3FC, stored
        // as 0x00 then 0xFF.
        const auto raw = static_cast<uint16_t>(counts[axis] & 0x3FF);
        bytes[2 * axis] = static_cast<uint8_t>((raw & 3) << 6);
        bytes[2 * axis + 1] = static_cast<uint8_t>(raw >> 2);
    }
    return bytes;
}
