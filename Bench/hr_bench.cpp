// Cost of the heart-rate estimate: the whole chain (DC removal, moving mean, beat search) on one
// full buffer of 240 infrared samples, and the heap it holds at its peak.
#include "MAX30100.h"
#include "main.h"
#include "watch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

extern "C" void *__real_calloc(size_t n, size_t size);
extern "C" void __real_free(void *p);

namespace {

// Heap held by the chain's buffers: calloc and free are wrapped at link time.
struct HeapWatch {
    size_t live = 0, peak = 0;
    std::array<void *, 8> held{}; // the chain's buffers still allocated
} heap;

constexpr size_t kChainBufferBytes = SAMPLE_SIZE * sizeof(float);

// A 72 beats-per-minute pulse on a 40 000-count level, 50 samples per second.
void fill_buffer(MAX30100 &dev)
{
    for (int i = 0; i < SAMPLE_SIZE; i++) {
        const double beat = 2.0 * M_PI * 1.2 * i / SAMPLE_RATE;
        dev.raw_samples[i] = static_cast<uint16_t>(40000.0 - 400.0 * std::sin(beat));
    }
}

void BM_HeartRateChain(benchmark::State &state)
{
    wristsim::Watch watch{wristsim::Scenario{}};
    watch.power_on();
    watch.board().run_task(App_Start);
    heap = HeapWatch{};
    for (auto _ : state) {
        state.PauseTiming();
        fill_buffer(max);
        state.ResumeTiming();
        float *data = MAX30100_FilterDC(&max);
        float *new_data = MAX30100_FilterMovMean(data);
        MAX30100_FindBPM(&max, new_data);
    }
    state.counters["peak_heap_bytes"] = static_cast<double>(heap.peak);
    state.counters["peak_buffers"] = static_cast<double>(heap.peak / kChainBufferBytes);
    state.counters["heap_left_bytes"] = static_cast<double>(heap.live);
}
BENCHMARK(BM_HeartRateChain);

} // namespace

extern "C" void *__wrap_calloc(size_t n, size_t size)
{
    void *p = __real_calloc(n, size);
    if (p != nullptr && n == SAMPLE_SIZE && size == sizeof(float)) {
        const auto slot = std::find(heap.held.begin(), heap.held.end(), nullptr);
        if (slot != heap.held.end()) {
            *slot = p;
            heap.live += kChainBufferBytes;
            heap.peak = std::max(heap.peak, heap.live);
        }
    }
    return p;
}

extern "C" void __wrap_free(void *p)
{
    const auto slot = std::find(heap.held.begin(), heap.held.end(), p);
    if (p != nullptr && slot != heap.held.end()) {
        *slot = nullptr;
        heap.live -= kChainBufferBytes;
    }
    __real_free(p);
}

BENCHMARK_MAIN();
