// The face as designed: every refresh draws its whole field, cell by cell, whether or not a
// character changed.
#include "Display.h"

#include "GUI_Paint.h"

void Display_FaceField(Display_Field field, uint16_t x, uint16_t y, const char *text, sFONT *font,
                       uint16_t colour)
{
    (void)field;
    Paint_DrawString_EN(x, y, text, font, DISPLAY_BACKGROUND, colour);
}

void Display_FaceRenew(void) {}

const char *Display_FaceName(void)
{
    return "default";
}
