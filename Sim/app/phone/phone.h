// The phone's end of the Bluetooth link in the simulator: a log of the frames that cross it and
// of the hourly records the phone holds, and the scripted phone of batch runs. The pseudo-terminal
// bridge of `wristsim --pty` (pty_phone.h) shares the log.
#pragma once

#include "scenario.h"

#include "device_env.h"
#include "linkproto.h"
#include "phone_link.h"

#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace wristsim {

// Records what crosses the link at the phone: every frame in either direction as one JSON line
// (streamed to a file when one is given), counts by type, the hourly records received, and the
// full hours the watch passed, from which the hours the phone holds no record for follow.
class PhoneLog {
  public:
    using Clock = std::function<uint64_t()>;
    explicit PhoneLog(Clock now) : now_(std::move(now)) {}
    // Streams the frames to `path` (phone.jsonl), one JSON object a line, from now on.
    void open(const std::string &path);

    // A complete frame (or garbage chunk) the phone received from the watch.
    void from_watch(const linkproto::StreamSplitter::Chunk &chunk);
    // A frame the phone sent, of which the module took `accepted` bytes. Counted now; its line is
    // written when the last byte taken has reached the watch's serial port (byte_to_watch_done),
    // or at once when the module took none, and it is "delivered" when every byte arrived.
    void from_phone(const std::vector<uint8_t> &bytes, size_t accepted);
    // The next byte the module took from the phone has left it: received by the watch's port, or
    // lost inside the module.
    void byte_to_watch_done(bool received);
    // The run ends: frames whose bytes are still inside the module are logged as not delivered,
    // with what of them the watch has received and what still waits in the module.
    void end_of_run();
    // The watch's clock reached a full hour while it was running: year (two digits), month, day
    // and hour as the watch's calendar shows them then.
    void full_hour(int year, int month, int day, int hour);
    // What the watch closed that hour with, as the firmware logged it for the sample log: the
    // record's label, steps and average heart rate, and the day's step count then. Attaches to
    // the last full hour noted.
    void hour_record(const linkproto::Record &record, uint32_t day_steps);
    // The phone's store: records of earlier runs count as held (a file that does not exist is an
    // empty store); save writes them with those received since, one record per hour label, the
    // latest arrival winning. Both throw when the file cannot be read or written.
    void load_store(const std::string &path);
    void save_store(const std::string &path) const;
    // The phone's presence changed (logged as an event line).
    void presence(bool connected);
    // Called with every line the log writes: its direction (watch_to_phone, phone_to_watch or
    // phone), its type and, for the phone's frames, whether the module took them.
    using Observer =
        std::function<void(const std::string &dir, const std::string &type, bool delivered)>;
    void set_observer(Observer observer) { observer_ = std::move(observer); }

    // summary.json's `phone`: frames by direction and type, records, hours passed and missing.
    nlohmann::ordered_json summary() const;

    struct Received {
        uint64_t t_ns;
        linkproto::Record record;
        bool backlog;
    };
    const std::vector<Received> &records() const { return records_; }

  private:
    void write(const nlohmann::ordered_json &line);
    void write_phone_frame(const std::vector<uint8_t> &bytes, uint64_t sent_ns, size_t received,
                           size_t in_module = 0);

    Clock now_;
    Observer observer_;
    std::ofstream out_;
    std::map<std::string, uint64_t> counts_watch_, counts_phone_;
    uint64_t refused_ = 0;
    // The phone's frames whose bytes are still inside the module, oldest first.
    struct InFlight {
        std::vector<uint8_t> bytes;
        uint64_t sent_ns;
        size_t left;     // bytes still inside the module
        size_t received; // bytes the watch's port has received
    };
    std::deque<InFlight> in_flight_;
    std::vector<Received> records_;
    std::set<std::tuple<int, int, int>> held_; // month, day, hour of every record received
    std::vector<linkproto::Record> stored_;    // the store as loaded
    struct Hour {
        int year, month, day, hour;
        bool closed = false;
        linkproto::Record record{};
        uint32_t day_steps = 0;
    };
    std::vector<Hour> hours_;
};

// The scripted phone of a batch run: it comes and goes in the scenario's windows, acknowledges
// each kind of frame with its probability after its delay, sets the clock, sends disconnect
// notices and raw frames at their times.
class ScriptedPhone : public sim::PhoneEnd {
  public:
    // The line counts as idle after this long without a byte: a frame cut short ends there.
    static constexpr uint64_t kIdleGapNs = 5'000'000;

    ScriptedPhone(const PhoneSection &section, sim::DeviceEnv &env, sim::PhoneLink &link,
                  PhoneLog &log);
    ~ScriptedPhone() override;
    ScriptedPhone(const ScriptedPhone &) = delete;
    ScriptedPhone &operator=(const ScriptedPhone &) = delete;

    // Attaches to the module and schedules the script from the current virtual time on.
    void start();
    void on_byte_from_watch(uint8_t byte) override;
    void on_byte_to_watch_done(bool received) override;
    // Live control: the phone comes into range or leaves now, and the script's windows no longer
    // move it; its acknowledgements and timed frames go on as scripted.
    void set_live_presence(bool connected);

  private:
    void line_idle();
    void take_chunks();
    void answer(const linkproto::StreamSplitter::Chunk &chunk);
    void send(const std::vector<uint8_t> &bytes);
    void set_connected(bool connected);
    bool draw(double probability);

    PhoneSection section_;
    sim::DeviceEnv &env_;
    sim::PhoneLink &link_;
    PhoneLog &log_;
    linkproto::StreamSplitter splitter_;
    std::mt19937_64 rng_;
    sim::DeviceEnv::EventId idle_event_ = 0;
    bool idle_pending_ = false;
    bool attached_ = false;
    bool live_presence_ = false;
};

} // namespace wristsim
