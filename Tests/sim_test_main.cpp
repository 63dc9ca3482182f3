// GoogleTest reports through printf, which the board routes to the firmware's console: echo the
// console to the host's terminal so the reports stay visible.
#include "board/board.h"

#include <gtest/gtest.h>

namespace {

class ConsoleEcho : public ::testing::Environment {
  public:
    void SetUp() override
    {
        sim::Board::get().set_console_sink([](char c) { std::fputc(c, sim::host_stdout()); });
    }
};

const auto *const kEcho = ::testing::AddGlobalTestEnvironment(new ConsoleEcho);

} // namespace
