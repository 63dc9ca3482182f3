// wristlink chart: one day's hours drawn with cairo, steps per hour as bars on the left axis and
// the hour's average heart rate as a line on its own axis at the right.
#pragma once

#include "database.h"

#include <string>
#include <vector>

namespace wristlink {

// Where things sit on the drawing, in pixels (PNG) or points (SVG).
struct ChartGeometry {
    double width = 960, height = 540;
    double left = 80, right = 880, top = 70, bottom = 460; // the plot area
    double hour_width() const { return (right - left) / 24.0; }
    // The horizontal middle of the bar of the hour starting at `hour`.
    double hour_centre(int hour) const { return left + (hour + 0.5) * hour_width(); }
};

// The upper end of the steps axis and of the heart-rate axis, and the lower end of the latter,
// for these rows: round numbers that leave room above the largest value.
struct ChartScale {
    int steps_max = 0;
    int bpm_min = 0, bpm_max = 0;
};
ChartScale chart_scale(const std::vector<HourRow> &rows);

// Draws the rows of `day` ("YYYY-MM-DD") into `out`, PNG or SVG by its extension. Throws
// std::runtime_error when the file cannot be written or the extension is neither.
void draw_chart(const std::vector<HourRow> &rows, const std::string &day, const std::string &out);

} // namespace wristlink
