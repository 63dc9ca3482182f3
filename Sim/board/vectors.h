// The vector table of the simulated chip: the firmware's handlers, bound by their names.
#pragma once

#include <initializer_list>
#include <string>

namespace sim::detail {

using Handler = void (*)(void);

// Index = exception number (IRQn + 16). Null where the firmware links no handler.
Handler vector_handler(int index);
std::string vector_name(int index); // the IRQn name, e.g. "RTC_Alarm_IRQn"

// Name of the first function on the call stack below the frames named in `inner` (or
// "unknown"): who called the spinning fault loop.
std::string caller_below(std::initializer_list<const char *> inner);

} // namespace sim::detail
