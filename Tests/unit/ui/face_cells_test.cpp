// The face that draws only changed cells, on the simulated watch: every refresh of a field leaves
// on the glass exactly what drawing the whole field over the same glass would, through a long run
// that crosses midnight, passes the count over 65,535 and visits the status screen while the face's
// values change. Display_FaceField is wrapped at link time: the wrapper keeps the panel's frame
// memory from before the refresh, paints the whole text over that copy with the paint library, and
// compares the copy with the panel afterwards.
#include "ADXL345.h"
#include "Display.h"
#include "GUI_Paint.h"
#include "LCD_1inch28.h"
#include "board/board.h"
#include "scenario.h"
#include "watch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

extern "C" void __real_Display_FaceField(Display_Field field, uint16_t x, uint16_t y,
                                         const char *text, sFONT *font, uint16_t colour);

namespace {

constexpr int kSize = sim::LcdPanel::kSize;

struct FaceCheck {
    const sim::LcdPanel *panel = nullptr;
    std::vector<uint16_t> expected;
    uint64_t refreshes = 0;
    uint64_t mismatched_refreshes = 0;
    std::string first_mismatch;
    std::set<std::string> texts[DISPLAY_FIELD_COUNT];
} check;

void paint_expected(uint16_t x, uint16_t y, uint16_t colour)
{
    if (x < kSize && y < kSize) {
        check.expected[size_t(y) * kSize + x] = colour;
    }
}

} // namespace

extern "C" void __wrap_Display_FaceField(Display_Field field, uint16_t x, uint16_t y,
                                         const char *text, sFONT *font, uint16_t colour)
{
    if (check.panel == nullptr) {
        __real_Display_FaceField(field, x, y, text, font, colour);
        return;
    }
    check.expected.resize(size_t(kSize) * kSize);
    for (int j = 0; j < kSize; j++) {
        for (int i = 0; i < kSize; i++) {
            check.expected[size_t(j) * kSize + i] = check.panel->pixel(i, j);
        }
    }
    __real_Display_FaceField(field, x, y, text, font, colour);
    // The whole text over the glass as it was, drawn into the copy instead of the panel.
    Paint_SetDisplayFuntion(paint_expected);
    Paint_DrawString_EN(x, y, text, font, DISPLAY_BACKGROUND, colour);
    Paint_SetDisplayFuntion(LCD_1IN28_DrawPaint);
    check.refreshes++;
    check.texts[field].insert(text);
    for (int j = 0; j < kSize; j++) {
        for (int i = 0; i < kSize; i++) {
            if (check.panel->pixel(i, j) != check.expected[size_t(j) * kSize + i]) {
                if (check.mismatched_refreshes++ == 0) {
                    check.first_mismatch = "field " + std::to_string(field) + " \"" + text +
                                           "\" differs at (" + std::to_string(i) + ", " +
                                           std::to_string(j) + ") at " +
                                           std::to_string(sim::Board::get().now()) + " ns";
                }
                return;
            }
        }
    }
}

TEST(CellsFace, EveryRefreshOfALongRunLeavesTheGlassOfAWholeRedraw)
{
    ASSERT_STREQ(Display_FaceName(), "cells");
    // 23:58:30 from the phone at 1 s: midnight at about 91 s. The count is set just below 65,535
    // at 50 s, so the walk passes it before midnight starts the day's count again. The status
    // screen is open for a while before and while midnight passes.
    const wristsim::Scenario scenario = wristsim::parse_scenario(R"({
        "duration": "150s",
        "accelerometer": {"seed": 3, "activity": [{"kind": "walk", "from": "3s", "to": "140s", "cadence": 2.2}]},
        "pulse_sensor": {"seed": 5, "profile": [{"at": "0s", "bpm": 70}, {"at": "150s", "bpm": 130}]},
        "phone": {"set_time": [{"at": "1s", "time": "24-05-21 23:58:30"}]},
        "touch": {"gestures": [
            {"at": "20s", "gesture": "down", "x": 120, "y": 60},
            {"at": "24s", "gesture": "click", "x": 168, "y": 165},
            {"at": "36s", "gesture": "up", "x": 120, "y": 180},
            {"at": "88s", "gesture": "down", "x": 120, "y": 60},
            {"at": "96s", "gesture": "up", "x": 120, "y": 180}]}})",
                                                                 "face test");
    wristsim::Watch watch(scenario);
    watch.power_on();
    check = FaceCheck{};
    check.panel = &watch.panel()->panel();
    watch.run_for(50 * sim::kNsPerSecond);
    acc.step_number = 65'520;
    watch.run_for(100 * sim::kNsPerSecond);
    check.panel = nullptr;
    ASSERT_FALSE(watch.board().halted()) << watch.board().halt_reason();

    EXPECT_EQ(check.mismatched_refreshes, 0u) << check.first_mismatch;
    EXPECT_GT(check.refreshes, 200u);
    // The run went where the cells change in every way: the count over 65,535, the clock and
    // the date over midnight, the pulse from nothing to a rate.
    const auto &steps = check.texts[DISPLAY_FIELD_STEPS];
    const auto &times = check.texts[DISPLAY_FIELD_TIME];
    const auto &dates = check.texts[DISPLAY_FIELD_DATE];
    EXPECT_TRUE(steps.count(" 65535") && steps.count("     0")) << *steps.rbegin();
    EXPECT_TRUE(times.count("23:59") && times.count("00:00"));
    EXPECT_TRUE(dates.count("Tue 21/05") && dates.count("Wed 22/05"));
    EXPECT_GT(check.texts[DISPLAY_FIELD_BPM].size(), 3u);
}
