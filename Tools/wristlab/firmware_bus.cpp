// Host stand-ins for the platform calls that the accelerometer driver and step detector make.
#include "firmware_bus.h"

#include "ADXL345.h"

#include <cstring>

ADXL345 acc;

namespace wristlab {

namespace {

const std::vector<SampleBytes> *g_samples = nullptr;
size_t g_next = 0;
uint32_t g_primask = 0;

constexpr uint16_t kCountMask = 0x3FF;
constexpr unsigned kLowBitsShift = 6;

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

} // namespace wristlab

using wristlab::g_next;
using wristlab::g_primask;
using wristlab::g_samples;

extern "C" HAL_StatusTypeDef HAL_I2C_Mem_Read(I2C_HandleTypeDef *, uint16_t, uint16_t MemAddress,
                                              uint16_t, uint8_t *pData, uint16_t Size, uint32_t)
{
    std::memset(pData, 0, Size);
    if (MemAddress == ADXL345_REG_DEVID && Size == 1) {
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
