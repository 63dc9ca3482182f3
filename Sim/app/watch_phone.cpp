// The watch's phone: the scripted phone of batch runs attached to the Bluetooth module, and the
// full hours of the watch's calendar that the phone's log compares its records with.
#include "watch.h"

#include "ADXL345.h"
#include "eeprom.h"

#include <algorithm>

namespace wristsim {

namespace {

// Virtual time and events of the board, for the phone (which drives no line of the board).
class PhoneClock : public sim::DeviceEnv {
  public:
    uint64_t now_ns() override { return sim::Board::get().now(); }
    EventId schedule(uint64_t at_ns, std::function<void()> fn) override
    {
        return sim::Board::get().schedule(at_ns, std::move(fn));
    }
    void cancel(EventId id) override { sim::Board::get().cancel(id); }
    void set_line(bool) override {}
};

// Just after the calendar's second has moved on, so the reading shows the new second.
constexpr uint64_t kAfterSecondNs = 1000;
// How often to look again while the calendar is not running (before the firmware starts it).
constexpr uint64_t kStoppedRetryNs = 100 * sim::kNsPerMs;
// The alarm's callback closes the hour's record at the full hour; half a second on it is built.
constexpr uint64_t kRecordClosedNs = 500 * sim::kNsPerMs;

} // namespace

void Watch::attach_phone()
{
    if (!bluetooth_) {
        // The calendar's seconds are still watched, for what the report observes.
        board().schedule(kStoppedRetryNs, [this] { note_full_hour(); });
        return;
    }
    // The board's reset dropped every event: the script and the hour watch start again.
    scripted_phone_.reset();
    if (scripted_phone_on_ && scenario_.phone.present) {
        if (!phone_clock_) {
            phone_clock_ = std::make_unique<PhoneClock>();
        }
        scripted_phone_ = std::make_unique<ScriptedPhone>(scenario_.phone, *phone_clock_,
                                                          *bluetooth_, *phone_log_);
        scripted_phone_->start();
    }
    board().schedule(kStoppedRetryNs, [this] { note_full_hour(); });
}

void Watch::note_full_hour()
{
    sim::Board &b = board();
    if (b.halted()) {
        return;
    }
    const uint64_t next = b.rtc_next_second_ns();
    if (next == 0) {
        b.schedule(b.now() + kStoppedRetryNs, [this] { note_full_hour(); });
        return;
    }
    observe_second();
    const sim::Calendar c = b.rtc_calendar();
    // Only a full hour the calendar counted into: the alarm's tick closes the hour's record
    // there, while a set-time to hh:00:00 starts that second without a tick.
    if (bluetooth_ && c.minute == 0 && c.second == 0 && b.rtc_second_counted()) {
        phone_log_->full_hour(c.year, c.month, c.date, c.hour);
        b.schedule(b.now() + kRecordClosedNs, [this] {
            if (!board().halted()) {
                phone_log_->hour_record({eepromData.month, eepromData.day, eepromData.hour,
                                         eepromData.bpm, eepromData.steps},
                                        acc.step_number);
            }
        });
    }
    b.schedule(std::max(next, b.now() + 1) + kAfterSecondNs, [this] { note_full_hour(); });
}

} // namespace wristsim
