// The paced run of wristsim: virtual time kept to real time (times a speed) while peers outside
// the simulator are attached, the phone's pseudo-terminal and the window. Between slices of
// virtual time each peer is served; while the run is ahead of real time the loop waits on them,
// so their input enters the watch close to when it came.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <vector>

namespace wristsim {

class PacedPeer {
  public:
    virtual ~PacedPeer() = default;
    // Takes what the peer has for the watch, without waiting.
    virtual void service() = 0;
    // Like service(), but waits up to `timeout` for the peer to do something first.
    virtual void wait(std::chrono::nanoseconds timeout) = 0;
};

// How the paced run goes; a peer (the window's keys) may change it while it runs.
struct Pacing {
    double speed = 1.0;  // times real time
    bool paused = false; // virtual time stands still; the peers are still served
    bool quit = false;   // the run ends before its next slice
};

// What a paced run achieved while it was not paused: the virtual time it covered, the host time
// that took, and the virtual time the requested speed (or speeds, as a peer changed it) asked
// for in that host time. A run that the host cannot keep up with covers less than it was asked.
struct PacedFigures {
    // Reaching this share of the requested speed counts as holding it: a run behind its due time
    // catches up, so only a host too slow for the speed ends further behind.
    static constexpr double kHeldShare = 0.97;
    double virtual_s = 0;
    double host_s = 0;
    double requested_virtual_s = 0;
    double reached() const { return host_s > 0 ? virtual_s / host_s : 0.0; }
    double requested() const { return host_s > 0 ? requested_virtual_s / host_s : 0.0; }
    bool held() const { return virtual_s >= kHeldShare * requested_virtual_s; }
    // How far short of the requested speed the run stayed, in per cent (0 when held).
    double short_percent() const;
};

// Runs the watch for `duration_ns` of virtual time as `pacing` says, serving `peers`. Stops early
// when the watch halts, `pacing.quit` is set or `stop` becomes non-zero (a signal handler sets
// it). `run_slice` advances the watch's virtual time by the given step.
PacedFigures run_paced(const std::function<void(uint64_t)> &run_slice,
                       const std::function<uint64_t()> &now, const std::function<bool()> &halted,
                       const std::vector<PacedPeer *> &peers, uint64_t duration_ns, Pacing &pacing,
                       const volatile std::sig_atomic_t &stop);

} // namespace wristsim
