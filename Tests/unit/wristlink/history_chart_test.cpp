// history's three forms and the chart's drawing.
#include "chart.h"
#include "history.h"
#include "scratch.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <sstream>

namespace {

using namespace wristlink;
using testsupport::ScratchDir;

// One hour on the 20th and three on the 21st, in time order. The steps of the 21st add up to 1000
// + 200 + 600 = 1800, and the third row has no heart rate, so each output form has to show a
// missing value.
const std::vector<HourRow> kRows = {
    {"2026-05-20T23:00:00", 40, 58, "backlog", "2026-05-21T08:00:00+00:00"},
    {"2026-05-21T08:00:00", 1000, 80, "live", "2026-05-21T09:00:01+00:00"},
    {"2026-05-21T09:00:00", 200, std::nullopt, "live", "2026-05-21T10:00:01+00:00"},
    {"2026-05-21T10:00:00", 600, 95, "backlog", "2026-05-21T11:00:03+00:00"},
};

// std::getline yields no extra empty string after a final newline, so the size of the result is
// the number of lines.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        out.push_back(l);
    }
    return out;
}

TEST(History, TableClosesEachDayWithItsTotal)
{
    const std::string t = format_history(kRows, HistoryFormat::table);
    EXPECT_NE(t.find("2026-05-20 total      40  1 hour"), std::string::npos) << t;
    EXPECT_NE(t.find("2026-05-21 total    1800  3 hours"), std::string::npos) << t;
    EXPECT_NE(t.find("2026-05-21 09:00     200     -  live"), std::string::npos) << t;
    // The first day's total comes before the second day's hours.
    EXPECT_LT(t.find("2026-05-20 total"), t.find("2026-05-21 08:00"));
}

TEST(History, CsvAndJsonCarryEveryRow)
{
    const auto csv = lines(format_history(kRows, HistoryFormat::csv));
    ASSERT_EQ(csv.size(), kRows.size() + 1);
    EXPECT_EQ(csv[0], "hour_start,steps,bpm,via,received_at");
    EXPECT_EQ(csv[3], "2026-05-21T09:00:00,200,,live,2026-05-21T10:00:01+00:00");
    for (const auto &l : csv) {
        // No value in kRows holds a comma, so four commas mean exactly five fields, also in the
        // row with the empty one.
        EXPECT_EQ(std::count(l.begin(), l.end(), ','), 4) << l;
    }
    const auto json = nlohmann::json::parse(format_history(kRows, HistoryFormat::json));
    ASSERT_EQ(json.size(), kRows.size());
    EXPECT_TRUE(json[2]["bpm"].is_null());
    EXPECT_EQ(json[3]["bpm"], 95);
    EXPECT_EQ(json[3]["via"], "backlog");
}

TEST(History, DayBoundsTakeWholeDays)
{
    ScratchDir dir;
    Database db(dir.file("w.sqlite"));
    for (const auto &r : kRows) {
        db.store(r);
    }
    // Midnight of the 22nd is the first moment after the day asked for; an inclusive upper bound
    // would let this row in and make the size below 4.
    db.store({"2026-05-22T00:00:00", 5, std::nullopt, "live", "x"});
    std::string lo, hi;
    ASSERT_TRUE(day_bounds("2026-05-21", "2026-05-21", &lo, &hi));
    const auto day = db.hours(lo, hi);
    ASSERT_EQ(day.size(), 3u);
    EXPECT_EQ(day.front().hour_start, "2026-05-21T08:00:00");
    EXPECT_EQ(day.back().hour_start, "2026-05-21T10:00:00");
    // An empty first day leaves the range open at the bottom, so only the row of the 20th is
    // found.
    ASSERT_TRUE(day_bounds("", "2026-05-20", &lo, &hi));
    EXPECT_EQ(db.hours(lo, hi).size(), 1u);
    EXPECT_FALSE(day_bounds("2026-05-32", "", &lo, &hi));
}

// Lets unique_ptr release the surface also when a failing ASSERT leaves the test early.
struct SurfaceDeleter {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};

TEST(Chart, PngShowsABarPerHourAndTheHeartRateLine)
{
    ScratchDir dir;
    // Drops the row of the 20th, so the drawing and the chart_scale call below work from the same
    // three hours.
    const std::vector<HourRow> day(kRows.begin() + 1, kRows.end());
    const std::string out = dir.file("day.png");
    draw_chart(day, "2026-05-21", out);
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> img(
        cairo_image_surface_create_from_png(out.c_str()));
    ASSERT_EQ(cairo_surface_status(img.get()), CAIRO_STATUS_SUCCESS);
    const ChartGeometry g;
    ASSERT_EQ(cairo_image_surface_get_width(img.get()), static_cast<int>(g.width));
    const unsigned char *data = cairo_image_surface_get_data(img.get());
    const int stride = cairo_image_surface_get_stride(img.get());
    // Rows lie stride bytes apart, which may be more than width times 4. memcpy reads the 32-bit
    // pixel without an alignment assumption, and the mask removes the top byte, leaving the colour
    // as 0xRRGGBB.
    auto pixel = [&](double x, double y) {
        uint32_t v = 0;
        std::memcpy(&v, data + static_cast<int>(y) * stride + static_cast<int>(x) * 4, 4);
        return v & 0xFFFFFF;
    };
    const uint32_t bar = pixel(g.hour_centre(8), g.bottom - 3);
    const ChartScale s = chart_scale(day);
    // Image y grows downwards, so 0 steps fall on g.bottom and steps_max on g.top. bpm_y does the
    // same from bpm_min to bpm_max, which is why the two axes need separate functions.
    auto steps_y = [&](double v) { return g.bottom - v / s.steps_max * (g.bottom - g.top); };
    auto bpm_y = [&](double v) {
        return g.bottom - (v - s.bpm_min) / (s.bpm_max - s.bpm_min) * (g.bottom - g.top);
    };
    // Bars up to their steps and no higher; no bar where no hour is stored.
    EXPECT_NE(bar, 0xFFFFFFu);
    // Sampling 8 pixels beside the hour's centre keeps clear of the heart-rate marker drawn there.
    // Three pixels below the expected top must be bar colour and three above must not, which pins
    // the height without depending on smoothed edges.
    EXPECT_EQ(pixel(g.hour_centre(8) + 8, steps_y(1000) + 3), bar);
    EXPECT_NE(pixel(g.hour_centre(8) + 8, steps_y(1000) - 3), bar);
    EXPECT_EQ(pixel(g.hour_centre(9) + 8, steps_y(200) + 3), bar);
    EXPECT_NE(pixel(g.hour_centre(9) + 8, steps_y(200) - 3), bar);
    EXPECT_EQ(pixel(g.hour_centre(3), g.bottom - 3), 0xFFFFFFu);
    // The heart-rate markers sit on their own axis, in their own colour.
    const uint32_t line = pixel(g.hour_centre(8), bpm_y(80));
    EXPECT_NE(line, bar);
    EXPECT_NE(line, 0xFFFFFFu);
    // Hour 10 has a different heart rate, so finding the same colour at its own height shows that
    // the markers follow the scale.
    EXPECT_EQ(pixel(g.hour_centre(10), bpm_y(95)), line);
    EXPECT_GE(s.steps_max, 1000);
    EXPECT_LE(s.bpm_min, 80);
    EXPECT_GE(s.bpm_max, 95);
}

TEST(Chart, SvgAndBadExtensions)
{
    ScratchDir dir;
    draw_chart(kRows, "2026-05-21", dir.file("day.svg"));
    const std::string svg = testsupport::read_file(dir.file("day.svg"));
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    // The two failures differ in type: an extension that is not supported is a bad argument, while
    // a path that cannot be written is a runtime error.
    EXPECT_THROW(draw_chart(kRows, "2026-05-21", dir.file("day.jpg")), std::invalid_argument);
    EXPECT_THROW(draw_chart(kRows, "2026-05-21", dir.file("no/such/dir/day.png")),
                 std::runtime_error);
}

} // namespace
