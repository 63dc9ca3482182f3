// The accelerometer's sample conversion and the step detector, on the fake accelerometer bus.
//   "adxl-convert i raw count"                 ConvertData: 10-bit two's complement counts
//   "adxl-read i status x y z mag write length" ReadAccelerations from the six register bytes;
//                                              a failed read keeps the vector and pushes its
//                                              magnitude again
//   "adxl-min i result"                        FindMin over hand-made rings
//   "adxl-pass walk pass steps hourly distance read write length maxima stationary init
//    credit credit-position peaks[3] masks"    the detector's state after each pass
//   "adxl-ring walk pass row m[8]"             the magnitude ring after each pass, 8 per row
// Floats print as their bit patterns. The walks are generated with integer arithmetic only, so
// both sides feed the firmware the same register bytes and the firmware does all float math.
#include "crosscheck.h"
#include "sensor_chips.h"

#include "ADXL345.h"

#include <string.h>

namespace crosscheck {
namespace {

constexpr double kMs2PerCount = 9.81 / 256.0; // exact in binary: 0.0383203125
constexpr uint8_t kPassMinWaiting = 38;       // magnitudes the main loop waits for per pass
constexpr uint8_t kNoMaximum = 255;
constexpr int kGravityCounts = 256;

uint32_t bits(float value)
{
    uint32_t word;
    memcpy(&word, &value, sizeof word);
    return word;
}

// A detector record as ADXL345_Init leaves it, without the chip's configuration transfers.
void fresh_detector(ADXL345 &dev)
{
    memset(&dev, 0, sizeof dev);
    dev.i2cHandle = &fake_accel_i2c;
    dev.init = 1;
    dev.maxima_index = kNoMaximum;
}

// The chip's left-justified 10-bit image of a count: bits 9..2 in the high byte, 1..0 at the
// top of the low byte; the low byte's lower six bits carry `junk`, which the driver must mask.
void put_count(uint8_t *low_high, int count, uint8_t junk)
{
    const uint32_t field = (uint32_t)count & 0x3FFU;
    low_high[0] = (uint8_t)(((field & 0x3U) << 6) | (junk & 0x3FU));
    low_high[1] = (uint8_t)(field >> 2);
}

void convert_vectors()
{
    constexpr uint16_t kRaw[] = {0x000, 0x001, 0x0FF, 0x100, 0x1FF,  0x200,  0x201,  0x2FF, 0x3FE,
                                 0x3FF, 0x400, 0x5FF, 0x600, 0x8001, 0xFDFF, 0xFE00, 0xFFFF};
    for (uint32_t i = 0; i < sizeof kRaw / sizeof kRaw[0]; i++) {
        (Line("adxl-convert", i) << kRaw[i] << (uint16_t)ADXL345_ConvertData(kRaw[i])).end();
    }
    // Only the low ten bits count, and bit 9 is the sign.
    uint32_t wrong = 0;
    for (uint32_t raw = 0; raw <= 0xFFFFU; raw++) {
        const int expected = (int)((raw & 0x3FFU) ^ 0x200U) - 0x200;
        wrong += ADXL345_ConvertData((uint16_t)raw) == expected ? 0U : 1U;
    }
    check(wrong == 0U, "adxl-convert", 0, "ten-bit sign extension over every raw value");
}

struct ReadCase {
    int x, y, z;  // counts the chip sends; the driver stores z with its sign inverted
    uint8_t junk; // lower six bits of each low byte
    HAL_StatusTypeDef status;
};

// Zero, one count either way, the range ends, 1 g, stray low bits, a mixed vector, then failed
// reads with other bytes in the registers.
constexpr ReadCase kReadCases[] = {
    {0, 0, 0, 0, HAL_OK},
    {1, 0, 0, 0, HAL_OK},
    {-1, 0, 0, 0, HAL_OK},
    {511, 0, 0, 0, HAL_OK},
    {-512, 0, 0, 0, HAL_OK},
    {0, 0, 256, 0, HAL_OK},
    {0, 0, 0, 0x3F, HAL_OK},
    {100, -200, 300, 0x15, HAL_OK},
    {-3, 7, -9, 0, HAL_ERROR},
    {5, 5, 5, 0x2A, HAL_TIMEOUT},
    {-512, -512, -512, 0x3F, HAL_OK},
    {511, 511, 511, 0, HAL_OK},
};

void read_vectors()
{
    const fake::Chip *accel = fake_accel_reset();
    ADXL345 dev;
    fresh_detector(dev);
    float previous[3] = {0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < sizeof kReadCases / sizeof kReadCases[0]; i++) {
        const ReadCase &c = kReadCases[i];
        put_count(&fake_accel_sample[0], c.x, c.junk);
        put_count(&fake_accel_sample[2], c.y, c.junk);
        put_count(&fake_accel_sample[4], c.z, c.junk);
        accel_answer(c.status);
        const uint8_t slot = dev.write_index;
        const uint8_t length = dev.length;
        const HAL_StatusTypeDef status = ADXL345_ReadAccelerations(&dev);
        const float mag = dev.mags[slot];

        (Line("adxl-read", i) << (uint32_t)status << bits(dev.acc_data[0]) << bits(dev.acc_data[1])
                              << bits(dev.acc_data[2]) << bits(mag) << dev.write_index
                              << dev.length)
            .end();

        check(status == c.status, "adxl-read", i, "bus status returned");
        check(dev.write_index == slot + 1U && dev.length == length + 1U, "adxl-read", i,
              "one magnitude pushed per read");
        if (c.status == HAL_OK) {
            check(dev.acc_data[0] == (float)(c.x * kMs2PerCount) &&
                      dev.acc_data[1] == (float)(c.y * kMs2PerCount) &&
                      dev.acc_data[2] == (float)(-c.z * kMs2PerCount),
                  "adxl-read", i, "counts scaled at 9.81/256, z inverted");
        } else {
            check(memcmp(previous, dev.acc_data, sizeof previous) == 0 && slot > 0U &&
                      bits(mag) == bits(dev.mags[slot - 1U]),
                  "adxl-read", i, "failed read repeats the previous sample");
        }
        memcpy(previous, dev.acc_data, sizeof previous);
    }
    check(foreign_calls(accel) == 0U && fake::i2c.last.address == (0x53U << 1) &&
              fake::i2c.last.reg == ADXL345_REG_DATAX0 && fake::i2c.last.size == 6U,
          "adxl-read", 0, "one six-byte read from DATAX0 at 0x53");
}

struct MinCase {
    uint8_t maxima; // reference maximum, 255 = none
    uint8_t index;  // the new maximum
    uint8_t count;  // overrides of the 12.0 background, in quarters
    struct {
        uint8_t position;
        uint8_t quarters;
    } at[6];
    uint8_t expected; // whole number returned
};

// One V-shaped trough; a flat-bottomed dip (no strict trough: the lowest examined value);
// two troughs, the lower further back; a dip across the ring's start; no reference maximum
// (the whole ring is examined); a trough at the reference's neighbour.
constexpr MinCase kMinCases[] = {
    {20, 44, 3, {{31, 32}, {32, 27}, {33, 32}}, 6},
    {20, 44, 3, {{31, 26}, {32, 26}, {33, 26}}, 6},
    {20, 60, 4, {{25, 20}, {30, 40}, {50, 31}, {51, 36}}, 5},
    {85, 10, 3, {{94, 30}, {95, 23}, {0, 30}}, 5},
    {kNoMaximum, 40, 2, {{70, 17}, {5, 33}}, 4},
    {20, 44, 2, {{21, 9}, {20, 4}}, 2},
};

void min_vectors()
{
    for (uint32_t i = 0; i < sizeof kMinCases / sizeof kMinCases[0]; i++) {
        const MinCase &c = kMinCases[i];
        ADXL345 dev;
        fresh_detector(dev);
        for (float &m : dev.mags) {
            m = 12.0f;
        }
        for (uint32_t k = 0; k < c.count; k++) {
            dev.mags[c.at[k].position] = (float)c.at[k].quarters / 4.0f;
        }
        dev.maxima_index = c.maxima;
        const float result = ADXL345_FindMin(&dev, c.index);
        (Line("adxl-min", i) << bits(result)).end();
        check(result == (float)c.expected, "adxl-min", i, "trough as a whole number");
    }
}

enum Wave : uint8_t { STILL, TRIANGLE, SQUARE };

struct Walk {
    Wave wave;
    uint16_t period;     // samples per stride
    uint16_t amplitude;  // counts either side of 1 g
    uint16_t noise;      // x and y wander within ±noise counts
    uint16_t bursts;     // FIFO bursts of 32 samples
    uint16_t fail_every; // every n-th read fails, 0 = none
    uint16_t pause_from; // samples [pause_from, pause_to) stand still
    uint16_t pause_to;
    bool steps; // whether the strides count as steps
};

// Standing still; walks at three cadences; strides too quick to be spaced as steps; jolts beyond
// a step's ceiling; a walk with a pause long enough to end the bout; a walk over a flaky bus.
constexpr Walk kWalks[] = {
    {STILL, 1, 0, 6, 20, 0, 0, 0, false},           {TRIANGLE, 40, 180, 8, 40, 0, 0, 0, true},
    {TRIANGLE, 26, 200, 8, 40, 0, 0, 0, true},      {TRIANGLE, 56, 170, 8, 40, 0, 0, 0, true},
    {TRIANGLE, 14, 220, 8, 30, 0, 0, 0, false},     {SQUARE, 40, 250, 8, 30, 0, 0, 0, false},
    {TRIANGLE, 40, 180, 8, 60, 0, 640, 1120, true}, {TRIANGLE, 40, 180, 8, 40, 7, 0, 0, true},
};

// Deterministic noise: a 32-bit linear congruential generator.
struct Noise {
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525U + 1013904223U;
        return state >> 8;
    }
    int within(uint16_t bound)
    {
        return bound == 0U ? 0 : (int)(next() % (2U * bound + 1U)) - (int)bound;
    }
};

int wave_counts(const Walk &w, uint32_t sample)
{
    if (w.wave == STILL || (sample >= w.pause_from && sample < w.pause_to)) {
        return 0;
    }
    const int phase = (int)(sample % w.period);
    const int half = (int)w.period / 2;
    const int a = w.amplitude;
    if (w.wave == SQUARE) {
        return phase < half ? a : -a;
    }
    // Rises from -a to +a over the first half period and falls back over the second.
    if (phase < half) {
        return -a + (2 * a * phase) / half;
    }
    return a - (2 * a * (phase - half)) / ((int)w.period - half);
}

void print_pass(uint32_t walk, uint32_t pass, const ADXL345 &dev)
{
    uint32_t peaks[3] = {0, 0, 0};
    for (uint32_t p = 0; p < NUMBER_OF_SAMPLES; p++) {
        peaks[p / 32U] |= (uint32_t)(dev.peaks[p] != 0U) << (p % 32U);
    }
    (Line("adxl-pass", walk) << pass << dev.step_number << dev.hourly_step_number
                             << bits(dev.distance) << dev.read_index << dev.write_index
                             << dev.length << dev.maxima_index << dev.stationary << dev.init
                             << dev.wd_first_step[0] << dev.wd_first_step[1] << peaks[0] << peaks[1]
                             << peaks[2] << fake::core.masks)
        .end();
    constexpr uint32_t kPerRow = 8;
    for (uint32_t row = 0; row < NUMBER_OF_SAMPLES / kPerRow; row++) {
        Line line("adxl-ring", walk);
        line << pass << row;
        for (uint32_t k = 0; k < kPerRow; k++) {
            line << bits(dev.mags[row * kPerRow + k]);
        }
        line.end();
    }
}

void walk_vectors()
{
    UART_HandleTypeDef uart;
    memset(&uart, 0, sizeof uart);
    for (uint32_t w = 0; w < sizeof kWalks / sizeof kWalks[0]; w++) {
        const Walk &walk = kWalks[w];
        fake_accel_reset();
        fake::core.reset();
        Noise noise{0x9E3779B9U + w};
        ADXL345 dev;
        fresh_detector(dev);
        uint32_t sample = 0;
        uint32_t pass = 0;
        bool masks_restored = true;
        uint32_t strides = 0;         // stride starts outside the pause
        uint32_t steps_at_resume = 0; // step count when the pause ends
        bool bout_ended = false;      // a pass within the pause dropped the reference maximum
        for (uint32_t burst = 0; burst < walk.bursts; burst++) {
            for (uint32_t k = 0; k < FIFO_SAMPLES; k++, sample++) {
                const int x = noise.within(walk.noise);
                const int y = noise.within(walk.noise);
                const int z = kGravityCounts + wave_counts(walk, sample);
                const bool paused = sample >= walk.pause_from && sample < walk.pause_to;
                strides += (walk.wave != STILL && !paused && sample % walk.period == 0U) ? 1U : 0U;
                if (sample == walk.pause_to && walk.pause_to != 0U) {
                    steps_at_resume = dev.step_number;
                }
                put_count(&fake_accel_sample[0], x, (uint8_t)noise.next());
                put_count(&fake_accel_sample[2], y, (uint8_t)noise.next());
                put_count(&fake_accel_sample[4], z, (uint8_t)noise.next());
                const bool fails = walk.fail_every != 0U && sample % walk.fail_every == 0U;
                accel_answer(fails ? HAL_ERROR : HAL_OK);
                (void)ADXL345_ReadAccelerations(&dev);
            }
            while (dev.length >= kPassMinWaiting) {
                (void)ADXL345_ProcessData(&dev, uart, 0);
                masks_restored = masks_restored && fake::core.primask == 0U;
                bout_ended = bout_ended || (sample > walk.pause_from && sample <= walk.pause_to &&
                                            dev.maxima_index == kNoMaximum);
                print_pass(w, pass++, dev);
            }
        }
        check(masks_restored, "adxl-pass", w, "interrupt mask restored after each count");
        check(dev.hourly_step_number == dev.step_number && fake::core.masks == dev.step_number,
              "adxl-pass", w, "both counters move together, masked");
        // The detector is conservative: a bout re-arms after three passes whose last position
        // held no maximum, and its first maximum only counts once a second confirms it. Half the
        // strides at least, and never more than one per stride plus the first-step credits.
        if (walk.steps) {
            check(dev.step_number >= strides / 2U && dev.step_number <= strides + strides / 2U,
                  "adxl-pass", w, "strides counted as steps");
        } else {
            check(dev.step_number == 0U, "adxl-pass", w, "no steps");
        }
        if (walk.pause_to != 0U) {
            check(bout_ended, "adxl-pass", w, "the pause ends the bout");
            check(steps_at_resume < dev.step_number, "adxl-pass", w,
                  "counting resumes after the pause");
        }
    }
}

} // namespace

void run_adxl_vectors()
{
    convert_vectors();
    read_vectors();
    min_vectors();
    walk_vectors();
}

} // namespace crosscheck
