// Fuzz target: bytes from the phone on the serial line of a running watch. The watch is started,
// its Bluetooth module brought up to data mode and a phone connected; the input's bytes then reach
// the firmware through the module at the link's rate and its own reception and dispatch. The first
// byte chooses where the line goes idle (after every n-th byte, 0: never), which is where the
// firmware's reception ends a frame. Afterwards the watch must still run, and its calendar must
// have counted on untouched or hold a valid time that a set-time frame in the input carried.
#include "watch_harness.h"

#include "main.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using fuzzwatch::fail;

constexpr size_t kMaxBytes = 1024;
constexpr uint64_t kLinkUpWithin = 10 * sim::kNsPerSecond;
constexpr uint64_t kIdleGap = 2 * sim::kNsPerMs; // many character times: the line is idle
constexpr uint64_t kAfterwards = sim::kNsPerSecond;
constexpr size_t kSetTimeFrame = 8; // type, year, month, day, weekday, hour, minute, second

// Whether some 8 bytes of the input are a set-time frame with a calendar the clock can hold.
bool carries_valid_set_time(const uint8_t *data, size_t size)
{
    for (size_t i = 0; i + kSetTimeFrame <= size; i++) {
        if (data[i] != DATA_MASTER_RTC) {
            continue;
        }
        sim::Calendar c;
        c.year = data[i + 1];
        c.month = data[i + 2];
        c.date = data[i + 3];
        c.weekday = data[i + 4];
        c.hour = data[i + 5];
        c.minute = data[i + 6];
        c.second = data[i + 7];
        if (fuzzwatch::calendar_valid(c)) {
            return true;
        }
    }
    return false;
}

// The phone's end of the module: what the watch sends is not looked at here.
class QuietPhone : public sim::PhoneEnd {
  public:
    void on_byte_from_watch(uint8_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzwatch::firmware_memory_snapshot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size = std::min(size, kMaxBytes);
    static const wristsim::Scenario scenario = fuzzwatch::short_scenario(false);
    const auto watch = fuzzwatch::power_on(scenario);
    sim::Board &board = watch->board();
    if (!fuzzwatch::run_until_link_up(*watch, kLinkUpWithin)) {
        fail("the link did not come up:", board.halt_reason());
    }
    QuietPhone phone;
    sim::PhoneLink &link = *watch->phone_link();
    link.attach(&phone);
    link.set_connected(true);
    board.run(kIdleGap);
    if (!link.connected()) {
        fail("the phone could not connect");
    }

    const sim::Calendar before = board.rtc_calendar();
    const uint64_t t0 = board.now();
    const size_t idle_every = size > 0 ? data[0] % 16 : 0;
    const uint8_t *bytes = size > 0 ? data + 1 : data;
    const size_t count = size > 0 ? size - 1 : 0;
    const uint64_t byte_ns = watch->bluetooth()->byte_ns();
    size_t queued = 0;
    for (size_t i = 0; i < count && !board.halted(); i++) {
        // The phone honours the module's flow control: it waits while the buffer is full.
        while (link.room_to_watch() == 0 && !board.halted()) {
            board.run(byte_ns);
        }
        if (!link.send_to_watch(bytes[i]) && watch->bluetooth()->mode() == sim::Hc05::Mode::data) {
            fail("the module in data mode refused a byte from the connected phone");
        }
        queued++;
        if ((idle_every != 0 && queued == idle_every) || i + 1 == count) {
            board.run(queued * byte_ns + kIdleGap);
            queued = 0;
        }
    }
    if (!board.halted()) {
        board.run(kAfterwards);
    }
    if (board.halted()) {
        fail("the watch halted:", board.halt_reason());
    }
    link.attach(nullptr);

    const sim::Calendar after = board.rtc_calendar();
    if (!fuzzwatch::calendar_valid(after)) {
        fail("the calendar holds no valid time:", after.text());
    }
    const int64_t counted = fuzzwatch::calendar_seconds(before) +
                            static_cast<int64_t>((board.now() - t0) / sim::kNsPerSecond);
    const int64_t shift = fuzzwatch::calendar_seconds(after) - counted;
    if ((shift < -1 || shift > 1) && !carries_valid_set_time(bytes, count)) {
        fail("the calendar changed without a valid set-time frame:",
             before.text() + " -> " + after.text());
    }
    return 0;
}
