// The NVIC: pre-emption by strictly more urgent priorities only, PRIMASK, nesting order,
// priority grouping and the default handler.
#include "board_fixture.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

// Interrupts whose firmware handlers only look at an idle peripheral.
constexpr IRQn_Type kQuietA = USART2_IRQn;
constexpr IRQn_Type kQuietB = I2C2_EV_IRQn;
constexpr IRQn_Type kQuietC = DMA1_Channel5_IRQn;

struct Entry {
    IRQn_Type irq;
    size_t depth;
    bool operator==(const Entry &o) const { return irq == o.irq && depth == o.depth; }
};

class NvicTest : public BoardTest {
  protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
        board().set_interrupt_observer([this](IRQn_Type irq, size_t depth) {
            entries_.push_back({irq, depth});
        });
    }
    void TearDown() override { board().set_interrupt_observer(nullptr); }

    static void arm(IRQn_Type irq, uint32_t priority)
    {
        HAL_NVIC_SetPriority(irq, priority, 0);
        HAL_NVIC_EnableIRQ(irq);
    }

    std::vector<Entry> entries_;
};

} // namespace

TEST_F(NvicTest, PendingInterruptIsTakenOnlyWhenStrictlyMoreUrgent)
{
    struct Case {
        uint32_t running; // priority of the running handler; 256 = thread level
        bool primask;
        uint32_t incoming; // priority of the interrupt that becomes pending
        bool taken_inside;
    };
    const Case cases[] = {
        {256, false, 15, true}, {5, false, 4, true},   {5, false, 5, false},
        {5, false, 6, false},   {256, true, 0, false}, {0, false, 0, false},
    };
    for (const Case &c : cases) {
        board().reset();
        HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
        arm(kQuietA, c.incoming);
        bool inside = false;
        auto body = [&] {
            if (c.primask) {
                __disable_irq();
            }
            board().set_pending(kQuietA);
            (void)__get_PRIMASK(); // a pre-emption point
            inside = !board().is_pending(kQuietA);
            if (c.primask) {
                __enable_irq();
            }
        };
        if (c.running == 256) {
            body();
        } else {
            board().run_in_handler(c.running, body);
        }
        EXPECT_EQ(inside, c.taken_inside) << c.running << " vs " << c.incoming;
        EXPECT_FALSE(board().is_pending(kQuietA)) << "taken once the way is clear";
        EXPECT_EQ(board().irq_entries(kQuietA), 1u);
    }
}

TEST_F(NvicTest, DisabledInterruptStaysPendingUntilEnabled)
{
    HAL_NVIC_SetPriority(kQuietA, 3, 0);
    board().set_pending(kQuietA);
    board().advance(sim::kNsPerUs);
    EXPECT_TRUE(board().is_pending(kQuietA));
    HAL_NVIC_EnableIRQ(kQuietA); // taken right after the enable
    EXPECT_FALSE(board().is_pending(kQuietA));
    EXPECT_EQ(board().irq_entries(kQuietA), 1u);
}

TEST_F(NvicTest, MostUrgentFirstAndNestedInsideLessUrgent)
{
    arm(kQuietA, 3);
    arm(kQuietB, 1);
    arm(kQuietC, 2);
    board().run_in_handler(4, [&] {
        __disable_irq();
        board().set_pending(kQuietA);
        board().set_pending(kQuietB);
        board().set_pending(kQuietC);
        __enable_irq();
    });
    // All three pend together at depth 2 (inside the priority-4 body), one after the other.
    const std::vector<Entry> expected = {{kQuietB, 2}, {kQuietC, 2}, {kQuietA, 2}};
    EXPECT_EQ(entries_, expected);
}

TEST_F(NvicTest, GroupingDecidesWhichBitsPreempt)
{
    // Group 2: two bits of pre-emption, two of sub-priority.
    HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_2);
    HAL_NVIC_SetPriority(kQuietA, 1, 3);
    EXPECT_EQ(board().priority(kQuietA), 0x7u) << "encoded as the firmware set it";
    HAL_NVIC_EnableIRQ(kQuietA);
    bool inside = true;
    board().run_in_handler(0x4, [&] { // pre-emption level 1, sub-priority 0
        board().set_pending(kQuietA);
        (void)__get_PRIMASK();
        inside = !board().is_pending(kQuietA);
    });
    EXPECT_FALSE(inside) << "same pre-emption group: the sub-priority does not pre-empt";
    EXPECT_EQ(board().irq_entries(kQuietA), 1u);
}

// A request raised by the firmware's own call (SPI2's transmit interrupt, enabled with room in
// the FIFO) is entered inside that call when it wins against the current level, whatever else is
// pending; otherwise it waits, and is taken once the way is clear.
TEST_F(NvicTest, RequestRaisedByACallIsEnteredInItOnlyWhenItWins)
{
    struct Case {
        uint32_t grouping;
        uint32_t running; // priority of the running handler; 256 = thread level
        bool primask;
        uint32_t spi_preempt, spi_sub; // SPI2's priority as the firmware sets it
        bool other_blocked;            // a less urgent interrupt waits, pending and enabled
        bool entered_in_call;
    };
    const Case cases[] = {
        {NVIC_PRIORITYGROUP_4, 256, false, 15, 0, false, true},
        {NVIC_PRIORITYGROUP_4, 256, true, 0, 0, false, false},
        {NVIC_PRIORITYGROUP_4, 5, false, 4, 0, false, true},
        {NVIC_PRIORITYGROUP_4, 5, false, 5, 0, false, false},
        {NVIC_PRIORITYGROUP_4, 5, false, 2, 0, true, true},
        {NVIC_PRIORITYGROUP_4, 5, false, 9, 0, true, false},
        // Two bits of pre-emption: a handler at 0x4 is level 1, sub-priority 0.
        {NVIC_PRIORITYGROUP_2, 0x4, false, 1, 1, false, false},
        {NVIC_PRIORITYGROUP_2, 0x4, false, 0, 3, false, true},
    };
    for (const Case &c : cases) {
        board().reset();
        HAL_NVIC_SetPriorityGrouping(c.grouping);
        LL_SPI_Enable(SPI2); // its FIFO empty: the request holds as soon as TXEIE is set
        HAL_NVIC_SetPriority(SPI2_IRQn, c.spi_preempt, c.spi_sub);
        HAL_NVIC_EnableIRQ(SPI2_IRQn);
        HAL_NVIC_SetPriority(kQuietA, c.grouping == NVIC_PRIORITYGROUP_4 ? 7 : 2, 0);
        HAL_NVIC_EnableIRQ(kQuietA);
        entries_.clear();
        bool entered = false;
        auto body = [&] {
            if (c.other_blocked) {
                board().set_pending(kQuietA);
            }
            if (c.primask) {
                __disable_irq();
            }
            LL_SPI_EnableIT_TXE(SPI2);
            entered = board().irq_entries(SPI2_IRQn) == 1;
            if (c.primask) {
                __enable_irq();
            }
        };
        const size_t depth = c.running == 256 ? 1 : 2;
        if (c.running == 256) {
            body();
        } else {
            board().run_in_handler(c.running, body);
        }
        EXPECT_EQ(entered, c.entered_in_call) << c.running << " vs " << c.spi_preempt;
        EXPECT_EQ(board().irq_entries(SPI2_IRQn), 1u) << "taken once the way is clear";
        EXPECT_FALSE(board().is_pending(SPI2_IRQn));
        EXPECT_FALSE(board().spi2().txe_interrupt_enabled()) << "the handler sent the byte";
        const auto spi = std::find_if(entries_.begin(), entries_.end(),
                                      [](const Entry &e) { return e.irq == SPI2_IRQn; });
        ASSERT_NE(spi, entries_.end());
        EXPECT_EQ(spi->depth, c.entered_in_call ? depth : 1)
            << c.running << " vs " << c.spi_preempt;
        EXPECT_EQ(board().irq_entries(kQuietA), c.other_blocked ? 1u : 0u);
    }
}

TEST_F(NvicTest, InterruptWithoutHandlerStopsAtTheDefaultHandler)
{
    arm(FPU_IRQn, 5);
    EXPECT_FALSE(board().run_task([] {
        sim::Board::get().set_pending(FPU_IRQn);
        sim::Board::get().advance(0);
    }));
    EXPECT_EQ(board().halt_reason(), "unhandled interrupt FPU_IRQn (Default_Handler)");
}

// SPI2's transmit request raised at thread level is entered by a short way that keeps none of
// the return's state; with an interrupt observer attached the same request takes the general
// entry. Both must show the same inside the handler (events falling due in its first charge) and
// after it: the handler active at its priority, an interrupt the handler's time made pending
// taken inside it when more urgent and after it otherwise, and the thread level back when the
// watch halts inside it.
TEST_F(NvicTest, RequestEnteredFromThreadLevelShowsWhatTheGeneralEntryShows)
{
    enum class Inside { Look, PendMoreUrgent, PendLessUrgent, Halt };
    struct Seen {
        bool active_inside = false;
        uint32_t exec_inside = 0;
        uint64_t other_inside = 0; // the pended interrupt's entries by the handler's next event
        bool halted = false;
        bool active_after = true;
        uint32_t exec_after = 0;
        uint64_t other_after = 0, spi_after = 0;
        auto tied() const
        {
            return std::tie(active_inside, exec_inside, other_inside, halted, active_after,
                            exec_after, other_after, spi_after);
        }
        bool operator==(const Seen &o) const { return tied() == o.tied(); }
    };
    const auto run = [this](Inside what, bool observed) {
        board().reset();
        HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
        LL_SPI_Enable(SPI2);
        arm(SPI2_IRQn, 5);
        const IRQn_Type other = what == Inside::PendMoreUrgent ? kQuietB : kQuietA;
        arm(other, what == Inside::PendMoreUrgent ? 2 : 7);
        if (!observed) {
            board().set_interrupt_observer(nullptr);
        }
        Seen s;
        // The handler starts once the enable's own part of the path has been charged.
        const uint64_t hz = SystemCoreClock;
        const uint64_t inside =
            board().now() + (sim::PanelPathCycles::kPost * sim::kNsPerSecond + hz - 1) / hz + 1;
        board().schedule(inside, [&] {
            s.active_inside = board().is_active(SPI2_IRQn);
            s.exec_inside = board().execution_priority();
            if (what == Inside::PendMoreUrgent || what == Inside::PendLessUrgent) {
                board().set_pending(other);
            }
            if (what == Inside::Halt) {
                board().halt("stopped inside the handler");
            }
        });
        board().schedule(inside + 1, [&] { s.other_inside = board().irq_entries(other); });
        s.halted = !board().run_task([] { LL_SPI_EnableIT_TXE(SPI2); });
        s.active_after = board().is_active(SPI2_IRQn);
        s.exec_after = board().execution_priority();
        s.other_after = board().irq_entries(other);
        s.spi_after = board().irq_entries(SPI2_IRQn);
        board().reset(); // no event of this run left to fall due later (a halt leaves the second)
        return s;
    };
    struct Case {
        Inside what;
        uint64_t other_inside, other_after;
        bool halted;
    };
    const Case cases[] = {{Inside::Look, 0, 0, false},
                          {Inside::PendMoreUrgent, 1, 1, false},
                          {Inside::PendLessUrgent, 0, 1, false},
                          {Inside::Halt, 0, 0, true}};
    for (const Case &c : cases) {
        const Seen fast = run(c.what, false);
        const Seen general = run(c.what, true);
        const int n = static_cast<int>(c.what);
        EXPECT_EQ(fast, general) << n;
        EXPECT_TRUE(fast.active_inside) << n;
        EXPECT_EQ(fast.exec_inside, 5u) << n;
        EXPECT_EQ(fast.other_inside, c.other_inside) << n;
        EXPECT_EQ(fast.other_after, c.other_after) << n;
        EXPECT_EQ(fast.halted, c.halted) << n;
        EXPECT_FALSE(fast.active_after) << n;
        EXPECT_EQ(fast.exec_after, 256u) << n;
        EXPECT_EQ(fast.spi_after, 1u) << n;
    }
}
