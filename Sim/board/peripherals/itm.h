// The ITM's stimulus port 0 as the board's console: the text the firmware writes through it since
// reset, all of it or its tail, and a sink that sees every character as it is written. The board
// owns the one instance (Board::itm()); the firmware reaches it through ITM_SendChar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace sim {

class ItmConsole {
  public:
    // Power-on: the text cleared. The limit and the sink are host attachments and stay.
    void reset()
    {
        text_.clear();
        bytes_ = 0;
    }
    // One character the firmware wrote with the port enabled.
    void put(char ch);

    const std::string &text() const { return text_; }
    uint64_t bytes() const { return bytes_; } // every character since reset
    // Keeps only the last `bytes` characters in text() (at most about twice that in memory).
    void set_limit(size_t bytes) { limit_ = bytes; }
    size_t limit() const { return limit_; }
    void set_sink(std::function<void(char)> sink) { sink_ = std::move(sink); }
    const std::function<void(char)> &sink() const { return sink_; }

  private:
    std::string text_;
    uint64_t bytes_ = 0;
    size_t limit_ = SIZE_MAX;
    std::function<void(char)> sink_;
};

} // namespace sim
