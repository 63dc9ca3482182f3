// The fake I2C bus: address decoding, transfer shapes, records behind a data register, scripted
// faults and the transfer log. A fault here would quietly weaken every driver test built on it.
#include "fake_i2c.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using fake::i2c;

// Attaches small chips to the fake bus, sends transfers through the ordinary HAL calls and checks
// the status, the bytes and the counters that bus and chips keep. The handle is null throughout,
// as the fake finds a chip by its address. A test first sets up its chip with map values, a data
// register, queued records or faults, and then transfers. Reads of a data register use up records
// and fault ordinals, so the order of the reads within a test matters.
HAL_StatusTypeDef read(uint16_t address, uint16_t reg, uint8_t *data, uint16_t size,
                       uint16_t reg_size = I2C_MEMADD_SIZE_8BIT)
{
    return HAL_I2C_Mem_Read(nullptr, address, reg, reg_size, data, size, 10);
}

// The HAL takes a non-const pointer for writes as well, hence the cast.
HAL_StatusTypeDef write(uint16_t address, uint16_t reg, const uint8_t *data, uint16_t size)
{
    return HAL_I2C_Mem_Write(nullptr, address, reg, I2C_MEMADD_SIZE_8BIT,
                             const_cast<uint8_t *>(data), size, 10);
}

// i2c is one object shared by the tests, so each starts from a reset; exact counts such as
// log.total would otherwise include earlier transfers.
class FakeBus : public ::testing::Test {
  protected:
    void SetUp() override { i2c.reset(); }
};

TEST_F(FakeBus, BlockMemoryAnswersAtItsBlockAddressesOnly)
{
    fake::Chip *mem = i2c.attach(0xA0, fake::SHAPE_MEMORY, 1024);
    mem->blocks = 4;
    mem->page = 16;
    struct Case {
        uint16_t address;
        HAL_StatusTypeDef status;
    };
    // Four blocks of 256 bytes answer at 0xA0, 0xA2, 0xA4 and 0xA6. 0x9E lies one step before
    // them, 0xA8 one step past them, and 0xA1 has the low bit set, which no block address has.
    const Case cases[] = {{0xA0, HAL_OK},    {0xA2, HAL_OK},    {0xA6, HAL_OK},
                          {0xA1, HAL_ERROR}, {0xA8, HAL_ERROR}, {0x9E, HAL_ERROR}};
    uint32_t unanswered = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(HAL_I2C_IsDeviceReady(nullptr, c.address, 1, 1), c.status) << c.address;
        unanswered += c.status == HAL_OK ? 0 : 1;
    }
    EXPECT_EQ(i2c.unanswered, unanswered);
    EXPECT_EQ(mem->probes, 3u);

    // A page write wraps within its page; a read runs on across blocks and rolls over at the end.
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // Block 1 starts at map 256. With 16-byte pages, 1 and 2 fill 0x0E and 0x0F, and 3 and 4 go to
    // 0x00 and 0x01 of the same page instead of 0x10 and 0x11.
    ASSERT_EQ(write(0xA2, 0x0E, bytes, 4), HAL_OK);
    EXPECT_EQ(mem->map[256 + 0x0E], 1);
    EXPECT_EQ(mem->map[256 + 0x0F], 2);
    EXPECT_EQ(mem->map[256 + 0x00], 3);
    EXPECT_EQ(mem->map[256 + 0x01], 4);
    mem->map[255] = 0x55;
    mem->map[1023] = 0x77;
    mem->map[0] = 0x88;
    uint8_t out[2];
    ASSERT_EQ(read(0xA0, 0xFF, out, 2), HAL_OK);
    EXPECT_EQ(out[0], 0x55);
    EXPECT_EQ(out[1], 3); // block 1's first byte
    ASSERT_EQ(read(0xA6, 0xFF, out, 2), HAL_OK);
    EXPECT_EQ(out[0], 0x77);
    EXPECT_EQ(out[1], 0x88);
}

TEST_F(FakeBus, ChipsRefuseTransfersOfAShapeTheyDoNotTake)
{
    // regs takes one register at a time or exactly one whole record of four bytes at 0x05,
    // port_only takes nothing but six-byte reads at 0x32, and read_only turns down writes.
    fake::Chip *regs = i2c.attach(0x10, fake::SHAPE_REGISTERS, 256);
    regs->data_register(0x05, 4, fake::EXHAUSTED_ZEROS);
    fake::Chip *port_only = i2c.attach(0x20, fake::SHAPE_PORT_ONLY, 0);
    port_only->data_register(0x32, 6, fake::EXHAUSTED_ZEROS);
    fake::Chip *read_only = i2c.attach(0x30, fake::SHAPE_ANY, 16);
    read_only->writes_do = fake::WRITES_REFUSE;

    struct Case {
        const char *name;
        uint16_t address, reg, reg_size, size;
        bool is_write;
        HAL_StatusTypeDef status;
    };
    const Case cases[] = {
        {"one register", 0x10, 0x07, I2C_MEMADD_SIZE_8BIT, 1, false, HAL_OK},
        {"two registers at once", 0x10, 0x07, I2C_MEMADD_SIZE_8BIT, 2, false, HAL_ERROR},
        {"a whole record", 0x10, 0x05, I2C_MEMADD_SIZE_8BIT, 4, false, HAL_OK},
        {"part of a record", 0x10, 0x05, I2C_MEMADD_SIZE_8BIT, 2, false, HAL_ERROR},
        {"16-bit register address", 0x10, 0x07, I2C_MEMADD_SIZE_16BIT, 1, false, HAL_ERROR},
        {"past the map", 0x10, 0x100, I2C_MEMADD_SIZE_8BIT, 1, false, HAL_ERROR},
        {"data register", 0x20, 0x32, I2C_MEMADD_SIZE_8BIT, 6, false, HAL_OK},
        {"any other register", 0x20, 0x00, I2C_MEMADD_SIZE_8BIT, 1, false, HAL_ERROR},
        {"a write to a read-only port", 0x20, 0x32, I2C_MEMADD_SIZE_8BIT, 6, true, HAL_ERROR},
        {"a write to a read-only chip", 0x30, 0x01, I2C_MEMADD_SIZE_8BIT, 1, true, HAL_ERROR},
        {"a read of a read-only chip", 0x30, 0x01, I2C_MEMADD_SIZE_8BIT, 1, false, HAL_OK},
    };
    uint32_t refused = 0;
    for (const Case &c : cases) {
        uint8_t data[8] = {};
        const HAL_StatusTypeDef status =
            c.is_write ? HAL_I2C_Mem_Write(nullptr, c.address, c.reg, c.reg_size, data, c.size, 1)
                       : read(c.address, c.reg, data, c.size, c.reg_size);
        EXPECT_EQ(status, c.status) << c.name;
        refused += c.status == HAL_OK ? 0 : 1;
    }
    // A refusal is counted once, by the chip it was addressed to: four at regs, two at port_only
    // and one at read_only make seven.
    EXPECT_EQ(regs->foreign + port_only->foreign + read_only->foreign, refused);
    // The whole record counts as a port read and the single register as a register read; refused
    // attempts count as neither.
    EXPECT_EQ(regs->port_reads, 1u);
    EXPECT_EQ(regs->register_reads, 1u);
}

TEST_F(FakeBus, DataRegisterServesRecordsThenWhatItsExhaustionSays)
{
    struct Case {
        fake::Exhausted exhausted;
        bool table;
        uint8_t after_end; // first byte read once the two records are gone
    };
    // With both records gone, the third read gives zeros, the map's own value 0xEE at that
    // register, or the last record again.
    const Case cases[] = {{fake::EXHAUSTED_ZEROS, false, 0x00},
                          {fake::EXHAUSTED_REGISTERS, false, 0xEE},
                          {fake::EXHAUSTED_REPEAT_LAST, true, 0x20}};
    const uint8_t records[2][2] = {{0x10, 0x11}, {0x20, 0x21}};
    for (const Case &c : cases) {
        i2c.reset();
        fake::Chip *chip = i2c.attach(0x40, fake::SHAPE_ANY, 16);
        chip->data_register(0x03, 2, c.exhausted);
        chip->map[0x03] = 0xEE;
        if (c.table) {
            chip->serve(&records[0][0], 2);
        } else {
            ASSERT_TRUE(chip->push(records[0]));
            ASSERT_TRUE(chip->push(records[1]));
        }
        uint8_t out[2];
        ASSERT_EQ(read(0x40, 0x03, out, 2), HAL_OK);
        EXPECT_EQ(out[0], 0x10) << int(c.exhausted);
        ASSERT_EQ(read(0x40, 0x03, out, 2), HAL_OK);
        EXPECT_EQ(out[1], 0x21) << int(c.exhausted);
        ASSERT_EQ(read(0x40, 0x03, out, 2), HAL_OK);
        EXPECT_EQ(out[0], c.after_end) << int(c.exhausted);
        // A repeated record still counts as taken, hence 3 for the table; an empty queue hands out
        // nothing, so the other two cases stay at 2.
        EXPECT_EQ(chip->port.taken, c.table ? 3u : 2u) << int(c.exhausted);
    }
}

TEST_F(FakeBus, FifoPointerRegistersFollowTheQueue)
{
    fake::Chip *chip = i2c.attach(0x50, fake::SHAPE_ANY, 256);
    chip->data_register(0x05, 4, fake::EXHAUSTED_ZEROS);
    chip->port.write_pointer = 0x02;
    chip->port.read_pointer = 0x04;
    chip->port.depth = 16;
    const uint8_t record[4] = {};
    uint8_t wr = 0, rd = 0, data[4];
    // Eighteen records go in although depth is 16: depth wraps the pointers and does not limit the
    // queue. The write pointer then reads 18 % 16 = 2.
    for (int i = 0; i < 18; i++) {
        ASSERT_TRUE(chip->push(record));
    }
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(read(0x50, 0x05, data, 4), HAL_OK);
    }
    ASSERT_EQ(read(0x50, 0x02, &wr, 1), HAL_OK);
    ASSERT_EQ(read(0x50, 0x04, &rd, 1), HAL_OK);
    EXPECT_EQ(wr, 18 % 16);
    EXPECT_EQ(rd, 5);
}

TEST_F(FakeBus, FaultsStrikeTheirOrdinalsWithTheirEffect)
{
    fake::Chip *chip = i2c.attach(0x60, fake::SHAPE_ANY, 16);
    chip->data_register(0x08, 2, fake::EXHAUSTED_ZEROS);
    for (uint8_t i = 0; i < 6; i++) {
        const uint8_t record[2] = {i, i};
        ASSERT_TRUE(chip->push(record));
    }
    fake::Fault cut; // data reads 2 and 4 are cut short after one byte
    cut.reg = 0x08;
    cut.ops = fake::OP_READ;
    cut.from = cut.to = 0;
    // Bit 0 stands for the first matching read, so 0b1010 picks the second and the fourth.
    // Ordinals start at 1, so from and to at 0 add none.
    cut.mask = 0b1010;
    cut.effect = fake::EFFECT_SCRIBBLE;
    cut.scribble_bytes = 1;
    // The failed read still uses up its record, which is why read 3 returns {2, 2} and {1, 1} is
    // never seen.
    cut.takes_record = true;
    fake::Fault slow; // reads 3 onwards complete but report busy
    slow.ops = fake::OP_READ;
    slow.from = 3;
    slow.status = HAL_BUSY;
    slow.effect = fake::EFFECT_COMPLETE;
    ASSERT_NE(i2c.fail(slow), nullptr);
    ASSERT_NE(i2c.fail(cut), nullptr);

    struct Expect {
        HAL_StatusTypeDef status;
        uint8_t first, second;
    };
    const Expect expected[] = {
        {HAL_OK, 0, 0},   {HAL_ERROR, 0x5A, 0xFF}, // taken, though it failed
        {HAL_BUSY, 2, 2}, {HAL_ERROR, 0x5A, 0xFF}, // the cut beats the busy answer
        {HAL_BUSY, 4, 4},
    };
    for (size_t n = 0; n < sizeof expected / sizeof expected[0]; n++) {
        // Prefilled so that untouched bytes show: the cut puts 0x5A into the first byte and leaves
        // 0xFF in the second.
        uint8_t out[2] = {0xFF, 0xFF};
        EXPECT_EQ(read(0x60, 0x08, out, 2), expected[n].status) << n;
        EXPECT_EQ(out[0], expected[n].first) << n;
        EXPECT_EQ(out[1], expected[n].second) << n;
    }

    // A write struck with no effect never reaches the map.
    i2c.clear_faults();
    fake::Fault refuse;
    refuse.ops = fake::OP_WRITE;
    i2c.fail(refuse);
    const uint8_t value = 0x42;
    EXPECT_EQ(write(0x60, 0x01, &value, 1), HAL_ERROR);
    EXPECT_EQ(chip->map[0x01], 0);
    // The refused write still gets its log entry, marked as not applied.
    EXPECT_FALSE(i2c.log.back().applied);
}

TEST_F(FakeBus, LogKeepsTheFirstTransfersAndCountsTheRest)
{
    i2c.attach(0x70, fake::SHAPE_ANY, 16);
    uint8_t data = 0;
    // Three transfers more than the log holds: it keeps the oldest, while total and tick go on
    // counting and last follows the newest. The remainder keeps each register inside the 16-byte
    // map.
    for (uint32_t i = 0; i < FAKE_I2C_LOG_CAPACITY + 3; i++) {
        read(0x70, static_cast<uint16_t>(i % 16), &data, 1);
    }
    EXPECT_EQ(i2c.log.size(), FAKE_I2C_LOG_CAPACITY);
    EXPECT_EQ(i2c.log.total, FAKE_I2C_LOG_CAPACITY + 3u);
    EXPECT_EQ(i2c.log.front().reg, 0);
    EXPECT_EQ(i2c.last.reg, (FAKE_I2C_LOG_CAPACITY + 2) % 16);
    EXPECT_EQ(i2c.tick, FAKE_I2C_LOG_CAPACITY + 3u);
}

} // namespace
