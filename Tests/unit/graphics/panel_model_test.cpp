// The panel controller takes a byte only while its chip select is low: a byte sent with the
// select high is a framing error, whatever D/C says, and changes nothing the glass shows.
#include "devices/lcd_panel.h"

#include <gtest/gtest.h>

#include <array>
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

// The frame memory word a memory write at window position (col, row) lands on, as the controller
// defines it: row/column exchange first, then the mirrors of the physical column and row.
std::pair<int, int> landing(uint8_t madctl, int col, int row)
{
    int x = col, y = row;
    if (madctl & sim::LcdPanel::kMadctlMV) {
        std::swap(x, y);
    }
    if (madctl & sim::LcdPanel::kMadctlMX) {
        x = sim::LcdPanel::kSize - 1 - x;
    }
    if (madctl & sim::LcdPanel::kMadctlMY) {
        y = sim::LcdPanel::kSize - 1 - y;
    }
    return {x, y};
}

std::vector<Byte> window(uint8_t cmd, uint16_t start, uint16_t end)
{
    return {{cmd, kSelected, kCommand},
            {uint8_t(start >> 8), kSelected, kData},
            {uint8_t(start), kSelected, kData},
            {uint8_t(end >> 8), kSelected, kData},
            {uint8_t(end), kSelected, kData}};
}

std::vector<Byte> operator+(std::vector<Byte> a, const std::vector<Byte> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every combination of the exchange and the mirrors, with a 3 x 2 window and one pixel more than
// it holds: each pixel lands where the controller puts it, and the seventh wraps to the first.
TEST(PanelModel, MemoryWriteLandsWhereAccessControlPutsIt)
{
    constexpr int kCol = 7, kRow = 100; // window columns 7-9, rows 100-101
    for (int bits = 0; bits < 8; bits++) {
        const uint8_t madctl = uint8_t(bits << 5); // MV, MX, MY
        sim::LcdPanel panel;
        std::vector<Byte> bytes = std::vector<Byte>{{sim::LcdPanel::MADCTL, kSelected, kCommand},
                                                    {uint8_t(madctl | 0x08), kSelected, kData}} +
                                  window(sim::LcdPanel::CASET, kCol, kCol + 2) +
                                  window(sim::LcdPanel::RASET, kRow, kRow + 1);
        bytes.push_back({sim::LcdPanel::RAMWR, kSelected, kCommand});
        for (int i = 1; i <= 7; i++) {
            bytes.push_back({0xA0, kSelected, kData});
            bytes.push_back({uint8_t(i), kSelected, kData});
        }
        feed(panel, bytes);
        for (int i = 1; i <= 6; i++) {
            const int col = kCol + (i - 1) % 3, row = kRow + (i - 1) / 3;
            const auto [x, y] = landing(madctl, col, row);
            const uint16_t expected = uint16_t(0xA000 | (i == 1 ? 7 : i));
            EXPECT_EQ(panel.pixel(x, y), expected)
                << "madctl 0x" << std::hex << int(madctl) << std::dec << " pixel " << i;
        }
        EXPECT_EQ(panel.report().pixels_written, 7u);
    }
}

// The bytes a command takes and what they do, run on a new panel and on one whose command log has
// filled (the log then takes no more, and the decoding must not change with it).
TEST(PanelModel, DecodingIsTheSameWithTheCommandLogFullOrNot)
{
    struct Case {
        const char *name;
        std::vector<Byte> bytes;
        std::array<uint16_t, 4> window; // xs, xe, ys, ye after the bytes
        int x, y;                       // a pixel to look at
        uint16_t pixel;
        uint64_t written, outside;
    };
    const Byte ramwr{sim::LcdPanel::RAMWR, kSelected, kCommand};
    const Case cases[] = {
        {"a window's fifth byte is ignored",
         window(sim::LcdPanel::CASET, 3, 4) + std::vector<Byte>{{0x77, kSelected, kData},
                                                                ramwr,
                                                                {0x12, kSelected, kData},
                                                                {0x34, kSelected, kData}},
         {3, 4, 0, 239},
         3,
         0,
         0x1234,
         1,
         0},
        {"a window cut short leaves the window as it was",
         std::vector<Byte>{{sim::LcdPanel::RASET, kSelected, kCommand},
                           {0, kSelected, kData},
                           {50, kSelected, kData},
                           {0, kSelected, kData},
                           ramwr,
                           {0x56, kSelected, kData},
                           {0x78, kSelected, kData}},
         {0, 239, 0, 239},
         0,
         0,
         0x5678,
         1,
         0},
        {"a half pixel is dropped at the next command",
         std::vector<Byte>{ramwr,
                           {0x12, kSelected, kData},
                           ramwr,
                           {0x9A, kSelected, kData},
                           {0xBC, kSelected, kData}},
         {0, 239, 0, 239},
         0,
         0,
         0x9ABC,
         1,
         0},
        {"pixels past the memory's edge are counted and the pointer wraps",
         window(sim::LcdPanel::CASET, 238, 241) + window(sim::LcdPanel::RASET, 9, 9) +
             std::vector<Byte>{ramwr,
                               {0, kSelected, kData},
                               {1, kSelected, kData},
                               {0, kSelected, kData},
                               {2, kSelected, kData},
                               {0, kSelected, kData},
                               {3, kSelected, kData},
                               {0, kSelected, kData},
                               {4, kSelected, kData},
                               {0, kSelected, kData},
                               {5, kSelected, kData}},
         {238, 241, 9, 9},
         238,
         9,
         5,
         3,
         2},
        {"access control takes its first byte only",
         std::vector<Byte>{{sim::LcdPanel::MADCTL, kSelected, kCommand},
                           {0x40, kSelected, kData},
                           {0x80, kSelected, kData},
                           ramwr,
                           {0x0F, kSelected, kData},
                           {0xF0, kSelected, kData}},
         {0, 239, 0, 239},
         239,
         0,
         0x0FF0,
         1,
         0},
    };
    for (const Case &c : cases) {
        for (const bool log_full : {false, true}) {
            sim::LcdPanel panel;
            if (log_full) {
                feed(panel, std::vector<Byte>(sim::LcdPanel::kCommandLogLimit,
                                              Byte{0x00, kSelected, kCommand}));
            }
            const uint64_t changes = panel.picture_changes();
            feed(panel, c.bytes);
            const std::string name = std::string(c.name) + (log_full ? ", log full" : "");
            const sim::LcdPanel::Report &r = panel.report();
            EXPECT_EQ((std::array<uint16_t, 4>{r.xs, r.xe, r.ys, r.ye}), c.window) << name;
            EXPECT_EQ(panel.pixel(c.x, c.y), c.pixel) << name;
            EXPECT_EQ(r.pixels_written, c.written) << name;
            EXPECT_EQ(r.pixels_outside, c.outside) << name;
            EXPECT_GT(panel.picture_changes(), changes) << name;
            uint64_t data = 0;
            for (const Byte &b : c.bytes) {
                data += b.dc ? 1 : 0;
            }
            EXPECT_EQ(r.parameter_bytes + r.pixel_bytes, data) << name;
            EXPECT_EQ(r.stray_data, 0u) << name;
            // The log keeps the bytes while it has room, and nothing more once it is full.
            uint64_t logged = 0;
            for (const sim::LcdPanel::Command &cmd : panel.commands()) {
                logged += cmd.params.size();
            }
            EXPECT_EQ(panel.commands().size(),
                      log_full ? sim::LcdPanel::kCommandLogLimit : c.bytes.size() - data)
                << name;
            EXPECT_EQ(logged, log_full ? 0u : r.parameter_bytes) << name;
        }
    }
}

// A data byte before any command is stray; the first command then takes its parameters.
TEST(PanelModel, DataBeforeAnyCommandIsStray)
{
    sim::LcdPanel panel;
    feed(panel, {{0x55, kSelected, kData}});
    feed(panel, window(sim::LcdPanel::CASET, 1, 2));
    EXPECT_EQ(panel.report().stray_data, 1u);
    EXPECT_EQ(panel.report().parameter_bytes, 4u);
    EXPECT_EQ(panel.report().xe, 2u);
    ASSERT_EQ(panel.commands().size(), 1u);
    EXPECT_EQ(panel.commands()[0].params, (std::vector<uint8_t>{0, 1, 0, 2}));
}

// A watcher tells a changed picture by the words that changed on the lit glass, so each look must
// show every one of the 65,536 words in a colour of its own.
TEST(PanelModel, EveryWordShowsAColourOfItsOwnOnTheLitGlass)
{
    for (const uint8_t inversion : {sim::LcdPanel::INVOFF, sim::LcdPanel::INVON}) {
        for (const uint8_t madctl : {uint8_t(0), sim::LcdPanel::kMadctlBGR}) {
            sim::LcdPanel panel;
            feed(panel, {{sim::LcdPanel::SLPOUT, kSelected, kCommand},
                         {sim::LcdPanel::DISPON, kSelected, kCommand},
                         {inversion, kSelected, kCommand},
                         {sim::LcdPanel::MADCTL, kSelected, kCommand},
                         {madctl, kSelected, kData}});
            feed(panel,
                 window(sim::LcdPanel::CASET, 120, 120) + window(sim::LcdPanel::RASET, 120, 120));
            std::vector<bool> seen(1u << 24);
            size_t colours = 0;
            for (uint32_t w = 0; w <= 0xFFFF; w++) {
                feed(panel, {{sim::LcdPanel::RAMWR, kSelected, kCommand},
                             {uint8_t(w >> 8), kSelected, kData},
                             {uint8_t(w), kSelected, kData}});
                uint8_t rgb[3];
                panel.appearance_at(120, 120, 1.0, rgb);
                const uint32_t colour = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
                colours += seen[colour] ? 0 : 1;
                seen[colour] = true;
            }
            EXPECT_EQ(colours, 0x10000u)
                << "inversion 0x" << std::hex << int(inversion) << " madctl 0x" << int(madctl);
        }
    }
}

} // namespace
