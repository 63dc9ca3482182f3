/*
 * Samples are made lazily here: bus traffic, inspection calls and scheduled events first run
 * catch_up(), which produces each sample whose instant has passed, then act on the registers.
 * Sample instants lie on a grid, phase_start_ns_ plus a multiple of the period, and
 * write_register() restarts that grid when measuring begins or the rate changes. Whatever alters
 * the flags, the FIFO count or the configuration marks interrupts_stale_, and update_interrupts()
 * then drives the line and schedules the next wake. So the order is catch up, change state, update
 * interrupts; otherwise past samples would be produced under new settings.
 */
#include "max30100.h"

#include "rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {

namespace {

constexpr uint8_t kPointerMask = 0x0F;
constexpr uint8_t kOverflowMax = 0x0F;
constexpr uint8_t kEnableMask = 0xF0; // A_FULL, TEMP_RDY, HR_RDY, SPO2_RDY
constexpr uint8_t kRateShift = 2, kRateMask = 0x07, kPulseWidthMask = 0x03;
constexpr uint8_t kCurrentMask = 0x0F, kRedShift = 4;
constexpr uint8_t kSampleBytes = 4;
constexpr double kFullScale = 65535.0;
constexpr int kFullBits = 16, kNarrowestBits = 13;
constexpr double kRatesHz[8] = {50, 100, 167, 200, 400, 600, 800, 1000};
// The sample period of each rate code, nanoseconds rounded to nearest.
constexpr uint64_t kPeriodsNs[8] = {20'000'000, 10'000'000, 5'988'024, 5'000'000,
                                    2'500'000,  1'666'667,  1'250'000, 1'000'000};
constexpr double kTempStep = 0.0625; // degrees per fraction count
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

} // namespace

Max30100::Max30100(Max30100Env &env, PpgSource *source)
    : SampledFifo(env), clock_(env.clock()), source_(source)
{
    // The reset cancels a pending temperature event and leaves the due time at never, so no sample
    // is produced until a mode write starts measuring.
    power_on_reset();
    // The power-ready flag pulls the line low from power-up until the status is read.
    status_ = kPwrRdy;
    int_level_ = false;
    env_.set_line(false);
}

Max30100::~Max30100()
{
    // The scheduled callbacks capture this, so both must be cancelled before the object goes; an
    // id of 0 means nothing is pending.
    if (event_ != 0) {
        env_.cancel(event_);
    }
    if (temp_event_ != 0) {
        env_.cancel(temp_event_);
    }
}

void Max30100::power_on_reset()
{
    interrupts_stale_ = true;
    regs_.fill(0);
    count_ = 0;
    // With this false, the next mode write that enables measuring starts a fresh sampling phase.
    was_measuring_ = false;
    due_ns_ = kNever;
    if (temp_event_ != 0) {
        env_.cancel(temp_event_);
        temp_event_ = 0;
    }
}

bool Max30100::measuring() const
{
    const uint8_t mode = regs_[MODE_CONFIG];
    const uint8_t m = mode & kModeMask;
    // Shutdown wins over the mode bits: 0x03 measures, 0x83 does not.
    return (mode & kShdn) == 0 && (m == kModeHr || m == kModeSpo2);
}

double Max30100::sample_rate_hz() const
{
    return kRatesHz[(regs_[SPO2_CONFIG] >> kRateShift) & kRateMask];
}

int Max30100::resolution_bits() const
{
    // Each pulse width step adds one bit, so codes 0 to 3 give 13 to 16 bits.
    return kNarrowestBits + (regs_[SPO2_CONFIG] & kPulseWidthMask);
}

uint64_t Max30100::period_ns() const
{
    return kPeriodsNs[(regs_[SPO2_CONFIG] >> kRateShift) & kRateMask];
}

uint16_t Max30100::convert(double counts, uint8_t current_code) const
{
    if (current_code == 0) {
        return 0; // LED dark: the ambient light is cancelled
    }
    // Clamping first keeps the rounded value within 16 bits. The shift then right-justifies it:
    // 40000 counts at 13 bits become 40000 >> 3 = 5000.
    const double clamped = std::clamp(counts, 0.0, kFullScale);
    const auto full = static_cast<uint16_t>(round_half_away(clamped));
    return static_cast<uint16_t>(full >> (kFullBits - resolution_bits()));
}

void Max30100::produce(uint64_t t_ns)
{
    produced_++;
    // A full FIFO drops the new sample and keeps the old ones; neither the pointers nor the stored
    // data move, and the overflow register stops at 15.
    if (count_ == kFifoDepth) {
        lost_++;
        regs_[OVF_COUNTER] = std::min<uint8_t>(kOverflowMax, regs_[OVF_COUNTER] + 1);
        return;
    }
    const PpgReading light = source_ != nullptr ? source_->at(t_ns) : PpgReading{};
    const uint8_t leds = regs_[LED_CONFIG];
    Sample s;
    s.ir = convert(light.ir, leds & kCurrentMask);
    if ((regs_[MODE_CONFIG] & kModeMask) == kModeSpo2) {
        s.red = convert(light.red, (leds >> kRedShift) & kCurrentMask);
    }
    fifo_[regs_[FIFO_WR_PTR]] = s;
    // The pointer wraps at 16, so after the sixteenth sample it equals the read pointer again,
    // just as when empty; count_ tells the two apart.
    regs_[FIFO_WR_PTR] = (regs_[FIFO_WR_PTR] + 1) & kPointerMask;
    count_++;
    const uint8_t enabled = regs_[INT_ENABLE];
    // Almost full is an event: the sample that leaves one free slot raises it.
    if (count_ == kAlmostFull && (enabled & kAFull) != 0) {
        status_ |= kAFull;
    }
    const uint8_t ready = (regs_[MODE_CONFIG] & kModeMask) == kModeSpo2 ? kSpo2Rdy : kHrRdy;
    // A flag is raised only if its interrupt is enabled when the sample arrives; enabling it later
    // does not raise it for samples already held.
    status_ |= enabled & ready;
}

void Max30100::refresh_due()
{
    // Instants are computed from the phase start rather than by adding periods to the current
    // time, so a late catch-up does not shift the following samples.
    due_ns_ = measuring() ? phase_start_ns_ + next_index_ * period_ns() : kNever;
}

void Max30100::catch_up_due()
{
    if (!measuring()) {
        return;
    }
    const uint64_t now = this->now();
    const uint64_t period = period_ns();
    if (now < phase_start_ns_ + next_index_ * period) {
        return;
    }
    // With a 10 ms period, a phase start of 0, next_index_ 3 and now at 57 ms, last is 5 and due
    // is 3: the samples of 30, 40 and 50 ms. Next_index_ becomes 6, due at 60 ms.
    const uint64_t last = (now - phase_start_ns_) / period;
    const uint64_t due = last - next_index_ + 1;
    // Once the FIFO is full every further instant is lost without consulting the source, but
    // the ready flags still follow the newest instant.
    const uint64_t room = kFifoDepth - count_;
    // One more than the room lets produce() take its full-FIFO path once; the rest is added
    // arithmetically, so a long idle gap costs at most 17 iterations.
    const uint64_t taken = std::min(due, room + 1);
    for (uint64_t i = 0; i < taken; i++) {
        produce(phase_start_ns_ + (next_index_ + i) * period);
    }
    if (due > taken) {
        const uint64_t more = due - taken;
        produced_ += more;
        lost_ += more;
        regs_[OVF_COUNTER] =
            static_cast<uint8_t>(std::min<uint64_t>(kOverflowMax, regs_[OVF_COUNTER] + more));
    }
    next_index_ = last + 1;
    interrupts_stale_ = true;
    refresh_due();
}

void Max30100::update_interrupts()
{
    if (!interrupts_stale_) {
        return; // the line and the event already follow the current state
    }
    interrupts_stale_ = false;
    // The line is active low: it is high only while no status flag is set.
    const bool level = status_ == 0;
    if (level != int_level_) {
        int_level_ = level;
        env_.set_line(level);
    }

    // Finds how many samples must pass before an enabled flag that is still clear can rise.
    // Holding 10 samples, almost full needs 5 more; a ready flag needs just one, so it overrides
    // that. Flags already set need no wake, as the line is low already.
    uint64_t samples_needed = kNever;
    if (measuring()) {
        const uint8_t enabled = regs_[INT_ENABLE];
        if ((enabled & kAFull) != 0 && (status_ & kAFull) == 0 && count_ < kAlmostFull) {
            samples_needed = kAlmostFull - count_;
        }
        const uint8_t ready = (regs_[MODE_CONFIG] & kModeMask) == kModeSpo2 ? kSpo2Rdy : kHrRdy;
        if ((enabled & ready) != 0 && (status_ & ready) == 0) {
            samples_needed = 1;
        }
    }
    schedule_wake(samples_needed, period_ns(), [this] {
        catch_up();
        update_interrupts();
    });
}

void Max30100::finish_temperature()
{
    // The event has fired, so its id is dropped first; a later write of the enable bit can then
    // start another conversion.
    temp_event_ = 0;
    catch_up();
    interrupts_stale_ = true;
    // Rounding down keeps the fraction positive below zero too: 31.5 gives 31 and 8 sixteenths,
    // while -0.25 gives -1 and 12 sixteenths.
    const double whole = std::floor(die_celsius_);
    regs_[TEMP_INTG] = static_cast<uint8_t>(static_cast<int8_t>(whole));
    regs_[TEMP_FRAC] =
        static_cast<uint8_t>(std::lround((die_celsius_ - whole) / kTempStep)) & kCurrentMask;
    regs_[MODE_CONFIG] &= static_cast<uint8_t>(~kTempEn);
    status_ |= regs_[INT_ENABLE] & kTempRdy;
    update_interrupts();
}

uint8_t Max30100::read_register(uint8_t reg)
{
    switch (reg) {
    case INT_STATUS: {
        const uint8_t value = status_;
        status_ = 0; // reading the status clears every flag
        interrupts_stale_ = true;
        return value;
    }
    case FIFO_DATA: {
        // Infrared high and low byte, then red high and low.
        const Sample &s = fifo_[regs_[FIFO_RD_PTR]];
        const uint16_t word = data_byte_ < 2 ? s.ir : s.red;
        const auto value = static_cast<uint8_t>(data_byte_ % 2 == 0 ? word >> 8 : word & 0xFF);
        // The value is taken before this call, which may advance the read pointer to the next
        // sample.
        pop_byte();
        return value;
    }
    case REV_ID:
        return kRevisionId;
    case PART_ID:
        return identity_;
    default:
        return regs_[reg];
    }
}

// The sample's fourth byte pops it; an empty FIFO keeps showing the slot at the read pointer.
void Max30100::pop_byte()
{
    data_byte_ = static_cast<uint8_t>((data_byte_ + 1) % kSampleBytes);
    // On an empty FIFO the byte position still cycles, but the read pointer and the overflow
    // register stay put.
    if (data_byte_ != 0 || count_ == 0) {
        return;
    }
    regs_[FIFO_RD_PTR] = (regs_[FIFO_RD_PTR] + 1) & kPointerMask;
    count_--;
    interrupts_stale_ = true;
    regs_[OVF_COUNTER] = 0;
}

void Max30100::write_register(uint8_t reg, uint8_t value)
{
    interrupts_stale_ = true;
    const uint64_t now = this->now();
    switch (reg) {
    case INT_ENABLE:
        regs_[reg] = value & kEnableMask;
        break;
    case FIFO_WR_PTR:
    case FIFO_RD_PTR:
        regs_[reg] = value & kPointerMask;
        // The count follows from the pointer distance modulo 16: write 2 and read 14 give 4. Equal
        // pointers count as empty, so writing the pointers cannot make the FIFO full.
        count_ = (regs_[FIFO_WR_PTR] - regs_[FIFO_RD_PTR]) & kPointerMask;
        break;
    case OVF_COUNTER:
        regs_[reg] = value & kOverflowMax;
        break;
    case MODE_CONFIG:
        if ((value & kReset) != 0) {
            power_on_reset();
            break;
        }
        regs_[reg] = value;
        // A conversion already running is not restarted. The enable bit set here reads back until
        // finish_temperature() clears it.
        if ((value & kTempEn) != 0 && temp_event_ == 0) {
            temp_event_ = env_.schedule(now + kTempConversionNs, [this] { finish_temperature(); });
        }
        break;
    case SPO2_CONFIG: {
        const uint8_t before = regs_[reg];
        regs_[reg] = value & 0x5F; // bit 5 and bit 7 are reserved
        if (((before ^ value) & (kRateMask << kRateShift)) != 0) {
            was_measuring_ = false; // a new rate starts a new sampling phase
        }
        break;
    }
    case LED_CONFIG:
        regs_[reg] = value;
        break;
    default:
        return; // read-only or reserved
    }
    const bool now_measuring = measuring();
    // The first sample comes one whole period after measuring starts, hence index 1. Writes that
    // leave mode and rate alone keep the existing phase.
    if (now_measuring && !was_measuring_) {
        phase_start_ns_ = now;
        next_index_ = 1;
    }
    was_measuring_ = now_measuring;
    refresh_due();
}

bool Max30100::on_address(uint8_t address7, bool read)
{
    if (!present_ || address7 != kAddress) {
        return false;
    }
    catch_up();
    // Each transfer starts at the first byte of a sample, so one that was only partly read is not
    // popped and is read again from its start.
    data_byte_ = 0;
    // Only a write transfer expects a register address as its first byte; a read continues from
    // the pointer left earlier.
    if (!read) {
        pointer_set_ = false;
    }
    return true;
}

bool Max30100::on_write(uint8_t byte)
{
    if (!pointer_set_) {
        pointer_ = byte;
        pointer_set_ = true;
        return true;
    }
    // Samples already due must be taken under the old mode, rate and currents before the write
    // changes them.
    catch_up();
    write_register(pointer_, byte);
    update_interrupts();
    pointer_ = static_cast<uint8_t>(pointer_ + 1);
    return true;
}

uint8_t Max30100::on_read(bool last)
{
    (void)last;
    catch_up();
    const uint8_t value = read_register(pointer_);
    // The pointer stays on the data register, so a burst read streams successive samples; on other
    // registers it moves to the next one.
    if (pointer_ != FIFO_DATA) {
        pointer_ = static_cast<uint8_t>(pointer_ + 1);
    }
    update_interrupts();
    return value;
}

void Max30100::on_stop()
{
    // Catching up in on_address() can raise flags without touching the line, and a transfer that
    // sends only the register address does not update it either; this brings the line up to date.
    update_interrupts();
}

uint8_t Max30100::peek(uint8_t reg)
{
    // Unlike a bus read, inspecting the status does not clear it.
    catch_up();
    switch (reg) {
    case INT_STATUS:
        return status_;
    case REV_ID:
        return kRevisionId;
    case PART_ID:
        return identity_;
    default:
        return regs_[reg];
    }
}

size_t Max30100::fifo_entries()
{
    catch_up();
    return count_;
}

} // namespace sim
