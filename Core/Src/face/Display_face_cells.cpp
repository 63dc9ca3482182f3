// The face that draws only what changed: each field remembers the character it last drew in each
// of its cells, and a refresh draws only the cells whose character differs, and in such a cell
// only the pixels whose ink differs between the old character and the new. A character is drawn
// on the screen background, so a cell's pixels depend on its character alone: skipping an
// unchanged cell or pixel leaves exactly the pixels a redraw would. After the face is cleared no
// cell is known, so the first refresh of each field draws it whole.
#include "Display.h"

#include "GUI_Paint.h"

#include <string.h>

namespace {

// Longer than any field's text; a longer text is drawn whole and leaves its field unknown.
constexpr uint8_t FIELD_CELLS = 16;

typedef struct {
    char drawn[FIELD_CELLS]; // the character last drawn in each known cell
    uint8_t known;           // cells 0 .. known - 1 hold what `drawn` says
    uint16_t x;              // where, in which font and colour the cells were drawn
    uint16_t y;
    const sFONT *font;
    uint16_t colour;
} FACE_FIELD;

FACE_FIELD fields[DISPLAY_FIELD_COUNT];

// Whether the paint library lays the text out as one row of cells from (x, y): no cell wraps to
// a new row and the row does not start over at the top.
bool one_row(uint16_t x, uint16_t y, size_t length, const sFONT *font)
{
    return x <= Paint.Width && y <= Paint.Height &&
           (uint32_t)x + (uint32_t)length * font->Width <= Paint.Width &&
           (uint32_t)y + font->Height <= Paint.Height;
}

} // namespace

void Display_FaceField(Display_Field field, uint16_t x, uint16_t y, const char *text, sFONT *font,
                       uint16_t colour)
{
    FACE_FIELD *f = &fields[field];
    const size_t length = strlen(text);
    if (length > FIELD_CELLS || !one_row(x, y, length, font)) {
        Paint_DrawString_EN(x, y, text, font, DISPLAY_BACKGROUND, colour);
        f->known = 0;
        return;
    }
    if (f->x != x || f->y != y || f->font != font || f->colour != colour) {
        f->known = 0;
        f->x = x;
        f->y = y;
        f->font = font;
        f->colour = colour;
    }
    for (size_t i = 0; i < length; i++) {
        if (i < f->known && f->drawn[i] == text[i]) {
            continue;
        }
        const uint16_t cell_x = (uint16_t)(x + i * font->Width);
        // Over a known character only the pixels whose ink changes need painting.
        if (i >= f->known || !Paint_DrawCharOver(cell_x, y, f->drawn[i], text[i], font,
                                                 DISPLAY_BACKGROUND, colour)) {
            Paint_DrawChar(cell_x, y, text[i], font, DISPLAY_BACKGROUND, colour);
        }
        f->drawn[i] = text[i];
    }
    // Cells past a shorter text keep what they showed, as a whole redraw would leave them.
    if (length > f->known) {
        f->known = (uint8_t)length;
    }
}

void Display_FaceRenew(void)
{
    for (FACE_FIELD &f : fields) {
        f.known = 0;
    }
}

const char *Display_FaceName(void)
{
    return "cells";
}
