// Byte-path cost of the panel operations: bytes on the bus and modelled virtual time, measured on
// the simulated board with the firmware's driver and paint library.
#include "app/test_card.h"
#include "board/board.h"
#include "board/buses/spi_tim.h"

#include "GUI_Paint.h"
#include "LCD_1inch28.h"
#include "fonts.h"
#include "icons.h"

#include <cstdio>
#include <functional>

// Brings the panel up once, then runs a fixed list of drawings one after another on that same
// board. Each row is the difference between the panel's running totals and the board's clock
// before and after one drawing, so bring-up traffic is left out. The exit status is 1 if bring-up
// or a drawing halts the board, or if the panel has counted a framing error by the end.
int main()
{
    sim::LcdPanel panel;
    sim::Board &b = sim::Board::get();
    if (!sim::bring_up_panel(panel)) {
        std::fprintf(sim::host_stderr(), "bring-up halted: %s\n", b.halt_reason().c_str());
        return 1;
    }
    FILE *out = sim::host_stdout();
    std::fprintf(out, "byte path: %llu cycles a byte at 64 MHz, %llu ns on the wire\n",
                 (unsigned long long)sim::PanelPathCycles::kTotal,
                 (unsigned long long)sim::PanelBus::get().byte_ns());
    std::fprintf(out, "%-34s %10s %8s %12s\n", "operation", "bytes", "pixels", "time (us)");
    struct Op {
        const char *name;
        std::function<void()> draw;
    };
    // The two Font40 rows differ only in the background argument, so comparing them shows what
    // painting the cell's background costs.
    const Op ops[] = {
        {"clear (LCD_1IN28_Clear)", [] { Paint_Clear(DISPLAY_BACKGROUND); }},
        {"one pixel (LCD_1IN28_DrawPaint)", [] { Paint_SetPixel(120, 120, WHITE); }},
        {"Font16 'A', full cell", [] { Paint_DrawChar(100, 100, 'A', &Font16, BLACK, WHITE); }},
        {"Font24 'A', full cell", [] { Paint_DrawChar(100, 100, 'A', &Font24, BLACK, WHITE); }},
        {"Font24Num '8', full cell",
         [] { Paint_DrawChar(100, 100, '8', &Font24Num, BLACK, WHITE); }},
        {"Font40 '8', full cell", [] { Paint_DrawChar(100, 100, '8', &Font40, BLACK, WHITE); }},
        {"Font40 '8', ink only",
         [] { Paint_DrawChar(100, 100, '8', &Font40, FONT_BACKGROUND, WHITE); }},
        {"icon Heart (24 x 24)",
         [] { Paint_DrawImage(Heart.table, 100, 100, Heart.width, Heart.height); }},
    };
    for (const Op &op : ops) {
        // The totals are never reset here, so they are copied before the drawing: 1000 before and
        // 1450 after gives a row of 450.
        const uint64_t bytes = panel.report().bytes, pixels = panel.report().pixels_written;
        const uint64_t start = b.now();
        if (!sim::run_on_panel(op.draw)) {
            std::fprintf(sim::host_stderr(), "halted: %s\n", b.halt_reason().c_str());
            return 1;
        }
        // Column widths match the heading's; the clock counts nanoseconds, so 2500 prints as 2.5.
        std::fprintf(out, "%-34s %10llu %8llu %12.1f\n", op.name,
                     (unsigned long long)(panel.report().bytes - bytes),
                     (unsigned long long)(panel.report().pixels_written - pixels),
                     (b.now() - start) / 1e3);
    }
    // Checked after the loop, so the rows are already printed when this fails the run.
    if (panel.report().framing_errors != 0) {
        std::fprintf(sim::host_stderr(), "framing errors: %llu\n",
                     (unsigned long long)panel.report().framing_errors);
        return 1;
    }
    return 0;
}
