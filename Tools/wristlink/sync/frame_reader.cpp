#include "frame_reader.h"

#include "sync_log.h"

namespace wristlink {

using linkproto::MsgType;

void FrameReader::reset()
{
    heard_ = false;
    unsettled_ = false;
    splitter_ = linkproto::StreamSplitter();
}

void FrameReader::drain(const OnChunk &on_chunk)
{
    // A chunk's handler may end the opening (a write that fails), which flushes this same
    // splitter: the loop simply finds nothing more.
    while (auto chunk = splitter_.next()) {
        on_chunk(*chunk);
    }
}

void FrameReader::feed(const std::vector<uint8_t> &bytes, Steady::time_point now,
                       const OnChunk &on_chunk)
{
    // A pause longer than the idle gap before these bytes ends whatever partial frame is held.
    if (unsettled_ && now - last_byte_ >= kIdleGap) {
        splitter_.idle();
    }
    last_byte_ = now;
    unsettled_ = true;
    splitter_.feed(bytes.data(), bytes.size());
    drain(on_chunk);
}

void FrameReader::settle(Steady::time_point now, const OnChunk &on_chunk)
{
    if (unsettled_ && now - last_byte_ >= kIdleGap) {
        unsettled_ = false;
        splitter_.idle();
        drain(on_chunk);
    }
}

void FrameReader::flush(const OnChunk &on_chunk)
{
    splitter_.idle();
    drain(on_chunk);
}

std::optional<linkproto::WatchFrame> FrameReader::decode(const Chunk &chunk)
{
    if (chunk.garbage) {
        return std::nullopt;
    }
    return linkproto::decode_watch_frame(chunk.bytes);
}

std::string FrameReader::describe_garbage(const std::vector<uint8_t> &bytes)
{
    const std::string what =
        std::to_string(bytes.size()) + " byte" + (bytes.size() == 1 ? "" : "s") + ": " + hex(bytes);
    switch (bytes.front()) {
    case static_cast<uint8_t>(MsgType::live):
        return "truncated live frame (" + what + ", a live frame has 5)";
    case static_cast<uint8_t>(MsgType::hourly):
        return "truncated or malformed hourly frame (" + what + ")";
    case static_cast<uint8_t>(MsgType::backlog):
        return "truncated or malformed backlog frame (" + what + ")";
    default:
        return "unknown frame type " + std::to_string(bytes.front()) + " (" + what + ")";
    }
}

} // namespace wristlink
