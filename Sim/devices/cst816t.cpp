/*
 * Models a touch controller as a register block, an interrupt line and a few scheduled events.
 * After a reset the chip needs its startup time before touches register; from then on a countdown
 * puts it to sleep, and each accepted touch wakes it and starts the countdown again. A touch fills
 * the gesture and position registers before the line falls, so a master reacting to the edge reads
 * the new values. Both the reset line and the soft-reset bit restore the power-on registers and
 * repeat the startup.
 */
#include "cst816t.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint8_t kFirstConfigReg = 0xEC; // kRegMotionMask
constexpr uint8_t kLastConfigReg = 0xFE;  // kRegDisAutoSleep
constexpr uint8_t kProjectId = 0x00;
// Power-on values of the configuration block the firmware may leave alone.
constexpr uint8_t kDefaultPulseWidth = 0x0A; // 1 ms
constexpr uint8_t kDefaultScanPeriod = 0x01;
constexpr uint8_t kDefaultAutoSleepS = 0x02;
constexpr uint8_t kDefaultIrqCtl = 0x60; // touches and changes
constexpr uint8_t kOneFinger = 1;

} // namespace

Cst816t::Cst816t(DeviceEnv &env) : env_(env)
{
    power_on_registers();
    env_.set_line(true);
}

Cst816t::~Cst816t()
{
    cancel(startup_event_);
    cancel(sleep_event_);
    cancel(pulse_event_);
    for (DeviceEnv::EventId id : touch_events_) {
        env_.cancel(id);
    }
}

void Cst816t::cancel(DeviceEnv::EventId &id)
{
    // An id of 0 means no event. The startup, sleep and pulse callbacks zero their own id when
    // they run, so a finished event is not cancelled here.
    if (id != 0) {
        env_.cancel(id);
        id = 0;
    }
}

void Cst816t::set_identity(uint8_t id)
{
    // Kept outside the registers as well, because power_on_registers refills this one from
    // identity_.
    identity_ = id;
    regs_[kRegChipId] = id;
}

void Cst816t::set_revision(uint8_t revision)
{
    revision_ = revision;
    regs_[kRegFwVersion] = revision;
}

void Cst816t::power_on_registers()
{
    regs_.fill(0);
    regs_[kRegChipId] = identity_;
    regs_[kRegProjId] = kProjectId;
    regs_[kRegFwVersion] = revision_;
    regs_[kRegIrqPluseWidth] = kDefaultPulseWidth;
    regs_[kRegNorScanPer] = kDefaultScanPeriod;
    regs_[kRegAutoSleepTime] = kDefaultAutoSleepS;
    regs_[kRegIrqCtl] = kDefaultIrqCtl;
    identity_read_ = irq_configured_ = false;
    pointer_set_ = false;
    pointer_ = 0;
}

void Cst816t::set_reset_line(bool level)
{
    if (level == reset_level_) {
        return;
    }
    reset_level_ = level;
    // Scheduled touches stay booked through a reset; those that fall into it, or into the startup
    // time, count as lost.
    if (!level) {
        in_reset_ = true;
        started_ = asleep_ = false;
        cancel(startup_event_);
        cancel(sleep_event_);
        cancel(pulse_event_);
        power_on_registers();
        env_.set_line(true);
        return;
    }
    restart();
}

void Cst816t::restart()
{
    in_reset_ = false;
    started_ = asleep_ = false;
    cancel(startup_event_);
    cancel(sleep_event_);
    startup_event_ = env_.schedule(env_.now_ns() + kStartupNs, [this] {
        startup_event_ = 0;
        started();
    });
}

void Cst816t::started()
{
    started_ = true;
    arm_sleep();
}

void Cst816t::arm_sleep()
{
    // Cancelling first keeps a single countdown running. Writing a new sleep time does not call
    // this, so it takes effect at the next touch, startup or write to kRegDisAutoSleep.
    cancel(sleep_event_);
    if (regs_[kRegDisAutoSleep] != 0 || !started_) {
        return;
    }
    // A sleep time of 0 is taken as the shortest, one second.
    const uint64_t seconds = std::max<uint8_t>(regs_[kRegAutoSleepTime], 1);
    sleep_event_ = env_.schedule(env_.now_ns() + seconds * 1'000'000'000ULL, [this] {
        sleep_event_ = 0;
        asleep_ = true;
    });
}

void Cst816t::schedule_touch(const Touch &t)
{
    const uint64_t at = std::max(t.at_ns, env_.now_ns());
    touch_events_.push_back(env_.schedule(at, [this, t] { touch(t); }));
}

void Cst816t::touch(const Touch &t)
{
    if (!present_ || in_reset_ || !started_) {
        lost_++;
        return;
    }
    asleep_ = false;
    Gesture g = t.gesture;
    // A double click is reported as a plain click unless the motion mask enables it.
    if (g == Gesture::DoubleClick && (regs_[kRegMotionMask] & kEnDClick) == 0) {
        g = Gesture::Click;
    }
    regs_[kRegGestureId] = static_cast<uint8_t>(g);
    regs_[kRegFingerNum] = kOneFinger;
    // Coordinates are 12 bits split over two registers: x = 300 (0x12C) puts 1 in the low nibble
    // here and 0x2C in the next. The upper nibble carries other bits.
    regs_[kRegXposH] = static_cast<uint8_t>(kXUpperNibble | ((t.x >> 8) & 0x0F));
    regs_[kRegXposL] = static_cast<uint8_t>(t.x & 0xFF);
    regs_[kRegYposH] = static_cast<uint8_t>(kYUpperNibble | ((t.y >> 8) & 0x0F));
    regs_[kRegYposL] = static_cast<uint8_t>(t.y & 0xFF);
    const uint8_t ctl = regs_[kRegIrqCtl];
    const bool motion = (ctl & kEnMotion) != 0 && g != Gesture::None;
    const bool touched = (ctl & (kEnTouch | kEnChange)) != 0;
    // The registers already hold the touch even if the interrupt control keeps the line quiet, so
    // a polling master still sees it.
    if (motion || touched) {
        pulse(regs_[kRegIrqPluseWidth]);
    }
    arm_sleep();
}

void Cst816t::pulse(uint8_t width)
{
    if (pulse_event_ != 0) {
        return; // the line is low already: the touch joins the pulse under way
    }
    pulses_++;
    env_.set_line(false);
    // A width of 0 is taken as one unit, so a pulse always has a falling and a later rising edge.
    const uint64_t ns = std::max<uint8_t>(width, 1) * kPulseUnitNs;
    pulse_event_ = env_.schedule(env_.now_ns() + ns, [this] {
        pulse_event_ = 0;
        env_.set_line(true);
    });
}

bool Cst816t::on_address(uint8_t address7, bool read)
{
    if (address7 != kAddress || !answering()) {
        return false;
    }
    if (!read) {
        pointer_set_ = false;
    }
    return true;
}

bool Cst816t::on_write(uint8_t byte)
{
    if (!pointer_set_) {
        pointer_ = byte;
        pointer_set_ = true;
        return true;
    }
    // Logs every data byte, including those for registers outside the configuration block, which
    // are otherwise ignored.
    writes_.emplace_back(pointer_, byte);
    if (pointer_ >= kFirstConfigReg && pointer_ <= kLastConfigReg) {
        regs_[pointer_] = byte;
        if (pointer_ == kRegIrqCtl) {
            irq_configured_ = true;
        } else if (pointer_ == kRegDisAutoSleep) {
            arm_sleep();
        } else if (pointer_ == kRegIoCtl && (byte & kSoftReset) != 0) {
            // The reset also clears the pointer state, so this path returns before the increment
            // below; otherwise pointer_ would start at 1 instead of 0.
            power_on_registers();
            restart();
            return true;
        }
    }
    pointer_ = static_cast<uint8_t>(pointer_ + 1);
    return true;
}

uint8_t Cst816t::on_read(bool last)
{
    (void)last;
    if (pointer_ == kRegChipId) {
        identity_read_ = true;
    }
    const uint8_t value = regs_[pointer_];
    pointer_ = static_cast<uint8_t>(pointer_ + 1);
    return value;
}

} // namespace sim
