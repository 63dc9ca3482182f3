/*
 * Keeps a single status line up to date on a host stream. Calls to update() are thinned out first
 * by count and then by host time; those that get through take their text from line() and overwrite
 * what is there. The width last drawn is remembered, so that a shorter text or finish() can blank
 * the rest.
 */
#include "progress.h"

#include "paced_run.h"
#include "report.h"

#include <algorithm>
#include <cmath>

namespace wristsim {

namespace {

// The host clock is read once in this many updates: a loop pass is far shorter than a redraw.
constexpr uint32_t kClockEvery = 64;

} // namespace

// A total of 0 turns drawing off, as there would be no share or time left to show.
Progress::Progress(FILE *out, uint64_t total_ns, bool enabled)
    : out_(out), total_ns_(total_ns), enabled_(enabled && total_ns > 0), start_(HostClock::now()),
      next_draw_(start_ + kFirstAfter)
{
}

Progress::~Progress()
{
    finish();
}

std::string Progress::line(uint64_t now_ns, uint64_t total_ns, double host_s, double requested)
{
    const double now_s = static_cast<double>(now_ns) / 1e9;
    const double total_s = static_cast<double>(total_ns) / 1e9;
    std::string text = format_virtual_time(now_s) + " of " + format_virtual_time(total_s);
    if (total_ns > 0) {
        char percent[16];
        std::snprintf(percent, sizeof percent, " (%.0f %%)", 100.0 * now_s / total_s);
        text += percent;
    }
    if (host_s > 0 && now_s > 0) {
        const double speed = now_s / host_s;
        char figures[160];
        std::snprintf(figures, sizeof figures, ", %.0f times real time", speed);
        text += figures;
        // With 450 reached of 600 requested, the shortfall reads 100 * (1 - 0.75) = 25 %.
        if (requested > 0 && speed < PacedFigures::kHeldShare * requested) {
            std::snprintf(figures, sizeof figures, " requested (not held, %.3g %% short)",
                          100.0 * (1.0 - speed / requested));
            text += " of " + format_speed(requested) + figures;
        }
        // At 600 s of 3600 s and 100 times real time, 30 s are left. The clamp keeps a run past
        // its total at 0.
        text += ", " + format_virtual_time(std::round(std::max(0.0, total_s - now_s) / speed)) +
                " left";
    }
    return text;
}

void Progress::update(uint64_t now_ns)
{
    if (!enabled_ || ++calls_ % kClockEvery != 0) {
        return;
    }
    const HostClock::time_point now = HostClock::now();
    if (now < next_draw_) {
        return;
    }
    next_draw_ = now + kRedrawEvery;
    const double host_s = std::chrono::duration<double>(now - start_).count();
    const std::string text = "wristsim: " + line(now_ns, total_ns_, host_s, requested_);
    // Blanks over what a longer line before left.
    const size_t pad = drawn_ > text.size() ? drawn_ - text.size() : 0;
    // The carriage return goes back to the line's start, and the empty string padded to a width
    // prints just the blanks.
    std::fprintf(out_, "\r%s%*s", text.c_str(), static_cast<int>(pad), "");
    std::fflush(out_);
    drawn_ = text.size();
}

void Progress::finish()
{
    if (drawn_ > 0) {
        std::fprintf(out_, "\r%*s\r", static_cast<int>(drawn_), "");
        std::fflush(out_);
        drawn_ = 0;
    }
    enabled_ = false;
}

} // namespace wristsim
