// Interrupt routing as the firmware configures it: edges on the external lines, the order of the
// shared lines, the alarm's pre-emption and the tick's priority.
#include "firmware_fixture.h"

#include <cstring>

namespace {

// Zeroes the whole flag record, so a later check sees only what was raised after the call. The
// cast drops volatile, which memset does not accept.
void clear_flags()
{
    memset(const_cast<Data_ready *>(&data_ready), 0, sizeof data_ready);
}

} // namespace

TEST_F(StartedWatch, EdgesRaiseTheirFlagsOnlyInTheConfiguredDirection)
{
    struct Case {
        char port;
        int pin;
        bool idle, active; // the edge idle -> active is the one that interrupts
        // A pointer to member lets one loop body check a different flag for each line.
        volatile uint8_t Data_ready::*flag;
    };
    const Case cases[] = {
        {'A', 6, true, false, &Data_ready::max_ready},
        {'A', 11, true, false, &Data_ready::bat_ready},
        {'B', 0, false, true, &Data_ready::touch_ready},
        {'B', 12, false, true, &Data_ready::adxl_ready},
    };
    for (const Case &c : cases) {
        // Moving to the idle level may itself be an edge, so it gets time to be served before the
        // flags are cleared.
        board().drive_pin(c.port, c.pin, c.idle);
        board().advance(sim::kNsPerUs);
        clear_flags();
        board().drive_pin(c.port, c.pin, c.active);
        board().advance(sim::kNsPerUs);
        EXPECT_EQ(data_ready.*(c.flag), 1) << "idle -> active is missed " << c.port << c.pin;
        clear_flags();
        board().drive_pin(c.port, c.pin, c.idle);
        board().advance(sim::kNsPerUs);
        EXPECT_EQ(data_ready.*(c.flag), 0) << "active -> idle interrupts " << c.port << c.pin;
        board().release_pin(c.port, c.pin);
    }
}

TEST_F(StartedWatch, ChargerLineIsServedBeforeTheAccelerometerInOneEntry)
{
    board().drive_pin('A', 11, true);
    board().drive_pin('B', 12, false);
    clear_flags();
    __disable_irq(); // both edges arrive while the line's interrupt cannot be taken
    board().drive_pin('A', 11, false);
    board().drive_pin('B', 12, true);
    EXPECT_TRUE(board().exti_pending(11));
    EXPECT_TRUE(board().exti_pending(12));
    // The served list keeps growing, so its length now marks where this test's entries begin.
    const size_t served_before = board().exti_served().size();
    __enable_irq();
    board().advance(sim::kNsPerUs);

    const std::vector<int> served(board().exti_served().begin() + served_before,
                                  board().exti_served().end());
    EXPECT_EQ(served, (std::vector<int>{11, 12}));
    EXPECT_EQ(board().irq_entries(EXTI15_10_IRQn), 1u) << "both lines in one handler entry";
    EXPECT_EQ(data_ready.bat_ready, 1);
    EXPECT_EQ(data_ready.adxl_ready, 1);
}

TEST_F(StartedWatch, AlarmPreemptsAPriorityOneHandler)
{
    constexpr uint64_t kCalendarSecondNs = 998'400'000; // 39 936 cycles at 40 kHz
    const uint64_t before = board().rtc_alarm_callbacks();
    const uint64_t end = board().now() + 2500 * sim::kNsPerMs;
    const uint64_t next = board().rtc_next_second_ns();
    // One alarm at next, plus one for each whole calendar second left before end. With next 600 ms
    // away, 1900 ms remain and 1 + 1900 / 998.4 gives 2. The 2500 ms window outlasts a calendar
    // second, which keeps the unsigned subtraction from wrapping.
    const uint64_t due = 1 + (end - next) / kCalendarSecondNs;
    uint64_t inside = 0;
    board().run_in_handler(1, [&] {
        board().advance(2500 * sim::kNsPerMs);
        // Counted before the handler returns, so alarms held back until afterwards would not pass
        // for pre-emption.
        inside = board().rtc_alarm_callbacks() - before;
    });
    EXPECT_EQ(inside, due) << "the tick must run inside the less urgent handler";
}

TEST_F(StartedWatch, EqualPriorityWaitsForTheRunningHandler)
{
    board().drive_pin('B', 0, false); // from low, so the line below rises
    clear_flags();
    board().run_in_handler(1, [&] {
        board().drive_pin('B', 0, true); // touch line, priority 1 as well
        board().advance(10 * sim::kNsPerUs);
        EXPECT_EQ(data_ready.touch_ready, 0);
    });
    // The handler has returned, so the pending touch interrupt can now be taken.
    board().advance(sim::kNsPerUs);
    EXPECT_EQ(data_ready.touch_ready, 1);
}

TEST_F(StartedWatch, TickDoesNotAdvanceInsideAMoreUrgentHandler)
{
    const uint32_t start = HAL_GetTick();
    uint32_t inside_end = 0;
    // Priority 2 is enough to hold off the tick. A pending interrupt is a single bit, so 50 missed
    // milliseconds leave one tick to serve.
    board().run_in_handler(2, [&] {
        board().advance(50 * sim::kNsPerMs);
        inside_end = HAL_GetTick();
    });
    EXPECT_EQ(inside_end, start);
    board().advance(sim::kNsPerUs);
    EXPECT_EQ(HAL_GetTick(), start + 1) << "the missed milliseconds pend as one tick";
}

TEST_F(StartedWatch, WaitingOnTheTickInsideAHandlerIsAFirmwareFault)
{
    // HAL_Delay polls the tick, which cannot advance under a priority 1 handler, so the wait would
    // never end. run_task reports the resulting halt as false.
    EXPECT_FALSE(board().run_task([] { board().run_in_handler(1, [] { HAL_Delay(5); }); }));
    EXPECT_TRUE(board().halted());
    EXPECT_NE(board().halt_reason().find("fault"), std::string::npos) << board().halt_reason();
}

TEST_F(StartedWatch, DelayAtTaskLevelFollowsTheTick)
{
    const uint64_t t0 = board().now();
    const uint32_t tick0 = HAL_GetTick();
    HAL_Delay(20);
    // Unsigned subtraction stays right even if the tick counter wraps during the delay.
    EXPECT_GE(HAL_GetTick() - tick0, 20u);
    EXPECT_GE(board().now() - t0, 20 * sim::kNsPerMs);
    // HAL_Delay adds one tick so that a start partway through a millisecond still waits the full
    // time. A 20 ms request therefore takes up to about 21 ms, inside this bound.
    EXPECT_LE(board().now() - t0, 22 * sim::kNsPerMs);
}
