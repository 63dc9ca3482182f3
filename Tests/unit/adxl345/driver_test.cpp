// The accelerometer driver against a fake bus: start-up sequence, identity and failure counts,
// the FIFO drain, sample conversion and what a failed read pushes.
#include "accel_bus.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The record starts out as 0xA5 bytes, so a test has to run ADXL345_Init before it relies on an
// index, a length or a magnitude.
class Driver : public ::testing::Test {
  protected:
    void SetUp() override
    {
        accel_bus.reset();
        std::memset(&dev, 0xA5, sizeof dev); // stale state that start-up must clear
    }
    ADXL345 dev;
    I2C_HandleTypeDef bus{};
};

TEST_F(Driver, StartWritesTheConfigurationInOrderAndResetsTheRecord)
{
    EXPECT_EQ(ADXL345_Init(&dev, &bus), 0);

    // The comparison covers order and count. POWER_CTL comes first with 0x00 and last with 0x08,
    // so all configuration happens in between, and the second BW_RATE write is expected too.
    const std::vector<std::pair<uint8_t, uint8_t>> expected = {
        {ADXL345_REG_POWER_CTL, 0x00},   {ADXL345_REG_INT_MAP, 0x00},
        {ADXL345_REG_DATA_FORMAT, 0x04}, {ADXL345_REG_BW_RATE, 0x09},
        {ADXL345_REG_OFSX, 0x00},        {ADXL345_REG_OFSY, 0x00},
        {ADXL345_REG_OFSZ, 0x04},        {ADXL345_REG_FIFO_CTL, 0x5F},
        {ADXL345_REG_BW_RATE, 0x09},     {ADXL345_REG_INT_ENABLE, 0x02},
        {ADXL345_REG_POWER_CTL, 0x08}};
    EXPECT_EQ(accel_bus.writes(), expected);
    for (const fake::Transfer &t : fake::i2c.log) {
        // The log also holds reads, so the identity read is held to the same address and timeout.
        // The HAL takes the 7-bit address shifted left: 0x53 becomes 0xA6.
        EXPECT_EQ(t.address, 0xA6);
        EXPECT_EQ(t.timeout, 100u);
    }

    EXPECT_EQ(dev.i2cHandle, &bus);
    EXPECT_EQ(dev.init, 1);
    // Ring positions run from 0 to 95, so 255 can stand for "no reference maximum".
    EXPECT_EQ(dev.maxima_index, 255);
    EXPECT_EQ(dev.length, 0);
    EXPECT_EQ(dev.write_index, 0);
    EXPECT_EQ(dev.read_index, 0);
    EXPECT_EQ(dev.step_number, 0u);
    EXPECT_EQ(dev.hourly_step_number, 0);
    EXPECT_EQ(dev.stationary, 0);
    EXPECT_EQ(dev.distance, 0.0f);
    for (int i = 0; i < NUMBER_OF_SAMPLES; i++) {
        ASSERT_EQ(dev.mags[i], 0.0f);
        ASSERT_EQ(dev.peaks[i], 0);
        ASSERT_EQ(dev.widths[i], 0);
    }
    for (uint8_t b : dev.start_vector) {
        EXPECT_EQ(b, 0);
    }
    for (uint8_t b : dev.end_vector) {
        EXPECT_EQ(b, 0);
    }
    EXPECT_EQ(dev.wd_first_step[0], 0);
    EXPECT_EQ(dev.wd_first_step[1], 0);
}

struct InitCase {
    const char *name;
    uint8_t identity;
    bool identity_read_fails;
    bool writes_fail;
    // 255 for a wrong identity, otherwise a count of failures. With every write failing the count
    // is 10, although a good start makes 11 writes, so it is not simply the number of writes; a
    // failed identity read adds one more.
    uint8_t result;
    size_t writes_reaching_chip;
};

class InitResult : public Driver, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitResult, CountsFailedTransfers)
{
    const InitCase &c = GetParam();
    accel_bus.chip->map[ADXL345_REG_DEVID] = c.identity;
    // The failed read still delivers the identity byte, so the result depends on both the byte and
    // the status. With a wrong byte the answer must stay 255: one more failure added in a uint8_t
    // would wrap to 0, which means success.
    accel_bus.fail_identity_read(c.identity_read_fails);
    accel_bus.fail_writes(c.writes_fail);

    EXPECT_EQ(ADXL345_Init(&dev, &bus), c.result);
    EXPECT_EQ(accel_bus.writes().size(), c.writes_reaching_chip);
    // The record is reset whatever the outcome.
    EXPECT_EQ(dev.maxima_index, 255);
    // This holds for a wrong identity as well, where no write reaches the chip, so the record is
    // never left holding the stale 0xA5 bytes.
    EXPECT_EQ(dev.init, 1);
    EXPECT_EQ(dev.mags[5], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Identity, InitResult,
    ::testing::Values(InitCase{"ready", 0xE5, false, false, 0, 11},
                      InitCase{"wrong_identity", 0xE4, false, false, 255, 0},
                      InitCase{"wrong_identity_and_failed_read", 0xE4, true, false, 255, 0},
                      InitCase{"every_write_fails", 0xE5, false, true, 10, 0},
                      InitCase{"identity_read_fails_too", 0xE5, true, true, 11, 0},
                      InitCase{"only_identity_read_fails", 0xE5, true, false, 1, 11}),
    [](const auto &info) { return std::string(info.param.name); });

struct DrainCase {
    uint8_t int_source;
    uint8_t drained;
};

class Drain : public Driver, public ::testing::WithParamInterface<DrainCase> {};

TEST_P(Drain, EmptiesTheFifoBeforeConfiguring)
{
    // No samples are queued, so the drain reads the data registers instead. Each of those reads
    // still pushes an entry, which is why length and write_index equal the number drained.
    accel_bus.chip->map[ADXL345_REG_INT_SOURCE] = GetParam().int_source;
    ASSERT_EQ(ADXL345_Init(&dev, &bus), 0);
    EXPECT_EQ(dev.length, GetParam().drained);
    EXPECT_EQ(dev.write_index, GetParam().drained);

    // The sample reads lie between the standby write and the first configuration write.
    size_t standby = 0, first_config = 0, sample_reads = 0;
    // Zero doubles as "not found yet" for both positions. That works because the identity read
    // comes before any write, so no write can sit at log index 0.
    for (size_t i = 0; i < fake::i2c.log.size(); i++) {
        const fake::Transfer &t = fake::i2c.log[i];
        if (t.op == fake::OP_WRITE && standby == 0) {
            standby = i;
        } else if (t.op == fake::OP_WRITE && first_config == 0) {
            first_config = i;
        }
        if (t.op == fake::OP_READ && t.reg == ADXL345_REG_DATAX0) {
            EXPECT_EQ(t.size, 6);
            EXPECT_GT(i, standby);
            // Still zero at this point means that no configuration write has been seen before this
            // sample read.
            EXPECT_EQ(first_config, 0u);
            sample_reads++;
        }
    }
    EXPECT_EQ(sample_reads, GetParam().drained);
}

// Bit 0x02 drains 32 samples and bit 0x08 drains one. With both set, 0x02 decides: 0x0A gives 32,
// not 33. A source of 0x80 is non-zero but drains nothing.
INSTANTIATE_TEST_SUITE_P(InterruptSource, Drain,
                         ::testing::Values(DrainCase{0x00, 0}, DrainCase{0x02, 32},
                                           DrainCase{0x08, 1}, DrainCase{0x0A, 32},
                                           DrainCase{0x80, 0}));

TEST(ConvertData, SignExtendsTenBits)
{
    // Bit 9 is the sign: 0x201 is 513, and 513 - 1024 = -511. The last two rows reduce to their
    // low ten bits first, so 0xFDFF becomes 0x1FF and 0x0600 becomes 0x200.
    const struct {
        uint16_t raw;
        int16_t count;
    } cases[] = {{0x000, 0},    {0x1FF, 511}, {0x200, -512}, {0x3FF, -1},
                 {0x201, -511}, {0x100, 256}, {0xFDFF, 511}, // bits above 9 are ignored
                 {0x0600, -512}};
    for (const auto &c : cases) {
        EXPECT_EQ(ADXL345_ConvertData(c.raw), c.count) << std::hex << c.raw;
    }
}

TEST_F(Driver, SampleBytesBecomeMetresPerSecondSquared)
{
    ASSERT_EQ(ADXL345_Init(&dev, &bus), 0);
    // One count is 9.81 / 256 = 0.0383203125. In the third row the low byte 0x3F adds nothing,
    // leaving 0x7F << 2 = 508 counts, or about 19.47. The last row has y at 1 count and z at 256,
    // and its zero tolerance demands exact results.
    const struct {
        std::array<uint8_t, 6> bytes;
        float x, y, z; // expected acc_data, with z's sign inverted
        double tolerance;
    } cases[] = {
        {{0xC0, 0x7F, 0, 0, 0, 0}, 19.58f, 0.0f, 0.0f, 0.005},  // count 511
        {{0x00, 0x80, 0, 0, 0, 0}, -19.62f, 0.0f, 0.0f, 0.005}, // count -512
        {{0x3F, 0x7F, 0, 0, 0, 0}, 19.47f, 0.0f, 0.0f, 0.005},  // low bits below 0xC0 ignored
        {{0, 0, 0x40, 0x00, 0x00, 0x40}, 0.0f, 0.0383203125f, -9.81f, 0.0},
    };
    for (const auto &c : cases) {
        accel_bus.push(c.bytes);
        ASSERT_EQ(ADXL345_ReadAccelerations(&dev), HAL_OK);
        EXPECT_NEAR(dev.acc_data[0], c.x, c.tolerance);
        EXPECT_NEAR(dev.acc_data[1], c.y, c.tolerance);
        EXPECT_NEAR(dev.acc_data[2], c.z, c.tolerance);
    }
}

TEST_F(Driver, MagnitudeOfOneGravityIsExact)
{
    ASSERT_EQ(ADXL345_Init(&dev, &bus), 0);
    // 256 counts make exactly one gravity. The sign of z is inverted in acc_data, but the
    // magnitude stays positive.
    accel_bus.push(encode_counts(0, 0, 256));
    ASSERT_EQ(ADXL345_ReadAccelerations(&dev), HAL_OK);
    EXPECT_EQ(dev.acc_data[2], -9.81f);
    EXPECT_EQ(dev.mags[0], 9.81f);

    accel_bus.push(encode_counts(3, -4, 0)); // a 3-4-5 triangle
    ASSERT_EQ(ADXL345_ReadAccelerations(&dev), HAL_OK);
    EXPECT_NEAR(dev.mags[1], 5 * 0.0383203125, 1e-6);
    EXPECT_EQ(dev.write_index, 2);
    EXPECT_EQ(dev.length, 2);
}

TEST_F(Driver, FailedReadPushesThePreviousMagnitudeAgain)
{
    ASSERT_EQ(ADXL345_Init(&dev, &bus), 0);
    accel_bus.fail_reads(true);
    EXPECT_EQ(ADXL345_ReadAccelerations(&dev), HAL_ERROR);
    // Even a failed read takes a place in the ring, so the next good sample lands at position 1.
    EXPECT_EQ(dev.mags[0], 0.0f); // nothing before it: the reset vector
    accel_bus.fail_reads(false);

    accel_bus.push(encode_counts(100, -200, 300));
    ASSERT_EQ(ADXL345_ReadAccelerations(&dev), HAL_OK);
    // Kept so that the checks below can show that failed reads leave the last good vector
    // untouched.
    const float x = dev.acc_data[0], y = dev.acc_data[1], z = dev.acc_data[2];

    accel_bus.fail_reads(true);
    // Two failures in a row show that the repeated value does not drift: entries 2 and 3 both
    // equal entry 1.
    EXPECT_EQ(ADXL345_ReadAccelerations(&dev), HAL_ERROR);
    EXPECT_EQ(ADXL345_ReadAccelerations(&dev), HAL_ERROR);
    // One failed read, one good one and two more failed ones, each of which pushed an entry.
    EXPECT_EQ(dev.length, 4);
    EXPECT_EQ(dev.mags[2], dev.mags[1]);
    EXPECT_EQ(dev.mags[3], dev.mags[1]);
    EXPECT_EQ(dev.acc_data[0], x);
    EXPECT_EQ(dev.acc_data[1], y);
    EXPECT_EQ(dev.acc_data[2], z);
}

TEST_F(Driver, RingIndicesWrapAtNinetySix)
{
    ASSERT_EQ(ADXL345_Init(&dev, &bus), 0);
    for (int i = 0; i < 97; i++) {
        // Each sample has its own z count, so the value left in position 0 shows which push wrote
        // it last.
        accel_bus.push(encode_counts(0, 0, i));
        ADXL345_ReadAccelerations(&dev);
    }
    EXPECT_EQ(dev.write_index, 1);
    // The length counts modulo 96 just as write_index does, so 97 pushes with no pass in between
    // leave 1 in both.
    EXPECT_EQ(dev.length, 1);
    EXPECT_NEAR(dev.mags[0], 96 * 0.0383203125, 1e-5); // the 97th overwrote the first
}

} // namespace
