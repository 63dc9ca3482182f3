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
    // The level the chip drives on its interrupt line.
    virtual void set_line(bool level) = 0;
};

} // namespace sim
