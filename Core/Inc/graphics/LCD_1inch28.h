// Driver of the round 240 x 240 RGB565 panel on SPI2: reset, controller initialisation, address
// windows, clear, one-pixel writes and the backlight duty on TIM3 channel 4.
#pragma once

#include "DEV_Config.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LCD_1IN28_WIDTH 240
#define LCD_1IN28_HEIGHT 240

#define HORIZONTAL 0
#define VERTICAL 1

// Controller commands the driver sends by name.
#define LCD_1IN28_CMD_CASET 0x2A  // column address set
#define LCD_1IN28_CMD_RASET 0x2B  // row address set
#define LCD_1IN28_CMD_RAMWR 0x2C  // memory write
#define LCD_1IN28_CMD_MADCTL 0x36 // memory access control
#define LCD_1IN28_MADCTL_HORIZONTAL 0xC8
#define LCD_1IN28_MADCTL_VERTICAL 0x68

typedef struct {
    uint16_t WIDTH;
    uint16_t HEIGHT;
    uint8_t SCAN_DIR;
} LCD_1IN28_ATTRIBUTES;
extern LCD_1IN28_ATTRIBUTES LCD_1IN28;

void LCD_1IN28_Init(uint8_t Scan_dir);
void LCD_1IN28_SetWindows(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend);
void LCD_1IN28_Clear(uint16_t Color);
void LCD_1IN28_DrawPaint(uint16_t x, uint16_t y, uint16_t Color);
void LCD_1IN28_SetBackLight(uint16_t Value);

// The steps of the bring-up and the framing of single transfers.
void LCD_1IN28_Reset(void);
void LCD_1IN28_SendCommand(uint8_t Reg);
void LCD_1IN28_SendData_8Bit(uint8_t Data);
void LCD_1IN28_SendData_16Bit(uint16_t Data);
void LCD_1IN28_InitReg(void);
void LCD_1IN28_SetAttributes(uint8_t Scan_dir);

#ifdef __cplusplus
}
#endif
