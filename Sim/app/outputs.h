// What a wristsim run leaves behind: the console text and a JSON summary of the run.
#pragma once

#include "board/board.h"

#include <string>

namespace wristsim {

// summary.json: virtual_seconds, halted, halt_reason, rtc ("YY-MM-DD HH:MM:SS"), rtc_ticks
// (alarm A callbacks delivered), loop_passes.
std::string summary_json(const sim::Board &board);

// Writes DIR/console.txt and DIR/summary.json, creating DIR. Throws on an I/O failure.
void write_outputs(const std::string &dir, const sim::Board &board);

} // namespace wristsim
