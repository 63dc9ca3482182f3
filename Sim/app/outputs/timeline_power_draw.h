// The timeline's lane of current, stacked by part, drawn below the other lanes from the power
// meter's per-minute rows (timeline_power.csv beside timeline.csv). A run without that file
// draws the picture without the lane.
#pragma once

#include "timeline_draw.h"

#include <cairo.h>

#include <array>
#include <string>

namespace wristsim {

struct TimelinePowerLane {
    static constexpr double kTop = 905;         // below the picture's legend
    static constexpr double kHeight = 150;      // the plot
    static constexpr double kExtraHeight = 215; // the lane, its legend and margins
    // One colour per part, in the power meter's order (processor first, at the bottom).
    static constexpr std::array<TimelineRgb, 9> kPartColours{{
        {0.20, 0.35, 0.70}, // processor
        {0.45, 0.70, 0.90}, // accelerometer
        {0.85, 0.15, 0.20}, // pulse sensor
        {0.55, 0.25, 0.70}, // touch
        {0.40, 0.40, 0.40}, // panel
        {0.95, 0.75, 0.10}, // backlight
        {0.10, 0.55, 0.25}, // bluetooth
        {0.96, 0.56, 0.12}, // eeprom
        {0.60, 0.45, 0.30}, // charger
    }};
};

// The power rows beside the recorder's rows, or empty when there are none.
std::string timeline_power_csv(const std::string &rows_csv);

// Draws the lane on the picture's time axis for a run of `span` seconds, from x = plot_left to
// plot_right. Throws std::runtime_error when the file cannot be read.
void draw_timeline_power(cairo_t *cr, const std::string &power_csv, double span, double plot_left,
                         double plot_right, double width);

} // namespace wristsim
