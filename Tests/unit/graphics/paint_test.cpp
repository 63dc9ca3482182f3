// The paint library against a recording display function: bounds, dots, the dotted line, circle
// bounds, glyph selection of the digit fonts, string wrap and restart, and the console texts.
#include "board/board.h"

#include "GUI_Paint.h"
#include "fonts.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Registers record and clear as the library's output functions, calls the Paint_ functions and
// compares what arrived in drawn with expected coordinates, colours or font table bits. The
// callbacks get no context argument, so drawn and clears are shared by the whole file, and a test
// empties drawn between calls it wants to see apart. Refused requests show as an empty drawn and,
// for the shape and text functions, as a line on the board's console.
struct Px {
    uint16_t x, y, colour;
};
std::vector<Px> drawn;
int clears = 0;

void record(uint16_t x, uint16_t y, uint16_t c)
{
    drawn.push_back(Px{x, y, c});
}
void clear(uint16_t)
{
    clears++;
}

class Paint240 : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sim::Board::get().reset();
        Paint_NewImage(240, 240, ROTATE_0, DISPLAY_BACKGROUND);
        Paint_SetDisplayFuntion(record);
        Paint_SetClearFuntion(clear);
        drawn.clear();
    }
    // A set drops repeats and order, which suits shapes whose dots overlap; tests that count
    // pixels use drawn itself.
    static std::set<std::pair<int, int>> points()
    {
        std::set<std::pair<int, int>> s;
        for (const Px &p : drawn) {
            s.insert({p.x, p.y});
        }
        return s;
    }
    static const std::string &console() { return sim::Board::get().console(); }
};

TEST_F(Paint240, PixelBoundsAreInclusive)
{
    // The canvas is 240 wide and high, yet 240 itself passes; 241 is the first value refused on
    // either axis.
    Paint_SetPixel(240, 240, RED);
    Paint_SetPixel(241, 0, RED);
    Paint_SetPixel(0, 241, RED);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].x, 240);
    EXPECT_EQ(drawn[0].y, 240);
    Paint_Clear(BLACK);
    EXPECT_EQ(clears, 1);
}

TEST_F(Paint240, DotsCoverTheirCells)
{
    struct Case {
        uint16_t x, y;
        DOT_PIXEL size;
        DOT_STYLE style;
        std::set<std::pair<int, int>> want;
    };
    // With DOT_FILL_AROUND, size n covers columns x - n to x + n - 2 and rows y - n to y + n - 1:
    // size 2 at (5, 5) gives columns 3 to 5 and rows 3 to 6. At x = 1, column -1 is dropped and
    // the others stay. With DOT_FILL_RIGHTUP, size 3 gives two by two pixels and size 1 none.
    const Case cases[] = {
        {5, 5, DOT_PIXEL_1X1, DOT_FILL_AROUND, {{4, 4}, {4, 5}}},
        {5,
         5,
         DOT_PIXEL_2X2,
         DOT_FILL_AROUND,
         {{3, 3},
          {3, 4},
          {3, 5},
          {3, 6},
          {4, 3},
          {4, 4},
          {4, 5},
          {4, 6},
          {5, 3},
          {5, 4},
          {5, 5},
          {5, 6}}},
        {0, 0, DOT_PIXEL_2X2, DOT_FILL_AROUND, {}}, // every column starts off the canvas
        {5, 1, DOT_PIXEL_2X2, DOT_FILL_AROUND, {}}, // its top row lies above row 0
        {1,
         5,
         DOT_PIXEL_2X2,
         DOT_FILL_AROUND,
         {{0, 3}, {0, 4}, {0, 5}, {0, 6}, {1, 3}, {1, 4}, {1, 5}, {1, 6}}},
        {5, 5, DOT_PIXEL_1X1, DOT_FILL_RIGHTUP, {}},
        {5, 5, DOT_PIXEL_3X3, DOT_FILL_RIGHTUP, {{4, 4}, {4, 5}, {5, 4}, {5, 5}}},
    };
    for (const Case &c : cases) {
        drawn.clear();
        Paint_DrawPoint(c.x, c.y, RED, c.size, c.style);
        EXPECT_EQ(points(), c.want) << c.x << "," << c.y << " size " << c.size;
    }
}

TEST_F(Paint240, DottedLineDrawsEveryThirdDotInTheImageBackground)
{
    Paint_DrawLine(10, 20, 19, 20, RED, DOT_PIXEL_1X1, LINE_STYLE_DOTTED);
    std::map<int, uint16_t> colour_at; // a size-1 dot puts its pixels in column x - 1
    for (const Px &p : drawn) {
        colour_at[p.x + 1] = p.colour;
    }
    // Checked before the loop, because colour_at[x] would add a missing column itself.
    ASSERT_EQ(colour_at.size(), 10u) << "both ends drawn";
    for (int x = 10; x <= 19; x++) {
        // The third, sixth and ninth dots, at x = 12, 15 and 18, are drawn in the background
        // colour rather than skipped.
        EXPECT_EQ(colour_at[x], (x - 10 + 1) % 3 == 0 ? IMAGE_BACKGROUND : RED) << x;
    }
}

TEST_F(Paint240, LineWalksAllOctantsToItsEnd)
{
    const std::pair<std::pair<int, int>, std::pair<int, int>> cases[] = {
        {{20, 20}, {30, 24}}, {{30, 24}, {20, 20}}, {{20, 20}, {22, 30}}, {{22, 30}, {20, 20}}};
    for (const auto &[a, b] : cases) {
        drawn.clear();
        Paint_DrawLine(a.first, a.second, b.first, b.second, RED, DOT_PIXEL_1X1, LINE_STYLE_SOLID);
        const auto pts = points();
        const size_t steps = std::max(std::abs(a.first - b.first), std::abs(a.second - b.second));
        // There is one dot per step along the longer axis plus the starting one, at two pixels
        // each: 10 steps give 22.
        EXPECT_EQ(drawn.size(), 2 * (steps + 1));
        EXPECT_TRUE(pts.count({a.first - 1, a.second}) && pts.count({b.first - 1, b.second}));
    }
}

TEST_F(Paint240, CircleCentreMayLieOnTheRightEdgeButNotTheBottom)
{
    Paint_DrawCircle(240, 100, 5, RED, DOT_PIXEL_1X1, DRAW_FILL_EMPTY);
    EXPECT_FALSE(drawn.empty());
    drawn.clear();
    // The console accumulates, so the text of one call is what follows the length noted before it.
    const size_t before = console().size();
    Paint_DrawCircle(100, 240, 5, RED, DOT_PIXEL_1X1, DRAW_FILL_EMPTY);
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(console().substr(before),
              "Debug : Paint_DrawCircle Input exceeds the normal display range\r\n");
}

TEST_F(Paint240, FilledCircleCoversItsDisc)
{
    Paint_DrawCircle(100, 100, 10, RED, DOT_PIXEL_1X1, DRAW_FILL_FULL);
    const auto pts = points();
    // Checks a disc of radius 8 inside the circle of 10, and below that a point 3 pixels outside
    // it, which leaves the exact rim open.
    for (int dy = -8; dy <= 8; dy++) {
        for (int dx = -8; dx <= 8; dx++) {
            if (dx * dx + dy * dy <= 64) {
                EXPECT_TRUE(pts.count({100 + dx, 100 + dy})) << dx << "," << dy;
            }
        }
    }
    EXPECT_FALSE(pts.count({100, 100 - 13}));
}

TEST_F(Paint240, OutOfRangeRequestsPrintTheirTextAndDrawNothing)
{
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { Paint_DrawPoint(241, 0, RED, DOT_PIXEL_1X1, DOT_FILL_AROUND); }, "Paint_DrawPoint"},
        {[] { Paint_DrawLine(0, 0, 0, 241, RED, DOT_PIXEL_1X1, LINE_STYLE_SOLID); },
         "Paint_DrawLine"},
        {[] { Paint_DrawCircle(241, 0, 3, RED, DOT_PIXEL_1X1, DRAW_FILL_EMPTY); },
         "Paint_DrawCircle"},
        {[] { Paint_DrawChar(0, 241, 'A', &Font16, BLACK, WHITE); }, "Paint_DrawChar"},
        {[] { Paint_DrawString_EN(241, 0, "A", &Font16, BLACK, WHITE); }, "Paint_DrawString_EN"},
    };
    for (const auto &[draw, name] : cases) {
        const size_t before = console().size();
        draw();
        EXPECT_EQ(console().substr(before),
                  "Debug : " + name + " Input exceeds the normal display range\r\n");
    }
    EXPECT_TRUE(drawn.empty());
}

// The cell as drawn on a non-white background: true where the foreground went.
std::vector<bool> drawn_cell(const sFONT &font)
{
    // The cell must have been drawn at (0, 0) with WHITE as foreground: only then do pixel
    // coordinates serve as positions in the cell and stay inside this vector.
    std::vector<bool> ink(size_t(font.Width) * font.Height, false);
    for (const Px &p : drawn) {
        ink[size_t(p.y) * font.Width + p.x] = p.colour == WHITE;
    }
    return ink;
}

// Takes the glyph straight from the table as the reference to compare with. Font40 has 4 bytes a
// row and 160 a glyph, so glyph 8 starts at byte 1280.
std::vector<bool> table_glyph(const sFONT &font, int glyph)
{
    const int row_bytes = (font.Width + 7) / 8;
    std::vector<bool> ink(size_t(font.Width) * font.Height, false);
    const uint8_t *g = font.table + glyph * font.Height * row_bytes;
    for (int y = 0; y < font.Height; y++) {
        for (int x = 0; x < font.Width; x++) {
            ink[size_t(y) * font.Width + x] = (g[y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
        }
    }
    return ink;
}

TEST_F(Paint240, CharactersSelectTheirGlyphs)
{
    struct Case {
        sFONT *font;
        char c;
        int glyph; // -1: not in the font, nothing drawn
    };
    // Font16 and Font24 count from the space, so 'A' is 65 - 32 = 33 and '\x7f' would be 95, one
    // past the last glyph. The digit fonts differ in glyph 10, '.' in Font24Num and ':' in Font40,
    // and each refuses the other's.
    const Case cases[] = {
        {&Font24Num, '0', 0},  {&Font24Num, '9', 9},  {&Font24Num, '.', 10},
        {&Font24Num, ' ', 11}, {&Font24Num, ':', -1}, {&Font24Num, 'A', -1},
        {&Font40, '7', 7},     {&Font40, ':', 10},    {&Font40, ' ', 11},
        {&Font40, '.', -1},    {&Font40, ';', -1},    {&Font16, ' ', 0},
        {&Font16, 'A', 33},    {&Font16, '~', 94},    {&Font16, '\x7f', -1},
        {&Font24, '\n', -1},   {&Font24, 'g', 71},    {&Font24, char(0xC0), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("char ") + std::to_string(int(c.c)) + " width " +
                     std::to_string(c.font->Width));
        drawn.clear();
        Paint_DrawChar(0, 0, c.c, c.font, BLACK, WHITE);
        if (c.glyph < 0) {
            EXPECT_TRUE(drawn.empty());
            continue;
        }
        ASSERT_EQ(drawn.size(), size_t(c.font->Width) * c.font->Height) << "whole cell";
        EXPECT_EQ(drawn_cell(*c.font), table_glyph(*c.font, c.glyph));
    }
}

TEST_F(Paint240, WhiteBackgroundDrawsInkOnly)
{
    Paint_DrawChar(0, 0, '8', &Font40, FONT_BACKGROUND, RED);
    const auto want = table_glyph(Font40, 8);
    // With FONT_BACKGROUND the background pixels are left out, so the count is the glyph's ink and
    // not the full 26 * 40.
    EXPECT_EQ(drawn.size(), size_t(std::count(want.begin(), want.end(), true)));
    for (const Px &p : drawn) {
        EXPECT_EQ(p.colour, RED);
    }
}

TEST_F(Paint240, StringsWrapToTheirStartColumnAndRestartPastTheBottom)
{
    struct Case {
        uint16_t x, y;
        const char *text;
        std::vector<std::pair<int, int>> cells; // top-left of each character's cell
    };
    // Font16 cells are 11 by 16. After column 222 the next cell would reach from 233 to 244, past
    // 240, so D returns to column 200 one row down. From row 208 the second row ends exactly at
    // 240 and still fits; a third does not, so C goes back to the start and covers A.
    const Case cases[] = {
        {200, 10, "ABCD", {{200, 10}, {211, 10}, {222, 10}, {200, 26}}},
        {0, 200, "AB", {{0, 200}, {11, 200}}},
        {220, 208, "ABC", {{220, 208}, {220, 224}, {220, 208}}}, // wrap, then over the start
    };
    const size_t cell = size_t(Font16.Width) * Font16.Height;
    for (const Case &c : cases) {
        drawn.clear();
        Paint_DrawString_EN(c.x, c.y, c.text, &Font16, BLACK, WHITE);
        ASSERT_EQ(drawn.size() % cell, 0u);
        std::vector<std::pair<int, int>> got;
        // A cell's first recorded pixel is its top left corner, so every 176th entry gives a
        // character's position.
        for (size_t i = 0; i < drawn.size(); i += cell) {
            got.emplace_back(drawn[i].x, drawn[i].y);
        }
        EXPECT_EQ(got, c.cells) << c.text << " at " << c.x << "," << c.y;
    }
}

TEST_F(Paint240, ImageDrawsEveryPixelInsideTheMemory)
{
    const uint16_t image[6] = {1, 2, 3, 4, 5, 6};
    Paint_DrawImage(image, 238, 10, 3, 2);
    std::vector<uint16_t> got;
    for (const Px &p : drawn) {
        got.push_back(p.colour);
    }
    // The image asks for columns 238 to 240, but the memory ends at 239, so the third value of
    // each row, 3 and 6, is left out.
    EXPECT_EQ(got, (std::vector<uint16_t>{1, 2, 4, 5}));
}

TEST(PaintRotation, RotatedCanvasMapsToMemory)
{
    struct Case {
        uint16_t rotate, x, y;
        int mx, my;
    };
    // ROTATE_90 takes (10, 20) to x = 240 - 1 - 20 = 219 and y = 10, and ROTATE_180 mirrors both
    // axes. 45 is no supported rotation, so nothing is drawn.
    const Case cases[] = {{ROTATE_90, 10, 20, 219, 10},
                          {ROTATE_180, 10, 20, 229, 219},
                          {ROTATE_270, 10, 20, 20, 229},
                          {45, 10, 20, -1, -1}};
    for (const Case &c : cases) {
        Paint_NewImage(240, 240, c.rotate, BLACK);
        Paint_SetDisplayFuntion(record);
        drawn.clear();
        Paint_SetPixel(c.x, c.y, RED);
        if (c.mx < 0) {
            EXPECT_TRUE(drawn.empty());
        } else {
            ASSERT_EQ(drawn.size(), 1u);
            EXPECT_EQ(drawn[0].x, c.mx) << c.rotate;
            EXPECT_EQ(drawn[0].y, c.my) << c.rotate;
        }
    }
}

} // namespace
