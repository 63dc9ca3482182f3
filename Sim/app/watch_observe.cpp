// What the run's report tells beyond the devices' own figures, observed without touching the
// firmware's course: the console's error lines as they are written, and once a calendar second
// while the loop runs the screen shown and the sample log's write index.
#include "watch.h"

#include "Display.h"
#include "eeprom.h"
#include "main.h"

#include <algorithm>
#include <iterator>

namespace wristsim {

namespace {

constexpr char kErrorPrefix[] = "ERROR:";
// Enough of a line to recognise it and to quote it in the report.
constexpr size_t kLineHeadMax = 160;

bool on_ring_grid(uint16_t index)
{
    return index >= DATA_OFFSET && index < EEPROM_SIZE && (index - DATA_OFFSET) % DATA_LENGTH == 0;
}

} // namespace

const char *screen_name(uint8_t status)
{
    static const char *const screens[] = {"home", "status", "settings"};
    return status < std::size(screens) ? screens[status] : "unknown";
}

void Watch::observe_console(char c)
{
    if (c == '\n') {
        if (line_head_.rfind(kErrorPrefix, 0) == 0) {
            console_errors_++;
            if (first_error_.empty()) {
                first_error_ = line_head_;
            }
        }
        line_head_.clear();
    } else if (c != '\r' && line_head_.size() < kLineHeadMax) {
        line_head_.push_back(c);
    }
}

void Watch::observe_second()
{
    if (board().loop_passes() == 0) {
        return; // still starting: the log's indices and the screen are not settled yet
    }
    const uint8_t screen = DisplayStatus.status;
    if (screens_.empty() || screens_.back().screen != screen) {
        screens_.push_back({board().now(), screen});
    }
    if (!eeprom_) {
        return;
    }
    // A record stored moves the write index one record on (a failed store leaves it); at most
    // one store a second, so a step between two looks is the records stored between them.
    const uint16_t index = info.write_index;
    if (!on_ring_grid(index)) {
        return;
    }
    if (log_seen_ && index != last_write_index_ && on_ring_grid(last_write_index_)) {
        const unsigned step = (index + DATA_AREA_SIZE - last_write_index_) % DATA_AREA_SIZE;
        records_stored_ += step / DATA_LENGTH;
    }
    last_write_index_ = index;
    log_seen_ = true;
}

nlohmann::ordered_json Watch::observed_summary() const
{
    nlohmann::ordered_json s;
    uint64_t errors = console_errors_;
    std::string first = first_error_;
    if (!console_file_) {
        // Not streamed: the board's copy of the console is all there is.
        errors = 0;
        first.clear();
        const std::string &text = board().console();
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) {
                break;
            }
            if (text.compare(at, sizeof kErrorPrefix - 1, kErrorPrefix) == 0) {
                errors++;
                if (first.empty()) {
                    first = text.substr(at, std::min(end - at, kLineHeadMax));
                    if (!first.empty() && first.back() == '\r') {
                        first.pop_back();
                    }
                }
            }
            at = end + 1;
        }
    }
    s["console_errors"] = errors;
    s["console_first_error"] = first;
    if (eeprom_) {
        s["log"] = {{"records_stored", records_stored_}, {"records_pending", App_LinkPending()}};
    }
    return s;
}

nlohmann::ordered_json Watch::screens_visited() const
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Visit &v : screens_) {
        list.push_back(
            {{"t", static_cast<double>(v.t_ns) / 1e9}, {"screen", screen_name(v.screen)}});
    }
    return list;
}

} // namespace wristsim
