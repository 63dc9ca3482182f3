// The NVIC: pre-emption by strictly more urgent priorities only, PRIMASK, nesting order,
// priority grouping and the default handler.
#include "board_fixture.h"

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

TEST_F(NvicTest, InterruptWithoutHandlerStopsAtTheDefaultHandler)
{
    arm(FPU_IRQn, 5);
    EXPECT_FALSE(board().run_task([] {
        sim::Board::get().set_pending(FPU_IRQn);
        sim::Board::get().advance(0);
    }));
    EXPECT_EQ(board().halt_reason(), "unhandled interrupt FPU_IRQn (Default_Handler)");
}
