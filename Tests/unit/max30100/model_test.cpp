// The simulated MAX30100 on its own, with a fake environment.
#include "fake_device_env.h"
#include "max30100.h"
#include "rounding.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Infrared counts that tell when a sample was taken: 1000 + the 20 ms instant's number.
class Clock : public sim::PpgSource {
  public:
    // The division drops the remainder, so the reading changes only every 20 ms: at 120 ms the
    // number is 6, giving 1006 infrared and 506 red.
    sim::PpgReading at(uint64_t t_ns) override
    {
        const double n = double(t_ns / (20 * kMs));
        return {1000.0 + n, 500.0 + n};
    }
    double true_rate_bpm(uint64_t) const override { return 0.0; }
};

class Sensor : public ::testing::Test {
  protected:
    // The first byte after the address selects the register and the second is its value. 0x57 is
    // the seven-bit address; the driver tests see it shifted left by one, as 0xAE.
    void write(uint8_t reg, uint8_t value)
    {
        ASSERT_TRUE(chip.on_address(0x57, false));
        ASSERT_TRUE(chip.on_write(reg));
        ASSERT_TRUE(chip.on_write(value));
        chip.on_stop();
    }
    // The register is selected by a write and then read after a second address with no stop
    // between. The argument of on_read is true for the last byte only. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    std::vector<uint8_t> read(uint8_t reg, size_t n)
    {
        std::vector<uint8_t> out;
        EXPECT_TRUE(chip.on_address(0x57, false));
        EXPECT_TRUE(chip.on_write(reg));
        EXPECT_TRUE(chip.on_address(0x57, true));
        for (size_t i = 0; i < n; i++) {
            out.push_back(chip.on_read(i + 1 == n));
        }
        chip.on_stop();
        return out;
    }
    uint16_t ir() // the next sample's infrared reading
    {
        // All four bytes are read so that exactly one sample leaves the FIFO. The red half is
        // ignored.
        const auto b = read(0x05, 4);
        return static_cast<uint16_t>(b[0] << 8 | b[1]);
    }
    // The watch's configuration: almost-full only, 50 Hz at 1600 us, infrared at 27.1 mA.
    void configure_like_the_watch(uint8_t mode = 0x02)
    {
        write(0x01, 0x80);
        write(0x07, 0x43);
        write(0x09, 0x08);
        // The mode goes last because sampling starts with it; the rate and the LED currents must
        // be in place by then. The status read that follows releases the power-ready interrupt,
        // and the edges so far are dropped so that tests see only later ones.
        write(0x06, mode);
        (void)read(0x00, 1);
        env.edges.clear();
    }

    // The chip is built from the environment and the clock, so both must stay declared before it.
    FakeDeviceEnv env;
    Clock clock;
    sim::Max30100 chip{env, &clock};
};

TEST_F(Sensor, PowersUpIdentifiedIdleWithPowerReadyHoldingTheLineLow)
{
    // Building the chip already pulls the line low, so one edge exists before any test code runs.
    ASSERT_EQ(env.edges.size(), 1u);
    EXPECT_FALSE(env.edges[0].second);
    EXPECT_EQ(read(0xFF, 1)[0], 0x11);
    EXPECT_EQ(read(0x00, 1)[0], 0x01);
    EXPECT_TRUE(chip.int_level()); // released by the status read
    EXPECT_EQ(read(0x00, 1)[0], 0x00);
    env.advance_to(1000 * kMs);
    EXPECT_EQ(chip.samples_produced(), 0u); // no mode, no samples
    EXPECT_FALSE(chip.on_address(0x50, false));
    chip.set_identity(0x15);
    EXPECT_EQ(read(0xFF, 1)[0], 0x15);
    chip.set_present(false);
    EXPECT_FALSE(chip.on_address(0x57, false));
}

TEST_F(Sensor, AlmostFullAtFifteenSamplesPullsTheLineLowUntilTheStatusIsRead)
{
    // Sampling starts at 100 ms, so the fifteenth sample falls at 100 + 15 * 20 = 400 ms. One
    // nanosecond earlier there must be no edge.
    env.now = 100 * kMs;
    configure_like_the_watch();
    env.advance_to(100 * kMs + 300 * kMs - 1);
    EXPECT_TRUE(env.edges.empty());
    env.advance_to(100 * kMs + 300 * kMs);
    ASSERT_EQ(env.edges.size(), 1u);
    EXPECT_EQ(env.edges[0], std::make_pair(400 * kMs, false));
    EXPECT_EQ(read(0x02, 1)[0], 15); // write pointer
    EXPECT_EQ(read(0x04, 1)[0], 0);  // read pointer
    EXPECT_EQ(read(0x00, 1)[0], 0x80);
    EXPECT_TRUE(chip.int_level());
    // Oldest first: the samples of 120 ms, 140 ms, ...
    EXPECT_EQ(ir(), 1006);
    EXPECT_EQ(ir(), 1007);
    EXPECT_EQ(read(0x04, 1)[0], 2);
    // Two samples were taken above, so thirteen more empty the FIFO of its fifteen.
    for (int i = 0; i < 13; i++) {
        (void)ir();
    }
    EXPECT_EQ(chip.fifo_entries(), 0u);
    // The next 15 raise it again.
    env.advance_to(700 * kMs);
    // The next fifteen samples fall from 420 ms to 700 ms, so the line is low again exactly at 700
    // ms.
    EXPECT_FALSE(chip.int_level());
}

TEST_F(Sensor, FullFifoLosesNewSamplesAndCountsThem)
{
    configure_like_the_watch();
    env.advance_to(400 * kMs); // 20 instants
    // The instants from 20 ms to 400 ms offer 20 samples. Sixteen fit and four are counted as
    // lost.
    EXPECT_EQ(chip.fifo_entries(), 16u);
    EXPECT_EQ(read(0x02, 1)[0], read(0x04, 1)[0]); // full looks like empty to the pointers
    EXPECT_EQ(read(0x03, 1)[0], 4);
    // The oldest sample, from 20 ms, is still there: a full FIFO turns away new samples and does
    // not overwrite old ones.
    EXPECT_EQ(ir(), 1001);
    EXPECT_EQ(read(0x03, 1)[0], 0); // a pop resets the overflow counter
    env.advance_to(2000 * kMs);
    EXPECT_EQ(read(0x03, 1)[0], 15); // saturates
    // From 420 ms to 2000 ms there are 80 more samples. One fills the slot freed by the pop above
    // and 79 are lost, which with the first 4 makes 83. This total goes on past the register's
    // limit of 15.
    EXPECT_EQ(chip.samples_lost(), 4u + 80u - 1u);
}

TEST_F(Sensor, ChannelsFollowModeResolutionAndCurrents)
{
    // The LED byte holds the red current in its upper four bits and the infrared current in the
    // lower four, so 0x08 leaves red dark. At the lower resolution the counts lose three bits:
    // 1001 becomes 125 and 501 becomes 62.
    struct Case {
        const char *name;
        uint8_t mode, spo2, leds;
        uint16_t ir, red; // of the sample at 20 ms: light 1001 and 501
    };
    const Case cases[] = {
        {"heart rate: red reads zero", 0x02, 0x43, 0x88, 1001, 0},
        {"SpO2: both", 0x03, 0x43, 0x88, 1001, 501},
        {"13-bit at 200 us", 0x03, 0x40, 0x88, 1001 >> 3, 501 >> 3},
        {"red LED dark", 0x03, 0x43, 0x08, 1001, 0},
    };
    for (const Case &c : cases) {
        // Each case gets its own chip and environment, so time starts at 0 and no sample or
        // setting is carried over from the last case.
        FakeDeviceEnv e;
        sim::Max30100 s{e, &clock};
        auto w = [&](uint8_t reg, uint8_t v) {
            s.on_address(0x57, false);
            s.on_write(reg);
            s.on_write(v);
            s.on_stop();
        };
        w(0x07, c.spo2);
        w(0x09, c.leds);
        w(0x06, c.mode);
        // Only the 20 ms sample has been taken by 30 ms, so the four bytes read below must be that
        // one.
        e.advance_to(30 * kMs);
        s.on_address(0x57, false);
        s.on_write(0x05);
        s.on_address(0x57, true);
        uint8_t b[4];
        for (int i = 0; i < 4; i++) {
            b[i] = s.on_read(i == 3);
        }
        s.on_stop();
        EXPECT_EQ(b[0] << 8 | b[1], c.ir) << c.name;
        EXPECT_EQ(b[2] << 8 | b[3], c.red) << c.name;
    }
}

TEST_F(Sensor, OnlyEnabledFlagsAppearAndShutdownStopsSampling)
{
    write(0x01, 0xA0); // almost full and heart-rate ready
    write(0x07, 0x43);
    write(0x09, 0x08);
    write(0x06, 0x02);
    (void)read(0x00, 1);
    // The fifteenth sample falls at 300 ms, so almost-full (0x80) and heart-rate ready (0x20) are
    // both set and read as 0xA0.
    env.advance_to(300 * kMs);
    EXPECT_EQ(read(0x00, 1)[0], 0xA0);
    // The mode bits stay at 2 and only the shutdown bit is added, so it is that bit alone that
    // must stop the sampling.
    write(0x06, 0x82); // shutdown
    const uint64_t produced = chip.samples_produced();
    env.advance_to(1000 * kMs);
    EXPECT_EQ(chip.samples_produced(), produced);
}

TEST_F(Sensor, ResetRestoresPowerOnRegistersAndTemperatureConverts)
{
    configure_like_the_watch();
    write(0x06, 0x40);
    EXPECT_EQ(read(0x06, 1)[0], 0x00);
    EXPECT_EQ(read(0x01, 1)[0], 0x00);
    EXPECT_EQ(read(0x07, 1)[0], 0x00);
    chip.set_die_temperature(-3.25);
    write(0x06, 0x08);
    // The start bit reads back as set while the conversion runs and clears by itself; 29 ms later
    // it must be gone.
    EXPECT_EQ(read(0x06, 1)[0] & 0x08, 0x08);
    env.advance_to(env.now + 29 * kMs);
    EXPECT_EQ(read(0x06, 1)[0] & 0x08, 0x00);
    // The whole part is rounded down and not toward zero, so the fraction is never negative.
    EXPECT_EQ(read(0x16, 2), (std::vector<uint8_t>{0xFC, 12})); // -4 + 12/16
}

} // namespace

namespace {

// Sample instants at every rate code: sample n falls at n times the period in whole nanoseconds
// rounded to nearest, so the count steps exactly there.
TEST(SensorRates, SamplesFallAtTheRoundedPeriodOfEachRate)
{
    // Two periods are not whole nanoseconds and show the rounding: 1/167 s is 5988023.95 ns, taken
    // as 5988024, and 1/600 s is 1666666.67 ns, taken as 1666667.
    const struct {
        uint8_t code;
        uint64_t period_ns;
    } rates[] = {{0, 20'000'000}, {1, 10'000'000}, {2, 5'988'024}, {3, 5'000'000},
                 {4, 2'500'000},  {5, 1'666'667},  {6, 1'250'000}, {7, 1'000'000}};
    for (const auto &r : rates) {
        FakeDeviceEnv env;
        // No light source is given, since only the number of samples matters here.
        sim::Max30100 chip{env, nullptr};
        auto write = [&](uint8_t reg, uint8_t value) {
            ASSERT_TRUE(chip.on_address(0x57, false));
            ASSERT_TRUE(chip.on_write(reg));
            ASSERT_TRUE(chip.on_write(value));
            chip.on_stop();
        };
        // The rate code sits in bits 2 to 4 of the register, so code 5 is written as 0x14.
        write(0x07, static_cast<uint8_t>(r.code << 2));
        write(0x06, 0x02); // heart-rate mode: sampling starts now
        // One nanosecond before the tenth period there are nine samples and at the tenth exactly
        // ten. Ten fit in the 16-entry FIFO, so the number of entries equals the number of samples
        // taken.
        env.advance_to(10 * r.period_ns - 1);
        EXPECT_EQ(chip.fifo_entries(), 9u) << "rate code " << int(r.code);
        env.advance_to(10 * r.period_ns);
        EXPECT_EQ(chip.fifo_entries(), 10u) << "rate code " << int(r.code);
    }
}

// The models' rounding agrees with std::lround, halfway cases and the edges of exactness included.
TEST(DeviceRounding, AgreesWithTheLibrary)
{
    // 0.49999999999999994 is the largest double below one half; adding 0.5 and rounding down would
    // wrongly give 1. The values near 4503599627370496, which is 2 to the 52nd, lie where doubles
    // stop holding halves, and adding 0.5 there can change a number that is already whole. 1e17
    // needs a 64-bit long.
    const double cases[] = {0.0,
                            -0.0,
                            0.5,
                            -0.5,
                            1.5,
                            2.5,
                            -2.5,
                            0.49999999999999994,
                            -0.49999999999999994,
                            1234.4999999,
                            65534.5,
                            -511.5,
                            4503599627370495.5,
                            4503599627370497.0,
                            -4503599627370497.0,
                            1e17};
    for (double x : cases) {
        EXPECT_EQ(sim::round_half_away(x), std::lround(x)) << x;
    }
}

} // namespace
