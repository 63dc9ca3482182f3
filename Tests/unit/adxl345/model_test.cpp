// The simulated ADXL345 on its own, with a fake environment: virtual time, events and the INT1 pin.
#include "adxl345.h"
#include "fake_device_env.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using FakeEnv = FakeDeviceEnv;

// x grows by one count per sample instant of 20 ms, so a sample tells when it was taken.
class Ramp : public sim::AccelSource {
  public:
    sim::Vec3 at(uint64_t t_ns) override
    {
        const double counts = double(t_ns / (20 * kMs));
        return {counts * sim::kStandardGravity / 256.0, 0.0, sim::kStandardGravity};
    }
    uint64_t true_steps(uint64_t) const override { return 0; }
};

class Constant : public sim::AccelSource {
  public:
    explicit Constant(sim::Vec3 a) : a_(a) {}
    sim::Vec3 at(uint64_t) override { return a_; }
    uint64_t true_steps(uint64_t) const override { return 0; }

  private:
    sim::Vec3 a_;
};

class Model : public ::testing::Test {
  protected:
    void write(uint8_t reg, std::vector<uint8_t> bytes)
    {
        ASSERT_TRUE(chip.on_address(0x53, false));
        ASSERT_TRUE(chip.on_write(reg));
        for (uint8_t b : bytes) {
            ASSERT_TRUE(chip.on_write(b));
        }
        chip.on_stop();
    }
    std::vector<uint8_t> read(uint8_t reg, size_t n)
    {
        std::vector<uint8_t> out;
        EXPECT_TRUE(chip.on_address(0x53, false));
        EXPECT_TRUE(chip.on_write(reg));
        EXPECT_TRUE(chip.on_address(0x53, true));
        for (size_t i = 0; i < n; i++) {
            out.push_back(chip.on_read(i + 1 == n));
        }
        chip.on_stop();
        return out;
    }
    int16_t x_count() // right-justified x of the next sample
    {
        const auto b = read(0x32, 6);
        return static_cast<int16_t>(b[0] | (b[1] << 8));
    }
    // The driver's configuration: FIFO mode, watermark 31, 50 Hz, watermark on INT1.
    void configure_like_the_watch(uint8_t data_format = 0x00)
    {
        write(0x2F, {0x00});
        write(0x31, {data_format});
        write(0x2C, {0x09});
        write(0x38, {0x5F});
        write(0x2E, {0x02});
        write(0x2D, {0x08});
    }

    FakeEnv env;
    Ramp ramp;
    sim::Adxl345 chip{env, &ramp};
};

TEST_F(Model, ResetStateAndIdentity)
{
    EXPECT_EQ(read(0x00, 1)[0], 0xE5);
    EXPECT_EQ(read(0x2C, 1)[0], 0x0A); // 100 Hz
    EXPECT_EQ(read(0x2D, 1)[0], 0x00); // standby
    EXPECT_EQ(read(0x30, 1)[0], 0x02); // a watermark of 0 samples is always reached
    EXPECT_FALSE(chip.on_address(0x1D, false));

    chip.set_identity(0xE4);
    EXPECT_EQ(read(0x00, 1)[0], 0xE4);
    write(0x00, {0x12}); // read-only
    EXPECT_EQ(read(0x00, 1)[0], 0xE4);
    chip.set_present(false);
    EXPECT_FALSE(chip.on_address(0x53, false));
}

TEST_F(Model, StandbyProducesNothing)
{
    write(0x38, {0x5F});
    env.advance_to(2000 * kMs);
    EXPECT_EQ(chip.samples_produced(), 0u);
    EXPECT_EQ(read(0x39, 1)[0], 0);
}

TEST_F(Model, WatermarkRaisesInt1AfterThirtyOneSamplesAndDrainingReleasesIt)
{
    env.now = 1000 * kMs;
    configure_like_the_watch();
    env.edges.clear();
    env.advance_to(1000 * kMs + 620 * kMs - 1);
    EXPECT_TRUE(env.edges.empty());
    env.advance_to(1000 * kMs + 700 * kMs);
    ASSERT_EQ(env.edges.size(), 1u);
    EXPECT_EQ(env.edges[0], std::make_pair(1000 * kMs + 620 * kMs, true));
    EXPECT_EQ(read(0x39, 1)[0], 32);          // 35 instants by now; FIFO mode keeps the first 32
    EXPECT_EQ(read(0x30, 1)[0] & 0x83, 0x83); // data ready, watermark, overrun

    // The samples come out oldest first: the ones taken at 1.02 s, 1.04 s, ...
    EXPECT_EQ(x_count(), 51);
    EXPECT_EQ(read(0x30, 1)[0] & 0x01, 0); // reading cleared the overrun
    EXPECT_EQ(x_count(), 52);
    ASSERT_EQ(env.edges.size(), 2u);
    EXPECT_FALSE(env.edges[1].second); // 30 left: below the watermark
    for (int i = 0; i < 30; i++) {
        x_count();
    }
    EXPECT_EQ(read(0x39, 1)[0], 0);
    // FIFO mode stopped collecting while full: the next sample is the one after the drain.
    env.advance_to(env.now + 20 * kMs);
    EXPECT_EQ(x_count(), 86);
}

TEST_F(Model, EmptyFifoReadRepeatsTheLastSampleRead)
{
    configure_like_the_watch();
    env.advance_to(40 * kMs);
    EXPECT_EQ(x_count(), 1);
    EXPECT_EQ(x_count(), 2);
    EXPECT_EQ(read(0x39, 1)[0], 0);
    EXPECT_EQ(x_count(), 2);
    EXPECT_EQ(read(0x30, 1)[0] & 0x80, 0); // no data ready
}

TEST_F(Model, StreamModeKeepsTheNewestThirtyTwo)
{
    write(0x2C, {0x09});
    write(0x38, {0x9F}); // stream, watermark 31
    write(0x2D, {0x08});
    env.advance_to(2000 * kMs); // 100 instants
    EXPECT_EQ(read(0x39, 1)[0], 32);
    EXPECT_EQ(x_count(), 69);
    EXPECT_EQ(chip.samples_lost(), 68u);
}

TEST_F(Model, BypassHoldsTheNewestSampleAndFlagsOverrun)
{
    write(0x2C, {0x09});
    write(0x2D, {0x08});
    env.advance_to(20 * kMs);
    EXPECT_EQ(read(0x30, 1)[0] & 0x81, 0x80);
    EXPECT_EQ(x_count(), 1);
    EXPECT_EQ(read(0x30, 1)[0] & 0x81, 0x00);
    env.advance_to(60 * kMs);
    EXPECT_EQ(read(0x30, 1)[0] & 0x81, 0x81); // sample 3 replaced unread sample 2
    EXPECT_EQ(x_count(), 3);
    EXPECT_EQ(read(0x39, 1)[0], 0);
}

TEST_F(Model, SingleByteDataReadPopsOneEntry)
{
    configure_like_the_watch();
    env.advance_to(100 * kMs);
    ASSERT_EQ(read(0x39, 1)[0], 5);
    read(0x32, 1);
    EXPECT_EQ(read(0x39, 1)[0], 4);
    read(0x36, 2); // crosses from 0x37 to 0x38
    EXPECT_EQ(read(0x39, 1)[0], 3);
}

TEST_F(Model, DataRateFollowsTheRateCode)
{
    const struct {
        uint8_t code;
        uint64_t samples_in_4s;
    } cases[] = {{0x09, 200}, {0x0A, 400}, {0x06, 25}, {0x0F, 12800}};
    for (const auto &c : cases) {
        FakeEnv e;
        sim::Adxl345 model(e, &ramp);
        ASSERT_TRUE(model.on_address(0x53, false));
        for (uint8_t b : {uint8_t(0x2C), c.code, uint8_t(0x08), uint8_t(0x80)}) {
            model.on_write(b); // BW_RATE, POWER_CTL, INT_ENABLE by auto-increment
        }
        model.on_stop();
        e.advance_to(4000 * kMs);
        model.peek(0x30); // catches up with the instants passed
        EXPECT_EQ(model.samples_produced(), c.samples_in_4s) << int(c.code);
    }
}

TEST_F(Model, DataFormatAndOffsets)
{
    const struct {
        const char *name;
        uint8_t format;
        sim::Vec3 g; // acceleration in g
        uint8_t ofsz;
        uint8_t z_low, z_high;
    } cases[] = {
        {"right_10bit_2g", 0x00, {0, 0, 1}, 0, 0x00, 0x01},
        {"left_10bit_2g", 0x04, {0, 0, 1}, 0, 0x00, 0x40},
        {"left_minus_one_g", 0x04, {0, 0, -1}, 0, 0x00, 0xC0},
        {"right_minus_one_g", 0x00, {0, 0, -1}, 0, 0x00, 0xFF},
        {"range_4g", 0x01, {0, 0, 1}, 0, 0x80, 0x00},
        {"range_16g_10bit", 0x03, {0, 0, 1}, 0, 0x20, 0x00},
        {"full_res_16g", 0x0B, {0, 0, 1}, 0, 0x00, 0x01},
        {"saturates_at_2g", 0x00, {0, 0, 3}, 0, 0xFF, 0x01},
        {"offset_plus_4_steps", 0x00, {0, 0, 1}, 0x04, 0x10, 0x01},
        {"offset_minus_1_step", 0x00, {0, 0, 1}, 0xFF, 0xFC, 0x00},
    };
    for (const auto &c : cases) {
        FakeEnv e;
        Constant source({c.g.x * sim::kStandardGravity, c.g.y * sim::kStandardGravity,
                         c.g.z * sim::kStandardGravity});
        sim::Adxl345 model(e, &source);
        auto put = [&](uint8_t reg, uint8_t v) {
            model.on_address(0x53, false);
            model.on_write(reg);
            model.on_write(v);
            model.on_stop();
        };
        put(0x31, c.format);
        put(0x20, c.ofsz);
        put(0x2C, 0x09);
        put(0x2D, 0x08);
        e.advance_to(20 * kMs);
        model.on_address(0x53, false);
        model.on_write(0x36);
        model.on_address(0x53, true);
        const uint8_t low = model.on_read(false), high = model.on_read(true);
        model.on_stop();
        EXPECT_EQ(low, c.z_low) << c.name;
        EXPECT_EQ(high, c.z_high) << c.name;
    }
}

TEST_F(Model, InterruptPolarityAndRouting)
{
    write(0x31, {0x20}); // INT_INVERT: active low
    EXPECT_TRUE(chip.int1_level());
    configure_like_the_watch(0x20);
    EXPECT_TRUE(chip.int1_level());
    write(0x2F, {0x02}); // watermark to INT2
    env.advance_to(1000 * kMs);
    EXPECT_TRUE(chip.int1_level()); // routed away from INT1
    write(0x2F, {0x00});
    EXPECT_FALSE(chip.int1_level()); // on INT1, active low
}

TEST_F(Model, MultiByteWriteAutoIncrements)
{
    write(0x1E, {0x01, 0x02, 0x03});
    EXPECT_EQ(read(0x1E, 3), (std::vector<uint8_t>{0x01, 0x02, 0x03}));
}

} // namespace
