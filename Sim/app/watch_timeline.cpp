// The watch's timeline: what the recorder reads of the firmware and the wearer, where it hooks
// into the panel and the phone's log, and the picture drawn with the other outputs.
#include "watch.h"

#include "ADXL345.h"
#include "Display.h"
#include "MAX30100.h"
#include "timeline_draw.h"

#include <filesystem>

namespace wristsim {

// Builds the recorder and gives it callbacks in place of values: each reads the firmware's globals
// or the board when called, so a row shows that moment. A missing sensor model gives a truth of 0,
// and a stopped calendar an empty text.
void Watch::stream_timeline(const std::string &dir)
{
    TimelineProbe probe;
    probe.steps_walked = [this] {
        return accel_source_ ? accel_source_->true_steps(board().now()) : 0;
    };
    probe.steps_counted = [] { return static_cast<uint64_t>(acc.step_number); };
    probe.heart_rate_true = [this] {
        return ppg_source_ ? ppg_source_->true_rate_bpm(board().now()) : 0.0;
    };
    probe.heart_rate_shown = [] { return static_cast<double>(max.heart_rate); };
    probe.screen = [] { return static_cast<int>(DisplayStatus.status); };
    probe.backlight = [] { return static_cast<int>(DisplayStatus.bl); };
    probe.clock = [this] {
        return board().rtc_running() ? board().rtc_calendar().text() : std::string();
    };
    timeline_ = std::make_unique<TimelineRecorder>(dir, std::move(probe));
    stream_power(dir);
    // Set after timeline_ is filled, because the callback uses the recorder without testing for
    // null.
    phone_log_->set_observer(
        [this](const std::string &direction, const std::string &type, bool delivered) {
            timeline_->phone(direction, type, delivered);
        });
    // On a watch already started the recorder begins at once, without waiting for another
    // power-on.
    if (started_) {
        start_timeline();
    }
}

// Tells the recorder which parts this watch has and hooks it to the panel's drawing bursts. Does
// nothing when no timeline was asked for.
void Watch::start_timeline()
{
    if (!timeline_) {
        return;
    }
    TimelineRecorder::Fitted fitted{};
    fitted.accelerometer = accelerometer_ != nullptr;
    fitted.pulse_sensor = pulse_sensor_ != nullptr;
    fitted.charger = charger_ != nullptr;
    fitted.eeprom = eeprom_ != nullptr;
    fitted.touch = touch_ != nullptr;
    timeline_->power_on(scenario_, fitted);
    if (panel_) {
        panel_->set_burst_observer([this] { timeline_->display_changed(); });
    }
}

// The recorder is finished first, with the halt state, since the copies and the pictures below are
// made from its files.
void Watch::write_timeline(const std::string &dir) const
{
    if (!timeline_) {
        return;
    }
    timeline_->finish(board().halted(), board().halt_reason());
    const std::filesystem::path root(dir);
    // Outputs written elsewhere than the streamed files carry copies of them.
    for (const std::string &path : {timeline_->rows_path(), timeline_->events_path()}) {
        const std::filesystem::path copy = root / std::filesystem::path(path).filename();
        std::error_code error;
        // With an error code given, a copy that does not exist yet compares as false and gets
        // made. When both names are the same file the copy is skipped, as copy_file fails on a
        // file copied onto itself.
        if (!std::filesystem::equivalent(copy, path, error)) {
            std::filesystem::copy_file(path, copy,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
    draw_timeline(timeline_->rows_path(), timeline_->events_path(),
                  (root / "timeline.png").string(), (root / "timeline.svg").string());
}

} // namespace wristsim
