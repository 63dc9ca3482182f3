/*
 * Turns an acceleration source into the register bytes, FIFO contents and INT1 level that a bus
 * master sees. Samples lie on a grid of instants, phase_start_ns_ + n * period, and next_index_
 * names the first one not yet produced. Data reads, register writes and peeks catch up with the
 * clock first, so passed instants are converted with the settings that were in force. Changes to
 * samples or registers mark interrupts_stale_; update_interrupts then sets the line and works out
 * when the next wake-up is needed.
 */
#include "adxl345.h"

#include "rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {

namespace {

constexpr uint64_t kFastestPeriodNs = 312'500; // rate code 0xF: 3200 Hz
constexpr double kFastestRateHz = 3200.0;
constexpr uint8_t kRateMask = 0x0F;
constexpr uint8_t kRangeMask = 0x03;
constexpr uint8_t kSamplesMask = 0x1F;
constexpr double kOffsetGPerLsb = 1.0 / 64.0; // 15.6 mg per offset step
constexpr uint8_t kRegisterMask = 0x3F;
constexpr uint8_t kLastReserved = 0x1C; // 0x01..0x1C are reserved
constexpr uint8_t kBwRateReset = 0x0A;  // 100 Hz
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

} // namespace

Adxl345::Adxl345(Adxl345Env &env, AccelSource *source)
    : SampledFifo(env), clock_(env.clock()), source_(source)
{
    regs_[BW_RATE] = kBwRateReset;
    env_.set_line(false);
}

Adxl345::~Adxl345()
{
    if (event_ != 0) {
        env_.cancel(event_);
    }
}

// Each rate code below 0xF doubles the period: code 0xA gives 312,500 ns << 5 = 10 ms, or 100 Hz.
uint64_t Adxl345::period_ns() const
{
    return kFastestPeriodNs << (kRateMask - (regs_[BW_RATE] & kRateMask));
}

double Adxl345::output_data_rate_hz() const
{
    return kFastestRateHz / double(1u << (kRateMask - (regs_[BW_RATE] & kRateMask)));
}

// Index 0 is the start itself, so the first sample comes one full period later. due_ns_ is
// outdated until refresh_due runs.
void Adxl345::restart_sampling(uint64_t t_ns)
{
    phase_start_ns_ = t_ns;
    next_index_ = 1;
}

// Without full resolution the word stays 10 bits wide and the scale shrinks with the range: 1 g is
// 256 counts at ±2 g but 32 at ±16 g. Full resolution keeps 256 counts per g and widens the word
// instead, up to 13 bits.
Adxl345::Sample Adxl345::convert(const Vec3 &a) const
{
    const uint8_t format = regs_[DATA_FORMAT];
    const int range = format & kRangeMask; // ±2, 4, 8, 16 g
    const bool full_res = (format & kFullRes) != 0;
    const int bits = full_res ? 10 + range : 10;
    const double lsb_per_g = full_res ? 256.0 : 256.0 / double(1 << range);
    const long lo = -(1L << (bits - 1)), hi = (1L << (bits - 1)) - 1;
    const double g[3] = {a.x / kStandardGravity, a.y / kStandardGravity, a.z / kStandardGravity};
    Sample words{};
    for (int axis = 0; axis < 3; axis++) {
        // The offset register is signed and does not depend on the range: 0xFF is -1/64 g, or -4
        // counts at 256 per g.
        const double offset = static_cast<int8_t>(regs_[OFSX + axis]) * kOffsetGPerLsb;
        // At ±2 g the limits are -512 and 511, so exactly 2 g (512 counts) reads 511 instead of
        // wrapping negative.
        const long count = std::clamp(round_half_away((g[axis] + offset) * lsb_per_g), lo, hi);
        const uint32_t field = static_cast<uint32_t>(count) & ((1u << bits) - 1);
        if ((format & kJustify) != 0) {
            // For example, -256 in 10 bits is 0x300 and becomes 0xC000.
            words[axis] = static_cast<uint16_t>(field << (16 - bits)); // MSB at bit 15
        } else {
            words[axis] = static_cast<uint16_t>(static_cast<int16_t>(count)); // sign-extended
        }
    }
    return words;
}

void Adxl345::produce(uint64_t t_ns)
{
    const Sample s = convert(source_ != nullptr ? source_->at(t_ns) : Vec3{});
    produced_++;
    switch (regs_[FIFO_CTL] >> 6) {
    case 0: // bypass: the data registers hold the newest sample
        overrun_ = overrun_ || data_ready_;
        output_ = s;
        data_ready_ = true;
        break;
    case 1: // FIFO: collects until full, then drops new samples
        if (fifo_.size() < kFifoDepth) {
            fifo_.push_back(s);
        } else {
            overrun_ = true;
            lost_++;
        }
        break;
    default: // stream (and trigger, not distinguished): the oldest sample gives way
        if (fifo_.size() == kFifoDepth) {
            fifo_.pop_front();
            overrun_ = true;
            lost_++;
        }
        fifo_.push_back(s);
        break;
    }
}

// Must follow a change to measuring_, the rate, phase_start_ns_ or next_index_; otherwise
// catch_up's quick test compares against an outdated instant.
void Adxl345::refresh_due()
{
    due_ns_ = measuring_ ? phase_start_ns_ + next_index_ * period_ns() : kNever;
}

void Adxl345::catch_up_due()
{
    if (!measuring_) {
        return;
    }
    const uint64_t now = this->now();
    if (now < phase_start_ns_ + next_index_ * period_ns()) {
        return;
    }
    interrupts_stale_ = true;
    const uint64_t period = period_ns();
    const uint64_t last = (now - phase_start_ns_) / period; // index of the newest due instant
    // With a 10 ms period, next_index_ 3 and 57 ms since the phase start, last is 5 and three
    // instants are due: 3, 4 and 5.
    uint64_t due = last - next_index_ + 1;
    const uint8_t mode = regs_[FIFO_CTL] >> 6;
    // Instants whose samples could not survive are skipped without consulting the source.
    if (mode == 1 && fifo_.size() + due > kFifoDepth) {
        // With 30 entries stored and 5 instants due, 2 samples are produced and 3 are counted as
        // lost.
        const uint64_t room = kFifoDepth - fifo_.size();
        for (uint64_t i = 0; i < room; i++) {
            produce(phase_start_ns_ + (next_index_ + i) * period);
        }
        lost_ += due - room;
        produced_ += due - room;
        overrun_ = overrun_ || due > room;
        next_index_ = last + 1;
    } else {
        const uint64_t keep = mode == 0 ? 1 : kFifoDepth;
        if (due > keep) {
            // Every sample older than the newest `keep` is overwritten before anyone reads it.
            const uint64_t skipped = due - keep;
            // In stream mode with 10 entries and 40 due, 8 are skipped and the 10 stored ones go
            // too: 18 lost, and the newest 32 refill the FIFO.
            lost_ += skipped + fifo_.size();
            produced_ += skipped;
            overrun_ = true;
            fifo_.clear();
            next_index_ += skipped;
            due = keep;
        }
        for (uint64_t i = 0; i < due; i++) {
            produce(phase_start_ns_ + (next_index_ + i) * period);
        }
        next_index_ = last + 1;
    }
    refresh_due();
    update_interrupts();
}

uint8_t Adxl345::int_source() const
{
    uint8_t source = 0;
    const bool fifo = fifo_mode();
    if (fifo ? !fifo_.empty() : data_ready_) {
        source |= kDataReady;
    }
    // A watermark of 0 samples is always reached, whatever the mode.
    if (watermark_samples() == 0 || (fifo && fifo_.size() >= watermark_samples())) {
        source |= kWatermark;
    }
    if (overrun_) {
        source |= kOverrun;
    }
    return source;
}

// Returns early unless interrupts_stale_ is set, so code that changes samples, flags or registers
// has to set it first.
void Adxl345::update_interrupts()
{
    if (!interrupts_stale_) {
        return; // the line and the event already follow the current state
    }
    interrupts_stale_ = false;
    const uint8_t source = int_source();
    const uint8_t on_int1 = regs_[INT_ENABLE] & static_cast<uint8_t>(~regs_[INT_MAP]);
    const bool active = (source & on_int1) != 0;
    const bool level = active != ((regs_[DATA_FORMAT] & kIntInvert) != 0);
    if (level != int1_) {
        int1_ = level;
        env_.set_line(level);
    }

    // The next output-data instant at which an INT1 interrupt could become active.
    uint64_t samples_needed = kNever;
    if (measuring_) {
        const bool fifo = fifo_mode();
        if ((on_int1 & kDataReady) != 0 && (source & kDataReady) == 0) {
            samples_needed = 1;
        }
        if ((on_int1 & kWatermark) != 0 && (source & kWatermark) == 0 && fifo) {
            samples_needed = std::min<uint64_t>(samples_needed, watermark_samples() - fifo_.size());
        }
        if ((on_int1 & kOverrun) != 0 && !overrun_) {
            // An overrun in the FIFO modes takes the free places plus one: 30 entries leave 3
            // samples to go. In bypass one sample is enough if another is still unread, otherwise
            // two.
            const uint64_t until = fifo ? kFifoDepth - fifo_.size() + 1 : (data_ready_ ? 1 : 2);
            samples_needed = std::min(samples_needed, until);
        }
    }
    schedule_wake(samples_needed, period_ns(), [this] {
        catch_up();
        update_interrupts();
    });
}

Adxl345::Sample Adxl345::current_view() const
{
    return fifo_mode() && !fifo_.empty() ? fifo_.front() : output_;
}

// Ends a data read, removing one sample however many of its bytes were read. The line does not
// change until update_interrupts runs.
void Adxl345::pop()
{
    interrupts_stale_ = true;
    data_read_ = false;
    if (fifo_mode()) {
        if (!fifo_.empty()) {
            output_ = fifo_.front(); // an empty FIFO then keeps showing the last sample read
            fifo_.pop_front();
        }
    } else {
        data_ready_ = false;
    }
    overrun_ = false;
}

uint8_t Adxl345::read_register(uint8_t reg)
{
    if (reg >= DATAX0 && reg <= DATAZ1) {
        // The first data byte latches the whole sample, so one that arrives between two bytes
        // cannot mix conversions within a word or across axes.
        if (!data_read_) {
            latched_ = current_view();
            data_read_ = true;
        }
        const uint16_t word = latched_[(reg - DATAX0) / 2];
        return static_cast<uint8_t>(((reg - DATAX0) % 2 == 0) ? word & 0xFF : word >> 8);
    }
    return control_register(reg);
}

uint8_t Adxl345::control_register(uint8_t reg) const
{
    switch (reg) {
    case DEVID:
        return identity_;
    case INT_SOURCE:
        return int_source();
    case FIFO_STATUS:
        return static_cast<uint8_t>(fifo_mode() ? fifo_.size() : 0);
    default:
        return reg <= FIFO_STATUS ? regs_[reg] : 0;
    }
}

void Adxl345::write_register(uint8_t reg, uint8_t value)
{
    interrupts_stale_ = true;
    if (reg == DEVID || (reg > DEVID && reg <= kLastReserved) || reg == ACT_TAP_STATUS ||
        reg == INT_SOURCE || (reg >= DATAX0 && reg <= DATAZ1) || reg >= FIFO_STATUS) {
        return; // read-only or reserved
    }
    const uint8_t before = regs_[reg];
    regs_[reg] = value;
    const uint64_t now = this->now();
    switch (reg) {
    case BW_RATE:
        // Rewriting the same rate code, or changing only the low-power bit, keeps the sampling
        // grid.
        if (measuring_ && (before & kRateMask) != (value & kRateMask)) {
            restart_sampling(now);
        }
        break;
    case POWER_CTL:
        if ((value & kMeasure) != 0 && !measuring_) {
            measuring_ = true;
            restart_sampling(now);
        } else if ((value & kMeasure) == 0) {
            measuring_ = false;
        }
        break;
    case FIFO_CTL:
        if ((value >> 6) == 0) {
            fifo_.clear(); // bypass mode empties the FIFO
        }
        break;
    default:
        break;
    }
    refresh_due();
    update_interrupts();
}

bool Adxl345::on_address(uint8_t address7, bool read)
{
    if (!present_ || address7 != kAddress) {
        return false;
    }
    catch_up();
    if (data_read_) {
        pop(); // a repeated START ends the previous data read
    }
    write_phase_ = !read;
    if (!read) {
        pointer_set_ = false;
    }
    return true;
}

bool Adxl345::on_write(uint8_t byte)
{
    if (!pointer_set_) {
        pointer_ = byte & kRegisterMask;
        pointer_set_ = true;
        return true;
    }
    // Passed instants must be sampled before the register changes, or they would take the new
    // range, rate or FIFO mode.
    catch_up();
    write_register(pointer_, byte);
    pointer_ = (pointer_ + 1) & kRegisterMask;
    return true;
}

uint8_t Adxl345::on_read(bool last)
{
    (void)last;
    catch_up();
    // The byte is fetched before the pop, so a FIFO_STATUS read later in the same burst counts the
    // entries left after it.
    const uint8_t value = read_register(pointer_);
    if (pointer_ == DATAZ1 && data_read_) {
        pop(); // the move from 0x37 to 0x38 ends the data read
        update_interrupts();
    }
    pointer_ = (pointer_ + 1) & kRegisterMask;
    return value;
}

void Adxl345::on_stop()
{
    // A read that stops before DATAZ1 still consumes its sample: reading DATAX0 alone gives up all
    // three axes.
    if (data_read_) {
        pop();
    }
    update_interrupts();
}

// Reads without the side effects of a bus read: nothing is latched or popped, so the master still
// finds the sample.
uint8_t Adxl345::peek(uint8_t reg)
{
    catch_up();
    if (reg >= DATAX0 && reg <= DATAZ1) {
        const uint16_t word = current_view()[(reg - DATAX0) / 2];
        return static_cast<uint8_t>(((reg - DATAX0) % 2 == 0) ? word & 0xFF : word >> 8);
    }
    return control_register(reg);
}

size_t Adxl345::fifo_entries()
{
    catch_up();
    return fifo_.size();
}

} // namespace sim
