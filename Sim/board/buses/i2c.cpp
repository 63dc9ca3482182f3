// The I2C buses in blocking master mode: each byte takes nine SCL periods of the configured
// Timing word, and a chip that does not acknowledge ends the transfer with a STOP and HAL_ERROR.
#include "i2c.h"

#include "board/board.h"
#include "hal_handle_state.h"

namespace sim {
namespace {

constexpr uint64_t kBitsPerByte = 9;   // eight data bits and the acknowledge
constexpr uint64_t kStartStopBits = 1; // a START or a STOP takes about one SCL period
constexpr uint64_t kSyncCycles = 4;    // SCL edge synchronisation per period, in kernel cycles

} // namespace

// Dropping the entries also drops their fault lists, so a pointer from fault() must not be kept
// across a reset.
void I2c::reset()
{
    buses_.clear();
    faults_injected_ = false;
}

const I2c::Bus *I2c::find(const I2C_TypeDef *bus) const
{
    const auto instance = reinterpret_cast<uintptr_t>(bus);
    for (const Bus &b : buses_) {
        if (b.instance == instance) {
            return &b;
        }
    }
    return nullptr;
}

// The reference holds only until another bus is added, since the vector may then move its entries;
// callers use it at once.
I2c::Bus &I2c::find_or_add(const I2C_TypeDef *bus)
{
    if (const Bus *b = find(bus)) {
        return const_cast<Bus &>(*b);
    }
    buses_.emplace_back();
    buses_.back().instance = reinterpret_cast<uintptr_t>(bus);
    return buses_.back();
}

void I2c::attach(I2C_TypeDef *bus, uint8_t address7, I2cDevice *target)
{
    // The mask keeps the index inside the 128 entries but does not convert a shifted address: 0xA0
    // lands at 0x20, not at 0x50.
    find_or_add(bus).targets[address7 & 0x7F] = target;
}

void I2c::inject_fault(I2C_TypeDef *bus, const I2cFault &fault)
{
    find_or_add(bus).faults.push_back(fault);
    // Stays set after the fault's window has passed; until the first injection, Transfer::start()
    // skips the fault lookup altogether.
    faults_injected_ = true;
}

const I2cFault *I2c::fault(I2C_TypeDef *bus, uint8_t address7) const
{
    const Bus *b = find(bus);
    if (b == nullptr) {
        return nullptr;
    }
    for (const I2cFault &f : b->faults) {
        // The window is half open: a fault from 1000 to 2000 ns is active at 1000 and over at
        // 2000. When several match, the one injected first wins.
        if (board_.now() >= f.from_ns && board_.now() < f.to_ns &&
            (f.address7 < 0 || f.address7 == address7)) {
            return &f;
        }
    }
    return nullptr;
}

I2cDevice *I2c::target(I2C_TypeDef *bus, uint8_t address7) const
{
    const Bus *b = find(bus);
    return b == nullptr ? nullptr : b->targets[address7 & 0x7F];
}

uint64_t I2c::bit_ns(I2C_TypeDef *bus) const
{
    auto it = board_.peripherals().i2c.find(reinterpret_cast<uintptr_t>(bus));
    const uint32_t kernel = board_.rcc().i2c_kernel_hz(bus == I2C1 ? 1 : 2);
    if (it == board_.peripherals().i2c.end() || kernel == 0) {
        // Without a recorded configuration or a kernel clock the period falls back to 10 us (100
        // kHz), which also keeps the division below from dividing by zero.
        return 10 * kNsPerUs;
    }
    const uint32_t timing = it->second.Timing;
    const uint64_t presc = ((timing >> 28) & 0xFu) + 1;
    const uint64_t sclh = ((timing >> 8) & 0xFFu) + 1;
    const uint64_t scll = (timing & 0xFFu) + 1;
    const uint64_t cycles = (sclh + scll) * presc + kSyncCycles;
    // Rounded up to a whole nanosecond. Timing 0x2000090E gives presc 3, sclh 10 and scll 15, so
    // 25 * 3 + 4 = 79 cycles; at 64 MHz that is 1234.4 ns, returned as 1235.
    return (cycles * kNsPerSecond + kernel - 1) / kernel;
}

} // namespace sim

using sim::Board;

namespace {

// One transaction on the bus, byte by byte, charging the wire time as it goes.
class Transfer {
  public:
    // The HAL passes the address shifted left by one, so 0xA0 becomes 0x50 and bit 0 is ignored.
    // address7_ must stay declared before target_, whose initialiser reads it. The handle must
    // already have passed begin().
    Transfer(Board &b, I2C_HandleTypeDef *h, uint16_t dev, uint32_t timeout_ms)
        : b_(b), h_(h), bit_ns_(b.i2c_bit_ns(h->Instance)), address7_(uint8_t((dev >> 1) & 0x7F)),
          timeout_ms_(timeout_ms), target_(b.i2c_target(h->Instance, address7_))
    {
    }

    // START (or repeated START) and the address byte; false when nobody acknowledged or an
    // injected fault hit, with the status to return in failure().
    bool start(bool read)
    {
        // Ten periods in all, 100 us at 10 us a bit. They are charged before the lookup, so a
        // fault counts if it is active at the end of the address byte.
        b_.charge(sim::kStartStopBits * bit_ns_ + sim::kBitsPerByte * bit_ns_);
        const sim::I2cFault *fault =
            b_.i2c_faults_injected() ? b_.i2c_fault(h_->Instance, address7_) : nullptr;
        if (fault != nullptr) {
            failure_ = fault->kind;
            return false;
        }
        // Overwrites the kind left by an earlier START, so a retry reports its own outcome. An
        // address with no chip counts as a NACK.
        failure_ = sim::I2cFault::Kind::Nack;
        return target_ != nullptr && target_->on_address(address7_, read);
    }
    // Valid only after start() returned true, because target_ is used without a null test. Faults
    // are looked up in start() alone, so here only the chip can end the transfer.
    bool write(uint8_t byte)
    {
        b_.charge(sim::kBitsPerByte * bit_ns_);
        failure_ = sim::I2cFault::Kind::Nack;
        return target_->on_write(byte);
    }
    uint8_t read(bool last)
    {
        b_.charge(sim::kBitsPerByte * bit_ns_);
        return target_->on_read(last);
    }
    void stop()
    {
        b_.charge(sim::kStartStopBits * bit_ns_);
        if (target_ != nullptr) {
            target_->on_stop();
        }
    }
    // Only the NACK case puts a STOP on the bus; the other two return without telling the chip.
    HAL_StatusTypeDef failure()
    {
        switch (failure_) {
        case sim::I2cFault::Kind::BusError:
            h_->ErrorCode = HAL_I2C_ERROR_BERR;
            return HAL_ERROR;
        case sim::I2cFault::Kind::Timeout: {
            // A stalled bus holds the caller until the time-out has passed on the tick.
            const uint32_t start = HAL_GetTick();
            // The unsigned difference stays right when the tick wraps: from 0xFFFFFFFE to 3 is 5.
            // With a time-out of 5 the loop goes on at 5 and ends at 6, so the full time has
            // passed even if the first tick was partial.
            while (HAL_GetTick() - start <= timeout_ms_) {
                b_.charge(sim::kNsPerMs / 8);
            }
            h_->ErrorCode = HAL_I2C_ERROR_TIMEOUT;
            return HAL_TIMEOUT;
        }
        case sim::I2cFault::Kind::Nack:
        default:
            stop();
            h_->ErrorCode = HAL_I2C_ERROR_AF;
            return HAL_ERROR;
        }
    }
    bool timed_out() const { return failure_ == sim::I2cFault::Kind::Timeout; }

  private:
    Board &b_;
    I2C_HandleTypeDef *h_;
    uint64_t bit_ns_;
    uint8_t address7_;
    uint32_t timeout_ms_;
    sim::I2cDevice *target_;
    sim::I2cFault::Kind failure_ = sim::I2cFault::Kind::Nack;
};

// On true the handle is locked and busy, and the caller must leave through finish(). On false the
// status is set and the handle is untouched.
bool begin(I2C_HandleTypeDef *hi2c, HAL_StatusTypeDef *status)
{
    if (hi2c == nullptr) {
        *status = HAL_ERROR;
        return false;
    }
    if (!hal_state::i2c_free(hi2c)) {
        *status = HAL_BUSY;
        return false;
    }
    hi2c->Lock = HAL_LOCKED;
    hal_state::i2c_busy(hi2c);
    return true;
}

// Callers pass failure() as the argument, so the error code is set and a stalled bus waited out
// while the handle is still busy.
HAL_StatusTypeDef finish(I2C_HandleTypeDef *hi2c, HAL_StatusTypeDef status)
{
    return hal_state::i2c_release(hi2c, status);
}

// High byte first: 0x1234 goes out as 0x12, 0x34 with the 16-bit size, and as 0x34 alone with any
// other.
bool send_register(Transfer &t, uint16_t mem, uint16_t size)
{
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
    Board &b = Board::get();
    b.enter();
    HAL_StatusTypeDef status;
    if ((pData == nullptr && Size != 0) || !begin(hi2c, &status)) {
        return pData == nullptr && hi2c != nullptr ? HAL_ERROR : status;
    }
    Transfer t(b, hi2c, DevAddress, Timeout);
    if (!t.start(false) || !send_register(t, MemAddress, MemAddSize)) {
        return finish(hi2c, t.failure());
    }
    // A Size of 0 sends just the register address and the STOP. After a refused byte, the earlier
    // ones have already reached the chip.
    for (uint16_t i = 0; i < Size; i++) {
        if (!t.write(pData[i])) {
            return finish(hi2c, t.failure());
        }
    }
    t.stop();
    return finish(hi2c, HAL_OK);
}

HAL_StatusTypeDef HAL_I2C_Mem_Read(I2C_HandleTypeDef *hi2c, uint16_t DevAddress,
                                   uint16_t MemAddress, uint16_t MemAddSize, uint8_t *pData,
                                   uint16_t Size, uint32_t Timeout)
{
    Board &b = Board::get();
    b.enter();
    HAL_StatusTypeDef status;
    if ((pData == nullptr && Size != 0) || !begin(hi2c, &status)) {
        return pData == nullptr && hi2c != nullptr ? HAL_ERROR : status;
    }
    Transfer t(b, hi2c, DevAddress, Timeout);
    // The register address is written first, then a repeated START turns the bus round with no
    // STOP between. Each START looks for faults anew.
    if (!t.start(false) || !send_register(t, MemAddress, MemAddSize) || !t.start(true)) {
        return finish(hi2c, t.failure());
    }
    for (uint16_t i = 0; i < Size; i++) {
        // The chip is told which byte is the last: with Size 3, at i = 2. The sum is an int, so it
        // does not wrap at 65535.
        pData[i] = t.read(i + 1 == Size);
    }
    t.stop();
    return finish(hi2c, HAL_OK);
}

HAL_StatusTypeDef HAL_I2C_IsDeviceReady(I2C_HandleTypeDef *hi2c, uint16_t DevAddress,
                                        uint32_t Trials, uint32_t Timeout)
{
    Board &b = Board::get();
    b.enter();
    HAL_StatusTypeDef status;
    if (!begin(hi2c, &status)) {
        return status;
    }
    Transfer t(b, hi2c, DevAddress, Timeout);
    for (uint32_t i = 0; i < Trials; i++) {
        if (t.start(false)) {
            t.stop();
            return finish(hi2c, HAL_OK);
        }
        // A stalled bus ends the trials at once, so the caller waits one time-out rather than one
        // per trial.
        if (t.timed_out()) {
            return finish(hi2c, t.failure());
        }
        // A failed trial costs 11 periods, ten for the START and address and one for this STOP.
        t.stop();
    }
    // Reached when no trial succeeded, or when Trials is 0. failure() was not called on this path,
    // so the code is set here, and a bus error is reported as a missing acknowledge too.
    hi2c->ErrorCode = HAL_I2C_ERROR_AF;
    return finish(hi2c, HAL_ERROR);
}

} // extern "C"
