// A fake Bluetooth module for the phones' tests: what the phone connected, each byte it handed
// on to the watch, and frames of the watch delivered to the phone a character time apart.
#pragma once

#include "fake_device_env.h"
#include "phone_link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstddef>
#include <utility>
#include <vector>

constexpr uint64_t kCharNs = 1'041'667; // one character at 9600 baud

// The module's radio side: what the phone connected, and each byte it handed on to the watch.
class FakeLink : public sim::PhoneLink {
  public:
    explicit FakeLink(FakeDeviceEnv &env) : env_(env) {}
    void attach(sim::PhoneEnd *phone) override { phone_ = phone; }
    void set_connected(bool c) override
    {
        connected_ = c;
        presence.emplace_back(env_.now, c);
    }
    bool connected() const override { return connected_; }
    bool send_to_watch(uint8_t byte) override
    {
        if (!connected_) {
            return false;
        }
        to_watch.emplace_back(env_.now, byte);
        return true;
    }
    size_t room_to_watch() const override { return SIZE_MAX; }
    // The watch sends a frame: its bytes reach the phone one character time apart.
    void watch_sends(const std::vector<uint8_t> &bytes)
    {
        for (uint8_t b : bytes) {
            env_.advance_to(env_.now + kCharNs);
            ASSERT_NE(phone_, nullptr);
            phone_->on_byte_from_watch(b);
        }
    }
    std::vector<uint8_t> bytes_to_watch() const
    {
        std::vector<uint8_t> out;
        for (const auto &p : to_watch) {
            out.push_back(p.second);
        }
        return out;
    }

    std::vector<std::pair<uint64_t, bool>> presence;
    std::vector<std::pair<uint64_t, uint8_t>> to_watch;

  private:
    FakeDeviceEnv &env_;
    sim::PhoneEnd *phone_ = nullptr;
    bool connected_ = false;
};
