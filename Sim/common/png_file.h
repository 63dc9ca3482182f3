// One PNG writer for every picture the simulator saves (screen.png, screenshots, the window's).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sim {

// Writes an 8-bit RGB PNG of width x height; `row(y)` gives the 3 * width bytes of row y, valid
// until the next call. False with a message in `error` (if given) when the file cannot be
// opened or written.
bool write_rgb_png(const std::string &path, int width, int height,
                   const std::function<const uint8_t *(int y)> &row, std::string *error);

} // namespace sim
