/*
 * Averages the power rows into one stacked bar per pixel column and paints them as a lane with its
 * grid and legend. timeline_power_csv() finds the rows beside the recorder's file, and
 * draw_timeline_power() reads them as a stream, summing for each column the current times the
 * seconds it lasted. Dividing by the column's seconds gives the mean current, so the bars need no
 * further look at the rows. The tallest bar sets the scale, which is why reading ends before
 * drawing starts.
 */
#include "timeline_power_draw.h"

#include "power_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace wristsim {

namespace {

using Rgb = TimelineRgb;
constexpr int kParts = sim::power::kParts;
// The colours are indexed by the power meter's part number, so a part added there without a colour
// here stops the build instead of reading past the array.
static_assert(TimelinePowerLane::kPartColours.size() == kParts);
constexpr Rgb kInk{0.15, 0.15, 0.15}, kFaint{0.45, 0.45, 0.45}, kGrid{0.88, 0.88, 0.88},
    kLane{0.975, 0.975, 0.975};

void colour(cairo_t *cr, Rgb c)
{
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// With `right` set, x is where the text ends: its advance is taken off first. The font size has to
// be set before measuring, since the extents depend on it.
void text(cairo_t *cr, double x, double y, const std::string &s, double size, Rgb c,
          bool right = false)
{
    cairo_set_font_size(cr, size);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, s.c_str(), &ext);
    colour(cr, c);
    cairo_move_to(cr, right ? x - ext.x_advance : x, y);
    cairo_show_text(cr, s.c_str());
}

// Rounds v, which must be above zero, up to 1, 2, 2.5, 5 or 10 times a power of ten. For 37 the
// power is 10; 10, 20 and 25 are too small, so the result is 50.
double nice_ceiling(double v)
{
    const double p = std::pow(10.0, std::floor(std::log10(v)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * p >= v) {
            return m * p;
        }
    }
    return 10 * p;
}

} // namespace

std::string timeline_power_csv(const std::string &rows_csv)
{
    const std::filesystem::path path =
        std::filesystem::path(rows_csv).parent_path() / sim::power::PowerMeter::kMinutesFile;
    // The error code keeps a failed look at the file system from throwing; it then counts as no
    // file.
    std::error_code error;
    return std::filesystem::exists(path, error) ? path.string() : std::string();
}

void draw_timeline_power(cairo_t *cr, const std::string &power_csv, double span, double plot_left,
                         double plot_right, double width)
{
    std::ifstream in(power_csv, std::ios::binary);
    std::string line;
    // The first line is the header and is dropped here, so a file without even that counts as
    // unreadable.
    if (!in || !std::getline(in, line)) {
        throw std::runtime_error("cannot read " + power_csv);
    }
    // Charge and time per pixel column, so a month's rows cost no more than a minute's.
    const int columns = std::max(1, static_cast<int>(plot_right - plot_left));
    std::vector<std::array<double, kParts>> charge(columns);
    std::vector<double> seconds(columns, 0.0);
    // Keeps the divisions by the span defined for a run of no length.
    const double s = std::max(span, 1e-9);
    auto column_at = [&](double t) {
        // A time equal to the span would land one past the end: with 1400 columns it gives 1400,
        // which the clamp makes 1399.
        return std::clamp(static_cast<int>((t / s) * columns), 0, columns - 1);
    };
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string f;
        std::vector<double> v;
        while (std::getline(fields, f, ',')) {
            v.push_back(std::strtod(f.c_str(), nullptr));
        }
        // A row needs its start, its end and one value per part; a shorter one, such as a blank
        // line, is passed over.
        if (v.size() < 2 + kParts) {
            continue;
        }
        const double from = v[0], to = v[1];
        // A row is spread over the columns it covers in proportion to the time in each.
        for (int c = column_at(from); c <= column_at(to); c++) {
            // For a day on 1400 columns each covers about 61.7 s, so the row from 60 to 120 s
            // gives about 1.7 s to column 0 and 58.3 s to column 1.
            const double c0 = s * c / columns, c1 = s * (c + 1) / columns;
            const double overlap = std::min(to, c1) - std::max(from, c0);
            // A row that ends exactly on a column's edge also names the next column, with no time
            // in it.
            if (overlap <= 0) {
                continue;
            }
            seconds[c] += overlap;
            for (int p = 0; p < kParts; p++) {
                charge[c][p] += v[2 + p] * overlap;
            }
        }
    }
    // Starting at 1 gives a run that drew next to nothing a usable scale and keeps the logarithm
    // in nice_ceiling() away from zero.
    double top = 1;
    for (int c = 0; c < columns; c++) {
        if (seconds[c] > 0) {
            double total = 0;
            for (int p = 0; p < kParts; p++) {
                total += charge[c][p] / seconds[c];
            }
            top = std::max(top, total);
        }
    }
    top = nice_ceiling(top);

    constexpr double y0 = TimelinePowerLane::kTop, h = TimelinePowerLane::kHeight;
    colour(cr, {1, 1, 1});
    // The strip starts 5 above the lane, at 900, where the picture's other lanes and legend end.
    cairo_rectangle(cr, 0, y0 - 5, width, TimelinePowerLane::kExtraHeight);
    cairo_fill(cr);
    colour(cr, kLane);
    cairo_rectangle(cr, plot_left, y0, plot_right - plot_left, h);
    cairo_fill(cr);
    text(cr, 14, y0 + 18, "current (mA)", 15, kInk);
    for (int i = 0; i <= 4; i++) {
        const double y = y0 + h - h * i / 4;
        colour(cr, kGrid);
        cairo_set_line_width(cr, 1);
        cairo_move_to(cr, plot_left, y);
        cairo_line_to(cr, plot_right, y);
        cairo_stroke(cr);
        char label[16];
        std::snprintf(label, sizeof label, "%g", top * i / 4);
        text(cr, plot_left - 8, y + 4, label, 11, kFaint, true);
    }
    for (int c = 0; c < columns; c++) {
        // No row covered this column, so it stays blank and the division below is skipped.
        if (seconds[c] <= 0) {
            continue;
        }
        double base = 0;
        for (int p = 0; p < kParts; p++) {
            const double ma = charge[c][p] / seconds[c];
            // y grows downwards, so the bar's top has the smaller y. With top 50, a part of 5 mA
            // on a base of 10 runs from yb = 1025 up to ya = 1010.
            const double ya = y0 + h - h * (base + ma) / top, yb = y0 + h - h * base / top;
            colour(cr, TimelinePowerLane::kPartColours[p]);
            cairo_rectangle(cr, plot_left + c, ya, 1, yb - ya);
            cairo_fill(cr);
            base += ma;
        }
    }
    double x = plot_left;
    const double y = y0 + h + 30;
    for (int p = 0; p < kParts; p++) {
        colour(cr, TimelinePowerLane::kPartColours[p]);
        cairo_rectangle(cr, x, y - 10, 12, 12);
        cairo_fill(cr);
        cairo_set_font_size(cr, 12);
        cairo_text_extents_t ext;
        // Measured at the size text() draws with, so the next legend entry starts 18 past the end
        // of this name.
        cairo_text_extents(cr, sim::power::kPartNames[p], &ext);
        text(cr, x + 16, y, sim::power::kPartNames[p], 12, kInk);
        x += 16 + ext.x_advance + 18;
    }
}

} // namespace wristsim
