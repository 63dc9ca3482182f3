// The picture of a run drawn from the recorder's files (timeline.h): lanes stacked over a shared
// time axis labelled with the watch's time of day. The files are read as streams and binned on
// the way (per minute, 10 minutes or hour as the run's length needs, frames per pixel column),
// so drawing a month costs no more memory than drawing a minute.
#pragma once

#include <array>
#include <string>

namespace wristsim {

struct TimelineRgb {
    double r, g, b;
};

// The colours of the picture, by what they show.
namespace timeline_colour {
constexpr TimelineRgb kWhite{1, 1, 1};
constexpr TimelineRgb kInk{0.15, 0.15, 0.15};
constexpr TimelineRgb kFaint{0.45, 0.45, 0.45};
constexpr TimelineRgb kGrid{0.88, 0.88, 0.88};
constexpr TimelineRgb kLane{0.975, 0.975, 0.975};
constexpr TimelineRgb kWalked{0.76, 0.80, 0.85};
constexpr TimelineRgb kCounted{0.13, 0.40, 0.75};
constexpr TimelineRgb kHeartTrue{0.85, 0.15, 0.20};
constexpr TimelineRgb kHeartShown{0.15, 0.15, 0.15};
constexpr TimelineRgb kConnected{0.72, 0.89, 0.72};
constexpr TimelineRgb kAcked{0.10, 0.55, 0.25};
constexpr TimelineRgb kUnacked{0.88, 0.20, 0.12};
constexpr TimelineRgb kSetTime{0.55, 0.25, 0.70};
constexpr std::array<TimelineRgb, 3> kScreens{
    {{0.68, 0.81, 0.95}, {0.98, 0.74, 0.42}, {0.80, 0.70, 0.90}}};
constexpr TimelineRgb kBacklight{0.80, 0.60, 0.00};
constexpr TimelineRgb kGesture{0.10, 0.10, 0.10};
constexpr TimelineRgb kBusFault{0.96, 0.56, 0.12};
constexpr TimelineRgb kChargerFault{0.55, 0.25, 0.70};
constexpr TimelineRgb kLineError{0.15, 0.45, 0.85};
constexpr TimelineRgb kGarbage{0.55, 0.55, 0.55};
constexpr TimelineRgb kHalt{0.80, 0.00, 0.00};
} // namespace timeline_colour

struct TimelineRect {
    double x, y, w, h;
};

// Where everything goes on the picture; shared with the checks of the drawn image.
struct TimelineGeometry {
    static constexpr int kWidth = 1600;
    static constexpr int kHeight = 900;
    static constexpr double kPlotLeft = 170;
    static constexpr double kPlotRight = kWidth - 30;
    TimelineRect steps{kPlotLeft, 70, kPlotRight - kPlotLeft, 200};
    TimelineRect heart{kPlotLeft, 285, kPlotRight - kPlotLeft, 170};
    TimelineRect phone{kPlotLeft, 470, kPlotRight - kPlotLeft, 120};
    TimelineRect screen{kPlotLeft, 605, kPlotRight - kPlotLeft, 90};
    TimelineRect faults{kPlotLeft, 710, kPlotRight - kPlotLeft, 60};
    // Inside the phone lane: the connected band and one row of ticks per kind of frame.
    TimelineRect phone_connected() const { return {phone.x, phone.y + 4, phone.w, 22}; }
    TimelineRect phone_frames(int kind) const // 0 live, 1 hourly, 2 backlog
    {
        return {phone.x, phone.y + 34 + kind * 28, phone.w, 22};
    }
    // Inside the screen lane: the band of the screen shown, the backlight below it.
    TimelineRect screen_band() const { return {screen.x, screen.y + 4, screen.w, 26}; }
    TimelineRect backlight() const { return {screen.x, screen.y + 40, screen.w, 46}; }

    // The horizontal place of virtual time t (seconds) in a run of `span` seconds.
    static double x_at(double t, double span)
    {
        const double f = span > 0 ? t / span : 0;
        return kPlotLeft + (f < 0 ? 0 : f > 1 ? 1 : f) * (kPlotRight - kPlotLeft);
    }
    // The length of a bin of the step and heart-rate lanes for a run of `span` seconds.
    static double bin_seconds(double span)
    {
        return span <= 300 * 60 ? 60 : span <= 3000 * 60 ? 600 : 3600;
    }
};

// Draws the picture from the per-minute rows and the events into png and svg (either may be
// empty: not written). Throws std::runtime_error when a file cannot be read or written.
void draw_timeline(const std::string &rows_csv, const std::string &events_csv,
                   const std::string &png, const std::string &svg);

} // namespace wristsim
