// The screens' texts, formats and colours, the date's weekday rule, the slider's band and the
// knob and level of a tap, and which gesture does what on which screen.
#include "ui_fixture.h"

#include "board/buses/spi_tim.h"
#include "main.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint16_t kKnob = 0xA554;
constexpr uint16_t kWhite = 0xFFFF;

} // namespace

// Each refresh is called directly, without flags or a loop pass, and its box on the glass is
// compared with the same text drawn separately in white.
TEST_F(UiWatch, FieldTextsHaveTheirFixedWidthFormats)
{
    struct Case {
        const char *name;
        std::function<RETURN_STATUS()> refresh;
        const char *text;
        uint16_t x, y;
        sFONT *font;
    };
    const Case cases[] = {
        {"time 9:05", [] { return Display_refreshTime(9, 5); }, "09:05", 55, 60, &Font40},
        {"date 7 March, Wednesday", [] { return Display_refreshDate(3, 7, 3); }, "Wed 07/03", 70,
         39, &Font16},
        {"date 31 December, Sunday", [] { return Display_refreshDate(7, 31, 12); }, "Sun 31/12", 70,
         39, &Font16},
        {"pulse 72", [] { return Display_refreshBPM(72); }, "    72", 81, 164, &Font24Num},
        {"pulse 0", [] { return Display_refreshBPM(0); }, "     0", 81, 164, &Font24Num},
        {"pulse 255", [] { return Display_refreshBPM(255); }, "   255", 81, 164, &Font24Num},
        {"steps 65535", [] { return Display_refreshSteps(65535); }, " 65535", 81, 120, &Font24Num},
        {"steps 7", [] { return Display_refreshSteps(7); }, "     7", 81, 120, &Font24Num},
    };
    for (const Case &c : cases) {
        // Starting from RESULT_ERROR means that RESULT_OK can only come from the refresh itself.
        RETURN_STATUS result = RESULT_ERROR;
        task([&] { result = c.refresh(); });
        EXPECT_EQ(result, RESULT_OK) << c.name;
        const int w = int(std::strlen(c.text)) * c.font->Width;
        const auto shown = region(c.x, c.y, c.x + w, c.y + c.font->Height);
        EXPECT_EQ(shown, drawn_text(c.x, c.y, c.text, c.font, kWhite)) << c.name;
    }
}

TEST_F(UiWatch, WeekdayOutsideTheWeekLeavesTheDate)
{
    // A valid date goes up first, so the glass holds a known text that the rejected calls must
    // leave alone.
    task([] { (void)Display_refreshDate(2, 22, 5); });
    const auto before = region(70, 39, 70 + 99, 39 + 16);
    // 0 and 8 are the values just outside the accepted weekdays, which run from 1 for Monday to 7
    // for Sunday.
    for (uint8_t weekday : {uint8_t(0), uint8_t(8)}) {
        RETURN_STATUS result = RESULT_OK;
        task([&] { result = Display_refreshDate(weekday, 1, 1); });
        EXPECT_EQ(result, RESULT_ERROR) << int(weekday);
        EXPECT_EQ(region(70, 39, 70 + 99, 39 + 16), before) << int(weekday);
        // Nine letters and the terminator fill the ten bytes exactly, so a write to any of them
        // before the weekday is rejected would show.
        char text[10] = "untouched";
        EXPECT_EQ(Display_GetFormattedDate(text, weekday, 1, 1), nullptr);
        EXPECT_STREQ(text, "untouched");
    }
    // A day beyond two digits is cut at the buffer, never written past it.
    char text[12];
    // Day 200 and month 100 would make "Mon 200/100", eleven characters. Ten bytes hold nine and
    // the terminator, so the x at index 10 must survive.
    std::memset(text, 'x', sizeof text);
    ASSERT_NE(Display_GetFormattedDate(text, 1, 200, 100), nullptr);
    EXPECT_EQ(std::strlen(text), 9u);
    EXPECT_EQ(text[10], 'x');
}

TEST_F(UiWatch, StatusScreenShowsLinkSamplesAndKnob)
{
    // Twelve records in the log.
    task([] {
        for (int i = 0; i < 12; i++) {
            EEPROM_DATA record = {5, 21, uint8_t(i), 70, 100};
            ASSERT_EQ(EEPROM_WriteData(&info, &record), HAL_OK);
        }
    });
    struct Case {
        uint8_t conn_status;
        const char *link;
        uint16_t x;
        uint16_t colour;
    };
    // Only the value 1 counts as connected; 2 shows the same text as 0. The start columns centre
    // both texts near column 120: 54 plus half of 12 * 11 is 120.
    for (const Case &c : {Case{1, "CONNECTED", 70, 0x3FF7}, Case{0, "DISCONNECTED", 54, 0xF9F0},
                          Case{2, "DISCONNECTED", 54, 0xF9F0}}) {
        bt_status.conn_status = c.conn_status;
        task([] { (void)Display_statScreen(&DisplayStatus, &info); });
        EXPECT_EQ(DisplayStatus.status, DISP_STATSCREEN);
        const int w = int(std::strlen(c.link)) * 11;
        EXPECT_EQ(region(c.x, 54, c.x + w, 70), drawn_text(c.x, 54, c.link, &Font16, c.colour))
            << c.link;
    }
    // The text is 16 characters of 11 columns, with the count right-aligned, so 12 has two blanks
    // before it.
    EXPECT_EQ(region(32, 80, 32 + 16 * 11, 96),
              drawn_text(32, 80, "EEPROM DATA:  12", &Font16, kWhite));
    // The knob's column is 60 + level * 120 / 1000, so the start-up level of 500 gives 120.
    EXPECT_EQ(panel().pixel(120, 165), kKnob) << "level 500 puts the knob at 120";
    // The ring is sampled 118 rows above the centre at 120, which is row 2.
    EXPECT_EQ(panel().pixel(120, 120 - 118), 0xF9F0) << "the status ring";
}

TEST_F(UiWatch, FailedLogReadShowsEepromError)
{
    // Without the memory chip the log cannot be read, and the screen must say so in place of the
    // record count.
    wristsim::Scenario scenario;
    scenario.eeprom.present = false;
    start(scenario);
    task([] { (void)Display_statScreen(&DisplayStatus, &info); });
    EXPECT_EQ(region(32, 80, 32 + 12 * 11, 96),
              drawn_text(32, 80, "EEPROM ERROR", &Font16, kWhite));
}

TEST_F(UiWatch, TapSetsLevelKnobAndBrightness)
{
    // Drawing the status screen puts the slider and a knob at column 120 on the glass, which is
    // why previous starts at 120.
    task([] { (void)Display_statScreen(&DisplayStatus, &info); });
    struct Case {
        uint16_t x, y;
        uint16_t level;
        int knob; // column of the knob's centre; beyond 239 no knob is drawn
    };
    // In the order tapped: each tap erases the knob the one before left.
    const Case cases[] = {
        {108, 120, 500, 120},  {48, 100, 1, 60},      {20, 165, 1, 60},      {60, 71, 100, 72},
        {168, 193, 1000, 180}, {180, 165, 1100, 192}, {239, 165, 1591, 250}, {108, 165, 500, 120},
    };
    int previous = 120;
    for (const Case &c : cases) {
        XY.x_point = c.x;
        XY.y_point = c.y;
        // The mark limits the console search to this tap's own output.
        const size_t mark = console_mark();
        task([] { (void)Display_refreshBacklight(&XY, &DisplayStatus); });
        const std::string at = std::to_string(c.x) + "," + std::to_string(c.y);
        EXPECT_EQ(DisplayStatus.bl, c.level) << at;
        // The duty stops at 1.0 although the level does not: 1100 and 1591 are kept as levels but
        // light the panel no more than 1000 does.
        EXPECT_DOUBLE_EQ(sim::PanelBus::get().backlight_duty(), std::min(1.0, c.level / 1000.0))
            << at;
        if (c.knob < 240) {
            EXPECT_EQ(panel().pixel(c.knob, 165), kKnob) << at;
            EXPECT_EQ(panel().pixel(c.knob, 155), kKnob) << at << ": radius 10";
        } else {
            EXPECT_NE(console_since(mark).find(
                          "Debug : Paint_DrawCircle Input exceeds the normal display range\r\n"),
                      std::string::npos)
                << at;
        }
        // The old knob is checked only when it was on the panel and the new one is more than 25
        // columns away. After a short move, such as 60 to 72, the new knob covers part of the same
        // area.
        if (previous != c.knob && previous < 240 && std::abs(previous - c.knob) > 25) {
            // Row 158 is seven rows above the slider's line, inside the old knob's radius of 10
            // but clear of the line, so it must be background again.
            EXPECT_EQ(panel().pixel(previous, 158), DISPLAY_BACKGROUND) << at << ": erased";
            EXPECT_EQ(panel().pixel(previous, 165), kWhite) << at << ": slider redrawn";
        }
        previous = c.knob;
    }
    // The slider piece under the knob at 60 was redrawn from 45, left of the slider's end; a
    // one-pixel dot lies one column left of its point, so the piece shows from column 44.
    XY.x_point = 48;
    XY.y_point = 165;
    // This tap puts the knob at 60, and the next one at column 168 moves it to 180, which makes
    // the redraw of the slider under 60 happen.
    task([] { (void)Display_refreshBacklight(&XY, &DisplayStatus); });
    XY.x_point = 168;
    task([] { (void)Display_refreshBacklight(&XY, &DisplayStatus); });
    EXPECT_EQ(panel().pixel(44, 165), kWhite);
    EXPECT_EQ(panel().pixel(43, 165), DISPLAY_BACKGROUND);
}

TEST_F(UiWatch, TapOutsideTheBandChangesNothing)
{
    task([] { (void)Display_statScreen(&DisplayStatus, &info); });
    // 70 and 194 lie one row outside the band, whose edge rows 71 and 193 are accepted in the tap
    // test. 4095 is the largest row that a 12-bit coordinate can hold.
    for (uint16_t row : {uint16_t(70), uint16_t(194), uint16_t(0), uint16_t(4095)}) {
        // Column 168 would set level 1000 if the row were accepted, so a level still at 500 shows
        // that the tap was ignored.
        XY.x_point = 168;
        XY.y_point = row;
        const uint64_t bytes = panel().report().bytes;
        task([] { (void)Display_refreshBacklight(&XY, &DisplayStatus); });
        EXPECT_EQ(DisplayStatus.bl, 500) << row;
        EXPECT_EQ(panel().report().bytes, bytes) << row << ": nothing drawn";
    }
}

TEST_F(UiWatch, GesturesActOnlyWhereTheyMean)
{
    struct Case {
        const char *name;
        uint8_t screen;
        uint8_t gesture;
        uint8_t after;
        bool draws;
    };
    const Case cases[] = {
        {"down on the face", DISP_HOMESCREEN, Down, DISP_STATSCREEN, true},
        {"up on the status screen", DISP_STATSCREEN, UP, DISP_HOMESCREEN, true},
        {"up on the face", DISP_HOMESCREEN, UP, DISP_HOMESCREEN, false},
        {"down on the status screen", DISP_STATSCREEN, Down, DISP_STATSCREEN, false},
        {"click on the face", DISP_HOMESCREEN, CLICK, DISP_HOMESCREEN, false},
        {"double click on the status screen", DISP_STATSCREEN, DOUBLE_CLICK, DISP_STATSCREEN,
         false},
        {"long press on the face", DISP_HOMESCREEN, LONG_PRESS, DISP_HOMESCREEN, false},
        {"left on the status screen", DISP_STATSCREEN, LEFT, DISP_STATSCREEN, false},
        {"right on the face", DISP_HOMESCREEN, RIGHT, DISP_HOMESCREEN, false},
        {"0 from a failed read", DISP_STATSCREEN, None, DISP_STATSCREEN, false},
        {"code 0x06", DISP_HOMESCREEN, 0x06, DISP_HOMESCREEN, false},
    };
    for (const Case &c : cases) {
        // Each case draws its own starting screen, so no case depends on where the one before
        // ended.
        task([&] {
            if (c.screen == DISP_STATSCREEN) {
                (void)Display_statScreen(&DisplayStatus, &info);
            } else {
                (void)Display_homeScreen(&DisplayStatus, &DisplayData, 0, 0);
            }
        });
        // Counting starts after that drawing, so a difference can only come from the gesture.
        const uint64_t bytes = panel().report().bytes;
        RETURN_STATUS result = RESULT_ERROR;
        task([&] {
            result = Display_HandleTouch(&DisplayStatus, &DisplayData, 0, 0, c.gesture, &info);
        });
        // An ignored gesture is no error: codes without a meaning on this screen, even 0 and 0x06,
        // also return RESULT_OK.
        EXPECT_EQ(result, RESULT_OK) << c.name;
        EXPECT_EQ(DisplayStatus.status, c.after) << c.name;
        EXPECT_EQ(panel().report().bytes != bytes, c.draws) << c.name;
    }
}
