// Fuzz target: scenario files. Any text must be read or refused with a ScenarioError, never crash,
// hang or read out of bounds.
#include "scenario.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        (void)wristsim::parse_scenario(text, "fuzz", "/nonexistent");
    } catch (const wristsim::ScenarioError &) {
    }
    return 0;
}
