// The pulse sensor's and the charger's duties in the loop: the FIFO read only on the
// almost-full status alone, the estimate once the buffer is full, one fault read per charger
// interrupt.
#include "firmware_fixture.h"

#include "Display.h"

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
    // On the status screen the refresh block keeps the flags, so the pass's own raise shows.
    DisplayStatus.status = DISP_STATSCREEN;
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

TEST_F(StartedWatch, FifoFoundJustFullIsDrainedAndInterruptsAgain)
{
    auto wait_for_interrupt = [this](uint64_t limit_ms) {
        for (uint64_t ms = 0; ms < limit_ms && !data_ready.max_ready; ms++) {
            board().advance(sim::kNsPerMs);
        }
        return data_ready.max_ready == 1;
    };
    ASSERT_TRUE(wait_for_interrupt(2000));
    (void)App_RunPass(); // served at once: the FIFO starts again from what is left
    ASSERT_TRUE(wait_for_interrupt(400));
    // 30 ms late: the sixteenth sample has filled the FIFO, none has been lost yet, so both
    // pointers are equal and the overflow counter is 0.
    board().advance(30 * sim::kNsPerMs);
    const int before = max.write_index;
    (void)App_RunPass();
    EXPECT_EQ((max.write_index - before + 240) % 240, 16);
    EXPECT_TRUE(wait_for_interrupt(400)) << "the almost-full interrupt comes again";
}

// The sensor holds its line low while a flag is pending and makes a falling edge only when a flag
// comes up on a clear status, so a flag left standing is an interrupt that never comes again.
TEST_F(StartedWatch, AlmostFullRaisedDuringTheFifoReadIsServed)
{
    auto wait_for_interrupt = [this](uint64_t limit_ms) {
        for (uint64_t ms = 0; ms < limit_ms && !data_ready.max_ready; ms++) {
            board().advance(sim::kNsPerMs);
        }
        return data_ready.max_ready == 1;
    };
    // Served late by 0 to 60 ms, a millisecond apart: from a FIFO of 15 to a full one that has lost
    // samples, at every phase of the 20 ms sample period. The longer reads see the next sample
    // arrive meanwhile.
    for (uint64_t late_ms = 0; late_ms <= 60; late_ms++) {
        ASSERT_TRUE(wait_for_interrupt(2000)) << "late by " << late_ms << " ms before";
        board().advance(late_ms * sim::kNsPerMs);
        (void)App_RunPass();
        const bool pending = !board().pin_level('A', 6);
        EXPECT_EQ(data_ready.max_ready, pending ? 1 : 0)
            << "late by " << late_ms << " ms: the line is " << (pending ? "low" : "high");
    }
    const uint8_t before = max.write_index;
    board().run(2 * sim::kNsPerSecond);
    EXPECT_GE((max.write_index - before + SAMPLE_SIZE) % SAMPLE_SIZE, 90) << "100 samples in 2 s";
}

// A bus fault on the sensor's bus for half a second, while it interrupts every 0.3 s: the heart
// rate goes on once the bus answers again.
TEST_F(StartedWatch, HeartRateResumesAfterPulseSensorBusFault)
{
    const uint64_t started = board().now(); // every start-up of the default watch takes as long
    for (const auto kind :
         {sim::I2cFault::Kind::Nack, sim::I2cFault::Kind::BusError, sim::I2cFault::Kind::Timeout}) {
        wristsim::Scenario scenario = without_phone();
        const uint64_t from = started + 2 * sim::kNsPerSecond;
        scenario.pulse_sensor.faults = {{kind, from, from + 500 * sim::kNsPerMs}};
        start(scenario);
        board().run(3 * sim::kNsPerSecond); // past the fault
        ASSERT_NE(board().console().find("ERROR: Cannot read from MAX Sensor."), std::string::npos)
            << "the fault hit a status read (kind " << int(kind) << ")";
        const uint16_t estimates = max.hourly_counter;
        board().run(10 * sim::kNsPerSecond); // a new estimate every 4.8 s
        EXPECT_GE(max.hourly_counter - estimates, 2) << "kind " << int(kind);
    }
}
