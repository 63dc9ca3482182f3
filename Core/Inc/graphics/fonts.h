// Monospaced bitmap fonts of the watch face. A glyph is a Width x Height cell, one bit per pixel,
// row by row from the top; a row takes ceil(Width / 8) bytes with the leftmost pixel in the most
// significant bit of its first byte; a set bit is ink. Glyph n starts at n * Height * bytes per
// row. Which character is which glyph is the paint library's rule.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MAX_HEIGHT_FONT 41
#define MAX_WIDTH_FONT 32

typedef struct {
    const uint8_t *table;
    uint16_t Width;
    uint16_t Height;
} sFONT;

// Bytes of a font table: glyphs x height x ceil(width / 8).
#define FONT_TABLE_BYTES(glyphs, width, height) ((glyphs) * (height) * (((width) + 7) / 8))

// Printable ASCII, ' ' (0x20) to '~' (0x7E).
#define FONT_ASCII_GLYPHS 95
// Digit fonts: '0'-'9', then the separator ('.' or ':'), then a blank.
#define FONT_DIGIT_GLYPHS 12
#define FONT_DIGIT_SEPARATOR_GLYPH 10
#define FONT_DIGIT_BLANK_GLYPH 11

extern const uint8_t Font16_Table[FONT_TABLE_BYTES(FONT_ASCII_GLYPHS, 11, 16)];
extern const uint8_t Font24_Table[FONT_TABLE_BYTES(FONT_ASCII_GLYPHS, 17, 24)];
extern const uint8_t font24Num[FONT_TABLE_BYTES(FONT_DIGIT_GLYPHS, 16, 24)];
extern const uint8_t Font40_Table[FONT_TABLE_BYTES(FONT_DIGIT_GLYPHS, 26, 40)];

extern sFONT Font16;    // 11 x 16, printable ASCII
extern sFONT Font24;    // 17 x 24, printable ASCII
extern sFONT Font24Num; // 16 x 24, digits, '.' and blank
extern sFONT Font40;    // 26 x 40, digits, ':' and blank

#ifdef __cplusplus
}
#endif
