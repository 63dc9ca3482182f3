/*
 * Answers on I2C as a small register file and turns injected faults into latched bits plus a low
 * pulse on the interrupt line. The first byte after a write address sets pointer_, and each byte
 * read or written after it moves the pointer on, so a later read continues from there.
 */
#include "charger.h"

#include <algorithm>

namespace sim {

Charger::Charger(ChargerEnv &env) : env_(env)
{
    env_.set_line(true);
}

Charger::~Charger()
{
    // The scheduled callbacks capture this, so none may run once the object is gone.
    for (ChargerEnv::EventId id : pending_) {
        env_.cancel(id);
    }
}

void Charger::set_register(uint8_t reg, uint8_t value)
{
    if (reg < kRegisters) {
        regs_[reg] = value;
    }
}

void Charger::inject_fault(uint64_t at_ns, uint8_t fault)
{
    const uint64_t at = std::max(at_ns, env_.now_ns());
    pending_.push_back(env_.schedule(at, [this, fault] { latch(fault); }));
}

void Charger::latch(uint8_t fault)
{
    // Faults add up until they are read: 0x01 followed by 0x10 reads as 0x11.
    regs_[kFaultReg] |= fault;
    int_level_ = false;
    env_.set_line(false);
    pending_.push_back(env_.schedule(env_.now_ns() + kPulseNs, [this] {
        int_level_ = true;
        env_.set_line(true);
    }));
}

bool Charger::on_address(uint8_t address7, bool read)
{
    if (!present_ || address7 != kAddress) {
        return false;
    }
    if (!read) {
        pointer_set_ = false;
    }
    return true;
}

bool Charger::on_write(uint8_t byte)
{
    if (!pointer_set_) {
        pointer_ = byte;
        pointer_set_ = true;
        return true;
    }
    // The fault register is read-only; the others hold what the master writes.
    if (pointer_ < kRegisters && pointer_ != kFaultReg) {
        regs_[pointer_] = byte;
    }
    // Moves on even when the byte was dropped: of three bytes written from register 7, only the
    // first is stored.
    pointer_ = static_cast<uint8_t>(pointer_ + 1);
    return true;
}

uint8_t Charger::on_read(bool last)
{
    (void)last;
    uint8_t value = 0;
    if (pointer_ < kRegisters) {
        value = regs_[pointer_];
        if (pointer_ == kFaultReg) {
            regs_[kFaultReg] = 0; // reading reports the latched faults and clears them
            fault_reads_++;
        }
    }
    pointer_ = static_cast<uint8_t>(pointer_ + 1);
    return value;
}

} // namespace sim
