// Paint library: pixels, dots, lines, circles, characters, strings and RGB565 images on a logical
// canvas with a rotation and a mirroring rule. It owns no pixel memory: every pixel goes at once
// to the installed display function, and a whole-canvas clear to the installed clear function.
#pragma once

#include "fonts.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    volatile uint8_t *Image; // never set and never read: there is no frame buffer
    volatile uint16_t Width; // logical size after rotation: bounds the callers' coordinates
    volatile uint16_t Height;
    volatile uint16_t WidthMemory; // physical size: bounds the transformed coordinates
    volatile uint16_t HeightMemory;
    volatile uint16_t Color; // the canvas colour at creation, recorded only
    volatile uint16_t Rotate;
    volatile uint16_t Mirror;
    volatile uint16_t WidthByte; // recorded only
    volatile uint16_t HeightByte;
} PAINT;
extern PAINT Paint;

#define ROTATE_0 0
#define ROTATE_90 90
#define ROTATE_180 180
#define ROTATE_270 270

#define MIRROR_NONE 0x00
#define MIRROR_HORIZONTAL 0x01
#define MIRROR_VERTICAL 0x02
#define MIRROR_ORIGIN 0x03
#define MIRROR_IMAGE_DFT MIRROR_NONE

// RGB565 colours.
#define WHITE 0xFFFF
#define BLACK 0x0000
#define BLUE 0x001F
#define BRED 0xF81F
#define GRED 0xFFE0
#define GBLUE 0x07FF
#define RED 0xF800
#define MAGENTA 0xF81F
#define GREEN 0x07E0
#define CYAN 0x7FFF
#define YELLOW 0xFFE0
#define BROWN 0xBC40
#define BRRED 0xFC07
#define GRAY 0x8430
#define DARKBLUE 0x01CF
#define LIGHTBLUE 0x7D7C
#define GRAYBLUE 0x5458
#define LIGHTGREEN 0x841F
#define LGRAY 0xC618
#define LGRAYBLUE 0xA651
#define LBBLUE 0x2B12
#define DISPLAY_BACKGROUND 0x1082 // the watch's screen background, a very dark grey

#define IMAGE_BACKGROUND WHITE
#define FONT_FOREGROUND BLACK
#define FONT_BACKGROUND WHITE // a character on this background draws its ink only

typedef enum {
    DOT_PIXEL_1X1 = 1,
    DOT_PIXEL_2X2,
    DOT_PIXEL_3X3,
    DOT_PIXEL_4X4,
    DOT_PIXEL_5X5,
    DOT_PIXEL_6X6,
    DOT_PIXEL_7X7,
    DOT_PIXEL_8X8,
} DOT_PIXEL;
#define DOT_PIXEL_DFT DOT_PIXEL_2X2

typedef enum {
    DOT_FILL_AROUND = 1, // the dot surrounds the point
    DOT_FILL_RIGHTUP,
} DOT_STYLE;
#define DOT_STYLE_DFT DOT_FILL_AROUND

typedef enum {
    LINE_STYLE_SOLID = 0,
    LINE_STYLE_DOTTED,
} LINE_STYLE;

typedef enum {
    DRAW_FILL_EMPTY = 0,
    DRAW_FILL_FULL,
} DRAW_FILL;

typedef void (*PAINT_DISPLAY_FUNCTION)(uint16_t x, uint16_t y, uint16_t color);
typedef void (*PAINT_CLEAR_FUNCTION)(uint16_t color);

void Paint_NewImage(uint16_t Width, uint16_t Height, uint16_t Rotate, uint16_t Color);
void Paint_SetClearFuntion(PAINT_CLEAR_FUNCTION Clear);
void Paint_SetDisplayFuntion(PAINT_DISPLAY_FUNCTION Display);

void Paint_SetPixel(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color);
void Paint_Clear(uint16_t Color);
// Fills Xstart..Xend-1 by Ystart..Yend-1.
void Paint_ClearWindows(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend,
                        uint16_t Color);

void Paint_DrawPoint(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color, DOT_PIXEL Dot_Pixel,
                     DOT_STYLE Dot_FillWay);
void Paint_DrawLine(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color,
                    DOT_PIXEL Line_width, LINE_STYLE Line_Style);
void Paint_DrawCircle(uint16_t X_Center, uint16_t Y_Center, uint16_t Radius, uint16_t Color,
                      DOT_PIXEL Line_width, DRAW_FILL Draw_Fill);

void Paint_DrawChar(uint16_t Xpoint, uint16_t Ypoint, const char Acsii_Char, sFONT *Font,
                    uint16_t Color_Background, uint16_t Color_Foreground);
void Paint_DrawString_EN(uint16_t Xstart, uint16_t Ystart, const char *pString, sFONT *Font,
                         uint16_t Color_Background, uint16_t Color_Foreground);
// Paint_DrawChar of Acsii_Char over a cell that shows Shown_Char drawn by Paint_DrawChar with
// the same font and colours: only the pixels whose ink differs are painted, which leaves the cell
// as Paint_DrawChar would. Returns false, painting nothing, when the cell's pixels do not follow
// from Shown_Char: either character not in the font, or a background that is not painted.
bool Paint_DrawCharOver(uint16_t Xpoint, uint16_t Ypoint, char Shown_Char, char Acsii_Char,
                        sFONT *Font, uint16_t Color_Background, uint16_t Color_Foreground);
void Paint_DrawImage(const uint16_t *image, uint16_t xStart, uint16_t yStart, uint16_t W_Image,
                     uint16_t H_Image);

#ifdef __cplusplus
}
#endif
