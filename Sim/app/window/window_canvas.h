// The picture the live window shows, drawn on the host: a buffer of 0x00RRGGBB pixels with
// rectangles, the glass scaled up by whole pixels, and text in the watch's own bitmap fonts (the
// face's tables, so the window needs no font of the host and looks the same everywhere).
#pragma once

#include "fonts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wristsim {

class Canvas {
  public:
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<uint32_t> &pixels() const { return pixels_; }
    uint32_t at(int x, int y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }

    void fill(int x, int y, int w, int h, uint32_t rgb); // clipped to the canvas
    // An RGB picture (3 bytes a pixel) of `w` x `h`, each pixel as a `scale` x `scale` block.
    void blit_rgb(int x, int y, const uint8_t *rgb, int w, int h, int scale);
    // Text in a printable-ASCII font from (x, y), its cells' top left; ink only, the background
    // stays. Characters outside the font show as blanks; the text stops at `max_x`. Returns the x
    // after the last character drawn.
    int text(int x, int y, const std::string &s, const sFONT &font, uint32_t rgb,
             int max_x = INT32_MAX);

  private:
    int width_, height_;
    std::vector<uint32_t> pixels_;
};

// Writes 0x00RRGGBB pixels as an 8-bit RGB PNG; false with a message on failure.
bool write_rgb_png(const std::string &path, const uint32_t *pixels, int width, int height,
                   std::string *error);

} // namespace wristsim
