/*
 * Draws one day's hourly rows as step bars with a heart-rate line over them, and writes the
 * picture as PNG or SVG. The rows first give the ranges of the two value axes, then every value is
 * mapped to a position inside one fixed geometry, so bars, line and tick labels agree. The output
 * name's ending picks the cairo surface, and failures reach the caller as exceptions.
 */
#include "chart.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace wristlink {

namespace {

struct Rgb {
    double r, g, b;
};
constexpr Rgb kBars{0.27, 0.51, 0.71};
constexpr Rgb kLine{0.80, 0.12, 0.20};
constexpr Rgb kInk{0.15, 0.15, 0.15};
constexpr Rgb kGrid{0.86, 0.86, 0.86};
constexpr int kTicks = 5;

// The smallest round number (1, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 times a power of ten) that is at
// least `v`.
int nice_ceiling(double v)
{
    // Handles zero before the logarithm, which has no finite value there.
    if (v <= 1) {
        return 1;
    }
    // The power of ten at or below v: 803 gives 100, the loop passes over 800, and the 10.0 entry
    // returns 1000.
    const double p = std::pow(10.0, std::floor(std::log10(v)));
    for (double m : {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0}) {
        if (m * p >= v) {
            return static_cast<int>(m * p);
        }
    }
    return static_cast<int>(10 * p);
}

void colour(cairo_t *cr, Rgb c)
{
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

enum class Align { left, centre, right };
// Places the inked part of the string, not its origin, against x, hence the x_bearing term: a
// width of 40 and a bearing of 2, centred, shift by -22, so the ink runs from x - 20 to x + 20.
// The extents depend on the current font size, so set that first.
void text(cairo_t *cr, double x, double y, const std::string &s, Align align)
{
    cairo_text_extents_t ext;
    cairo_text_extents(cr, s.c_str(), &ext);
    double dx = 0;
    if (align == Align::centre) {
        dx = -ext.width / 2 - ext.x_bearing;
    } else if (align == Align::right) {
        dx = -ext.width - ext.x_bearing;
    }
    cairo_move_to(cr, x + dx, y);
    cairo_show_text(cr, s.c_str());
}

int hour_of(const HourRow &r)
{
    // The hour is the two characters after a ten-character date and one separator; "07" gives 7. A
    // string too short or without digits there makes substr or stoi throw.
    return std::stoi(r.hour_start.substr(11, 2));
}

// Later shapes cover earlier ones, so the order is background, grid, bars, line, then frame and
// titles.
void draw(cairo_t *cr, const std::vector<HourRow> &rows, const std::string &day)
{
    const ChartGeometry g;
    const ChartScale s = chart_scale(rows);
    const double plot_h = g.bottom - g.top;
    // Cairo's y grows downwards, so values are subtracted from the bottom edge. chart_scale keeps
    // both ranges above zero, which these divisions rely on.
    auto steps_y = [&](double v) { return g.bottom - v / s.steps_max * plot_h; };
    auto bpm_y = [&](double v) {
        return g.bottom - (v - s.bpm_min) / (s.bpm_max - s.bpm_min) * plot_h;
    };

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    // Grid and the two value axes.
    cairo_set_line_width(cr, 1);
    cairo_set_font_size(cr, 13);
    for (int i = 0; i <= kTicks; ++i) {
        const double y = g.bottom - plot_h * i / kTicks;
        colour(cr, kGrid);
        cairo_move_to(cr, g.left, y);
        cairo_line_to(cr, g.right, y);
        cairo_stroke(cr);
        colour(cr, kBars);
        text(cr, g.left - 8, y + 4, std::to_string(s.steps_max * i / kTicks), Align::right);
        colour(cr, kLine);
        text(cr, g.right + 8, y + 4,
             std::to_string(s.bpm_min + (s.bpm_max - s.bpm_min) * i / kTicks), Align::left);
    }

    // Steps per hour.
    colour(cr, kBars);
    for (const HourRow &r : rows) {
        const double x = g.hour_centre(hour_of(r));
        const double w = g.hour_width() * 0.7;
        cairo_rectangle(cr, x - w / 2, steps_y(r.steps), w, g.bottom - steps_y(r.steps));
    }
    cairo_fill(cr);

    // Heart rate: a line through the hours that had an estimate, broken where one had none.
    colour(cr, kLine);
    cairo_set_line_width(cr, 2.5);
    // With -2, previous + 1 is -1, which no hour equals; -1 would make hour 0 look like a
    // continuation.
    int previous = -2;
    for (const HourRow &r : rows) {
        if (!r.bpm) {
            previous = -2;
            continue;
        }
        const int h = hour_of(r);
        const double x = g.hour_centre(h), y = bpm_y(*r.bpm);
        // Only consecutive hours are joined: 7, 8 and 10 give a segment from 7 to 8 and a new
        // start at 10. This expects rows in ascending hour order.
        if (h == previous + 1) {
            cairo_line_to(cr, x, y);
        } else {
            cairo_new_sub_path(cr);
            cairo_move_to(cr, x, y);
        }
        previous = h;
    }
    cairo_stroke(cr);
    // The dots also show an hour with no neighbour, which the line alone would leave invisible.
    for (const HourRow &r : rows) {
        if (r.bpm) {
            cairo_arc(cr, g.hour_centre(hour_of(r)), bpm_y(*r.bpm), 4, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    }

    // Frame, hour axis, titles.
    colour(cr, kInk);
    cairo_set_line_width(cr, 1.5);
    cairo_rectangle(cr, g.left, g.top, g.right - g.left, plot_h);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 13);
    // Labels mark the boundaries between hours, up to 24:00, while bars and dots sit at hour
    // centres.
    for (int h = 0; h <= 24; h += 2) {
        const double x = g.left + h * g.hour_width();
        cairo_move_to(cr, x, g.bottom);
        cairo_line_to(cr, x, g.bottom + 5);
        cairo_stroke(cr);
        char label[8];
        std::snprintf(label, sizeof label, "%02d:00", h);
        text(cr, x, g.bottom + 20, label, Align::centre);
    }
    text(cr, (g.left + g.right) / 2, g.bottom + 44,
         "hour of the day (each bar: the hour it starts)", Align::centre);
    cairo_set_font_size(cr, 20);
    long total = 0;
    for (const HourRow &r : rows) {
        total += r.steps;
    }
    text(cr, g.left, 38, "Steps and heart rate, " + day + "  (" + std::to_string(total) + " steps)",
         Align::left);
    cairo_set_font_size(cr, 13);
    // Save and restore confine the move and rotation to this title; text is centred on the new
    // origin and reads upwards.
    cairo_save(cr);
    colour(cr, kBars);
    cairo_translate(cr, 24, (g.top + g.bottom) / 2);
    cairo_rotate(cr, -M_PI / 2);
    text(cr, 0, 0, "steps per hour", Align::centre);
    cairo_restore(cr);
    cairo_save(cr);
    colour(cr, kLine);
    cairo_translate(cr, g.width - 20, (g.top + g.bottom) / 2);
    cairo_rotate(cr, M_PI / 2);
    text(cr, 0, 0, "average heart rate (bpm)", Align::centre);
    cairo_restore(cr);
    if (rows.empty()) {
        colour(cr, kInk);
        cairo_set_font_size(cr, 18);
        text(cr, (g.left + g.right) / 2, (g.top + g.bottom) / 2, "no hours stored for this day",
             Align::centre);
    }
}

bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t *c) const { cairo_destroy(c); }
};

} // namespace

// Steps get a tenth of headroom and an axis of at least 100. Heart rate is widened by 10 and
// rounded outwards to multiples of 20: 62 to 118 gives 40 to 140.
ChartScale chart_scale(const std::vector<HourRow> &rows)
{
    // The extremes start reversed, so hi still being 0 means no estimate was found and a default
    // range applies.
    int steps = 0, lo = 1000, hi = 0;
    for (const HourRow &r : rows) {
        steps = std::max(steps, r.steps);
        if (r.bpm) {
            lo = std::min(lo, *r.bpm);
            hi = std::max(hi, *r.bpm);
        }
    }
    ChartScale s;
    s.steps_max = std::max(100, nice_ceiling(steps * 1.1));
    if (hi == 0) {
        s.bpm_min = 40;
        s.bpm_max = 140;
    } else {
        s.bpm_min = std::max(0, (lo - 10) / 20 * 20);
        // Keeps a span of at least 40: a single estimate of 70 gives 60 to 100.
        s.bpm_max = std::max(s.bpm_min + 40, (hi + 10 + 19) / 20 * 20);
    }
    // Whole numbers at every tick.
    s.bpm_max = s.bpm_min + (s.bpm_max - s.bpm_min + kTicks - 1) / kTicks * kTicks;
    return s;
}

void draw_chart(const std::vector<HourRow> &rows, const std::string &day, const std::string &out)
{
    const ChartGeometry g;
    const bool png = ends_with(out, ".png");
    if (!png && !ends_with(out, ".svg")) {
        throw std::invalid_argument(out + ": the chart is written as .png or .svg");
    }
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        png ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(g.width),
                                         static_cast<int>(g.height))
            : cairo_svg_surface_create(out.c_str(), g.width, g.height));
    // Cairo returns an error object rather than null, so failure shows only in the status.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(out + ": " +
                                 cairo_status_to_string(cairo_surface_status(surface.get())));
    }
    {
        std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
        draw(cr.get(), rows, day);
        // A context keeps its first error, so one check covers every drawing call.
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            throw std::runtime_error(out + ": " + cairo_status_to_string(cairo_status(cr.get())));
        }
    }
    cairo_status_t st = CAIRO_STATUS_SUCCESS;
    if (png) {
        st = cairo_surface_write_to_png(surface.get(), out.c_str());
    } else {
        // Finishing writes out the rest of the SVG, so its status is read afterwards.
        cairo_surface_finish(surface.get());
        st = cairo_surface_status(surface.get());
    }
    // A chart is drawn once per run: the font caches cairo and fontconfig built for it go with it,
    // so that a leak check of the program sees nothing left.
    surface.reset();
    // Cairo requires its objects to be gone before this reset, and fontconfig is shut down after
    // its user.
    cairo_debug_reset_static_data();
    FcFini();
    if (st != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(out + ": " + cairo_status_to_string(st));
    }
}

} // namespace wristlink
