// Modelled panel cost of the watch's screens: bytes on the SPI bus, pixels written and virtual
// time of each drawing, on a started simulated watch with the firmware's own screen code. The
// time is the byte path's (one SPI2 interrupt per byte) plus what little the interrupts of the
// other devices take meanwhile.
#include "board/board.h"
#include "board/buses/spi_tim.h"
#include "watch.h"

#include "Display.h"
#include "main.h"

#include <cstdio>
#include <functional>

int main()
{
    wristsim::Watch watch{wristsim::Scenario{}};
    watch.power_on();
    sim::Board &b = sim::Board::get();
    FILE *out = sim::host_stdout();
    // Measures fn on its own: the start-up's own first face is measured again the same way.
    auto measure = [&](const char *name, const std::function<void()> &fn) {
        const sim::LcdPanel::Report &r = watch.panel()->panel().report();
        const uint64_t bytes = r.bytes, pixels = r.pixels_written, start = b.now();
        if (!b.run_task(fn)) {
            std::fprintf(sim::host_stderr(), "halted: %s\n", b.halt_reason().c_str());
            return false;
        }
        const uint64_t n = r.bytes - bytes;
        std::fprintf(out, "%-40s %10llu %8llu %10.1f %12.1f\n", name, (unsigned long long)n,
                     (unsigned long long)(r.pixels_written - pixels), (b.now() - start) / 1e6,
                     n * sim::PanelPathCycles::kTotal / 64e3);
        return true;
    };
    if (!b.run_task(App_Start)) {
        std::fprintf(sim::host_stderr(), "start-up halted: %s\n", b.halt_reason().c_str());
        return 1;
    }
    std::fprintf(out, "%-40s %10s %8s %10s %12s\n", "drawing", "bytes", "pixels", "time (ms)",
                 "path (ms)");
    const bool ok =
        measure("first home face (0 steps, pulse 0)",
                [] { (void)Display_homeScreen(&DisplayStatus, &DisplayData, 0, 0); }) &&
        measure("one minute's refresh: time", [] { (void)Display_refreshTime(14, 41); }) &&
        measure("refresh of the date", [] { (void)Display_refreshDate(2, 22, 5); }) &&
        measure("refresh of the pulse", [] { (void)Display_refreshBPM(72); }) &&
        measure("refresh of the steps", [] { (void)Display_refreshSteps(1234); }) &&
        measure("status screen", [] { (void)Display_statScreen(&DisplayStatus, &info); }) &&
        measure("tap on the slider (column 168)", [] {
            XY.x_point = 168;
            XY.y_point = 165;
            (void)Display_refreshBacklight(&XY, &DisplayStatus);
        });
    if (!ok) {
        return 1;
    }
    if (watch.panel()->panel().report().framing_errors != 0) {
        std::fprintf(sim::host_stderr(), "framing errors: %llu\n",
                     (unsigned long long)watch.panel()->panel().report().framing_errors);
        return 1;
    }
    return 0;
}
