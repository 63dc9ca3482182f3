// The accelerometer and the pulse sensor on the fake bus (Platform/Fake), as wristlab presents
// them to the firmware's own drivers. Both answer their identity and acknowledge writes without
// acting on them. The accelerometer serves the recording's data-register bytes, one sample per
// six-byte read, and repeats the last past the end; the pulse sensor holds a FIFO of infrared
// readings behind its data register and reports its write and read pointers, as the chip does.
#include "firmware_bus.h"

#include "ADXL345.h"
#include "MAX30100.h"
#include "fake_i2c.h"

ADXL345 acc;
MAX30100 max;

namespace wristlab {

namespace {

constexpr uint16_t kSampleBytes = 6; // DATAX0..DATAZ1
static_assert(sizeof(SampleBytes) == kSampleBytes, "samples are served as one run of bytes");

constexpr uint16_t kCountMask = 0x3FF;
constexpr unsigned kLowBitsShift = 6;
constexpr uint32_t kAccelRegisters = 64;
constexpr uint32_t kPulseRegisters = 256;

fake::Chip *g_accel = nullptr;
fake::Chip *g_pulse = nullptr;

// The chips are on the bus before main runs: the heart-rate command starts the pulse sensor's
// driver before it has any reading to queue.
[[maybe_unused]] const bool g_attached = [] {
    fake::i2c.reset();
    g_accel = fake::i2c.attach(ADXL345_I2C_ADDR, fake::SHAPE_ANY, kAccelRegisters);
    g_accel->writes_do = fake::WRITES_IGNORE;
    g_accel->map[ADXL345_REG_DEVID] = ADXL345_DEVICE_ID;
    g_accel->data_register(ADXL345_REG_DATAX0, kSampleBytes, fake::EXHAUSTED_REPEAT_LAST);

    g_pulse = fake::i2c.attach(MAX30100_I2C_ADDR, fake::SHAPE_ANY, kPulseRegisters);
    g_pulse->writes_do = fake::WRITES_IGNORE;
    g_pulse->map[MAX30100_REG_PART_ID] = MAX30100_PART_ID;
    g_pulse->data_register(MAX30100_REG_DATA, MAX30100_SAMPLE_BYTES, fake::EXHAUSTED_ZEROS);
    g_pulse->port.write_pointer = MAX30100_REG_FIFO_WR;
    g_pulse->port.read_pointer = MAX30100_REG_FIFO_RD;
    g_pulse->port.depth = MAX30100_FIFO_DEPTH;
    return true;
}();

} // namespace

SampleBytes encode_sample(int x, int y, int z)
{
    SampleBytes bytes{};
    const int counts[3] = {x, y, z};
    for (int axis = 0; axis < 3; axis++) {
        const auto field = static_cast<uint16_t>(counts[axis] & kCountMask);
        bytes[2 * axis] = static_cast<uint8_t>((field & 3u) << kLowBitsShift);
        bytes[2 * axis + 1] = static_cast<uint8_t>(field >> 2);
    }
    return bytes;
}

void serve_samples(const std::vector<SampleBytes> *samples)
{
    if (samples == nullptr || samples->empty()) {
        g_accel->serve(nullptr, 0);
    } else {
        g_accel->serve(samples->front().data(), static_cast<uint32_t>(samples->size()));
    }
}

size_t samples_served()
{
    return g_accel->port.taken;
}

void pulse_fifo_push(uint16_t ir)
{
    const uint8_t record[MAX30100_SAMPLE_BYTES] = {static_cast<uint8_t>(ir >> 8),
                                                   static_cast<uint8_t>(ir & 0xFF), 0, 0};
    g_pulse->push(record);
}

size_t pulse_samples_served()
{
    return g_pulse->port.taken;
}

} // namespace wristlab

// The watch's millisecond tick follows the recording: the time of the samples served so far.
extern "C" uint32_t HAL_GetTick(void)
{
    return static_cast<uint32_t>(wristlab::pulse_samples_served() * 1000 / SAMPLE_RATE);
}
