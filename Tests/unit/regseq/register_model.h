// The register cell of the chip HAL's host build: every read and write of a peripheral register
// goes to the recording model of the chip (chip_model.h) instead of device memory. A cell is
// never stored to; its own address names the register, so the HAL's register blocks keep their
// layouts and their instances keep the chip's addresses.
#pragma once

#include <stdint.h>

namespace regmodel {

uint32_t read(uintptr_t address);
void write(uintptr_t address, uint32_t value, unsigned width_bytes);

} // namespace regmodel

class reg32 {
  public:
    reg32() = delete;
    reg32(const reg32 &) = delete;
    reg32 &operator=(const reg32 &) = delete;

    operator uint32_t() const { return regmodel::read(address()); }
    reg32 &operator=(uint32_t value)
    {
        regmodel::write(address(), value, 4);
        return *this;
    }
    reg32 &operator|=(uint32_t bits) { return *this = static_cast<uint32_t>(*this) | bits; }
    reg32 &operator&=(uint32_t bits) { return *this = static_cast<uint32_t>(*this) & bits; }

  private:
    uintptr_t address() const { return reinterpret_cast<uintptr_t>(this); }
    uint32_t width_ = 0; // a cell is a 32-bit register: the blocks keep their offsets
};

static inline void write_reg8(reg32 &reg, uint8_t value)
{
    regmodel::write(reinterpret_cast<uintptr_t>(&reg), value, 1);
}
