// Application module, display duties: the first home face at start-up, the gesture branch of the
// loop and the refresh block at the end of every pass. All drawing happens here, at task level;
// interrupts only raise the flags of RefreshDisplay and data_ready.
#include "main.h"

#include "ADXL345.h"
#include "Display.h"
#include "MAX30100.h"
#include "clockkeep.h"
#include "eeprom.h"

Display_status DisplayStatus;
Display_timeData DisplayData;

namespace {

// The day's steps as the face shows them: the low 16 bits.
uint16_t shown_steps(void)
{
    return (uint16_t)acc.step_number;
}

// The heart rate as the face shows it: truncated toward zero, low 8 bits. A value that no
// unsigned conversion can hold (negative, not a number, beyond 32 bits) shows as 0.
uint8_t shown_bpm(void)
{
    const float rate = max.heart_rate;
    constexpr float LIMIT = 4294967296.0f;
    if (!(rate >= 0.0f && rate < LIMIT)) {
        return 0;
    }
    return (uint8_t)(uint32_t)rate;
}

} // namespace

void App_DisplayStart(void)
{
    RTC_getTime(&rtc_data);
    Display_dataInit(&DisplayData, &rtc_data);
    Activate_SPI2();
    Display_init(&DisplayStatus);
    (void)Display_homeScreen(&DisplayStatus, &DisplayData, 0, 0);
}

bool App_DisplayTouch(void)
{
    if (!data_ready.touch_ready) {
        return false;
    }
    (void)Display_HandleTouch(&DisplayStatus, &DisplayData, shown_steps(), shown_bpm(),
                              (uint8_t)I2C_Read_Byte(GESTUREID), &info);
    data_ready.touch_ready = 0;
    return true;
}

bool App_DisplayRefresh(void)
{
    // Another screen keeps every flag for the face's return.
    if (RefreshDisplay.refresh_status == 0 || DisplayStatus.status != DISP_HOMESCREEN) {
        return false;
    }
    if (RefreshDisplay.refresh_bpm == 1) {
        (void)Display_refreshBPM(shown_bpm());
    }
    if (RefreshDisplay.refresh_steps == 1) {
        (void)Display_refreshSteps(shown_steps());
    }
    if (RefreshDisplay.refresh_date == 1) {
        (void)Display_refreshDate(DisplayData.weekday, DisplayData.day, DisplayData.month);
    }
    if (RefreshDisplay.refresh_time == 1) {
        (void)Display_refreshTime(DisplayData.hour, DisplayData.minute);
    }
    if (RefreshDisplay.refresh_home == 1 && DisplayStatus.status == DISP_HOMESCREEN) {
        (void)Display_homeScreen(&DisplayStatus, &DisplayData, shown_steps(), shown_bpm());
    }
    clearRefresh();
    RefreshDisplay.refresh_status = 0;
    return true;
}
