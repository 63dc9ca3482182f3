// The validated heart-rate estimate. Each full buffer of infrared samples, taken in time order, is
//   1. band-passed over the heart-rate band (FilterDC): a second-order high-pass at 0.5 Hz and a
//      second-order low-pass at 4 Hz, whose state runs on from one window to the next, so the
//      filters settle once and every window is a piece of one continuous signal;
//   2. cleared of the wearer's motion (FilterMovMean): while the accelerometer's magnitude shows
//      a step rhythm (or the step counter counts a cadence), the strongest component of the light
//      near that rate is fitted as a sinusoid over the window and taken out, so that an artefact
//      at the stepping rate is not taken for the pulse;
//   3. turned into a rate (FindBPM): the normalised autocorrelation at every second lag, averaged
//      over windows, picks the beat period (the shortest lag whose peak is nearly as strong as
//      the strongest, so that two beats are not taken for one), and the full-rate
//      autocorrelation around it, interpolated, gives the period to a fraction of a sample; the
//      millisecond tick turns it into beats per minute of real time. The peak's strength is the
//      confidence: below its threshold, or with no pulse-sized signal at all, the window gives no
//      estimate, and after a few such windows the shown rate returns to 0.
// The window's buffer is the default's (one calloc'd buffer of SAMPLE_SIZE floats, handed on and
// freed by FindBPM; the motion step works in place); the state below is this file's own.
#include "ADXL345.h"
#include "MAX30100.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr int N = SAMPLE_SIZE;
constexpr float SAMPLE_HZ = static_cast<float>(SAMPLE_RATE);
constexpr float WINDOW_S = static_cast<float>(SAMPLE_SIZE) / SAMPLE_HZ;
constexpr float TWO_PI = 6.28318531f;

// Band-pass: Butterworth biquads (Q = 1/sqrt 2) at 50 samples per second, bilinear transform.
struct Biquad {
    float b0, b1, b2, a1, a2;
};
constexpr Biquad HIGH_PASS = {0.956543226f, -1.91308645f, 0.956543226f, -1.91119707f,
                              0.914975835f}; // 0.5 Hz
constexpr Biquad LOW_PASS = {0.0461318021f, 0.0922636042f, 0.0461318021f, -1.30728503f,
                             0.491812237f}; // 4 Hz
// A jump between the last sample of one buffer and the first of the next larger than this is a
// new placement of the sensor (or a restart): the filter starts again from the new level.
constexpr float RESTART_JUMP = 4096.0f;

// Autocorrelation. Coarse lags are taken at every second sample (25 per second): coarse lag k is
// a period of 2k samples. Candidates lie between 250 and 37.5 beats per minute, each with a
// neighbour on either side.
constexpr int COARSE_FIRST = 6;              // 250 bpm
constexpr int COARSE_LAST = 40;              // 37.5 bpm
constexpr int COARSE_LAGS = COARSE_LAST + 2; // lags 5..41 computed, kept from index 0
constexpr int FINE_HALF = 2;                 // full-rate lags 2k-2 .. 2k+2 around the coarse peak
// The buffer is taken in time order, ending at its newest sample: after a late FIFO read the
// loop finds the write position past the buffer's start, and the oldest samples of this window
// are then the last ones of the previous window. Their band-passed values are kept for that.
constexpr int TAIL = 32;
constexpr float ACF_KEEP = 0.5f;  // weight of the earlier buffers in the averaged correlation
constexpr float CONFIDENT = 0.5f; // averaged normalised peak needed for an estimate
constexpr float OCTAVE = 0.75f;   // a shorter period wins with this share of the best peak
constexpr float MIN_RMS = 3.0f;   // counts: below this the band holds no pulse
constexpr float MIN_BPM_F = static_cast<float>(MIN_BPM);
constexpr float MAX_BPM_F = static_cast<float>(MAX_BPM);
constexpr float SAMPLES_PER_MINUTE = 60.0f * SAMPLE_HZ;
constexpr float RATE_KEEP = 0.5f; // weight of the shown rate against a new estimate
constexpr uint8_t LOST_WINDOWS = 3;
// A rate is shown once two windows in a row agree on it: the first estimate, and one that leaves
// the shown rate by more than JUMP, waits for the next window to confirm it.
constexpr float JUMP = 0.25f;
constexpr float AGREE = 0.12f;

// The samples' own clock. A FIFO read that comes late loses the samples the chip could not store,
// and the buffer's samples then span more time than their count at 50 per second: the watch's
// millisecond tick between windows, over the samples that arrived, gives the time a buffered
// sample stands for. Ratios outside these bounds (a stall, the first window) are not taken.
constexpr float MS_PER_SAMPLE = 1000.0f / SAMPLE_HZ;
constexpr float MIN_TIME_SCALE = 0.9f;
constexpr float MAX_TIME_SCALE = 1.2f;
constexpr float TIME_SCALE_KEEP = 0.75f;

// Motion. The wearer's rate is the magnitude ring's step rhythm, or the step counter's cadence
// over the last windows; the artefact is looked for within +-MOTION_SPAN of it, at MOTION_FREQS
// frequencies, and refined between the best three.
constexpr float MIN_CADENCE_HZ = 0.8f;
constexpr float CADENCE_KEEP = 0.5f;
constexpr float MOTION_SPAN = 0.12f;
constexpr int MOTION_FREQS = 9;
constexpr float MOVING_SPREAD = 0.5f; // m/s^2: the magnitude's spread of a wrist that moves
// The magnitude ring's own rhythm, for steps the counter does not count: its autocorrelation's
// first strong peak between 4.2 and 1.25 steps per second.
constexpr int STEP_LAG_FIRST = 12;
constexpr int STEP_LAG_LAST = 40;
constexpr float STEP_RHYTHM = 0.4f;
// A motion frequency this close to the shown rate is the pulse itself: it is left in.
constexpr float ON_THE_PULSE = 0.04f;

struct Validated {
    float hp[2];            // high-pass state (transposed direct form II)
    float lp[2];            // low-pass state
    float last_raw;         // the previous buffer's last sample
    float tail[TAIL];       // the previous window's last band-passed samples
    float acf[COARSE_LAGS]; // averaged normalised coarse autocorrelation
    float cadence_hz;       // smoothed step rate
    uint32_t last_steps;    // the step counter at the previous buffer
    uint32_t last_tick;     // the millisecond tick at the previous window
    float time_scale;       // sample periods per buffered sample, smoothed (1 without losses)
    float removed_hz;       // the motion taken out of this window, 0 = none
    float shown;            // the rate shown after the previous window
    float candidate;        // an estimate waiting for confirmation, 0 = none
    uint8_t started;        // the filters have run at least one buffer
    uint8_t acf_valid;      // acf holds at least one buffer
    uint8_t lost;           // buffers without a pulse since the last estimate
    uint8_t steps_seen;     // last_steps holds a reading
    uint8_t last_write;     // the driver's write position at the previous window
};
static_assert(sizeof(Validated) <= 2048, "estimator state within 2 KB");

Validated hr;

float run_biquad(const Biquad &f, float (&s)[2], float x)
{
    const float y = f.b0 * x + s[0];
    s[0] = f.b1 * x - f.a1 * y + s[1];
    s[1] = f.b2 * x - f.a2 * y;
    return y;
}

// The biquads' states for a constant input level: the high-pass passes none of it, the low-pass
// all of what the high-pass lets through (nothing).
void settle_filters(float level)
{
    // Steady state of the transposed form with constant input x and output y = H(1) x.
    const float y_hp = 0.0f;
    hr.hp[1] = HIGH_PASS.b2 * level - HIGH_PASS.a2 * y_hp;
    hr.hp[0] = HIGH_PASS.b1 * level - HIGH_PASS.a1 * y_hp + hr.hp[1];
    hr.lp[0] = 0.0f;
    hr.lp[1] = 0.0f;
}

// The time a buffered sample stands for, from the tick over the `fresh` samples since the last
// window (0: no ratio to take).
void follow_sample_clock(int fresh)
{
    const uint32_t now = HAL_GetTick();
    if (hr.time_scale <= 0.0f) {
        hr.time_scale = 1.0f;
    }
    if (fresh > 0) {
        const float ratio =
            static_cast<float>(now - hr.last_tick) / (static_cast<float>(fresh) * MS_PER_SAMPLE);
        if (ratio >= MIN_TIME_SCALE && ratio <= MAX_TIME_SCALE) {
            hr.time_scale = TIME_SCALE_KEEP * hr.time_scale + (1.0f - TIME_SCALE_KEEP) * ratio;
        }
    }
    hr.last_tick = now;
}

// The steps counted since the previous buffer, as a rate; the day's counter restarts at midnight.
void follow_cadence()
{
    const uint32_t steps = acc.step_number;
    if (hr.steps_seen == 0 || steps < hr.last_steps) {
        hr.last_steps = steps;
        hr.steps_seen = 1;
        return;
    }
    const float rate = static_cast<float>(steps - hr.last_steps) / WINDOW_S;
    hr.last_steps = steps;
    hr.cadence_hz = CADENCE_KEEP * hr.cadence_hz + (1.0f - CADENCE_KEEP) * rate;
}

// The accelerometer's step rhythm from its magnitude ring, in steps per second, or 0 for a still
// wrist or no rhythm.
float magnitude_cadence()
{
    float mean = 0.0f;
    for (int i = 0; i < NUMBER_OF_SAMPLES; i++) {
        mean += acc.mags[i];
    }
    mean /= static_cast<float>(NUMBER_OF_SAMPLES);
    float m[NUMBER_OF_SAMPLES];
    float energy = 0.0f;
    for (int i = 0; i < NUMBER_OF_SAMPLES; i++) {
        const int at = acc.write_index + i < NUMBER_OF_SAMPLES
                           ? acc.write_index + i
                           : acc.write_index + i - NUMBER_OF_SAMPLES;
        m[i] = acc.mags[at] - mean;
        energy += m[i] * m[i];
    }
    const float spread = sqrtf(energy / static_cast<float>(NUMBER_OF_SAMPLES));
    if (!(spread >= MOVING_SPREAD)) {
        return 0.0f;
    }
    // Every second product: the rhythm is far slower than the ring's samples.
    float rho[STEP_LAG_LAST + 2];
    for (int lag = STEP_LAG_FIRST - 1; lag <= STEP_LAG_LAST + 1; lag++) {
        float sum = 0.0f;
        for (int i = lag; i < NUMBER_OF_SAMPLES; i += 2) {
            sum += m[i] * m[i - lag];
        }
        rho[lag] = 2.0f * sum / energy * static_cast<float>(NUMBER_OF_SAMPLES) /
                   static_cast<float>(NUMBER_OF_SAMPLES - lag);
    }
    int best = 0;
    for (int lag = STEP_LAG_FIRST; lag <= STEP_LAG_LAST; lag++) {
        if (rho[lag] > rho[lag - 1] && rho[lag] >= rho[lag + 1] &&
            (best == 0 || rho[lag] > rho[best])) {
            best = lag;
        }
    }
    if (best == 0 || rho[best] < STEP_RHYTHM) {
        return 0.0f;
    }
    for (int lag = STEP_LAG_FIRST; lag < best; lag++) {
        if (rho[lag] > rho[lag - 1] && rho[lag] >= rho[lag + 1] && rho[lag] >= OCTAVE * rho[best]) {
            best = lag;
            break;
        }
    }
    return SAMPLE_HZ / static_cast<float>(best);
}

// The signal's power at `hz` over the buffer's every second sample (Goertzel; the motion lies far
// below their 12.5 Hz limit).
float power_at(const float *x, float hz)
{
    const float coefficient = 2.0f * cosf(TWO_PI * hz / (0.5f * SAMPLE_HZ));
    float s1 = 0.0f;
    float s2 = 0.0f;
    for (int n = 0; n < N; n += 2) {
        const float s = x[n] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// Fits a sinusoid at `hz` to the buffer by least squares (the buffer spans several of its
// periods, so cosine and sine are nearly orthogonal over it) and subtracts it.
void remove_sinusoid(float *x, float hz)
{
    const float w = TWO_PI * hz / SAMPLE_HZ;
    const float cw = cosf(w);
    const float sw = sinf(w);
    float c = 1.0f;
    float s = 0.0f;
    float a = 0.0f;
    float b = 0.0f;
    float cc = 0.0f;
    float ss = 0.0f;
    for (int n = 0; n < N; n++) {
        a += x[n] * c;
        b += x[n] * s;
        cc += c * c;
        ss += s * s;
        const float next = c * cw - s * sw;
        s = s * cw + c * sw;
        c = next;
    }
    a = cc > 0.0f ? a / cc : 0.0f;
    b = ss > 0.0f ? b / ss : 0.0f;
    c = 1.0f;
    s = 0.0f;
    for (int n = 0; n < N; n++) {
        x[n] -= a * c + b * s;
        const float next = c * cw - s * sw;
        s = s * cw + c * sw;
        c = next;
    }
}

// Offset of a parabola's vertex through three equally spaced values, in steps, within +-0.5.
float vertex(float before, float at, float after)
{
    const float curvature = before - 2.0f * at + after;
    if (curvature >= 0.0f) {
        return 0.0f;
    }
    float offset = 0.5f * (before - after) / curvature;
    if (offset > 0.5f) {
        offset = 0.5f;
    } else if (offset < -0.5f) {
        offset = -0.5f;
    }
    return offset;
}

// Normalised autocorrelation at `lag` over the window's samples n = lag, lag + 1, ... < N: the
// products' sum over the root of both factors' energies.
float correlation(const float *x, int lag)
{
    float sum = 0.0f;
    float energy = 0.0f;
    float lagged_energy = 0.0f;
    for (int n = lag; n < N; n++) {
        const float earlier = x[n - lag];
        sum += x[n] * earlier;
        energy += x[n] * x[n];
        lagged_energy += earlier * earlier;
    }
    const float scale = energy * lagged_energy;
    return scale > 0.0f ? sum / sqrtf(scale) : 0.0f;
}

// The same over every second sample at the even lag 2k, with the energies from `squares`, the
// running sums of the every-second samples' squares (squares[m] sums samples 0, 2, .., 2m - 2).
float coarse_correlation(const float *x, const float *squares, int k)
{
    float sum = 0.0f;
    for (int n = 2 * k; n < N; n += 2) {
        sum += x[n] * x[n - 2 * k];
    }
    const float energy = squares[N / 2] - squares[k];
    const float lagged_energy = squares[N / 2 - k];
    const float scale = energy * lagged_energy;
    return scale > 0.0f ? sum / sqrtf(scale) : 0.0f;
}

// One estimate from the coarse and full-rate autocorrelations, or 0 without a confident pulse.
float estimate_from(const float *x, float *confidence)
{
    *confidence = 0.0f;
    float squares[N / 2 + 1];
    squares[0] = 0.0f;
    for (int m = 0; m < N / 2; m++) {
        squares[m + 1] = squares[m] + x[2 * m] * x[2 * m];
    }
    const float energy = squares[N / 2];
    const float rms = sqrtf(2.0f * energy / static_cast<float>(N));
    if (!(rms >= MIN_RMS)) {
        hr.acf_valid = 0;
        return 0.0f;
    }
    for (int k = COARSE_FIRST - 1; k < COARSE_LAGS; k++) {
        const float rho = coarse_correlation(x, squares, k);
        hr.acf[k] = hr.acf_valid != 0 ? ACF_KEEP * hr.acf[k] + (1.0f - ACF_KEEP) * rho : rho;
    }
    hr.acf_valid = 1;

    int best = 0;
    for (int k = COARSE_FIRST; k <= COARSE_LAST; k++) {
        if (hr.acf[k] > hr.acf[k - 1] && hr.acf[k] >= hr.acf[k + 1] &&
            (best == 0 || hr.acf[k] > hr.acf[best])) {
            best = k;
        }
    }
    if (best == 0) {
        return 0.0f;
    }
    *confidence = hr.acf[best];
    if (hr.acf[best] < CONFIDENT) {
        return 0.0f;
    }
    // The shortest period whose peak nearly matches the best: the best may be two beats.
    for (int k = COARSE_FIRST; k < best; k++) {
        if (hr.acf[k] > hr.acf[k - 1] && hr.acf[k] >= hr.acf[k + 1] &&
            hr.acf[k] >= OCTAVE * hr.acf[best]) {
            best = k;
            break;
        }
    }

    // Full-rate refinement around the coarse peak.
    float fine[2 * FINE_HALF + 1];
    int top = 0;
    for (int j = 0; j <= 2 * FINE_HALF; j++) {
        fine[j] = correlation(x, 2 * best - FINE_HALF + j);
        if (fine[j] > fine[top]) {
            top = j;
        }
    }
    float period = 0.0f;
    if (top > 0 && top < 2 * FINE_HALF) {
        period = static_cast<float>(2 * best - FINE_HALF + top) +
                 vertex(fine[top - 1], fine[top], fine[top + 1]);
    } else {
        period = 2.0f * (static_cast<float>(best) +
                         vertex(hr.acf[best - 1], hr.acf[best], hr.acf[best + 1]));
    }
    const float bpm = SAMPLES_PER_MINUTE / (period * hr.time_scale);
    // A pulse at the motion's own rate loses its fundamental with the motion; what remains beats
    // at twice the rate, above any heart's.
    const float motion_bpm = 60.0f * hr.removed_hz;
    if (bpm > MAX_BPM_F && fabsf(0.5f * bpm - motion_bpm) <= ON_THE_PULSE * 1.5f * motion_bpm) {
        return motion_bpm / hr.time_scale;
    }
    return bpm >= MIN_BPM_F && bpm <= MAX_BPM_F ? bpm : 0.0f;
}

} // namespace

const char *MAX30100_EstimatorName(void)
{
    return "validated";
}

float *MAX30100_FilterDC(MAX30100 *dev)
{
    if (dev->raw_samples == nullptr) {
        return nullptr;
    }
    float *y = static_cast<float *>(calloc(SAMPLE_SIZE, sizeof(float)));
    if (y == nullptr) {
        return nullptr;
    }
    // In time order the window runs from the write position round to the sample before it.
    const uint16_t *raw = dev->raw_samples;
    const int write = dev->write_index < SAMPLE_SIZE ? dev->write_index : 0;
    const int fresh = SAMPLE_SIZE - hr.last_write + write; // samples since the last window
    const int overlap = fresh < SAMPLE_SIZE ? SAMPLE_SIZE - fresh : 0;
    const float first = static_cast<float>(raw[write]);
    int i = 0;
    const bool restarted =
        hr.started == 0 || overlap > TAIL || fabsf(first - hr.last_raw) > RESTART_JUMP;
    if (restarted) {
        settle_filters(first);
        hr.acf_valid = 0;
        hr.started = 1;
    } else {
        memcpy(y, &hr.tail[TAIL - overlap], static_cast<size_t>(overlap) * sizeof(float));
        i = overlap;
    }
    for (; i < N; i++) {
        const int at = write + i < SAMPLE_SIZE ? write + i : write + i - SAMPLE_SIZE;
        const float x = static_cast<float>(raw[at]);
        y[i] = run_biquad(LOW_PASS, hr.lp, run_biquad(HIGH_PASS, hr.hp, x));
    }
    memcpy(hr.tail, &y[N - TAIL], sizeof hr.tail);
    follow_sample_clock(restarted ? 0 : fresh);
    hr.last_write = static_cast<uint8_t>(write);
    hr.last_raw = static_cast<float>(raw[write > 0 ? write - 1 : SAMPLE_SIZE - 1]);
    return y;
}

float *MAX30100_FilterMovMean(float *data)
{
    if (data == nullptr) {
        return nullptr;
    }
    // The motion's rate: the magnitude's rhythm, else the step counter's cadence while it counts.
    follow_cadence();
    hr.removed_hz = 0.0f;
    float cadence = magnitude_cadence();
    if (cadence <= 0.0f && hr.cadence_hz >= MIN_CADENCE_HZ) {
        cadence = hr.cadence_hz;
    }
    if (cadence > 0.0f) {
        float power[MOTION_FREQS];
        int top = 0;
        const float step = 2.0f * MOTION_SPAN / static_cast<float>(MOTION_FREQS - 1);
        const float low = cadence * (1.0f - MOTION_SPAN);
        for (int j = 0; j < MOTION_FREQS; j++) {
            power[j] = power_at(data, low + cadence * step * static_cast<float>(j));
            if (power[j] > power[top]) {
                top = j;
            }
        }
        float at = static_cast<float>(top);
        if (top > 0 && top < MOTION_FREQS - 1) {
            at += vertex(power[top - 1], power[top], power[top + 1]);
        }
        const float motion_hz = low + cadence * step * at;
        const float pulse_hz = hr.shown / 60.0f;
        if (!(fabsf(motion_hz - pulse_hz) <= ON_THE_PULSE * pulse_hz)) {
            remove_sinusoid(data, motion_hz);
            hr.removed_hz = motion_hz;
        }
    }
    return data;
}

void MAX30100_FindBPM(MAX30100 *dev, float *data)
{
    if (data == nullptr) {
        return;
    }
    float confidence = 0.0f;
    const float estimate = estimate_from(data, &confidence);
    free(data);

    const float shown = dev->heart_rate;
    bool accepted = false;
    if (estimate > 0.0f) {
        if (shown > 0.0f && fabsf(estimate - shown) <= JUMP * shown) {
            const float heart_rate = RATE_KEEP * shown + (1.0f - RATE_KEEP) * estimate;
            dev->heart_rate = heart_rate; // one 32-bit store: the tick never reads half a value
            accepted = true;
        } else if (hr.candidate > 0.0f && fabsf(estimate - hr.candidate) <= AGREE * hr.candidate) {
            dev->heart_rate = estimate;
            accepted = true;
        }
    }
    hr.candidate = estimate > 0.0f && !accepted ? estimate : 0.0f;
    if (accepted) {
        MAX30100_AddToHour(dev, dev->heart_rate);
        hr.lost = 0;
        dev->peaks_found =
            static_cast<uint8_t>(static_cast<float>(N) * estimate / SAMPLES_PER_MINUTE);
    } else {
        if (hr.lost < LOST_WINDOWS) {
            hr.lost++;
        }
        if (hr.lost >= LOST_WINDOWS) {
            dev->heart_rate = 0.0f;
        }
        dev->peaks_found = 0;
    }
    hr.shown = dev->heart_rate;
    dev->mins_found = static_cast<uint8_t>(confidence > 0.0f ? confidence * 100.0f : 0.0f);
}
