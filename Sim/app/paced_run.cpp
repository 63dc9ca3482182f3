#include "paced_run.h"

#include <algorithm>

namespace wristsim {

namespace {

// Virtual time moves in steps shorter than a character at the link rate, so a peer's bytes enter
// the watch close to when they were written.
constexpr uint64_t kSliceNs = 1'000'000;
// With several peers the wait goes round them in turns this short, so none waits on another.
constexpr std::chrono::nanoseconds kShareNs{1'000'000};
// How long a paused run waits on its peers between looks at the pacing.
constexpr std::chrono::nanoseconds kPausedNs{10'000'000};

} // namespace

double PacedFigures::short_percent() const
{
    return held() || requested_virtual_s <= 0 ? 0.0
                                              : 100.0 * (1.0 - virtual_s / requested_virtual_s);
}

PacedFigures run_paced(const std::function<void(uint64_t)> &run_slice,
                       const std::function<uint64_t()> &now, const std::function<bool()> &halted,
                       const std::vector<PacedPeer *> &peers, uint64_t duration_ns, Pacing &pacing,
                       const volatile std::sig_atomic_t &stop)
{
    using steady = std::chrono::steady_clock;
    const uint64_t end = now() + duration_ns;
    auto ended = [&] { return now() >= end || halted() || stop != 0 || pacing.quit; };
    auto serve = [&] {
        for (PacedPeer *peer : peers) {
            peer->service();
        }
    };
    auto wait_all = [&](std::chrono::nanoseconds left) {
        const auto share = peers.size() == 1 ? left : std::min(left, kShareNs);
        for (PacedPeer *peer : peers) {
            peer->wait(share);
        }
    };
    // Real time is measured from an anchor, set again whenever the speed changes or a pause ends,
    // so neither makes the run race to catch up.
    steady::time_point real_start = steady::now();
    uint64_t virtual_start = now();
    double anchored_speed = pacing.speed;
    PacedFigures figures;
    // Each stretch at one speed is accounted when it ends.
    auto account = [&] {
        if (anchored_speed <= 0.0) {
            return;
        }
        const double host = std::chrono::duration<double>(steady::now() - real_start).count();
        figures.host_s += host;
        figures.virtual_s += static_cast<double>(now() - virtual_start) / 1e9;
        figures.requested_virtual_s += host * anchored_speed;
    };
    while (!ended()) {
        serve();
        if (pacing.paused) {
            account();
            while (pacing.paused && stop == 0 && !pacing.quit) {
                wait_all(kPausedNs);
            }
            anchored_speed = 0.0; // anchor again below
            continue;
        }
        if (pacing.speed != anchored_speed) {
            account();
            real_start = steady::now();
            virtual_start = now();
            anchored_speed = pacing.speed;
        }
        run_slice(std::min(kSliceNs, end - now()));
        const auto due =
            real_start + std::chrono::nanoseconds(static_cast<int64_t>(
                             static_cast<double>(now() - virtual_start) / anchored_speed));
        for (auto left = due - steady::now(); left > steady::duration::zero() && stop == 0 &&
                                              !pacing.quit && pacing.speed == anchored_speed;
             left = due - steady::now()) {
            wait_all(std::chrono::duration_cast<std::chrono::nanoseconds>(left));
        }
    }
    account();
    serve();
    return figures;
}

} // namespace wristsim
