// The pulse sensor's and the charger's duties in the loop: the FIFO read only on the
// almost-full status alone, the estimate once the buffer is full, one fault read per charger
// interrupt.
#include "firmware_fixture.h"

#include "MAX30100.h"
#include "power.h"

TEST_F(StartedWatch, FifoIsReadOnlyWhenAlmostFullIsTheOnlyStatus)
{
    struct Case {
        const char *name;
        uint8_t enable; // interrupt sources enabled on the sensor
        bool fifo_read;
    };
    const Case cases[] = {
        {"almost full alone (0x80)", MAX30100_INT_A_FULL, true},
        {"with heart-rate ready (0xA0)", MAX30100_INT_A_FULL | MAX30100_INT_HR_RDY, false},
    };
    for (const Case &c : cases) {
        start(without_phone());
        uint8_t enable = c.enable;
        ASSERT_EQ(MAX30100_WriteRegister(&max, MAX30100_REG_INT_ENABLE, &enable), HAL_OK);
        // The loop comes late: 20 samples have arrived, so the FIFO is full and has lost some;
        // it must still be drained.
        board().advance(400 * sim::kNsPerMs);
        ASSERT_EQ(data_ready.max_ready, 1) << c.name;
        const uint8_t before = max.write_index;
        EXPECT_TRUE(App_RunPass());
        EXPECT_EQ(data_ready.max_ready, 0) << c.name;
        EXPECT_EQ(max.write_index != before, c.fifo_read) << c.name;
    }
}

TEST_F(StartedWatch, FullBufferGivesOneEstimateAndItsRedraw)
{
    board().run(6 * sim::kNsPerSecond); // 240 samples at 50 per second, and a little more
    EXPECT_GT(max.heart_rate, 0.0f);
    EXPECT_EQ(max.of, 0) << "the loop hands the buffer back";
    EXPECT_EQ(RefreshDisplay.refresh_bpm, 1);
    EXPECT_EQ(max.hourly_counter, 1u);
}

TEST_F(StartedWatch, ChargerFaultIsReadOnceAndNothingElseMoves)
{
    wristsim::Scenario scenario;
    scenario.charger.events = {{board().now() + 2 * sim::kNsPerSecond, 0x08}};
    start(scenario);
    board().run(1 * sim::kNsPerSecond);
    const auto before = watch_->summary();
    EXPECT_EQ(before["charger_fault_reads"], 0);
    board().run(3 * sim::kNsPerSecond);
    const auto after = watch_->summary();
    EXPECT_EQ(after["charger_fault_reads"], 1);
    EXPECT_EQ(data_ready.bat_ready, 0);
    EXPECT_FALSE(board().halted());
}
