// A stand-in for the I2C peripheral behind HAL_I2C_Mem_Read, HAL_I2C_Mem_Write and
// HAL_I2C_IsDeviceReady, for code that runs the firmware's drivers without a board: the drivers'
// unit tests, the Cortex-M4 cross-check under QEMU and wristlab. One bus carries up to four chips,
// each at its bus address with its own register map; a chip may hold records behind a data
// register (a sensor's FIFO), scripted faults make chosen transfers fail, and every transfer is
// recorded. It uses no heap, exceptions or RTTI, so the same sources build for the host and for
// the Cortex-M4; the capacities below are compile-time sizes that a build may lower.
#pragma once

#include "stm32f3xx_hal.h"

#include <stddef.h>
#include <stdint.h>

// Transfers the log keeps, from the first after a reset or clear; later ones are counted only.
#ifndef FAKE_I2C_LOG_CAPACITY
#define FAKE_I2C_LOG_CAPACITY 4096
#endif
// Bytes of records one chip can hold queued behind its data register.
#ifndef FAKE_I2C_QUEUE_BYTES
#define FAKE_I2C_QUEUE_BYTES 1024
#endif

namespace fake {

constexpr uint16_t kNoRegister = 0xFFFF;
constexpr uint16_t kAnyRegister = 0xFFFF;
constexpr uint16_t kAnyDevice = 0xFFFF;
constexpr uint32_t kForever = 0xFFFFFFFFU;
constexpr uint32_t kBlockSize = 256; // bytes behind one bus address of a block memory
constexpr uint32_t kMaxMap = 1024;   // bytes of one chip's register map or memory
constexpr uint8_t kMaxChips = 4;
constexpr uint8_t kMaxFaults = 8;

enum Op : uint8_t { OP_READ = 1, OP_WRITE = 2, OP_PROBE = 4, OP_ANY = 7 };

// Which transfers a chip takes; one it does not take is counted foreign and answered HAL_ERROR.
enum Shape : uint8_t {
    SHAPE_ANY,       // any register and length: bytes run on through the map, wrapping at its end
    SHAPE_REGISTERS, // 8-bit register addresses, one byte per register, whole records at the port
    SHAPE_PORT_ONLY, // whole-record reads of the data register and nothing else
    SHAPE_MEMORY,    // a memory of 256-byte blocks, one bus address per block (address, +2, ...):
                     // 8-bit word addresses, reads run on across blocks and roll over at the end,
                     // writes wrap within their page
};

// What a write that the chip takes does to its map.
enum Writes : uint8_t { WRITES_STORE, WRITES_IGNORE, WRITES_REFUSE };

// What a read of the data register returns when no record is left.
enum Exhausted : uint8_t { EXHAUSTED_ZEROS, EXHAUSTED_REGISTERS, EXHAUSTED_REPEAT_LAST };

// What a faulted transfer does before it answers its status.
enum Effect : uint8_t {
    EFFECT_NONE,     // nothing: the buffer is left as it was, a write does not reach the chip
    EFFECT_SCRIBBLE, // the read buffer is overwritten with rubbish, as a transfer cut short leaves
                     // it
    EFFECT_COMPLETE, // the transfer completes and still reports the fault's status
};

// Records behind a chip's data register: each read of `size` bytes there takes the next one.
struct Port {
    uint16_t reg = kNoRegister;
    uint16_t size = 0;
    Exhausted exhausted = EXHAUSTED_ZEROS;
    const uint8_t *table = nullptr; // records the caller owns, served in order; else the queue
    uint32_t table_records = 0;
    uint8_t queue[FAKE_I2C_QUEUE_BYTES] = {};
    uint32_t first = 0;  // byte offset of the oldest queued record
    uint32_t queued = 0; // records waiting in the queue
    uint32_t pushed = 0; // records ever queued
    uint32_t taken = 0;  // records served (a repeated last record counts again)
    // Registers that read the queue's write and read positions modulo `depth`, as a FIFO's
    // pointers do; kNoRegister leaves them plain registers of the map.
    uint16_t write_pointer = kNoRegister;
    uint16_t read_pointer = kNoRegister;
    uint8_t depth = 0;
};

struct Chip {
    uint16_t address = 0; // 8-bit bus address (the 7-bit address shifted left)
    Shape shape = SHAPE_ANY;
    Writes writes_do = WRITES_STORE;
    uint8_t blocks = 1; // SHAPE_MEMORY: bus addresses the memory answers at
    uint16_t page = 0;  // SHAPE_MEMORY: write page in bytes
    uint32_t size = 0;  // bytes of the map in use
    uint8_t map[kMaxMap] = {};
    // A register whose given bits clear as soon as they are written: an action the chip
    // completes at once (a conversion, a reset).
    uint16_t self_clearing = kNoRegister;
    uint8_t self_clearing_bits = 0;
    Port port;
    bool absent = false;                        // acknowledges nothing
    uint32_t reads = 0, writes = 0, probes = 0; // every transfer addressed to it
    uint32_t port_reads = 0;     // data-register reads of the right shape, failed ones included
    uint32_t register_reads = 0; // other reads of the right shape, failed ones included
    uint32_t foreign = 0;        // transfers of a shape it does not take

    // Makes `reg` the data register, serving records of `size` bytes from the queue.
    void data_register(uint16_t reg, uint16_t size, Exhausted exhausted);
    // Queues one record of port.size bytes; false when the queue is full.
    bool push(const uint8_t *record);
    // Serves the caller's records from the start, in place of the queue.
    void serve(const uint8_t *records, uint32_t count);
};

struct Fault {
    uint16_t device = kAnyDevice;
    uint16_t reg = kAnyRegister;
    uint8_t ops = OP_ANY;
    // The matching transfers it strikes, counted from 1 since it was added: from..to, and those
    // whose bit (n - 1) is set in `mask`.
    uint32_t from = 1, to = kForever;
    uint32_t mask = 0;
    HAL_StatusTypeDef status = HAL_ERROR;
    Effect effect = EFFECT_NONE;
    uint8_t scribble = 0x5A;
    uint16_t scribble_bytes = 0; // 0: the whole buffer
    bool takes_record = false;   // a struck data-register read still takes its record
    uint32_t seen = 0;           // matching transfers so far

    bool strikes(uint32_t n) const;
};

struct Transfer {
    Op op;
    uint16_t address;
    uint16_t reg;
    uint16_t size;
    uint32_t timeout;
    uint8_t value; // a write's first byte
    bool applied;  // the chip took the data (a write stored, a read served)
    HAL_StatusTypeDef status;
};

struct TransferLog {
    Transfer entries[FAKE_I2C_LOG_CAPACITY] = {};
    uint32_t stored = 0;
    uint32_t total = 0; // transfers since the clear, stored or not

    void clear() { stored = total = 0; }
    size_t size() const { return stored; }
    bool empty() const { return stored == 0; }
    const Transfer &operator[](size_t i) const { return entries[i]; }
    const Transfer &front() const { return entries[0]; }
    const Transfer &back() const { return entries[stored - 1]; }
    const Transfer *begin() const { return entries; }
    const Transfer *end() const { return entries + stored; }
};

// Every member has a constant initializer, so the one bus is ready before any program's own
// start-up code runs and may attach its chips from a global constructor.
struct Bus {
    Chip chips[kMaxChips];
    uint8_t chip_count = 0;
    Fault faults[kMaxFaults];
    uint8_t fault_count = 0;
    TransferLog log;
    Transfer last = {};      // the latest transfer, also past the log's capacity
    uint32_t unanswered = 0; // transfers to an address no chip answers
    uint32_t tick = 0;       // the HAL tick: each read and probe takes a millisecond

    // No chips, no faults, an empty log; the tick starts again at 0.
    void reset();
    // A chip at `address` with a zeroed map of `size` bytes and no data register; null when the
    // bus is full or the map too large.
    Chip *attach(uint16_t address, Shape shape, uint32_t size);
    // The chip that answers `address`, or null.
    Chip *find(uint16_t address);
    // A fault struck from now on; null when the table is full.
    Fault *fail(const Fault &fault);
    void clear_faults() { fault_count = 0; }

    HAL_StatusTypeDef transfer(Op op, uint16_t address, uint16_t reg, uint16_t reg_size,
                               uint8_t *data, uint16_t size, uint32_t timeout);
};

extern Bus i2c;

} // namespace fake
