/*
 * Sets up the shared fake I2C bus with a pulse sensor and a charger on it, and turns a test's
 * wishes into register contents, queued samples and planned faults. A test calls reset() first,
 * since that attaches both chips and fills in the pointers the other methods use. The methods that
 * set failures remember their setting and then rebuild the whole fault plan. Results are read back
 * by filtering the bus log. The file also wraps calloc and free to count the chain's buffers in a
 * record of its own.
 */
#include "pulse_bus.h"

#include "power.h"

#include <algorithm>
#include <cstdlib>

PulseBus pulse_bus;
ChainHeap chain_heap;

namespace {

constexpr uint32_t kSensorRegisters = 256;
constexpr uint32_t kChargerRegisters = 16;
constexpr uint8_t kRegisterRubbish = 0xA5;

// The core's watch takes a plain function and a context pointer, so this passes the call on to the
// bus object. The hook is looked up at each call, so a test may set or change it after reset().
void run_mask_hook(void *context)
{
    auto *bus = static_cast<PulseBus *>(context);
    if (bus->on_mask) {
        bus->on_mask();
    }
}

} // namespace

void PulseBus::reset()
{
    fake::i2c.reset();
    // Attaching comes after the bus reset and gives both pointers new values, so a test should go
    // through them again and not keep a copy from before.
    sensor = fake::i2c.attach(MAX30100_I2C_ADDR, fake::SHAPE_ANY, kSensorRegisters);
    sensor->map[MAX30100_REG_PART_ID] = MAX30100_PART_ID;
    sensor->data_register(MAX30100_REG_DATA, MAX30100_SAMPLE_BYTES, fake::EXHAUSTED_ZEROS);
    // A conversion started by a write completes at once; a reset clears itself.
    sensor->self_clearing = MAX30100_REG_MODE_CONF;
    sensor->self_clearing_bits = MAX30100_MODE_TEMP_EN | MAX30100_MODE_RESET;
    charger = fake::i2c.attach(I2C_ADDR, fake::SHAPE_ANY, kChargerRegisters);
    // Writes to the charger are refused; its registers are changed only through the map.
    charger->writes_do = fake::WRITES_REFUSE;
    answer_ = HAL_OK;
    failing_registers_.clear();
    failing_data_reads_.clear();
    on_mask = nullptr;
    fake::core.reset();
    fake::core_watch = {run_mask_hook, nullptr, this};
}

void PulseBus::push(const std::array<uint8_t, 4> &sample)
{
    sensor->push(sample.data());
}

// Only the queue is emptied. The chip's read and write pointers stay in the register map and must
// be set separately.
void PulseBus::clear_fifo()
{
    sensor->port.first = 0;
    sensor->port.queued = 0;
}

void PulseBus::set_absent(bool absent)
{
    sensor->absent = absent;
    charger->absent = absent;
}

void PulseBus::answer(HAL_StatusTypeDef status)
{
    answer_ = status;
    plan_faults();
}

void PulseBus::fail_registers(const std::map<uint8_t, HAL_StatusTypeDef> &failing)
{
    failing_registers_ = failing;
    plan_faults();
}

void PulseBus::fail_data_reads(const std::set<size_t> &failing)
{
    failing_data_reads_ = failing;
    plan_faults();
}

// The plan is cleared and built again from the three remembered settings, so the setters may be
// called in any order, and a new setting replaces the last one of its kind without losing the
// others.
void PulseBus::plan_faults()
{
    fake::i2c.clear_faults();
    for (const auto &[reg, status] : failing_registers_) {
        fake::Fault f;
        f.device = MAX30100_I2C_ADDR;
        f.reg = reg;
        f.ops = fake::OP_READ;
        f.status = status;
        f.effect = fake::EFFECT_SCRIBBLE;
        f.scribble = kRegisterRubbish;
        fake::i2c.fail(f);
    }
    for (size_t n : failing_data_reads_) {
        fake::Fault f;
        f.device = MAX30100_I2C_ADDR;
        f.reg = MAX30100_REG_DATA;
        f.ops = fake::OP_READ;
        // The same number at both ends limits the fault to the nth data read alone.
        f.from = f.to = static_cast<uint32_t>(n);
        f.effect = fake::EFFECT_SCRIBBLE;
        fake::i2c.fail(f);
    }
    if (answer_ != HAL_OK) {
        // No device or register is named, because the answer applies to both chips.
        fake::Fault f;
        f.status = answer_;
        f.effect = fake::EFFECT_COMPLETE;
        fake::i2c.fail(f);
    }
}

size_t PulseBus::data_reads() const
{
    size_t n = 0;
    for (const fake::Transfer &t : fake::i2c.log) {
        n += (t.op == fake::OP_READ && t.address == MAX30100_I2C_ADDR && t.reg == MAX30100_REG_DATA)
                 ? 1
                 : 0;
    }
    return n;
}

std::vector<std::pair<uint8_t, uint8_t>> PulseBus::writes() const
{
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (const fake::Transfer &t : fake::i2c.log) {
        // Writes that were not applied are left out, so the result lists what the sensor took, in
        // order.
        if (t.op == fake::OP_WRITE && t.applied && t.address == MAX30100_I2C_ADDR) {
            out.emplace_back(static_cast<uint8_t>(t.reg), t.value);
        }
    }
    return out;
}

// The linker's wrap option supplies these names for the library's own functions. Calling calloc or
// free by name inside the wrappers would lead back into them.
extern "C" void *__real_calloc(size_t n, size_t size);
extern "C" void __real_free(void *p);

namespace {
std::vector<void *> chain_buffers;
}

extern "C" void *__wrap_calloc(size_t n, size_t size)
{
    // The chain's buffers are recognised by their shape alone, SAMPLE_SIZE floats, so other
    // allocations are neither counted nor made to fail.
    if (n != SAMPLE_SIZE || size != sizeof(float)) {
        return __real_calloc(n, size);
    }
    chain_heap.callocs++;
    // The counter was raised just before, so 1 makes the first counted allocation fail and 0 never
    // matches.
    if (chain_heap.callocs == chain_heap.fail_calloc_number) {
        return nullptr;
    }
    void *p = __real_calloc(n, size);
    chain_buffers.push_back(p);
    chain_heap.live_buffers++;
    chain_heap.peak_buffers = std::max(chain_heap.peak_buffers, chain_heap.live_buffers);
    return p;
}

extern "C" void __wrap_free(void *p)
{
    // The entry is removed before the memory is released, so an address that calloc later hands
    // out again is not found twice.
    for (auto it = chain_buffers.begin(); it != chain_buffers.end(); ++it) {
        if (*it == p) {
            chain_buffers.erase(it);
            chain_heap.live_buffers--;
            break;
        }
    }
    __real_free(p);
}
