// What the accelerometer feels: the acceleration vector in the sensor's own frame (m/s^2, the
// specific force, so a chip lying still face up reads +1 g on z) at a virtual time, and how many
// steps the wearer truly took up to then.
#pragma once

#include "accel_csv.h"
#include "gaussian_noise.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

constexpr double kStandardGravity = 9.80665; // m/s^2

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

class AccelSource {
  public:
    virtual ~AccelSource() = default;
    // Queried in non-decreasing time by the chip model; a query back in time is allowed.
    virtual Vec3 at(uint64_t t_ns) = 0;
    virtual uint64_t true_steps(uint64_t t_ns) const = 0;
};

// A wearer at rest, walking or running, in activity segments; rest outside them.
struct ActivitySegment {
    enum class Kind { rest, walk, run };
    Kind kind = Kind::rest;
    uint64_t start_ns = 0;
    uint64_t end_ns = 0;
    double cadence_hz = 0.0; // steps per second (walk and run)
    double bounce_ms2 = 0.0; // peak of the per-step acceleration along the vertical
    double swing_ms2 = 0.0;  // peak of the arm swing (one cycle per two steps), horizontal
};

struct WalkerConfig {
    Vec3 up{0.0, 0.0, 1.0};              // the vertical as a direction in the sensor frame
    double noise_ms2 = 0.05;             // standard deviation of the noise on each axis
    uint64_t noise_step_ns = 20'000'000; // the noise holds its value over this grid
    uint64_t seed = 1;
    std::vector<ActivitySegment> segments; // in time order, not overlapping
};

// Defaults of the two gaits, chosen to resemble a wrist: a walk's step bounce and arm swing, and
// the harder impacts of running.
ActivitySegment walking(uint64_t start_ns, uint64_t end_ns, double cadence_hz);
ActivitySegment running(uint64_t start_ns, uint64_t end_ns, double cadence_hz);

class SyntheticWalker : public AccelSource {
  public:
    explicit SyntheticWalker(WalkerConfig config);
    Vec3 at(uint64_t t_ns) override;
    // Completed steps: one per peak of the step bounce.
    uint64_t true_steps(uint64_t t_ns) const override;
    // Live control: from t_ns on the wearer does `kind` at `cadence_hz` (the gait's defaults)
    // until the next call, and the configured segments no longer apply. Calls come in time order.
    void set_live_activity(uint64_t t_ns, ActivitySegment::Kind kind, double cadence_hz);
    // The walk or run in force at t_ns; nullptr while the wearer rests.
    const ActivitySegment *activity_at(uint64_t t_ns) const;

  private:
    Vec3 noise(uint64_t t_ns);

    WalkerConfig config_;
    bool live_ = false;
    uint64_t live_from_ns_ = 0;                  // the first live change
    uint64_t live_last_ns_ = 0;                  // the latest one
    std::vector<ActivitySegment> live_segments_; // walks and runs since live_from_ns_
    Vec3 up_, forward_;
    GaussianNoise gauss_;
    uint64_t noise_index_ = 0; // grid index of noise_value_
    bool noise_valid_ = false;
    Vec3 noise_value_;
};

// Replay of a recording, linearly interpolated, time 0 at the first sample; the first and last
// values hold outside it. The truth, if given, is spread evenly over the recording.
class CsvAccelSource : public AccelSource {
  public:
    explicit CsvAccelSource(AccelRecording recording, std::optional<uint64_t> steps_true = {});
    Vec3 at(uint64_t t_ns) override;
    uint64_t true_steps(uint64_t t_ns) const override;
    uint64_t duration_ns() const;

  private:
    AccelRecording rec_;
    std::optional<uint64_t> steps_true_;
    size_t cursor_ = 0; // interval of the last query, so sequential replay stays O(1)
};

} // namespace sim
