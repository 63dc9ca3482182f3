// The simulated CST816T on its own, with a fake environment: reset and start-up time, auto sleep,
// the interrupt pulse as IrqCtl asks for it, and the report registers.
#include "cst816t.h"
#include "fake_device_env.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Gesture = sim::Cst816t::Gesture;

// Drives the simulated chip through the calls its bus and reset line would make, on a clock that
// moves only when a test calls advance_to. A test raises the reset line, lets the start-up time
// pass, sets registers, queues a touch and advances the clock beyond it. Results come back by two
// paths: register reads over the bus, and the level changes of the interrupt line that the
// environment records in env.edges. Register access works only while the chip acknowledges its
// address, so reset, start-up and sleep all show as a failed write or a read of -1.
class TouchChip : public ::testing::Test {
  protected:
    bool write(uint8_t reg, uint8_t value)
    {
        if (!chip.on_address(sim::Cst816t::kAddress, false)) {
            return false;
        }
        chip.on_write(reg);
        chip.on_write(value);
        chip.on_stop();
        return true;
    }
    // The register's content, or -1 when the chip does not answer.
    int read(uint8_t reg)
    {
        if (!chip.on_address(sim::Cst816t::kAddress, false)) {
            return -1;
        }
        // The register number goes out in a write transfer, then the chip is addressed again for
        // reading with no stop between. A real content is 0..255, so -1 cannot be mistaken for
        // one.
        chip.on_write(reg);
        EXPECT_TRUE(chip.on_address(sim::Cst816t::kAddress, true));
        const uint8_t v = chip.on_read(true);
        chip.on_stop();
        return v;
    }
    // Releases the reset and lets the start-up time pass.
    void start()
    {
        chip.set_reset_line(true);
        env.advance_to(env.now + sim::Cst816t::kStartupNs);
    }
    // Low pulses on the interrupt line after t0, as (start, width) in nanoseconds.
    std::vector<std::pair<uint64_t, uint64_t>> pulses_since(size_t first_edge)
    {
        // first_edge is an index into env.edges, not a time. A fall at 1,000,000 ns and a rise at
        // 3,800,000 ns give (1000000, 2800000); a fall with no rise after it yet is left out.
        std::vector<std::pair<uint64_t, uint64_t>> out;
        for (size_t i = first_edge; i + 1 < env.edges.size(); i++) {
            if (!env.edges[i].second && env.edges[i + 1].second) {
                out.emplace_back(env.edges[i].first, env.edges[i + 1].first - env.edges[i].first);
            }
        }
        return out;
    }
    // Only queues the touch for the absolute time t; the test must then advance the clock past t
    // before it looks for an effect.
    void touch_at(uint64_t t, Gesture g, uint16_t x = 100, uint16_t y = 100)
    {
        chip.schedule_touch({t, g, x, y});
    }

    // Must stay declared before chip, which is constructed with it; members are destroyed in
    // reverse order, so env also outlives chip.
    FakeDeviceEnv env;
    sim::Cst816t chip{env};
};

TEST_F(TouchChip, SilentInResetAndDuringItsStartUpTime)
{
    EXPECT_EQ(read(0xA7), -1) << "held in reset from power-on";
    chip.set_reset_line(true);
    env.advance_to(sim::Cst816t::kStartupNs - 1);
    EXPECT_EQ(read(0xA7), -1) << "still starting";
    env.advance_to(sim::Cst816t::kStartupNs);
    EXPECT_EQ(read(0xA7), 0xB5);
    // Moves the register away from its power-on value 0x60, or the last check would pass without
    // the reset restoring anything.
    ASSERT_TRUE(write(0xFA, 0x11));
    chip.set_reset_line(false);
    EXPECT_EQ(read(0xA7), -1);
    start();
    EXPECT_EQ(read(0xFA), 0x60) << "a reset restores the power-on configuration";
}

TEST_F(TouchChip, SleepsUnlessTheFirmwareKeepsItAwake)
{
    start();
    env.advance_to(env.now + 2'000'000'000ULL - 1);
    EXPECT_NE(read(0xA7), -1);
    // This nanosecond completes two seconds since start-up. The successful read just before it
    // must not have postponed the sleep.
    env.advance_to(env.now + 1);
    EXPECT_TRUE(chip.asleep());
    EXPECT_EQ(read(0xA7), -1) << "asleep, the chip does not answer";
    touch_at(env.now + kMs, Gesture::Click);
    env.advance_to(env.now + 2 * kMs);
    EXPECT_EQ(read(0x01), 0x05) << "a finger wakes it and is reported";

    chip.set_reset_line(false);
    start();
    ASSERT_TRUE(write(0xFE, 0x01));
    // Sixty seconds is thirty times the idle time that put the chip to sleep above.
    env.advance_to(env.now + 60'000'000'000ULL);
    EXPECT_FALSE(chip.asleep());
    EXPECT_EQ(read(0xA7), 0xB5);
}

TEST_F(TouchChip, IrqCtlDecidesWhatPulsesTheLine)
{
    struct Case {
        const char *name;
        uint8_t irq_ctl;
        Gesture gesture;
        size_t pulses;
    };
    // Bit 4 is set in the motion mode values and bit 6 in the touch mode ones; 0x01 has neither,
    // so even a click stays silent.
    const Case cases[] = {
        {"motion mode, gesture", 0x11, Gesture::Down, 1},
        {"motion mode, touch without gesture", 0x11, Gesture::None, 0},
        {"touch mode, touch without gesture", 0x41, Gesture::None, 1},
        {"touch mode, gesture", 0x41, Gesture::Up, 1},
        {"nothing enabled", 0x01, Gesture::Click, 0},
    };
    for (const Case &c : cases) {
        chip.set_reset_line(false);
        start();
        ASSERT_TRUE(write(0xFA, c.irq_ctl));
        ASSERT_TRUE(write(0xED, 0x1C));
        // Edges left by earlier cases lie below this index and are not counted again.
        const size_t before = env.edges.size();
        touch_at(env.now + kMs, c.gesture);
        // The touch comes after 1 ms and its pulse of 2.8 ms ends at 3.8 ms, so both edges are
        // recorded within the 10 ms.
        env.advance_to(env.now + 10 * kMs);
        const auto pulses = pulses_since(before);
        ASSERT_EQ(pulses.size(), c.pulses) << c.name;
        if (c.pulses == 1) {
            EXPECT_EQ(pulses[0].second, 28 * sim::Cst816t::kPulseUnitNs) << "0x1C x 0.1 ms";
        }
    }
}

TEST_F(TouchChip, ReportsThePointWithUpperNibblesSet)
{
    start();
    ASSERT_TRUE(write(0xFA, 0x11));
    touch_at(env.now + kMs, Gesture::Right, 300, 5);
    env.advance_to(env.now + 2 * kMs);
    // x = 300 is 0x12C, sent as 0xF1 0x2C, and y = 5 as 0x90 0x05. The upper nibbles F and 9 are
    // no part of the coordinates: a reader has to mask the high bytes with 0x0F.
    const std::vector<int> expected = {0x04, 0x01, 0xF1, 0x2C, 0x90, 0x05};
    for (uint8_t reg = 0x01; reg <= 0x06; reg++) {
        EXPECT_EQ(read(reg), expected[reg - 1]) << int(reg);
    }
    EXPECT_EQ(chip.pulses(), 1u);
}

TEST_F(TouchChip, DoubleClickNeedsItsRecognitionEnabled)
{
    start();
    ASSERT_TRUE(write(0xFA, 0x11));
    touch_at(env.now + kMs, Gesture::DoubleClick);
    env.advance_to(env.now + 2 * kMs);
    EXPECT_EQ(read(0x01), 0x05) << "without EnDClick a plain click";
    ASSERT_TRUE(write(0xEC, 0x01));
    touch_at(env.now + kMs, Gesture::DoubleClick);
    env.advance_to(env.now + 2 * kMs);
    EXPECT_EQ(read(0x01), 0x0B);
}

TEST_F(TouchChip, TouchesInResetAreLost)
{
    // start() is not called, so the chip is still in reset when the touch falls due; it is counted
    // as lost and raises no pulse.
    touch_at(kMs, Gesture::Down);
    env.advance_to(2 * kMs);
    EXPECT_EQ(chip.touches_lost(), 1u);
    EXPECT_EQ(chip.pulses(), 0u);
}

} // namespace
