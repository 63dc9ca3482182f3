// Driver of the CST816T capacitive touch controller on I2C2 (7-bit address 0x15), with its reset
// line TP_RST (PA7) and its interrupt line TP_INT (PB0). The chip recognises gestures itself; the
// watch runs it in gesture mode, where each gesture pulses TP_INT, and reads the gesture code from
// GESTUREID in the loop.
#pragma once

#include "DEV_Config.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The controller in 7-bit form; the bus helpers use I2C_ADDR, the same device in 8-bit form.
// A constant rather than a macro, so that the name cannot rewrite other code's identifiers.
constexpr uint8_t address = 0x15;

// Register map, one byte per register.
#define GESTUREID 0x01
#define FingerNum 0x02
#define XposH 0x03
#define XposL 0x04
#define YposH 0x05
#define YposL 0x06
#define BPC0H 0xB0
#define BPC0L 0xB1
#define BPC1H 0xB2
#define BPC1L 0xB3
#define ChipID 0xA7
#define ProjID 0xA8
#define FwVersion 0xA9
#define MotionMask 0xEC
#define IrqPluseWidth 0xED
#define NorScanPer 0xEE
#define MotionSlAngle 0xEF
#define LpScanRaw1H 0xF0
#define LpScanRaw1L 0xF1
#define LpScanRaw2H 0xF2
#define LpScanRaw2L 0xF3
#define LpAutoWakeTime 0xF4
#define LpScanTH 0xF5
#define LpScanWin 0xF6
#define LpScanFreq 0xF7
#define LpScanIdac 0xF8
#define AutoSleepTime 0xF9
#define IrqCtl 0xFA
#define AutoReset 0xFB
#define LongPressTime 0xFC
#define IOCtl 0xFD
#define DisAutoSleep 0xFE

// MotionMask bits.
#define EnConLR 0x04
#define EnConUD 0x02
#define EnDClick 0x01
// IrqCtl bits; bit 0 is set in every mode and has no name of its own.
#define EnTest 0x80
#define EnTouch 0x40
#define EnChange 0x20
#define EnMotion 0x10
#define OnceWLP 0x00
// IOCtl bits.
#define SOFT_RST 0x04
#define IIC_OD 0x02
#define En1v8 0x01

// Gesture codes read from GESTUREID. Constants, not macros: names as short as these must not
// rewrite identifiers of other code.
constexpr uint8_t None = 0x00;
constexpr uint8_t UP = 0x01;
constexpr uint8_t Down = 0x02;
constexpr uint8_t LEFT = 0x03;
constexpr uint8_t RIGHT = 0x04;
constexpr uint8_t CLICK = 0x05;
constexpr uint8_t DOUBLE_CLICK = 0x0B;
constexpr uint8_t LONG_PRESS = 0x0C;

// The identity register's content on a CST816T.
#define CST816T_CHIP_ID 0xB5

typedef struct {
    uint8_t mode;     // reporting mode last set: 0 gestures, 1 touches, 2 touches and motion
    uint8_t Gesture;  // not filled by the driver
    uint16_t color;   // not used
    uint16_t x_point; // last touch column, 12 significant bits
    uint16_t y_point; // last touch row, 12 significant bits
} Touch_1IN28_XY;

static_assert(offsetof(Touch_1IN28_XY, x_point) == 4, "mode, gesture and colour come first");
static_assert(sizeof(Touch_1IN28_XY) == 8, "two bytes and three 16-bit fields");

extern Touch_1IN28_XY XY;

void Touch_1IN28_Reset(void);
uint8_t Touch_1IN28_WhoAmI(void);
uint8_t Touch_1IN28_Read_Revision(void);
void Touch_1IN28_Stop_Sleep(void);
void Touch_1IN28_Set_Mode(uint8_t mode);
// 1 when the chip was found and set up, 0 otherwise (then nothing was written to it).
uint8_t Touch_1IN28_init(uint8_t mode);
// Refreshes XY's point from the point registers and returns a copy of XY.
Touch_1IN28_XY Touch_1IN28_Get_Point(void);

#ifdef __cplusplus
}
#endif
