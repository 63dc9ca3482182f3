// The pulse sensor's FIFO drain and the heart-rate chain, on the fake pulse-sensor bus and heap.
//   "hr-read i status data-reads register-reads write-index of stored..."
//                                   ReadHR from a chosen pointer state; the values it stored,
//                                   in order from the starting write position
//   "hr-fill i write-index of digest matches"
//                                   sixteen drains of 15 fill the buffer with a pulse stream
//   "hr-chain i heart-rate peaks mins hourly-sum hourly-count raw dc mean callocs live"
//                                   the record after FilterDC -> FilterMovMean -> FindBPM on one
//                                   generated buffer; raw, dc and mean are FNV-1a digests of the
//                                   raw samples and of the two float buffers' bit patterns
//   "hr-dc i row v[8]", "hr-mean i row v[8]"
//                                   the two float buffers in full, 8 bit patterns per row
//   "hr-nomem i refused heart-rate peaks mins hourly-sum hourly-count callocs live"
//                                   the chain with one of its two allocations refused
// One record runs through every chain case in order, as the watch's does through an hour: the
// running heart rate and the hourly sum carry from case to case. The buffers are generated with
// integer arithmetic only, so both sides feed the firmware the same samples and the firmware does
// all float and double math.
#include "crosscheck.h"
#include "fake_heap.h"
#include "sensor_chips.h"

#include "MAX30100.h"

#include <string.h>

namespace crosscheck {
namespace {

constexpr uint16_t kSentinel = 0xA5A5; // buffer content no drain writes in these cases
constexpr uint16_t kLostSample = 0xFFFF;
constexpr uint32_t kFifoDepth = MAX30100_FIFO_DEPTH;

uint16_t samples[SAMPLE_SIZE];
uint16_t stream[SAMPLE_SIZE];
fake::Chip *pulse; // the pulse sensor on the bus, after its latest reset

uint32_t bits(float value)
{
    uint32_t word;
    memcpy(&word, &value, sizeof word);
    return word;
}

struct Digest {
    uint32_t hash = 2166136261U;
    void add(uint32_t word)
    {
        for (int shift = 0; shift < 32; shift += 8) {
            hash = (hash ^ ((word >> shift) & 0xFFU)) * 16777619U;
        }
    }
};

uint32_t digest_samples(const uint16_t *values)
{
    Digest d;
    for (uint32_t i = 0; i < SAMPLE_SIZE; i++) {
        d.add(values[i]);
    }
    return d.hash;
}

uint32_t digest_floats(const float *values)
{
    Digest d;
    for (uint32_t i = 0; i < SAMPLE_SIZE; i++) {
        d.add(bits(values[i]));
    }
    return d.hash;
}

// A record on the fake bus, bound to the suite's buffer, without the chip's configuration.
void fresh_record(MAX30100 &dev)
{
    memset(&dev, 0, sizeof dev);
    dev.i2cHandle = &fake_pulse_i2c;
    dev.raw_samples = samples;
}

// ---- ReadHR ----------------------------------------------------------------------------------

struct ReadCase {
    uint8_t wr, ovf, rd;    // FIFO write pointer, overflow counter, read pointer
    uint8_t start_index;    // write_index before the drain
    uint8_t start_of;       // `of` before the drain
    uint32_t fail_data;     // data reads that fail, bit n = read n
    uint16_t fail_register; // a register whose reads fail
    uint8_t expected_reads; // samples the drain pops
};

constexpr uint16_t kNone = fake::kNoRegister;

// Pointer differences with and without the pointers' wrap; equal pointers with a zero, a
// non-zero and an unreadable overflow counter, and with only its upper nibble set; garbage in
// the pointers' upper nibbles; the buffer's wrap, at its last position and with `of` already
// raised; failed transfers first, in the middle and last, and every one; failed pointer reads.
constexpr ReadCase kReadCases[] = {
    {5, 0, 0, 0, 0, 0, kNone, 5},
    {0, 0, 5, 0, 0, 0, kNone, 11},
    {15, 0, 0, 0, 0, 0, kNone, 15},
    {3, 0, 4, 0, 0, 0, kNone, 15},
    {7, 0, 7, 0, 0, 0, kNone, 0},
    {7, 3, 7, 0, 0, 0, kNone, 16},
    {0, 15, 0, 20, 0, 0, kNone, 16},
    {9, 1, 9, 0, 0, 0, MAX30100_REG_FIFO_OF, 0},
    {4, 0x10, 4, 0, 0, 0, kNone, 0},
    {0x25, 0, 0xF0, 0, 0, 0, kNone, 5},
    {0xF7, 0x02, 0x37, 0, 0, 0, kNone, 16},
    {14, 0, 0, 230, 0, 0, kNone, 14},
    {1, 0, 0, 239, 0, 0, kNone, 1},
    {2, 0, 0, 100, 1, 0, kNone, 2},
    {6, 6, 6, 232, 1, 0, kNone, 16},
    {4, 0, 0, 0, 0, 0x1, kNone, 4},
    {4, 0, 0, 0, 0, 0x6, kNone, 4},
    {4, 0, 0, 0, 0, 0x8, kNone, 4},
    {16 + 3, 0, 0, 0, 0, 0x7, kNone, 3},
    // A pointer that cannot be read leaves the count unknown: nothing is drained.
    {6, 0, 2, 0, 0, 0, MAX30100_REG_FIFO_WR, 0},
    {6, 0, 2, 0, 0, 0, MAX30100_REG_FIFO_RD, 0},
};

uint16_t stream_value(uint32_t c, uint32_t n)
{
    // High and low bytes differ and move, so a swapped or shifted byte shows.
    return (uint16_t)(0x1234U + n * 0x0F1DU + c * 0x0101U);
}

void read_vectors()
{
    constexpr uint32_t kCases = sizeof kReadCases / sizeof kReadCases[0];
    for (uint32_t c = 0; c < kCases; c++) {
        const ReadCase &rc = kReadCases[c];
        pulse = fake_pulse_reset();
        for (uint32_t n = 0; n < kFifoDepth; n++) {
            stream[n] = stream_value(c, n);
        }
        pulse_stream(stream, kFifoDepth);
        pulse->map[MAX30100_REG_FIFO_WR] = rc.wr;
        pulse->map[MAX30100_REG_FIFO_OF] = rc.ovf;
        pulse->map[MAX30100_REG_FIFO_RD] = rc.rd;
        pulse_fail_data(rc.fail_data);
        pulse_fail_register(rc.fail_register);
        for (uint16_t &s : samples) {
            s = kSentinel;
        }
        MAX30100 dev;
        fresh_record(dev);
        dev.write_index = rc.start_index;
        dev.of = rc.start_of;

        const HAL_StatusTypeDef status = MAX30100_ReadHR(&dev);

        Line line("hr-read", c);
        line << (uint32_t)status << pulse->port_reads << pulse->register_reads << dev.write_index
             << dev.of;
        for (uint32_t n = 0; n < pulse->port_reads && n < kFifoDepth; n++) {
            line << samples[(rc.start_index + n) % SAMPLE_SIZE];
        }
        line.end();

        const uint32_t reads = pulse->port_reads;
        check(reads == rc.expected_reads, "hr-read", c, "samples drained");
        check(foreign_calls(pulse) == 0U, "hr-read", c, "only register and FIFO reads");
        const uint32_t end = rc.start_index + reads;
        check(dev.write_index == end % SAMPLE_SIZE &&
                  dev.of == ((rc.start_of != 0U || end >= SAMPLE_SIZE) ? 1U : 0U),
              "hr-read", c, "write position and wrap flag");
        // A failed transfer stores the last sample that arrived, all ones before the first.
        uint16_t last = kLostSample;
        bool stored = true;
        for (uint32_t n = 0; n < reads; n++) {
            if ((rc.fail_data >> n & 1U) == 0U) {
                last = stream[n];
            }
            stored = stored && samples[(rc.start_index + n) % SAMPLE_SIZE] == last;
        }
        uint32_t untouched = 0;
        for (uint32_t i = 0; i < SAMPLE_SIZE; i++) {
            const uint32_t ahead = (i + SAMPLE_SIZE - rc.start_index) % SAMPLE_SIZE;
            untouched += (ahead >= reads && samples[i] == kSentinel) ? 1U : 0U;
        }
        check(stored && untouched == SAMPLE_SIZE - reads, "hr-read", c,
              "samples stored in order, a lost one repeating the previous");
        const bool last_failed = reads > 0U && (rc.fail_data >> (reads - 1U) & 1U) != 0U;
        if (reads > 0U) {
            check(status == (last_failed ? HAL_ERROR : HAL_OK), "hr-read", c,
                  "status of the last transfer");
        }
    }

    // Without a bound buffer nothing is read.
    pulse = fake_pulse_reset();
    MAX30100 dev;
    fresh_record(dev);
    dev.raw_samples = nullptr;
    const HAL_StatusTypeDef status = MAX30100_ReadHR(&dev);
    (Line("hr-read", kCases) << (uint32_t)status << pulse->port_reads << pulse->register_reads
                             << dev.write_index << dev.of)
        .end();
    check(status == HAL_ERROR && pulse->port_reads + pulse->register_reads == 0U, "hr-read", kCases,
          "no buffer, no transfer");
}

// ---- generated buffers -----------------------------------------------------------------------

// A beat's phase runs over 3000 units; at 50 samples per second a pulse of R beats per minute
// advances R units per sample.
constexpr uint32_t kBeatUnits = 60 * SAMPLE_RATE;
constexpr uint32_t kSegments = 20;
constexpr uint32_t kSegmentUnits = kBeatUnits / kSegments;
constexpr int kShapeScale = 1000;
// Blood volume over one beat: a steep systolic rise, a dicrotic notch and a slow run-off.
constexpr int kShape[kSegments + 1] = {0,   350, 900, 1000, 850, 700, 580, 520, 500, 590, 600,
                                       540, 460, 380, 300,  230, 160, 100, 50,  15,  0};

int shape_at(uint32_t phase)
{
    const uint32_t k = phase / kSegmentUnits;
    const int into = (int)(phase % kSegmentUnits);
    return kShape[k] + (kShape[k + 1] - kShape[k]) * into / (int)kSegmentUnits;
}

struct Lcg {
    uint32_t state;
    int within(int bound)
    {
        state = state * 1664525U + 1013904223U;
        return bound == 0 ? 0 : (int)((state >> 8) % (2U * (uint32_t)bound + 1U)) - bound;
    }
};

enum Expect : uint8_t {
    RATE,    // an estimate within 10% of the pulse rate
    NOTHING, // no estimate, no trough
    ANY,     // compared with the other side only
};

struct Buffer {
    uint16_t level;     // DC level of the returning light
    int16_t drift;      // counts the level moves per 64 samples
    uint16_t bpm;       // pulse rate, 0 = no pulse
    uint16_t amplitude; // counts the light dims at the height of a beat
    uint16_t phase;     // starting phase, in 1/3000 of a beat
    uint16_t noise;     // uniform noise within ±noise counts
    uint8_t clip_from;  // samples [clip_from, clip_to) saturate at full scale
    uint8_t clip_to;
    Expect expect;
};

void generate(const Buffer &b, uint32_t seed, uint16_t *out)
{
    Lcg lcg{seed};
    for (uint32_t i = 0; i < SAMPLE_SIZE; i++) {
        int v = b.level + (b.drift * (int)i) / 64;
        if (b.bpm != 0U) {
            const uint32_t phase = (b.phase + i * b.bpm) % kBeatUnits;
            v -= b.amplitude * shape_at(phase) / kShapeScale;
        }
        v += lcg.within(b.noise);
        if (i >= b.clip_from && i < b.clip_to) {
            v = 0xFFFF;
        }
        out[i] = (uint16_t)(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v));
    }
}

// A flat buffer; pulses across the range at a wrist's ripple over a drifting level; noise with
// no pulse; a pulse with a clipped motion artefact; a pulse strong enough that peak heights pass
// 255; a falling level with a pulse. The 31-sample mean all but cancels a beat that lasts about
// as long as its window, or half of it: 90 and 180 bpm find no estimate, and are compared only.
constexpr Buffer kBuffers[] = {
    {30000, 0, 0, 0, 0, 0, 0, 0, NOTHING},      {30000, 8, 45, 400, 0, 3, 0, 0, RATE},
    {31000, -6, 60, 400, 700, 3, 0, 0, RATE},   {29000, 5, 75, 400, 1500, 3, 0, 0, RATE},
    {30500, 0, 90, 400, 2900, 3, 0, 0, ANY},    {30000, 4, 120, 400, 300, 3, 0, 0, RATE},
    {30000, -4, 150, 400, 1000, 3, 0, 0, RATE}, {30000, 0, 180, 400, 2000, 3, 0, 0, ANY},
    {30000, 0, 0, 0, 0, 300, 0, 0, ANY},        {30000, 2, 72, 400, 500, 3, 100, 112, ANY},
    {30000, 0, 60, 12000, 0, 0, 0, 0, RATE},    {50000, -40, 66, 300, 1200, 5, 0, 0, RATE},
};

// ---- the chain -------------------------------------------------------------------------------

void dump(const char *suite, uint32_t c, const float *values)
{
    constexpr uint32_t kPerRow = 8;
    for (uint32_t row = 0; row < SAMPLE_SIZE / kPerRow; row++) {
        Line line(suite, c);
        line << row;
        for (uint32_t k = 0; k < kPerRow; k++) {
            line << bits(values[row * kPerRow + k]);
        }
        line.end();
    }
}

MAX30100 chain_record;

void chain_vectors()
{
    fresh_record(chain_record);
    MAX30100 &dev = chain_record;
    constexpr uint32_t kCases = sizeof kBuffers / sizeof kBuffers[0];
    for (uint32_t c = 0; c < kCases; c++) {
        const Buffer &b = kBuffers[c];
        generate(b, 0x2545F491U + c, samples);
        fake_heap_reset();
        fake::core.reset();
        const float previous = dev.heart_rate;
        const uint16_t previous_count = dev.hourly_counter;
        const uint32_t previous_sum = dev.hourly_avg;

        float *dc = MAX30100_FilterDC(&dev);
        const uint32_t dc_digest = dc != nullptr ? digest_floats(dc) : 0U;
        if (dc != nullptr) {
            dump("hr-dc", c, dc);
        }
        float *mean = MAX30100_FilterMovMean(dc);
        const uint32_t mean_digest = mean != nullptr ? digest_floats(mean) : 0U;
        if (mean != nullptr) {
            dump("hr-mean", c, mean);
        }
        const uint32_t live_before_bpm = fake_heap.live;
        MAX30100_FindBPM(&dev, mean);

        (Line("hr-chain", c) << bits(dev.heart_rate) << dev.peaks_found << dev.mins_found
                             << dev.hourly_avg << dev.hourly_counter << digest_samples(samples)
                             << dc_digest << mean_digest << fake_heap.callocs << fake_heap.live)
            .end();

        check(dc != nullptr && mean != nullptr && fake_heap.callocs == 2U &&
                  live_before_bpm == 1U && fake_heap.live == 0U,
              "hr-chain", c, "two buffers allocated, the first freed by the mean, the last by BPM");
        const bool estimated = dev.peaks_found >= 2U;
        check(dev.hourly_counter == previous_count + (estimated ? 1U : 0U) &&
                  fake::core.primask == 0U && fake::core.masks == (estimated ? 1U : 0U),
              "hr-chain", c, "an estimate enters the hour once, masked");
        if (!estimated) {
            check(bits(dev.heart_rate) == bits(previous) && dev.hourly_avg == previous_sum,
                  "hr-chain", c, "no estimate leaves the rate and the hourly sum");
        }
        if (b.expect == RATE) {
            // The running rate is the mean of the previous one and the new estimate.
            const float estimate = 2.0f * dev.heart_rate - previous;
            check(estimated && estimate > (float)b.bpm * 0.9f && estimate < (float)b.bpm * 1.1f,
                  "hr-chain", c, "estimate within 10% of the pulse rate");
        } else if (b.expect == NOTHING) {
            check(!estimated && dev.mins_found == 0U, "hr-chain", c, "flat: no peak, no trough");
        }
    }
}

// One of the chain's two allocations refused: the estimate ends with the record as it was, and
// whatever the chain did obtain is given back.
void nomem_vectors()
{
    MAX30100 &dev = chain_record;
    constexpr uint32_t kRefusals[] = {1, 2};
    for (uint32_t r = 0; r < sizeof kRefusals / sizeof kRefusals[0]; r++) {
        generate(kBuffers[3], 0x2545F491U + 3U, samples);
        fake_heap_reset();
        fake::core.reset();
        fake_heap.fail_call = kRefusals[r];
        const MAX30100 before = dev;

        float *dc = MAX30100_FilterDC(&dev);
        float *mean = MAX30100_FilterMovMean(dc);
        MAX30100_FindBPM(&dev, mean);

        (Line("hr-nomem", r) << kRefusals[r] << bits(dev.heart_rate) << dev.peaks_found
                             << dev.mins_found << dev.hourly_avg << dev.hourly_counter
                             << fake_heap.callocs << fake_heap.live)
            .end();
        check(mean == nullptr && (r != 0U || dc == nullptr), "hr-nomem", r,
              "a refused buffer ends the chain");
        check(bits(dev.heart_rate) == bits(before.heart_rate) &&
                  dev.hourly_avg == before.hourly_avg &&
                  dev.hourly_counter == before.hourly_counter &&
                  dev.peaks_found == before.peaks_found && dev.mins_found == before.mins_found &&
                  fake::core.masks == 0U,
              "hr-nomem", r, "record unchanged");
        check(fake_heap.live == 0U && fake_heap.callocs == kRefusals[r], "hr-nomem", r,
              "nothing kept");
    }
}

// Sixteen almost-full drains of 15 samples each fill the buffer from its start with the pulse
// as the chip measured it, raising `of` on the last one only.
void fill_vectors()
{
    generate(kBuffers[3], 0x2545F491U + 3U, stream);
    pulse = fake_pulse_reset();
    pulse_stream(stream, SAMPLE_SIZE);
    MAX30100 dev;
    fresh_record(dev);
    memset(samples, 0, sizeof samples);
    constexpr uint8_t kAlmostFull = 15;
    bool early_wrap = false;
    uint8_t rd = 0;
    for (uint32_t drain = 0; drain < SAMPLE_SIZE / kAlmostFull; drain++) {
        pulse->map[MAX30100_REG_FIFO_RD] = rd;
        rd = (uint8_t)((rd + kAlmostFull) % kFifoDepth);
        pulse->map[MAX30100_REG_FIFO_WR] = rd;
        (void)MAX30100_ReadHR(&dev);
        early_wrap = early_wrap || (dev.of != 0U && drain + 1U < SAMPLE_SIZE / kAlmostFull);
    }
    const bool matches = memcmp(samples, stream, sizeof samples) == 0;
    (Line("hr-fill", 0) << dev.write_index << dev.of << digest_samples(samples)
                        << (matches ? 1U : 0U))
        .end();
    check(matches && dev.of == 1U && dev.write_index == 0U && !early_wrap, "hr-fill", 0,
          "the buffer holds the stream, wrapped once at its end");
}

} // namespace

void run_max30100_vectors()
{
    read_vectors();
    fill_vectors();
    chain_vectors();
    nomem_vectors();
}

} // namespace crosscheck
