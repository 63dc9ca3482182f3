// The panel driver's byte stream on the simulated SPI2: the bring-up byte for byte, windows and
// pixels, the clear, and the backlight duty.
#include "panel_rig.h"

#include <utility>

namespace {

// The controller bring-up as the panel expects it: command, parameter bytes.
const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> kInitTable = {
    {0xEF, {}},
    {0xEB, {0x14}},
    {0xFE, {}},
    {0xEF, {}},
    {0xEB, {0x14}},
    {0x84, {0x40}},
    {0x85, {0xFF}},
    {0x86, {0xFF}},
    {0x87, {0xFF}},
    {0x88, {0x0A}},
    {0x89, {0x21}},
    {0x8A, {0x00}},
    {0x8B, {0x80}},
    {0x8C, {0x01}},
    {0x8D, {0x01}},
    {0x8E, {0xFF}},
    {0x8F, {0xFF}},
    {0xB6, {0x00, 0x20}},
    {0x36, {0x08}},
    {0x3A, {0x05}},
    {0x90, {0x08, 0x08, 0x08, 0x08}},
    {0xBD, {0x06}},
    {0xBC, {0x00}},
    {0xFF, {0x60, 0x01, 0x04}},
    {0xC3, {0x13}},
    {0xC4, {0x13}},
    {0xC9, {0x22}},
    {0xBE, {0x11}},
    {0xE1, {0x10, 0x0E}},
    {0xDF, {0x21, 0x0C, 0x02}},
    {0xF0, {0x45, 0x09, 0x08, 0x08, 0x26, 0x2A}},
    {0xF1, {0x43, 0x70, 0x72, 0x36, 0x37, 0x6F}},
    {0xF2, {0x45, 0x09, 0x08, 0x08, 0x26, 0x2A}},
    {0xF3, {0x43, 0x70, 0x72, 0x36, 0x37, 0x6F}},
    {0xED, {0x1B, 0x0B}},
    {0xAE, {0x77}},
    {0xCD, {0x63}},
    {0x70, {0x07, 0x07, 0x04, 0x0E, 0x0F, 0x09, 0x07, 0x08, 0x03}},
    {0xE8, {0x34}},
    {0x62, {0x18, 0x0D, 0x71, 0xED, 0x70, 0x70, 0x18, 0x0F, 0x71, 0xEF, 0x70, 0x70}},
    {0x63, {0x18, 0x11, 0x71, 0xF1, 0x70, 0x70, 0x18, 0x13, 0x71, 0xF3, 0x70, 0x70}},
    {0x64, {0x28, 0x29, 0xF1, 0x01, 0xF1, 0x00, 0x07}},
    {0x66, {0x3C, 0x00, 0xCD, 0x67, 0x45, 0x45, 0x10, 0x00, 0x00, 0x00}},
    {0x67, {0x00, 0x3C, 0x00, 0x00, 0x00, 0x01, 0x54, 0x10, 0x32, 0x98}},
    {0x74, {0x10, 0x85, 0x80, 0x00, 0x00, 0x4E, 0x00}},
    {0x98, {0x3E, 0x07}},
    {0x35, {}},
    {0x21, {}},
    {0x11, {}},
    {0x29, {}},
};

// A command goes out with D/C low and leaves CS low; each parameter byte is framed by CS of its
// own, so a CS rise precedes exactly the bytes that follow a parameter byte.
// Bytes listed in `same_frame` continue the transfer of the byte before them.
void expect_framed(const std::vector<Wire> &wire, const std::vector<std::pair<uint8_t, bool>> &want,
                   size_t same_frame = SIZE_MAX)
{
    // ASSERT_EQ returns from this helper alone, so wire is never indexed past its end, but the
    // calling test carries on after a length mismatch.
    ASSERT_EQ(wire.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE("byte " + std::to_string(i));
        EXPECT_EQ(wire[i].byte, want[i].first);
        EXPECT_EQ(wire[i].dc, want[i].second);
        EXPECT_TRUE(wire[i].cs_low);
        // For 0x36, its parameter, then 0xEF, the parameter shows no rise because a command came
        // before it, and 0xEF shows one. The default same_frame, SIZE_MAX, matches no index, so
        // the exemption is off unless a caller names a byte.
        const bool after_parameter = i > 0 && want[i - 1].second && i != same_frame;
        EXPECT_EQ(wire[i].cs_rises_before, after_parameter ? 1u : 0u);
    }
}

// The parameter pairs a scan direction with the access control byte that LCD_1IN28_Init must send
// for it.
class PanelInit : public PanelRig,
                  public ::testing::WithParamInterface<std::pair<uint8_t, uint8_t>> {};

TEST_P(PanelInit, SendsAttributesThenTheTableByteForByte)
{
    const auto [direction, access] = GetParam();
    const uint64_t start = sim::Board::get().now();
    // The init capture copies the value because C++17 does not let a lambda capture a structured
    // binding by name.
    const auto wire = run([d = direction] { LCD_1IN28_Init(d); });

    // These two bytes go out ahead of the table and are the only ones that depend on the
    // direction. With the table's 50 commands and 134 parameters the stream comes to 186 bytes.
    std::vector<std::pair<uint8_t, bool>> want = {{0x36, false}, {access, true}};
    size_t commands = 0, params = 0;
    for (const auto &[cmd, bytes] : kInitTable) {
        want.emplace_back(cmd, false);
        commands++;
        for (uint8_t p : bytes) {
            want.emplace_back(p, true);
            params++;
        }
    }
    // The two totals check kInitTable itself, so an entry dropped from the table by accident is
    // noticed even if the driver lost it too.
    EXPECT_EQ(commands, 50u);
    EXPECT_EQ(params, 134u);
    expect_framed(wire, want);
    EXPECT_EQ(rec.rises_since_last(), 0u) << "display on is a command: CS stays low";
    // Reset 3 x 100 ms, sleep out 120 ms, display on 20 ms.
    EXPECT_GE(sim::Board::get().now() - start, 440 * sim::kNsPerMs);

    const auto &r = rec.panel.report();
    // The table sends 0x36 again with 0x08, which replaces the direction's byte, so both
    // directions end with the same value here.
    EXPECT_EQ(r.madctl, 0x08);
    EXPECT_EQ(r.colmod, 0x05);
    EXPECT_FALSE(r.sleeping);
    EXPECT_TRUE(r.display_on && r.inverted && r.tearing_effect);
    EXPECT_EQ(r.framing_errors, 0u);
    EXPECT_EQ(LCD_1IN28.WIDTH, 240);
    EXPECT_EQ(LCD_1IN28.HEIGHT, 240);
    EXPECT_EQ(LCD_1IN28.SCAN_DIR, direction);
}

INSTANTIATE_TEST_SUITE_P(BothDirections, PanelInit,
                         ::testing::Values(std::make_pair(uint8_t{HORIZONTAL}, uint8_t{0xC8}),
                                           std::make_pair(uint8_t{VERTICAL}, uint8_t{0x68})));

TEST_F(PanelRig, PixelIsThirteenBytesWithLowAddressBytesOnly)
{
    struct Case {
        uint16_t x, y;
        uint8_t xl, yl;
        int mem_x, mem_y; // where the panel stores it
    };
    const Case cases[] = {
        {0, 0, 0x00, 0x00, 0, 0},
        {239, 17, 0xEF, 0x11, 239, 17},
        {240, 255, 0xF0, 0xFF, -1, -1}, // unchanged, beyond the panel's memory
        {256, 300, 0x00, 0x2C, 0, 44},  // modulo 256
    };
    // Bring-up leaves access control at 0x08, with no exchange or mirror bit set, so a pixel is
    // stored at the very column and row that were sent.
    run([] { LCD_1IN28_Init(VERTICAL); });
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // The colour varies with x so that a pixel left by an earlier case cannot pass for this
        // one: x = 0 gives 0xA55A, 239 gives 0xA5B5 and 256 gives 0xA45A. The last matters most,
        // since it lands in column 0 like the first.
        const uint16_t colour = uint16_t(0xA55A ^ c.x);
        const auto wire = run([&] { LCD_1IN28_DrawPaint(c.x, c.y, colour); });
        expect_framed(wire,
                      {{0x2A, false},
                       {0x00, true},
                       {c.xl, true},
                       {0x00, true},
                       {c.xl, true},
                       {0x2B, false},
                       {0x00, true},
                       {c.yl, true},
                       {0x00, true},
                       {c.yl, true},
                       {0x2C, false},
                       {uint8_t(colour >> 8), true},
                       {uint8_t(colour), true}},
                      12); // the colour's two bytes are one transfer
        // This rise comes after the last byte, so no Wire entry holds it. The next run() clears
        // the recorder and absorbs it, which is why each case's first byte expects zero rises.
        EXPECT_EQ(rec.rises_since_last(), 1u) << "CS rises after the pixel";
        if (c.mem_x >= 0) {
            EXPECT_EQ(rec.panel.pixel(c.mem_x, c.mem_y), colour);
        }
    }
    // The report adds up over all the cases, and only (240, 255) falls outside the 240 x 240
    // memory.
    EXPECT_EQ(rec.panel.report().pixels_outside, 1u);
    EXPECT_EQ(rec.panel.report().framing_errors, 0u);
}

TEST_F(PanelRig, ClearStreamsTheFrameWithoutAChipSelectEdge)
{
    run([] { LCD_1IN28_Init(VERTICAL); });
    const auto wire = run([] { LCD_1IN28_Clear(0x1234); });
    // 240 x 240 pixels of two bytes make 115200, after 11 bytes of window and write command. The
    // assertion must come first, because the iterator begin() + 11 below needs at least that many
    // bytes.
    ASSERT_EQ(wire.size(), 11u + 115200u);
    expect_framed({wire.begin(), wire.begin() + 11}, {{0x2A, false},
                                                      {0x00, true},
                                                      {0x00, true},
                                                      {0x00, true},
                                                      {0xEF, true},
                                                      {0x2B, false},
                                                      {0x00, true},
                                                      {0x00, true},
                                                      {0x00, true},
                                                      {0xEF, true},
                                                      {0x2C, false}});
    // Mismatches are summed and checked once, so a broken stream gives one failure rather than up
    // to 115200.
    size_t bad = 0;
    for (size_t i = 11; i < wire.size(); i++) {
        const Wire &w = wire[i];
        // The high byte goes first: index 11 is offset 0 and expects 0x12, index 12 expects 0x34.
        const uint8_t want = (i - 11) % 2 == 0 ? 0x12 : 0x34;
        bad += (w.byte != want || !w.dc || !w.cs_low || w.cs_rises_before != 0);
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(rec.rises_since_last(), 0u);
    // The bring-up table holds no memory write command, so every pixel counted here comes from the
    // clear.
    EXPECT_EQ(rec.panel.report().pixels_written, 240u * 240u);
    EXPECT_EQ(rec.panel.pixel(0, 0), 0x1234);
    EXPECT_EQ(rec.panel.pixel(239, 239), 0x1234);
}

TEST_F(PanelRig, BacklightDutyFollowsTheCompareValue)
{
    EXPECT_EQ(sim::PanelBus::get().backlight_duty(), 0.0) << "PWM not started yet";
    run([] { DEV_Module_Init(); });
    EXPECT_EQ(I2C_ADDR, 0x2A);
    EXPECT_TRUE(sim::Board::get().pin_level('A', 7)) << "touch reset released";
    // Full scale is 1000 counts, so 500 gives one half, and a compare value beyond it, such as
    // 65535, holds the output at full duty.
    const std::pair<uint16_t, double> cases[] = {{0, 0.0}, {500, 0.5}, {1000, 1.0}, {65535, 1.0}};
    for (const auto &[value, duty] : cases) {
        run([v = value] { LCD_1IN28_SetBackLight(v); });
        EXPECT_DOUBLE_EQ(sim::PanelBus::get().backlight_duty(), duty) << value;
    }
}

// LCD_1IN28_Init is deliberately not called: the fixture sets up only the board and its buses, so
// the panel has had neither sleep out nor display on.
TEST_F(PanelRig, PanelBeforeBringUpShowsBlack)
{
    // White makes the check meaningful, since a black fill would look black on a working display
    // too.
    run([] { LCD_1IN28_Clear(WHITE); }); // memory written, but the controller sleeps
    const auto rgb = rec.panel.appearance(1.0);
    // Every colour byte must be zero. The cast matches the signed count that std::count returns.
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 0), long(rgb.size()));
}

} // namespace
