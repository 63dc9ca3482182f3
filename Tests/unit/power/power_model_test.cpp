// The power model: each part's figure for the states the firmware puts it in, against the
// datasheet rows it comes from; and the meter's integration of snapshots over time, sleep and
// minutes.
#include "board/board.h"
#include "power_model.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pw = sim::power;

namespace {

TEST(PowerFigures, PulseSensorFollowsModeRatePulseWidthAndLedCurrent)
{
    // MODE_CONFIG, SPO2_CONFIG (rate << 2 | width), LED_CONFIG (red << 4 | IR) and the figure.
    struct Case {
        uint8_t mode, spo2, led;
        double ma;
        const char *row;
    };
    const Case cases[] = {
        {0x02, 0x00, 0x03, 0.608 + 0.256, "HR, 50 sps, 200 us, 11 mA: Tables 12 and 13"},
        {0x02, 0x04, 0x03, 0.617 + 0.512, "HR, 100 sps, 200 us (the LED table says 0.512)"},
        {0x03, 0x00, 0x33, 0.628 + 0.667, "SpO2, 50 sps, 200 us, both at 11 mA: Tables 10, 11"},
        {0x02, 0x00, 0x00, 0.608, "HR with the LED dark: VDD alone"},
        {0x82, 0x00, 0x03, 0.0007, "shutdown"},
        {0x00, 0x00, 0x03, 0.0007, "no mode after reset"},
        // The firmware's own: HR, 50 sps, 1600 us, IR at 27.1 mA (code 8).
        {0x02, 0x43, 0x08, 0.608 + 0.8786 * 0.07 + 0.256 * 8 * 27.1 / 11, "the watch's setting"},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(pw::pulse_sensor_ma(c.mode, c.spo2, c.led), c.ma, 2e-3) << c.row;
    }
    // The table row at 100 sps, 1600 us: VDD 740 uA, LED 4.077 mA; the duty scaling is within 1 %.
    EXPECT_NEAR(pw::pulse_sensor_ma(0x02, 0x07, 0x03), 0.740 + 4.077, 0.01 * 4.8);
}

TEST(PowerFigures, AccelerometerByRateAndPowerMode)
{
    EXPECT_NEAR(pw::accelerometer_ma(true, 50, false), 0.090 * 1.17, 1e-9);
    EXPECT_NEAR(pw::accelerometer_ma(true, 100, false), 0.140 * 1.17, 1e-9);
    EXPECT_NEAR(pw::accelerometer_ma(true, 100, true), 0.050 * 1.17, 1e-9);
    EXPECT_NEAR(pw::accelerometer_ma(true, 3200, false), 0.090 * 1.17, 1e-9); // as printed
    EXPECT_NEAR(pw::accelerometer_ma(false, 50, false), 0.0001, 1e-12);
}

TEST(PowerFigures, ProcessorAtTheConfiguredClockWithItsOpenPeripherals)
{
    sim::RccState rcc;
    rcc.pll_on = true;
    rcc.pll_source = RCC_PLLSOURCE_HSI;
    rcc.pll_mul = 16;
    rcc.sysclk_source = RCC_SYSCLKSOURCE_PLLCLK;
    rcc.apb1_div = 2;
    ASSERT_EQ(rcc.sysclk_hz(), 64'000'000u);
    const double fixed = 0.2109 + 0.00155;
    const double matrix = 12.6 * 64 / 1000; // the bus matrix runs with the core
    pw::CoreCurrents bare = pw::core_currents(rcc);
    EXPECT_NEAR(bare.run_ma, 24.5 + matrix + fixed, 1e-9);
    EXPECT_NEAR(bare.sleep_ma, 5.7 + matrix + fixed, 1e-9);
    // SPI2 on APB1 at 32 MHz, with the APB1 bridge; USART1 on APB2 at 64 MHz, with its bridge.
    rcc.gates[RCC_GATE_SPI2] = true;
    rcc.gates[RCC_GATE_USART1] = true;
    const pw::CoreCurrents open = pw::core_currents(rcc);
    EXPECT_NEAR(open.run_ma - bare.run_ma, ((40.4 + 6.1) * 32 + (23.3 + 3.6) * 64) / 1000, 1e-9);
    EXPECT_NEAR(open.sleep_ma - bare.sleep_ma, open.run_ma - bare.run_ma, 1e-12);
    // At reset, HSI 8 MHz without the PLL.
    const pw::CoreCurrents reset = pw::core_currents(sim::RccState{});
    EXPECT_NEAR(reset.run_ma, 3.5 + 12.6 * 8 / 1000 + 0.080 + 0.00155, 1e-9);
}

TEST(PowerFigures, StatesOfTheOtherParts)
{
    EXPECT_DOUBLE_EQ(pw::backlight_ma(0.1), 4.0);
    EXPECT_DOUBLE_EQ(pw::backlight_ma(1.0), 40.0);
    EXPECT_DOUBLE_EQ(pw::backlight_ma(1.5), 40.0);
    EXPECT_DOUBLE_EQ(pw::bluetooth_ma(pw::BtState::discoverable), 35.0);
    EXPECT_DOUBLE_EQ(pw::bluetooth_ma(pw::BtState::connected), 6.0);
    EXPECT_DOUBLE_EQ(pw::bluetooth_ma(pw::BtState::absent), 0.0);
    EXPECT_DOUBLE_EQ(pw::touch_ma(pw::TouchState::dynamic), 2.0);
    EXPECT_DOUBLE_EQ(pw::touch_ma(pw::TouchState::standby), 0.025);
    EXPECT_DOUBLE_EQ(pw::panel_ma(true, false), 5.0);
    EXPECT_DOUBLE_EQ(pw::panel_ma(true, true), 0.015);
    EXPECT_DOUBLE_EQ(pw::panel_ma(false, false), 0.0);
}

pw::Snapshot at(double seconds, double sleep_seconds = 0)
{
    pw::Snapshot s;
    s.now_ns = static_cast<uint64_t>(seconds * 1e9);
    s.sleep_ns = static_cast<uint64_t>(sleep_seconds * 1e9);
    s.core = {30.0, 10.0};
    s.state_ma[pw::backlight] = 20.0;
    return s;
}

double mean(const nlohmann::ordered_json &power, const char *part)
{
    return power["parts"][part]["mean_ma"].get<double>();
}

TEST(PowerMeter, IntegratesEachIntervalAtTheStateItBeganIn)
{
    pw::PowerMeter meter;
    meter.power_on(at(0));
    pw::Snapshot s = at(10);
    s.state_ma[pw::backlight] = 40.0; // from 10 s on
    meter.observe(s);
    const auto power = meter.summary(at(20), 200, "default");
    EXPECT_NEAR(mean(power, "backlight"), (20.0 * 10 + 40.0 * 10) / 20, 1e-9);
    EXPECT_NEAR(mean(power, "processor"), 30.0, 1e-9);
    EXPECT_NEAR(power["total_ma"].get<double>(), 30.0 + 30.0, 1e-9);
    EXPECT_NEAR(power["mah"].get<double>(), 60.0 * 20 / 3600, 1e-9);
    EXPECT_NEAR(power["battery_life_hours"].get<double>(), 200 / 60.0, 1e-9);
}

TEST(PowerMeter, SleepIsChargedAtTheSleepCurrentLessTheTicksWakes)
{
    pw::PowerMeter meter;
    meter.power_on(at(0));
    pw::Snapshot s = at(10, 6); // 6 s of the 10 asleep
    meter.observe(s);
    EXPECT_NEAR(mean(meter.summary(s, 200, "wfi"), "processor"), (30.0 * 4 + 10.0 * 6) / 10, 1e-9);
    // Each millisecond asleep the tick runs the core for 2 us: 6000 wakes, 12 ms at 30 mA.
    pw::PowerMeter woken;
    pw::Snapshot first = at(0);
    first.tick_run_ns = 2000;
    woken.power_on(first);
    s.tick_run_ns = 2000;
    woken.observe(s);
    EXPECT_NEAR(mean(woken.summary(s, 200, "wfi"), "processor"), (30.0 * 4.012 + 10.0 * 5.988) / 10,
                1e-9);
}

TEST(PowerMeter, AResetKeepsTheChargeAndRestartsTheCounters)
{
    pw::PowerMeter meter;
    meter.power_on(at(0));
    meter.observe(at(10, 10)); // asleep throughout
    meter.power_on(at(0));     // the board's clock and sleep counter start again
    const auto power = meter.summary(at(10), 200, "wfi");
    EXPECT_NEAR(mean(power, "processor"), (10.0 * 10 + 30.0 * 10) / 20, 1e-9);
}

TEST(PowerMeter, MinuteRowsSplitAnIntervalAtTheMinute)
{
    testsupport::ScratchDir dir;
    const std::string csv = dir.file("timeline_power.csv");
    {
        pw::PowerMeter meter(csv);
        meter.power_on(at(0));
        pw::Snapshot s = at(30);
        s.state_ma[pw::backlight] = 40.0;
        meter.observe(s);
        meter.observe(at(90)); // 30 s in each minute at 40 mA
        meter.finish(at(100));
    }
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.rfind("from,to,processor,", 0), 0u);
    std::vector<std::vector<double>> rows;
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::stringstream fields(line);
        std::string f;
        while (std::getline(fields, f, ',')) {
            row.push_back(std::stod(f));
        }
        rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 2u);
    const size_t backlight = 2 + pw::backlight;
    EXPECT_DOUBLE_EQ(rows[0][0], 0);
    EXPECT_DOUBLE_EQ(rows[0][1], 60);
    EXPECT_NEAR(rows[0][backlight], 30.0, 1e-3); // 30 s at 20 mA, 30 s at 40 mA
    EXPECT_DOUBLE_EQ(rows[1][1], 100);
    EXPECT_NEAR(rows[1][backlight], (40.0 * 30 + 20.0 * 10) / 40, 1e-3);
    EXPECT_NEAR(rows[1].back(), rows[1][backlight] + 30.0, 1e-3);
}

} // namespace
