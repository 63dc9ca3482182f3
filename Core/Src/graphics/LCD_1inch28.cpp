// Panel driver: every command goes out with D/C low and CS left low; every parameter byte is
// framed by CS on its own; pixels are RGB565, high byte first. Nothing is buffered.
#include "LCD_1inch28.h"

#include <stddef.h>

LCD_1IN28_ATTRIBUTES LCD_1IN28;

namespace {

constexpr uint32_t RESET_PHASE_MS = 100;
constexpr uint32_t SLEEP_OUT_MS = 120;
constexpr uint32_t DISPLAY_ON_MS = 20;
constexpr uint8_t CMD_SLEEP_OUT = 0x11;
constexpr uint8_t CMD_DISPLAY_ON = 0x29;
constexpr size_t MAX_PARAMS = 12;

struct InitStep {
    uint8_t command;
    uint8_t count;
    uint8_t params[MAX_PARAMS];
};

// The controller's bring-up, sent as listed. Besides the standard commands (memory access
// control 0x08, 16 bits per pixel, tearing effect on, inversion on, sleep out, display on), the
// entries are the controller's own registers with the values this panel needs.
constexpr InitStep INIT_TABLE[] = {
    {0xEF, 0, {}},
    {0xEB, 1, {0x14}},
    {0xFE, 0, {}},
    {0xEF, 0, {}},
    {0xEB, 1, {0x14}},
    {0x84, 1, {0x40}},
    {0x85, 1, {0xFF}},
    {0x86, 1, {0xFF}},
    {0x87, 1, {0xFF}},
    {0x88, 1, {0x0A}},
    {0x89, 1, {0x21}},
    {0x8A, 1, {0x00}},
    {0x8B, 1, {0x80}},
    {0x8C, 1, {0x01}},
    {0x8D, 1, {0x01}},
    {0x8E, 1, {0xFF}},
    {0x8F, 1, {0xFF}},
    {0xB6, 2, {0x00, 0x20}},
    {LCD_1IN28_CMD_MADCTL, 1, {0x08}},
    {0x3A, 1, {0x05}},
    {0x90, 4, {0x08, 0x08, 0x08, 0x08}},
    {0xBD, 1, {0x06}},
    {0xBC, 1, {0x00}},
    {0xFF, 3, {0x60, 0x01, 0x04}},
    {0xC3, 1, {0x13}},
    {0xC4, 1, {0x13}},
    {0xC9, 1, {0x22}},
    {0xBE, 1, {0x11}},
    {0xE1, 2, {0x10, 0x0E}},
    {0xDF, 3, {0x21, 0x0C, 0x02}},
    {0xF0, 6, {0x45, 0x09, 0x08, 0x08, 0x26, 0x2A}},
    {0xF1, 6, {0x43, 0x70, 0x72, 0x36, 0x37, 0x6F}},
    {0xF2, 6, {0x45, 0x09, 0x08, 0x08, 0x26, 0x2A}},
    {0xF3, 6, {0x43, 0x70, 0x72, 0x36, 0x37, 0x6F}},
    {0xED, 2, {0x1B, 0x0B}},
    {0xAE, 1, {0x77}},
    {0xCD, 1, {0x63}},
    {0x70, 9, {0x07, 0x07, 0x04, 0x0E, 0x0F, 0x09, 0x07, 0x08, 0x03}},
    {0xE8, 1, {0x34}},
    {0x62, 12, {0x18, 0x0D, 0x71, 0xED, 0x70, 0x70, 0x18, 0x0F, 0x71, 0xEF, 0x70, 0x70}},
    {0x63, 12, {0x18, 0x11, 0x71, 0xF1, 0x70, 0x70, 0x18, 0x13, 0x71, 0xF3, 0x70, 0x70}},
    {0x64, 7, {0x28, 0x29, 0xF1, 0x01, 0xF1, 0x00, 0x07}},
    {0x66, 10, {0x3C, 0x00, 0xCD, 0x67, 0x45, 0x45, 0x10, 0x00, 0x00, 0x00}},
    {0x67, 10, {0x00, 0x3C, 0x00, 0x00, 0x00, 0x01, 0x54, 0x10, 0x32, 0x98}},
    {0x74, 7, {0x10, 0x85, 0x80, 0x00, 0x00, 0x4E, 0x00}},
    {0x98, 2, {0x3E, 0x07}},
    {0x35, 0, {}},
    {0x21, 0, {}},
    {CMD_SLEEP_OUT, 0, {}},
    {CMD_DISPLAY_ON, 0, {}},
};

constexpr size_t INIT_COMMANDS = sizeof INIT_TABLE / sizeof INIT_TABLE[0];

constexpr size_t init_parameter_bytes()
{
    size_t n = 0;
    for (const InitStep &step : INIT_TABLE) {
        n += step.count;
    }
    return n;
}

static_assert(INIT_COMMANDS == 50, "the bring-up is 50 commands");
static_assert(init_parameter_bytes() == 134, "with 134 parameter bytes");

constexpr uint8_t high_byte(uint16_t v)
{
    return static_cast<uint8_t>(v >> 8);
}

constexpr uint8_t low_byte(uint16_t v)
{
    return static_cast<uint8_t>(v & 0xFFu);
}

// One address range of a window: the high bytes go out as 0, only the low bytes count.
void send_range(uint8_t command, uint16_t start, uint16_t end)
{
    LCD_1IN28_SendCommand(command);
    LCD_1IN28_SendData_8Bit(0x00);
    LCD_1IN28_SendData_8Bit(low_byte(start));
    LCD_1IN28_SendData_8Bit(0x00);
    LCD_1IN28_SendData_8Bit(low_byte(end));
}

} // namespace

void LCD_1IN28_Reset(void)
{
    LCD_1IN28_RST_1;
    DEV_Delay_ms(RESET_PHASE_MS);
    LCD_1IN28_RST_0;
    DEV_Delay_ms(RESET_PHASE_MS);
    LCD_1IN28_RST_1;
    DEV_Delay_ms(RESET_PHASE_MS);
}

void LCD_1IN28_SendCommand(uint8_t Reg)
{
    LCD_1IN28_DC_0;
    LCD_1IN28_CS_0;
    DEV_SPI_WRITE(Reg);
}

void LCD_1IN28_SendData_8Bit(uint8_t Data)
{
    LCD_1IN28_DC_1;
    LCD_1IN28_CS_0;
    DEV_SPI_WRITE(Data);
    LCD_1IN28_CS_1;
}

void LCD_1IN28_SendData_16Bit(uint16_t Data)
{
    LCD_1IN28_DC_1;
    LCD_1IN28_CS_0;
    DEV_SPI_WRITE(high_byte(Data));
    DEV_SPI_WRITE(low_byte(Data));
    LCD_1IN28_CS_1;
}

void LCD_1IN28_InitReg(void)
{
    for (const InitStep &step : INIT_TABLE) {
        LCD_1IN28_SendCommand(step.command);
        for (size_t i = 0; i < step.count; i++) {
            LCD_1IN28_SendData_8Bit(step.params[i]);
        }
        if (step.command == CMD_SLEEP_OUT) {
            DEV_Delay_ms(SLEEP_OUT_MS);
        } else if (step.command == CMD_DISPLAY_ON) {
            DEV_Delay_ms(DISPLAY_ON_MS);
        }
    }
}

void LCD_1IN28_SetAttributes(uint8_t Scan_dir)
{
    LCD_1IN28.SCAN_DIR = Scan_dir;
    LCD_1IN28.WIDTH = LCD_1IN28_WIDTH;
    LCD_1IN28.HEIGHT = LCD_1IN28_HEIGHT;
    // Overridden by the initialisation table, which leaves 0x08 in force in both directions.
    const uint8_t access =
        (Scan_dir == HORIZONTAL) ? LCD_1IN28_MADCTL_HORIZONTAL : LCD_1IN28_MADCTL_VERTICAL;
    LCD_1IN28_SendCommand(LCD_1IN28_CMD_MADCTL);
    LCD_1IN28_SendData_8Bit(access);
}

void LCD_1IN28_Init(uint8_t Scan_dir)
{
    LCD_1IN28_Reset();
    LCD_1IN28_SetAttributes(Scan_dir);
    LCD_1IN28_InitReg();
}

void LCD_1IN28_SetWindows(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend)
{
    send_range(LCD_1IN28_CMD_CASET, Xstart, Xend);
    send_range(LCD_1IN28_CMD_RASET, Ystart, Yend);
    LCD_1IN28_SendCommand(LCD_1IN28_CMD_RAMWR);
}

void LCD_1IN28_Clear(uint16_t Color)
{
    LCD_1IN28_SetWindows(0, 0, LCD_1IN28_WIDTH - 1, LCD_1IN28_HEIGHT - 1);
    // CS stays low from the memory write: the whole frame is one transfer.
    LCD_1IN28_DC_1;
    for (uint32_t row = 0; row < LCD_1IN28_HEIGHT; row++) {
        for (uint32_t col = 0; col < LCD_1IN28_WIDTH; col++) {
            DEV_SPI_WRITE(high_byte(Color));
            DEV_SPI_WRITE(low_byte(Color));
        }
    }
}

void LCD_1IN28_DrawPaint(uint16_t x, uint16_t y, uint16_t Color)
{
    LCD_1IN28_SetWindows(x, y, x, y);
    LCD_1IN28_SendData_16Bit(Color);
}

void LCD_1IN28_SetBackLight(uint16_t Value)
{
    DEV_Set_PWM(Value);
}
