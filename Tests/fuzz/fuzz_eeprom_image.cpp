// Fuzz target: the memory chip's contents when the watch starts (any image of up to 1 KB; the rest
// erased). The watch starts with that image, its scripted phone connected and acknowledging, and
// runs over the end of an hour, so the restored indices are used to send the backlog and to store
// the hour's record. The indices must stay on the record ring all along, the hour's record must
// land in the slot after the restored write index, and the watch must run on.
#include "watch_harness.h"

#include "Display.h"
#include "clockkeep.h"
#include "eeprom.h"
#include "main.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using fuzzwatch::fail;

constexpr uint64_t kSettle = 500 * sim::kNsPerMs;
constexpr uint64_t kOverTheHour = 6 * sim::kNsPerSecond;

bool on_ring(uint16_t index)
{
    return index >= DATA_OFFSET && index < EEPROM_SIZE && (index - DATA_OFFSET) % DATA_LENGTH == 0;
}

void check_indices(const char *when)
{
    if (!on_ring(info.read_index) || !on_ring(info.write_index) ||
        !on_ring(bt_status.last_success_send)) {
        fail(when, "read " + std::to_string(info.read_index) + " write " +
                       std::to_string(info.write_index) + " acknowledged " +
                       std::to_string(bt_status.last_success_send));
    }
}

// Sets the calendar to three seconds before the next full hour, as the phone's set-time does.
void near_the_hour(sim::Board &board)
{
    board.run_in_handler(2, [] {
        RTC_getTime(&rtc_data);
        rtc_data.minute = 59;
        rtc_data.second = 57;
        RTC_setTime(&rtc_data);
        Display_dataInit(&DisplayData, &rtc_data);
    });
}

// The scripted phone acknowledges the backlog but not the hourly frames, so the hour's record is
// stored in the log at the restored write index while the backlog is read from the read index.
wristsim::Scenario phone_keeping_hours()
{
    wristsim::Scenario s = fuzzwatch::short_scenario(true);
    s.phone.ack_hourly = 0.0;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzwatch::firmware_memory_snapshot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const wristsim::Scenario scenario = phone_keeping_hours();
    const auto watch = fuzzwatch::power_on(scenario);
    auto &image = watch->eeprom()->image();
    std::fill(image.begin(), image.end(), 0xFF);
    std::copy(data, data + std::min(size, image.size()), image.begin());

    sim::Board &board = watch->board();
    if (!board.run_task(App_Start)) {
        fail("the watch halted in its start-up:", board.halt_reason());
    }
    check_indices("indices off the ring after the start-up:");
    const uint16_t restored_write = info.write_index;
    board.run(kSettle);
    if (!board.run_task([&board] { near_the_hour(board); })) {
        fail("the watch halted setting its clock:", board.halt_reason());
    }
    board.run(kOverTheHour);
    if (board.halted()) {
        fail("the watch halted:", board.halt_reason());
    }
    check_indices("indices off the ring after an hour's record:");
    const uint16_t next = static_cast<uint16_t>(
        (restored_write - DATA_OFFSET + DATA_LENGTH) % DATA_AREA_SIZE + DATA_OFFSET);
    if (info.write_index != next) {
        fail("the hour's record was not stored after the restored write index:",
             std::to_string(restored_write) + " -> " + std::to_string(info.write_index));
    }
    return 0;
}
