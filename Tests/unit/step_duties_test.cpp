// The accelerometer's duties in start-up and the loop: the start-up check that stops the watch,
// the FIFO burst on its interrupt, and the detection pass once 38 magnitudes wait.
#include "firmware_fixture.h"

#include "Display.h"

#include "ADXL345.h"

TEST_F(StartedWatch, AccelerometerThatFailsItsCheckStopsStartUp)
{
    struct Case {
        const char *name;
        bool present;
        uint8_t identity;
    };
    for (const Case c : {Case{"wrong identity", true, 0xE4}, Case{"absent", false, 0xE5}}) {
        wristsim::Scenario scenario;
        scenario.accelerometer.present = c.present;
        scenario.accelerometer.identity = c.identity;
        power_on(scenario);
        EXPECT_FALSE(board().run_task(App_Start)) << c.name;
        EXPECT_NE(board().halt_reason().find("Error_Handler"), std::string::npos) << c.name;
        EXPECT_EQ(board().console().find("DEBUG: ACCELEROMETER INITIALIZED"), std::string::npos)
            << c.name;
        EXPECT_NE(board().console().find("DEBUG: EEPROM INITIALIZED"), std::string::npos)
            << c.name << ": the log started before";
    }
}

TEST_F(StartedWatch, DetectionPassRunsFrom38WaitingMagnitudes)
{
    struct Case {
        uint8_t waiting;
        bool pass;
    };
    // On the status screen the refresh block keeps the flags, so the pass's own raise shows.
    DisplayStatus.status = DISP_STATSCREEN;
    for (const Case c : {Case{37, false}, Case{38, true}, Case{69, true}}) {
        data_ready.adxl_ready = 0;
        acc.length = c.waiting;
        acc.read_index = 0;
        RefreshDisplay.refresh_steps = 0;
        RefreshDisplay.refresh_status = 0;
        EXPECT_EQ(App_RunPass(), c.pass) << int(c.waiting);
        EXPECT_EQ(acc.length, c.pass ? c.waiting - 30 : c.waiting) << "one pass at most";
        EXPECT_EQ(acc.read_index, c.pass ? 30 : 0);
        EXPECT_EQ(RefreshDisplay.refresh_steps, c.pass ? 1 : 0);
        EXPECT_EQ(RefreshDisplay.refresh_status, c.pass ? 1 : 0);
    }
}

TEST_F(StartedWatch, WatermarkInterruptReadsOneBurstOf32)
{
    // Start-up drained the FIFO; 31 new samples raise INT1 about 0.62 s later.
    acc.length = 0;
    board().advance(700 * sim::kNsPerMs);
    ASSERT_EQ(data_ready.adxl_ready, 1);
    const std::string before = board().console();
    EXPECT_TRUE(App_RunPass());
    EXPECT_EQ(data_ready.adxl_ready, 0);
    EXPECT_EQ(acc.length, 32);
    EXPECT_EQ(board().console().substr(before.size()), "DEBUG: STEP NUM 0\r\n");
    EXPECT_FALSE(board().pin_level('B', 12)) << "an emptied FIFO releases INT1";
}

// A bus fault on the accelerometer for a second while the wearer walks: INT1 stays high while
// the FIFO holds its watermark, so the count goes on only if the loop reads the FIFO again.
TEST_F(StartedWatch, StepsAreCountedAfterAccelerometerBusFault)
{
    const uint64_t started = board().now(); // every start-up of the default watch takes as long
    auto walk_with = [&](std::vector<wristsim::BusFaultWindow> faults) {
        wristsim::Scenario scenario = without_phone();
        scenario.accelerometer.activity = {
            {wristsim::Activity::Kind::walk, started, started + 40 * sim::kNsPerSecond, 1.8}};
        scenario.accelerometer.faults = std::move(faults);
        start(scenario);
        board().run(40 * sim::kNsPerSecond);
        return acc.step_number;
    };
    const uint32_t unfaulted = walk_with({});
    ASSERT_GE(unfaulted, 36u) << "the detector counts at least half of the walk's 72 steps";
    const uint64_t from = started + 10 * sim::kNsPerSecond;
    for (const auto kind :
         {sim::I2cFault::Kind::Nack, sim::I2cFault::Kind::BusError, sim::I2cFault::Kind::Timeout}) {
        const uint32_t counted = walk_with({{kind, from, from + 1 * sim::kNsPerSecond}});
        // The fault and the full FIFO behind it cost a few seconds of walking at most.
        EXPECT_GE(counted + 8, unfaulted) << "kind " << int(kind);
        EXPECT_LE(counted, unfaulted + 2) << "kind " << int(kind);
    }
}
