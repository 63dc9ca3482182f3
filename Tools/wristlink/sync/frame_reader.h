// The watch's bytes cut into frames. The watch ends a frame at an idle line, so a pause of more
// than the idle gap between bytes ends whatever partial frame is held, and so does the line
// falling quiet or the port going away. Each chunk is a frame or a run of bytes that no frame
// could take; the reader also remembers whether and when a well-formed frame was heard on this
// opening of the port.
#pragma once

#include "linkproto.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wristlink {

class FrameReader {
  public:
    using Steady = std::chrono::steady_clock;
    using Chunk = linkproto::StreamSplitter::Chunk;
    using OnChunk = std::function<void(const Chunk &)>;
    static constexpr auto kIdleGap = std::chrono::milliseconds(20);

    // A new opening of the port: nothing held, nothing heard.
    void reset();
    // Bytes that arrived at `now`; every chunk they complete goes to `on_chunk`.
    void feed(const std::vector<uint8_t> &bytes, Steady::time_point now, const OnChunk &on_chunk);
    // Ends a partial frame once the line has been idle for the gap since the last byte.
    void settle(Steady::time_point now, const OnChunk &on_chunk);
    // Ends whatever is held (the port went away mid-frame).
    void flush(const OnChunk &on_chunk);

    // A chunk that holds a well-formed frame was heard at `now`.
    void heard(Steady::time_point now)
    {
        heard_ = true;
        last_frame_ = now;
    }
    bool watch_heard() const { return heard_; }
    Steady::time_point last_frame() const { return last_frame_; }

    // The chunk's frame, or none for bytes no frame could take.
    static std::optional<linkproto::WatchFrame> decode(const Chunk &chunk);
    // What a run of bytes that no frame could take looks like.
    static std::string describe_garbage(const std::vector<uint8_t> &bytes);

  private:
    void drain(const OnChunk &on_chunk);

    linkproto::StreamSplitter splitter_;
    Steady::time_point last_byte_{};
    Steady::time_point last_frame_{};
    bool unsettled_ = false; // bytes came since the line was last idle
    bool heard_ = false;
};

} // namespace wristlink
