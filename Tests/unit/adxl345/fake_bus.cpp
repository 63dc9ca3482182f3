/*
 * Stands in for the HAL's I2C memory transfers and the interrupt-mask functions, all acting on one
 * global record. A transfer is logged before its outcome is decided. A read is then answered by a
 * planned failure, the sample queue or the register array, while a successful write updates both
 * the array and the list of writes. The state is shared, so a test starts with reset.
 */
#include "fake_bus.h"

#include <cstring>

FakeBus fake_bus;

void FakeBus::reset()
{
    *this = FakeBus{};
    // The fresh object assigned above has lost the identity, so it is written back afterwards.
    regs[ADXL345_REG_DEVID] = ADXL345_DEVICE_ID;
}

std::array<uint8_t, 6> encode_counts(int x, int y, int z)
{
    std::array<uint8_t, 6> bytes{};
    const int counts[3] = {x, y, z};
    for (int axis = 0; axis < 3; axis++) {
        // Counts outside -512 to 511 wrap: 512 gives the same bytes as -512.
        const auto raw = static_cast<uint16_t>(counts[axis] & 0x3FF);
        bytes[2 * axis] = static_cast<uint8_t>((raw & 3) << 6);
        bytes[2 * axis + 1] = static_cast<uint8_t>(raw >> 2);
    }
    return bytes;
}

extern "C" HAL_StatusTypeDef HAL_I2C_Mem_Read(I2C_HandleTypeDef *, uint16_t DevAddress,
                                              uint16_t MemAddress, uint16_t, uint8_t *pData,
                                              uint16_t Size, uint32_t Timeout)
{
    fake_bus.log.push_back({false, DevAddress, MemAddress, Size, Timeout});
    // Tested before the general read failure, so with both switched on the identity byte still
    // arrives intact.
    if (MemAddress == ADXL345_REG_DEVID && fake_bus.fail_identity_read) {
        pData[0] = fake_bus.regs[ADXL345_REG_DEVID];
        return HAL_ERROR;
    }
    if (fake_bus.fail_reads) {
        // A failed transfer leaves rubbish behind, which the driver must not use.
        std::memset(pData, 0x5A, Size);
        return HAL_ERROR;
    }
    // Only a six-byte read takes a sample. A failed read has already returned, so the queued
    // sample waits for the next good one.
    if (MemAddress == ADXL345_REG_DATAX0 && Size == 6 && !fake_bus.samples.empty()) {
        std::memcpy(pData, fake_bus.samples.front().data(), 6);
        fake_bus.samples.pop_front();
        return HAL_OK;
    }
    for (uint16_t i = 0; i < Size; i++) {
        pData[i] = fake_bus.regs[(MemAddress + i) % fake_bus.regs.size()];
    }
    return HAL_OK;
}

extern "C" HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef *, uint16_t DevAddress,
                                               uint16_t MemAddress, uint16_t, uint8_t *pData,
                                               uint16_t Size, uint32_t Timeout)
{
    fake_bus.log.push_back({true, DevAddress, MemAddress, Size, Timeout});
    if (fake_bus.fail_writes) {
        return HAL_ERROR;
    }
    // Failed writes appear in the log but not here. Only the first byte is stored, whatever the
    // size.
    fake_bus.writes.emplace_back(static_cast<uint8_t>(MemAddress), pData[0]);
    fake_bus.regs[MemAddress % fake_bus.regs.size()] = pData[0];
    return HAL_OK;
}

extern "C" uint32_t __get_PRIMASK(void)
{
    return fake_bus.primask;
}

extern "C" void __disable_irq(void)
{
    fake_bus.primask = 1;
    if (fake_bus.watched != nullptr) {
        fake_bus.steps_at_mask.push_back(fake_bus.watched->step_number);
    }
}

extern "C" void __set_PRIMASK(uint32_t primask)
{
    // Recorded before the mask changes, so the value includes increments made inside the masked
    // section.
    if (fake_bus.watched != nullptr) {
        fake_bus.steps_at_restore.push_back(fake_bus.watched->step_number);
    }
    fake_bus.primask = primask;
}
