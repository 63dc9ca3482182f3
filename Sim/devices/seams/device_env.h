// What a chip model needs of its board: virtual time, one-shot events, and the one interrupt line
// it drives. Each model gets its own environment, bound to the pin its line is wired to.
#pragma once

#include <cstdint>
#include <functional>

namespace sim {

struct DeviceEnv {
    using EventId = uint64_t;
    virtual ~DeviceEnv() = default;
    virtual uint64_t now_ns() = 0;
    virtual EventId schedule(uint64_t at_ns, std::function<void()> fn) = 0;
    virtual void cancel(EventId id) = 0;
    // Moves a pending event to another instant, as cancelling it and scheduling its callback
    // again would (it then runs after the events already scheduled for that instant), and
    // returns its new id. 0: not supported here, or `id` is not pending; the caller then
    // cancels and schedules itself.
    virtual EventId reschedule(EventId id, uint64_t at_ns)
    {
        (void)id;
        (void)at_ns;
        return 0;
    }
    // Where the current time can be read directly, for models that look at it on every bus
    // byte; null when the environment keeps no such place (then use now_ns()).
    virtual const uint64_t *clock() const { return nullptr; }
    // The level the chip drives on its interrupt line.
    virtual void set_line(bool level) = 0;
};

} // namespace sim
