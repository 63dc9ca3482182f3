// A fake board for the device models on their own: virtual time, an ordered event queue and the
// levels the model drives on its interrupt line.
#pragma once

#include "device_env.h"

#include <cstdint>
#include <functional>

#include <map>
#include <utility>
#include <vector>

class FakeDeviceEnv : public sim::DeviceEnv {
  public:
    uint64_t now_ns() override { return now; }
    EventId schedule(uint64_t at_ns, std::function<void()> fn) override
    {
        events[{at_ns, ++next_id}] = std::move(fn);
        return next_id;
    }
    void cancel(EventId id) override
    {
        for (auto it = events.begin(); it != events.end(); ++it) {
            if (it->first.second == id) {
                events.erase(it);
                return;
            }
        }
    }
    void set_line(bool level) override { edges.push_back({now, level}); }

    void advance_to(uint64_t t)
    {
        while (!events.empty() && events.begin()->first.first <= t) {
            auto it = events.begin();
            now = it->first.first;
            auto fn = std::move(it->second);
            events.erase(it);
            fn();
        }
        now = t;
    }

    uint64_t now = 0;
    EventId next_id = 0;
    std::map<std::pair<uint64_t, EventId>, std::function<void()>> events;
    std::vector<std::pair<uint64_t, bool>> edges;
};

constexpr uint64_t kMs = 1'000'000;
