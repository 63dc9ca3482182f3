// Paint library. Every decided pixel goes through DISPLAY at once; out-of-range requests are
// refused with a console message, pixels off the canvas are dropped silently. Coordinates are
// unsigned 16-bit, so offsets below 0 wrap to large values and fall off the canvas.
#include "GUI_Paint.h"

#include <stdio.h>
#include <stdlib.h>

// Turns points, lines, circles, text and images into single pixels, which Paint_SetPixel rotates
// and mirrors from drawing coordinates into memory coordinates and hands to DISPLAY. The shared
// state is Paint, which holds the canvas size, rotation and mirroring, and the two function
// pointers. Paint_NewImage must run before drawing, since the bounds tests and the rotation read
// what it stores. DISPLAY and CLEAR are called as they are, so each must be set before its first
// use.
PAINT Paint;

namespace {

PAINT_DISPLAY_FUNCTION DISPLAY;
PAINT_CLEAR_FUNCTION CLEAR;

// The digit fonts are told apart by their cells: 26 wide (40-pixel digits) and 16 x 24.
constexpr uint16_t DIGIT40_WIDTH = 26;
constexpr uint16_t DIGIT24_WIDTH = 16;
constexpr uint16_t DIGIT24_HEIGHT = 24;
constexpr char FIRST_ASCII = ' ';
constexpr char LAST_ASCII = '~';
constexpr int DOTTED_PERIOD = 3; // every third dot of a dotted line is a gap

// The glyph of a character, or -1 for a character the font does not carry.
int glyph_index(char c, const sFONT *font)
{
    // Through unsigned char, a byte from 0x80 up counts as 128 to 255 and fails the upper limits
    // below; as a signed char it would be negative.
    const int code = static_cast<unsigned char>(c);
    if (font->Width == DIGIT40_WIDTH) {
        if (c == ' ') {
            return FONT_DIGIT_BLANK_GLYPH;
        }
        // '7' is 55, so n is 7; '/' is 47 and gives -1, which the lower limit stops.
        const int n = code - '0';
        // ':' follows '9' in ASCII and is the separator glyph.
        return (n >= 0 && n <= FONT_DIGIT_SEPARATOR_GLYPH) ? n : -1;
    }
    // Both measures must match: a font 16 wide but of another height goes on to the full ASCII
    // range below.
    if (font->Width == DIGIT24_WIDTH && font->Height == DIGIT24_HEIGHT) {
        if (c == ' ') {
            return FONT_DIGIT_BLANK_GLYPH;
        }
        // Here '.' takes the separator's glyph. ':' gives 10 below and is refused, unlike in the
        // 26-wide font.
        if (c == '.') {
            return FONT_DIGIT_SEPARATOR_GLYPH;
        }
        const int n = code - '0';
        return (n >= 0 && n <= 9) ? n : -1;
    }
    if (code < FIRST_ASCII || code > LAST_ASCII) {
        return -1;
    }
    // 'A' is 65 and gives glyph 33; the range runs from 0 for a space to 94 for '~'.
    return code - FIRST_ASCII;
}

} // namespace

// Keeps two sizes: WidthMemory and HeightMemory describe the memory as given, Width and Height the
// canvas as the drawing code sees it. A 240 x 200 memory at ROTATE_90 is a canvas 200 wide and 240
// high. Any earlier mirroring is reset, and no pixel is painted.
void Paint_NewImage(uint16_t Width, uint16_t Height, uint16_t Rotate, uint16_t Color)
{
    Paint.WidthMemory = Width;
    Paint.HeightMemory = Height;
    Paint.Color = Color;
    Paint.WidthByte = Width;
    Paint.HeightByte = Height;
    Paint.Rotate = Rotate;
    Paint.Mirror = MIRROR_NONE;
    if (Rotate == ROTATE_0 || Rotate == ROTATE_180) {
        Paint.Width = Width;
        Paint.Height = Height;
    } else {
        Paint.Width = Height;
        Paint.Height = Width;
    }
}

void Paint_SetClearFuntion(PAINT_CLEAR_FUNCTION Clear)
{
    CLEAR = Clear;
}

void Paint_SetDisplayFuntion(PAINT_DISPLAY_FUNCTION Display)
{
    DISPLAY = Display;
}

void Paint_SetPixel(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color)
{
    // Inclusive bounds: a point on the far edge passes and reaches the display function.
    if (Xpoint > Paint.Width || Ypoint > Paint.Height) {
        return;
    }
    uint16_t X;
    uint16_t Y;
    switch (Paint.Rotate) {
    case ROTATE_0:
        X
        = Xpoint;
        Y = Ypoint;
        break;
    // With a 240 x 240 memory, point (10, 20) goes to X = 240 - 20 - 1 = 219, Y = 10; at
    // ROTATE_270 it goes to X = 20, Y = 229.
    case ROTATE_90:
        X
        = static_cast<uint16_t>(Paint.WidthMemory - Ypoint - 1);
        Y = Xpoint;
        break;
    case ROTATE_180:
        X
        = static_cast<uint16_t>(Paint.WidthMemory - Xpoint - 1);
        Y = static_cast<uint16_t>(Paint.HeightMemory - Ypoint - 1);
        break;
    case ROTATE_270:
        X
        = Ypoint;
        Y = static_cast<uint16_t>(Paint.HeightMemory - Xpoint - 1);
        break;
    default:
        return;
    }
    // Mirroring comes after the rotation and works on memory coordinates, so its axes are those of
    // the memory and do not turn with the canvas.
    switch (Paint.Mirror) {
    case MIRROR_NONE:
        break;
    case MIRROR_HORIZONTAL:
        X
        = static_cast<uint16_t>(Paint.WidthMemory - X - 1);
        break;
    case MIRROR_VERTICAL:
        Y = static_cast<uint16_t>(Paint.HeightMemory - Y - 1);
        break;
    case MIRROR_ORIGIN:
        X
        = static_cast<uint16_t>(Paint.WidthMemory - X - 1);
        Y = static_cast<uint16_t>(Paint.HeightMemory - Y - 1);
        break;
    default:
        return;
    }
    // Catches what the subtractions wrapped: at ROTATE_90, a Ypoint equal to a WidthMemory of 240
    // passes the first test, gives -1, becomes 65535 and is dropped here.
    if (X > Paint.WidthMemory || Y > Paint.HeightMemory) {
        return;
    }
    DISPLAY(X, Y, Color);
}

// Goes straight to CLEAR, past the pixel path, so rotation, mirroring and canvas bounds play no
// part.
void Paint_Clear(uint16_t Color)
{
    CLEAR(Color);
}

// The end column and row are not painted: 0, 0 to 10, 5 covers 50 pixels. A start at or beyond its
// end paints nothing.
void Paint_ClearWindows(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend,
                        uint16_t Color)
{
    for (uint16_t Y = Ystart; Y < Yend; Y++) {
        for (uint16_t X = Xstart; X < Xend; X++) {
            Paint_SetPixel(X, Y, Color);
        }
    }
}

void Paint_DrawPoint(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color, DOT_PIXEL Dot_Pixel,
                     DOT_STYLE Dot_FillWay)
{
    // Only the point itself is tested, not the dot's extent. Lines and circles come through here
    // for each dot, so a circle reaching off the canvas prints this message once per dot outside.
    if (Xpoint > Paint.Width || Ypoint > Paint.Height) {
        puts("Debug : Paint_DrawPoint Input exceeds the normal display range\r");
        return;
    }
    // As an int, so that x and y below can go negative and be tested before the cast, which would
    // turn -1 into 65535.
    const int D = Dot_Pixel;
    if (Dot_FillWay == DOT_FILL_AROUND) {
        // 2D - 1 columns by 2D rows around the point; a column stops at its first pixel off the
        // top or left edge, so a dot reaching above row 0 draws nothing.
        for (int dx = 0; dx < 2 * D - 1; dx++) {
            // Size 2 at (5, 5) covers columns 3 to 5 and rows 3 to 6.
            for (int dy = 0; dy < 2 * D; dy++) {
                const int x = Xpoint + dx - D;
                const int y = Ypoint + dy - D;
                if (x < 0 || y < 0) {
                    break;
                }
                Paint_SetPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), Color);
            }
        }
    } else {
        for (int dx = 0; dx < D - 1; dx++) {
            for (int dy = 0; dy < D - 1; dy++) {
                // At Xpoint 0 the first column becomes 65535 and Paint_SetPixel drops it; with no
                // break here, the remaining columns are still drawn.
                Paint_SetPixel(static_cast<uint16_t>(Xpoint + dx - 1),
                               static_cast<uint16_t>(Ypoint + dy - 1), Color);
            }
        }
    }
}

void Paint_DrawLine(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color,
                    DOT_PIXEL Line_width, LINE_STYLE Line_Style)
{
    if (Xstart > Paint.Width || Ystart > Paint.Height || Xend > Paint.Width ||
        Yend > Paint.Height) {
        puts("Debug : Paint_DrawLine Input exceeds the normal display range\r");
        return;
    }
    uint16_t x = Xstart;
    uint16_t y = Ystart;
    const int dx = abs(static_cast<int>(Xend) - static_cast<int>(Xstart));
    // Kept negative so that one error term can steer both axes: an x step adds dy, a y step adds
    // dx.
    const int dy = -abs(static_cast<int>(Yend) - static_cast<int>(Ystart));
    const int x_step = Xstart < Xend ? 1 : -1;
    const int y_step = Ystart < Yend ? 1 : -1;
    int error = dx + dy;
    int dots = 0;
    for (;;) {
        dots++;
        // The gap is painted in IMAGE_BACKGROUND rather than skipped, so it overwrites what lay
        // beneath it.
        if (Line_Style == LINE_STYLE_DOTTED && dots % DOTTED_PERIOD == 0) {
            Paint_DrawPoint(x, y, IMAGE_BACKGROUND, Line_width, DOT_STYLE_DFT);
            dots = 0;
        } else {
            Paint_DrawPoint(x, y, Color, Line_width, DOT_STYLE_DFT);
        }
        // From (0, 0) towards (3, 1), dx is 3, dy is -1 and error starts at 2. Since 4 >= -1, x
        // becomes 1 and error 1; then 2 <= 3, so y becomes 1 and error 4. The second test must see
        // the error as the x step left it. With start and end equal, one dot is drawn and the loop
        // leaves at the x test.
        if (2 * error >= dy) {
            if (x == Xend) {
                break;
            }
            error += dy;
            x = static_cast<uint16_t>(x + x_step);
        }
        if (2 * error <= dx) {
            if (y == Yend) {
                break;
            }
            error += dx;
            y = static_cast<uint16_t>(y + y_step);
        }
    }
}

void Paint_DrawCircle(uint16_t X_Center, uint16_t Y_Center, uint16_t Radius, uint16_t Color,
                      DOT_PIXEL Line_width, DRAW_FILL Draw_Fill)
{
    // The centre may lie on the right edge, not on the bottom one.
    if (X_Center > Paint.Width || Y_Center >= Paint.Height) {
        puts("Debug : Paint_DrawCircle Input exceeds the normal display range\r");
        return;
    }
    int16_t x = 0;
    // Signed, because y can pass below 0: at radius 0 it ends at -1, which stops the loop after
    // the centre is drawn.
    int16_t y = static_cast<int16_t>(Radius);
    int16_t error = static_cast<int16_t>(3 - (Radius << 1));
    // Reflects one offset into all eight octants. Where a is 0 or equals b, some of the points
    // coincide and are drawn twice. An offset left of or above the canvas wraps to a large value,
    // which Paint_DrawPoint refuses.
    auto octants = [&](int16_t a, int16_t b, DOT_PIXEL size) {
        const uint16_t xc = X_Center;
        const uint16_t yc = Y_Center;
        Paint_DrawPoint(static_cast<uint16_t>(xc + a), static_cast<uint16_t>(yc + b), Color, size,
                        DOT_STYLE_DFT);
        Paint_DrawPoint(static_cast<uint16_t>(xc - a), static_cast<uint16_t>(yc + b), Color, size,
                        DOT_STYLE_DFT);
        Paint_DrawPoint(static_cast<uint16_t>(xc - b), static_cast<uint16_t>(yc + a), Color, size,
                        DOT_STYLE_DFT);
        Paint_DrawPoint(static_cast<uint16_t>(xc - b), static_cast<uint16_t>(yc - a), Color, size,
                        DOT_STYLE_DFT);
        Paint_DrawPoint(static_cast<uint16_t>(xc - a), static_cast<uint16_t>(yc - b), Color, size,
                        DOT_STYLE_DFT);
        Paint_DrawPoint(static_cast<uint16_t>(xc + a), static_cast<uint16_t>(yc - b), Color, size,
                        DOT_STYLE_DFT);
        Paint_DrawPoint(static_cast<uint16_t>(xc + b), static_cast<uint16_t>(yc - a), Color, size,
                        DOT_STYLE_DFT);
        Paint_DrawPoint(static_cast<uint16_t>(xc + b), static_cast<uint16_t>(yc + a), Color, size,
                        DOT_STYLE_DFT);
    };
    // Walks one eighth of the circle, from the vertical axis to the diagonal. Radius 3 starts with
    // error -3 and visits (0, 3), (1, 3) and (2, 2).
    while (x <= y) {
        if (Draw_Fill == DRAW_FILL_FULL) {
            // Fills from the diagonal out to the arc, and the reflections cover the rest of the
            // disc. Line_width has no effect on a filled circle.
            for (int16_t s = x; s <= y; s++) {
                octants(x, s, DOT_PIXEL_DFT);
            }
        } else {
            octants(x, y, Line_width);
        }
        if (error < 0) {
            error = static_cast<int16_t>(error + 4 * x + 6);
        } else {
            // Uses y before it is lowered, so this line must stay ahead of the decrement.
            error = static_cast<int16_t>(error + 10 + 4 * (x - y));
            y--;
        }
        x++;
    }
}

void Paint_DrawChar(uint16_t Xpoint, uint16_t Ypoint, const char Acsii_Char, sFONT *Font,
                    uint16_t Color_Background, uint16_t Color_Foreground)
{
    if (Xpoint > Paint.Width || Ypoint > Paint.Height) {
        puts("Debug : Paint_DrawChar Input exceeds the normal display range\r");
        return;
    }
    const int glyph = glyph_index(Acsii_Char, Font);
    if (glyph < 0) {
        return; // not in the font: nothing is read beyond its table
    }
    // Rows are padded to whole bytes: a width of 26 takes 4 bytes, a width of 16 takes 2.
    const uint32_t row_bytes = (Font->Width + 7u) / 8u;
    // In the 16 x 24 font a glyph is 24 * 2 = 48 bytes, so '3' starts at byte 144.
    const uint8_t *ptr = &Font->table[static_cast<uint32_t>(glyph) * Font->Height * row_bytes];
    for (uint16_t row = 0; row < Font->Height; row++) {
        for (uint16_t col = 0; col < Font->Width; col++) {
            // The highest bit is the leftmost pixel: column 10 is byte 1, mask 0x20.
            const bool ink = (ptr[col / 8u] & (0x80u >> (col % 8u))) != 0;
            const uint16_t x = static_cast<uint16_t>(Xpoint + col);
            const uint16_t y = static_cast<uint16_t>(Ypoint + row);
            // With FONT_BACKGROUND as the background, pixels without ink keep what is already on
            // the display, so that value cannot serve as a solid background colour.
            if (ink) {
                Paint_SetPixel(x, y, Color_Foreground);
            } else if (Color_Background != FONT_BACKGROUND) {
                Paint_SetPixel(x, y, Color_Background);
            }
        }
        ptr += row_bytes;
    }
}

// Replaces a character by sending just the pixels in which the two glyphs differ. Shown_Char must
// really stand at this position in the same font and colours, or remains of the old picture stay
// visible. False means nothing was drawn.
bool Paint_DrawCharOver(uint16_t Xpoint, uint16_t Ypoint, char Shown_Char, char Acsii_Char,
                        sFONT *Font, uint16_t Color_Background, uint16_t Color_Foreground)
{
    const int shown = glyph_index(Shown_Char, Font);
    const int glyph = glyph_index(Acsii_Char, Font);
    // Without a solid background there is no colour to put where the old glyph had ink and the new
    // one has none.
    if (shown < 0 || glyph < 0 || Color_Background == FONT_BACKGROUND) {
        return false;
    }
    if (Xpoint > Paint.Width || Ypoint > Paint.Height) {
        puts("Debug : Paint_DrawChar Input exceeds the normal display range\r");
        // True although nothing is drawn: Paint_DrawChar would refuse this position too.
        return true;
    }
    const uint32_t row_bytes = (Font->Width + 7u) / 8u;
    const uint32_t glyph_bytes = Font->Height * row_bytes;
    const uint8_t *was = &Font->table[static_cast<uint32_t>(shown) * glyph_bytes];
    const uint8_t *ptr = &Font->table[static_cast<uint32_t>(glyph) * glyph_bytes];
    for (uint16_t row = 0; row < Font->Height; row++) {
        for (uint16_t col = 0; col < Font->Width; col++) {
            const uint8_t bit = static_cast<uint8_t>(0x80u >> (col % 8u));
            const bool ink = (ptr[col / 8u] & bit) != 0;
            // Equal bits need no transfer, so drawing a character over itself sends no pixel.
            if (ink == ((was[col / 8u] & bit) != 0)) {
                continue;
            }
            Paint_SetPixel(static_cast<uint16_t>(Xpoint + col), static_cast<uint16_t>(Ypoint + row),
                           ink ? Color_Foreground : Color_Background);
        }
        // Both pointers must advance together to keep comparing the same row.
        ptr += row_bytes;
        was += row_bytes;
    }
    return true;
}

void Paint_DrawString_EN(uint16_t Xstart, uint16_t Ystart, const char *pString, sFONT *Font,
                         uint16_t Color_Background, uint16_t Color_Foreground)
{
    if (Xstart > Paint.Width || Ystart > Paint.Height) {
        puts("Debug : Paint_DrawString_EN Input exceeds the normal display range\r");
        return;
    }
    uint16_t x = Xstart;
    uint16_t y = Ystart;
    for (; *pString != '\0'; pString++) {
        // Lines wrap to Xstart, not to column 0. On a canvas 240 wide with a 16-wide font and
        // Xstart 200, characters stand at 200 and 216; the third would end at 248 and moves down a
        // row.
        if (x + Font->Width > Paint.Width) {
            x = Xstart;
            y = static_cast<uint16_t>(y + Font->Height);
        }
        // Past the bottom the string starts over its own beginning.
        if (y + Font->Height > Paint.Height) {
            x = Xstart;
            y = Ystart;
        }
        Paint_DrawChar(x, y, *pString, Font, Color_Background, Color_Foreground);
        // Advances even when the font lacks the character, which leaves its cell untouched as a
        // gap.
        x = static_cast<uint16_t>(x + Font->Width);
    }
}

// Expects W_Image * H_Image colours, row after row without padding.
void Paint_DrawImage(const uint16_t *image, uint16_t xStart, uint16_t yStart, uint16_t W_Image,
                     uint16_t H_Image)
{
    for (uint32_t j = 0; j < H_Image; j++) {
        for (uint32_t i = 0; i < W_Image; i++) {
            // The sums are 32 bits wide, so a position past 65535 is rejected here instead of
            // wrapping back onto the canvas in the casts below.
            if (xStart + i < Paint.WidthMemory && yStart + j < Paint.HeightMemory) {
                // The index counts skipped pixels too, so a clipped image keeps its rows aligned:
                // with a width of 50, column 3 of row 2 is element 103.
                Paint_SetPixel(static_cast<uint16_t>(xStart + i), static_cast<uint16_t>(yStart + j),
                               image[j * W_Image + i]);
            }
        }
    }
}
