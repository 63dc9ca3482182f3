// What the chip models that sample on their own clock into a FIFO share: the sampling phase
// (sample n falls at phase_start + n * period, n >= 1) and the one event that wakes the model when
// an enabled interrupt could change state, so that samples are otherwise produced lazily, when the
// bus touches the chip.
#pragma once

#include "device_env.h"

#include <cstdint>
#include <limits>

namespace sim {

class SampledFifo {
  protected:
    static constexpr uint64_t kNoSample = std::numeric_limits<uint64_t>::max();

    explicit SampledFifo(DeviceEnv &env) : env_(env) {}

    // Moves the wake-up event to the instant of the `samples_needed`-th sample from the next one
    // (kNoSample: no wake-up). The event marks the interrupts stale and calls `wake`, which
    // catches up with the samples and updates the interrupt line.
    template <class Wake> void schedule_wake(uint64_t samples_needed, uint64_t period_ns, Wake wake)
    {
        const uint64_t at = samples_needed == kNoSample
                                ? kNoSample
                                : phase_start_ns_ + (next_index_ + samples_needed - 1) * period_ns;
        if (at == event_at_ && event_ != 0) {
            return;
        }
        event_at_ = at;
        if (event_ != 0 && at != kNoSample) {
            const DeviceEnv::EventId moved = env_.reschedule(event_, at);
            if (moved != 0) {
                event_ = moved;
                return;
            }
        }
        if (event_ != 0) {
            env_.cancel(event_);
            event_ = 0;
        }
        if (at != kNoSample) {
            event_ = env_.schedule(at, [this, wake] {
                event_ = 0;
                interrupts_stale_ = true;
                event_at_ = kNoSample;
                wake();
            });
        }
    }

    DeviceEnv &env_;
    uint64_t phase_start_ns_ = 0; // sample n falls at phase_start + n * period, n >= 1
    uint64_t next_index_ = 1;
    DeviceEnv::EventId event_ = 0;
    uint64_t event_at_ = 0;
    // Something the model's interrupt update decides from has changed since it last ran: the FIFO
    // or its flags, a register, the sampling phase, or the wake-up event has fired.
    bool interrupts_stale_ = true;
};

} // namespace sim
