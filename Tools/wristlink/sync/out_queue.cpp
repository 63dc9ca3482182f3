/*
 * Hands out frames first in, first out, each only when the line has had time to carry the one
 * before.
 */
#include "out_queue.h"

namespace wristlink {

bool OutQueue::waiting(const std::vector<uint8_t> &bytes) const
{
    for (const Frame &f : frames_) {
        if (f.bytes == bytes) {
            return true;
        }
    }
    return false;
}

std::optional<OutQueue::Frame> OutQueue::take(Clock::time_point now)
{
    if (frames_.empty() || now < next_at()) {
        return std::nullopt;
    }
    Frame f = std::move(frames_.front());
    frames_.pop_front();
    // A one-byte frame holds the next back 1042 us + 1 ms = 2.042 ms.
    next_ = now + kByteTime * static_cast<int>(f.bytes.size()) + kFrameGap;
    return f;
}

} // namespace wristlink
