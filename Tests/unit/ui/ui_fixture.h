// A started watch with its panel and touch controller, and what the UI tests need of them: the
// panel's frame memory by region, the console since a mark, and firmware calls at task level.
#pragma once

#include "firmware_fixture.h"

#include "Display.h"
#include "GUI_Paint.h"
#include "fonts.h"

#include <functional>
#include <string>
#include <vector>

class UiWatch : public StartedWatch {
  protected:
    const sim::LcdPanel &panel() const { return watch_->panel()->panel(); }

    // The frame memory words of the rectangle x0..x1-1 by y0..y1-1.
    std::vector<uint16_t> region(int x0, int y0, int x1, int y1) const
    {
        std::vector<uint16_t> words;
        for (int y = y0; y < y1; y++) {
            for (int x = x0; x < x1; x++) {
                words.push_back(panel().pixel(x, y));
            }
        }
        return words;
    }

    // Runs fn at task level on the started watch.
    void task(const std::function<void()> &fn)
    {
        ASSERT_TRUE(board().run_task(fn)) << board().halt_reason();
    }

    // What `text` in `font` at (x, y) on the screen background looks like on this panel: drawn,
    // read back, and the region restored.
    std::vector<uint16_t> drawn_text(uint16_t x, uint16_t y, const char *text, sFONT *font,
                                     uint16_t colour)
    {
        const int w = int(std::string(text).size()) * font->Width, h = font->Height;
        const std::vector<uint16_t> before = region(x, y, x + w, y + h);
        task([&] { Paint_DrawString_EN(x, y, text, font, DISPLAY_BACKGROUND, colour); });
        const std::vector<uint16_t> after = region(x, y, x + w, y + h);
        task([&] {
            for (int j = 0; j < h; j++) {
                for (int i = 0; i < w; i++) {
                    Paint_SetPixel(uint16_t(x + i), uint16_t(y + j), before[size_t(j * w + i)]);
                }
            }
        });
        return after;
    }

    size_t console_mark() const { return board().console().size(); }
    std::string console_since(size_t mark) const { return board().console().substr(mark); }
};
