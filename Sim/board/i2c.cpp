// The I2C buses in blocking master mode: each byte takes nine SCL periods of the configured
// Timing word, and a chip that does not acknowledge ends the transfer with a STOP and HAL_ERROR.
#include "board.h"

namespace sim {
namespace {

constexpr uint64_t kBitsPerByte = 9;   // eight data bits and the acknowledge
constexpr uint64_t kStartStopBits = 1; // a START or a STOP takes about one SCL period
constexpr uint64_t kSyncCycles = 4;    // SCL edge synchronisation per period, in kernel cycles

} // namespace

void Board::attach_i2c(I2C_TypeDef *bus, uint8_t address7, I2cTarget *target)
{
    // Bus and seven-bit address form the key, so the same address can be used on both buses.
    // Attaching to an occupied address replaces the earlier target, and the bare pointer kept here
    // must stay valid until it is detached.
    const auto key = std::make_pair(reinterpret_cast<uintptr_t>(bus), uint8_t(address7 & 0x7F));
    if (target == nullptr) {
        i2c_targets_.erase(key);
    } else {
        i2c_targets_[key] = target;
    }
}

I2cTarget *Board::i2c_target(I2C_TypeDef *bus, uint8_t address7) const
{
    auto it = i2c_targets_.find(
        std::make_pair(reinterpret_cast<uintptr_t>(bus), uint8_t(address7 & 0x7F)));
    return it == i2c_targets_.end() ? nullptr : it->second;
}

// Length of one SCL period, rounded up to a whole nanosecond. Timing 0x2000090E at an 8 MHz kernel
// clock gives presc 3, sclh 10 and scll 15, so (10 + 15) * 3 + 4 = 79 cycles, or 9875 ns.
uint64_t Board::i2c_bit_ns(I2C_TypeDef *bus) const
{
    auto it = periph_.i2c.find(reinterpret_cast<uintptr_t>(bus));
    const uint32_t kernel = rcc_.i2c_kernel_hz(bus == I2C1 ? 1 : 2);
    if (it == periph_.i2c.end() || kernel == 0) {
        // A bus without a stored configuration or without a kernel clock is charged as if it ran
        // at 100 kHz, which also avoids dividing by zero below.
        return 10 * kNsPerUs;
    }
    const uint32_t timing = it->second.Timing;
    const uint64_t presc = ((timing >> 28) & 0xFu) + 1;
    const uint64_t sclh = ((timing >> 8) & 0xFFu) + 1;
    const uint64_t scll = (timing & 0xFFu) + 1;
    const uint64_t cycles = (sclh + scll) * presc + kSyncCycles;
    return (cycles * kNsPerSecond + kernel - 1) / kernel;
}

} // namespace sim

using sim::Board;

namespace {

// One transaction on the bus, byte by byte, charging the wire time as it goes.
class Transfer {
  public:
    // The HAL passes the address shifted left by one, so 0xD0 selects the chip attached at 0x68.
    // Bit time and target are looked up once and hold for the whole transaction.
    Transfer(Board &b, I2C_HandleTypeDef *h, uint16_t dev)
        : b_(b), h_(h), bit_ns_(b.i2c_bit_ns(h->Instance)),
          target_(b.i2c_target(h->Instance, uint8_t(dev >> 1)))
    {
    }

    bool start(bool read)
    {
        // The address byte takes its ten bit times even when no chip answers; an absent chip then
        // looks the same as one that refuses.
        b_.charge(sim::kStartStopBits * bit_ns_ + sim::kBitsPerByte * bit_ns_);
        return target_ != nullptr && target_->address(read);
    }
    // Requires an earlier start() that returned true, since target_ is used here without a null
    // check. The same holds for read().
    bool write(uint8_t byte)
    {
        b_.charge(sim::kBitsPerByte * bit_ns_);
        return target_->write(byte);
    }
    uint8_t read(bool last)
    {
        b_.charge(sim::kBitsPerByte * bit_ns_);
        return target_->read(last);
    }
    void stop()
    {
        b_.charge(sim::kStartStopBits * bit_ns_);
        // A STOP also follows an address that nobody acknowledged, so the target may be null here.
        if (target_ != nullptr) {
            target_->stop();
        }
    }
    HAL_StatusTypeDef nack()
    {
        stop();
        h_->ErrorCode = HAL_I2C_ERROR_AF;
        return HAL_ERROR;
    }

  private:
    Board &b_;
    I2C_HandleTypeDef *h_;
    uint64_t bit_ns_;
    sim::I2cTarget *target_;
};

// Takes the handle for one transfer. On failure the handle is left as it was and *status holds the
// result to return; after success each path must go through finish(), or the handle stays busy for
// good.
bool begin(I2C_HandleTypeDef *hi2c, HAL_StatusTypeDef *status)
{
    if (hi2c == nullptr) {
        *status = HAL_ERROR;
        return false;
    }
    if (hi2c->State != HAL_I2C_STATE_READY || hi2c->Lock == HAL_LOCKED) {
        *status = HAL_BUSY;
        return false;
    }
    hi2c->Lock = HAL_LOCKED;
    hi2c->State = HAL_I2C_STATE_BUSY;
    hi2c->ErrorCode = HAL_I2C_ERROR_NONE;
    return true;
}

// Leaves ErrorCode alone, so the code set by nack() can still be read after the call returns.
HAL_StatusTypeDef finish(I2C_HandleTypeDef *hi2c, HAL_StatusTypeDef status)
{
    hi2c->State = HAL_I2C_STATE_READY;
    hi2c->Lock = HAL_UNLOCKED;
    return status;
}

bool send_register(Transfer &t, uint16_t mem, uint16_t size)
{
    // The high byte goes first: 0x1234 is sent as 0x12, then 0x34. If the first is refused, the
    // second is not sent.
    if (size == I2C_MEMADD_SIZE_16BIT && !t.write(uint8_t(mem >> 8))) {
        return false;
    }
    return t.write(uint8_t(mem & 0xFF));
}

} // namespace

extern "C" {

HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef *hi2c, uint16_t DevAddress,
                                    uint16_t MemAddress, uint16_t MemAddSize, uint8_t *pData,
                                    uint16_t Size, uint32_t Timeout)
{
    (void)Timeout; // no chip on this board stretches the clock past a time-out
    Board &b = Board::get();
    b.enter();
    HAL_StatusTypeDef status;
    if ((pData == nullptr && Size != 0) || !begin(hi2c, &status)) {
        return pData == nullptr && hi2c != nullptr ? HAL_ERROR : status;
    }
    Transfer t(b, hi2c, DevAddress);
    if (!t.start(false) || !send_register(t, MemAddress, MemAddSize)) {
        return finish(hi2c, t.nack());
    }
    // With Size 0 only the register address goes out. Bytes the chip accepted before a refusal are
    // not taken back.
    for (uint16_t i = 0; i < Size; i++) {
        if (!t.write(pData[i])) {
            return finish(hi2c, t.nack());
        }
    }
    t.stop();
    return finish(hi2c, HAL_OK);
}

HAL_StatusTypeDef HAL_I2C_Mem_Read(I2C_HandleTypeDef *hi2c, uint16_t DevAddress,
                                   uint16_t MemAddress, uint16_t MemAddSize, uint8_t *pData,
                                   uint16_t Size, uint32_t Timeout)
{
    (void)Timeout;
    Board &b = Board::get();
    b.enter();
    HAL_StatusTypeDef status;
    if ((pData == nullptr && Size != 0) || !begin(hi2c, &status)) {
        return pData == nullptr && hi2c != nullptr ? HAL_ERROR : status;
    }
    Transfer t(b, hi2c, DevAddress);
    // The second start() is a repeated START with no STOP before it, so the register just selected
    // belongs to the same transaction. Reading two bytes from an 8-bit register takes 10 + 9 + 10
    // + 18 + 1 = 48 bit times.
    if (!t.start(false) || !send_register(t, MemAddress, MemAddSize) || !t.start(true)) {
        return finish(hi2c, t.nack());
    }
    for (uint16_t i = 0; i < Size; i++) {
        // The chip is told which byte is the last; for Size 2 the flag is false, then true.
        pData[i] = t.read(i + 1 == Size);
    }
    t.stop();
    return finish(hi2c, HAL_OK);
}

HAL_StatusTypeDef HAL_I2C_IsDeviceReady(I2C_HandleTypeDef *hi2c, uint16_t DevAddress,
                                        uint32_t Trials, uint32_t Timeout)
{
    (void)Timeout;
    Board &b = Board::get();
    b.enter();
    HAL_StatusTypeDef status;
    if (!begin(hi2c, &status)) {
        return status;
    }
    Transfer t(b, hi2c, DevAddress);
    for (uint32_t i = 0; i < Trials; i++) {
        const bool ack = t.start(false);
        // Each probe is closed with its own STOP, acknowledged or not, and so costs 11 bit times.
        // That is why the failure below sets the error itself instead of calling nack(), which
        // would send another STOP. With Trials 0 the bus is not touched and the result is
        // HAL_ERROR.
        t.stop();
        if (ack) {
            return finish(hi2c, HAL_OK);
        }
    }
    hi2c->ErrorCode = HAL_I2C_ERROR_AF;
    return finish(hi2c, HAL_ERROR);
}

} // extern "C"
