// The run at a glance: wristsim's timeline files from a short run with a walk, a pulse, gestures
// and the scripted phone crossing a full hour, checked where the picture must show them; and the
// picture drawn from made-up files of runs from a minute and a half to a month.
#include "scratch.h"
#include "timeline_draw.h"
#include "timeline_power_draw.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;
using wristsim::TimelineGeometry;
using wristsim::TimelinePowerLane;
using wristsim::TimelineRgb;
namespace colour = wristsim::timeline_colour;

namespace {

using TempDir = testsupport::ScratchDir;

using testsupport::read_file;

std::vector<std::vector<std::string>> read_csv(const fs::path &path)
{
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        std::string field;
        while (std::getline(s, field, ',')) {
            fields.push_back(field);
        }
        rows.push_back(fields);
    }
    return rows;
}

// A drawn PNG read back, pixel by pixel.
class Picture {
  public:
    explicit Picture(const fs::path &png)
        : surface_(cairo_image_surface_create_from_png(png.c_str()), cairo_surface_destroy)
    {
    }
    bool ok() const { return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface_.get()); }
    int height() const { return cairo_image_surface_get_height(surface_.get()); }
    // Whether the pixel at (x, y) has colour c (to within rounding).
    bool is(double x, double y, TimelineRgb c) const
    {
        const int xi = static_cast<int>(x), yi = static_cast<int>(y);
        const unsigned char *row =
            cairo_image_surface_get_data(surface_.get()) +
            static_cast<ptrdiff_t>(yi) * cairo_image_surface_get_stride(surface_.get());
        uint32_t px = 0;
        std::memcpy(&px, row + static_cast<ptrdiff_t>(xi) * 4, 4);
        auto near = [](uint32_t byte, double want) {
            return std::abs(static_cast<int>(byte) - static_cast<int>(std::lround(want * 255))) <=
                   2;
        };
        return near(px >> 16 & 0xFF, c.r) && near(px >> 8 & 0xFF, c.g) && near(px & 0xFF, c.b);
    }
    // Whether any pixel of columns [x0, x1) on row y has colour c.
    bool any(double x0, double x1, double y, TimelineRgb c) const
    {
        for (double x = std::floor(x0); x < x1; x++) {
            if (is(x, y, c)) {
                return true;
            }
        }
        return false;
    }

  private:
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t *)> surface_;
};

// Runs wristsim on the short scenario into dir/name.
fs::path run(const TempDir &dir, const std::string &name)
{
    const fs::path out = fs::path(dir.path()) / name;
    const std::string command = std::string(WRISTSIM) + " --scenario " + TIMELINE_SCENARIO +
                                " --out " + out.string() + " > " + out.string() + ".console";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
}

TEST(Timeline, ShortRunDrawsEachLaneWhereItsDataAre)
{
    const TempDir dir;
    const fs::path a = run(dir, "a");
    const fs::path b = run(dir, "b");
    for (const char *file :
         {"timeline.png", "timeline.svg", "timeline.csv", "timeline_events.csv"}) {
        ASSERT_TRUE(fs::exists(a / file)) << file;
        EXPECT_EQ(read_file(a / file), read_file(b / file)) << file << " differs between runs";
    }
    EXPECT_EQ(read_file(a / "timeline.svg").rfind("<?xml", 0), 0U);

    // The rows add up to the summary's totals, so the differencing per minute loses nothing.
    std::ifstream summary_in(a / "summary.json");
    const json summary = json::parse(summary_in);
    const auto rows = read_csv(a / "timeline.csv");
    ASSERT_EQ(rows.size(), 3U);
    double walked = 0, counted = 0;
    for (const auto &r : rows) {
        ASSERT_EQ(r.size(), 9U);
        walked += std::stod(r[3]);
        counted += std::stod(r[4]);
    }
    EXPECT_EQ(walked, summary["steps_true"].get<double>());
    EXPECT_EQ(counted, summary["steps_counted"].get<double>());
    EXPECT_GT(counted, 60);
    const double span = std::stod(rows.back()[1]);
    EXPECT_NEAR(span, summary["virtual_seconds"].get<double>(), 1e-3);

    const Picture pic(a / "timeline.png");
    ASSERT_TRUE(pic.ok());
    EXPECT_EQ(pic.width(), 1600);
    EXPECT_EQ(pic.height(), 900 + TimelinePowerLane::kExtraHeight);
    const TimelineGeometry g;
    auto x = [&](double t) { return TimelineGeometry::x_at(t, span); };
    // The walk fills the second minute only.
    const double low = g.steps.y + g.steps.h - 20;
    EXPECT_TRUE(pic.is(x(90), low, colour::kCounted));
    EXPECT_TRUE(pic.is(x(65), low, colour::kWalked));
    for (double rest : {30.0, 150.0}) {
        EXPECT_FALSE(pic.any(x(rest - 20), x(rest + 20), low, colour::kCounted)) << rest;
        EXPECT_FALSE(pic.any(x(rest - 20), x(rest + 20), low, colour::kWalked)) << rest;
    }
    // The status screen from the swipe down at 130 s to the swipe up at 160 s.
    const auto band = g.screen_band();
    EXPECT_TRUE(pic.is(x(100), band.y + band.h / 2, colour::kScreens[0]));
    EXPECT_TRUE(pic.is(x(150), band.y + band.h / 2, colour::kScreens[1]));
    EXPECT_TRUE(pic.is(x(175), band.y + band.h / 2, colour::kScreens[0]));
    // The tap on the slider turned the backlight up to full.
    const auto light = g.backlight();
    EXPECT_FALSE(pic.is(x(100), light.y + 2, colour::kBacklight));
    EXPECT_TRUE(pic.is(x(150), light.y + 2, colour::kBacklight));
    // The phone is in range until 150 s; the hourly frame is acknowledged, some live ones not.
    const auto conn = g.phone_connected();
    EXPECT_TRUE(pic.is(x(100), conn.y + conn.h / 2, colour::kConnected));
    EXPECT_FALSE(pic.is(x(170), conn.y + conn.h / 2, colour::kConnected));
    double hourly_at = -1;
    for (const auto &e : read_csv(a / "timeline_events.csv")) {
        if (e.size() > 2 && e[1] == "hourly") {
            EXPECT_EQ(e[2], "acked");
            hourly_at = std::stod(e[0]);
        }
    }
    ASSERT_GT(hourly_at, 0);
    const auto hourly = g.phone_frames(1);
    EXPECT_TRUE(
        pic.any(x(hourly_at) - 1, x(hourly_at) + 2, hourly.y + hourly.h / 2, colour::kAcked));
    const auto live = g.phone_frames(0);
    EXPECT_TRUE(pic.any(x(0), x(150), live.y + live.h / 2, colour::kAcked));
    EXPECT_TRUE(pic.any(x(0), x(150), live.y + live.h / 2, colour::kUnacked));
    EXPECT_FALSE(pic.any(x(152), x(180), live.y + live.h / 2, colour::kAcked));
    // The lane of current: the processor at the bottom all along; the stack stands higher in
    // the last minute (the backlight at full duty from 140 s, the phone away and the module
    // discoverable from 150 s) than in the one before.
    const double floor = TimelinePowerLane::kTop + TimelinePowerLane::kHeight - 1;
    const auto &part = TimelinePowerLane::kPartColours;
    EXPECT_TRUE(pic.is(x(100), floor, part[0]));
    EXPECT_TRUE(pic.is(x(170), floor, part[0]));
    auto stack_height = [&](double t) {
        int n = 0;
        for (double y = TimelinePowerLane::kTop; y <= floor; y++) {
            n += pic.is(x(t), y, colour::kLane) || pic.is(x(t), y, colour::kGrid) ? 0 : 1;
        }
        return n;
    };
    EXPECT_GT(stack_height(170), stack_height(100) + 4);
    // The line error at 100 s.
    const double serial = g.faults.y + 39;
    EXPECT_TRUE(pic.any(x(100) - 1, x(100) + 2, serial, colour::kLineError));
    EXPECT_FALSE(pic.any(x(0), x(95), serial, colour::kLineError));
}

// Made-up files of a run of `span` seconds: a row a minute (the last one partial), walking in
// [walk_from, walk_to), the phone in range for the first half, a bus fault from 0.6 to 0.7 of
// the run, and a halt at its end.
struct Made {
    double span, walk_from, walk_to, walk_probe;
    std::vector<double> rest_probes;
    bool clock_runs;
};

void make_files(const fs::path &rows, const fs::path &events, const Made &m)
{
    std::ofstream r(rows);
    r << "from,to,clock,steps_walked,steps_counted,heart_rate_true,heart_rate_shown,screen,"
         "backlight\n";
    for (double from = 0; from < m.span; from += 60) {
        const double to = std::min(from + 60, m.span);
        const bool walking = from >= m.walk_from && from < m.walk_to;
        const auto t = static_cast<long>(to);
        char clock[32] = "";
        if (m.clock_runs) {
            std::snprintf(clock, sizeof clock, "24-05-%02ld %02ld:%02ld:%02ld", 1 + t / 86400,
                          t / 3600 % 24, t / 60 % 60, t % 60);
        }
        r << from << ',' << to << ',' << clock << ',' << (walking ? 110 : 0) << ','
          << (walking ? 100 : 0) << ",72.0," << (walking ? 95.0 : 70.0) << ",0,500\n";
    }
    std::ofstream e(events);
    e << "t,kind,detail,until\n"
      << m.span * 0.6 << ",bus_fault,accelerometer nack," << m.span * 0.7 << "\n"
      << "0,screen,0,\n0,backlight,500,\n0,phone_in_range,,\n"
      << m.span * 0.5 << ",phone_away,,\n"
      << m.span << ",halt,\"Error_Handler, called from a test\",\n";
}

TEST(Timeline, DrawsRunsFromMinutesToAMonth)
{
    const std::vector<Made> cases{
        {90, 60, 90, 75, {30}, false},
        {3 * 3600, 3600, 4200, 3930, {1800, 9000}, true},
        {30 * 86400, 10 * 86400, 11 * 86400, 10.5 * 86400 + 1800, {3 * 86400, 25 * 86400}, true},
    };
    const TempDir dir;
    const TimelineGeometry g;
    for (const Made &m : cases) {
        SCOPED_TRACE(m.span);
        const fs::path rows = fs::path(dir.path()) / "rows.csv",
                       events = fs::path(dir.path()) / "events.csv";
        const fs::path png = fs::path(dir.path()) / "t.png", svg = fs::path(dir.path()) / "t.svg";
        make_files(rows, events, m);
        wristsim::draw_timeline(rows.string(), events.string(), png.string(), svg.string());
        ASSERT_TRUE(fs::exists(svg));
        const Picture pic(png);
        ASSERT_TRUE(pic.ok());
        auto x = [&](double t) { return TimelineGeometry::x_at(t, m.span); };
        const double low = g.steps.y + g.steps.h - 20;
        EXPECT_TRUE(pic.is(x(m.walk_probe), low, colour::kCounted));
        for (double rest : m.rest_probes) {
            EXPECT_FALSE(pic.any(x(rest) - 3, x(rest) + 3, low, colour::kCounted)) << rest;
        }
        const auto conn = g.phone_connected();
        EXPECT_TRUE(pic.is(x(m.span * 0.25), conn.y + conn.h / 2, colour::kConnected));
        EXPECT_FALSE(pic.is(x(m.span * 0.75), conn.y + conn.h / 2, colour::kConnected));
        EXPECT_TRUE(pic.is(x(m.span * 0.65), g.faults.y + 12, colour::kBusFault));
        EXPECT_FALSE(pic.is(x(m.span * 0.55), g.faults.y + 12, colour::kBusFault));
        EXPECT_TRUE(
            pic.any(x(m.span) - 2, x(m.span) + 2, g.phone.y + g.phone.h - 4, colour::kHalt));
    }
}

TEST(Timeline, AMinuteOnTheStatusScreenShowsOnAMonthAndTheLegendNamesOnlyTwoScreens)
{
    const Made month{30 * 86400, 10 * 86400, 11 * 86400, 0, {}, true};
    const TempDir dir;
    const fs::path rows = fs::path(dir.path()) / "rows.csv",
                   events = fs::path(dir.path()) / "events.csv";
    const fs::path png = fs::path(dir.path()) / "t.png";
    make_files(rows, events, month);
    const double visit = 20 * 86400; // a minute, a 43 200th of the run: far below a pixel
    std::ofstream(events, std::ios::app) << visit << ",screen,1,\n" << visit + 60 << ",screen,0,\n";
    wristsim::draw_timeline(rows.string(), events.string(), png.string(), "");
    const Picture pic(png);
    ASSERT_TRUE(pic.ok());
    const TimelineGeometry g;
    const auto band = g.screen_band();
    const double at = TimelineGeometry::x_at(visit, month.span);
    EXPECT_TRUE(pic.any(at - 1, at + 4, band.y + band.h / 2, colour::kScreens[1]));
    EXPECT_FALSE(pic.any(at + 8, at + 60, band.y + band.h / 2, colour::kScreens[1]));
    // The legend below the lanes: the home face and the status screen, never a third screen.
    bool home = false, status = false, third = false;
    for (int y = static_cast<int>(g.faults.y + g.faults.h) + 40; y < pic.height(); y++) {
        home = home || pic.any(0, pic.width(), y, colour::kScreens[0]);
        status = status || pic.any(0, pic.width(), y, colour::kScreens[1]);
        third = third || pic.any(0, pic.width(), y, colour::kScreens[2]);
    }
    EXPECT_TRUE(home);
    EXPECT_TRUE(status);
    EXPECT_FALSE(third);
}

TEST(Timeline, RefusesFilesItCannotRead)
{
    const TempDir dir;
    EXPECT_THROW(wristsim::draw_timeline((fs::path(dir.path()) / "none.csv").string(),
                                         (fs::path(dir.path()) / "none.csv").string(),
                                         (fs::path(dir.path()) / "t.png").string(), ""),
                 std::runtime_error);
}

} // namespace
