// The sample log on the simulated memory chip: the ring's addressing and wrap, the backlog frame,
// the erase, and the bounded behaviour when the chip is missing, busy or garbled.
#include "firmware_fixture.h"

#include "eeprom.h"

#include <cstring>

namespace {

// Drives the firmware's EEPROM_ calls against the simulated chip and compares three views of the
// log: the returned status, the global info with its read and write index, and the chip's raw
// bytes. Records take six bytes each between positions 16 and 1023, while positions 0 to 3 hold
// the two indices. The tests move the ring by assigning to info directly, because info and not the
// chip decides where the next access goes.
constexpr uint64_t kMs = sim::kNsPerMs;

const EEPROM_DATA kRecord = {5, 21, 15, 72, 0x1234};

class SampleLog : public StartedWatch {
  protected:
    // This is the chip's live memory, not a copy: what a test writes here is what the firmware
    // reads next, without a bus transfer or a write cycle.
    std::array<uint8_t, 1024> &image() { return watch_->eeprom()->image(); }
    void settle() { board().advance(10 * kMs); } // the last write cycle ends
};

// The low byte comes first, so 0x10 0x00 at position 0 gives 16. The caller keeps at + 1 below
// 1024.
uint16_t le16(const std::array<uint8_t, 1024> &m, size_t at)
{
    return static_cast<uint16_t>(m[at] | (m[at + 1] << 8));
}

} // namespace

TEST_F(SampleLog, FreshStartHasAnEmptyErasedRingAt16)
{
    EXPECT_EQ(EEPROM_Status(&info), HAL_OK);
    EXPECT_EQ(info.read_index, 16);
    EXPECT_EQ(info.write_index, 16);
    EXPECT_EQ(EEPROM_GetSampleNumber(&info), 0);
    EXPECT_EQ(bt_status.last_success_send, 16) << "the backlog starts at the ring's first record";
    EXPECT_NE(board().console().find("DEBUG: EEPROM INITIALIZED, READ: 16, WRITE: 16 \r\n"),
              std::string::npos);
    const auto &m = image();
    EXPECT_EQ(le16(m, 0), 16);
    EXPECT_EQ(le16(m, 2), 16);
    for (size_t block = 0; block < 4; block++) {
        // The loop ends at 254 because the erase leaves word 255 of each block alone, which the
        // check after it confirms.
        for (size_t word = block == 0 ? 4 : 0; word < 255; word++) { // 0-3: the indices
            ASSERT_EQ(m[block * 256 + word], 0) << "position " << block * 256 + word;
        }
        EXPECT_EQ(m[block * 256 + 255], 0xFF) << "word 255 of block " << block << " is kept";
    }
}

TEST_F(SampleLog, RecordsLandOnTheirPositionsAndWrapTo16)
{
    struct Case {
        uint16_t write_index;
        uint16_t next;
    };
    // The ring has 168 slots, from 16 to 1018. The last one fills bytes 1018 to 1023 exactly, so
    // the index goes back to 16 and not to 0, which would overwrite the stored indices.
    for (const Case c : {Case{16, 22}, Case{1018, 16}, Case{502, 508}}) {
        info.write_index = c.write_index;
        EEPROM_DATA record = kRecord;
        ASSERT_EQ(EEPROM_WriteData(&info, &record), HAL_OK) << c.write_index;
        settle();
        EXPECT_EQ(info.write_index, c.next);
        EXPECT_EQ(std::memcmp(&image()[c.write_index], &kRecord, sizeof kRecord), 0)
            << "record at " << c.write_index;
        EXPECT_EQ(le16(image(), 2), c.next) << "persisted write index";
        EXPECT_EQ(le16(image(), 0), info.read_index) << "persisted read index";
    }
    // 16 and 22 persist as 0x10 0x00 0x16 0x00 (checked above for the first case's values).
}

TEST_F(SampleLog, BytesAreAddressedByBlockAndWord)
{
    // Position 255 is the last word of block 0, 256 the first of block 1, and 300 is word 44 of
    // block 1. All values are stored before the first read, so an access to the wrong block
    // returns a different value.
    const std::pair<uint16_t, uint8_t> positions[] = {{16, 0x11},  {255, 0x22}, {256, 0x33},
                                                      {300, 0x44}, {767, 0x55}, {1023, 0x66}};
    for (const auto &[index, value] : positions) {
        image()[index] = value;
    }
    for (const auto &[index, value] : positions) {
        info.read_index = index;
        uint8_t byte = 0;
        ASSERT_EQ(EEPROM_ReadByte(&info, &byte), HAL_OK) << index;
        EXPECT_EQ(byte, value) << "position " << index;
        EXPECT_EQ(info.read_index, index == 1023 ? 16 : index + 1);
    }
}

TEST_F(SampleLog, PendingCountsFollowTheRing)
{
    struct Case {
        uint16_t read, write, pending;
    };
    // The count is the distance in bytes over six, with 1008 added when write lies behind read:
    // 274 - 16 = 258 gives 43, and 16 - 22 + 1008 = 1002 gives 167. Equal indices mean empty, so
    // 167 is the highest count.
    const Case cases[] = {
        {16, 16, 0}, {1018, 16, 1}, {16, 274, 43}, {22, 16, 167}, {16, 1018, 167}};
    for (const Case &c : cases) {
        info.read_index = c.read;
        info.write_index = c.write;
        EXPECT_EQ(EEPROM_GetSampleNumber(&info), c.pending) << c.read << ".." << c.write;
    }
}

TEST_F(SampleLog, BacklogFrameCarriesAtMostOneRecord)
{
    for (int i = 0; i < 5; i++) {
        EEPROM_DATA record = kRecord;
        record.hour = static_cast<uint8_t>(i);
        ASSERT_EQ(EEPROM_WriteData(&info, &record), HAL_OK);
    }
    settle();
    ASSERT_EQ(EEPROM_GetSampleNumber(&info), 5);
    uint8_t frame[64] = {};
    EXPECT_EQ(EEPROM_CopySaved(&info, frame), 1);
    // The oldest record comes first, so the hour is 0, from i = 0. Byte 1 is the record count, and
    // 0x1234 goes out low byte first.
    const uint8_t expected[8] = {0x06, 0x01, 5, 21, 0, 72, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(frame, expected, sizeof expected), 0);
    EXPECT_EQ(frame[8], 0) << "nothing beyond the one record";
    EXPECT_EQ(info.read_index, 22);

    info.read_index = info.write_index; // nothing pending
    std::memset(frame, 0xAA, sizeof frame);
    EXPECT_EQ(EEPROM_CopySaved(&info, frame), 0);
    EXPECT_EQ(frame[0], 0x06);
    EXPECT_EQ(frame[1], 0x00);
}

TEST_F(SampleLog, BacklogFrameOfAFailingReadIsEmpty)
{
    EEPROM_DATA record = kRecord;
    ASSERT_EQ(EEPROM_WriteData(&info, &record), HAL_OK);
    settle();
    sim::I2cFault fault;
    fault.kind = sim::I2cFault::Kind::Nack;
    fault.from_ns = board().now();
    board().inject_i2c_fault(I2C1, fault);
    uint8_t frame[64];
    std::memset(frame, 0xAA, sizeof frame);
    EXPECT_EQ(EEPROM_CopySaved(&info, frame), 0);
    EXPECT_EQ(frame[0], 0x06);
    EXPECT_EQ(frame[1], 0x00);
}

TEST_F(SampleLog, RecordFailingPartWayLeavesTheRingOnItsGrid)
{
    // The chip stops answering after two of the record's six byte cycles.
    sim::I2cFault fault;
    fault.kind = sim::I2cFault::Kind::Nack;
    fault.from_ns = board().now() + 7 * kMs;
    fault.to_ns = fault.from_ns + 100 * kMs;
    board().inject_i2c_fault(I2C1, fault);
    EEPROM_DATA record = kRecord;
    EXPECT_NE(EEPROM_WriteData(&info, &record), HAL_OK);
    // Left at 18, after the two bytes that were written, the next record would start between two
    // slots and shift those behind it.
    EXPECT_EQ(info.write_index, 16) << "back to the record's start";
    board().advance(200 * kMs);
    EXPECT_EQ(le16(image(), 2), 16) << "nothing persisted";

    ASSERT_EQ(EEPROM_WriteData(&info, &record), HAL_OK) << "the next store writes it whole";
    settle();
    EXPECT_EQ(info.write_index, 22);
    EXPECT_EQ(std::memcmp(&image()[16], &kRecord, sizeof kRecord), 0);
}

TEST_F(SampleLog, GarbledIndicesAreRefusedAndTheOldOnesKept)
{
    struct Case {
        uint16_t read, write;
    };
    // The pairs leave the range 16 to 1023 at different edges: far above it, inside the index
    // area, one past the end and one below the start.
    for (const Case c : {Case{0xFFFF, 16}, Case{16, 4}, Case{1024, 1024}, Case{15, 16}}) {
        image()[0] = static_cast<uint8_t>(c.read);
        image()[1] = static_cast<uint8_t>(c.read >> 8);
        image()[2] = static_cast<uint8_t>(c.write);
        image()[3] = static_cast<uint8_t>(c.write >> 8);
        // Both values are valid and differ from the stored pairs, so even a partial overwrite
        // would show.
        info.read_index = 40;
        info.write_index = 46;
        EXPECT_NE(EEPROM_Status(&info), HAL_OK) << c.read << "/" << c.write;
        EXPECT_EQ(info.read_index, 40);
        EXPECT_EQ(info.write_index, 46);
    }
    image()[0] = 28;
    image()[1] = 0;
    image()[2] = 52;
    image()[3] = 0;
    EXPECT_EQ(EEPROM_Status(&info), HAL_OK);
    EXPECT_EQ(info.read_index, 28);
    EXPECT_EQ(info.write_index, 52);
}

TEST_F(SampleLog, MissingOrStuckChipEndsEveryWaitWithATimeout)
{
    struct Case {
        const char *name;
        bool present;
        bool stuck;
    };
    for (const Case c : {Case{"absent", false, false}, Case{"stuck busy", true, true}}) {
        wristsim::Scenario scenario;
        scenario.eeprom.present = c.present;
        scenario.eeprom.stuck_busy = c.stuck;
        start(scenario); // start-up completes
        EXPECT_EQ(board().console().find("DEBUG: EEPROM INITIALIZED"), std::string::npos) << c.name;
        EXPECT_NE(board().console().find("DEBUG: ACCELEROMETER INITIALIZED"), std::string::npos)
            << c.name;

        // Taken after start-up, so the 200 ms cover just the four calls below together.
        const uint64_t t0 = board().now();
        EXPECT_EQ(EEPROM_EraseAll(&info), HAL_TIMEOUT) << c.name;
        EXPECT_EQ(EEPROM_SaveIndices(&info), HAL_TIMEOUT) << c.name;
        EEPROM_DATA record = kRecord;
        EXPECT_EQ(EEPROM_WriteData(&info, &record), HAL_TIMEOUT) << c.name;
        EXPECT_EQ(info.write_index, 16) << c.name;
        EXPECT_NE(EEPROM_Status(&info), HAL_OK) << c.name;
        EXPECT_LT(board().now() - t0, 200 * kMs) << c.name << ": each wait is bounded";
    }
}
