// A phone for the link tests: it takes the watch's bytes from the Bluetooth module, cuts them into
// frames by their type's length, acknowledges by a policy after a delay, and sends whatever a test
// asks. It decodes the bytes itself, so the firmware's records are checked against the wire.
#pragma once

#include "board/board.h"
#include "phone_link.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace linktest {

constexpr uint64_t kMs = sim::kNsPerMs;
constexpr uint64_t kSecond = sim::kNsPerSecond;

struct Frame {
    uint64_t t_ns = 0; // when its last byte reached the phone
    std::vector<uint8_t> bytes;
    uint8_t type() const { return bytes.empty() ? 0xFF : bytes[0]; }
};

// An hourly record as the phone sees it, from an hourly frame or a backlog frame.
struct Record {
    uint8_t month = 0, day = 0, hour = 0, bpm = 0;
    uint16_t steps = 0;
    bool from_backlog = false;
    bool operator==(const Record &o) const
    {
        return month == o.month && day == o.day && hour == o.hour && bpm == o.bpm &&
               steps == o.steps;
    }
};

// The record a frame carries: one for an hourly frame, one or none for a backlog frame.
inline std::vector<Record> records_of(const Frame &f)
{
    std::vector<Record> out;
    const std::vector<uint8_t> &v = f.bytes;
    if (f.type() == 4 && v.size() == 9) {
        out.push_back({v[3], v[4], v[5], v[8], uint16_t(v[6] | (v[7] << 8)), false});
    } else if (f.type() == 6 && v.size() == 8 && v[1] == 1) {
        out.push_back({v[2], v[3], v[4], v[5], uint16_t(v[6] | (v[7] << 8)), true});
    }
    return out;
}

class TestPhone : public sim::PhoneEnd {
  public:
    explicit TestPhone(sim::PhoneLink &link) : link_(link) { link_.attach(this); }
    ~TestPhone() override { link_.attach(nullptr); }
    TestPhone(const TestPhone &) = delete;
    TestPhone &operator=(const TestPhone &) = delete;

    // Whether to acknowledge a frame (types 3, 4, 6); by default every one.
    std::function<bool(const Frame &)> acknowledge = [](const Frame &) { return true; };
    uint64_t ack_delay_ns = 50 * kMs;

    void on_byte_from_watch(uint8_t byte) override
    {
        sim::Board &b = sim::Board::get();
        if (partial_.bytes.empty()) {
            partial_.t_ns = b.now();
        }
        partial_.bytes.push_back(byte);
        partial_.t_ns = b.now();
        const size_t want = expected_length(partial_.bytes);
        if (want != 0 && partial_.bytes.size() >= want) {
            close();
        }
    }

    // Bytes towards the watch, queued in the module now; false if the module refused them.
    bool send(const std::vector<uint8_t> &bytes)
    {
        bool all = true;
        for (uint8_t byte : bytes) {
            all = link_.send_to_watch(byte) && all;
        }
        return all;
    }
    void send_at(uint64_t at_ns, std::vector<uint8_t> bytes)
    {
        sim::Board::get().schedule(at_ns, [this, bytes] { (void)send(bytes); });
    }
    void set_time(uint8_t y, uint8_t mo, uint8_t d, uint8_t wd, uint8_t h, uint8_t mi, uint8_t s)
    {
        (void)send({0, y, mo, d, wd, h, mi, s});
    }

    std::vector<Frame> frames; // complete frames from the watch, in order
    std::vector<Frame> of_type(uint8_t type) const
    {
        std::vector<Frame> out;
        for (const Frame &f : frames) {
            if (f.type() == type) {
                out.push_back(f);
            }
        }
        return out;
    }
    // Every record that reached the phone, hourly or from the backlog, in order of arrival.
    std::vector<Record> records() const
    {
        std::vector<Record> out;
        for (const Frame &f : frames) {
            const std::vector<Record> r = records_of(f);
            out.insert(out.end(), r.begin(), r.end());
        }
        return out;
    }
    // Records acknowledged by this phone (the ones it keeps), in order.
    std::vector<Record> kept;

  private:
    static size_t expected_length(const std::vector<uint8_t> &v)
    {
        switch (v[0]) {
        case 3:
            return 5;
        case 4:
            return 9;
        case 6:
            return v.size() < 2 ? 0 : 2 + 6 * size_t(v[1] != 0);
        default:
            return 1; // not a frame of the watch: taken alone
        }
    }

    void close()
    {
        Frame f = partial_;
        partial_ = Frame{};
        frames.push_back(f);
        const uint8_t type = f.type();
        if ((type == 3 || type == 4 || type == 6) && acknowledge(f)) {
            const std::vector<Record> r = records_of(f);
            kept.insert(kept.end(), r.begin(), r.end());
            send_at(sim::Board::get().now() + ack_delay_ns, {type});
        }
    }

    sim::PhoneLink &link_;
    Frame partial_;
};

} // namespace linktest
