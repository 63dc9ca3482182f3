// wristlab: runs the watch's own algorithms on recorded data.
//   wristlab steps FILE [--units ms2|g|counts] [--detector default|validated]
//                       [--speed S] [--scale A]
// reads a CSV naming the columns t,x,y,z, turns each sample into the accelerometer's register
// counts, and runs the firmware's driver and a step detector (the watch's own unless --detector
// says otherwise) on the chip's schedule: bursts of 32 samples, then detection passes while 38 or
// more magnitudes wait. --speed and --scale perturb the recording first, to see how a detector
// holds up on movement a little unlike the recordings it was tuned on: --speed S plays it S times
// as fast (0.8: the same movement, slower, over 1.25 times as long; linear interpolation), --scale
// A multiplies each axis's movement about the axis's mean over the recording by A (gravity stays).
//   wristlab hr FILE [--estimator default|validated]
// reads a CSV naming the columns t,ir (infrared counts), drains it through the firmware's
// pulse-sensor driver in FIFO reads of 15 samples into the driver's own 240-sample buffer, and
// runs a heart-rate estimator (the watch's own unless --estimator says otherwise) on every full
// buffer.
#include "detectors.h"
#include "estimators.h"
#include "firmware_bus.h"

#include "ADXL345.h"
#include "MAX30100.h"
#include "accel_csv.h"
#include "ppg_csv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kSamplePeriodS = 1.0 / DATA_RATE;
constexpr double kSameRateTolerance = 1e-6; // seconds, between a file's interval and 20 ms
constexpr double kMs2PerG = 9.81;           // the firmware's own g
constexpr double kCountsPerG = 256.0;
constexpr long kMinCount = -512, kMaxCount = 511;
constexpr uint8_t kPassThreshold = 38;
constexpr size_t kFifoReadSamples = 15; // the sensor's almost-full level
constexpr double kMaxIr = 65535.0;

enum class Units { ms2, g, counts };

int usage(const char *why)
{
    std::fprintf(stderr,
                 "wristlab: %s\nusage: wristlab steps FILE [--units ms2|g|counts] "
                 "[--detector default|validated] [--speed S] [--scale A]\n"
                 "       wristlab hr FILE [--estimator default|validated]\n",
                 why);
    return 2;
}

// The recording on the 50 Hz grid from its first instant, linearly interpolated where the
// file's own rate differs.
sim::AccelRecording on_sample_grid(const sim::AccelRecording &in)
{
    bool regular = true;
    for (size_t i = 1; i < in.size() && regular; i++) {
        regular = std::fabs((in.t[i] - in.t[i - 1]) - kSamplePeriodS) < kSameRateTolerance;
    }
    if (regular) {
        return in;
    }
    sim::AccelRecording out;
    size_t i = 0;
    for (size_t n = 0;; n++) {
        const double t = in.t.front() + double(n) * kSamplePeriodS;
        if (t > in.t.back() + kSameRateTolerance) {
            break;
        }
        while (i + 1 < in.size() && in.t[i + 1] < t) {
            i++;
        }
        double x = in.x[i], y = in.y[i], z = in.z[i];
        if (i + 1 < in.size() && t > in.t[i]) {
            const double f = std::min(1.0, (t - in.t[i]) / (in.t[i + 1] - in.t[i]));
            x += f * (in.x[i + 1] - in.x[i]);
            y += f * (in.y[i + 1] - in.y[i]);
            z += f * (in.z[i + 1] - in.z[i]);
        }
        out.t.push_back(t);
        out.x.push_back(x);
        out.y.push_back(y);
        out.z.push_back(z);
    }
    return out;
}

// The recording played `speed` times as fast, on the 50 Hz grid (linear interpolation), each
// axis's movement about its mean scaled by `scale`.
sim::AccelRecording perturbed(const sim::AccelRecording &in, double speed, double scale)
{
    if (in.size() < 2 || (speed == 1.0 && scale == 1.0)) {
        return in;
    }
    sim::AccelRecording out;
    const double last = double(in.size() - 1);
    for (size_t n = 0;; n++) {
        const double at = double(n) * speed; // position in the input's samples
        if (at > last + 1e-9) {
            break;
        }
        const size_t i = std::min(static_cast<size_t>(at), in.size() - 2);
        const double f = at - double(i);
        out.t.push_back(in.t.front() + double(n) * kSamplePeriodS);
        out.x.push_back(in.x[i] + f * (in.x[i + 1] - in.x[i]));
        out.y.push_back(in.y[i] + f * (in.y[i + 1] - in.y[i]));
        out.z.push_back(in.z[i] + f * (in.z[i + 1] - in.z[i]));
    }
    if (scale != 1.0) {
        for (std::vector<double> *axis : {&out.x, &out.y, &out.z}) {
            double mean = 0.0;
            for (double v : *axis) {
                mean += v;
            }
            mean /= double(axis->size());
            for (double &v : *axis) {
                v = mean + scale * (v - mean);
            }
        }
    }
    return out;
}

int to_count(double a, Units units)
{
    double counts = a;
    if (units == Units::ms2) {
        counts = a * kCountsPerG / kMs2PerG;
    } else if (units == Units::g) {
        counts = a * kCountsPerG;
    }
    return static_cast<int>(std::clamp(std::lround(counts), kMinCount, kMaxCount));
}

// The shortest decimal text that reads back as the same float.
std::string float_text(float v)
{
    char text[32];
    for (int digits = 6; digits <= 9; digits++) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(v));
        if (std::strtof(text, nullptr) == v) {
            break;
        }
    }
    return text;
}

int run_steps(const std::string &path, Units units, const wristlab::StepDetector &detector,
              double speed, double scale)
{
    sim::AccelRecording rec;
    try {
        rec = perturbed(on_sample_grid(sim::read_accel_csv_file(path)), speed, scale);
    } catch (const sim::AccelCsvError &e) {
        std::fprintf(stderr, "wristlab: %s: %s\n", path.c_str(), e.what());
        return 1;
    }

    std::vector<wristlab::SampleBytes> samples;
    samples.reserve(rec.size());
    for (size_t i = 0; i < rec.size(); i++) {
        samples.push_back(wristlab::encode_sample(
            to_count(rec.x[i], units), to_count(rec.y[i], units), to_count(rec.z[i], units)));
    }

    I2C_HandleTypeDef bus{};
    UART_HandleTypeDef uart{};
    wristlab::serve_samples(nullptr);
    if (ADXL345_Init(&acc, &bus) != 0) {
        std::fprintf(stderr, "wristlab: the driver's start-up failed\n");
        return 1;
    }
    wristlab::serve_samples(&samples);
    uint64_t passes = 0;
    for (size_t burst = 0; burst < samples.size(); burst += FIFO_SAMPLES) {
        const size_t n = std::min<size_t>(FIFO_SAMPLES, samples.size() - burst);
        for (size_t i = 0; i < n; i++) {
            (void)ADXL345_ReadAccelerations(&acc);
        }
        while (acc.length >= kPassThreshold) {
            (void)detector.process(&acc, uart, 0);
            passes++;
        }
    }

    std::printf("{\"samples\": %zu, \"passes\": %llu, \"steps\": %lu, \"distance_m\": %s}\n",
                wristlab::samples_served(), static_cast<unsigned long long>(passes),
                static_cast<unsigned long>(acc.step_number), float_text(acc.distance).c_str());
    return 0;
}

// Infrared counts on the 50 Hz grid from the recording's first instant, linearly interpolated
// where the file's own rate differs, rounded and kept within 16 bits.
std::vector<uint16_t> pulse_on_sample_grid(const sim::PpgRecording &in)
{
    bool regular = true;
    for (size_t i = 1; i < in.size() && regular; i++) {
        regular = std::fabs((in.t[i] - in.t[i - 1]) - kSamplePeriodS) < kSameRateTolerance;
    }
    auto count = [](double ir) {
        return static_cast<uint16_t>(std::lround(std::clamp(ir, 0.0, kMaxIr)));
    };
    std::vector<uint16_t> out;
    if (regular) {
        for (double ir : in.ir) {
            out.push_back(count(ir));
        }
        return out;
    }
    size_t i = 0;
    for (size_t n = 0;; n++) {
        const double t = in.t.front() + double(n) * kSamplePeriodS;
        if (t > in.t.back() + kSameRateTolerance) {
            break;
        }
        while (i + 1 < in.size() && in.t[i + 1] < t) {
            i++;
        }
        double ir = in.ir[i];
        if (i + 1 < in.size() && t > in.t[i]) {
            const double f = std::min(1.0, (t - in.t[i]) / (in.t[i + 1] - in.t[i]));
            ir += f * (in.ir[i + 1] - in.ir[i]);
        }
        out.push_back(count(ir));
    }
    return out;
}

int run_hr(const std::string &path, const wristlab::HeartRateEstimator &estimator)
{
    std::vector<uint16_t> samples;
    try {
        samples = pulse_on_sample_grid(sim::read_ppg_csv_file(path));
    } catch (const sim::PpgCsvError &e) {
        std::fprintf(stderr, "wristlab: %s: %s\n", path.c_str(), e.what());
        return 1;
    }

    I2C_HandleTypeDef bus{};
    if (MAX30100_Init(&max, &bus) != 0) {
        std::fprintf(stderr, "wristlab: the driver's start-up failed\n");
        return 1;
    }
    std::string windows;
    for (size_t first = 0; first < samples.size(); first += kFifoReadSamples) {
        const size_t n = std::min(kFifoReadSamples, samples.size() - first);
        for (size_t i = 0; i < n; i++) {
            wristlab::pulse_fifo_push(samples[first + i]);
        }
        (void)MAX30100_ReadHR(&max);
        if (max.of == 1) {
            // The loop's estimate branch: the chain hands its buffers on and frees the last.
            float *data = estimator.filter_dc(&max);
            float *new_data = estimator.filter_mov_mean(data);
            estimator.find_bpm(&max, new_data);
            max.of = 0;
            windows += windows.empty() ? "" : ", ";
            windows += "{\"heart_rate\": " + float_text(max.heart_rate) +
                       ", \"peaks_found\": " + std::to_string(max.peaks_found) +
                       ", \"mins_found\": " + std::to_string(max.mins_found) + "}";
        }
    }
    std::printf("{\"estimator\": \"%s\", \"samples\": %zu, \"windows\": [%s], "
                "\"hourly_avg\": %lu, \"hourly_counter\": %u}\n",
                estimator.name(), wristlab::pulse_samples_served(), windows.c_str(),
                static_cast<unsigned long>(max.hourly_avg), unsigned(max.hourly_counter));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usage("no command");
    }
    if (args[0] == "hr") {
        std::string file;
        const wristlab::HeartRateEstimator *estimator = &wristlab::kHeartRateEstimators[0];
        for (size_t i = 1; i < args.size(); i++) {
            if (args[i] == "--estimator" || args[i].rfind("--estimator=", 0) == 0) {
                std::string name;
                if (args[i] != "--estimator") {
                    name = args[i].substr(12);
                } else if (i + 1 < args.size()) {
                    name = args[++i];
                } else {
                    return usage("--estimator needs a value");
                }
                estimator = nullptr;
                for (const wristlab::HeartRateEstimator &e : wristlab::kHeartRateEstimators) {
                    if (name == e.name()) {
                        estimator = &e;
                    }
                }
                if (estimator == nullptr) {
                    return usage(
                        ("estimator must be default or validated, not '" + name + "'").c_str());
                }
            } else if (args[i].rfind("--", 0) == 0) {
                return usage(("unknown option '" + args[i] + "'").c_str());
            } else if (file.empty()) {
                file = args[i];
            } else {
                return usage("hr takes one file");
            }
        }
        if (file.empty()) {
            return usage("no file");
        }
        return run_hr(file, *estimator);
    }
    if (args[0] != "steps") {
        return usage(("unknown command '" + args[0] + "'").c_str());
    }
    std::string file;
    Units units = Units::ms2;
    const wristlab::StepDetector *detector = &wristlab::kStepDetectors[0];
    double speed = 1.0, scale = 1.0;
    for (size_t i = 1; i < args.size(); i++) {
        std::string value;
        if (args[i] == "--speed" || args[i] == "--scale") {
            const bool is_speed = args[i] == "--speed";
            char *end = nullptr;
            const double v = i + 1 < args.size() ? std::strtod(args[i + 1].c_str(), &end) : 0.0;
            if (end == nullptr || *end != '\0' || !(v >= 0.01 && v <= 10.0)) {
                return usage((args[i] + " needs a number from 0.01 to 10").c_str());
            }
            (is_speed ? speed : scale) = v;
            i++;
            continue;
        }
        if (args[i] == "--detector" || args[i].rfind("--detector=", 0) == 0) {
            std::string name;
            if (args[i] != "--detector") {
                name = args[i].substr(11);
            } else if (i + 1 < args.size()) {
                name = args[++i];
            } else {
                return usage("--detector needs a value");
            }
            detector = nullptr;
            for (const wristlab::StepDetector &d : wristlab::kStepDetectors) {
                if (name == d.name()) {
                    detector = &d;
                }
            }
            if (detector == nullptr) {
                return usage(("detector must be default or validated, not '" + name + "'").c_str());
            }
            continue;
        }
        if (args[i] == "--units") {
            if (i + 1 >= args.size()) {
                return usage("--units needs a value");
            }
            value = args[++i];
        } else if (args[i].rfind("--units=", 0) == 0) {
            value = args[i].substr(8);
        } else if (args[i].rfind("--", 0) == 0) {
            return usage(("unknown option '" + args[i] + "'").c_str());
        } else if (file.empty()) {
            file = args[i];
            continue;
        } else {
            return usage("more than one file");
        }
        if (value == "ms2") {
            units = Units::ms2;
        } else if (value == "g") {
            units = Units::g;
        } else if (value == "counts") {
            units = Units::counts;
        } else {
            return usage(("units must be ms2, g or counts, not '" + value + "'").c_str());
        }
    }
    if (file.empty()) {
        return usage("no file");
    }
    return run_steps(file, units, *detector, speed, scale);
}
