// Frames to the watch keep an idle line between them, and a repeated acknowledgement is not
// queued twice.
#include "out_queue.h"

#include <gtest/gtest.h>

namespace {

using wristlink::OutQueue;
using namespace std::chrono_literals;

TEST(OutQueue, EachFrameWaitsForTheLineTimeOfTheOneBefore)
{
    OutQueue q;
    const auto t0 = OutQueue::Clock::time_point{} + 1h;
    q.push({{0, 24, 5, 21, 2, 9, 59, 0}, "set_time", {}});
    q.push({{6}, "ack_backlog", {}});
    q.push({{3}, "ack_live", {}});
    ASSERT_TRUE(q.take(t0));
    // Eight characters at 9600 baud 8N1 take 8.3 ms; the next frame waits them out and 1 ms.
    EXPECT_FALSE(q.take(t0 + 9ms));
    EXPECT_FALSE(q.take(t0 + 9300us));
    const auto ack = q.take(t0 + 9400us);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->name, "ack_backlog");
    EXPECT_FALSE(q.take(t0 + 9400us + 2000us));
    EXPECT_TRUE(q.take(t0 + 9400us + 2100us));
    EXPECT_TRUE(q.empty());
    EXPECT_FALSE(q.take(t0 + 1s));
}

TEST(OutQueue, AFrameWithAPauseWaitsItAfterTheOneBefore)
{
    OutQueue q;
    const auto t0 = OutQueue::Clock::time_point{} + 1h;
    q.push({{3}, "ack_live", {}});
    q.push({{0, 24, 5, 21, 2, 9, 59, 0}, "set_time", {}, 100ms});
    ASSERT_TRUE(q.take(t0));
    // One character and the 1 ms gap, then the pause.
    EXPECT_EQ(q.next_at(), t0 + 1042us + 1ms + 100ms);
    EXPECT_FALSE(q.take(t0 + 3ms));
    EXPECT_FALSE(q.take(t0 + 101ms));
    const auto set = q.take(t0 + 102100us);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->name, "set_time");
}

TEST(OutQueue, TellsWhatWaits)
{
    OutQueue q;
    q.push({{6}, "ack_backlog", {}});
    EXPECT_TRUE(q.waiting({6}));
    EXPECT_FALSE(q.waiting({4}));
    ASSERT_TRUE(q.take(OutQueue::Clock::now()));
    EXPECT_FALSE(q.waiting({6}));
}

} // namespace
