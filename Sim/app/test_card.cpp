// The panel test card, drawn by the firmware's own panel driver and paint library on the
// simulated board.
#include "test_card.h"

#include "board/board.h"
#include "board/buses/spi_tim.h"

#include "DEV_Config.h"
#include "GUI_Paint.h"
#include "LCD_1inch28.h"
#include "fonts.h"
#include "icons.h"
#include "main.h"

#include <cmath>
#include <string>

namespace sim {

namespace {

constexpr uint16_t kBacklight = 500; // the watch's start-up level, half of the period
// One value serves as the middle column, the middle row and the radius of the glass, which works
// only because the panel is square (240 x 240).
constexpr int kCentre = LCD_1IN28_WIDTH / 2;

// A text to draw in one font and colour. The font is a plain pointer to one of the firmware's own
// tables, so nothing here frees it.
struct GlyphRun {
    sFONT *font;
    std::string text;
    uint16_t colour;
};

// Number of cells of `font` that fit across the round glass in the band of rows y..y+Height.
int cells_in_band(const sFONT &font, int y)
{
    // The circle is narrowest at whichever edge of the band lies further from the middle row, so
    // that edge decides. For a cell 17 wide and 24 high at y = 12 the distances are 108 and 84, so
    // d = 108, half the chord is sqrt(14400 - 11664) = 52.3, and 104 / 17 gives 6 cells.
    const int d = std::max(std::abs(y - kCentre), std::abs(y + font.Height - kCentre));
    // A band that touches or passes the rim has no width; returning here also keeps the square
    // root below from getting a negative number.
    if (d >= kCentre) {
        return 0;
    }
    const double half = std::sqrt(double(kCentre * kCentre - d * d));
    return int(2.0 * half) / font.Width;
}

// Lays the runs out line by line inside the glass, each run starting on a new line.
void draw_runs(const GlyphRun *runs, size_t count, int y)
{
    // `y` is carried over from run to run, so the next font starts right under the last line of
    // the one before.
    for (size_t r = 0; r < count; r++) {
        const GlyphRun &run = runs[r];
        size_t done = 0;
        // Stops when the text is used up or when a further line would pass the bottom row; glyphs
        // left over at that point are not drawn.
        while (done < run.text.size() && y + run.font->Height <= LCD_1IN28_HEIGHT) {
            // Where no cell fits, n is 0: the line is empty and `done` stays put, but y still
            // moves down, so the loop goes on to wider rows and ends in any case.
            const size_t n = std::min<size_t>(cells_in_band(*run.font, y), run.text.size() - done);
            const std::string line = run.text.substr(done, n);
            // Centres the line by its cells: 6 cells of width 17 are 102 pixels, so x = 120 - 51 =
            // 69.
            const int x = kCentre - int(n) * run.font->Width / 2;
            Paint_DrawString_EN(uint16_t(x), uint16_t(y), line.c_str(), run.font,
                                DISPLAY_BACKGROUND, run.colour);
            done += n;
            y += run.font->Height;
        }
    }
}

// The 95 printable ASCII characters, space (0x20) to tilde (0x7E), in code order.
std::string ascii()
{
    std::string s;
    for (char c = ' '; c <= '~'; c++) {
        s += c;
    }
    return s;
}

// Puts the page number, counted from 1, before the extension: "card.png" and page 0 give
// "card-glyphs1.png". A name that does not end in ".png" is kept whole, so "card" gives the same
// result.
std::string page_path(const std::string &png_path, int page)
{
    const std::string suffix = "-glyphs" + std::to_string(page + 1) + ".png";
    const size_t dot = png_path.rfind(".png");
    return (dot != std::string::npos && dot + 4 == png_path.size() ? png_path.substr(0, dot)
                                                                   : png_path) +
           suffix;
}

} // namespace

bool run_on_panel(const std::function<void()> &fn)
{
    return Board::get().run_task(fn);
}

// The panel is attached before the task runs, because the initialisation bytes that LCD_1IN28_Init
// sends have to reach it.
bool bring_up_panel(LcdPanel &panel)
{
    Board &b = Board::get();
    b.reset();
    PanelBus::get().attach(&panel);
    return b.run_task([] {
        HAL_Init();
        // The clock tree comes before SPI2 and TIM3, whose rates derive from it, and both are
        // configured before the display calls that send bytes and set the backlight.
        SystemClock_Config();
        MX_GPIO_Init();
        MX_SPI2_Init();
        MX_TIM3_Init();
        Activate_SPI2();
        DEV_Module_Init();
        LCD_1IN28_Init(VERTICAL);
        LCD_1IN28_SetBackLight(kBacklight);
        Paint_NewImage(LCD_1IN28_WIDTH, LCD_1IN28_HEIGHT, ROTATE_0, DISPLAY_BACKGROUND);
        // The paint library reaches the panel through these two functions, so they must be bound
        // before the first Paint call of a page or the card.
        Paint_SetClearFuntion(LCD_1IN28_Clear);
        Paint_SetDisplayFuntion(LCD_1IN28_DrawPaint);
    });
}

// Clears the canvas first, so no page shows traces of the one before. Any page other than 0 draws
// the second set.
void draw_glyph_page(int page)
{
    Paint_Clear(DISPLAY_BACKGROUND);
    if (page == 0) {
        const GlyphRun runs[] = {{&Font24, ascii(), WHITE}};
        // The text starts a little below the top, since at y = 0 the distance to the middle row is
        // the full radius and no cell would fit.
        draw_runs(runs, 1, 12);
    } else {
        const GlyphRun runs[] = {{&Font16, ascii(), LGRAY},
                                 {&Font24Num, "0123456789. ", GREEN},
                                 {&Font40, "0123456789: ", CYAN}};
        draw_runs(runs, 3, 10);
    }
}

void draw_test_card()
{
    Paint_Clear(DISPLAY_BACKGROUND);
    // Text: the time figures, a pulse figure, a word of each text font (white background: ink
    // only).
    Paint_DrawString_EN(55, 22, "12:34", &Font40, DISPLAY_BACKGROUND, WHITE);
    Paint_DrawString_EN(44, 66, "72.5", &Font24Num, DISPLAY_BACKGROUND, GREEN);
    Paint_DrawImage(Heart.table, 112, 66, Heart.width, Heart.height);
    Paint_DrawImage(Step.table, 140, 66, Step.width, Step.height);
    Paint_DrawString_EN(168, 70, "Ag", &Font16, FONT_BACKGROUND, LGRAY);
    Paint_DrawString_EN(70, 208, "Wrist", &Font24, FONT_BACKGROUND, YELLOW);

    // Lines: solid, dotted, dotted in white (looks solid), both diagonals.
    Paint_DrawLine(30, 98, 210, 98, RED, DOT_PIXEL_1X1, LINE_STYLE_SOLID);
    Paint_DrawLine(30, 104, 210, 104, YELLOW, DOT_PIXEL_1X1, LINE_STYLE_DOTTED);
    Paint_DrawLine(30, 111, 210, 111, WHITE, DOT_PIXEL_2X2, LINE_STYLE_DOTTED);
    Paint_DrawLine(20, 120, 70, 190, BLUE, DOT_PIXEL_2X2, LINE_STYLE_SOLID);
    Paint_DrawLine(220, 120, 170, 190, MAGENTA, DOT_PIXEL_1X1, LINE_STYLE_DOTTED);

    // Circles: two outlines of different widths around a filled one.
    Paint_DrawCircle(120, 152, 34, CYAN, DOT_PIXEL_1X1, DRAW_FILL_EMPTY);
    // The three circles share a centre. The widest, of radius 34, spans x 86 to 154 and so stays
    // clear of the diagonals, which end at x 70 and 170.
    Paint_DrawCircle(120, 152, 24, GREEN, DOT_PIXEL_2X2, DRAW_FILL_EMPTY);
    Paint_DrawCircle(120, 152, 12, RED, DOT_PIXEL_1X1, DRAW_FILL_FULL);

    // Dots of sizes 1 to 8, around and right-up.
    for (int size = DOT_PIXEL_1X1; size <= DOT_PIXEL_8X8; size++) {
        // The dots stand 18 pixels apart: size 1 at x = 48, size 8 at x = 174.
        const uint16_t x = uint16_t(48 + 18 * (size - 1));
        Paint_DrawPoint(x, 196, WHITE, DOT_PIXEL(size), DOT_FILL_AROUND);
    }
    for (int size = DOT_PIXEL_2X2; size <= DOT_PIXEL_4X4; size++) {
        Paint_DrawPoint(uint16_t(182 + 8 * size), 150, BRRED, DOT_PIXEL(size), DOT_FILL_RIGHTUP);
    }
}

// One bring-up serves both glyph pages and the card, as each drawing clears the canvas itself. The
// first failure ends the run with 1; PNGs written before it stay on disk.
int run_test_card(const std::string &png_path, FILE *out)
{
    LcdPanel panel;
    Board &b = Board::get();
    if (!bring_up_panel(panel)) {
        std::fprintf(out, "test card: the watch halted during the bring-up: %s\n",
                     b.halt_reason().c_str());
        return 1;
    }
    std::fprintf(out, "test card: bring-up done at %.3f ms\n", b.now() / 1e6);
    panel.report().print(out);
    for (int page = 0; page < kGlyphPages; page++) {
        if (!run_on_panel([page] { draw_glyph_page(page); })) {
            std::fprintf(out, "test card: the watch halted: %s\n", b.halt_reason().c_str());
            return 1;
        }
        std::string error;
        const std::string path = page_path(png_path, page);
        // The current backlight duty goes into the picture along with the pixels, so it is read at
        // the moment of writing.
        if (!panel.write_png(path, PanelBus::get().backlight_duty(), &error)) {
            std::fprintf(out, "test card: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(out, "test card: glyph page %d written to %s\n", page + 1, path.c_str());
    }
    if (!run_on_panel(draw_test_card)) {
        std::fprintf(out, "test card: the watch halted: %s\n", b.halt_reason().c_str());
        return 1;
    }
    std::string error;
    if (!panel.write_png(png_path, PanelBus::get().backlight_duty(), &error)) {
        std::fprintf(out, "test card: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(out, "test card: %s written at %.3f ms, backlight duty %.3f\n", png_path.c_str(),
                 b.now() / 1e6, PanelBus::get().backlight_duty());
    panel.report().print(out);
    return 0;
}

} // namespace sim
