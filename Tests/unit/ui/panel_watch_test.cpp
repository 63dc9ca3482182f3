// The panel's watcher counts a burst of drawing as a redraw only when what the glass shows
// changed. It brings its own copy of the picture up to date at the frame memory words the panel
// reports as changed since the last burst; whatever those words, its count must be the one a
// comparison of the whole picture before and after each burst gives.
#include "panel_watch.h"

#include "board/board.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr bool kCommand = false, kData = true;

class PanelWatchTest : public ::testing::Test {
  protected:
    void SetUp() override { sim::Board::get().reset(); }
    void TearDown() override { sim::Board::get().reset(); }

    void send(uint8_t byte, bool dc) { watch_.on_spi_byte(byte, true, dc); }
    void command(uint8_t code, std::vector<uint8_t> params = {})
    {
        send(code, kCommand);
        for (uint8_t p : params) {
            send(p, kData);
        }
    }
    void pixel(int x, int y, uint16_t value)
    {
        command(sim::LcdPanel::CASET, {0, uint8_t(x), 0, uint8_t(x)});
        command(sim::LcdPanel::RASET, {0, uint8_t(y), 0, uint8_t(y)});
        command(sim::LcdPanel::RAMWR, {uint8_t(value >> 8), uint8_t(value)});
    }
    // Lets the burst end: the watcher compares the picture once the bus has been quiet.
    void quiet() { sim::Board::get().advance(2 * wristsim::PanelWatch::kQuietNs); }

    wristsim::PanelWatch watch_;
};

TEST_F(PanelWatchTest, ABurstIsARedrawExactlyWhenThePictureChanged)
{
    struct Pixel {
        int x, y;
        uint16_t value;
    };
    struct Burst {
        const char *name;
        std::vector<Pixel> pixels;
        bool redraw;
    };
    const Burst bursts[] = {
        {"one pixel on the bottom row", {{120, 239, 0xFFFF}}, true},
        {"the same value again", {{120, 239, 0xFFFF}}, false},
        {"a pixel changed and changed back", {{60, 60, 0xF800}, {60, 60, 0x0000}}, false},
        {"a corner off the glass", {{0, 0, 0x1234}}, false},
        {"the last word of the memory, off the glass", {{239, 239, 0x1234}}, false},
        {"two pixels far apart", {{5, 120, 0x07E0}, {234, 121, 0x001F}}, true},
        {"an earlier pixel back to its first value", {{120, 239, 0x0000}}, true},
        {"the first row's middle", {{120, 0, 0x8410}}, true},
    };
    command(sim::LcdPanel::SLPOUT);
    command(sim::LcdPanel::DISPON);
    command(sim::LcdPanel::INVON);
    command(sim::LcdPanel::MADCTL, {sim::LcdPanel::kMadctlBGR});
    quiet();
    std::vector<uint8_t> before = watch_.panel().appearance(1.0);
    for (const Burst &b : bursts) {
        const uint64_t redraws = watch_.redraws();
        for (const Pixel &p : b.pixels) {
            pixel(p.x, p.y, p.value);
        }
        quiet();
        const std::vector<uint8_t> after = watch_.panel().appearance(1.0);
        EXPECT_EQ(after != before, b.redraw) << b.name << ": the case itself";
        EXPECT_EQ(watch_.redraws() - redraws, b.redraw ? 1u : 0u) << b.name;
        before = after;
    }
}

} // namespace
