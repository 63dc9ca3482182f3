/*
 * Supplies infrared and red light levels and the true heart rate for a virtual time, either
 * synthesised from a rate profile or interpolated from a recording. The synthetic path integrates
 * the profile into a beat count, whose fraction is the phase within the beat, then adds breathing,
 * motion and noise to the resulting dips. Beat counts are stored per profile point, so the two
 * vectors must keep equal length and order whenever the profile changes.
 */
#include "ppg_source.h"

#include <cmath>
#include <stdexcept>

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNsPerSecond = 1e9;
constexpr double kSecondsPerMinute = 60.0;

// One beat's blood volume over its phase 0..1: a steep systolic rise and a smaller reflected
// (dicrotic) wave, each a Gaussian bump.
constexpr double kSystoleAt = 0.15, kSystoleWidth = 0.07;
constexpr double kDicroticAt = 0.45, kDicroticWidth = 0.10;

// Peaks at 1 when phase equals at and falls to about 0.61 one width away.
double bump(double phase, double at, double width)
{
    const double d = (phase - at) / width;
    return std::exp(-0.5 * d * d);
}

} // namespace

SyntheticPulse::SyntheticPulse(PulseConfig config)
    : config_(std::move(config)), gauss_(config_.seed, GaussianNoise::kLight)
{
    if (config_.profile.empty()) {
        throw std::invalid_argument("a heart-rate profile needs at least one point");
    }
    if (config_.noise_step_ns == 0) {
        throw std::invalid_argument("noise grid must be positive");
    }
    // Beats count from the first profile point, so a beat begins exactly there.
    beats_at_point_.push_back(0.0);
    for (size_t i = 0; i < config_.profile.size(); i++) {
        const RatePoint &p = config_.profile[i];
        if (p.bpm < 0.0 || (i > 0 && p.t_ns < config_.profile[i - 1].t_ns)) {
            throw std::invalid_argument("profile points must be in time order, rates not negative");
        }
        if (i > 0) {
            const RatePoint &q = config_.profile[i - 1];
            const double minutes = double(p.t_ns - q.t_ns) / kNsPerSecond / kSecondsPerMinute;
            // The rate is linear between points, so the mean of both ends is exact: 60 to 120 bpm
            // over one minute adds 90 beats.
            beats_at_point_.push_back(beats_at_point_.back() + 0.5 * (p.bpm + q.bpm) * minutes);
        }
    }
}

double SyntheticPulse::true_rate_bpm(uint64_t t_ns) const
{
    const std::vector<RatePoint> &p = config_.profile;
    if (t_ns <= p.front().t_ns) {
        return p.front().bpm;
    }
    for (size_t i = 1; i < p.size(); i++) {
        if (t_ns < p[i].t_ns) {
            // t_ns is at or past the previous point and before this one, so points sharing a time
            // cannot cause a division by zero.
            const double f = double(t_ns - p[i - 1].t_ns) / double(p[i].t_ns - p[i - 1].t_ns);
            return p[i - 1].bpm + f * (p[i].bpm - p[i - 1].bpm);
        }
    }
    return p.back().bpm;
}

double SyntheticPulse::beats(uint64_t t_ns) const
{
    const std::vector<RatePoint> &p = config_.profile;
    if (t_ns <= p.front().t_ns) {
        // Two products are subtracted because t_ns minus the later point time would wrap as
        // unsigned. The result is negative before the first point: at 60 bpm, one minute earlier
        // gives -60.
        return beats_at_point_.front() +
               (p.front().bpm * double(t_ns) / kNsPerSecond / kSecondsPerMinute -
                p.front().bpm * double(p.front().t_ns) / kNsPerSecond / kSecondsPerMinute);
    }
    size_t i = 0;
    while (i + 1 < p.size() && p[i + 1].t_ns <= t_ns) {
        i++;
    }
    const double minutes = double(t_ns - p[i].t_ns) / kNsPerSecond / kSecondsPerMinute;
    // Past the last point this equals that point's rate, so the beats go on growing at a constant
    // pace.
    const double rate = true_rate_bpm(t_ns);
    return beats_at_point_[i] + 0.5 * (p[i].bpm + rate) * minutes;
}

void SyntheticPulse::set_live_rate(uint64_t t_ns, double bpm, uint64_t ramp_ns)
{
    if (bpm < 0.0) {
        throw std::invalid_argument("a heart rate is not negative");
    }
    // Both values must be read before the loop below drops the points they are computed from.
    const double now_bpm = true_rate_bpm(t_ns);
    const double now_beats = beats(t_ns);
    std::vector<RatePoint> &p = config_.profile;
    while (!p.empty() && p.back().t_ns >= t_ns) {
        p.pop_back();
        beats_at_point_.pop_back();
    }
    // The new profile starts from the rate and the beat count it has now.
    p.push_back({t_ns, now_bpm});
    beats_at_point_.push_back(now_beats);
    const double minutes = double(ramp_ns) / kNsPerSecond / kSecondsPerMinute;
    p.push_back({t_ns + ramp_ns, bpm});
    // Going from 72 to 120 bpm over 10 s adds 16 beats; a zero ramp adds none.
    beats_at_point_.push_back(now_beats + 0.5 * (now_bpm + bpm) * minutes);
}

double SyntheticPulse::noise(uint64_t t_ns)
{
    const uint64_t index = t_ns / config_.noise_step_ns;
    if (!noise_valid_ || index != noise_index_) {
        noise_index_ = index;
        noise_valid_ = true;
        noise_value_ = gauss_.at(index, 0);
    }
    return noise_value_ * config_.noise;
}

PpgReading SyntheticPulse::at(uint64_t t_ns)
{
    const double t = double(t_ns) / kNsPerSecond;
    const double b = beats(t_ns);
    // floor rather than truncation keeps the phase in range for negative counts: -0.25 gives 0.75.
    const double phase = b - std::floor(b);
    const double volume = bump(phase, kSystoleAt, kSystoleWidth) +
                          config_.dicrotic_ratio * bump(phase, kDicroticAt, kDicroticWidth);
    double light = config_.dc_level - config_.pulse_amplitude * volume +
                   config_.respiration_amplitude * std::sin(2.0 * kPi * config_.respiration_hz * t);
    // Overlapping artefacts add up, and each sine starts at zero so its onset makes no jump.
    for (const MotionArtefact &m : config_.motion) {
        if (t_ns >= m.start_ns && t_ns < m.end_ns) {
            const double local = double(t_ns - m.start_ns) / kNsPerSecond;
            light += m.amplitude * std::sin(2.0 * kPi * m.frequency_hz * local);
        }
    }
    light += noise(t_ns);
    // Red is scaled from the finished infrared value, so noise and motion appear in both channels
    // in proportion.
    return {light, light * config_.red_ratio};
}

CsvPpgSource::CsvPpgSource(PpgRecording recording, std::optional<double> rate_bpm)
    : rec_(std::move(recording)), rate_bpm_(rate_bpm)
{
    if (rec_.size() == 0) {
        throw std::invalid_argument("empty recording");
    }
}

uint64_t CsvPpgSource::duration_ns() const
{
    return static_cast<uint64_t>(std::llround((rec_.t.back() - rec_.t.front()) * kNsPerSecond));
}

double CsvPpgSource::true_rate_bpm(uint64_t) const
{
    // Zero stands for a recording without a known rate.
    return rate_bpm_.value_or(0.0);
}

PpgReading CsvPpgSource::at(uint64_t t_ns)
{
    const double t = rec_.t.front() + double(t_ns) / kNsPerSecond;
    const size_t n = rec_.size();
    // The first value serves a single-sample recording and time 0, which both skip the branches
    // below.
    double ir = rec_.ir.front();
    if (n > 1 && t >= rec_.t.back()) {
        ir = rec_.ir.back();
    } else if (n > 1 && t > rec_.t.front()) {
        // The cursor speeds up forward replay; a step back in time searches again from the start.
        if (cursor_ + 1 >= n || rec_.t[cursor_] > t) {
            cursor_ = 0;
        }
        while (rec_.t[cursor_ + 1] < t) {
            cursor_++;
        }
        const size_t i = cursor_;
        const double f = (t - rec_.t[i]) / (rec_.t[i + 1] - rec_.t[i]);
        ir = rec_.ir[i] + f * (rec_.ir[i + 1] - rec_.ir[i]);
    }
    return {ir, ir};
}

} // namespace sim
