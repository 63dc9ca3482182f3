// Watch screens and touch navigation. Every text is drawn on the screen background, so a text
// overwrites its previous value cell by cell; the fixed-width formats keep a shorter value from
// leaving stale characters. Each region's text has a buffer of its own in fixed storage, the
// region's size plus the terminating zero, zero-filled before each use.
#include "Display.h"

#include "GUI_Paint.h"
#include "LCD_1inch28.h"
#include "app_state.h"
#include "fonts.h"
#include "icons.h"

#include <stdio.h>
#include <string.h>

Touch_1IN28_XY XY;

namespace {

// The regions, in the order of the face and the status screen. Kept in a namespace of their own:
// names such as `time` must not meet the C library's.
namespace regions {
constexpr Display_Box time = {55, 60, 185, 140, 5};
constexpr Display_Box date = {70, 39, 169, 95, 9};
constexpr Display_Box bluetooth = {72, 20, 168, 44, 6};
constexpr Display_Box con_status = {70, 54, 170, 70, 9};
constexpr Display_Box discon_status = {54, 54, 186, 70, 12};
constexpr Display_Box eeprom_samples = {32, 80, 208, 96, 16};
constexpr Display_Box Backlight = {48, 120, 192, 144, 9};
constexpr Display_Box Backlight_settings = {60, 165, 180, 165, 1};
constexpr Display_Box steps = {57, 120, 175, 144, 6};
constexpr Display_Box bpm = {57, 164, 192, 188, 6};
} // namespace regions

// One text buffer per region, its size plus the zero.
template <uint8_t Size> struct TextBuffer {
    char text[Size + 1];
    char *fresh()
    {
        memset(text, 0, sizeof text);
        return text;
    }
    static constexpr size_t capacity = Size + 1;
};

TextBuffer<regions::time.size> time_text;
TextBuffer<regions::date.size> date_text;
TextBuffer<regions::bpm.size> bpm_text;
TextBuffer<regions::steps.size> steps_text;
TextBuffer<regions::bluetooth.size> bluetooth_text;
TextBuffer<regions::con_status.size> con_status_text;
TextBuffer<regions::discon_status.size> discon_status_text;
TextBuffer<regions::eeprom_samples.size> eeprom_samples_text;
TextBuffer<regions::Backlight.size> backlight_text;

constexpr uint16_t CANVAS_SIZE = 240;
constexpr uint16_t RING_CENTRE = 120;
constexpr uint16_t RING_RADIUS = 118;
constexpr uint16_t ICON_WIDTH = 24; // the figures sit right of their icons
constexpr uint16_t SEPARATOR_LEFT = 20;
constexpr uint16_t SEPARATOR_RIGHT = 220;
constexpr uint16_t SEPARATOR_ROW = 106;
constexpr uint16_t KNOB_RADIUS = 10;
constexpr uint16_t KNOB_ERASE_HALF = 15; // the knob's erase square reaches 15 around its centre
constexpr uint16_t KNOB_ERASE_TOP = 150;
constexpr uint16_t KNOB_ERASE_BOTTOM = 180;
// The touch band reaches 49 rows above the BACKLIGHT label's top and below its bottom.
constexpr uint16_t BAND_MARGIN = 49;
constexpr float FULL_LEVEL = 1000.0f;
constexpr uint16_t LOWEST_LEVEL = 1;
constexpr uint8_t CONNECTED = 1;
constexpr size_t DATE_TEXT_CAPACITY = decltype(date_text)::capacity;

constexpr const char *WEEKDAY_FORMATS[] = {
    "Mon %02hu/%02hu", "Tue %02hu/%02hu", "Wed %02hu/%02hu", "Thu %02hu/%02hu",
    "Fri %02hu/%02hu", "Sat %02hu/%02hu", "Sun %02hu/%02hu",
};
constexpr uint8_t DAYS_IN_WEEK = 7;

// Slider span and the knob's column for a level, in single precision as the chip computes it:
// the fraction of full level along the slider, from its left end.
constexpr uint16_t slider_span()
{
    return (uint16_t)(regions::Backlight_settings.endx - regions::Backlight_settings.startx);
}

uint8_t knob_column(uint16_t level)
{
    const float k = (float)level / FULL_LEVEL * (float)slider_span() +
                    (float)regions::Backlight_settings.startx;
    return (uint8_t)(uint32_t)k;
}

void draw_text(const Display_Box &region, const char *text, sFONT *font, uint16_t colour)
{
    Paint_DrawString_EN(region.startx, region.starty, text, font, DISPLAY_BACKGROUND, colour);
}

void draw_ring(uint16_t colour)
{
    Paint_DrawCircle(RING_CENTRE, RING_CENTRE, RING_RADIUS, colour, DOT_PIXEL_2X2, DRAW_FILL_EMPTY);
}

void draw_knob(uint16_t level)
{
    Paint_DrawCircle(knob_column(level), regions::Backlight_settings.starty, KNOB_RADIUS,
                     DISPLAY_KNOB_COLOR, DOT_PIXEL_1X1, DRAW_FILL_FULL);
}

} // namespace

void Display_init(Display_status *status)
{
    status->bl = DISPLAY_START_BACKLIGHT;
    status->status = DISP_HOMESCREEN;
    (void)DEV_Module_Init();
    LCD_1IN28_Init(VERTICAL);
    LCD_1IN28_SetBackLight(DISPLAY_START_BACKLIGHT);
    XY.mode = 0;
    if (Touch_1IN28_init(XY.mode) == 1) {
        puts("DEBUG: DISPLAY TOUCH INITIALIZED\r");
    } else {
        puts("ERROR: TOUCH INIT FAILED\r");
    }
    Paint_NewImage(CANVAS_SIZE, CANVAS_SIZE, ROTATE_0, DISPLAY_BACKGROUND);
    Paint_SetClearFuntion(LCD_1IN28_Clear);
    Paint_SetDisplayFuntion(LCD_1IN28_DrawPaint);
}

void Display_dataInit(Display_timeData *disp_data, t_rtc_data *rtc_data)
{
    disp_data->day = rtc_data->date;
    disp_data->hour = rtc_data->hour;
    disp_data->minute = rtc_data->minute;
    disp_data->month = rtc_data->month;
    disp_data->weekday = rtc_data->weekday;
}

RETURN_STATUS Display_homeScreen(Display_status *status, Display_timeData *timeData,
                                 uint16_t steps_num, uint8_t bpm_num)
{
    Paint_Clear(DISPLAY_BACKGROUND);
    Display_FaceRenew();
    status->status = DISP_HOMESCREEN;
    draw_ring(DISPLAY_HOME_RING_COLOR);
    (void)Display_refreshTime(timeData->hour, timeData->minute);
    (void)Display_refreshDate(timeData->weekday, timeData->day, timeData->month);
    Paint_DrawImage(Heart.table, regions::bpm.startx, regions::bpm.starty, Heart.width,
                    Heart.height);
    Paint_DrawImage(Step.table, regions::steps.startx, regions::steps.starty, Step.width,
                    Step.height);
    (void)Display_refreshBPM(bpm_num);
    (void)Display_refreshSteps(steps_num);
    return RESULT_OK;
}

RETURN_STATUS Display_refreshTime(uint8_t hour, uint8_t minute)
{
    char *text = time_text.fresh();
    // The clock's fields have two digits; anything wider shows its last two, never more cells.
    (void)snprintf(text, sizeof time_text.text, "%02hu:%02hu", (unsigned short)(hour % 100U),
                   (unsigned short)(minute % 100U));
    Display_FaceField(DISPLAY_FIELD_TIME, regions::time.startx, regions::time.starty, text, &Font40,
                      DISPLAY_TEXT_COLOR);
    return RESULT_OK;
}

RETURN_STATUS Display_refreshDate(uint8_t weekday, uint8_t day, uint8_t month)
{
    char *text = date_text.fresh();
    if (Display_GetFormattedDate(text, weekday, day, month) == NULL) {
        return RESULT_ERROR; // the previous date stays on the screen
    }
    Display_FaceField(DISPLAY_FIELD_DATE, regions::date.startx, regions::date.starty, text, &Font16,
                      DISPLAY_TEXT_COLOR);
    return RESULT_OK;
}

RETURN_STATUS Display_refreshBPM(uint8_t data)
{
    char *text = bpm_text.fresh();
    (void)snprintf(text, sizeof bpm_text.text, " %5hu", (unsigned short)data);
    Display_FaceField(DISPLAY_FIELD_BPM, (uint16_t)(regions::bpm.startx + ICON_WIDTH),
                      regions::bpm.starty, text, &Font24Num, DISPLAY_TEXT_COLOR);
    return RESULT_OK;
}

RETURN_STATUS Display_refreshSteps(uint16_t step_count)
{
    char *text = steps_text.fresh();
    (void)snprintf(text, sizeof steps_text.text, " %5d", (int)step_count);
    Display_FaceField(DISPLAY_FIELD_STEPS, (uint16_t)(regions::steps.startx + ICON_WIDTH),
                      regions::steps.starty, text, &Font24Num, DISPLAY_TEXT_COLOR);
    return RESULT_OK;
}

char *Display_GetFormattedDate(char *p, uint8_t weekday, uint8_t day, uint8_t month)
{
    if (weekday < 1 || weekday > DAYS_IN_WEEK) {
        return NULL;
    }
    // Bounded by the date region's buffer: a day or month beyond two digits is cut, never
    // written past the buffer.
    (void)snprintf(p, DATE_TEXT_CAPACITY, WEEKDAY_FORMATS[weekday - 1], (unsigned short)day,
                   (unsigned short)month);
    return p;
}

RETURN_STATUS Display_statScreen(Display_status *status, EEPROM_INFO *eeprom_info)
{
    Paint_Clear(DISPLAY_BACKGROUND);
    status->status = DISP_STATSCREEN;

    char *text = bluetooth_text.fresh();
    (void)snprintf(text, sizeof bluetooth_text.text, "Phone:");
    draw_text(regions::bluetooth, text, &Font24, DISPLAY_TEXT_COLOR);

    if (bt_status.conn_status == CONNECTED) {
        text = con_status_text.fresh();
        (void)snprintf(text, sizeof con_status_text.text, "CONNECTED");
        draw_text(regions::con_status, text, &Font16, DISPLAY_HOME_RING_COLOR);
    } else {
        text = discon_status_text.fresh();
        (void)snprintf(text, sizeof discon_status_text.text, "DISCONNECTED");
        draw_text(regions::discon_status, text, &Font16, DISPLAY_STAT_RING_COLOR);
    }

    const HAL_StatusTypeDef log_status = EEPROM_Status(eeprom_info);
    const uint16_t samples = EEPROM_GetSampleNumber(eeprom_info);
    text = eeprom_samples_text.fresh();
    if (log_status != HAL_OK) {
        (void)snprintf(text, sizeof eeprom_samples_text.text, "EEPROM ERROR");
    } else {
        (void)snprintf(text, sizeof eeprom_samples_text.text, "EEPROM DATA: %3hu",
                       (unsigned short)samples);
    }
    draw_text(regions::eeprom_samples, text, &Font16, DISPLAY_TEXT_COLOR);

    Paint_DrawLine(SEPARATOR_LEFT, SEPARATOR_ROW, SEPARATOR_RIGHT, SEPARATOR_ROW,
                   DISPLAY_TEXT_COLOR, DOT_PIXEL_1X1, LINE_STYLE_DOTTED);

    text = backlight_text.fresh();
    (void)snprintf(text, sizeof backlight_text.text, "BACKLIGHT");
    draw_text(regions::Backlight, text, &Font24, DISPLAY_TEXT_COLOR);

    Paint_DrawLine(regions::Backlight_settings.startx, regions::Backlight_settings.starty,
                   regions::Backlight_settings.endx, regions::Backlight_settings.starty,
                   DISPLAY_TEXT_COLOR, DOT_PIXEL_1X1, LINE_STYLE_SOLID);
    draw_knob(status->bl);
    draw_ring(DISPLAY_STAT_RING_COLOR);
    return RESULT_OK;
}

RETURN_STATUS Display_HandleTouch(Display_status *status, Display_timeData *timeData,
                                  uint16_t steps_num, uint8_t bpm_num, uint8_t gesture,
                                  EEPROM_INFO *info)
{
    if (gesture == UP) {
        if (status->status == DISP_STATSCREEN) {
            (void)Display_homeScreen(status, timeData, steps_num, bpm_num);
        }
    } else if (gesture == Down) {
        if (status->status == DISP_HOMESCREEN) {
            (void)Display_statScreen(status, info);
        }
    } else if (gesture == CLICK) {
        if (status->status != DISP_HOMESCREEN) {
            XY = Touch_1IN28_Get_Point();
            (void)Display_refreshBacklight(&XY, status);
        }
    }
    // Every other code, and 0 from a failed read, does nothing.
    return RESULT_OK;
}

RETURN_STATUS Display_refreshBacklight(Touch_1IN28_XY *XY, Display_status *status)
{
    const uint16_t y = XY->y_point;
    if (y < regions::Backlight.starty - BAND_MARGIN || y > regions::Backlight.endy + BAND_MARGIN) {
        return RESULT_OK;
    }
    // The level's origin is the label's left edge, not the slider's left end.
    const float f = ((float)XY->x_point - (float)regions::Backlight.startx) / (float)slider_span();
    const uint16_t level = f > 0.0f ? (uint16_t)(uint32_t)(f * FULL_LEVEL) : LOWEST_LEVEL;

    const uint8_t old_knob = knob_column(status->bl);
    Paint_ClearWindows((uint16_t)(old_knob - KNOB_ERASE_HALF), KNOB_ERASE_TOP,
                       (uint16_t)(old_knob + KNOB_ERASE_HALF), KNOB_ERASE_BOTTOM,
                       DISPLAY_BACKGROUND);
    Paint_DrawLine((uint16_t)(old_knob - KNOB_ERASE_HALF), regions::Backlight_settings.starty,
                   (uint16_t)(old_knob + KNOB_ERASE_HALF), regions::Backlight_settings.starty,
                   DISPLAY_TEXT_COLOR, DOT_PIXEL_1X1, LINE_STYLE_SOLID);
    status->bl = level;
    draw_knob(level);
    LCD_1IN28_SetBackLight(level);
    return RESULT_OK;
}
