/*
 * Queues frames for the watch and writes them when their turn comes. Both ways in end in one
 * queue, which flush() empties through the port, logging each frame with the outcome of its write.
 * The caller's loop must keep calling flush(), with poll_ms() bounding its reads so that a due
 * frame is not held up.
 */
#include "outbox.h"

#include <algorithm>
#include <thread>

namespace wristlink {

void Outbox::send(const std::vector<uint8_t> &bytes, const char *name, nlohmann::json extra,
                  OutQueue::Clock::duration pause)
{
    if (port_.port() && reader_.watch_heard()) {
        queue_.push({bytes, name, std::move(extra), pause});
        flush(false);
    }
}

void Outbox::ack(linkproto::MsgType kind, nlohmann::json &entry)
{
    const auto byte = linkproto::encode_ack(kind);
    if (queue_.waiting({*byte})) {
        entry["answer"] = "acknowledgement already queued";
        log_.write(entry);
        return;
    }
    // Logged before sending, since send() may write the acknowledgement and log it at once.
    log_.write(entry);
    send({*byte},
         linkproto::frame_name(linkproto::Direction::phone_to_watch, static_cast<uint8_t>(kind)));
}

void Outbox::flush(bool all)
{
    while (port_.port() && !queue_.empty()) {
        auto next = queue_.take(OutQueue::Clock::now());
        if (!next) {
            if (!all) {
                return;
            }
            std::this_thread::sleep_until(queue_.next_at());
            continue;
        }
        OutQueue::Frame &o = *next;
        nlohmann::json entry = log_.entry("phone", o.bytes);
        entry["frame"] = o.name;
        if (o.extra.is_object()) {
            entry.update(o.extra);
        }
        std::string why;
        if (!port_.port()->write(o.bytes.data(), o.bytes.size(), &why)) {
            entry["action"] = "not sent: " + why;
            log_.write(entry);
            // The frame has already left the queue, so it is not tried again. The callback may
            // close the port, hence the return.
            on_lost_(why);
            return;
        }
        if (verbose_ && o.name == "set_time") {
            status_.say(stdout,
                        "set the watch's clock to " + entry.value("watch_time", std::string()));
        }
        log_.write(entry);
    }
}

int Outbox::poll_ms() const
{
    if (queue_.empty()) {
        return kPollMs;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(queue_.next_at() -
                                                                            OutQueue::Clock::now())
                          .count();
    // The cast drops the fraction, so one is added: 2.04 ms left gives 3, not a wake-up just too
    // early. An overdue frame gives 0.
    return static_cast<int>(std::clamp<long long>(wait + 1, 0, kPollMs));
}

} // namespace wristlink
