#include "watch_harness.h"

#include "main.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

// The firmware's objects are built with their .data and .bss renamed, so the linker gathers them
// here and names their bounds.
extern "C" uint8_t __start_fw_data[], __stop_fw_data[], __start_fw_bss[], __stop_fw_bss[];

namespace fuzzwatch {
namespace {

std::vector<uint8_t> saved_data, saved_bss;

// The sections hold the sanitizer's red zones between the globals, so they are copied byte by
// byte without its checks, as the chip's start-up loop copies them.
__attribute__((no_sanitize("address"))) void copy_bytes(volatile uint8_t *to,
                                                        const volatile uint8_t *from, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        to[i] = from[i];
    }
}

std::vector<uint8_t> take(uint8_t *begin, uint8_t *end)
{
    std::vector<uint8_t> out(static_cast<size_t>(end - begin));
    copy_bytes(out.data(), begin, out.size());
    return out;
}

} // namespace

void firmware_memory_snapshot()
{
    saved_data = take(__start_fw_data, __stop_fw_data);
    saved_bss = take(__start_fw_bss, __stop_fw_bss);
}

void firmware_memory_reset()
{
    if (saved_data.size() != static_cast<size_t>(__stop_fw_data - __start_fw_data) ||
        saved_bss.size() != static_cast<size_t>(__stop_fw_bss - __start_fw_bss)) {
        fail("firmware memory reset before its snapshot");
    }
    copy_bytes(__start_fw_data, saved_data.data(), saved_data.size());
    copy_bytes(__start_fw_bss, saved_bss.data(), saved_bss.size());
}

wristsim::Scenario short_scenario(bool phone)
{
    wristsim::Scenario s;
    s.phone.present = phone;
    // The firmware drives the panel's bus all the same; only the model that turns the bytes into
    // a picture, which no target looks at, is left off (a fifth of each input's time).
    s.devices["panel"].present = false;
    return s;
}

std::unique_ptr<wristsim::Watch> power_on(const wristsim::Scenario &scenario)
{
    firmware_memory_reset();
    auto watch = std::make_unique<wristsim::Watch>(scenario);
    watch->power_on();
    return watch;
}

bool run_until_link_up(wristsim::Watch &watch, uint64_t limit_ns)
{
    constexpr uint64_t kStep = 20 * sim::kNsPerMs;
    sim::Board &board = watch.board();
    const uint64_t until = board.now() + limit_ns;
    while (board.now() < until && !board.halted()) {
        board.run(kStep);
        if (watch.bluetooth() != nullptr && watch.bluetooth()->mode() == sim::Hc05::Mode::data &&
            bt_restart_request == 0) {
            return true;
        }
    }
    return false;
}

namespace {

constexpr uint8_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

unsigned days_in(unsigned year, unsigned month)
{
    return kDaysInMonth[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
}

} // namespace

bool calendar_valid(const sim::Calendar &c)
{
    return c.year <= 99 && c.month >= 1 && c.month <= 12 && c.weekday >= 1 && c.weekday <= 7 &&
           c.hour <= 23 && c.minute <= 59 && c.second <= 59 && c.date >= 1 &&
           c.date <= days_in(c.year, c.month);
}

int64_t calendar_seconds(const sim::Calendar &c)
{
    int64_t days = 0;
    for (unsigned y = 0; y < c.year; y++) {
        days += y % 4 == 0 ? 366 : 365;
    }
    for (unsigned m = 1; m < c.month; m++) {
        days += days_in(c.year, m);
    }
    days += c.date - 1;
    return ((days * 24 + c.hour) * 60 + c.minute) * 60 + c.second;
}

void fail(const char *what, const std::string &detail)
{
    std::fprintf(sim::host_stderr(), "fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

} // namespace fuzzwatch
