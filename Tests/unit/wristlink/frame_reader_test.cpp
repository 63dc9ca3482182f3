// The watch's bytes cut into frames on the idle gap, on a clock the test sets: a frame split over
// two reads is one frame when the pause between them is shorter than the gap, and garbage when it
// is as long; a partial frame is given up once the line stays idle for the gap, or at a loss.
#include "frame_reader.h"
#include "sync_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using wristlink::FrameReader;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

const Bytes kLive = linkproto::encode_watch_frame(linkproto::LiveFrame{0, 1234, 72});

struct Seen {
    std::vector<FrameReader::Chunk> chunks;
    FrameReader::OnChunk sink()
    {
        return [this](const FrameReader::Chunk &c) { chunks.push_back(c); };
    }
};

TEST(FrameReader, APauseOfTheIdleGapEndsAPartialFrame)
{
    const Bytes head(kLive.begin(), kLive.begin() + 3), tail(kLive.begin() + 3, kLive.end());
    struct Case {
        const char *name;
        FrameReader::Steady::duration pause;
        bool one_frame;
    };
    for (const Case &c : {Case{"within the gap", 19ms, true}, Case{"the gap", 20ms, false},
                          Case{"longer", 200ms, false}}) {
        SCOPED_TRACE(c.name);
        FrameReader reader;
        Seen seen;
        const auto t0 = FrameReader::Steady::time_point{} + 1h;
        reader.feed(head, t0, seen.sink());
        EXPECT_TRUE(seen.chunks.empty());
        reader.feed(tail, t0 + c.pause, seen.sink());
        reader.flush(seen.sink());
        ASSERT_FALSE(seen.chunks.empty());
        if (c.one_frame) {
            ASSERT_EQ(seen.chunks.size(), 1u);
            EXPECT_TRUE(FrameReader::decode(seen.chunks[0]));
        } else {
            EXPECT_TRUE(seen.chunks[0].garbage);
            EXPECT_EQ(seen.chunks[0].bytes, head);
            for (const auto &chunk : seen.chunks) {
                EXPECT_FALSE(FrameReader::decode(chunk));
            }
        }
    }
}

TEST(FrameReader, AnIdleLineOrALossGivesUpWhatIsHeld)
{
    const Bytes head(kLive.begin(), kLive.begin() + 3);
    const auto t0 = FrameReader::Steady::time_point{} + 1h;
    FrameReader reader;
    Seen seen;
    reader.feed(head, t0, seen.sink());
    reader.settle(t0 + 19ms, seen.sink());
    EXPECT_TRUE(seen.chunks.empty());
    reader.settle(t0 + 20ms, seen.sink());
    ASSERT_EQ(seen.chunks.size(), 1u);
    EXPECT_TRUE(seen.chunks[0].garbage);
    EXPECT_EQ(FrameReader::describe_garbage(seen.chunks[0].bytes),
              "truncated live frame (3 bytes: " + wristlink::hex(head) + ", a live frame has 5)");

    // Cut short by the port going away.
    reader.feed(head, t0 + 1s, seen.sink());
    reader.flush(seen.sink());
    ASSERT_EQ(seen.chunks.size(), 2u);
    EXPECT_EQ(seen.chunks[1].bytes, head);

    // A new opening holds nothing and has heard nothing.
    reader.heard(t0 + 2s);
    EXPECT_TRUE(reader.watch_heard());
    reader.feed(head, t0 + 3s, seen.sink());
    reader.reset();
    EXPECT_FALSE(reader.watch_heard());
    reader.flush(seen.sink());
    EXPECT_EQ(seen.chunks.size(), 2u);
}

} // namespace
