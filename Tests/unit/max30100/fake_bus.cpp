/*
 * Answers the HAL's I2C memory transfers, the delay, the PRIMASK functions and the wrapped calloc
 * and free from one global record, so the drivers can run without hardware. A test resets the
 * record, sets registers, samples and failures in it, runs the driver and then inspects the log,
 * the writes and the counters. Transfers are logged before they are judged, so failed ones appear
 * too. Reads look for an absent bus first, then the charger, then failing sensor registers, the
 * sample queue and at last the plain registers.
 */
#include "fake_bus.h"

#include "power.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

FakeBus fake_bus;

// The whole record is replaced, hook and counters included. The list of tracked buffers lives
// outside it, so buffers should be freed before a reset or the live count will no longer match.
void FakeBus::reset()
{
    *this = FakeBus{};
    sensor[MAX30100_REG_PART_ID] = MAX30100_PART_ID;
}

size_t FakeBus::data_reads() const
{
    size_t n = 0;
    for (const FakeTransfer &t : log) {
        n += (!t.write && t.address == MAX30100_I2C_ADDR && t.reg == MAX30100_REG_DATA) ? 1 : 0;
    }
    return n;
}

extern "C" HAL_StatusTypeDef HAL_I2C_Mem_Read(I2C_HandleTypeDef *, uint16_t DevAddress,
                                              uint16_t MemAddress, uint16_t, uint8_t *pData,
                                              uint16_t Size, uint32_t Timeout)
{
    fake_bus.log.push_back({false, DevAddress, MemAddress, Size, Timeout});
    if (fake_bus.absent) {
        return HAL_ERROR;
    }
    if (DevAddress == I2C_ADDR) {
        // One byte is delivered whatever size was asked for.
        pData[0] = fake_bus.charger[MemAddress % fake_bus.charger.size()];
        return fake_bus.status;
    }
    if (DevAddress != MAX30100_I2C_ADDR) {
        return HAL_ERROR;
    }
    // Only the first register of a read is looked up. A longer read that starts lower and runs
    // across a failing register is not affected.
    const auto failing = fake_bus.failing_registers.find(static_cast<uint8_t>(MemAddress));
    if (failing != fake_bus.failing_registers.end()) {
        std::memset(pData, 0xA5, Size);
        return failing->second;
    }
    if (MemAddress == MAX30100_REG_DATA) {
        // The count rises before the lookup, so the first data read since the reset is number 1. A
        // failing read leaves its sample at the front of the queue for the next one.
        if (fake_bus.failing_data_reads.count(++fake_bus.data_read_count) != 0) {
            std::memset(pData, 0x5A, Size);
            return HAL_ERROR;
        }
        // Only a four-byte read takes a sample. An empty queue or another size gives zeros and
        // still returns the general status.
        if (!fake_bus.fifo.empty() && Size == 4) {
            std::memcpy(pData, fake_bus.fifo.front().data(), 4);
            fake_bus.fifo.pop_front();
        } else {
            std::memset(pData, 0, Size);
        }
        return fake_bus.status;
    }
    for (uint16_t i = 0; i < Size; i++) {
        pData[i] = fake_bus.sensor[(MemAddress + i) % fake_bus.sensor.size()];
    }
    return fake_bus.status;
}

extern "C" HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef *, uint16_t DevAddress,
                                               uint16_t MemAddress, uint16_t, uint8_t *pData,
                                               uint16_t Size, uint32_t Timeout)
{
    fake_bus.log.push_back({true, DevAddress, MemAddress, Size, Timeout});
    if (fake_bus.absent || DevAddress != MAX30100_I2C_ADDR) {
        return HAL_ERROR;
    }
    // Only the first byte is kept, and it is stored even when the general status reports a
    // failure.
    fake_bus.writes.emplace_back(static_cast<uint8_t>(MemAddress), pData[0]);
    // A conversion started here completes at once; a reset clears itself.
    fake_bus.sensor[MemAddress % fake_bus.sensor.size()] =
        MemAddress == MAX30100_REG_MODE_CONF
            ? static_cast<uint8_t>(pData[0] & ~(MAX30100_MODE_TEMP_EN | MAX30100_MODE_RESET))
            : pData[0];
    return fake_bus.status;
}

extern "C" void HAL_Delay(uint32_t) {}

extern "C" uint32_t __get_PRIMASK(void)
{
    return fake_bus.primask;
}

extern "C" void __disable_irq(void)
{
    // The mask is set before the hook runs, so the hook sees interrupts already disabled.
    fake_bus.primask = 1;
    fake_bus.masks++;
    if (fake_bus.on_mask) {
        fake_bus.on_mask();
    }
}

extern "C" void __set_PRIMASK(uint32_t primask)
{
    fake_bus.primask = primask;
}

// The test program is linked with calloc and free wrapped, so the chain's buffers are counted.
extern "C" void *__real_calloc(size_t n, size_t size);
extern "C" void __real_free(void *p);

namespace {
std::vector<void *> chain_buffers;
}

extern "C" void *__wrap_calloc(size_t n, size_t size)
{
    // Only a request for SAMPLE_SIZE floats counts as one of the chain's buffers. Other
    // allocations of the test program pass straight through.
    if (n != SAMPLE_SIZE || size != sizeof(float)) {
        return __real_calloc(n, size);
    }
    fake_bus.callocs++;
    if (fake_bus.callocs == fake_bus.fail_calloc_number) {
        return nullptr;
    }
    void *p = __real_calloc(n, size);
    chain_buffers.push_back(p);
    fake_bus.live_buffers++;
    fake_bus.peak_buffers = std::max(fake_bus.peak_buffers, fake_bus.live_buffers);
    return p;
}

extern "C" void __wrap_free(void *p)
{
    // A pointer that is not in the list, null included, leaves the counters alone and goes on to
    // the real free.
    for (auto it = chain_buffers.begin(); it != chain_buffers.end(); ++it) {
        if (*it == p) {
            chain_buffers.erase(it);
            fake_bus.live_buffers--;
            break;
        }
    }
    __real_free(p);
}
