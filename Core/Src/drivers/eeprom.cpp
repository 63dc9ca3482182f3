// Sample log on the 1 KB EEPROM. Records are written byte by byte, each byte its own write cycle;
// the chip acknowledges none of its addresses until a cycle is over, which the ready poll waits
// for, within a bound so that a missing or stuck chip cannot hold the watch.
#include "eeprom.h"

#include <string.h>

namespace {

constexpr uint32_t READY_TRIALS = 1;
constexpr uint32_t READY_TRIAL_TIMEOUT_MS = 1;

// Device address of an EEPROM byte position: one 8-bit address per 256-byte block.
uint16_t device_address(uint16_t index)
{
    return (uint16_t)(EEPROM_ADDR | ((index / SECTOR_SIZE) << 1));
}

uint16_t word_address(uint16_t index)
{
    return (uint16_t)(index % SECTOR_SIZE);
}

uint16_t next_index(uint16_t index)
{
    const uint16_t next = (uint16_t)(index + 1U);
    return next >= EEPROM_SIZE ? (uint16_t)DATA_OFFSET : next;
}

bool in_data_area(uint16_t index)
{
    return index >= DATA_OFFSET && index < EEPROM_SIZE;
}

// Polls the chip until it acknowledges, that is until its last write cycle is over.
HAL_StatusTypeDef wait_ready(const EEPROM_INFO *info, uint16_t device)
{
    const uint32_t start = HAL_GetTick();
    while (HAL_I2C_IsDeviceReady(info->i2c_handle, device, READY_TRIALS, READY_TRIAL_TIMEOUT_MS) !=
           HAL_OK) {
        if (HAL_GetTick() - start >= EEPROM_READY_TIMEOUT_MS) {
            return HAL_TIMEOUT;
        }
    }
    return HAL_OK;
}

HAL_StatusTypeDef write_byte(const EEPROM_INFO *info, uint16_t index, uint8_t value)
{
    return HAL_I2C_Mem_Write(info->i2c_handle, device_address(index), word_address(index),
                             I2C_MEMADD_SIZE_8BIT, &value, 1, EEPROM_TIMEOUT);
}

} // namespace

HAL_StatusTypeDef EEPROM_Init(EEPROM_INFO *info, I2C_HandleTypeDef *i2c_handle)
{
    info->read_index = DATA_OFFSET;
    info->write_index = DATA_OFFSET;
    info->i2c_handle = i2c_handle;
    return HAL_OK;
}

HAL_StatusTypeDef EEPROM_Status(EEPROM_INFO *info)
{
    // Right after a write the chip refuses every address until its write cycle is over; a read
    // then would report a healthy chip as missing.
    const HAL_StatusTypeDef ready = wait_ready(info, EEPROM_ADDR);
    if (ready != HAL_OK) {
        return ready;
    }
    uint8_t image[EEPROM_INDICES_SIZE] = {};
    const HAL_StatusTypeDef status =
        HAL_I2C_Mem_Read(info->i2c_handle, EEPROM_ADDR, 0, I2C_MEMADD_SIZE_8BIT, image,
                         EEPROM_INDICES_SIZE, EEPROM_TIMEOUT);
    if (status != HAL_OK) {
        return status;
    }
    const uint16_t read_index = (uint16_t)(image[0] | (image[1] << 8));
    const uint16_t write_index = (uint16_t)(image[2] | (image[3] << 8));
    // Indices outside the data area would address the index bytes or beyond the chip.
    if (!in_data_area(read_index) || !in_data_area(write_index)) {
        return HAL_ERROR;
    }
    info->read_index = read_index;
    info->write_index = write_index;
    return HAL_OK;
}

HAL_StatusTypeDef EEPROM_SaveIndices(EEPROM_INFO *info)
{
    const HAL_StatusTypeDef ready = wait_ready(info, EEPROM_ADDR);
    if (ready != HAL_OK) {
        return ready;
    }
    const uint16_t read_index = info->read_index;
    uint8_t image[EEPROM_INDICES_SIZE] = {
        (uint8_t)(read_index & 0xFFU),
        (uint8_t)(read_index >> 8),
        (uint8_t)(info->write_index & 0xFFU),
        (uint8_t)(info->write_index >> 8),
    };
    return HAL_I2C_Mem_Write(info->i2c_handle, EEPROM_ADDR, 0, I2C_MEMADD_SIZE_8BIT, image,
                             EEPROM_INDICES_SIZE, EEPROM_TIMEOUT);
}

HAL_StatusTypeDef EEPROM_WriteData(EEPROM_INFO *info, EEPROM_DATA *data)
{
    uint8_t record[DATA_LENGTH];
    memcpy(record, data, DATA_LENGTH);
    const uint16_t record_start = info->write_index;
    HAL_StatusTypeDef status = HAL_OK;
    for (uint8_t i = 0; i < DATA_LENGTH; i++) {
        // The four addresses belong to one chip, so block 0's address tells when it is ready.
        status = wait_ready(info, EEPROM_ADDR);
        if (status == HAL_OK) {
            status = write_byte(info, info->write_index, record[i]);
        }
        if (status != HAL_OK) {
            break;
        }
        info->write_index = next_index(info->write_index);
    }
    if (status == HAL_OK) {
        status = wait_ready(info, EEPROM_ADDR);
    }
    if (status == HAL_OK) {
        status = EEPROM_SaveIndices(info);
    }
    if (status != HAL_OK) {
        // Back to the record's start, so the ring stays on the 6-byte grid and matches the
        // persisted indices; the next store writes the whole record again.
        info->write_index = record_start;
    }
    return status;
}

HAL_StatusTypeDef EEPROM_ReadByte(EEPROM_INFO *info, uint8_t *data)
{
    const uint16_t index = info->read_index;
    const HAL_StatusTypeDef status =
        HAL_I2C_Mem_Read(info->i2c_handle, device_address(index), word_address(index),
                         I2C_MEMADD_SIZE_8BIT, data, 1, EEPROM_TIMEOUT);
    info->read_index = next_index(index);
    return status;
}

HAL_StatusTypeDef EEPROM_ReadSample(EEPROM_INFO *info, EEPROM_DATA *data)
{
    uint8_t record[DATA_LENGTH];
    for (uint8_t i = 0; i < DATA_LENGTH; i++) {
        const HAL_StatusTypeDef status = EEPROM_ReadByte(info, &record[i]);
        if (status != HAL_OK) {
            return status;
        }
    }
    memcpy(data, record, DATA_LENGTH);
    return HAL_OK;
}

uint8_t EEPROM_CopySaved(EEPROM_INFO *info, uint8_t *buffer)
{
    const uint8_t n = EEPROM_GetSampleNumber(info) > 0 ? 1 : 0;
    buffer[0] = DATA_SLAVE_EEPROM_SYNC;
    buffer[1] = n;
    if (n == 1) {
        EEPROM_DATA record;
        if (EEPROM_ReadSample(info, &record) != HAL_OK) {
            buffer[1] = 0;
            return 0;
        }
        memcpy(&buffer[EEPROM_FRAME_HEADER], &record, DATA_LENGTH);
    }
    return n;
}

HAL_StatusTypeDef EEPROM_EraseAll(EEPROM_INFO *info)
{
    for (uint16_t block = 0; block < EEPROM_SIZE / SECTOR_SIZE; block++) {
        // Word address 255 of each block is left as it was.
        for (uint16_t word = 0; word < SECTOR_SIZE - 1U; word++) {
            const uint16_t index = (uint16_t)(block * SECTOR_SIZE + word);
            const uint32_t start = HAL_GetTick();
            for (;;) {
                HAL_StatusTypeDef status = wait_ready(info, device_address(index));
                if (status == HAL_OK) {
                    status = write_byte(info, index, 0x00);
                }
                if (status == HAL_OK) {
                    break;
                }
                if (HAL_GetTick() - start >= EEPROM_READY_TIMEOUT_MS) {
                    return HAL_TIMEOUT;
                }
            }
        }
    }
    return HAL_OK;
}

uint16_t EEPROM_GetSampleNumber(EEPROM_INFO *info)
{
    const uint16_t read_index = info->read_index;
    const uint16_t write_index = info->write_index;
    if (write_index >= read_index) {
        return (uint16_t)((write_index - read_index) / DATA_LENGTH);
    }
    return (uint16_t)((write_index - read_index + DATA_AREA_SIZE) / DATA_LENGTH);
}
