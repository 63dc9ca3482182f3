// The fake I2C bus: address decoding, transfer shapes, the data register's records, scripted
// faults and the transfer log, behind the three HAL calls the drivers make.
#include "fake_i2c.h"

#include <new>
#include <string.h>

namespace fake {

// The three HAL calls land on this one object whatever handle they are given, and HAL_Delay adds
// to its tick.
Bus i2c;

// Queued records and counters stay as they are. Set the size before the first push, because slots
// are worked out by dividing by it.
void Chip::data_register(uint16_t reg, uint16_t size, Exhausted exhausted)
{
    port.reg = reg;
    port.size = size;
    port.exhausted = exhausted;
}

bool Chip::push(const uint8_t *record)
{
    // Only whole slots count: 1024 bytes of 6-byte records give 170 slots and leave 4 bytes
    // unused, so no record straddles the end. Size 0 gives capacity 0, which returns below before
    // anything divides by the size.
    const uint32_t capacity = port.size == 0 ? 0 : FAKE_I2C_QUEUE_BYTES / port.size;
    if (port.queued >= capacity) {
        return false;
    }
    // The slot after the newest record, wrapping: with 6-byte records, first = 1014 is slot 169,
    // so with one record queued the next goes to slot 0.
    const uint32_t slot = (port.first / port.size + port.queued) % capacity;
    memcpy(&port.queue[slot * port.size], record, port.size);
    port.queued++;
    port.pushed++;
    return true;
}

void Chip::serve(const uint8_t *records, uint32_t count)
{
    // Only the pointer is kept, so the records must outlive their use. A null pointer puts the
    // queue back in charge.
    port.table = records;
    port.table_records = count;
    // For a table, taken is also the index of the next record, so it must restart here.
    port.taken = 0;
}

bool Fault::strikes(uint32_t n) const
{
    // The defaults cover every transfer. To strike by mask alone, make the range empty: from = 1,
    // to = 0 and mask = 5 strike the 1st and 3rd matches.
    if (n >= from && n <= to) {
        return true;
    }
    // The bounds on n keep the shift within 0 to 31; a wider shift of a 32-bit value is undefined.
    return n >= 1 && n <= 32 && ((mask >> (n - 1)) & 1U) != 0;
}

void Bus::reset()
{
    // Chip contents stay until attach rebuilds the slot, so pointers from earlier attach calls
    // must not be used after a reset.
    chip_count = 0;
    fault_count = 0;
    log.clear();
    last = Transfer{};
    unanswered = 0;
    tick = 0;
}

Chip *Bus::attach(uint16_t address, Shape shape, uint32_t size)
{
    if (chip_count >= kMaxChips || size > kMaxMap) {
        return nullptr;
    }
    // Built in place from the record's own defaults: a whole Chip as a temporary would not fit
    // a small stack.
    Chip *const chip = &chips[chip_count++];
    ::new (static_cast<void *>(chip)) Chip;
    // Blocks, page and port keep their defaults for the caller to set through the returned
    // pointer. A SHAPE_MEMORY chip needs a page that is a nonzero power of two before its first
    // write.
    chip->address = address;
    chip->shape = shape;
    chip->size = size;
    return chip;
}

Chip *Bus::find(uint16_t address)
{
    for (uint8_t i = 0; i < chip_count; i++) {
        Chip &chip = chips[i];
        // A chip at 0xA0 with 4 blocks answers 0xA0, 0xA2, 0xA4 and 0xA6; odd offsets are refused.
        // Where ranges overlap, the chip attached first answers.
        if (address >= chip.address && address < chip.address + 2U * chip.blocks &&
            ((address - chip.address) & 1U) == 0U) {
            return &chip;
        }
    }
    return nullptr;
}

Fault *Bus::fail(const Fault &fault)
{
    if (fault_count >= kMaxFaults) {
        return nullptr;
    }
    faults[fault_count] = fault;
    // The caller's fault may have been used before; its count must start afresh for from, to and
    // mask to number matches from 1.
    faults[fault_count].seen = 0;
    return &faults[fault_count++];
}

namespace {

// The next record the data register serves, or null when none is left.
const uint8_t *next_record(Port &port)
{
    // This only looks; take_record does the consuming. A table hides the queue even once it has
    // run out.
    if (port.table != nullptr) {
        if (port.taken < port.table_records) {
            return &port.table[port.taken * port.size];
        }
        if (port.exhausted == EXHAUSTED_REPEAT_LAST && port.table_records > 0) {
            return &port.table[(port.table_records - 1) * port.size];
        }
        return nullptr;
    }
    // Repeating the last record works for tables only. An empty queue gives null, which read
    // answers with zeros under EXHAUSTED_REPEAT_LAST.
    return port.queued > 0 ? &port.queue[port.first] : nullptr;
}

void take_record(Port &port)
{
    if (port.table != nullptr) {
        port.taken++;
        return;
    }
    if (port.queued > 0) {
        const uint32_t capacity = FAKE_I2C_QUEUE_BYTES / port.size;
        // Moves on one whole slot and wraps: for 6-byte records, offset 1014 is slot 169, and the
        // next is slot 0.
        port.first = ((port.first / port.size + 1) % capacity) * port.size;
        port.queued--;
        port.taken++;
    }
}

// The byte of the map that a transfer's first byte lands on, or -1 when the chip does not
// take a transfer of this shape.
int32_t position(const Chip &chip, Op op, uint16_t address, uint16_t reg, uint16_t reg_size,
                 uint16_t size, bool at_port)
{
    switch (chip.shape) {
    case SHAPE_ANY:
        return chip.size == 0 ? 0 : (int32_t)(reg % chip.size);
    case SHAPE_PORT_ONLY:
        return (op == OP_READ && at_port && reg_size == I2C_MEMADD_SIZE_8BIT &&
                size == chip.port.size)
                   ? 0
                   : (op == OP_PROBE ? 0 : -1);
    case SHAPE_REGISTERS:
        if (op == OP_PROBE) {
            return 0;
        }
        if (reg_size != I2C_MEMADD_SIZE_8BIT || reg >= chip.size) {
            return -1;
        }
        // A read at the data register must ask for exactly one whole record; all other reads, and
        // writes even there, must be one byte.
        return size == (at_port && op == OP_READ ? chip.port.size : 1U) ? (int32_t)reg : -1;
    case SHAPE_MEMORY:
        if (op != OP_PROBE && (reg_size != I2C_MEMADD_SIZE_8BIT || reg >= kBlockSize)) {
            return -1;
        }
        // Each bus address step of 2 selects the next 256 bytes: base 0xA0, address 0xA2 and
        // register 0x10 give 1 * 256 + 16 = 272.
        return (int32_t)(((uint32_t)(address - chip.address) >> 1) * kBlockSize + reg);
    }
    return -1;
}

void read_map(const Chip &chip, uint32_t at, uint8_t *data, uint16_t size)
{
    // An empty map reads as zeros, which also keeps the modulo below from dividing by zero.
    if (chip.size == 0) {
        memset(data, 0, size);
        return;
    }
    for (uint16_t i = 0; i < size; i++) {
        data[i] = chip.map[(at + i) % chip.size];
    }
}

uint8_t pointer(const Port &port, uint32_t records)
{
    return (uint8_t)(records % port.depth);
}

void read(Chip &chip, uint32_t at, uint16_t reg, bool at_port, uint8_t *data, uint16_t size)
{
    Port &port = chip.port;
    // The depth test comes first because pointer divides by it. Records that have left the queue
    // are pushed - queued; taken would not do, since serve resets it and table records count in
    // it. With depth 32, 35 pushed and 4 queued, the registers read 3 and 31.
    if (port.depth != 0 && size == 1 && (reg == port.write_pointer || reg == port.read_pointer)) {
        data[0] =
            pointer(port, reg == port.write_pointer ? port.pushed : port.pushed - port.queued);
        return;
    }
    if (at_port && size == port.size) {
        const uint8_t *record = next_record(port);
        if (record != nullptr) {
            memcpy(data, record, size);
            take_record(port);
            return;
        }
        // Under EXHAUSTED_REGISTERS the read falls through to the map bytes at the data register's
        // address.
        if (port.exhausted != EXHAUSTED_REGISTERS) {
            memset(data, 0, size);
            return;
        }
    }
    read_map(chip, at, data, size);
}

void write(Chip &chip, uint32_t at, const uint8_t *data, uint16_t size)
{
    if (chip.shape == SHAPE_MEMORY) {
        // The mask finds the page start only for a power-of-two page. With 16-byte pages, 4 bytes
        // written at 30 land on 30, 31, 16 and 17.
        const uint32_t page = at & ~(uint32_t)(chip.page - 1U);
        for (uint16_t i = 0; i < size; i++) {
            chip.map[page + (at + i) % chip.page] = data[i];
        }
        return;
    }
    for (uint16_t i = 0; i < size; i++) {
        const uint32_t byte = (at + i) % chip.size;
        chip.map[byte] = data[i];
        // Bits outside the mask stay stored: writing 0x81 with self-clearing bits 0x80 leaves
        // 0x01. The kNoRegister default lies beyond any map, so it never matches.
        if (byte == chip.self_clearing) {
            chip.map[byte] = (uint8_t)(chip.map[byte] & ~chip.self_clearing_bits);
        }
    }
}

// The fault that strikes this transfer: each matching fault counts it, the first one struck
// answers, and one that lets the transfer complete yields to one that stops it.
Fault *strike(Bus &bus, const Chip &chip, Op op, uint16_t reg)
{
    Fault *hit = nullptr;
    for (uint8_t i = 0; i < bus.fault_count; i++) {
        Fault &f = bus.faults[i];
        // The device is compared with the chip's base address, so a fault on a block memory covers
        // all its blocks and must name the base.
        if ((f.ops & op) == 0 || (f.device != kAnyDevice && f.device != chip.address) ||
            (f.reg != kAnyRegister && f.reg != reg)) {
            continue;
        }
        // The increment must stay in the first operand, so that a fault counts its match even when
        // another has already been chosen.
        if (f.strikes(++f.seen) &&
            (hit == nullptr || (hit->effect == EFFECT_COMPLETE && f.effect != EFFECT_COMPLETE))) {
            hit = &f;
        }
    }
    return hit;
}

HAL_StatusTypeDef serve(Bus &bus, Transfer &t, uint16_t reg_size, uint8_t *data)
{
    // The order of checks decides what is counted: an absent chip still counts the transfer, but
    // neither it nor a foreign transfer reaches strike, so those do not use up a fault's matches.
    Chip *chip = bus.find(t.address);
    if (chip == nullptr) {
        bus.unanswered++;
        return HAL_ERROR;
    }
    uint32_t &count = t.op == OP_READ    ? chip->reads
                      : t.op == OP_WRITE ? chip->writes
                                         : chip->probes;
    count++;
    if (chip->absent) {
        return HAL_ERROR;
    }
    const bool at_port = t.reg == chip->port.reg;
    const int32_t at = position(*chip, t.op, t.address, t.reg, reg_size, t.size, at_port);
    if (at < 0 || (t.op == OP_WRITE && chip->writes_do == WRITES_REFUSE)) {
        chip->foreign++;
        return HAL_ERROR;
    }
    if (t.op == OP_READ) {
        chip->port_reads += at_port ? 1U : 0U;
        chip->register_reads += at_port ? 0U : 1U;
    }
    Fault *fault = strike(bus, *chip, t.op, t.reg);
    if (fault != nullptr && fault->effect != EFFECT_COMPLETE) {
        if (fault->effect == EFFECT_SCRIBBLE && t.op == OP_READ) {
            const uint16_t n = fault->scribble_bytes == 0 || fault->scribble_bytes > t.size
                                   ? t.size
                                   : fault->scribble_bytes;
            memset(data, fault->scribble, n);
        }
        // Lets a failed read lose its record, so that a retry gets the next one. Otherwise the
        // record stays for the retry.
        if (fault->takes_record && at_port && t.op == OP_READ && next_record(chip->port)) {
            take_record(chip->port);
        }
        return fault->status;
    }
    if (t.op == OP_READ) {
        read(*chip, (uint32_t)at, t.reg, at_port, data, t.size);
        t.applied = true;
    } else if (t.op == OP_WRITE) {
        if (chip->writes_do == WRITES_STORE) {
            write(*chip, (uint32_t)at, data, t.size);
        }
        // Also set under WRITES_IGNORE, where the chip accepts the write but its map does not
        // change.
        t.applied = true;
    }
    return fault != nullptr ? fault->status : HAL_OK;
}

} // namespace

HAL_StatusTypeDef Bus::transfer(Op op, uint16_t address, uint16_t reg, uint16_t reg_size,
                                uint8_t *data, uint16_t size, uint32_t timeout)
{
    // Writes take no time on this clock, so a loop that only writes never sees the tick move.
    if (op != OP_WRITE) {
        tick++;
    }
    // Built in place as the latest transfer; the log keeps a copy.
    Transfer &t = last;
    // The status starts as HAL_ERROR and applied as false; serve sets applied through this
    // reference and its result becomes the status.
    t = {op, address, reg, size, timeout, 0, false, HAL_ERROR};
    if (op == OP_WRITE && size > 0) {
        t.value = data[0];
    }
    t.status = serve(*this, t, reg_size, data);
    if (log.stored < FAKE_I2C_LOG_CAPACITY) {
        log.entries[log.stored++] = t;
    }
    log.total++;
    return t.status;
}

} // namespace fake

HAL_StatusTypeDef HAL_I2C_Mem_Read(I2C_HandleTypeDef *hi2c, uint16_t DevAddress,
                                   uint16_t MemAddress, uint16_t MemAddSize, uint8_t *pData,
                                   uint16_t Size, uint32_t Timeout)
{
    (void)hi2c;
    return fake::i2c.transfer(fake::OP_READ, DevAddress, MemAddress, MemAddSize, pData, Size,
                              Timeout);
}

HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef *hi2c, uint16_t DevAddress,
                                    uint16_t MemAddress, uint16_t MemAddSize, uint8_t *pData,
                                    uint16_t Size, uint32_t Timeout)
{
    (void)hi2c;
    return fake::i2c.transfer(fake::OP_WRITE, DevAddress, MemAddress, MemAddSize, pData, Size,
                              Timeout);
}

HAL_StatusTypeDef HAL_I2C_IsDeviceReady(I2C_HandleTypeDef *hi2c, uint16_t DevAddress,
                                        uint32_t Trials, uint32_t Timeout)
{
    (void)hi2c;
    (void)Trials;
    // Trials has no effect: one call is one transfer in the log and in fault counts. Probes carry
    // register 0, so a fault tied to another register does not match them. The null buffer is
    // never touched, since only reads and writes use data.
    return fake::i2c.transfer(fake::OP_PROBE, DevAddress, 0, I2C_MEMADD_SIZE_8BIT, nullptr, 0,
                              Timeout);
}
