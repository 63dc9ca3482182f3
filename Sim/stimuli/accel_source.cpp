/*
 * Supplies an acceleration vector and a true step count for a virtual time, either synthesised
 * from walk and run segments or interpolated from a recording. The synthetic path sums gravity
 * along the vertical, the bounce and swing of the active segment, and noise held over a time grid.
 * Configured segments apply until the first live change; from then on the live list alone decides
 * the motion, while steps taken before it still count. Both at() methods update a cache or cursor,
 * so concurrent queries of one object need a lock.
 */
#include "accel_source.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNsPerSecond = 1e9;

Vec3 scaled(const Vec3 &v, double k)
{
    return {v.x * k, v.y * k, v.z * k};
}

Vec3 sum(const Vec3 &a, const Vec3 &b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vec3 unit(const Vec3 &v)
{
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The negated test also rejects a NaN length, which n <= 0.0 would let through.
    if (!(n > 0.0)) {
        throw std::invalid_argument("the vertical must be a non-zero vector");
    }
    return scaled(v, 1.0 / n);
}

// A horizontal direction: the sensor axis least aligned with the vertical, made perpendicular.
Vec3 perpendicular(const Vec3 &up)
{
    Vec3 axis{1.0, 0.0, 0.0};
    // Checking x alone is enough: unless it is the largest component its square is at most one
    // half, so removing the vertical part leaves a vector well away from zero for unit() to
    // divide.
    if (std::fabs(up.x) > std::fabs(up.y) && std::fabs(up.x) > std::fabs(up.z)) {
        axis = {0.0, 1.0, 0.0};
    }
    const double d = axis.x * up.x + axis.y * up.y + axis.z * up.z;
    return unit(sum(axis, scaled(up, -d)));
}

} // namespace

ActivitySegment walking(uint64_t start_ns, uint64_t end_ns, double cadence_hz)
{
    return {ActivitySegment::Kind::walk, start_ns, end_ns, cadence_hz, 7.0, 3.0};
}

ActivitySegment running(uint64_t start_ns, uint64_t end_ns, double cadence_hz)
{
    return {ActivitySegment::Kind::run, start_ns, end_ns, cadence_hz, 12.0, 6.0};
}

// Members initialise in declaration order, which matters here: up_ reads the moved-in config_, and
// forward_ reads up_.
SyntheticWalker::SyntheticWalker(WalkerConfig config)
    : config_(std::move(config)), up_(unit(config_.up)), forward_(perpendicular(up_)),
      gauss_(config_.seed, GaussianNoise::kAcceleration)
{
    if (config_.noise_step_ns == 0) {
        throw std::invalid_argument("noise grid must be positive");
    }
    for (size_t i = 0; i < config_.segments.size(); i++) {
        const ActivitySegment &s = config_.segments[i];
        // Touching segments pass, since a start may equal the previous end.
        if (s.end_ns < s.start_ns || (i > 0 && s.start_ns < config_.segments[i - 1].end_ns)) {
            throw std::invalid_argument("activity segments must be ordered and not overlap");
        }
        if (s.kind != ActivitySegment::Kind::rest && !(s.cadence_hz > 0.0)) {
            throw std::invalid_argument("a walk or run needs a positive cadence");
        }
    }
}

namespace {

// Whole steps of the walks and runs among `segments` up to t_ns, none counted from `cut_ns` on.
uint64_t steps_of(const std::vector<ActivitySegment> &segments, uint64_t t_ns, uint64_t cut_ns)
{
    // Each segment contributes its whole steps; a bout's partial step at its end is not taken.
    uint64_t steps = 0;
    for (const ActivitySegment &s : segments) {
        if (s.kind == ActivitySegment::Kind::rest || t_ns <= s.start_ns || cut_ns <= s.start_ns) {
            continue;
        }
        // Taking the minimum keeps a finished bout's count fixed as time goes on.
        const uint64_t until = std::min({t_ns, s.end_ns, cut_ns});
        // The bounce peaks at half steps: a step is complete half a cycle after it began.
        const double cycles = s.cadence_hz * double(until - s.start_ns) / kNsPerSecond;
        // At 2 Hz, 0.2 s is 0.4 cycles and gives 0 steps, 0.25 s is 0.5 cycles and gives 1, and a
        // full second gives 2.
        steps += static_cast<uint64_t>(std::floor(cycles + 0.5));
    }
    return steps;
}

// The end is exclusive, so where two segments touch only the later one matches, and a zero-length
// segment never does.
const ActivitySegment *moving_at(const std::vector<ActivitySegment> &segments, uint64_t t_ns)
{
    for (const ActivitySegment &s : segments) {
        if (s.kind != ActivitySegment::Kind::rest && t_ns >= s.start_ns && t_ns < s.end_ns) {
            return &s;
        }
    }
    return nullptr;
}

} // namespace

uint64_t SyntheticWalker::true_steps(uint64_t t_ns) const
{
    if (!live_) {
        return steps_of(config_.segments, t_ns, UINT64_MAX);
    }
    // Configured walks are cut at the first live change: one at 2 Hz from 0, cut at 10.2 s, stays
    // at 20 steps while the live bouts add theirs.
    return steps_of(config_.segments, t_ns, live_from_ns_) +
           steps_of(live_segments_, t_ns, UINT64_MAX);
}

const ActivitySegment *SyntheticWalker::activity_at(uint64_t t_ns) const
{
    if (live_ && t_ns >= live_from_ns_) {
        return moving_at(live_segments_, t_ns);
    }
    return moving_at(config_.segments, t_ns);
}

void SyntheticWalker::set_live_activity(uint64_t t_ns, ActivitySegment::Kind kind,
                                        double cadence_hz)
{
    if (kind != ActivitySegment::Kind::rest && !(cadence_hz > 0.0)) {
        throw std::invalid_argument("a walk or run needs a positive cadence");
    }
    if (live_ && t_ns < live_last_ns_) {
        throw std::invalid_argument("live activity must not go back in time");
    }
    // Set by the first call only, because true_steps() and activity_at() use this time as the
    // border between the configured and live segments.
    if (!live_) {
        live_ = true;
        live_from_ns_ = t_ns;
    }
    live_last_ns_ = t_ns;
    // Ends the bout still open; after a rest the last end already lies at or before t_ns and must
    // stay.
    if (!live_segments_.empty() && live_segments_.back().end_ns > t_ns) {
        live_segments_.back().end_ns = t_ns;
    }
    // Rest adds no segment, as a gap in the list already reads as rest.
    if (kind == ActivitySegment::Kind::walk) {
        live_segments_.push_back(walking(t_ns, UINT64_MAX, cadence_hz));
    } else if (kind == ActivitySegment::Kind::run) {
        live_segments_.push_back(running(t_ns, UINT64_MAX, cadence_hz));
    }
}

Vec3 SyntheticWalker::noise(uint64_t t_ns)
{
    const uint64_t index = t_ns / config_.noise_step_ns;
    // The flag is needed because index 0 equals the initial noise_index_, so the first grid cell
    // would otherwise keep the zero vector.
    if (!noise_valid_ || index != noise_index_) {
        noise_index_ = index;
        noise_valid_ = true;
        noise_value_ = {gauss_.at(index, 0), gauss_.at(index, 1), gauss_.at(index, 2)};
    }
    return scaled(noise_value_, config_.noise_ms2);
}

Vec3 SyntheticWalker::at(uint64_t t_ns)
{
    Vec3 a = scaled(up_, kStandardGravity);
    const ActivitySegment *active = activity_at(t_ns);
    if (active != nullptr) {
        // Per-segment phase, so each bout starts at the bottom of its first step.
        const double local = active->cadence_hz * double(t_ns - active->start_ns) / kNsPerSecond;
        const double bounce = -active->bounce_ms2 * std::cos(2.0 * kPi * local);
        // Half the bounce's frequency, so the arm swings forward on one step and back on the next.
        const double swing = active->swing_ms2 * std::sin(kPi * local);
        a = sum(a, sum(scaled(up_, bounce), scaled(forward_, swing)));
    }
    return sum(a, noise(t_ns));
}

CsvAccelSource::CsvAccelSource(AccelRecording recording, std::optional<uint64_t> steps_true)
    : rec_(std::move(recording)), steps_true_(steps_true)
{
    if (rec_.size() == 0) {
        throw std::invalid_argument("empty recording");
    }
}

uint64_t CsvAccelSource::duration_ns() const
{
    return static_cast<uint64_t>(std::llround((rec_.t.back() - rec_.t.front()) * kNsPerSecond));
}

Vec3 CsvAccelSource::at(uint64_t t_ns)
{
    const double t = rec_.t.front() + double(t_ns) / kNsPerSecond;
    const size_t n = rec_.size();
    if (n == 1 || t <= rec_.t.front()) {
        return {rec_.x.front(), rec_.y.front(), rec_.z.front()};
    }
    if (t >= rec_.t.back()) {
        return {rec_.x.back(), rec_.y.back(), rec_.z.back()};
    }
    // A query earlier than the cached interval restarts the search from the first sample.
    if (cursor_ + 1 >= n || rec_.t[cursor_] > t) {
        cursor_ = 0;
    }
    // Stops before the end of the vector, because t is below the last sample time here.
    while (rec_.t[cursor_ + 1] < t) {
        cursor_++;
    }
    const size_t i = cursor_;
    // With samples at 0.00 and 0.02 s, t = 0.005 gives 0.25. Strictly increasing times keep the
    // divisor above zero.
    const double f = (t - rec_.t[i]) / (rec_.t[i + 1] - rec_.t[i]);
    return {rec_.x[i] + f * (rec_.x[i + 1] - rec_.x[i]),
            rec_.y[i] + f * (rec_.y[i + 1] - rec_.y[i]),
            rec_.z[i] + f * (rec_.z[i + 1] - rec_.z[i])};
}

uint64_t CsvAccelSource::true_steps(uint64_t t_ns) const
{
    if (!steps_true_) {
        return 0;
    }
    const uint64_t span = duration_ns();
    // Returning here for a zero span, as with a single sample, also avoids the division by zero
    // below.
    if (span == 0 || t_ns >= span) {
        return *steps_true_;
    }
    // Truncates to whole steps: 100 steps over 10 s give 25 at 2.55 s.
    return static_cast<uint64_t>(double(*steps_true_) * double(t_ns) / double(span));
}

} // namespace sim
