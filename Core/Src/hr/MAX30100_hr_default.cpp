// The watch's own heart-rate estimate: each full buffer has its DC level removed by a one-pole
// filter on the sample differences, is smoothed by a 31-sample moving mean, and the spacing of its
// accepted peaks is turned into beats per minute, averaged with the running rate.
#include "MAX30100.h"

#include "sum_in_order.h"

#include <stdlib.h>

namespace {

// Peak and trough analysis.
constexpr int SCAN_FIRST = 2;
constexpr int SCAN_LAST = SAMPLE_SIZE - 3; // positions with two neighbours on either side
constexpr int MIN_DESCENT = 6;             // samples from a peak to the first rise, exclusive
constexpr float MIN_DROP = 10.0f;          // height of a peak over that rise, exclusive
constexpr int SPACING_PER_MINUTE = 60 * SAMPLE_RATE;
constexpr int MIN_SPACING = SPACING_PER_MINUTE / MAX_BPM; // 13, exclusive
constexpr int MAX_SPACING = SPACING_PER_MINUTE / MIN_BPM; // 100, exclusive
constexpr int16_t NO_TROUGH = 500;
constexpr int MIN_HEIGHT = 40; // a peak stands more than this above the trough before it
constexpr uint8_t MIN_INTERVALS = 2;
constexpr uint32_t PEAK_VAL_MASK = 0xFF;

float *new_buffer()
{
    return static_cast<float *>(calloc(SAMPLE_SIZE, sizeof(float)));
}

uint8_t peak_val(float height)
{
    if (height < 0.0f) {
        return 0;
    }
    // The smoothed signal stays far below 2^32 (at most 65535 per sample times 1 / 0.05).
    return static_cast<uint8_t>(static_cast<uint32_t>(height) & PEAK_VAL_MASK);
}

int16_t trough_val(float height)
{
    // Truncated toward zero; outside the 16-bit range the low 16 bits remain, as for peaks.
    const int32_t whole = static_cast<int32_t>(height);
    return static_cast<int16_t>(static_cast<uint16_t>(whole));
}

} // namespace

const char *MAX30100_EstimatorName(void)
{
    return "default";
}

float *MAX30100_FilterDC(MAX30100 *dev)
{
    if (dev->raw_samples == nullptr) {
        return nullptr;
    }
    float *y = new_buffer();
    if (y == nullptr) {
        return nullptr;
    }
    const uint16_t *x = dev->raw_samples;
    y[0] = 0.0f;
    for (int i = 1; i < SAMPLE_SIZE; i++) {
        const int difference = static_cast<int>(x[i]) - static_cast<int>(x[i - 1]);
        y[i] = static_cast<float>(static_cast<double>(difference) +
                                  SMOOTHING_FACTOR * static_cast<double>(y[i - 1]));
    }
    return y;
}

float *MAX30100_FilterMovMean(float *data)
{
    if (data == nullptr) {
        return nullptr;
    }
    float *z = new_buffer();
    if (z == nullptr) {
        free(data);
        return nullptr;
    }
    // The window shrinks symmetrically near both ends so it never leaves the buffer.
    for (int i = 0; i < SAMPLE_SIZE; i++) {
        int k = HALF_WINDOW;
        if (i < HALF_WINDOW) {
            k = i;
        } else if (i > SAMPLE_SIZE - 1 - HALF_WINDOW) {
            k = SAMPLE_SIZE - 1 - i;
        }
        const float sum = sum_in_order(&data[i - k], 2 * k + 1);
        z[i] = sum / static_cast<float>(2 * k + 1);
    }
    free(data);
    return z;
}

void MAX30100_FindBPM(MAX30100 *dev, float *data)
{
    if (data == nullptr) {
        return;
    }
    const float *d = data;
    PEAK_INFO peaks[MAX_PEAKS] = {};
    MIN_INFO mins[MAX_MINS] = {};
    uint8_t peak_count = 0;
    uint8_t min_count = 0;

    for (int i = SCAN_FIRST; i <= SCAN_LAST; i++) {
        const float v = d[i];
        if (v > d[i - 2] && v > d[i - 1] && v > d[i + 1] && v > d[i + 2]) {
            int counter = i + 1;
            while (counter < SAMPLE_SIZE && d[counter] <= d[counter - 1]) {
                counter++;
            }
            // A descent that runs to the end of the buffer has no rise to be judged against.
            const bool rises = counter < SAMPLE_SIZE;
            if (rises && counter - i > MIN_DESCENT && v - d[counter] > MIN_DROP &&
                peak_count < MAX_PEAKS) {
                peaks[peak_count].index = static_cast<uint8_t>(i);
                peaks[peak_count].val = peak_val(v);
                peak_count++;
            }
        } else if (v < d[i - 2] && v < d[i - 1] && v < d[i + 1] && v < d[i + 2]) {
            if (min_count < MAX_MINS) {
                mins[min_count].index = static_cast<uint8_t>(i);
                mins[min_count].val = trough_val(v);
                min_count++;
            }
        }
    }

    float avg_bpm = 0.0f;
    uint8_t true_peaks = 0;
    for (int k = 1; k < peak_count; k++) {
        const int spacing = peaks[k].index - peaks[k - 1].index;
        if (!(spacing > MIN_SPACING && spacing < MAX_SPACING)) {
            continue;
        }
        int16_t window_min = NO_TROUGH;
        for (int m = 0; m < min_count; m++) {
            if (mins[m].index > peaks[k - 1].index && mins[m].index < peaks[k].index &&
                mins[m].val < window_min) {
                window_min = mins[m].val;
            }
        }
        const int height = peaks[k].val - window_min;
        if (abs(height) > MIN_HEIGHT) {
            avg_bpm =
                avg_bpm + static_cast<float>(SPACING_PER_MINUTE) / static_cast<float>(spacing);
            true_peaks++;
        }
    }

    const float estimate =
        true_peaks >= MIN_INTERVALS ? avg_bpm / static_cast<float>(true_peaks) : 0.0f;
    if (estimate != 0.0f) {
        const float heart_rate = (dev->heart_rate + estimate) / 2.0f;
        dev->heart_rate = heart_rate; // one 32-bit store: the tick never reads half a value
        MAX30100_AddToHour(dev, heart_rate);
    }
    dev->peaks_found = true_peaks;
    dev->mins_found = min_count;
    free(data);
}
