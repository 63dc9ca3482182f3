// The report wristsim prints at the end of a run: a few lines a person reads, computed from the
// run's summary (summary.json) and the host's own figures, with the outputs left in the
// directory. The console itself stays in console.txt.
#pragma once

#include "paced_run.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace wristsim {

struct RunFacts {
    double host_seconds = 0; // host time the run took
    // What the run was paced to real time for ("" for a batch run): "a peer on the phone's
    // pseudo-terminal", "the window", or both; and what the pacing achieved.
    std::string paced_for;
    PacedFigures paced;
    std::string out_dir;
    std::vector<std::string> outputs; // what the directory holds, as list_outputs gives it
};

// The files of `dir`, sorted by name; a directory is given as "NAME/ (N files)".
std::vector<std::string> list_outputs(const std::string &dir);

// A virtual time as hours, minutes and seconds: "3h05m00s", "42.5s".
std::string format_virtual_time(double seconds);

// A speed factor against real time: whole from 10 up ("600"), three figures below ("0.992").
std::string format_speed(double speed);

// The report's lines, each ending in a newline.
std::string format_report(const nlohmann::ordered_json &summary, const RunFacts &facts);

} // namespace wristsim
