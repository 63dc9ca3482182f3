// The font tables' sizes and the digit fonts' fixed glyphs.
#include "fonts.h"
#include "icons.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Reads the font and icon tables directly, without the paint library, and checks the layout that
// drawing relies on: glyphs one after another, Height rows each, rows padded to whole bytes, the
// leftmost pixel in the highest bit. ink follows that layout, so at width 17 a row is three bytes
// and x = 9 is bit 6 of the second. It checks no ranges; callers keep glyph, x and y inside the
// font.
bool ink(const sFONT &f, int glyph, int x, int y)
{
    const int row_bytes = (f.Width + 7) / 8;
    return (f.table[(glyph * f.Height + y) * row_bytes + x / 8] >> (7 - x % 8)) & 1;
}

TEST(Fonts, TablesHaveGlyphsTimesHeightTimesRowBytes)
{
    struct Case {
        const sFONT &font;
        size_t bytes, want, width, height;
    };
    // The wanted sizes are glyphs * height * bytes per row: 95 printable characters or 12
    // digit-font glyphs, with widths 11, 17, 16 and 26 rounded up to 2, 3, 2 and 4 bytes.
    const Case cases[] = {{Font16, sizeof Font16_Table, 95 * 16 * 2, 11, 16},
                          {Font24, sizeof Font24_Table, 95 * 24 * 3, 17, 24},
                          {Font24Num, sizeof font24Num, 12 * 24 * 2, 16, 24},
                          {Font40, sizeof Font40_Table, 12 * 40 * 4, 26, 40}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.bytes, c.want);
        EXPECT_EQ(c.font.Width, c.width);
        EXPECT_EQ(c.font.Height, c.height);
        EXPECT_LE(c.font.Width, MAX_WIDTH_FONT);
        EXPECT_LE(c.font.Height, MAX_HEIGHT_FONT);
    }
    EXPECT_EQ(Font24Num.table, font24Num);
}

TEST(Fonts, RowPaddingBitsAreClear)
{
    for (const sFONT *f : {&Font16, &Font24, &Font24Num, &Font40}) {
        const int row_bytes = (f->Width + 7) / 8;
        const int glyphs = f->Height == 16 || f->Width == 17 ? 95 : 12;
        // Selects the unused low bits of a row's last byte: width 11 uses three bits of it, giving
        // 0x1F, while width 16 fills it and gives 0.
        const uint8_t pad_mask = uint8_t(0xFF >> (f->Width % 8 == 0 ? 8 : f->Width % 8));
        for (int r = 0; r < glyphs * f->Height; r++) {
            ASSERT_EQ(f->table[r * row_bytes + row_bytes - 1] & pad_mask, 0) << f->Width;
        }
    }
}

TEST(Fonts, DigitFontsSeparatorsAndBlanks)
{
    struct Block {
        const sFONT &font;
        int x0, x1, y0, y1;
    };
    const Block blocks[] = {
        {Font24Num, 8, 10, 21, 23}, {Font40, 11, 15, 12, 16}, {Font40, 11, 15, 34, 38}};
    for (const sFONT *f : {&Font24Num, &Font40}) {
        int inked = 0;
        for (int y = 0; y < f->Height; y++) {
            for (int x = 0; x < f->Width; x++) {
                EXPECT_FALSE(ink(*f, 11, x, y)) << "blank glyph";
                bool in_block = false;
                for (const Block &b : blocks) {
                    in_block |= &b.font == f && x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1;
                }
                EXPECT_EQ(ink(*f, 10, x, y), in_block) << f->Width << ": " << x << "," << y;
                inked += in_block;
            }
        }
        // Without this, a font that matched no entry in blocks would pass with an empty separator.
        EXPECT_GT(inked, 0);
    }
    // The digits fill the rows the face aligns on.
    for (int d = 0; d <= 9; d++) {
        int top24 = 99, bottom24 = -1, top40 = 99, bottom40 = -1;
        for (int y = 0; y < 40; y++) {
            for (int x = 0; x < 26; x++) {
                // The loops are sized for Font40; the extra bounds keep ink from running into
                // neighbouring rows and glyphs of Font24Num.
                if (y < 24 && x < 16 && ink(Font24Num, d, x, y)) {
                    top24 = std::min(top24, y), bottom24 = std::max(bottom24, y);
                }
                if (ink(Font40, d, x, y)) {
                    top40 = std::min(top40, y), bottom40 = std::max(bottom40, y);
                }
            }
        }
        EXPECT_GE(top24, 1);
        EXPECT_LE(top24, 2) << d;
        EXPECT_EQ(bottom24, 23) << d;
        EXPECT_LE(top40, 1) << d;
        EXPECT_GE(bottom40, 38) << d;
    }
}

TEST(Icons, UseOnlyTheBackgroundAndFigureColours)
{
    for (const Display_icon *icon : {&Heart, &Step}) {
        ASSERT_EQ(icon->width, 24);
        ASSERT_EQ(icon->height, 24);
        int figure = 0, special = 0;
        for (int i = 0; i < 24 * 24; i++) {
            const uint16_t c = icon->table[i];
            EXPECT_TRUE(c == 0x1082 || c == 0xF9F0 || c == 0xF9EF || c == 0xFA0F || c == 0xFA2E);
            figure += c != 0x1082;
            // Two of the figure's colours are counted apart: Heart has exactly two such pixels and
            // Step none.
            special += c == 0xFA0F || c == 0xFA2E;
        }
        EXPECT_GT(figure, 60);
        EXPECT_EQ(special, icon == &Heart ? 2 : 0);
    }
}

} // namespace
