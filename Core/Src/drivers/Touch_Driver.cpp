// Touch controller driver: reset, identification, revision, keeping the chip awake, the reporting
// mode and the last touch point. All of it runs at thread level; the touch interrupt only raises
// the loop's flag.
#include "Touch_Driver.h"

#include <stdio.h>

namespace {

constexpr uint32_t RESET_PHASE_MS = 100;
constexpr uint8_t KEEP_AWAKE = 0x01;
// Point registers: the low nibble of each high byte holds bits 11-8; the upper nibble is not
// part of the coordinate.
constexpr uint8_t POINT_REGISTERS = 4;
constexpr uint16_t POINT_HIGH_MASK = 0x0F00;

// The reporting modes' register values; bit 0 of IrqCtl is set in every mode.
constexpr uint8_t IRQ_BIT0 = 0x01;
constexpr uint8_t MODE_TOUCH = 1;
constexpr uint8_t MODE_TOUCH_AND_MOTION = 2;
constexpr uint8_t SCAN_PERIOD = 0x01;
constexpr uint8_t PULSE_WIDTH = 0x1C;

} // namespace

void Touch_1IN28_Reset(void)
{
    HAL_GPIO_WritePin(TP_RST_GPIO_Port, TP_RST_Pin, GPIO_PIN_RESET);
    DEV_Delay_ms(RESET_PHASE_MS);
    HAL_GPIO_WritePin(TP_RST_GPIO_Port, TP_RST_Pin, GPIO_PIN_SET);
    DEV_Delay_ms(RESET_PHASE_MS);
}

uint8_t Touch_1IN28_WhoAmI(void)
{
    return I2C_Read_Byte(ChipID) == CST816T_CHIP_ID ? 1 : 0;
}

uint8_t Touch_1IN28_Read_Revision(void)
{
    return (uint8_t)I2C_Read_Byte(FwVersion);
}

void Touch_1IN28_Stop_Sleep(void)
{
    I2C_Write_Byte(DisAutoSleep, KEEP_AWAKE);
}

void Touch_1IN28_Set_Mode(uint8_t mode)
{
    if (mode == MODE_TOUCH) {
        I2C_Write_Byte(IrqCtl, EnTouch | IRQ_BIT0);
        I2C_Write_Byte(NorScanPer, SCAN_PERIOD);
        I2C_Write_Byte(IrqPluseWidth, PULSE_WIDTH);
    } else if (mode == MODE_TOUCH_AND_MOTION) {
        I2C_Write_Byte(IrqCtl, EnTouch | EnChange | EnMotion | IRQ_BIT0);
    } else {
        // Gestures, with double-click recognition: the watch's mode.
        I2C_Write_Byte(IrqCtl, EnMotion | IRQ_BIT0);
        I2C_Write_Byte(NorScanPer, SCAN_PERIOD);
        I2C_Write_Byte(IrqPluseWidth, PULSE_WIDTH);
        I2C_Write_Byte(MotionMask, EnDClick);
    }
}

uint8_t Touch_1IN28_init(uint8_t mode)
{
    Touch_1IN28_Reset();
    if (Touch_1IN28_WhoAmI() == 0) {
        puts("Error: Not Detected CST816T.\r");
        return 0;
    }
    puts("Success:Detected CST816T.\r");
    printf("CST816T Revision = %d\r\n", (int)Touch_1IN28_Read_Revision());
    Touch_1IN28_Stop_Sleep();
    XY.mode = mode;
    Touch_1IN28_Set_Mode(mode);
    XY.x_point = 0;
    XY.y_point = 0;
    return 1;
}

Touch_1IN28_XY Touch_1IN28_Get_Point(void)
{
    // A read that fails leaves the zeroed buffer: the point (0, 0).
    uint8_t data[POINT_REGISTERS] = {0, 0, 0, 0};
    I2C_Read_nByte(XposH, data, POINT_REGISTERS);
    XY.x_point = (uint16_t)((((uint16_t)data[0] << 8) & POINT_HIGH_MASK) + data[1]);
    XY.y_point = (uint16_t)((((uint16_t)data[2] << 8) & POINT_HIGH_MASK) + data[3]);
    return XY;
}
