// The frames waiting to go to the watch. The watch ends a frame at an idle line, so two frames
// written back to back would reach it as one: each frame waits until the one before it has left
// the far end's serial port at 9600 baud (10 bits a character), and a millisecond more.
// Acknowledgements carry no record, so a second one for a repeated frame, queued while the first
// still waits its turn, would confirm whatever the watch sends next; it is not queued.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace wristlink {

class OutQueue {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kByteTime = std::chrono::microseconds(1042);
    static constexpr auto kFrameGap = std::chrono::milliseconds(1);

    struct Frame {
        std::vector<uint8_t> bytes;
        std::string name;
        nlohmann::json extra; // fields for the log
        // How much longer than the gap this frame waits after the one before it.
        Clock::duration pause{};
    };

    void push(Frame f) { frames_.push_back(std::move(f)); }
    // Whether these exact bytes wait in the queue.
    bool waiting(const std::vector<uint8_t> &bytes) const;
    // The next frame if its turn has come at `now`; it leaves the queue, and the one after it
    // waits for its time on the line.
    std::optional<Frame> take(Clock::time_point now);
    // When the next frame may go (the time point of the last one's end, or earlier).
    Clock::time_point next_at() const
    {
        return frames_.empty() ? next_ : next_ + frames_.front().pause;
    }
    bool empty() const { return frames_.empty(); }
    void clear() { frames_.clear(); }

  private:
    std::deque<Frame> frames_;
    Clock::time_point next_{};
};

} // namespace wristlink
