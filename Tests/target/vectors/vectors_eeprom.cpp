// The sample log on the in-memory EEPROM. One scenario runs from a factory-fresh chip through
// erase, stores, reads, the ring's wrap and failed transfers; every step prints
//   "eeprom-log step op status read write samples persisted digest"
// with the in-RAM indices, the sample count, the persisted indices (read << 16 | write) and the
// FNV-1a digest of the whole chip. Records read back print as
//   "eeprom-record step month.day.hour.bpm steps"
// and backlog frames as "eeprom-frame step n bytes...". The sample count's arithmetic has its own
// table: "eeprom-count i read write samples".
#include "crosscheck.h"
#include "sensor_chips.h"

#include "eeprom.h"

#include <string.h>

namespace crosscheck {
namespace {

constexpr uint16_t kRecordsInRing = DATA_AREA_SIZE / DATA_LENGTH;                   // 168
constexpr uint16_t kLastRecord = DATA_OFFSET + (kRecordsInRing - 1U) * DATA_LENGTH; // 1018
constexpr uint32_t kWritesPerRecord = DATA_LENGTH + 1U; // its bytes, then the indices
fake::Chip *eeprom; // the chip on the bus, after its latest reset

struct Scenario {
    EEPROM_INFO info;
    uint32_t step; // number of the next log line
};

Scenario s;

// The k-th hourly record: every field moves, steps use both bytes.
EEPROM_DATA record(uint32_t k)
{
    EEPROM_DATA d;
    d.month = (uint8_t)(1U + k % 12U);
    d.day = (uint8_t)(1U + k % 28U);
    d.hour = (uint8_t)(k % 24U);
    d.bpm = (uint8_t)(k % 7U == 0U ? 0U : 55U + k % 120U);
    d.steps = (uint16_t)(k * 389U + 7U);
    return d;
}

bool same(const EEPROM_DATA &a, const EEPROM_DATA &b)
{
    return memcmp(&a, &b, DATA_LENGTH) == 0;
}

// The record image at an EEPROM position, following the ring past its end.
EEPROM_DATA stored_at(uint16_t index)
{
    uint8_t bytes[DATA_LENGTH];
    for (uint32_t i = 0; i < DATA_LENGTH; i++) {
        bytes[i] = eeprom->map[index];
        index = (uint16_t)(index + 1U >= EEPROM_SIZE ? DATA_OFFSET : index + 1U);
    }
    EEPROM_DATA d;
    memcpy(&d, bytes, DATA_LENGTH);
    return d;
}

uint32_t log_line(const char *op, HAL_StatusTypeDef status)
{
    const uint32_t step = s.step++;
    (Line("eeprom-log", step) << op << (uint32_t)status << s.info.read_index << s.info.write_index
                              << EEPROM_GetSampleNumber(&s.info) << eeprom_indices_word()
                              << eeprom_digest())
        .end();
    return step;
}

void record_line(uint32_t step, const EEPROM_DATA &d)
{
    (
        Line("eeprom-record", step)
        << (uint32_t)((d.month << 24) | (d.day << 16) | (d.hour << 8) | d.bpm) << d.steps)
        .end();
}

uint32_t persisted(uint16_t read_index, uint16_t write_index)
{
    return ((uint32_t)read_index << 16) | write_index;
}

// Stores record k and checks that it landed where the write index pointed.
void store(uint32_t k)
{
    const uint16_t at = s.info.write_index;
    EEPROM_DATA d = record(k);
    const HAL_StatusTypeDef status = EEPROM_WriteData(&s.info, &d);
    const uint32_t step = log_line("write", status);
    check(status == HAL_OK && same(stored_at(at), d), "eeprom-log", step, "record stored");
    check(eeprom_indices_word() == persisted(s.info.read_index, s.info.write_index), "eeprom-log",
          step, "indices persisted after the record");
}

// Reads the next record and checks it against record k.
void fetch(uint32_t k)
{
    EEPROM_DATA d;
    memset(&d, 0, sizeof d);
    const HAL_StatusTypeDef status = EEPROM_ReadSample(&s.info, &d);
    const uint32_t step = log_line("read", status);
    record_line(step, d);
    check(status == HAL_OK && same(d, record(k)), "eeprom-log", step, "record read back");
}

void frame_line(uint32_t step, uint8_t n, const uint8_t *frame)
{
    Line line("eeprom-frame", step);
    line << n;
    for (uint32_t i = 0; i < EEPROM_FRAME_HEADER + DATA_LENGTH; i++) {
        line << frame[i];
    }
    line.end();
}

void fresh_chip_and_erase()
{
    eeprom = fake_eeprom_reset();
    fake::i2c.tick = 0;
    memset(&s, 0, sizeof s);
    HAL_StatusTypeDef status = EEPROM_Init(&s.info, &fake_eeprom_i2c);
    log_line("init", status);

    // A fresh chip holds 0xFFFF in both index words: outside the data area.
    status = EEPROM_Status(&s.info);
    uint32_t step = log_line("status", status);
    check(status == HAL_ERROR && s.info.read_index == DATA_OFFSET &&
              s.info.write_index == DATA_OFFSET,
          "eeprom-log", step, "indices beyond the chip refused, RAM kept");

    const uint32_t writes = eeprom->writes;
    status = EEPROM_EraseAll(&s.info);
    step = log_line("erase", status);
    bool erased = true;
    for (uint32_t i = 0; i < EEPROM_SIZE; i++) {
        const bool last_of_block = i % SECTOR_SIZE == SECTOR_SIZE - 1U;
        erased = erased && eeprom->map[i] == (last_of_block ? 0xFFU : 0x00U);
    }
    check(status == HAL_OK && erased, "eeprom-log", step, "zeroed but each block's last byte");
    check(eeprom->writes - writes == 4U * (SECTOR_SIZE - 1U), "eeprom-log", step,
          "one byte write per erased byte");

    // Erased indices (0, 0) address the index bytes themselves.
    status = EEPROM_Status(&s.info);
    step = log_line("status", status);
    check(status == HAL_ERROR, "eeprom-log", step, "indices in the index bytes refused");

    status = EEPROM_SaveIndices(&s.info);
    step = log_line("save", status);
    check(status == HAL_OK && eeprom_indices_word() == persisted(DATA_OFFSET, DATA_OFFSET),
          "eeprom-log", step, "indices persisted little-endian");

    s.info.read_index = 0;
    s.info.write_index = 0;
    status = EEPROM_Status(&s.info);
    step = log_line("status", status);
    check(status == HAL_OK && s.info.read_index == DATA_OFFSET && s.info.write_index == DATA_OFFSET,
          "eeprom-log", step, "indices loaded");
}

void store_and_read()
{
    for (uint32_t k = 0; k < 3U; k++) {
        store(k);
    }
    fetch(0);

    // The backlog frame carries one record per call and nothing once the log is drained.
    for (uint32_t k = 1; k < 4U; k++) {
        uint8_t frame[EEPROM_FRAME_HEADER + DATA_LENGTH];
        memset(frame, 0xEE, sizeof frame);
        const uint16_t before = s.info.read_index;
        const uint8_t n = EEPROM_CopySaved(&s.info, frame);
        const uint32_t step = log_line("copy", HAL_OK);
        frame_line(step, n, frame);
        if (k < 3U) {
            EEPROM_DATA d;
            memcpy(&d, &frame[EEPROM_FRAME_HEADER], DATA_LENGTH);
            check(n == 1U && frame[0] == DATA_SLAVE_EEPROM_SYNC && frame[1] == 1U &&
                      same(d, record(k)),
                  "eeprom-log", step, "frame holds the next record");
        } else {
            check(n == 0U && frame[1] == 0U && s.info.read_index == before, "eeprom-log", step,
                  "empty log: empty frame, read index kept");
        }
    }
}

void failed_writes()
{
    // The third byte of a record fails: the index returns to the record's start, the persisted
    // indices stay, and the next store writes the whole record again.
    const uint16_t start = s.info.write_index;
    const uint32_t saved = eeprom_indices_word();
    eeprom_fail_write(3U);
    EEPROM_DATA d = record(3);
    HAL_StatusTypeDef status = EEPROM_WriteData(&s.info, &d);
    uint32_t step = log_line("write-fail-byte", status);
    check(status == HAL_ERROR && s.info.write_index == start && eeprom_indices_word() == saved,
          "eeprom-log", step, "failed byte: back to the record's start, nothing persisted");
    store(3);

    // The record is written but its indices are not: the index returns to the record's start
    // as well, so memory and chip agree and the next store writes the record there again.
    eeprom_fail_write(kWritesPerRecord);
    const uint16_t before = s.info.write_index;
    d = record(4);
    status = EEPROM_WriteData(&s.info, &d);
    step = log_line("write-fail-save", status);
    check(status == HAL_ERROR && s.info.write_index == before &&
              eeprom_indices_word() == persisted(s.info.read_index, before),
          "eeprom-log", step, "failed save: back to the record's start, indices as persisted");
    status = EEPROM_Status(&s.info);
    step = log_line("status", status);
    check(status == HAL_OK && s.info.write_index == before, "eeprom-log", step,
          "reload agrees with memory");
    eeprom_fail_write(0);
}

void wrap()
{
    // Fill to the last record of the ring, then store there: the write index wraps to the start.
    uint32_t k = 4;
    while (s.info.write_index != kLastRecord) {
        store(k++);
    }
    store(k++);
    check(s.info.write_index == DATA_OFFSET, "eeprom-log", s.step - 1U, "write wraps to 16");

    // Drain to the last record and read it: the read index wraps too.
    uint32_t next = 3;
    while (s.info.read_index != kLastRecord) {
        fetch(next++);
    }
    fetch(next++);
    check(s.info.read_index == DATA_OFFSET && next == k, "eeprom-log", s.step - 1U,
          "read wraps to 16 after the last record");

    // A record off the 6-byte grid straddles the wrap: 1020-1023, then 16 and 17.
    s.info.read_index = EEPROM_SIZE - 4U;
    s.info.write_index = EEPROM_SIZE - 4U;
    HAL_StatusTypeDef status = EEPROM_SaveIndices(&s.info);
    log_line("save", status);
    store(k);
    check(s.info.write_index == DATA_OFFSET + 2U, "eeprom-log", s.step - 1U,
          "straddling record ends at 18");
    fetch(k++);

    // Its fifth byte, the first after the wrap, fails: back to 1020.
    s.info.read_index = EEPROM_SIZE - 4U;
    s.info.write_index = EEPROM_SIZE - 4U;
    eeprom_fail_write(5U);
    EEPROM_DATA d = record(k);
    status = EEPROM_WriteData(&s.info, &d);
    const uint32_t step = log_line("write-fail-byte", status);
    check(status == HAL_ERROR && s.info.write_index == EEPROM_SIZE - 4U, "eeprom-log", step,
          "failed byte after the wrap: back to 1020");
    eeprom_fail_write(0);
}

void failed_read_and_stuck_chip()
{
    // The third byte of a backlog record fails: no frame; the bytes read are consumed.
    s.info.read_index = DATA_OFFSET;
    s.info.write_index = DATA_OFFSET + 2U * DATA_LENGTH;
    eeprom_fail_read(3U);
    uint8_t frame[EEPROM_FRAME_HEADER + DATA_LENGTH];
    memset(frame, 0xEE, sizeof frame);
    const uint8_t n = EEPROM_CopySaved(&s.info, frame);
    uint32_t step = log_line("copy-fail", HAL_OK);
    frame_line(step, n, frame);
    check(n == 0U && frame[1] == 0U && s.info.read_index == DATA_OFFSET + 3U, "eeprom-log", step,
          "failed read: empty frame");
    eeprom_fail_read(0);

    // A chip that never finishes its write cycle: every call gives up within its bound and
    // leaves the chip and the indices as they were.
    s.info.read_index = DATA_OFFSET;
    s.info.write_index = DATA_OFFSET + DATA_LENGTH;
    eeprom->absent = true;
    const uint32_t digest = eeprom_digest();
    constexpr uint32_t kPollBoundTicks = 2U * EEPROM_READY_TIMEOUT_MS + 4U;

    uint32_t tick = fake::i2c.tick;
    EEPROM_DATA d = record(500);
    HAL_StatusTypeDef status = EEPROM_WriteData(&s.info, &d);
    step = log_line("write-stuck", status);
    check(status == HAL_TIMEOUT && s.info.write_index == DATA_OFFSET + DATA_LENGTH &&
              fake::i2c.tick - tick <= kPollBoundTicks,
          "eeprom-log", step, "write gives up in time, index kept");

    tick = fake::i2c.tick;
    status = EEPROM_Status(&s.info);
    step = log_line("status-stuck", status);
    check(status == HAL_TIMEOUT && fake::i2c.tick - tick <= kPollBoundTicks, "eeprom-log", step,
          "status gives up in time");

    tick = fake::i2c.tick;
    status = EEPROM_SaveIndices(&s.info);
    step = log_line("save-stuck", status);
    check(status == HAL_TIMEOUT && fake::i2c.tick - tick <= kPollBoundTicks, "eeprom-log", step,
          "save gives up in time");

    tick = fake::i2c.tick;
    status = EEPROM_EraseAll(&s.info);
    step = log_line("erase-stuck", status);
    check(status == HAL_TIMEOUT && fake::i2c.tick - tick <= 2U * kPollBoundTicks, "eeprom-log",
          step, "erase gives up at its first byte");
    check(eeprom_digest() == digest, "eeprom-log", step, "stuck chip unchanged");
    eeprom->absent = false;

    check(foreign_calls(eeprom) == 0U, "eeprom-log", step,
          "every transfer at a block address with an 8-bit word address");
}

struct CountCase {
    uint16_t read_index, write_index;
    uint16_t samples;
};

// Empty, one, the ring's ends, a write index behind the read index (wrapped), a full ring (reads
// as empty: the ring has no overrun guard), and indices off the 6-byte grid.
constexpr CountCase kCountCases[] = {
    {16, 16, 0},     {16, 22, 1},   {16, 1018, 167}, {1018, 16, 1}, {22, 16, 167},
    {1018, 1018, 0}, {1020, 18, 1}, {16, 21, 0},     {17, 16, 167}, {1023, 16, 0},
};

void count_vectors()
{
    for (uint32_t i = 0; i < sizeof kCountCases / sizeof kCountCases[0]; i++) {
        const CountCase &c = kCountCases[i];
        EEPROM_INFO info;
        info.read_index = c.read_index;
        info.write_index = c.write_index;
        info.i2c_handle = &fake_eeprom_i2c;
        const uint16_t n = EEPROM_GetSampleNumber(&info);
        (Line("eeprom-count", i) << c.read_index << c.write_index << n).end();
        check(n == c.samples, "eeprom-count", i, "whole records between the indices");
    }
}

} // namespace

void run_eeprom_vectors()
{
    count_vectors();
    fresh_chip_and_erase();
    store_and_read();
    failed_writes();
    wrap();
    failed_read_and_stuck_chip();
}

} // namespace crosscheck
