// A freshly reset board with the firmware's start-up sequence run on it.
#pragma once

#include "board/board.h"
#include "clockkeep.h"
#include "main.h"

#include <gtest/gtest.h>

class StartedWatch : public ::testing::Test {
  protected:
    void SetUp() override { start(sim::BoardConfig{}); }

    void start(const sim::BoardConfig &config)
    {
        board().reset(config);
        ASSERT_TRUE(board().run_task(App_Start)) << board().halt_reason();
    }

    static sim::Board &board() { return sim::Board::get(); }
};
