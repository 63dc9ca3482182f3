// What the phone sends the watch: acknowledgements and settings, queued (OutQueue) and written
// one by one as the line's time allows, each logged as it leaves. Until the watch has been heard
// on this opening of the port the far end may be anything, so nothing is queued for it. A write
// that fails ends the opening through `on_lost`.
#pragma once

#include "frame_reader.h"
#include "linkproto.h"
#include "out_queue.h"
#include "port_keeper.h"
#include "status_line.h"
#include "sync_log.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace wristlink {

class Outbox {
  public:
    // The longest a read waits, so that the loop comes round to its other duties.
    static constexpr int kPollMs = 50;

    Outbox(PortKeeper &port, const FrameReader &reader, SyncLog &log, StatusLine &status,
           bool verbose, std::function<void(const std::string &why)> on_lost)
        : port_(port), reader_(reader), log_(log), status_(status), verbose_(verbose),
          on_lost_(std::move(on_lost))
    {
    }

    // Queues a frame for the watch and writes what is due.
    void send(const std::vector<uint8_t> &bytes, const char *name, nlohmann::json extra = {},
              OutQueue::Clock::duration pause = {});
    // Acknowledges a frame of `kind` and logs `entry`, the frame's record. An acknowledgement of
    // the same kind already waiting in the queue answers for this one too.
    void ack(linkproto::MsgType kind, nlohmann::json &entry);
    // Writes the queued frames that are due; with `all`, waits for each in turn.
    void flush(bool all);
    // How long a read may wait before the next frame is due, in milliseconds.
    int poll_ms() const;
    void clear() { queue_.clear(); }

  private:
    PortKeeper &port_;
    const FrameReader &reader_;
    SyncLog &log_;
    StatusLine &status_;
    bool verbose_;
    std::function<void(const std::string &)> on_lost_;
    OutQueue queue_;
};

} // namespace wristlink
