/*
 * Keeps a picture in one row-major array of 0x00RRGGBB pixels and writes such an array out as a
 * PNG. Scaled pictures are drawn through the rectangle fill and so share its clipping, while text
 * tests each ink pixel against the canvas itself. The PNG export takes a plain pixel pointer and
 * unpacks one row at a time.
 */
#include "window_canvas.h"

#include "png_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace wristsim {

namespace {

constexpr char kFirstGlyph = ' ';
constexpr char kLastGlyph = '~';

} // namespace

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), pixels_(size_t(width) * size_t(height), 0)
{
}

void Canvas::fill(int x, int y, int w, int h, uint32_t rgb)
{
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // The end comes from the unclipped x: x = -3 with w = 5 gives x0 = 0 and x1 = 2, so two
    // columns remain.
    const int x1 = std::min(x + w, width_), y1 = std::min(y + h, height_);
    for (int row = y0; row < y1; row++) {
        std::fill_n(&pixels_[size_t(row) * size_t(width_) + size_t(x0)], std::max(x1 - x0, 0), rgb);
    }
}

void Canvas::blit_rgb(int x, int y, const uint8_t *rgb, int w, int h, int scale)
{
    for (int sy = 0; sy < h; sy++) {
        for (int sx = 0; sx < w; sx++) {
            const uint8_t *p = &rgb[(size_t(sy) * size_t(w) + size_t(sx)) * 3];
            const uint32_t c = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            fill(x + sx * scale, y + sy * scale, scale, scale, c);
        }
    }
}

int Canvas::text(int x, int y, const std::string &s, const sFONT &font, uint32_t rgb, int max_x)
{
    // Glyph rows are padded to whole bytes: a width of 11 takes 2.
    const int row_bytes = (font.Width + 7) / 8;
    for (char ch : s) {
        // A cell that would cross max_x is left out whole, not cut.
        if (x + font.Width > max_x) {
            break;
        }
        if (ch >= kFirstGlyph && ch <= kLastGlyph) {
            const uint8_t *glyph =
                font.table + size_t(ch - kFirstGlyph) * font.Height * size_t(row_bytes);
            for (int gy = 0; gy < font.Height; gy++) {
                for (int gx = 0; gx < font.Width; gx++) {
                    const uint8_t bits = glyph[gy * row_bytes + gx / 8];
                    const int px = x + gx, py = y + gy;
                    if ((bits & (0x80 >> (gx % 8))) != 0 && px >= 0 && py >= 0 && px < width_ &&
                        py < height_) {
                        pixels_[size_t(py) * size_t(width_) + size_t(px)] = rgb;
                    }
                }
            }
        }
        // Characters without a glyph advance too, so a multi-byte UTF-8 character leaves one blank
        // cell per byte.
        x += font.Width;
    }
    return x;
}

bool write_rgb_png(const std::string &path, const uint32_t *pixels, int width, int height,
                   std::string *error)
{
    // Every callback refills this one buffer, so a returned row holds only until the next call.
    std::vector<uint8_t> row(size_t(width) * 3);
    return sim::write_rgb_png(
        path, width, height,
        [&](int y) {
            for (int x = 0; x < width; x++) {
                const uint32_t c = pixels[size_t(y) * size_t(width) + size_t(x)];
                row[size_t(x) * 3] = static_cast<uint8_t>(c >> 16);
                row[size_t(x) * 3 + 1] = static_cast<uint8_t>(c >> 8);
                row[size_t(x) * 3 + 2] = static_cast<uint8_t>(c);
            }
            return row.data();
        },
        error);
}

} // namespace wristsim
