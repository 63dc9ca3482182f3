// The panel controller takes a byte only while its chip select is low: a byte sent with the
// select high is a framing error, whatever D/C says, and changes nothing the glass shows.
#include "devices/lcd_panel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Byte {
    uint8_t value;
    bool cs_low;
    bool dc;
};

void feed(sim::LcdPanel &panel, const std::vector<Byte> &bytes)
{
    for (const Byte &b : bytes) {
        panel.on_spi_byte(b.value, b.cs_low, b.dc);
    }
}

constexpr bool kSelected = true, kDeselected = false, kCommand = false, kData = true;

// A lit panel with a one-pixel window at (10, 20), ready for a memory write.
void bring_up(sim::LcdPanel &panel)
{
    feed(panel, {{sim::LcdPanel::SLPOUT, kSelected, kCommand},
                 {sim::LcdPanel::DISPON, kSelected, kCommand},
                 {sim::LcdPanel::CASET, kSelected, kCommand},
                 {0, kSelected, kData},
                 {10, kSelected, kData},
                 {0, kSelected, kData},
                 {10, kSelected, kData},
                 {sim::LcdPanel::RASET, kSelected, kCommand},
                 {0, kSelected, kData},
                 {20, kSelected, kData},
                 {0, kSelected, kData},
                 {20, kSelected, kData}});
}

TEST(PanelModel, BytesWithChipSelectHighAreFramingErrorsAndTakeNoEffect)
{
    struct Case {
        const char *name;
        std::vector<Byte> bytes;
        uint64_t framing_errors;
        bool display_on;
        uint16_t pixel; // at (10, 20)
        uint16_t xs;    // the window's first column
    };
    const Case cases[] = {
        {"command deselected", {{sim::LcdPanel::DISPOFF, kDeselected, kCommand}}, 1, true, 0, 10},
        {"window parameter deselected",
         {{sim::LcdPanel::CASET, kSelected, kCommand},
          {0, kSelected, kData},
          {99, kDeselected, kData},
          {10, kSelected, kData},
          {0, kSelected, kData},
          {10, kSelected, kData}},
         1,
         true,
         0,
         10},
        {"pixel byte deselected",
         {{sim::LcdPanel::RAMWR, kSelected, kCommand},
          {0xF8, kDeselected, kData},
          {0xF8, kSelected, kData},
          {0x1F, kSelected, kData}},
         1,
         true,
         0xF81F,
         10},
        {"selected reference",
         {{sim::LcdPanel::RAMWR, kSelected, kCommand},
          {0x12, kSelected, kData},
          {0x34, kSelected, kData}},
         0,
         true,
         0x1234,
         10},
    };
    for (const Case &c : cases) {
        sim::LcdPanel panel;
        bring_up(panel);
        const uint64_t commands_before = panel.report().commands;
        const size_t logged_before = panel.commands().size();
        uint64_t commands_sent = 0;
        for (const Byte &b : c.bytes) {
            commands_sent += (b.cs_low && !b.dc) ? 1 : 0;
        }
        feed(panel, c.bytes);
        const sim::LcdPanel::Report &r = panel.report();
        EXPECT_EQ(r.framing_errors, c.framing_errors) << c.name;
        EXPECT_EQ(r.commands - commands_before, commands_sent) << c.name;
        EXPECT_EQ(panel.commands().size() - logged_before, commands_sent) << c.name;
        EXPECT_EQ(r.display_on, c.display_on) << c.name;
        EXPECT_EQ(r.xs, c.xs) << c.name;
        EXPECT_EQ(panel.pixel(10, 20), c.pixel) << c.name;
    }
}

// A watcher skips building the picture while the change count stands still, so the count must move
// whenever the picture can differ; rewriting a pixel with its own value or moving the window
// leaves it standing.
TEST(PanelModel, PictureChangeCountMovesWithEveryChangeOfThePicture)
{
    struct Case {
        const char *name;
        std::vector<Byte> bytes;
        bool moves;
    };
    const Byte ramwr{sim::LcdPanel::RAMWR, kSelected, kCommand};
    const Case cases[] = {
        {"same pixel value", {ramwr, {0x12, kSelected, kData}, {0x34, kSelected, kData}}, false},
        {"window and memory write without data",
         {{sim::LcdPanel::CASET, kSelected, kCommand},
          {0, kSelected, kData},
          {3, kSelected, kData},
          {0, kSelected, kData},
          {3, kSelected, kData},
          ramwr},
         false},
        {"new pixel value", {ramwr, {0x12, kSelected, kData}, {0x35, kSelected, kData}}, true},
        {"display off", {{sim::LcdPanel::DISPOFF, kSelected, kCommand}}, true},
        {"sleep in", {{sim::LcdPanel::SLPIN, kSelected, kCommand}}, true},
        {"inversion on", {{sim::LcdPanel::INVON, kSelected, kCommand}}, true},
        {"colour order",
         {{sim::LcdPanel::MADCTL, kSelected, kCommand}, {0x08, kSelected, kData}},
         true},
    };
    for (const Case &c : cases) {
        sim::LcdPanel panel;
        bring_up(panel);
        feed(panel, {ramwr, {0x12, kSelected, kData}, {0x34, kSelected, kData}});
        const uint64_t before = panel.picture_changes();
        const std::vector<uint8_t> shown = panel.appearance(1.0);
        feed(panel, c.bytes);
        EXPECT_EQ(panel.picture_changes() != before, c.moves) << c.name;
        if (!c.moves) {
            EXPECT_EQ(panel.appearance(1.0), shown) << c.name;
        }
    }
}

} // namespace
