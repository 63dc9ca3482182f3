// What the fuzz targets that run the whole simulated watch share: the firmware's memory put back
// to its reset state before each input (the host keeps the firmware's globals across the board's
// resets, the chip's start-up code does not), a started watch, and the checks of its state.
#pragma once

#include "board/board.h"
#include "watch.h"

#include <cstdint>
#include <memory>

namespace fuzzwatch {

// Takes the firmware's initialised and zeroed data as they are now, at program start. Call once,
// from LLVMFuzzerInitialize, before any firmware code has run.
void firmware_memory_snapshot();
// Puts the firmware's data back to the snapshot, as a power-on reset of the chip would.
void firmware_memory_reset();

// A scenario for runs of a few virtual seconds: a wearer at rest, no panel model, no scripted
// phone unless `phone` (a target brings its own bytes).
wristsim::Scenario short_scenario(bool phone);

// Resets the firmware's memory, makes a watch of `scenario` and powers it on; the firmware has
// not run yet, so a target may still change the chips (an EEPROM image).
std::unique_ptr<wristsim::Watch> power_on(const wristsim::Scenario &scenario);

// Runs until the Bluetooth module is in data mode with no restart of it pending, at most
// `limit_ns` of virtual time. False when it did not get there (or the watch halted).
bool run_until_link_up(wristsim::Watch &watch, uint64_t limit_ns);

// The calendar holds a time the clock can count from: every field in range, the day within its
// month.
bool calendar_valid(const sim::Calendar &c);
// Seconds since 2000-01-01 00:00:00 of a valid calendar.
int64_t calendar_seconds(const sim::Calendar &c);

// Stops the fuzzer with a message on the host's standard error.
[[noreturn]] void fail(const char *what, const std::string &detail = {});

} // namespace fuzzwatch
