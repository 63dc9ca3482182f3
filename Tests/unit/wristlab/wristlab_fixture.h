// What the wristlab tests share: the program run with its output captured, and a directory of
// the test's own for the CSV files it writes.
#pragma once

#include "scratch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class WristlabRun : public ::testing::Test {
  protected:
    testsupport::Outcome wristlab(const std::vector<std::string> &args) const
    {
        return testsupport::run_program(WRISTLAB, args);
    }
    std::string write_file(const std::string &name, const std::string &text) const
    {
        return dir_.write(name, text);
    }
    std::string temp_path(const std::string &name) const { return dir_.file(name); }

  private:
    testsupport::ScratchDir dir_;
};
