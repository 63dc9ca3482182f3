// Sample log: a ring of 6-byte hourly records in the 1 KB I2C EEPROM, with its read and write
// indices persisted in the first four bytes.
#pragma once

#include "stm32f3xx_hal.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EEPROM_SIZE 1024U
#define SECTOR_SIZE 256U // one block per device address
#define ADDR_BASE 0x14U  // upper five bits of the four 7-bit addresses, 0b10100
#define ADDR_B0 0x50U
#define ADDR_B1 0x51U
#define ADDR_B2 0x52U
#define ADDR_B3 0x53U
#define EEPROM_ADDR 0xA0U                          // block 0's 8-bit bus address
#define DATA_OFFSET 16U                            // first byte of the record ring
#define DATA_LENGTH 6U                             // bytes per record
#define DATA_AREA_SIZE (EEPROM_SIZE - DATA_OFFSET) // 1008 bytes, 168 records
#define EEPROM_INDICES_SIZE 4U
#define EEPROM_TIMEOUT 100U // ms per bus transfer
#define DATA_SLAVE_EEPROM_SYNC 6U
#define EEPROM_FRAME_HEADER 2U // message type and record count of the backlog frame

// A write cycle takes at most 5 ms; a chip that stays busy for four of them is out of order.
#define EEPROM_READY_TIMEOUT_MS 20U

// One hourly record, in the order and byte image the EEPROM and the backlog frame carry.
typedef struct {
    uint8_t month;
    uint8_t day;
    uint8_t hour;   // the hour just beginning
    uint8_t bpm;    // average of the hour just ended, 0 without an estimate
    uint16_t steps; // steps of the hour just ended, little-endian
} EEPROM_DATA;

static_assert(sizeof(EEPROM_DATA) == DATA_LENGTH, "record image is 6 bytes");
static_assert(offsetof(EEPROM_DATA, bpm) == 3, "bpm at byte 3");
static_assert(offsetof(EEPROM_DATA, steps) == 4, "steps at bytes 4-5");

typedef struct {
    volatile uint16_t read_index;  // EEPROM byte of the next read, 16-1023
    uint16_t write_index;          // EEPROM byte of the next write, 16-1023
    I2C_HandleTypeDef *i2c_handle; // borrowed
} EEPROM_INFO;

static_assert(offsetof(EEPROM_INFO, write_index) == 2, "the persisted indices come first");

extern EEPROM_INFO info;
extern EEPROM_DATA eepromData;

HAL_StatusTypeDef EEPROM_Init(EEPROM_INFO *info, I2C_HandleTypeDef *i2c_handle);
HAL_StatusTypeDef EEPROM_Status(EEPROM_INFO *info);
HAL_StatusTypeDef EEPROM_SaveIndices(EEPROM_INFO *info);
HAL_StatusTypeDef EEPROM_WriteData(EEPROM_INFO *info, EEPROM_DATA *data);
HAL_StatusTypeDef EEPROM_ReadByte(EEPROM_INFO *info, uint8_t *data);
HAL_StatusTypeDef EEPROM_ReadSample(EEPROM_INFO *info, EEPROM_DATA *data);
uint8_t EEPROM_CopySaved(EEPROM_INFO *info, uint8_t *buffer);
HAL_StatusTypeDef EEPROM_EraseAll(EEPROM_INFO *info);
uint16_t EEPROM_GetSampleNumber(EEPROM_INFO *info);

#ifdef __cplusplus
}
#endif
