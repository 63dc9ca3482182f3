// Instruction counts of the firmware's hot paths on the Cortex-M4, run under QEMU's mps2-an386
// with -icount shift=0: the virtual clock then advances exactly 1 ns per executed instruction, and
// SysTick, clocked from the board's 25 MHz, counts one tick per 40 instructions. Each path runs
// many times; a run's count is its ticks times 40 minus the stopwatch's own cost, so the mean is
// good to well under one tick per run.
//
// Output, one line per path: "icount NAME RUNS TOTAL MAX" (instructions over all runs and of the
// costliest run), after a "calibration EXPECTED MEASURED" line that times a loop of known length.
// The face's paths add "bytes NAME RUNS BYTES" (the panel bytes their runs posted), and the
// program closes with check lines that say whether each path did its work.
// Tests/target/icount_report.py runs this program and prints the table.
#include "ADXL345.h"
#include "Display.h"
#include "MAX30100.h"
#include "crosscheck.h"
#include "fake_board.h"
#include "sensor_chips.h"
#include "main.h"

#include <initializer_list>
#include <stdint.h>
#include <string.h>

namespace {

using crosscheck::accel_answer;
using crosscheck::fake_accel_sample;
using crosscheck::fake_board;

// --- Stopwatch --------------------------------------------------------------------------------

struct SysTickRegs {
    volatile uint32_t CTRL;
    volatile uint32_t LOAD;
    volatile uint32_t VAL;
    volatile uint32_t CALIB;
};
SysTickRegs *const systick = reinterpret_cast<SysTickRegs *>(0xE000E010UL);
constexpr uint32_t kCounterMask = 0x00FFFFFFU;
constexpr uint32_t kCtrlEnableCoreClock = (1U << 2) | (1U << 0); // CLKSOURCE, ENABLE; no interrupt
constexpr uint32_t kInstructionsPerTick = 40; // 25 MHz ticks, 1 ns per instruction

void stopwatch_start()
{
    systick->CTRL = 0;
    systick->LOAD = kCounterMask;
    systick->VAL = 0; // reloads with LOAD
    systick->CTRL = kCtrlEnableCoreClock;
}

uint32_t overhead = 0; // instructions of one empty timed region

template <typename Work> uint32_t timed(Work work)
{
    const uint32_t start = systick->VAL;
    work();
    const uint32_t ticks = (start - systick->VAL) & kCounterMask;
    const uint32_t instructions = ticks * kInstructionsPerTick;
    return instructions > overhead ? instructions - overhead : 0U;
}

// --- Profile regions ------------------------------------------------------------------------
//
// Run with the semihosting argument "profile" (QEMU -semihosting-config ...,arg=profile), the
// program runs only a few heart-rate windows and step passes, calling a marker function before
// each and another after it. Under QEMU's per-instruction execution log the report attributes
// every instruction between a region's marker and the closing one to the function it lies in.

volatile uint32_t region_now;

extern "C" __attribute__((noinline)) void icount_region_none(void)
{
    region_now = 0;
}
extern "C" __attribute__((noinline)) void icount_region_hr_window(void)
{
    region_now = 1;
}
extern "C" __attribute__((noinline)) void icount_region_step_pass(void)
{
    region_now = 2;
}

constexpr uint32_t SYS_GET_CMDLINE = 0x15;

// True when the program was started with the argument "profile".
bool profile_requested()
{
    char line[64] = {};
    struct {
        char *buffer;
        uint32_t length;
    } block = {line, sizeof line - 1};
    register uint32_t r0 __asm("r0") = SYS_GET_CMDLINE;
    register void *r1 __asm("r1") = &block;
    __asm volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0 == 0 && strstr(line, "profile") != nullptr;
}

// --- Output -----------------------------------------------------------------------------------

void put_number(char *&out, uint32_t value)
{
    char digits[11];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10U);
        value /= 10U;
    } while (value != 0U);
    *out++ = ' ';
    while (n > 0) {
        *out++ = digits[--n];
    }
}

void print(const char *name, uint32_t a, uint32_t b, uint32_t c = UINT32_MAX,
           uint32_t d = UINT32_MAX)
{
    char text[96];
    char *out = text;
    for (const char *p = name; *p != '\0'; p++) {
        *out++ = *p;
    }
    for (uint32_t v : {a, b, c, d}) {
        if (v != UINT32_MAX) {
            put_number(out, v);
        }
    }
    *out++ = '\n';
    *out = '\0';
    crosscheck::write_text(text);
}

struct Tally {
    uint32_t runs = 0;
    uint32_t total = 0;
    uint32_t max = 0;
    void add(uint32_t n)
    {
        runs++;
        total += n;
        max = n > max ? n : max;
    }
};

void report(const char *name, const Tally &t)
{
    char label[40] = "icount ";
    strncat(label, name, sizeof label - strlen(label) - 1);
    print(label, t.runs, t.total, t.max);
}

// --- Stimulus ---------------------------------------------------------------------------------

struct Lcg {
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525U + 1013904223U;
        return state >> 8;
    }
    int within(int span) { return span == 0 ? 0 : (int)(next() % (2U * span + 1U)) - span; }
};

// One accelerometer sample on the fake bus: 10-bit left-justified counts (256 per g).
void put_count(uint8_t *low_high, int count)
{
    const uint32_t field = (uint32_t)count & 0x3FFU;
    low_high[0] = (uint8_t)((field & 0x3U) << 6);
    low_high[1] = (uint8_t)(field >> 2);
}

// A wearer walking at about 1.9 steps per second: the vertical rises and falls by 200 counts
// (0.8 g) either side of gravity once per stride of 26 samples.
void put_walking_sample(uint32_t sample, Lcg &noise)
{
    constexpr int kGravity = 256;
    constexpr int kPeriod = 26;
    constexpr int kHalf = kPeriod / 2;
    constexpr int kAmplitude = 200;
    const int phase = (int)(sample % kPeriod);
    const int swing = (phase < kHalf) ? -kAmplitude + (2 * kAmplitude * phase) / kHalf
                                      : kAmplitude - (2 * kAmplitude * (phase - kHalf)) / kHalf;
    put_count(&fake_accel_sample[0], noise.within(8));
    put_count(&fake_accel_sample[2], noise.within(8));
    put_count(&fake_accel_sample[4], kGravity + swing + noise.within(8));
    accel_answer(HAL_OK);
}

uint16_t pulse_samples[SAMPLE_SIZE];

// One window of returning infrared light at 72 beats per minute with a little noise.
void fill_pulse_window(uint32_t window, Lcg &noise)
{
    constexpr uint32_t kBeatSamples = 60U * SAMPLE_RATE * 10U / 72U; // tenths of a sample
    for (uint32_t i = 0; i < SAMPLE_SIZE; i++) {
        const uint32_t t10 = ((window * SAMPLE_SIZE + i) * 10U) % kBeatSamples;
        // A sharp systolic dip over the first fifth of the beat, a slow recovery after it.
        const int dip =
            (t10 < kBeatSamples / 5U)
                ? (int)(t10 * 400U / (kBeatSamples / 5U))
                : (int)((kBeatSamples - t10) * 400U / (kBeatSamples - kBeatSamples / 5U));
        pulse_samples[i] = (uint16_t)(40000 - dip + noise.within(10));
    }
}

// --- Paths ------------------------------------------------------------------------------------

constexpr uint32_t kWalkBursts = 40;
constexpr uint32_t kStepPassMinWaiting = PEAK_DETECT_WINDOW + SMOOTH_WINDOW / 2;
constexpr uint32_t kHeartWindows = 12;
constexpr uint32_t kProfileWalkBursts = 12;
constexpr uint32_t kProfileHeartWindows = 2;

ADXL345 walker;

ADXL345 probe;

// The accelerometer driver's 32 sample reads of one FIFO burst, and every detection pass that the
// burst makes due, on a walk. Before each pass, its smoothing runs alone on a copy of the
// detector's state, so the pass splits into the smoothing and the maxima search.
void measure_accelerometer(Tally &burst, Tally &pass, Tally &smooth, uint32_t bursts)
{
    crosscheck::fake_accel_reset();
    fake::core.reset();
    memset(&walker, 0, sizeof walker);
    walker.i2cHandle = &crosscheck::fake_accel_i2c;
    walker.init = 1;
    walker.maxima_index = 255;
    Lcg noise{0x5EED0001U};
    UART_HandleTypeDef uart = {};
    uint32_t sample = 0;
    for (uint32_t b = 0; b < bursts; b++) {
        uint32_t cost = 0;
        for (uint32_t k = 0; k < FIFO_SAMPLES; k++, sample++) {
            put_walking_sample(sample, noise);
            cost += timed([] { (void)ADXL345_ReadAccelerations(&walker); });
        }
        burst.add(cost);
        while (walker.length >= kStepPassMinWaiting) {
            memcpy(&probe, &walker, sizeof probe);
            smooth.add(timed([] { (void)ADXL345_SmoothData(&probe); }));
            icount_region_step_pass();
            pass.add(timed([&uart] { (void)ADXL345_ProcessData(&walker, uart, 0); }));
            icount_region_none();
        }
    }
}

MAX30100 pulse;

// The estimate of one full window: the DC filter, the moving mean and the beat search, with
// their buffers from the C library's heap.
// Each step is also timed on its own (the stages' sum differs from the window by the stopwatch's
// rounding only).
void measure_heart_rate(Tally &window, Tally (&stage)[3], uint32_t windows)
{
    memset(&pulse, 0, sizeof pulse);
    pulse.raw_samples = pulse_samples;
    // The wearer walks (a step every 28 samples in the magnitude ring), so that an estimator that
    // follows the wearer's motion takes that path; the watch's own estimator does not look at it.
    for (int i = 0; i < NUMBER_OF_SAMPLES; i++) {
        const int phase = i % 28;
        acc.mags[i] = 9.81f - 1.75f + 0.25f * static_cast<float>(phase < 14 ? phase : 28 - phase);
    }
    Lcg noise{0x5EED0002U};
    for (uint32_t w = 0; w < windows; w++) {
        fill_pulse_window(w, noise);
        icount_region_hr_window();
        window.add(timed([] {
            float *dc = MAX30100_FilterDC(&pulse);
            float *mean = MAX30100_FilterMovMean(dc);
            MAX30100_FindBPM(&pulse, mean);
        }));
        icount_region_none();
        float *dc = nullptr;
        float *mean = nullptr;
        stage[0].add(timed([&dc] { dc = MAX30100_FilterDC(&pulse); }));
        stage[1].add(timed([&dc, &mean] { mean = MAX30100_FilterMovMean(dc); }));
        stage[2].add(timed([&mean] { MAX30100_FindBPM(&pulse, mean); }));
    }
}

// --- The full hour ----------------------------------------------------------------------------

constexpr uint32_t kHours = 24;
constexpr uint8_t kYear = 24, kMonth = 5, kDate = 21;

struct HourCheck {
    uint32_t good_frames = 0;
};

// One hour's close with the phone in reach, as the firmware does it at the full hour: the tick's
// HandleExchange takes the hour's sums into the record, then the loop's App_LinkHourly builds the
// nine-byte frame and hands it to the UART. Each frame is checked against the hour's sums.
void measure_hourly_frame(Tally &hour, Tally &build, HourCheck &check)
{
    crosscheck::fake_board_reset();
    fake::core.reset();
    fake_board.pins_high = true; // the link module reports a phone
    for (uint32_t h = 0; h < kHours; h++) {
        const uint16_t steps = static_cast<uint16_t>(900U + 37U * h);
        const uint8_t bpm = static_cast<uint8_t>(60U + h);
        acc.hourly_step_number = steps;
        max.hourly_counter = 14;
        max.hourly_avg = 14U * bpm;
        DisplayData.day = kDate;
        DisplayData.month = kMonth;
        DisplayData.hour = static_cast<uint8_t>(h);
        USART1_TXE = 1;
        const uint8_t hour_of_day = static_cast<uint8_t>(h);
        const uint32_t close =
            timed([hour_of_day] { HandleExchange(kYear, hour_of_day, kDate, kMonth); });
        const uint32_t frame = timed([] { (void)App_LinkHourly(); });
        hour.add(close + frame);
        build.add(frame);
        const uint8_t *f = fake_board.tx_frame;
        const bool good = f != nullptr && fake_board.tx_length == HOURLY_FRAME_LENGTH &&
                          f[0] == DATA_SLAVE_DB && f[1] == 1 && f[2] == kYear && f[3] == kMonth &&
                          f[4] == kDate && f[5] == hour_of_day && f[6] == (steps & 0xFFU) &&
                          f[7] == (steps >> 8) && f[8] == bpm && acc.hourly_step_number == 0;
        check.good_frames += good ? 1U : 0U;
        fake_board.tx_frame = nullptr;
    }
}

// --- The watch face ---------------------------------------------------------------------------

constexpr uint32_t kFaceRuns = 20;

struct FaceTally {
    Tally cost;
    uint32_t bytes = 0;
};

// The loop's refresh block with the flags one event raises, timed, with the panel bytes counted.
template <typename Raise> void refresh_face(FaceTally &t, Raise raise)
{
    raise();
    RefreshDisplay.refresh_status = 1;
    const uint32_t before = fake_board.panel_posts;
    t.cost.add(timed([] { (void)App_DisplayRefresh(); }));
    t.bytes += fake_board.panel_posts - before;
}

void show_minute(uint32_t run)
{
    DisplayData.hour = static_cast<uint8_t>(14U + (run + 41U) / 60U);
    DisplayData.minute = static_cast<uint8_t>((run + 41U) % 60U);
    RefreshDisplay.refresh_time = 1;
}

// The face as the watch starts it, then the three refreshes it makes at the home screen: a new
// minute (the tick), a new step count (every detection pass), a new heart rate (every window).
void measure_face(FaceTally &minute, FaceTally &steps, FaceTally &bpm)
{
    crosscheck::fake_board_reset();
    memset(&DisplayData, 0, sizeof DisplayData);
    DisplayData.weekday = 1;
    DisplayData.day = kDate;
    DisplayData.month = kMonth;
    App_DisplayStart();
    for (uint32_t r = 0; r < kFaceRuns; r++) {
        refresh_face(minute, [r] { show_minute(r); });
        refresh_face(steps, [r] {
            acc.step_number = 4000U + 3U * r;
            RefreshDisplay.refresh_steps = 1;
        });
        refresh_face(bpm, [r] {
            max.heart_rate = 64.5f + static_cast<float>(r);
            RefreshDisplay.refresh_bpm = 1;
        });
    }
}

struct PanelIrq {
    uint32_t without = 0; // instructions of the minute refreshes, bytes only posted
    uint32_t with = 0;    // the same refreshes, each byte through the SPI2 interrupt
    uint32_t bytes = 0;
    uint32_t sent = 0; // bytes the interrupt moved to the data register
};

// The per-byte interrupt measured: the same minute refreshes once with the bytes only posted and
// once with each byte taken through a real exception whose handler is the firmware's SPI2
// callback; the difference per byte is the interrupt's instructions.
void measure_panel_irq(PanelIrq &m)
{
    crosscheck::fake_board_route_panel_irq();
    for (uint32_t r = 0; r < kFaceRuns; r++) {
        for (int irq = 0; irq < 2; irq++) {
            show_minute(r);
            RefreshDisplay.refresh_status = 1;
            fake_board.panel_irq = irq != 0;
            const uint32_t posts = fake_board.panel_posts;
            const uint32_t sent = fake_board.panel_sent;
            const uint32_t n = timed([] { (void)App_DisplayRefresh(); });
            if (irq != 0) {
                m.with += n;
                m.bytes += fake_board.panel_posts - posts;
                m.sent += fake_board.panel_sent - sent;
            } else {
                m.without += n;
            }
        }
    }
    fake_board.panel_irq = false;
}

void calibrate()
{
    overhead = 0;
    Tally empty;
    for (int i = 0; i < 16; i++) {
        empty.add(timed([] {}));
    }
    overhead = empty.total / empty.runs;
    // Two instructions per round: subtract and branch back.
    constexpr uint32_t kRounds = 50000;
    const uint32_t measured = timed([] {
        uint32_t n = kRounds;
        __asm volatile("1: subs %0, %0, #1\n\tbne 1b" : "+r"(n));
    });
    print("calibration", 2U * kRounds, measured, overhead);
}

} // namespace

int main()
{
    stopwatch_start();
    if (profile_requested()) {
        Tally hr;
        Tally hr_stage[3];
        measure_heart_rate(hr, hr_stage, kProfileHeartWindows);
        Tally burst;
        Tally pass;
        Tally smooth;
        measure_accelerometer(burst, pass, smooth, kProfileWalkBursts);
        print("profile_runs", hr.runs, pass.runs);
        return 0;
    }
    calibrate();

    Tally hr;
    Tally hr_stage[3];
    measure_heart_rate(hr, hr_stage, kHeartWindows);
    report("hr_window", hr);
    report("hr_dc_filter", hr_stage[0]);
    report("hr_moving_mean", hr_stage[1]);
    report("hr_beat_search", hr_stage[2]);
    print("hr_estimates", (uint32_t)pulse.hourly_counter, (uint32_t)(pulse.heart_rate + 0.5f));

    Tally burst;
    Tally pass;
    Tally smooth;
    measure_accelerometer(burst, pass, smooth, kWalkBursts);
    report("step_pass", pass);
    report("step_smoothing", smooth);
    report("fifo_burst", burst);
    print("steps", walker.step_number, kWalkBursts * FIFO_SAMPLES);

    Tally hour;
    Tally build;
    HourCheck hour_check;
    measure_hourly_frame(hour, build, hour_check);
    report("hourly_frame", hour);
    report("hourly_frame_build", build);
    print("hourly_frames_good", hour_check.good_frames, kHours);

    FaceTally minute;
    FaceTally steps;
    FaceTally bpm;
    measure_face(minute, steps, bpm);
    report("face_minute", minute.cost);
    print("bytes face_minute", minute.cost.runs, minute.bytes);
    report("face_steps", steps.cost);
    print("bytes face_steps", steps.cost.runs, steps.bytes);
    report("face_bpm", bpm.cost);
    print("bytes face_bpm", bpm.cost.runs, bpm.bytes);

    PanelIrq irq;
    measure_panel_irq(irq);
    print("panel_irq", irq.bytes, irq.with > irq.without ? irq.with - irq.without : 0U, irq.sent);
    return 0;
}
