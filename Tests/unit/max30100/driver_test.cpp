// The pulse-sensor driver on a fake bus: start-up configuration, FIFO pointer arithmetic, the
// sample layout, the buffer wrap and failed transfers.
#include "pulse_bus.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

class Driver : public ::testing::Test {
  protected:
    // Start-up makes transfers of its own, so the log is emptied after it. The tests can then
    // index the log from 0 and see only the call they make.
    void SetUp() override
    {
        pulse_bus.reset();
        ASSERT_EQ(MAX30100_Init(&dev, &bus), 0);
        fake::i2c.log.clear();
    }
    // Queues n samples whose infrared reading is first, first + 1, ... and points the chip's
    // pointers at them.
    void queue(int n, uint16_t first)
    {
        // The write pointer is placed n slots past the read pointer, modulo 16: from 14, three
        // samples give 1. Keep n below 16, because 16 would make the pointers equal, which reads
        // as empty. The red bytes are a fixed 0xABCD, so a mix-up of the two channels would show
        // in the stored values.
        const uint8_t rd = pulse_bus.sensor->map[MAX30100_REG_FIFO_RD];
        for (int i = 0; i < n; i++) {
            const auto ir = static_cast<uint16_t>(first + i);
            pulse_bus.push({uint8_t(ir >> 8), uint8_t(ir & 0xFF), 0xAB, 0xCD});
        }
        pulse_bus.sensor->map[MAX30100_REG_FIFO_WR] = static_cast<uint8_t>((rd + n) % 16);
    }

    I2C_HandleTypeDef bus{};
    MAX30100 dev{};
};

TEST(DriverInit, ConfiguresInfraredAt50HzWithOnlyTheAlmostFullInterrupt)
{
    pulse_bus.reset();
    MAX30100 dev{};
    // The record starts with leftovers, so the zeros checked below can only come from the driver
    // clearing it.
    dev.heart_rate = 80.0f;
    dev.hourly_counter = 3;
    I2C_HandleTypeDef bus{};
    ASSERT_EQ(MAX30100_Init(&dev, &bus), 0);
    EXPECT_EQ(dev.i2cHandle, &bus);
    ASSERT_NE(dev.raw_samples, nullptr);
    EXPECT_EQ(dev.heart_rate, 0.0f);
    EXPECT_EQ(dev.hourly_counter, 0);

    // Identity first, then the chip is reset before it is configured.
    ASSERT_FALSE(fake::i2c.log.empty());
    EXPECT_EQ(fake::i2c.log.front().reg, MAX30100_REG_PART_ID);
    ASSERT_FALSE(pulse_bus.writes().empty());
    EXPECT_EQ(pulse_bus.writes().front(), std::make_pair(uint8_t(0x06), uint8_t(0x40)));
    for (const fake::Transfer &t : fake::i2c.log) {
        EXPECT_EQ(t.address, 0xAE);
        EXPECT_EQ(t.timeout, 100u);
    }
    const uint8_t *r = pulse_bus.sensor->map;
    // The mask keeps the shutdown bit and the three mode bits. Shutdown must be clear and the mode
    // must be 2.
    EXPECT_EQ(r[MAX30100_REG_MODE_CONF] & 0x87, 0x02);        // measuring, infrared first
    EXPECT_EQ((r[MAX30100_REG_SPO2_CONF] >> 2) & 0x07, 0x00); // 50 samples per second
    EXPECT_EQ(r[MAX30100_REG_SPO2_CONF] & 0x43, 0x43);        // 1600 us, 16-bit
    EXPECT_EQ(r[MAX30100_REG_INT_ENABLE], 0x80);
    EXPECT_NE(r[MAX30100_REG_LED_CONF] & 0x0F, 0); // the infrared LED is lit
    EXPECT_EQ(r[MAX30100_REG_FIFO_WR], 0);
    EXPECT_EQ(r[MAX30100_REG_FIFO_RD], 0);
    // The status read that releases the power-ready interrupt comes last.
    EXPECT_EQ(fake::i2c.log.back().op, fake::OP_READ);
    EXPECT_EQ(fake::i2c.log.back().reg, MAX30100_REG_INT);
}

TEST(DriverInit, WrongOrMissingChipIsReportedAndLeavesTheBufferBound)
{
    struct Case {
        const char *name;
        uint8_t identity;
        bool absent;
        HAL_StatusTypeDef status;
        uint8_t expected;
    };
    // The return value tells two failures apart: 255 when the chip is not recognised or does not
    // answer, 10 when the identity is right but the transfers time out. Only for 255 must the chip
    // have received no writes at all.
    const Case cases[] = {
        {"another part", 0x15, false, HAL_OK, 255},
        {"absent", MAX30100_PART_ID, true, HAL_OK, 255},
        {"answers but every transfer times out", MAX30100_PART_ID, false, HAL_TIMEOUT, 10},
    };
    for (const Case &c : cases) {
        pulse_bus.reset();
        pulse_bus.sensor->map[MAX30100_REG_PART_ID] = c.identity;
        pulse_bus.set_absent(c.absent);
        pulse_bus.answer(c.status);
        MAX30100 dev{};
        I2C_HandleTypeDef bus{};
        EXPECT_EQ(MAX30100_Init(&dev, &bus), c.expected) << c.name;
        EXPECT_NE(dev.raw_samples, nullptr) << c.name;
        if (c.expected == 255) {
            EXPECT_TRUE(pulse_bus.writes().empty()) << c.name;
        }
        // A later drain on the missing chip writes into the bound buffer, not through null.
        pulse_bus.sensor->map[MAX30100_REG_FIFO_WR] = 3;
        (void)MAX30100_ReadHR(&dev);
        // The index must stay inside the buffer even after a drain whose transfers failed.
        EXPECT_LT(dev.write_index, SAMPLE_SIZE) << c.name;
    }
}

TEST_F(Driver, ReadRegisterIsOneByteWithTheBoundedTimeout)
{
    pulse_bus.sensor->map[MAX30100_REG_INT] = 0x80;
    uint8_t value = 0;
    EXPECT_EQ(MAX30100_ReadRegister(&dev, MAX30100_REG_INT, &value), HAL_OK);
    EXPECT_EQ(value, 0x80);
    ASSERT_EQ(fake::i2c.log.size(), 1u);
    EXPECT_EQ(fake::i2c.log[0].size, 1);
    EXPECT_EQ(fake::i2c.log[0].timeout, 100u);
    // The bus status has to reach the caller unchanged, not folded into a general error.
    pulse_bus.answer(HAL_BUSY);
    EXPECT_EQ(MAX30100_ReadRegister(&dev, MAX30100_REG_INT, &value), HAL_BUSY);
}

TEST_F(Driver, SampleCountFollowsThePointers)
{
    // The expected count is the write pointer minus the read pointer, modulo 16. For 3 and 4 that
    // is -1, so 15; for 2 and 7 it is -5, so 11. Equal pointers give 0 or, with a non-zero
    // overflow counter, 16.
    struct Case {
        uint8_t wr, rd, overflow;
        size_t samples;
    };
    // Equal pointers are an empty FIFO, or a full one once the overflow counter has counted a
    // lost sample: a FIFO served late must still be drained, or it never interrupts again.
    const Case cases[] = {{5, 5, 0, 0},  {5, 5, 3, 16}, {3, 4, 0, 15}, {15, 0, 0, 15},
                          {0, 15, 0, 1}, {7, 2, 0, 5},  {2, 7, 0, 11}};
    for (const Case &c : cases) {
        fake::i2c.log.clear();
        // A case may drain fewer than the sixteen samples queued for it, so the leftovers are
        // dropped before the next one.
        pulse_bus.clear_fifo();
        dev.write_index = 0;
        pulse_bus.sensor->map[MAX30100_REG_FIFO_WR] = c.wr;
        pulse_bus.sensor->map[MAX30100_REG_FIFO_RD] = c.rd;
        pulse_bus.sensor->map[MAX30100_REG_FIFO_OF] = c.overflow;
        // Sixteen samples wait whatever the pointers say, so the number of data reads depends on
        // the driver's arithmetic and not on what is queued.
        for (int i = 0; i < 16; i++) {
            pulse_bus.push({0x01, uint8_t(i), 0, 0});
        }
        EXPECT_EQ(MAX30100_ReadHR(&dev), HAL_OK);
        EXPECT_EQ(pulse_bus.data_reads(), c.samples) << int(c.wr) << "/" << int(c.rd);
        EXPECT_EQ(dev.write_index, c.samples);
        // Write pointer first, then read pointer, then the data, 4 bytes each.
        ASSERT_GE(fake::i2c.log.size(), 2u);
        EXPECT_EQ(fake::i2c.log[0].reg, MAX30100_REG_FIFO_WR);
        EXPECT_EQ(fake::i2c.log[1].reg, MAX30100_REG_FIFO_RD);
        // Entries 0 and 1 are the pointer reads. The overflow read may come anywhere after them,
        // but only when the pointers are equal; the others must be four-byte data reads.
        for (size_t i = 2; i < fake::i2c.log.size(); i++) {
            if (fake::i2c.log[i].reg == MAX30100_REG_FIFO_OF) {
                EXPECT_EQ(c.wr, c.rd) << "the overflow counter only decides equal pointers";
                continue;
            }
            EXPECT_EQ(fake::i2c.log[i].size, 4);
            EXPECT_EQ(fake::i2c.log[i].timeout, 100u);
        }
    }
}

TEST_F(Driver, AFifoPointerThatCannotBeReadDrainsNothingAndReportsTheFailure)
{
    struct Case {
        const char *name;
        std::map<uint8_t, HAL_StatusTypeDef> failing;
        HAL_StatusTypeDef expected;
    };
    // When both pointers fail, the status of the write pointer is the one reported, since it is
    // read first.
    const Case cases[] = {
        {"write pointer alone", {{MAX30100_REG_FIFO_WR, HAL_ERROR}}, HAL_ERROR},
        {"read pointer alone", {{MAX30100_REG_FIFO_RD, HAL_TIMEOUT}}, HAL_TIMEOUT},
        {"both", {{MAX30100_REG_FIFO_WR, HAL_BUSY}, {MAX30100_REG_FIFO_RD, HAL_ERROR}}, HAL_BUSY},
    };
    for (const Case &c : cases) {
        fake::i2c.log.clear();
        pulse_bus.clear_fifo();
        // Starting from 3 rather than 0 exposes an index that is reset as well as one that
        // advances.
        dev.write_index = 3;
        pulse_bus.fail_registers(c.failing);
        // This sets the registers directly and not over the bus, so the planned failures do not
        // disturb it.
        queue(7, 1); // seven samples wait behind pointers that read fine
        EXPECT_EQ(MAX30100_ReadHR(&dev), c.expected) << c.name;
        EXPECT_EQ(pulse_bus.data_reads(), 0u) << c.name;
        EXPECT_EQ(dev.write_index, 3) << c.name;
    }
}

TEST_F(Driver, CorruptedPointerBitsDoNotInflateTheCount)
{
    // Only the low four bits may count: 0xF3 becomes 3, and 3 - 1 leaves 2 samples.
    pulse_bus.sensor->map[MAX30100_REG_FIFO_WR] = 0xF3; // reserved upper bits set
    pulse_bus.sensor->map[MAX30100_REG_FIFO_RD] = 0x01;
    (void)MAX30100_ReadHR(&dev);
    EXPECT_EQ(pulse_bus.data_reads(), 2u);
}

TEST_F(Driver, SampleIsTheInfraredWordHighByteFirst)
{
    // The first two bytes are the infrared word and the last two the red one. Red is dropped, so a
    // sample takes one slot of the buffer.
    pulse_bus.push({0x12, 0x34, 0x56, 0x78});
    pulse_bus.sensor->map[MAX30100_REG_FIFO_WR] = 1;
    (void)MAX30100_ReadHR(&dev);
    EXPECT_EQ(dev.raw_samples[0], 0x1234);
    EXPECT_EQ(dev.write_index, 1);
}

TEST_F(Driver, BufferWrapRaisesTheFlagAndCarriesOnAtZero)
{
    // 239 is the last slot. Of the three samples, 100 lands there and sets the flag, and 101 and
    // 102 go to slots 0 and 1, leaving the index at 2.
    dev.write_index = 239;
    queue(3, 100);
    (void)MAX30100_ReadHR(&dev);
    EXPECT_EQ(dev.raw_samples[239], 100);
    EXPECT_EQ(dev.raw_samples[0], 101);
    EXPECT_EQ(dev.raw_samples[1], 102);
    EXPECT_EQ(dev.of, 1);
    EXPECT_EQ(dev.write_index, 2);
}

TEST_F(Driver, SixteenDrainsOfFifteenFillTheBufferExactlyOnce)
{
    for (int call = 1; call <= 16; call++) {
        // Each call continues the numbering of the one before: call 2 queues 15 to 29, so in the
        // end slot i must hold i.
        queue(15, static_cast<uint16_t>((call - 1) * 15));
        (void)MAX30100_ReadHR(&dev);
        // Draining does not move the read pointer in the fake's register map, so the test does it.
        // After call 1 both pointers are at 15; call 2 then sets the write pointer to (15 + 15) %
        // 16 = 14, which is again 15 samples.
        pulse_bus.sensor->map[MAX30100_REG_FIFO_RD] = pulse_bus.sensor->map[MAX30100_REG_FIFO_WR];
        // 16 calls of 15 samples make 240, the size of the buffer, so the flag may rise only on
        // the last call.
        EXPECT_EQ(dev.of, call == 16 ? 1 : 0) << call;
    }
    EXPECT_EQ(dev.write_index, 0);
    for (int i = 0; i < SAMPLE_SIZE; i++) {
        ASSERT_EQ(dev.raw_samples[i], i);
    }
}

TEST_F(Driver, FailedDataReadsReuseTheLastBytesThatArrived)
{
    struct Case {
        const char *name;
        std::set<size_t> failing; // data reads of the call that fail, from 1
        std::vector<uint16_t> stored;
        HAL_StatusTypeDef status;
    };
    // A failed read does not take a sample from the queue, so the next good read gets the one it
    // missed: with the middle read failing, the third slot holds 0x0101 and not 0x0102. Before
    // anything has arrived the stored value is 0xFFFF. The status is that of the last read alone,
    // so earlier failures still end in HAL_OK.
    const Case cases[] = {
        {"first fails: nothing arrived yet", {1}, {0xFFFF, 0x0100, 0x0101}, HAL_OK},
        {"middle fails: the previous sample", {2}, {0x0100, 0x0100, 0x0101}, HAL_OK},
        {"last fails: reported", {3}, {0x0100, 0x0101, 0x0101}, HAL_ERROR},
        {"all fail", {1, 2, 3}, {0xFFFF, 0xFFFF, 0xFFFF}, HAL_ERROR},
    };
    for (const Case &c : cases) {
        pulse_bus.clear_fifo();
        pulse_bus.fail_data_reads(c.failing);
        // With the read pointer back at 0, queueing three samples sets the write pointer to 3 in
        // each case.
        pulse_bus.sensor->map[MAX30100_REG_FIFO_RD] = 0;
        dev.write_index = 0;
        queue(3, 0x0100);
        EXPECT_EQ(MAX30100_ReadHR(&dev), c.status) << c.name;
        EXPECT_EQ(dev.write_index, 3) << c.name;
        for (size_t i = 0; i < c.stored.size(); i++) {
            EXPECT_EQ(dev.raw_samples[i], c.stored[i]) << c.name << " at " << i;
        }
    }
}

TEST_F(Driver, StatusIsThatOfTheLastTransfer)
{
    pulse_bus.sensor->map[MAX30100_REG_FIFO_WR] = 4;
    pulse_bus.sensor->map[MAX30100_REG_FIFO_RD] = 4;
    pulse_bus.answer(HAL_TIMEOUT);
    EXPECT_EQ(MAX30100_ReadHR(&dev), HAL_TIMEOUT); // the read-pointer read
    // This withdraws the time-out. The read pointer is still 4, so the queue below moves the write
    // pointer to 6 and two samples are drained.
    pulse_bus.answer(HAL_OK);
    queue(2, 7);
    EXPECT_EQ(MAX30100_ReadHR(&dev), HAL_OK);
}

TEST_F(Driver, TemperatureConversionFillsTheRecord)
{
    // The record keeps the raw two's complement byte, so 0xFE is compared as it stands and not as
    // a signed number.
    pulse_bus.sensor->map[MAX30100_REG_TEMP_INT] = 0xFE; // -2 degrees
    pulse_bus.sensor->map[MAX30100_REG_TEMP_FRAC] = 0x08;
    EXPECT_EQ(MAX30100_ReadTemp(&dev), HAL_OK);
    EXPECT_EQ(dev.temp_int, 0xFE);
    EXPECT_EQ(dev.temp_frac, 0x08);
    // The conversion was started without leaving the measuring mode.
    bool started = false;
    for (const auto &w : pulse_bus.writes()) {
        // 0x0A is the measuring mode 0x02 together with the conversion bit 0x08. The write log has
        // to be searched because the fake clears that bit in the register at once.
        started = started || (w.first == MAX30100_REG_MODE_CONF && w.second == 0x0A);
    }
    EXPECT_TRUE(started);

    pulse_bus.answer(HAL_ERROR);
    // The register still holds 0xFE, so a temperature that stays 0 proves that a failed read
    // stores nothing.
    dev.temp_int = 0;
    EXPECT_EQ(MAX30100_ReadTemp(&dev), HAL_ERROR);
    EXPECT_EQ(dev.temp_int, 0);
}

} // namespace
