// What the pulse sensor sees: the light its photodiode collects from the infrared and red LEDs at
// a virtual time, as 16-bit full-scale counts at the chip's reference LED current, and the heart
// rate the wearer truly has then. More blood under the sensor absorbs more light, so each beat is
// a dip in the counts.
#pragma once

#include "gaussian_noise.h"
#include "ppg_csv.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

struct PpgReading {
    double ir = 0.0, red = 0.0; // counts at 16-bit resolution
};

class PpgSource {
  public:
    virtual ~PpgSource() = default;
    // Queried in non-decreasing time by the chip model; a query back in time is allowed.
    virtual PpgReading at(uint64_t t_ns) = 0;
    virtual double true_rate_bpm(uint64_t t_ns) const = 0;
};

// A point of the heart-rate profile; the rate is linear between points and held outside them.
struct RatePoint {
    uint64_t t_ns = 0;
    double bpm = 0.0;
};

// The wrist moving: an oscillation of the light level while the segment lasts.
struct MotionArtefact {
    uint64_t start_ns = 0, end_ns = 0;
    double amplitude = 0.0; // counts
    double frequency_hz = 0.0;
};

struct PulseConfig {
    std::vector<RatePoint> profile{{0, 72.0}}; // in time order
    double dc_level = 40000.0;                 // counts with no pulse
    double pulse_amplitude = 400.0;            // depth of the systolic dip, counts
    double dicrotic_ratio = 0.35; // the reflected wave's depth relative to the systolic one
    double respiration_hz = 0.25; // baseline wander of breathing
    double respiration_amplitude = 150.0;
    double red_ratio = 0.6; // red light relative to infrared
    std::vector<MotionArtefact> motion;
    double noise = 10.0;                 // standard deviation, counts
    uint64_t noise_step_ns = 20'000'000; // the noise holds its value over this grid
    uint64_t seed = 1;
};

class SyntheticPulse : public PpgSource {
  public:
    explicit SyntheticPulse(PulseConfig config);
    PpgReading at(uint64_t t_ns) override;
    double true_rate_bpm(uint64_t t_ns) const override;
    // Beats completed by t: the integral of the rate.
    double beats(uint64_t t_ns) const;
    // Live control: from t_ns the rate moves linearly to `bpm` over `ramp_ns` and holds there; the
    // profile's later points are dropped. The beats keep their phase across the change.
    void set_live_rate(uint64_t t_ns, double bpm, uint64_t ramp_ns);
    // The rate the profile ends at: where the pulse is heading.
    double target_rate_bpm() const { return config_.profile.back().bpm; }

  private:
    double noise(uint64_t t_ns);

    PulseConfig config_;
    std::vector<double> beats_at_point_; // beats completed at each profile point
    GaussianNoise gauss_;
    uint64_t noise_index_ = 0;
    bool noise_valid_ = false;
    double noise_value_ = 0.0;
};

// Replay of a recording of the infrared channel, linearly interpolated, time 0 at the first
// sample; the first and last values hold outside it. Red follows infrared. The true rate, if
// known, is the recording's reference mean.
class CsvPpgSource : public PpgSource {
  public:
    explicit CsvPpgSource(PpgRecording recording, std::optional<double> rate_bpm = {});
    PpgReading at(uint64_t t_ns) override;
    double true_rate_bpm(uint64_t t_ns) const override;
    uint64_t duration_ns() const;

  private:
    PpgRecording rec_;
    std::optional<double> rate_bpm_;
    size_t cursor_ = 0;
};

} // namespace sim
