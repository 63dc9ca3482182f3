/*
 * Turns the recorder's two CSV files into one picture of the run, written as PNG, SVG or both. The
 * rows are read twice when a TimelinePicture is built: a first pass finds the run's length and its
 * calendar offset, and a second sums the rows into bins whose width follows from that length. The
 * events are read again at each draw, where long states become bars and frequent instants are
 * gathered per pixel column. What is painted later covers what came before, so backgrounds and
 * grid lines go down ahead of the data. Unreadable input and cairo errors surface as
 * std::runtime_error.
 */
#include "timeline_draw.h"
#include "timeline_power_draw.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace wristsim {

namespace {

using G = TimelineGeometry;

using Rgb = TimelineRgb;
using namespace timeline_colour;
// One column per pixel of the plot's width, which bounds the work of drawing instants however many
// the run recorded.
constexpr int kColumns = static_cast<int>(G::kPlotRight - G::kPlotLeft);

// One record of a CSV file, fields unquoted. False at the end of the file.
bool read_record(std::istream &in, std::vector<std::string> &fields)
{
    // The caller's vector is reused from record to record, so what it held is dropped first. A
    // record is taken to be one line, so a quoted field cannot hold a line break.
    fields.clear();
    std::string line;
    if (!std::getline(in, line)) {
        return false;
    }
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); i++) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one: "a ""b"", c" is read as the single
            // field a "b", c.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                i++;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma after it. An empty line therefore gives one empty field, which
    // the callers' checks on the field count discard.
    fields.push_back(field);
    return true;
}

// Reads the leading number and ignores what follows it: "12x" gives 12, while an empty or
// non-numeric field gives 0. A caller that must tell an absent value from zero has to test the
// text itself.
double number(const std::string &s)
{
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return end == s.c_str() ? 0.0 : v;
}

// Consumes the header line, so the first read_record on the returned stream yields data. A file
// without even a header line throws, just as one that cannot be opened.
std::ifstream open_csv(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string header;
    if (!in || !std::getline(in, header)) {
        throw std::runtime_error("cannot read " + path);
    }
    return in;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, int m, int d)
{
    // The year is taken to begin in March, which puts the leap day at its very end; January and
    // February count to the year before.
    y -= m <= 2 ? 1 : 0;
    // An era is 400 years, or 146097 days. The adjustment makes the division round down for
    // negative years too.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // The day within the March-based year: 1 March gives 0 and 1 January gives (153 * 10 + 2) / 5
    // = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the count from 1 March of year 0 to 1970-01-01, so 1970-01-01 itself comes out as
    // 0.
    return era * 146097 + doe - 719468;
}

// "YY-MM-DD HH:MM:SS" (year 2000 + YY) as seconds since 1970.
std::optional<int64_t> clock_seconds(const std::string &clock)
{
    int yy = 0, mo = 0, dd = 0, hh = 0, mi = 0, ss = 0;
    // The text of a stopped calendar is empty, matches no field and gives no value. The hour,
    // minute and second are not range-checked.
    if (std::sscanf(clock.c_str(), "%d-%d-%d %d:%d:%d", &yy, &mo, &dd, &hh, &mi, &ss) != 6 ||
        mo < 1 || mo > 12 || dd < 1 || dd > 31) {
        return std::nullopt;
    }
    return days_from_civil(2000 + yy, mo, dd) * 86400 + hh * 3600 + mi * 60 + ss;
}

// Formats "YY-MM-DD HH:MM" when a date is wanted, in which case with_seconds has no effect;
// otherwise "HH:MM:SS" or "HH:MM".
std::string clock_text(int64_t s, bool with_date, bool with_seconds)
{
    // Rounds down, so the time of day stays within 0 to 86399 for negative times as well: -60 is
    // day -1 at 23:59.
    const int64_t days = s >= 0 ? s / 86400 : (s - 86399) / 86400;
    const int64_t tod = s - days * 86400;
    // The date of a day count (the inverse of days_from_civil).
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out of the day count before dividing by 365, so the last day of a leap
    // year does not spill into the next one.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // The month counted from March, 0 to 11. The lines below turn it back into 1 to 12 and move
    // January and February into the following calendar year.
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char text[48];
    const int hh = static_cast<int>(tod / 3600), mi = static_cast<int>(tod / 60 % 60);
    const int ss = static_cast<int>(tod % 60);
    if (with_date) {
        std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d", static_cast<int>(y % 100), m,
                      d, hh, mi);
    } else if (with_seconds) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", hh, mi, ss);
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d", hh, mi);
    }
    return text;
}

// Moves to a larger unit from two of that unit on, so small counts keep their detail: 90 s stays
// "90 s", 5400 s reads "90 min" and 7200 s reads "2.0 h". Days follow the same rule.
std::string duration_text(double s)
{
    char text[48];
    if (s < 10) {
        std::snprintf(text, sizeof text, "%.2f s", s);
    } else if (s < 120) {
        std::snprintf(text, sizeof text, "%.0f s", s);
    } else if (s < 2 * 3600) {
        std::snprintf(text, sizeof text, "%.0f min", s / 60);
    } else if (s < 2 * 86400) {
        std::snprintf(text, sizeof text, "%.1f h", s / 3600);
    } else {
        std::snprintf(text, sizeof text, "%.1f days", s / 86400);
    }
    return text;
}

// The smallest of 1, 2, 2.5, 5 times a power of ten that is at least v.
double nice_ceiling(double v)
{
    // Also keeps zero and negative values away from the logarithm.
    if (v <= 1) {
        return 1;
    }
    // The power of ten at or below v. For 37 it is 10, and the candidates 10, 20 and 25 fall
    // short, so 50 is returned; 112 gives 200.
    const double p = std::pow(10.0, std::floor(std::log10(v)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * p >= v) {
            return m * p;
        }
    }
    return 10 * p;
}

// What the first pass over the rows finds: the run's length and its clock.
struct RunShape {
    // The latest end of a row in virtual seconds; 0 when the file has no usable rows.
    double span = 0;
    bool clock_known = false;
    int64_t offset = 0; // calendar seconds at virtual time 0, counted back from the last row
};

// Each row with a readable clock overwrites the offset, so the last such row decides it. If the
// calendar was changed during the run, earlier instants are thus labelled by the clock as it stood
// later, which is what the axis caption tells the reader.
RunShape run_shape(const std::string &rows_csv)
{
    std::ifstream in = open_csv(rows_csv);
    RunShape shape;
    std::vector<std::string> f;
    std::string last_clock;
    double last_to = 0;
    while (read_record(in, f)) {
        // The recorder's header names nine columns; a shorter line, such as one cut off in the
        // middle, is passed over.
        if (f.size() < 9) {
            continue;
        }
        last_to = number(f[1]);
        shape.span = std::max(shape.span, last_to);
        if (!f[2].empty()) {
            last_clock = f[2];
        }
        // Only a clock read at the row's end may date the axis.
        if (const auto c = clock_seconds(f[2])) {
            shape.clock_known = true;
            // A row that ends at 120 s with the clock at 10:02:00 puts virtual time 0 at 10:00:00.
            shape.offset = *c - static_cast<int64_t>(std::llround(last_to));
        }
    }
    return shape;
}

// Holds sums, not averages; the drawing methods divide. heart_true_n counts all rows put in the
// bin and therefore also divides heart_at, while heart_shown_n counts just the rows that had an
// estimate.
struct Bin {
    double walked = 0, counted = 0, minutes = 0;
    double heart_true = 0, heart_shown = 0;
    double heart_at = 0; // the sum of the rows' ends, where their rates were read
    int heart_true_n = 0, heart_shown_n = 0;
};

// Puts each row whole into the bin where it starts, without splitting rows that cross a boundary.
// A span of 150 s with bins of 60 s gives three bins, the last covering 30 s.
std::vector<Bin> read_bins(const std::string &rows_csv, double span, double bin_s)
{
    // At least one bin even for an empty run, so n - 1 below cannot wrap around and the vector
    // always has an element to index.
    const size_t n = std::max<size_t>(1, static_cast<size_t>(std::ceil(span / bin_s)));
    std::vector<Bin> bins(n);
    std::ifstream in = open_csv(rows_csv);
    std::vector<std::string> f;
    while (read_record(in, f)) {
        if (f.size() < 9) {
            continue;
        }
        const double from = number(f[0]), to = number(f[1]);
        // A row that starts at or past the end goes to the last bin, and a negative start counts
        // as 0.
        const size_t i = std::min(n - 1, static_cast<size_t>(std::max(0.0, from) / bin_s));
        Bin &b = bins[i];
        b.walked += number(f[3]);
        b.counted += number(f[4]);
        // The time really covered is summed, so a partial minute still gives a true rate: 40 steps
        // in a row of 30 s are 80 per minute.
        b.minutes += (to - from) / 60;
        b.heart_true += number(f[5]);
        b.heart_at += to;
        b.heart_true_n++;
        // 0 means that the firmware had no estimate yet. Averaging it in would pull the shown rate
        // down.
        if (number(f[6]) > 0) {
            b.heart_shown += number(f[6]);
            b.heart_shown_n++;
        }
    }
    return bins;
}

// A thin layer over a cairo context that it borrows and does not destroy. Colour, line width and
// font size stay set in the context after a call, so code that uses cr() directly must set what it
// depends on.
class Painter {
  public:
    explicit Painter(cairo_t *cr) : cr_(cr) {}
    void colour(Rgb c) { cairo_set_source_rgb(cr_, c.r, c.g, c.b); }
    void fill(const TimelineRect &r, Rgb c)
    {
        colour(c);
        cairo_rectangle(cr_, r.x, r.y, r.w, r.h);
        cairo_fill(cr_);
    }
    void line(double x0, double y0, double x1, double y1, Rgb c, double width)
    {
        colour(c);
        cairo_set_line_width(cr_, width);
        cairo_move_to(cr_, x0, y0);
        cairo_line_to(cr_, x1, y1);
        cairo_stroke(cr_);
    }
    enum class Align { left, centre, right };
    // Here y is the baseline, and x is the left edge, centre or right edge of the ink, depending
    // on the alignment.
    void text(double x, double y, const std::string &s, double size, Rgb c,
              Align align = Align::left)
    {
        // The size has to be set before measuring, because the extents depend on it.
        cairo_set_font_size(cr_, size);
        cairo_text_extents_t ext;
        cairo_text_extents(cr_, s.c_str(), &ext);
        // Takes off the bearing so the ink, not the pen position, starts at x. With width 30 and
        // bearing 2, right alignment shifts by -32 and the ink ends exactly at x.
        double dx = -ext.x_bearing;
        if (align == Align::centre) {
            dx = -ext.width / 2 - ext.x_bearing;
        } else if (align == Align::right) {
            dx = -ext.width - ext.x_bearing;
        }
        colour(c);
        cairo_move_to(cr_, x + dx, y);
        cairo_show_text(cr_, s.c_str());
    }
    cairo_t *cr() { return cr_; }

  private:
    cairo_t *cr_;
};

// Marks per pixel column of the plot, for the kinds of instants that may come by the thousand.
struct Columns {
    // Single bits, so one column can carry several kinds at once and a mask can pick them out
    // again.
    enum Mark : uint16_t {
        set_time = 1 << 6,
        gesture = 1 << 7,
        charger = 1 << 8,
        line_error = 1 << 9,
        garbage = 1 << 10,
    };
    // One element more than there are columns, because an instant at the very end of the run maps
    // to index kColumns.
    std::array<uint16_t, kColumns + 1> marks{};
    // Frames per column by kind (live, hourly, backlog) and answer (acknowledged, not).
    std::array<std::array<std::array<uint32_t, 2>, 3>, kColumns + 1> frames{};
    // Instants outside the plot are held at its edge columns instead of indexing out of the
    // arrays.
    static size_t column(double x)
    {
        return static_cast<size_t>(std::clamp(static_cast<int>(x - G::kPlotLeft), 0, kColumns));
    }
    void mark(double x, Mark m) { marks[column(x)] |= m; }
    // The kind must be 0, 1 or 2, since it indexes the array unchecked; the second index is 0 for
    // acknowledged and 1 for not.
    void frame(double x, int kind, bool acked)
    {
        frames[column(x)][static_cast<size_t>(kind)][acked ? 0 : 1]++;
    }
};

// Holds the digested rows and the path of the events file. Drawing does not change it, so one
// picture can be painted on several surfaces.
class TimelinePicture {
  public:
    // The initialisers depend on the order in which the members are declared: the span sets the
    // bin width, and both are needed to read the bins. They use the members rather than the
    // parameters, which have been moved from.
    TimelinePicture(std::string rows_csv, std::string events_csv)
        : rows_csv_(std::move(rows_csv)), events_csv_(std::move(events_csv)),
          shape_(run_shape(rows_csv_)), bin_s_(G::bin_seconds(shape_.span)),
          bins_(read_bins(rows_csv_, shape_.span, bin_s_))
    {
    }
    void draw(cairo_t *cr) const;

    double span() const { return shape_.span; }

  private:
    double x(double t) const { return G::x_at(t, shape_.span); }
    void draw_frame(Painter &p) const;
    void draw_axis(Painter &p) const;
    void draw_steps(Painter &p) const;
    void draw_heart(Painter &p) const;
    void draw_events(Painter &p) const;
    void draw_legend(Painter &p) const;

    std::string rows_csv_, events_csv_;
    RunShape shape_;
    double bin_s_;
    std::vector<Bin> bins_;
    G g_;
};

// The font face is chosen once here, and the text calls below just change its size. The order of
// the steps is the order of layers, with the lane backgrounds under the grid and the grid under
// the data.
void TimelinePicture::draw(cairo_t *cr) const
{
    Painter p(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    p.fill({0, 0, G::kWidth, G::kHeight}, kWhite);
    draw_frame(p);
    draw_axis(p);
    draw_steps(p);
    draw_heart(p);
    draw_events(p);
    draw_legend(p);
}

void TimelinePicture::draw_frame(Painter &p) const
{
    std::string title = "The run at a glance: " + duration_text(shape_.span) + " of virtual time";
    if (shape_.clock_known) {
        title += ", " + clock_text(shape_.offset, true, false) + " to " +
                 clock_text(shape_.offset + static_cast<int64_t>(shape_.span), true, false) +
                 " on the watch's calendar";
    }
    // Anything other than 60 or 600 seconds is called an hour, so a new bin width in the geometry
    // needs its own wording here.
    title += std::string("; steps and heart rate per ") + (bin_s_ == 60    ? "minute"
                                                           : bin_s_ == 600 ? "10 minutes"
                                                                           : "hour");
    p.text(G::kPlotLeft, 40, title, 18, kInk);
    const std::array<std::pair<const TimelineRect *, const char *>, 5> lanes{{
        {&g_.steps, "steps / min"},
        {&g_.heart, "heart rate"},
        {&g_.phone, "phone"},
        {&g_.screen, "screen"},
        {&g_.faults, "faults"},
    }};
    for (const auto &[r, name] : lanes) {
        p.fill(*r, kLane);
        p.text(14, r->y + 18, name, 15, kInk);
    }
    // The unit on a line of its own, so the title stays clear of the axis's top label.
    p.text(14, g_.heart.y + 36, "(bpm)", 13, kFaint);
    // Right-aligned just left of the plot; the extra 4 pixels lower the baseline so the small text
    // looks centred on its band.
    auto sub = [&](const TimelineRect &r, const char *name) {
        p.text(G::kPlotLeft - 8, r.y + r.h / 2 + 4, name, 11, kFaint, Painter::Align::right);
    };
    sub(g_.phone_connected(), "connected");
    sub(g_.phone_frames(0), "live");
    sub(g_.phone_frames(1), "hourly");
    sub(g_.phone_frames(2), "backlog");
    sub(g_.screen_band(), "shown");
    sub(g_.backlight(), "backlight");
    // These rectangles carry just a vertical position and a height. The offsets 4 and 30 and the
    // height 18 repeat those used by draw_events and must change together with them.
    sub({g_.faults.x, g_.faults.y + 4, 0, 18}, "bus");
    sub({g_.faults.x, g_.faults.y + 30, 0, 18}, "charger, serial");
}

void TimelinePicture::draw_axis(Painter &p) const
{
    static constexpr std::array<double, 17> kSteps{10,    15,    30,    60,     120,   300,
                                                   600,   900,   1800,  3600,   7200,  10800,
                                                   21600, 43200, 86400, 172800, 604800};
    const double span = std::max(shape_.span, 1.0);
    // Takes the smallest step that splits the span into at most ten parts: for one hour, 300 s
    // would give 12, so 600 s is used. Runs longer than ten weeks keep the weekly step and get
    // more ticks.
    double step = kSteps.back();
    for (double s : kSteps) {
        if (span / s <= 10) {
            step = s;
            break;
        }
    }
    const auto offset = static_cast<double>(shape_.offset);
    // Ticks fall on round calendar times, not on round times since power-on. With time 0 at 10:07
    // and a step of 600 s, the first tick is at 180 s, which is 10:10. Without a clock the offset
    // is 0 and ticks start at 0.
    const double first = std::ceil(offset / step) * step - offset;
    const double top = g_.steps.y, bottom = g_.faults.y + g_.faults.h;
    // The small tolerance keeps a tick that lies right at the end from being lost to rounding.
    for (double t = first; t <= span + 1e-6; t += step) {
        const double xx = x(t);
        p.line(xx, top, xx, bottom, kGrid, 1);
        p.line(xx, bottom, xx, bottom + 5, kInk, 1);
        const auto at = static_cast<int64_t>(std::llround(offset + t));
        std::string label;
        if (!shape_.clock_known) {
            label = "+" + clock_text(at, false, step < 60);
        } else if (step >= 86400 || (span > 86400 && at % 86400 == 0)) {
            label = clock_text(at, true, false).substr(0, 8);
        } else {
            label = clock_text(at, false, step < 60);
        }
        p.text(xx, bottom + 20, label, 12, kInk, Painter::Align::centre);
    }
    p.text(G::kPlotRight, bottom + 38,
           shape_.clock_known ? "time of day on the watch's calendar (as it reads at the end)"
                              : "virtual time since power-on (the calendar never ran)",
           11, kFaint, Painter::Align::right);
}

void TimelinePicture::draw_steps(Painter &p) const
{
    double top = 0;
    for (const Bin &b : bins_) {
        if (b.minutes > 0) {
            top = std::max({top, b.walked / b.minutes, b.counted / b.minutes});
        }
    }
    top = nice_ceiling(std::max(top, 20.0));
    const TimelineRect &r = g_.steps;
    for (int i = 0; i <= 4; i++) {
        const double y = r.y + r.h - r.h * i / 4;
        p.line(r.x, y, r.x + r.w, y, kGrid, 1);
        char label[16];
        std::snprintf(label, sizeof label, "%.0f", top * i / 4);
        p.text(r.x - 8, y + 4, label, 11, kFaint, Painter::Align::right);
    }
    for (size_t i = 0; i < bins_.size(); i++) {
        const Bin &b = bins_[i];
        // A bin that received no rows has no time to divide by and is left blank.
        if (b.minutes <= 0) {
            continue;
        }
        // Whole pixels, so that narrow neighbouring bars leave no seams between them.
        const double x0 = std::round(x(static_cast<double>(i) * bin_s_));
        const double x1 = std::round(x(std::min(static_cast<double>(i + 1) * bin_s_, shape_.span)));
        // Bars wider than 4 pixels give up one pixel as a gap, so 10 becomes 9. Narrower ones keep
        // their full width, and none vanishes below one pixel.
        const double w = std::max(1.0, x1 - x0 - (x1 - x0 > 4 ? 1 : 0));
        const double hw = r.h * std::min(1.0, b.walked / b.minutes / top);
        const double hc = r.h * std::min(1.0, b.counted / b.minutes / top);
        p.fill({x0, r.y + r.h - hw, w, hw}, kWalked);
        // The counted bar lies over the walked one at half its width, so both stay visible. In
        // bars of 3 pixels or less it takes the full width, and the walked colour shows just where
        // it rises higher.
        const double cw = w > 3 ? w * 0.5 : w;
        p.fill({x0 + (w - cw) / 2, r.y + r.h - hc, cw, hc}, kCounted);
    }
}

void TimelinePicture::draw_heart(Painter &p) const
{
    // Starting values that the first rate replaces; hi still at 0 afterwards means there was no
    // rate to plot.
    double lo = 1e9, hi = 0;
    for (const Bin &b : bins_) {
        if (b.heart_true_n > 0) {
            lo = std::min(lo, b.heart_true / b.heart_true_n);
            hi = std::max(hi, b.heart_true / b.heart_true_n);
        }
        if (b.heart_shown_n > 0) {
            lo = std::min(lo, b.heart_shown / b.heart_shown_n);
            hi = std::max(hi, b.heart_shown / b.heart_shown_n);
        }
    }
    if (hi <= 0) {
        lo = 40;
        hi = 120;
    }
    // Leaves a margin of 10 bpm and rounds outwards to multiples of 20: averages from 62 to 95
    // give an axis from 40 to 120. The default pair above passes through here too and becomes 20
    // to 140.
    lo = std::floor(std::max(0.0, lo - 10) / 20) * 20;
    // A range of at least 40 keeps the curve from filling the lane with tiny changes and the
    // division in y() away from zero.
    hi = std::max(lo + 40, std::ceil((hi + 10) / 20) * 20);
    const TimelineRect &r = g_.heart;
    auto y = [&](double bpm) { return r.y + r.h - (bpm - lo) / (hi - lo) * r.h; };
    for (double v = lo; v <= hi + 1e-9; v += 20) {
        p.line(r.x, y(v), r.x + r.w, y(v), kGrid, 1);
        char label[16];
        std::snprintf(label, sizeof label, "%.0f", v);
        // The top label hangs below its line, clear of the steps lane's 0 just above the lane.
        const bool top = v + 20 > hi + 1e-9;
        p.text(r.x - 8, y(v) + (top ? 9 : 4), label, 11, kFaint, Painter::Align::right);
    }
    cairo_t *cr = p.cr();
    // Builds one path for the whole curve, broken where a bin has no value, and strokes it once.
    auto curve = [&](bool shown, Rgb c, double width) {
        bool drawing = false;
        std::vector<std::pair<double, double>> dots;
        for (size_t i = 0; i < bins_.size(); i++) {
            const Bin &b = bins_[i];
            // Divides the rates of the chosen curve. The horizontal place uses heart_true_n for
            // both curves, so their points for one bin line up; it is above zero whenever n is.
            const int n = shown ? b.heart_shown_n : b.heart_true_n;
            if (n == 0) {
                drawing = false; // no estimate: a gap in the line
                continue;
            }
            // At the mean instant the rates were read.
            const double xx = x(b.heart_at / b.heart_true_n);
            const double yy = y((shown ? b.heart_shown : b.heart_true) / n);
            if (drawing) {
                cairo_line_to(cr, xx, yy);
            } else {
                cairo_move_to(cr, xx, yy);
                drawing = true;
            }
            // Dots are added while there are few enough bins to tell apart, and they also show a
            // lone value between two gaps, which has no line. They are kept for later because an
            // arc added now would join the curve's open path.
            if (bins_.size() <= 60) {
                dots.emplace_back(xx, yy);
            }
        }
        p.colour(c);
        cairo_set_line_width(cr, width);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
        for (const auto &[dx, dy] : dots) {
            cairo_arc(cr, dx, dy, 3.5, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    };
    // The true rate goes first and wider, so it still shows on both sides of the thinner line
    // where the two agree.
    curve(false, kHeartTrue, 2.5);
    curve(true, kHeartShown, 1.5);
}

// Makes a single pass over the events. Presence, screen and backlight are painted when the next
// event of their kind ends them, so those rows must be in time order; ticks, frames and halts are
// collected and drawn after the pass, on top.
void TimelinePicture::draw_events(Painter &p) const
{
    std::ifstream in = open_csv(events_csv_);
    Columns cols;
    std::optional<double> connected_since;
    double screen_since = 0, screen_end_x = 0;
    // Stays at -1 until the first screen event, so the time before it is left unpainted.
    int screen = -1;
    double backlight_since = 0;
    int backlight = -1;
    std::vector<std::pair<double, std::string>> halts;
    const TimelineRect band = g_.screen_band(), light = g_.backlight();
    const TimelineRect conn = g_.phone_connected();
    auto screen_span = [&](double to) {
        // Skips the unknown state, states that have no colour and spans without duration.
        if (screen >= 0 && screen < static_cast<int>(kScreens.size()) && to > screen_since) {
            // At least a few pixels wide, so a short visit shows at any scale; the next span
            // starts where this one ended, so it does not paint over it.
            constexpr double kNarrowest = 4;
            const double x0 =
                std::min(std::max(x(screen_since), screen_end_x), G::kPlotRight - kNarrowest);
            // A visit that maps to 200 to 201 is drawn from 200 to 204, and the next span then
            // starts at 204.
            const double x1 = std::max(x(to), x0 + kNarrowest);
            p.fill({x0, band.y, x1 - x0, band.h}, kScreens[static_cast<size_t>(screen)]);
            screen_end_x = x1;
        }
    };
    auto backlight_span = [&](double to) {
        if (backlight >= 0 && to > backlight_since) {
            // The bar grows from the lane's bottom in proportion to the level: 250 fills a
            // quarter, and anything above 1000 counts as full.
            const double level = std::min(1000, backlight) / 1000.0;
            p.fill({x(backlight_since), light.y + light.h * (1 - level), x(to) - x(backlight_since),
                    light.h * level},
                   kBacklight);
        }
    };
    std::vector<std::string> f;
    while (read_record(in, f)) {
        if (f.size() < 4) {
            continue;
        }
        const double t = number(f[0]);
        const std::string &kind = f[1], &detail = f[2];
        const double xx = x(t);
        if (kind == "phone_in_range") {
            // A repeated arrival keeps the first start, so the connected bar is not shortened.
            if (!connected_since) {
                connected_since = t;
            }
        } else if (kind == "phone_away") {
            if (connected_since) {
                p.fill({x(*connected_since), conn.y, xx - x(*connected_since), conn.h}, kConnected);
            }
            connected_since.reset();
        } else if (kind == "live" || kind == "hourly" || kind == "backlog") {
            // These indexes must agree with the order that phone_frames and the sub-labels use.
            const int k = kind == "live" ? 0 : kind == "hourly" ? 1 : 2;
            cols.frame(xx, k, detail == "acked");
        } else if (kind == "set_time") {
            cols.mark(xx, Columns::set_time);
        } else if (kind == "screen") {
            // The span that ends here is painted first, because screen_span reads the state and
            // start time that the next lines overwrite.
            screen_span(t);
            screen = static_cast<int>(number(detail));
            screen_since = t;
        } else if (kind == "backlight") {
            backlight_span(t);
            backlight = static_cast<int>(number(detail));
            backlight_since = t;
        } else if (kind == "gesture") {
            cols.mark(xx, Columns::gesture);
        } else if (kind == "bus_fault") {
            // A fault without an end lasts until the end of the run; one that starts at or after
            // the end is not drawn.
            const double until = f[3].empty() ? shape_.span : number(f[3]);
            if (t < shape_.span) {
                const double x1 = std::max(x(until), xx + 2);
                p.fill({xx, g_.faults.y + 4, x1 - xx, 18}, kBusFault);
            }
        } else if (kind == "charger_fault") {
            cols.mark(xx, Columns::charger);
        } else if (kind == "line_error") {
            cols.mark(xx, Columns::line_error);
        } else if (kind == "garbage") {
            cols.mark(xx, Columns::garbage);
        } else if (kind == "halt") {
            halts.emplace_back(t, detail);
        }
    }
    // States still open when the file ends are extended to the end of the run.
    if (connected_since) {
        p.fill({x(*connected_since), conn.y, x(shape_.span) - x(*connected_since), conn.h},
               kConnected);
    }
    screen_span(shape_.span);
    backlight_span(shape_.span);
    // Ticks, one pixel column each.
    cairo_t *cr = p.cr();
    auto ticks = [&](uint16_t mask, Rgb c, double y0, double y1) {
        bool any = false;
        for (size_t i = 0; i < cols.marks.size(); i++) {
            if ((cols.marks[i] & mask) != 0) {
                // The half pixel centres a line of width 1 on its column; on a whole coordinate it
                // would be smeared across two.
                const double xx = G::kPlotLeft + static_cast<double>(i) + 0.5;
                cairo_move_to(cr, xx, y0);
                cairo_line_to(cr, xx, y1);
                any = true;
            }
        }
        if (any) {
            p.colour(c);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
    };
    // A column of frames is green, with red from the bottom for the share left unanswered (at
    // least a few pixels, so one lost frame among many still shows).
    for (size_t k = 0; k < 3; k++) {
        const TimelineRect r = g_.phone_frames(static_cast<int>(k));
        // Acknowledged frames go first at full height, and the unanswered share is then painted
        // over them. Three answered and one not in the same column give a red quarter at the
        // bottom.
        for (const bool acked : {true, false}) {
            bool any = false;
            for (size_t i = 0; i < cols.frames.size(); i++) {
                const auto &n = cols.frames[i][k];
                // Also guarantees that the sum used as divisor in the next line is not zero.
                if (n[acked ? 0 : 1] == 0) {
                    continue;
                }
                const double share = static_cast<double>(n[1]) / static_cast<double>(n[0] + n[1]);
                const double h = acked ? r.h : std::max(4.0, r.h * share);
                const double xx = G::kPlotLeft + static_cast<double>(i) + 0.5;
                cairo_move_to(cr, xx, r.y + r.h - h);
                cairo_line_to(cr, xx, r.y + r.h);
                any = true;
            }
            if (any) {
                p.colour(acked ? kAcked : kUnacked);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            }
        }
    }
    ticks(Columns::set_time, kSetTime, g_.phone.y, g_.phone.y + g_.phone.h);
    // Gestures mark the band's upper part only, so a short visit they open stays in view.
    ticks(Columns::gesture, kGesture, band.y - 4, band.y + band.h / 3);
    const double fy = g_.faults.y + 30;
    // These three kinds share one strip, so in a column that has several, the one drawn last
    // covers the others: charger faults over line errors over garbage.
    ticks(Columns::garbage, kGarbage, fy, fy + 18);
    ticks(Columns::line_error, kLineError, fy, fy + 18);
    ticks(Columns::charger, kChargerFault, fy, fy + 18);
    for (const auto &[t, reason] : halts) {
        const double xx = x(t);
        p.line(xx, g_.steps.y, xx, g_.faults.y + g_.faults.h, kHalt, 2);
        const std::string label =
            "halted: " + (reason.size() > 60 ? reason.substr(0, 60) + "..." : reason);
        // The reason beside the line, on the side with room for it.
        const bool left = xx > (G::kPlotLeft + G::kPlotRight) / 2;
        p.text(left ? xx - 6 : xx + 6, g_.steps.y + 16, label, 12, kHalt,
               left ? Painter::Align::right : Painter::Align::left);
    }
}

void TimelinePicture::draw_legend(Painter &p) const
{
    // A tick entry is drawn as a thin upright line, the others as a filled swatch, to match how
    // they look in the lanes.
    struct Entry {
        Rgb c;
        const char *name;
        bool tick;
    };
    // What the watch has: its two screens (the screen state's third value is never shown).
    static constexpr std::array<Entry, 16> kEntries{{
        {kWalked, "steps walked", false},
        {kCounted, "steps counted", false},
        {kHeartTrue, "heart rate true", false},
        {kHeartShown, "heart rate shown", false},
        {kConnected, "phone connected", false},
        {kAcked, "frame acknowledged", true},
        {kUnacked, "frame not acknowledged", true},
        {kSetTime, "clock set by the phone", true},
        {kScreens[0], "home face", false},
        {kScreens[1], "status screen", false},
        {kBacklight, "backlight level", false},
        {kGesture, "gesture", true},
        {kBusFault, "bus fault", false},
        {kChargerFault, "charger fault", true},
        {kLineError, "line error", true},
        {kGarbage, "garbage on the link", true},
    }};
    double xx = G::kPlotLeft, y = 832;
    for (const Entry &e : kEntries) {
        cairo_text_extents_t ext;
        // Measured at the same size as the text drawn below, or the wrapping would not fit the
        // names.
        cairo_set_font_size(p.cr(), 12);
        cairo_text_extents(p.cr(), e.name, &ext);
        const double w = 22 + ext.x_advance + 22;
        // An entry that would cross the plot's right edge starts a new row, so the legend's height
        // depends on the widths of the names in the font at hand.
        if (xx + w > G::kPlotRight) {
            xx = G::kPlotLeft;
            y += 24;
        }
        if (e.tick) {
            p.line(xx + 7, y - 12, xx + 7, y + 2, e.c, 2);
        } else {
            p.fill({xx, y - 11, 14, 12}, e.c);
        }
        p.text(xx + 20, y, e.name, 12, kInk);
        xx += w;
    }
    p.line(xx + 2, y - 12, xx + 2, y + 2, kHalt, 2);
    p.text(xx + 10, y, "halt", 12, kInk);
}

// Lets unique_ptr give back cairo's reference, so the surface is released on exceptions as well;
// ContextDeleter does the same for the drawing context.
struct SurfaceDeleter {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t *c) const { cairo_destroy(c); }
};

// Takes ownership of raw, including when it throws. The power lane is drawn on the same context
// after the picture, and just when a power file is given.
void render(const TimelinePicture &picture, cairo_surface_t *raw, const std::string &path, bool png,
            const std::string &power_csv = "", double span = 0)
{
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(raw);
    // Cairo reports a failed creation through the returned surface's status and not with a null
    // pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(path + ": " +
                                 cairo_status_to_string(cairo_surface_status(surface.get())));
    }
    {
        std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
        picture.draw(cr.get());
        if (!power_csv.empty()) {
            draw_timeline_power(cr.get(), power_csv, span, G::kPlotLeft, G::kPlotRight, G::kWidth);
        }
        // A cairo context keeps its first error and ignores later drawing, so one check after all
        // the drawing is enough.
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            throw std::runtime_error(path + ": " + cairo_status_to_string(cairo_status(cr.get())));
        }
    }
    cairo_status_t st = CAIRO_STATUS_SUCCESS;
    if (png) {
        st = cairo_surface_write_to_png(surface.get(), path.c_str());
    } else {
        // An SVG surface completes its file when it is finished, so the status is read afterwards
        // to catch write errors. The enclosed block above has already destroyed the context by
        // then.
        cairo_surface_finish(surface.get());
        st = cairo_surface_status(surface.get());
    }
    if (st != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(path + ": " + cairo_status_to_string(st));
    }
}

} // namespace

// An empty output path skips that format. The rows are read before any surface is created, so an
// unreadable rows file throws without starting an output.
void draw_timeline(const std::string &rows_csv, const std::string &events_csv,
                   const std::string &png, const std::string &svg)
{
    const TimelinePicture picture(rows_csv, events_csv);
    // The power lane, when the run metered its current, goes below the rest of the picture.
    const std::string power = timeline_power_csv(rows_csv);
    // Both formats get the same height, which grows just when there is a power file to draw.
    const int height = G::kHeight + (power.empty() ? 0 : int(TimelinePowerLane::kExtraHeight));
    const double span = picture.span();
    if (!png.empty()) {
        render(picture, cairo_image_surface_create(CAIRO_FORMAT_RGB24, G::kWidth, height), png,
               true, power, span);
    }
    if (!svg.empty()) {
        render(picture, cairo_svg_surface_create(svg.c_str(), G::kWidth, height), svg, false, power,
               span);
    }
    // Drawn once per run: the font caches cairo and fontconfig built for it go with it, so a
    // leak check of the program sees nothing left.
    cairo_debug_reset_static_data();
    // Comes after cairo's own reset, because the fonts cairo caches still hold fontconfig objects
    // until then.
    FcFini();
}

} // namespace wristsim
