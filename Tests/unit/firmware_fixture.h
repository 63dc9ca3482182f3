// A freshly powered watch (board and chips of the default scenario, without the scenario's phone:
// a test brings its own) with the firmware's start-up sequence run on it.
#pragma once

#include "board/board.h"
#include "clockkeep.h"
#include "main.h"
#include "watch.h"

#include <gtest/gtest.h>

#include <memory>

class StartedWatch : public ::testing::Test {
  protected:
    void SetUp() override { start(without_phone()); }

    static wristsim::Scenario without_phone()
    {
        wristsim::Scenario scenario;
        scenario.phone.present = false;
        return scenario;
    }

    void start(const wristsim::Scenario &scenario)
    {
        watch_ = std::make_unique<wristsim::Watch>(scenario);
        watch_->power_on();
        ASSERT_TRUE(board().run_task(App_Start)) << board().halt_reason();
    }

    // Powers on a watch of the given scenario without running anything.
    void power_on(const wristsim::Scenario &scenario)
    {
        watch_ = std::make_unique<wristsim::Watch>(scenario);
        watch_->power_on();
    }

    static sim::Board &board() { return sim::Board::get(); }

    std::unique_ptr<wristsim::Watch> watch_;
};
