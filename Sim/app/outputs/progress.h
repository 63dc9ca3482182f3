// The progress line of a long run on the host's terminal: virtual time reached of the total, the
// speed against real time (and, paced, whether it holds the speed asked for) and the host time
// left, redrawn in place a few times a second once the
// run has taken a second, and cleared at the end. Host-side only: it reads the virtual clock and
// changes nothing the firmware or the outputs can see.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace wristsim {

class Progress {
  public:
    using HostClock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirstAfter{1000};
    static constexpr std::chrono::milliseconds kRedrawEvery{250};

    // Draws on `out` only when `enabled` (wristsim: standard error is a terminal).
    Progress(FILE *out, uint64_t total_ns, bool enabled);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // The virtual clock has reached now_ns; cheap enough to call after every loop pass.
    void update(uint64_t now_ns);
    // Removes the line (the destructor does it too).
    void finish();

    // A paced run: the speed asked for, which the line compares with the speed reached.
    void set_requested_speed(double speed) { requested_ = speed; }

    // The line for a run at now_ns of total_ns after `host_s` seconds of host time; with a
    // requested speed (paced runs) it says when the run falls short of it, and by how much.
    static std::string line(uint64_t now_ns, uint64_t total_ns, double host_s,
                            double requested = 0);

  private:
    FILE *out_;
    uint64_t total_ns_;
    bool enabled_;
    double requested_ = 0;
    HostClock::time_point start_;
    HostClock::time_point next_draw_;
    uint32_t calls_ = 0;
    size_t drawn_ = 0; // characters on the line now
};

} // namespace wristsim
