// The default step detector: each pass smooths 30 positions of the magnitude ring in place with a
// 15-sample moving average and counts the maxima that lie between 10.5 and 16 m/s^2, 21 to 59
// positions after the previous maximum, and rise more than 6 m/s^2 over the trough between them.
#include "ADXL345.h"

#include "critical_section.h"
#include "sum_in_order.h"

#include <stdio.h>

namespace {

constexpr uint8_t NO_MAXIMUM = ADXL345_NO_MAXIMUM;
constexpr float STEP_CEILING = 16.0f; // a step's maximum lies below this magnitude, m/s^2
constexpr float MIN_RISE = 6.0f;      // a step rises more than this over the trough before it
constexpr uint8_t MIN_SPACING = 21;   // positions between maxima, both ends admissible
constexpr uint8_t MAX_SPACING = 59;
constexpr double STEP_LENGTH_M = 0.762;
constexpr uint8_t BOUT_END_PASSES = 2;          // the bout ends once `stationary` exceeds this
constexpr uint8_t RAW_POSITIONS_FIRST_PASS = 7; // the first pass smooths after i = 7
constexpr int SMOOTH_HALF = SMOOTH_WINDOW / 2;

// The ring position of an index more than one turn away from the ring (no pass forms one).
[[gnu::noinline]] uint8_t ring_far(int position)
{
    return static_cast<uint8_t>((position % NUMBER_OF_SAMPLES + NUMBER_OF_SAMPLES) %
                                NUMBER_OF_SAMPLES);
}

// The ring position of any index. Every index a pass forms lies within one turn of the ring
// either side, where a comparison wraps it; inlined, as it is used once or twice per value read.
[[gnu::always_inline]] inline uint8_t ring(int position)
{
    int wrapped = position;
    if (wrapped < 0) {
        wrapped += NUMBER_OF_SAMPLES;
    } else if (wrapped >= NUMBER_OF_SAMPLES) {
        wrapped -= NUMBER_OF_SAMPLES;
    }
    if (wrapped >= 0 && wrapped < NUMBER_OF_SAMPLES) {
        return static_cast<uint8_t>(wrapped);
    }
    return ring_far(position);
}

// The positions after and before a ring position.
inline uint8_t ring_next(uint8_t p)
{
    return p == NUMBER_OF_SAMPLES - 1 ? 0 : p + 1;
}
inline uint8_t ring_prev(uint8_t p)
{
    return p == 0 ? NUMBER_OF_SAMPLES - 1 : p - 1;
}

// The clock tick zeroes both counters from the RTC alarm interrupt; masking keeps a reset from
// landing between the read and the write of an increment.
void count_step(ADXL345 *dev)
{
    {
        CriticalSection masked;
        dev->step_number = dev->step_number + 1;
        dev->hourly_step_number = static_cast<uint16_t>(dev->hourly_step_number + 1);
    }
    dev->distance = static_cast<float>(static_cast<double>(dev->distance) + STEP_LENGTH_M);
}

} // namespace

const char *ADXL345_DetectorName(void)
{
    return "default";
}

uint8_t ADXL345_SmoothData(ADXL345 *dev)
{
    // Each position becomes the mean of the 15 values around it as the ring holds them at that
    // moment: the 7 before already smoothed by this pass, itself and the 7 after still raw. The
    // 44 values the pass reads are copied out of the ring once, in order, and every mean goes
    // back into the copy as well as into the ring, so each sum has the same terms in the same
    // order as one taken from the ring, without a wrap of the ring index per term.
    float window[PEAK_DETECT_WINDOW + 2 * SMOOTH_HALF];
    uint8_t p = ring(dev->read_index - SMOOTH_HALF);
    for (float &value : window) {
        value = dev->mags[p];
        p = ring_next(p);
    }
    int i = 0;
    if (dev->init != 0) {
        // The first pass has no smoothed history behind its first positions: it smooths after
        // i = 7.
        dev->init = 0;
        i = RAW_POSITIONS_FIRST_PASS + 1;
    }
    for (; i < PEAK_DETECT_WINDOW; i++) {
        const float mean =
            sum_in_order(&window[i], SMOOTH_WINDOW) / static_cast<float>(SMOOTH_WINDOW);
        window[i + SMOOTH_HALF] = mean;
        dev->mags[ring(dev->read_index + i)] = mean;
    }
    return 1;
}

float ADXL345_FindMin(ADXL345 *dev, uint8_t index)
{
    // The lowest examined value stands in for a trough when the dip has a flat bottom.
    float lowest_trough = 0.0f;
    bool trough_found = false;
    float lowest_examined = dev->mags[index];
    // Back from index to the reference maximum (not examined), at most one turn of the ring.
    uint8_t p = ring(index);
    for (int examined = 0; p != dev->maxima_index && examined < NUMBER_OF_SAMPLES; examined++) {
        const float value = dev->mags[p];
        if (value < lowest_examined) {
            lowest_examined = value;
        }
        if (value < dev->mags[ring_prev(p)] && value < dev->mags[ring_next(p)] &&
            (!trough_found || value < lowest_trough)) {
            lowest_trough = value;
            trough_found = true;
        }
        p = ring_prev(p);
    }
    const uint8_t abs_minimum =
        static_cast<uint8_t>(trough_found ? lowest_trough : lowest_examined);
    return static_cast<float>(abs_minimum);
}

void ADXL345_HandlePrint(ADXL345 *dev, UART_HandleTypeDef huart2, uint8_t mode)
{
    (void)huart2;
    if (mode == 0) {
        return;
    }
    for (int i = 0; i < PEAK_DETECT_WINDOW; i++) {
        printf("%4.2f\r\n", static_cast<double>(dev->mags[ring(dev->read_index + i)]));
    }
}

uint8_t ADXL345_ProcessData(ADXL345 *dev, UART_HandleTypeDef huart2, uint8_t mode)
{
    (void)ADXL345_SmoothData(dev);

    uint8_t found_max = 0;
    for (int i = 0; i < PEAK_DETECT_WINDOW; i++) {
        const uint8_t p = ring(dev->read_index + i);
        const float m = dev->mags[p];
        dev->peaks[p] = 0;
        dev->widths[p] = 0;
        found_max = 0;

        if (!(m > dev->mags[ring(p - 1)] && m > dev->mags[ring(p + 1)] && m > STEP_THRESHOLD &&
              m < STEP_CEILING)) {
            continue;
        }
        found_max = 1;
        dev->stationary = 0;

        if (dev->maxima_index == NO_MAXIMUM) {
            dev->maxima_index = p;
            dev->wd_first_step[0] = 1;
            dev->wd_first_step[1] = p;
        }
        const uint8_t width = ring(p - dev->maxima_index);
        if (width >= MIN_SPACING && width <= MAX_SPACING) {
            const float min = ADXL345_FindMin(dev, p);
            if (m - min > MIN_RISE) {
                count_step(dev);
                dev->peaks[p] = 1;
                if (dev->wd_first_step[0] != 0) {
                    // The bout's first maximum is confirmed by its first counted step.
                    count_step(dev);
                    dev->wd_first_step[0] = 0;
                }
            }
        }
        dev->maxima_index = p;
    }
    if (found_max == 0) {
        dev->stationary = static_cast<uint8_t>(dev->stationary + 1);
    }

    ADXL345_HandlePrint(dev, huart2, mode);

    dev->read_index = ring(dev->read_index + PEAK_DETECT_WINDOW);
    dev->length = static_cast<uint8_t>(dev->length - PEAK_DETECT_WINDOW);
    if (dev->stationary > BOUT_END_PASSES) {
        dev->maxima_index = NO_MAXIMUM;
    }
    return 1;
}
