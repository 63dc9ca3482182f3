// The display's start-up, the touch driver against the simulated controller, the gesture branch
// and the refresh block of the loop.
#include "ui_fixture.h"

#include "ADXL345.h"
#include "MAX30100.h"
#include "Touch_Driver.h"
#include "main.h"

#include <utility>
#include <vector>

namespace {

using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

} // namespace

// Start-up has already run when the body begins, so the test reads what it left behind: the
// console, the display state, the controller's write log and the glass.
TEST_F(UiWatch, StartUpBringsTouchUpAndDrawsTheFaceBeforeTheLog)
{
    const std::string &console = board().console();
    // One search for the three lines joined together proves that they are adjacent and in this
    // order, which three separate searches would not.
    const size_t touch = console.find("Success:Detected CST816T.\r\nCST816T Revision = 2\r\n"
                                      "DEBUG: DISPLAY TOUCH INITIALIZED\r\n");
    ASSERT_NE(touch, std::string::npos) << console;
    EXPECT_LT(touch, console.find("DEBUG: EEPROM INITIALIZED"));
    EXPECT_EQ(DisplayStatus.status, DISP_HOMESCREEN);
    EXPECT_EQ(DisplayStatus.bl, 500);
    EXPECT_EQ(XY.mode, 0);
    // Each pair is a register and the value written to it. The whole log is compared, so an extra,
    // missing or swapped write fails as well.
    const Writes expected = {{0xFE, 0x01}, {0xFA, 0x11}, {0xEE, 0x01}, {0xED, 0x1C}, {0xEC, 0x01}};
    EXPECT_EQ(watch_->touch()->writes(), expected) << "stop sleep, then gesture mode in order";
    // Monday 21 May, 14:40, no steps, no pulse yet.
    EXPECT_EQ(region(55, 60, 185, 100), drawn_text(55, 60, "14:40", &Font40, 0xFFFF));
    // The region is the text's exact box: nine characters of 11 columns run from 70 to 169, and 16
    // rows from 39 to 55.
    EXPECT_EQ(region(70, 39, 169, 55), drawn_text(70, 39, "Mon 21/05", &Font16, 0xFFFF));
    // The number is right-aligned in six cells, so a lone 0 has five blanks before it. Comparing
    // all 96 columns checks those blanks too.
    EXPECT_EQ(region(81, 164, 177, 188), drawn_text(81, 164, "     0", &Font24Num, 0xFFFF));
    EXPECT_EQ(panel().pixel(120, 2), 0x3FF7) << "the home ring";
}

TEST_F(UiWatch, MissingOrWrongChipIsReportedAndTheFaceStillDrawn)
{
    struct Case {
        const char *name;
        bool present;
        uint8_t identity;
    };
    // Each case starts the watch again from its own scenario. An absent chip and a chip answering
    // with another identity must end in the same two error lines.
    for (const Case &c : {Case{"absent", false, 0xB5}, Case{"identity 0xB6", true, 0xB6}}) {
        wristsim::Scenario scenario;
        scenario.touch.present = c.present;
        scenario.touch.identity = c.identity;
        start(scenario);
        const std::string &console = board().console();
        EXPECT_NE(console.find("Error: Not Detected CST816T.\r\nERROR: TOUCH INIT FAILED\r\n"),
                  std::string::npos)
            << c.name << console;
        EXPECT_EQ(console.find("Success:"), std::string::npos) << c.name;
        // A chip that answers can log writes, so an empty log shows that the identity is checked
        // before any register is set.
        if (c.present) {
            EXPECT_TRUE(watch_->touch()->writes().empty()) << "nothing written to a wrong chip";
        }
        EXPECT_EQ(region(55, 60, 185, 100), drawn_text(55, 60, "14:40", &Font40, 0xFFFF)) << c.name;
        // Two more simulated seconds take the watch on past its start-up, so a failed touch chip
        // must not stop it later either.
        board().run(2 * sim::kNsPerSecond);
        EXPECT_FALSE(board().halted()) << c.name;
    }
}

TEST_F(UiWatch, ReportingModesWriteTheirRegistersInOrder)
{
    const Writes gestures = {{0xFA, 0x11}, {0xEE, 0x01}, {0xED, 0x1C}, {0xEC, 0x01}};
    // Mode 3 expects the same list as mode 0, while modes 1 and 2 differ in the value for 0xFA and
    // in how many registers follow it.
    const std::pair<uint8_t, Writes> cases[] = {
        {0, gestures},
        {1, {{0xFA, 0x41}, {0xEE, 0x01}, {0xED, 0x1C}}},
        {2, {{0xFA, 0x71}}},
        {3, gestures},
    };
    for (const auto &[mode, expected] : cases) {
        // The log already holds the start-up writes and those of earlier modes. Remembering its
        // length lets the comparison take only what this call adds.
        const size_t before = watch_->touch()->writes().size();
        // The init-capture copies mode into the lambda, because before C++20 a structured binding
        // cannot be captured by its own name.
        task([mode = mode] { Touch_1IN28_Set_Mode(mode); });
        const Writes &all = watch_->touch()->writes();
        EXPECT_EQ(Writes(all.begin() + long(before), all.end()), expected) << int(mode);
    }
}

TEST_F(UiWatch, PointDropsTheUpperNibblesAndAFailedReadGivesZero)
{
    // Right at (300, 5): the chip reports F1 2C 90 05.
    wristsim::Scenario scenario;
    // 300 is 0x12C, so the bytes F1 2C carry it below a stray upper nibble. Kept whole they would
    // read 0xF12C, or 61740; dropping the F leaves 300. In the same way 90 05 gives 5.
    scenario.touch.gestures = {
        {6 * sim::kNsPerSecond, wristsim::TouchGesture::Kind::right, 300, 5}};
    // From 8 s on the controller no longer acknowledges, and the end time of UINT64_MAX keeps the
    // fault in place for the rest of the run.
    scenario.touch.faults = {{sim::I2cFault::Kind::Nack, 8 * sim::kNsPerSecond, UINT64_MAX}};
    start(scenario);
    // run() takes a length of time, so subtracting now() turns the absolute 7 s into one. That is
    // after the gesture at 6 s and before the fault at 8 s.
    board().run(7 * sim::kNsPerSecond - board().now());
    Touch_1IN28_XY point{};
    task([&] { point = Touch_1IN28_Get_Point(); });
    EXPECT_EQ(point.x_point, 300);
    EXPECT_EQ(point.y_point, 5);
    EXPECT_EQ(XY.x_point, 300);

    board().run(8 * sim::kNsPerSecond - board().now());
    // No byte read can give -1, so the 0 expected below must come from the failed read and not
    // from the initial value.
    int gesture = -1;
    task([&] {
        point = Touch_1IN28_Get_Point();
        gesture = I2C_Read_Byte(GESTUREID);
    });
    // point still held (300, 5) from the good read, so zeros here mean that the failed read
    // replaced the old position instead of keeping it.
    EXPECT_EQ(point.x_point, 0) << "a failed read gives (0, 0)";
    EXPECT_EQ(point.y_point, 0);
    EXPECT_EQ(gesture, 0);
}

TEST_F(UiWatch, GestureBranchReadsTheCodeAndHandlesIt)
{
    wristsim::Scenario scenario;
    // Start-up (the log's erase above all) ends about 5 s after power-on; the loop runs then.
    scenario.touch.gestures = {
        {6 * sim::kNsPerSecond, wristsim::TouchGesture::Kind::down, 120, 60},
        {10 * sim::kNsPerSecond, wristsim::TouchGesture::Kind::click, 60, 165},
        {12 * sim::kNsPerSecond, wristsim::TouchGesture::Kind::up, 120, 180},
    };
    start(scenario);
    // At 7 s the swipe down of 6 s has been handled. The later runs stop at 11 s and 13 s, each
    // one second after the next gesture.
    board().run(7 * sim::kNsPerSecond - board().now());
    EXPECT_EQ(DisplayStatus.status, DISP_STATSCREEN);
    // The loop must clear the flag once it has handled the gesture, or the next pass would take
    // the same one again.
    EXPECT_EQ(data_ready.touch_ready, 0);
    board().run(4 * sim::kNsPerSecond);
    // Column 60 lies 12 columns past 48, where the level scale starts, and 120 columns make 1000:
    // 12 * 1000 / 120 = 100.
    EXPECT_EQ(DisplayStatus.bl, 100) << "the tap at column 60";
    board().run(2 * sim::kNsPerSecond);
    EXPECT_EQ(DisplayStatus.status, DISP_HOMESCREEN);
    EXPECT_EQ(watch_->touch()->pulses(), 3u);
}

TEST_F(UiWatch, RefreshWaitsForTheFaceAndThenApplies)
{
    // With the status screen open, the flags raised below have no face to draw on. They must stay
    // raised until the face returns, or the change would be lost.
    task([] { (void)Display_statScreen(&DisplayStatus, &info); });
    DisplayData.hour = 9;
    DisplayData.minute = 5;
    RefreshDisplay.refresh_time = 1;
    RefreshDisplay.refresh_steps = 1;
    RefreshDisplay.refresh_status = 1;
    // The count of bytes sent to the panel shows whether anything was drawn, even if it would have
    // left the same picture.
    const uint64_t bytes = panel().report().bytes;
    task([] { (void)App_RunPass(); });
    EXPECT_EQ(panel().report().bytes, bytes) << "nothing drawn over the status screen";
    EXPECT_EQ(RefreshDisplay.refresh_time, 1);
    EXPECT_EQ(RefreshDisplay.refresh_steps, 1);
    EXPECT_EQ(RefreshDisplay.refresh_status, 1);

    // The swipe up brings the face back, and only the pass after it may apply and clear the three
    // waiting flags.
    task([] { (void)Display_HandleTouch(&DisplayStatus, &DisplayData, 0, 0, UP, &info); });
    task([] { (void)App_RunPass(); });
    EXPECT_EQ(RefreshDisplay.refresh_time, 0);
    EXPECT_EQ(RefreshDisplay.refresh_steps, 0);
    EXPECT_EQ(RefreshDisplay.refresh_status, 0);
    EXPECT_EQ(region(55, 60, 185, 100), drawn_text(55, 60, "09:05", &Font40, 0xFFFF));
}

// The refresh block draws its flagged fields in a fixed order: heart rate, steps, date, time, then
// the whole face. Each memory write's window tells which field it belongs to; the face begins with
// the clear of the whole screen at its corner.
TEST_F(UiWatch, RefreshBlockDrawsTheFlaggedFieldsInItsOrder)
{
    // A window is told apart by its first row alone, since the fields' row bands do not overlap. A
    // window outside all of them gives '?', which no expected order contains.
    auto field = [](const sim::LcdPanel::Window &w) -> char {
        if (w.xs == 0 && w.ys == 0) {
            return 'F'; // the face's clear
        }
        if (w.ys >= 164 && w.ys < 188) {
            return 'B';
        }
        if (w.ys >= 120 && w.ys < 144) {
            return 'S';
        }
        if (w.ys >= 39 && w.ys < 55) {
            return 'D';
        }
        if (w.ys >= 60 && w.ys < 100) {
            return 'T';
        }
        return '?';
    };
    struct Case {
        uint8_t bpm, steps, date, time, home;
        const char *order; // the fields as drawn, each run of writes once, up to the face's clear
    };
    const Case cases[] = {
        {1, 1, 1, 1, 1, "BSDTF"},
        {1, 0, 0, 1, 0, "BT"},
        {0, 1, 1, 0, 0, "SD"},
        {0, 0, 1, 1, 1, "DTF"},
    };
    for (const Case &c : cases) {
        watch_->panel()->panel().record_writes(true);
        task([&] {
            // Every field flag is written, zeros included, so one left raised by start-up or by
            // the case before cannot add a letter to the order.
            __disable_irq(); // the pass sees exactly the flags set here
            RefreshDisplay.refresh_bpm = c.bpm;
            RefreshDisplay.refresh_steps = c.steps;
            RefreshDisplay.refresh_date = c.date;
            RefreshDisplay.refresh_time = c.time;
            RefreshDisplay.refresh_home = c.home;
            RefreshDisplay.refresh_status = 1;
            __enable_irq();
            (void)App_DisplayRefresh();
        });
        std::string order;
        // Neighbouring windows of one field collapse into one letter, but a field drawn again
        // after another adds its letter a second time and fails the comparison.
        for (const sim::LcdPanel::Window &w : panel().writes()) {
            const char f = field(w);
            if (order.empty() || order.back() != f) {
                order += f;
            }
            // After its clear the face draws its own fields, whose windows would add letters that
            // belong to no flag, so reading stops here.
            if (f == 'F') {
                break;
            }
        }
        watch_->panel()->panel().record_writes(false);
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(UiWatch, RefreshBlockDrawsEachFlaggedFieldFromTheDerivedValues)
{
    struct Case {
        const char *name;
        std::function<void()> raise;
        const char *text;
        uint16_t x, y;
        sFONT *font;
    };
    const Case cases[] = {
        {"steps past 65535 show modulo 65536",
         [] {
             // The step count is wider than the 16 bits shown: 65543 leaves 7 once 65536 is taken
             // off.
             acc.step_number = 65536 + 7;
             RefreshDisplay.refresh_steps = 1;
         },
         "     7", 81, 120, &Font24Num},
        {"a heart rate of 72.9 shows 72",
         [] {
             // The fraction is cut, not rounded: 72.9 would otherwise show as 73.
             max.heart_rate = 72.9f;
             RefreshDisplay.refresh_bpm = 1;
         },
         "    72", 81, 164, &Font24Num},
        {"date",
         [] {
             DisplayData.weekday = 3;
             DisplayData.day = 7;
             DisplayData.month = 3;
             RefreshDisplay.refresh_date = 1;
         },
         "Wed 07/03", 70, 39, &Font16},
        {"whole face",
         [] {
             DisplayData.hour = 23;
             DisplayData.minute = 59;
             RefreshDisplay.refresh_home = 1;
         },
         "23:59", 55, 60, &Font40},
    };
    for (const Case &c : cases) {
        c.raise();
        RefreshDisplay.refresh_status = 1;
        task([] { (void)App_RunPass(); });
        // The width counts the leading blanks as well, so digits left over from a longer number
        // would show up as a difference.
        const int w = int(std::string(c.text).size()) * c.font->Width;
        EXPECT_EQ(region(c.x, c.y, c.x + w, c.y + c.font->Height),
                  drawn_text(c.x, c.y, c.text, c.font, 0xFFFF))
            << c.name;
        EXPECT_EQ(RefreshDisplay.refresh_status, 0) << c.name;
    }
    // Flags without refresh_status wait (the block alone: other branches of a pass may raise it).
    DisplayData.minute = 1;
    // The face still shows 23:59 while the minute is now 1, so a block that ignored refresh_status
    // would have something to draw.
    RefreshDisplay.refresh_time = 1;
    const uint64_t bytes = panel().report().bytes;
    // Starting from true makes the false below the block's own answer. The time flag must survive
    // the call so that a later pass can apply it.
    bool ran = true;
    task([&] { ran = App_DisplayRefresh(); });
    EXPECT_FALSE(ran);
    EXPECT_EQ(RefreshDisplay.refresh_time, 1);
    EXPECT_EQ(panel().report().bytes, bytes);
}
