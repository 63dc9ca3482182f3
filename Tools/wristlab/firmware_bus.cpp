// Host stand-ins for the platform calls that the accelerometer and pulse-sensor drivers, the
// step detector and the heart-rate chain make.
#include "firmware_bus.h"

#include "ADXL345.h"
#include "MAX30100.h"

#include <cstring>

ADXL345 acc;
MAX30100 max;

namespace wristlab {

namespace {

const std::vector<SampleBytes> *g_samples = nullptr;
size_t g_next = 0;
uint32_t g_primask = 0;

constexpr uint16_t kCountMask = 0x3FF;
constexpr unsigned kLowBitsShift = 6;

// The pulse sensor's FIFO: 16 slots, 4-bit write and read pointers.
constexpr uint8_t kPulseFifoDepth = MAX30100_FIFO_DEPTH;
uint16_t g_pulse_fifo[kPulseFifoDepth];
uint8_t g_pulse_wr = 0, g_pulse_rd = 0;
size_t g_pulse_served = 0;

void read_pulse_sensor(uint16_t reg, uint8_t *data, uint16_t size)
{
    if (reg == MAX30100_REG_PART_ID && size == 1) {
        data[0] = MAX30100_PART_ID;
    } else if (reg == MAX30100_REG_FIFO_WR && size == 1) {
        data[0] = g_pulse_wr;
    } else if (reg == MAX30100_REG_FIFO_RD && size == 1) {
        data[0] = g_pulse_rd;
    } else if (reg == MAX30100_REG_DATA && size == MAX30100_SAMPLE_BYTES &&
               g_pulse_rd != g_pulse_wr) {
        const uint16_t ir = g_pulse_fifo[g_pulse_rd];
        data[0] = static_cast<uint8_t>(ir >> 8);
        data[1] = static_cast<uint8_t>(ir & 0xFF);
        g_pulse_rd = static_cast<uint8_t>((g_pulse_rd + 1) % kPulseFifoDepth);
        g_pulse_served++;
    }
}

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
    g_samples = samples;
    g_next = 0;
}

size_t samples_served()
{
    return g_next;
}

void pulse_fifo_push(uint16_t ir)
{
    g_pulse_fifo[g_pulse_wr] = ir;
    g_pulse_wr = static_cast<uint8_t>((g_pulse_wr + 1) % kPulseFifoDepth);
}

size_t pulse_samples_served()
{
    return g_pulse_served;
}

} // namespace wristlab

using wristlab::g_next;
using wristlab::g_primask;
using wristlab::g_samples;

extern "C" HAL_StatusTypeDef HAL_I2C_Mem_Read(I2C_HandleTypeDef *, uint16_t DevAddress,
                                              uint16_t MemAddress, uint16_t, uint8_t *pData,
                                              uint16_t Size, uint32_t)
{
    std::memset(pData, 0, Size);
    if (DevAddress == MAX30100_I2C_ADDR) {
        wristlab::read_pulse_sensor(MemAddress, pData, Size);
    } else if (MemAddress == ADXL345_REG_DEVID && Size == 1) {
        pData[0] = ADXL345_DEVICE_ID;
    } else if (MemAddress == ADXL345_REG_DATAX0 && Size == 6 && g_samples != nullptr &&
               !g_samples->empty()) {
        const size_t i = g_next < g_samples->size() ? g_next : g_samples->size() - 1;
        std::memcpy(pData, (*g_samples)[i].data(), 6);
        g_next++;
    }
    return HAL_OK;
}

extern "C" HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef *, uint16_t, uint16_t, uint16_t,
                                               uint8_t *, uint16_t, uint32_t)
{
    return HAL_OK;
}

extern "C" uint32_t __get_PRIMASK(void)
{
    return g_primask;
}

extern "C" void __disable_irq(void)
{
    g_primask = 1;
}

extern "C" void __set_PRIMASK(uint32_t primask)
{
    g_primask = primask;
}

// The pulse-sensor driver waits on the tick only for a temperature conversion, which wristlab
// never starts.
extern "C" void HAL_Delay(uint32_t) {}

// The watch's millisecond tick follows the recording: the time of the samples served so far.
extern "C" uint32_t HAL_GetTick(void)
{
    return static_cast<uint32_t>(wristlab::pulse_samples_served() * 1000 / SAMPLE_RATE);
}
