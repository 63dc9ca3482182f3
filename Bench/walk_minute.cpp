// How often the firmware runs its hot paths in a minute of walking, counted on the simulated
// watch: heart-rate windows, step-detection passes, minute ticks and the panel bytes the face's
// refreshes send. Tests/target/icount_report.py takes the rates from the firmware's own timing;
// this run shows what the whole watch does with them. Run by hand:
//   build/host/Bench/walk_minute [MINUTES]
#include "board/board.h"
#include "scenario.h"
#include "watch.h"

#include "ADXL345.h"
#include "MAX30100.h"
#include "main.h"

#include <cstdio>
#include <cstdlib>

// Output, per minute of walking: "rate NAME N" for the passes, windows, FIFO bursts (magnitudes
// pushed / 32) and minute ticks, then the samples, steps and panel bytes.

namespace {

// A wearer walking at 1.9 steps a second with a steady pulse of 72, from the start on.
constexpr const char *kWalk = R"({
  "duration": "2h",
  "accelerometer": {"seed": 3, "activity": [{"kind": "walk", "from": "0s", "to": "2h",
                                             "cadence": 1.9}]},
  "pulse_sensor": {"seed": 4, "profile": [{"at": "0s", "bpm": 72}]}
})";

constexpr uint64_t kSecond = sim::kNsPerSecond;
constexpr unsigned kWarmUpSeconds = 90;

} // namespace

int main(int argc, char **argv)
{
    const unsigned minutes = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 3U;
    wristsim::Watch watch{wristsim::parse_scenario(kWalk, "walk_minute")};
    watch.power_on();
    sim::Board &b = sim::Board::get();
    watch.run_for(kWarmUpSeconds * kSecond);
    const sim::LcdPanel::Report &panel = watch.panel()->panel().report();

    uint64_t passes = 0, windows = 0, ticks = 0;
    const uint64_t bytes0 = panel.bytes, steps0 = acc.step_number;
    const uint64_t ticks0 = b.rtc_alarm_callbacks();
    uint64_t samples = 0;
    uint8_t read_index = acc.read_index;
    uint8_t write_index = acc.write_index;
    uint16_t hr_count = max.hourly_counter;
    // One-second slices: at 50 samples a second at most two passes of 30 fit in one, so the read
    // index's advance (30 a pass, modulo the ring of 96) tells how many ran.
    for (unsigned s = 0; s < minutes * 60U && !b.halted(); s++) {
        watch.run_for(kSecond);
        const unsigned advance = static_cast<unsigned>(
            (acc.read_index + NUMBER_OF_SAMPLES - read_index) % NUMBER_OF_SAMPLES);
        passes += advance / PEAK_DETECT_WINDOW;
        read_index = acc.read_index;
        // Fewer than 96 magnitudes arrive in a second: the write index's advance is exact.
        samples += static_cast<unsigned>((acc.write_index + NUMBER_OF_SAMPLES - write_index) %
                                         NUMBER_OF_SAMPLES);
        write_index = acc.write_index;
        // The tick clears the hour's count at the full hour: count what came since.
        windows +=
            max.hourly_counter >= hr_count ? max.hourly_counter - hr_count : max.hourly_counter;
        hr_count = max.hourly_counter;
    }
    ticks = b.rtc_alarm_callbacks() - ticks0;
    if (b.halted()) {
        std::fprintf(sim::host_stderr(), "halted: %s\n", b.halt_reason().c_str());
        return 1;
    }
    const double m = minutes;
    FILE *out = sim::host_stdout(); // the firmware's own printf goes to the board's console
    // One line per rate, "rate NAME PER_MINUTE", the names of the instruction-count report's rows.
    std::fprintf(out, "walking minute on the simulated watch: %u minutes after %u s of walking\n",
                 minutes, kWarmUpSeconds);
    std::fprintf(out, "rate step_pass %.3f\n", passes / m);
    std::fprintf(out, "rate hr_window %.3f\n", windows / m);
    std::fprintf(out, "rate fifo_burst %.3f\n", samples / m / FIFO_SAMPLES);
    std::fprintf(out, "rate face_minute %.3f\n", ticks / m / 60.0);
    std::fprintf(out, "samples %.1f\n", samples / m);
    std::fprintf(out, "steps %.1f\n", (acc.step_number - steps0) / m);
    std::fprintf(out, "panel_bytes %.0f\n", (panel.bytes - bytes0) / m);
    return 0;
}
