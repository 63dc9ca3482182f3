// Cost of the step counter: one detection pass over the ring, and one FIFO burst of 32 sample
// reads through the simulated I2C bus (host time, and the bus time the board models for it).
#include "ADXL345.h"
#include "main.h"
#include "watch.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A walking-like ring: magnitudes around g with a step's bump every 28 samples.
void fill_ring(ADXL345 &dev)
{
    for (int i = 0; i < NUMBER_OF_SAMPLES; i++) {
        const double phase = 2.0 * M_PI * i / 28.0;
        dev.mags[i] = static_cast<float>(9.81 + 4.5 * std::sin(phase));
    }
}

void BM_DetectionPass(benchmark::State &state)
{
    wristsim::Watch watch{wristsim::Scenario{}};
    watch.power_on();
    for (auto _ : state) {
        state.PauseTiming();
        fill_ring(acc);
        acc.length = 69; // the most a pass ever finds waiting
        state.ResumeTiming();
        benchmark::DoNotOptimize(ADXL345_ProcessData(&acc, huart2, 0));
    }
}
BENCHMARK(BM_DetectionPass);

void BM_Read32SamplesThroughTheBus(benchmark::State &state)
{
    wristsim::Watch watch{wristsim::Scenario{}};
    watch.power_on();
    sim::Board &board = watch.board();
    board.run_task(App_Start);
    uint64_t modelled_ns = 0;
    for (auto _ : state) {
        const uint64_t t0 = board.now();
        for (int i = 0; i < FIFO_SAMPLES; i++) {
            benchmark::DoNotOptimize(ADXL345_ReadAccelerations(&acc));
        }
        modelled_ns += board.now() - t0;
    }
    state.counters["bus_us_per_burst"] =
        static_cast<double>(modelled_ns) / 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Read32SamplesThroughTheBus);

} // namespace

BENCHMARK_MAIN();
