// The face's time record as the application module keeps it until the display module is linked
// in: the display module's own definitions replace these (they are weak).
#include "Display.h"

__attribute__((weak)) Display_timeData DisplayData;

__attribute__((weak)) void Display_dataInit(Display_timeData *disp_data, t_rtc_data *rtc_data)
{
    disp_data->day = rtc_data->date;
    disp_data->hour = rtc_data->hour;
    disp_data->minute = rtc_data->minute;
    disp_data->month = rtc_data->month;
    disp_data->weekday = rtc_data->weekday;
}
