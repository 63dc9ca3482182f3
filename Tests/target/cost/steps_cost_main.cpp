// Cost of the step detector on the Cortex-M4: ten minutes of a synthetic walk between rests go
// through the accelerometer driver (on the fake bus) and the detector on the main loop's schedule,
// and the SysTick counter brackets each FIFO burst's 32 sample reads and the detection passes
// that follow. Run under QEMU with -icount shift=0, every guest instruction advances virtual time
// by 1 ns, so SysTick ticks count instructions; a loop of known length calibrates the ratio.
// Prints the detector's name, the steps it counted and the walk's true steps, and, per burst, the
// mean and the maximum of both parts in instructions. Built once per detector
// (steps_cost_default.elf, steps_cost_validated.elf).
#include "crosscheck.h"
#include "sensor_chips.h"

#include "ADXL345.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

// SysTick, from the core's system control space, on the processor clock.
volatile uint32_t *const SYST_CSR = reinterpret_cast<volatile uint32_t *>(0xE000E010);
volatile uint32_t *const SYST_RVR = reinterpret_cast<volatile uint32_t *>(0xE000E014);
volatile uint32_t *const SYST_CVR = reinterpret_cast<volatile uint32_t *>(0xE000E018);
constexpr uint32_t SYST_ENABLE_PROCESSOR_CLOCK = 0x5;
constexpr uint32_t SYST_MASK = 0xFFFFFF;

constexpr uint32_t kCalibrationLoops = 1000000; // two instructions each
constexpr int kBursts = 60 * DATA_RATE * 10 / FIFO_SAMPLES;
constexpr uint8_t kPassMinWaiting = 38;
constexpr double kCountsPerMs2 = 256.0 / 9.81;
constexpr double kPi = 3.14159265358979323846;
// The walk: rest, then WALK_CADENCE steps/s from WALK_FROM to WALK_UNTIL seconds, then rest.
constexpr double kWalkFrom = 30.0, kWalkUntil = 570.0, kWalkCadence = 1.8;
constexpr unsigned long kTrueSteps =
    static_cast<unsigned long>(kWalkCadence * (kWalkUntil - kWalkFrom) + 0.5);

uint32_t now()
{
    return *SYST_CVR;
}

uint32_t elapsed(uint32_t from, uint32_t to)
{
    return (from - to) & SYST_MASK; // the counter counts down
}

__attribute__((noinline)) void spin(uint32_t n)
{
    __asm volatile("1: subs %0, %0, #1\n\tbne 1b" : "+r"(n));
}

void put_count(uint8_t *low_high, int count)
{
    const uint32_t field = static_cast<uint32_t>(count) & 0x3FFU;
    low_high[0] = static_cast<uint8_t>((field & 0x3U) << 6);
    low_high[1] = static_cast<uint8_t>(field >> 2);
}

// The wrist at sample n: rest for 30 s, walking at 1.8 steps/s (one magnitude maximum per step),
// rest for the last 30 s.
void place_sample(int n)
{
    const double t = static_cast<double>(n) / DATA_RATE;
    double up = 9.81, forward = 0.0;
    if (t >= kWalkFrom && t < kWalkUntil) {
        const double phase = kWalkCadence * (t - kWalkFrom);
        up -= 7.0 * cos(2.0 * kPi * phase);
        forward = 3.0 * sin(kPi * phase);
    }
    put_count(&crosscheck::fake_accel_sample[0], static_cast<int>(lround(forward * kCountsPerMs2)));
    put_count(&crosscheck::fake_accel_sample[2], 0);
    put_count(&crosscheck::fake_accel_sample[4], -static_cast<int>(lround(up * kCountsPerMs2)));
}

ADXL345 dev;

struct Tally {
    uint64_t sum = 0;
    uint32_t max = 0;
    void add(uint32_t v)
    {
        sum += v;
        max = v > max ? v : max;
    }
};

} // namespace

int main()
{
    *SYST_RVR = SYST_MASK;
    *SYST_CVR = 0;
    *SYST_CSR = SYST_ENABLE_PROCESSOR_CLOCK;

    uint32_t t0 = now();
    spin(kCalibrationLoops);
    const uint32_t calibration = elapsed(t0, now());
    // Instructions per tick, in thousandths.
    const uint64_t milli = (2000ULL * kCalibrationLoops) / (calibration == 0 ? 1 : calibration);

    crosscheck::fake_accel_reset();
    fake::core.reset();
    memset(&dev, 0, sizeof dev);
    dev.i2cHandle = &crosscheck::fake_accel_i2c;
    dev.init = 1;
    dev.maxima_index = ADXL345_NO_MAXIMUM;

    UART_HandleTypeDef uart{};
    Tally reads, detect;
    int n = 0;
    for (int burst = 0; burst < kBursts; burst++) {
        uint32_t cost = 0;
        for (int i = 0; i < FIFO_SAMPLES; i++) {
            place_sample(n++);
            t0 = now();
            (void)ADXL345_ReadAccelerations(&dev);
            cost += elapsed(t0, now());
        }
        reads.add(cost);
        t0 = now();
        while (dev.length >= kPassMinWaiting) {
            (void)ADXL345_ProcessData(&dev, uart, 0);
        }
        detect.add(elapsed(t0, now()));
    }

    auto instructions = [milli](uint64_t ticks) {
        return static_cast<unsigned long>((ticks * milli + 500) / 1000);
    };
    char text[200];
    snprintf(
        text, sizeof text,
        "detector %s: %d bursts, %lu steps of %lu; instructions per burst: detection passes mean "
        "%lu max %lu; 32 sample reads (fake bus) mean %lu max %lu; %lu.%03lu per tick\n",
        ADXL345_DetectorName(), kBursts, static_cast<unsigned long>(dev.step_number), kTrueSteps,
        instructions(detect.sum / kBursts), instructions(detect.max),
        instructions(reads.sum / kBursts), instructions(reads.max),
        static_cast<unsigned long>(milli / 1000), static_cast<unsigned long>(milli % 1000));
    crosscheck::write_text(text);
    return 0;
}
