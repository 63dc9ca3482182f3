// Watch screens: the home face (time, date, pulse, steps) and the status screen (phone link,
// stored samples, backlight slider) on the round 240 x 240 panel, the partial refreshes of the
// face's fields, and the touch navigation between the screens with the backlight set from a tap.
#pragma once

#include "Touch_Driver.h"
#include "clockkeep.h"
#include "eeprom.h"
#include "fonts.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DISP_HOMESCREEN 0x00
#define DISP_STATSCREEN 0x01
#define DISP_SETTINGS 0x02 // defined, never entered

#define BACKLIGHT_ON 1
#define BACKLIGHT_OFF 0

typedef enum {
    RESULT_OK = 0,
    RESULT_ERROR = 1,
} RETURN_STATUS;

typedef struct {
    volatile uint8_t status; // the screen shown: DISP_HOMESCREEN, DISP_STATSCREEN
    volatile uint16_t bl;    // backlight level, 1000 = full duty
} Display_status;

// The time fields the face shows. Written by the tick and the phone link in interrupt context,
// read by the loop's refresh: single bytes, so no field tears.
typedef struct {
    volatile uint8_t hour;    // 0-23
    volatile uint8_t minute;  // 0-59
    volatile uint8_t day;     // 1-31
    volatile uint8_t month;   // 1-12
    volatile uint8_t weekday; // 1 = Monday ... 7 = Sunday
    volatile uint8_t second;  // not shown
} Display_timeData;

// A screen region: where its text or figure starts, its right and bottom limits, and the length
// of the longest text drawn there.
typedef struct {
    uint8_t startx;
    uint8_t starty;
    uint8_t endx;
    uint8_t endy;
    uint8_t size;
} Display_Box;

static_assert(sizeof(Display_timeData) == 6, "six one-byte fields");
static_assert(sizeof(Display_Box) == 5, "five one-byte fields");

// Colours of the screens, RGB565.
#define DISPLAY_TEXT_COLOR 0xFFFF
#define DISPLAY_HOME_RING_COLOR 0x3FF7 // light cyan, also "CONNECTED"
#define DISPLAY_STAT_RING_COLOR 0xF9F0 // pink-red, also "DISCONNECTED"
#define DISPLAY_KNOB_COLOR 0xA554

// The backlight level after start-up.
#define DISPLAY_START_BACKLIGHT 500

extern Display_status DisplayStatus;
extern Display_timeData DisplayData;

void Display_init(Display_status *status);
void Display_dataInit(Display_timeData *disp_data, t_rtc_data *rtc_data);
RETURN_STATUS Display_homeScreen(Display_status *status, Display_timeData *timeData,
                                 uint16_t steps_num, uint8_t bpm_num);
RETURN_STATUS Display_statScreen(Display_status *status, EEPROM_INFO *eeprom_info);
RETURN_STATUS Display_refreshTime(uint8_t hour, uint8_t minute);
RETURN_STATUS Display_refreshDate(uint8_t weekday, uint8_t day, uint8_t month);
RETURN_STATUS Display_refreshBPM(uint8_t data);
RETURN_STATUS Display_refreshSteps(uint16_t step_count);
// Fills p (at least 10 bytes) with the 9-character date; null, p untouched, for a weekday outside
// 1-7.
char *Display_GetFormattedDate(char *p, uint8_t weekday, uint8_t day, uint8_t month);

// Gesture dispatch: down on the face opens the status screen, up on the status screen returns
// to the face, a tap on the status screen sets the backlight. Always RESULT_OK.
RETURN_STATUS Display_HandleTouch(Display_status *status, Display_timeData *timeData,
                                  uint16_t steps_num, uint8_t bpm_num, uint8_t gesture,
                                  EEPROM_INFO *info);
// Moves the slider's knob to a tap inside the band around the slider and sets the backlight.
RETURN_STATUS Display_refreshBacklight(Touch_1IN28_XY *XY, Display_status *status);

// How the face's fields reach the glass: one file of Core/Src/face, chosen at build time
// (WRIST_FACE). The refreshes above format a field's text and hand it here.
typedef enum {
    DISPLAY_FIELD_TIME = 0,
    DISPLAY_FIELD_DATE,
    DISPLAY_FIELD_BPM,
    DISPLAY_FIELD_STEPS,
    DISPLAY_FIELD_COUNT,
} Display_Field;

// Draws a field's text at (x, y) on the screen background. The pixels on the glass afterwards are
// those of drawing the whole text, whichever face is built in.
void Display_FaceField(Display_Field field, uint16_t x, uint16_t y, const char *text, sFONT *font,
                       uint16_t colour);
// The face has been cleared to be drawn anew: no field's earlier drawing is on the glass.
void Display_FaceRenew(void);
// The face built in: "default" (every refresh draws its whole field) or "cells".
const char *Display_FaceName(void);

#ifdef __cplusplus
}
#endif
