#include "eeprom_chip.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace sim {

EepromChip::EepromChip(std::function<uint64_t()> now, std::function<bool()> write_protected,
                       Settings settings)
    : now_(std::move(now)), write_protected_(std::move(write_protected)), settings_(settings)
{
    memory_.fill(0xFF);
}

void EepromChip::power_on()
{
    busy_until_ns_ = 0;
    phase_ = Phase::Idle;
    page_loaded_ = false;
    page_dirty_.fill(false);
}

bool EepromChip::busy() const
{
    return settings_.stuck_busy || now_() < busy_until_ns_;
}

bool EepromChip::on_address(uint8_t address7, bool read)
{
    if (address7 < kFirstAddress || address7 >= kFirstAddress + kAddresses || busy()) {
        return false;
    }
    block_ = static_cast<uint8_t>(address7 - kFirstAddress);
    if (read) {
        // A read after a write of the word address continues from the counter it set; the block
        // bits of the address select the block.
        address_counter_ = static_cast<uint16_t>(block_ * 256 + (address_counter_ & 0xFF));
        phase_ = Phase::Reading;
    } else {
        phase_ = Phase::WordAddress;
    }
    return true;
}

bool EepromChip::on_write(uint8_t byte)
{
    switch (phase_) {
    case Phase::WordAddress:
        address_counter_ = static_cast<uint16_t>(block_ * 256 + byte);
        page_base_ = static_cast<uint16_t>(address_counter_ & ~(kPageSize - 1));
        page_dirty_.fill(false);
        page_loaded_ = false;
        phase_ = Phase::Data;
        return true;
    case Phase::Data: {
        if (write_protected_()) {
            return false; // a protected chip refuses data bytes
        }
        const size_t offset = address_counter_ & (kPageSize - 1);
        page_[offset] = byte;
        page_dirty_[offset] = true;
        page_loaded_ = true;
        // The counter wraps within the page: a long write overwrites the page's start.
        address_counter_ = static_cast<uint16_t>(page_base_ + ((offset + 1) % kPageSize));
        return true;
    }
    default:
        return false;
    }
}

uint8_t EepromChip::on_read(bool last)
{
    (void)last;
    const uint8_t value = memory_[address_counter_];
    address_counter_ = static_cast<uint16_t>((address_counter_ + 1) % kSize);
    bytes_read_++;
    return value;
}

void EepromChip::on_stop()
{
    if (phase_ == Phase::Data && page_loaded_) {
        for (size_t i = 0; i < kPageSize; i++) {
            if (page_dirty_[i]) {
                memory_[page_base_ + i] = page_[i];
            }
        }
        busy_until_ns_ = now_() + settings_.write_cycle_ns;
        write_cycles_++;
    }
    page_loaded_ = false;
    phase_ = Phase::Idle;
}

void EepromChip::load(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(path + ": cannot open");
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    if (bytes.size() > kSize) {
        throw std::runtime_error(path + ": more than 1024 bytes");
    }
    memory_.fill(0xFF);
    std::copy(bytes.begin(), bytes.end(), memory_.begin());
}

void EepromChip::save(const std::string &path) const
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(memory_.data()), memory_.size());
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace sim
