// The panel test card: the firmware's panel bring-up and paint library, through the whole byte
// path of the simulated board, drawing every glyph of the four fonts, lines in both styles, empty
// and filled circles, dots of several sizes and both icons.
#pragma once

#include "devices/lcd_panel.h"

#include <cstdio>
#include <functional>
#include <string>

namespace sim {

// On a freshly reset board with `panel` on SPI2: the clock tree, GPIO, SPI2 and TIM3
// configuration, SPI2 enabled, the display module's lines, the panel's reset and initialisation
// (vertical scan), backlight 500/1000, and the 240 x 240 canvas bound to the panel. Returns false
// if the watch halted (Board::halt_reason() tells).
bool bring_up_panel(LcdPanel &panel);

// Runs fn at task level on the brought-up board; false if the watch halted.
bool run_on_panel(const std::function<void()> &fn);

// The drawing of the card itself: shapes, icons and a line of each font.
void draw_test_card();
// The glyph pages: every glyph of Font24 (page 0), of Font16 and the two digit fonts (page 1).
constexpr int kGlyphPages = 2;
void draw_glyph_page(int page);

// The whole card: brings the panel up, draws the glyph pages (each written next to png_path as
// NAME-glyphs1.png, NAME-glyphs2.png), then the card, writes it to png_path, and prints the panel's
// report to out. Returns 0, or 1 if the watch halted or a PNG could not be written.
int run_test_card(const std::string &png_path, FILE *out);

} // namespace sim
