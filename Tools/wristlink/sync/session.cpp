#include "sync.h"

#include "out_queue.h"
#include "serial_port.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <sys/ioctl.h>
#include <unistd.h>

namespace wristlink {

namespace {

using Steady = std::chrono::steady_clock;
using linkproto::MsgType;

constexpr auto kIdleGap = std::chrono::milliseconds(20); // ends a partial frame
constexpr auto kFirstRetry = std::chrono::milliseconds(250);
constexpr auto kLongestRetry = std::chrono::seconds(4);
constexpr auto kQuietAfter = std::chrono::seconds(7); // two live frames missed
constexpr auto kStatusEvery = std::chrono::milliseconds(200);
constexpr int kPollMs = 50;
constexpr auto kRepeatHoldOff = std::chrono::milliseconds(500);
// The set-time frame follows the answer to the watch's first frame a tenth of a second later, not
// the gap: a simulated watch reads its pseudo-terminal between slices of its run, and a loaded
// host can leave both frames for one read, which the watch takes as one frame led by the answer's
// type, losing the setting. The watch takes the setting whenever it comes.
constexpr auto kSetTimePause = std::chrono::milliseconds(100);

volatile std::sig_atomic_t g_stop = 0;
void on_stop_signal(int) { g_stop = 1; }

// SIGINT and SIGTERM end the session for as long as it runs.
class StopSignals {
  public:
    StopSignals()
    {
        g_stop = 0;
        struct sigaction sa {};
        sa.sa_handler = on_stop_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &old_int_);
        sigaction(SIGTERM, &sa, &old_term_);
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ign, &old_pipe_);
    }
    ~StopSignals()
    {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGTERM, &old_term_, nullptr);
        sigaction(SIGPIPE, &old_pipe_, nullptr);
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

  private:
    struct sigaction old_int_ {
    }, old_term_{}, old_pipe_{};
};

std::string hex(const std::vector<uint8_t> &bytes)
{
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%s%02x", s.empty() ? "" : " ", v);
        s += b;
    }
    return s;
}

std::string format_watch_time(const WatchTime &t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

std::string short_hour(const DateHour &h) { return iso_hour(h).substr(0, 16); }

// What a run of bytes that no frame could take looks like.
std::string describe_garbage(const std::vector<uint8_t> &bytes)
{
    const std::string what =
        std::to_string(bytes.size()) + " byte" + (bytes.size() == 1 ? "" : "s") + ": " + hex(bytes);
    switch (bytes.front()) {
    case static_cast<uint8_t>(MsgType::live):
        return "truncated live frame (" + what + ", a live frame has 5)";
    case static_cast<uint8_t>(MsgType::hourly):
        return "truncated or malformed hourly frame (" + what + ")";
    case static_cast<uint8_t>(MsgType::backlog):
        return "truncated or malformed backlog frame (" + what + ")";
    default:
        return "unknown frame type " + std::to_string(bytes.front()) + " (" + what + ")";
    }
}

class Session {
  public:
    Session(const SyncOptions &o, Database &db)
        : o_(o), db_(db), started_(Steady::now()), clock_(initial_reference(o, db))
    {
        if (!o.log_path.empty()) {
            log_.open(o.log_path, std::ios::app);
        }
    }

    int run();

  private:
    static WatchTime initial_reference(const SyncOptions &o, const Database &db);
    bool connect(bool first, int *exit_status);
    void lost(const std::string &why);
    // The steps of the watch's day as far as they are known: the stored hours of today and the
    // hour under way, never the day's count added to the hours it already holds.
    int64_t today_steps() const;
    void on_bytes(const std::vector<uint8_t> &bytes);
    void on_chunk(const linkproto::StreamSplitter::Chunk &chunk);
    void on_live(const linkproto::LiveFrame &f, nlohmann::json &entry);
    void on_hourly(const linkproto::HourlyFrame &f, nlohmann::json &entry);
    void on_backlog(const linkproto::BacklogFrame &f, nlohmann::json &entry);
    // Stores one record and says whether it may be acknowledged.
    bool store(const DateHour &start, int steps, int bpm, const char *via, nlohmann::json &entry);
    // Queues a frame for the watch; frames go out one by one with a quiet line between them.
    void send(const std::vector<uint8_t> &bytes, const char *name, nlohmann::json extra = {},
              OutQueue::Clock::duration pause = {});
    void send_set_time();
    // Writes the queued frames that are due; with `all`, waits for each in turn.
    void flush_out(bool all);
    int poll_ms() const;
    void ack(MsgType kind, nlohmann::json &entry);
    void write_log(const nlohmann::json &entry);
    // Seconds since the start, to the millisecond, for the log.
    double elapsed() const
    {
        return std::round(std::chrono::duration<double>(Steady::now() - started_).count() * 1e3) /
               1e3;
    }
    void say(FILE *to, const std::string &line);
    void draw_status(bool force);
    void refresh_today();

    const SyncOptions &o_;
    Database &db_;
    Steady::time_point started_;
    WatchClock clock_;
    std::ofstream log_;
    std::unique_ptr<SerialPort> port_;
    linkproto::StreamSplitter splitter_;
    Steady::time_point last_byte_{};
    Steady::time_point last_frame_{};
    bool frame_seen_ = false;
    bool unsettled_ = false; // bytes came since the line was last idle
    bool set_time_due_ = false;
    std::optional<linkproto::Record> last_backlog_; // the backlog record last answered, and when
    Steady::time_point last_backlog_at_{};
    int hourly_seen_ = 0;
    OutQueue out_;

    // Retry state while the port is away.
    std::string gone_why_;
    Steady::duration retry_in_ = kFirstRetry;
    Steady::time_point next_try_{};

    // Status line.
    bool status_drawn_ = false;
    bool status_done_ = false;
    Steady::time_point status_at_{};
    std::optional<int> live_bpm_;
    // A live frame carries the hour's steps, or the day's when a step pass of the watch ran
    // between its link check and the send. The hour's count last taken from one, and the day's
    // count when the latest frame carried that.
    std::optional<int> hour_steps_, day_steps_;
    std::string today_;
    int64_t today_stored_steps_ = 0;
    int64_t rows_ = 0, conflicts_ = 0; // in the database
    int stored_ = 0, from_backlog_ = 0, conflicts_kept_ = 0, skipped_ = 0; // by this run
    bool db_failed_ = false;
    bool ended_ = false; // the port hung up for good
};

WatchTime Session::initial_reference(const SyncOptions &o, const Database &db)
{
    if (o.set_time == SyncOptions::SetTime::given) {
        return o.given;
    }
    if (o.set_time == SyncOptions::SetTime::none) {
        // The clock as an earlier run set it, advanced by the time since.
        if (auto c = db.clock()) {
            if (auto t = parse_watch_time(c->watch_time)) {
                return from_seconds(to_seconds(*t) + (std::time(nullptr) - c->set_at_unix));
            }
        }
    }
    return local_time(std::time(nullptr));
}

int Session::run()
{
    StopSignals signals;
    int status = kExitOk;
    if (!connect(true, &status)) {
        return status;
    }
    refresh_today();
    std::vector<uint8_t> bytes;
    while (!g_stop && !ended_) {
        const auto now = Steady::now();
        if (o_.duration && std::chrono::duration<double>(now - started_).count() >= *o_.duration) {
            break;
        }
        if (!port_) {
            if (now >= next_try_) {
                connect(false, &status);
            } else {
                draw_status(false);
                usleep(static_cast<useconds_t>(kPollMs) * 1000);
            }
            continue;
        }
        flush_out(false);
        if (!port_) {
            continue;
        }
        bytes.clear();
        std::string why;
        const auto r = port_->read(bytes, poll_ms(), &why);
        if (!bytes.empty()) {
            on_bytes(bytes);
        }
        if (r == SerialPort::ReadResult::gone) {
            lost(why);
            continue;
        }
        if (unsettled_ && Steady::now() - last_byte_ >= kIdleGap) {
            unsettled_ = false;
            splitter_.idle();
            while (auto chunk = splitter_.next()) {
                on_chunk(*chunk);
            }
        }
        draw_status(false);
    }
    if (port_ && frame_seen_) {
        send({linkproto::encode_disconnect()}, "disconnect");
        flush_out(true);
        port_.reset();
    }
    draw_status(true);
    if (status_drawn_) {
        std::fputc('\n', stdout);
        status_drawn_ = false;
    }
    status_done_ = true; // the last state stays on its line above
    say(stderr, "wristlink: stopped; " + std::to_string(stored_) + " records stored (" +
                    std::to_string(from_backlog_) + " by the backlog), " +
                    std::to_string(conflicts_kept_) + " conflicting records kept aside, " +
                    std::to_string(skipped_) + " frames or records skipped");
    if (db_failed_) {
        return kExitFailure;
    }
    if (!o_.log_path.empty() && !log_) {
        say(stderr, "wristlink: could not write the log " + o_.log_path);
        return kExitFailure;
    }
    return kExitOk;
}

bool Session::connect(bool first, int *exit_status)
{
    SerialPort::OpenError err = SerialPort::OpenError::none;
    std::string why;
    port_ = SerialPort::open(o_.port, &err, &why);
    if (!port_) {
        if (first) {
            say(stderr, "wristlink: " + why);
            *exit_status = kExitUsage;
            return false;
        }
        gone_why_ = why;
        next_try_ = Steady::now() + retry_in_;
        retry_in_ = std::min<Steady::duration>(retry_in_ * 2, kLongestRetry);
        draw_status(true);
        return false;
    }
    if (!first) {
        say(stderr, "wristlink: port " + o_.port + " is back");
    }
    retry_in_ = kFirstRetry;
    gone_why_.clear();
    frame_seen_ = false;
    unsettled_ = false;
    splitter_ = linkproto::StreamSplitter();
    out_.clear();
    last_backlog_.reset();
    // The clock is set once the watch is heard: bytes written before the radio link is up (the
    // module still connecting, or a simulated watch that has not yet seen the phone arrive) are
    // lost, and the watch sends a live frame within three seconds of the link coming up.
    set_time_due_ = o_.set_time != SyncOptions::SetTime::none;
    draw_status(true);
    return true;
}

void Session::send_set_time()
{
    set_time_due_ = false;
    const WatchTime t =
        o_.set_time == SyncOptions::SetTime::now
            ? local_time(std::time(nullptr))
            : from_seconds(to_seconds(o_.given) + std::chrono::duration_cast<std::chrono::seconds>(
                                                      Steady::now() - started_)
                                                      .count());
    const auto frame = linkproto::encode_set_time(to_calendar(t));
    if (!frame) {
        return;
    }
    send(std::vector<uint8_t>(frame->begin(), frame->end()), "set_time",
         {{"watch_time", format_watch_time(t)}}, kSetTimePause);
    clock_.set(t);
    try {
        db_.set_clock({format_watch_time(t), static_cast<int64_t>(std::time(nullptr))});
    } catch (const DatabaseError &e) {
        say(stderr, std::string("wristlink: ") + e.what());
    }
}

void Session::lost(const std::string &why)
{
    const bool pty = port_->is_pty();
    port_.reset();
    // What is held of a frame cut short by the loss is reported as such.
    splitter_.idle();
    while (auto chunk = splitter_.next()) {
        on_chunk(*chunk);
    }
    gone_why_ = why;
    hour_steps_.reset();
    day_steps_.reset();
    live_bpm_.reset();
    using Reopen = SyncOptions::Reopen;
    if (o_.reopen == Reopen::never || (o_.reopen == Reopen::automatic && pty)) {
        // Opening the path again could reach whichever program is given the pty's number next.
        ended_ = true;
        say(stderr, "wristlink: port " + o_.port + " hung up" +
                        (why == "the port hung up" ? std::string() : " (" + why + ")") +
                        (pty ? "; a pseudo-terminal does not come back, so the sync ends here "
                               "(to follow a new wristsim, run wristlink sync with its port)"
                             : "; the sync ends here (--reopen never)"));
        return;
    }
    say(stderr, "wristlink: port " + o_.port + " gone (" + why + "); trying again");
    next_try_ = Steady::now() + retry_in_;
    draw_status(true);
}

void Session::on_bytes(const std::vector<uint8_t> &bytes)
{
    const auto now = Steady::now();
    // A pause longer than the idle gap before these bytes ends whatever partial frame is held.
    if (unsettled_ && now - last_byte_ >= kIdleGap) {
        splitter_.idle();
    }
    last_byte_ = now;
    unsettled_ = true;
    splitter_.feed(bytes.data(), bytes.size());
    while (auto chunk = splitter_.next()) {
        on_chunk(*chunk);
    }
}

void Session::on_chunk(const linkproto::StreamSplitter::Chunk &chunk)
{
    nlohmann::json entry = {{"time", iso_local_now(std::time(nullptr))},
                            {"elapsed", elapsed()},
                            {"dir", "watch"},
                            {"bytes", hex(chunk.bytes)}};
    std::optional<linkproto::WatchFrame> frame;
    if (!chunk.garbage) {
        frame = linkproto::decode_watch_frame(chunk.bytes);
    }
    if (!frame) {
        const std::string what = describe_garbage(chunk.bytes);
        entry["frame"] = "garbage";
        entry["action"] = "skipped: " + what;
        ++skipped_;
        say(stderr, "wristlink: skipped " + what);
        write_log(entry);
        return;
    }
    last_frame_ = Steady::now();
    frame_seen_ = true;
    const bool first = set_time_due_;
    entry["frame"] = linkproto::frame_name(linkproto::Direction::watch_to_phone,
                                           static_cast<uint8_t>(linkproto::type_of(*frame)));
    if (const auto *live = std::get_if<linkproto::LiveFrame>(&*frame)) {
        on_live(*live, entry);
    } else if (const auto *hourly = std::get_if<linkproto::HourlyFrame>(&*frame)) {
        on_hourly(*hourly, entry);
    } else {
        on_backlog(std::get<linkproto::BacklogFrame>(*frame), entry);
    }
    // After the answer, which the watch awaits within its window.
    if (first) {
        send_set_time();
    }
}

void Session::on_live(const linkproto::LiveFrame &f, nlohmann::json &entry)
{
    entry["steps"] = f.steps;
    entry["bpm"] = f.bpm;
    live_bpm_ = f.bpm;
    // The day's count is at least the stored hours of today and the hour's count so far; the
    // hour's count grows from what it was a frame ago. A value that reaches the first sum is
    // taken as the day's count (a real hour's count that large after a gap only shows a lower
    // figure until the next hour), any other as the hour's.
    if (today_stored_steps_ > 0 && f.steps >= today_stored_steps_ + hour_steps_.value_or(0)) {
        day_steps_ = f.steps;
        entry["steps_are"] = "the day's";
    } else {
        hour_steps_ = f.steps;
        day_steps_.reset();
    }
    if (o_.verbose) {
        say(stdout, "live: " + std::to_string(f.steps) + " steps this hour, " +
                        std::to_string(f.bpm) + " bpm");
    }
    ack(MsgType::live, entry);
}

void Session::on_hourly(const linkproto::HourlyFrame &f, nlohmann::json &entry)
{
    entry.update({{"year", f.year},
                  {"month", f.month},
                  {"day", f.day},
                  {"hour", f.hour},
                  {"steps", f.steps},
                  {"bpm", f.bpm}});
    char label[40];
    std::snprintf(label, sizeof label, "%02u-%02u-%02u %02u:00", f.year, f.month, f.day, f.hour);
    if (o_.drop_hourly.count(++hourly_seen_)) {
        entry["action"] = "dropped (--drop-hourly): not stored, not acknowledged";
        say(stderr, std::string("wristlink: hourly ") + label +
                        ": dropped as if lost; the watch keeps it in its log");
        write_log(entry);
        return;
    }
    std::string why;
    const auto start = hourly_start(f, &why);
    if (!start) {
        ++skipped_;
        say(stderr, std::string("wristlink: skipped hourly record labelled ") + label + ": " + why);
        entry["action"] = "skipped: " + why;
        ack(MsgType::hourly, entry);
        return;
    }
    clock_.observe_label(linkproto::next_hour(*start));
    hour_steps_.reset(); // a new hour is under way
    day_steps_.reset();
    if (o_.verbose) {
        say(stdout, "hourly " + std::string(label) + ": " + short_hour(*start) + " " +
                        std::to_string(f.steps) + " steps, " + std::to_string(f.bpm) + " bpm");
    }
    if (store(*start, f.steps, f.bpm, "live", entry)) {
        ack(MsgType::hourly, entry);
    }
}

void Session::on_backlog(const linkproto::BacklogFrame &f, nlohmann::json &entry)
{
    entry["count"] = f.count;
    if (!f.record) {
        entry["action"] = "not acknowledged: empty backlog frame, the watch tries again";
        if (o_.verbose) {
            say(stdout, "backlog: empty (the watch could not read its log); not acknowledged");
        }
        write_log(entry);
        return;
    }
    const linkproto::Record &r = *f.record;
    entry.update(
        {{"month", r.month}, {"day", r.day}, {"hour", r.hour}, {"steps", r.steps}, {"bpm", r.bpm}});
    // The watch sends a record again each second until it sees the acknowledgement. A copy that
    // arrives while the acknowledgement of the last one is still on its way (well under the
    // second a real watch waits) must not be answered: the acknowledgement names no record, and
    // the extra one would reach a watch that has moved on and confirm whatever it holds next.
    const auto now = Steady::now();
    if (last_backlog_ && *last_backlog_ == r && now - last_backlog_at_ < kRepeatHoldOff) {
        entry["action"] = "not acknowledged: a repeat of the record acknowledged " +
                          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             now - last_backlog_at_)
                                             .count()) +
                          " ms ago";
        write_log(entry);
        return;
    }
    last_backlog_ = r;
    last_backlog_at_ = now;
    char label[32];
    std::snprintf(label, sizeof label, "%02u-%02u %02u:00", r.month, r.day, r.hour);
    std::string why;
    const auto start = backlog_start(r, clock_.now(), &why);
    if (!start) {
        ++skipped_;
        say(stderr, std::string("wristlink: skipped backlog record labelled ") + label + ": " +
                        why + (r == linkproto::Record{} ? " (an empty log slot)" : ""));
        entry["action"] = "skipped: " + why;
        ack(MsgType::backlog, entry);
        return;
    }
    if (o_.verbose) {
        say(stdout, "backlog " + std::string(label) + ": " + short_hour(*start) + " " +
                        std::to_string(r.steps) + " steps, " + std::to_string(r.bpm) + " bpm");
    }
    if (store(*start, r.steps, r.bpm, "backlog", entry)) {
        ack(MsgType::backlog, entry);
    }
}

bool Session::store(const DateHour &start, int steps, int bpm, const char *via,
                    nlohmann::json &entry)
{
    HourRow row;
    row.hour_start = iso_hour(start);
    row.steps = steps;
    if (bpm > 0) {
        row.bpm = bpm;
    }
    row.via = via;
    row.received_at = iso_local_now(std::time(nullptr));
    entry["hour_start"] = row.hour_start;
    try {
        const auto result = db_.store(row);
        if (result == Database::Stored::inserted) {
            ++stored_;
            from_backlog_ += row.via == "backlog";
            entry["action"] = "stored";
        } else if (result == Database::Stored::conflict) {
            ++conflicts_kept_;
            entry["action"] = "kept as a conflicting record: the hour holds a different one";
            say(stderr, "wristlink: " + row.hour_start + " already holds a different record; " +
                            "this one (" + std::to_string(steps) + " steps, " +
                            std::to_string(bpm) + " bpm, " + via +
                            ") is kept beside it as a conflict (see wristlink history)");
        } else {
            entry["action"] = "already stored";
        }
        refresh_today();
        return true;
    } catch (const DatabaseError &e) {
        db_failed_ = true;
        entry["action"] = std::string("not stored, not acknowledged: ") + e.what();
        say(stderr, std::string("wristlink: could not store ") + row.hour_start + ": " + e.what() +
                        "; not acknowledged, the watch keeps it");
        write_log(entry);
        return false;
    }
}

void Session::ack(MsgType kind, nlohmann::json &entry)
{
    const auto byte = linkproto::encode_ack(kind);
    if (out_.waiting({*byte})) {
        entry["answer"] = "acknowledgement already queued";
        write_log(entry);
        return;
    }
    write_log(entry);
    send({*byte},
         linkproto::frame_name(linkproto::Direction::phone_to_watch, static_cast<uint8_t>(kind)));
}

void Session::send(const std::vector<uint8_t> &bytes, const char *name, nlohmann::json extra,
                   OutQueue::Clock::duration pause)
{
    // Until the watch has been heard on this opening, the far end may be anything: nothing goes
    // out to it.
    if (port_ && frame_seen_) {
        out_.push({bytes, name, std::move(extra), pause});
        flush_out(false);
    }
}

void Session::flush_out(bool all)
{
    while (port_ && !out_.empty()) {
        auto next = out_.take(Steady::now());
        if (!next) {
            if (!all) {
                return;
            }
            std::this_thread::sleep_until(out_.next_at());
            continue;
        }
        OutQueue::Frame &o = *next;
        nlohmann::json entry = {{"time", iso_local_now(std::time(nullptr))},
                                {"elapsed", elapsed()},
                                {"dir", "phone"},
                                {"frame", o.name},
                                {"bytes", hex(o.bytes)}};
        if (o.extra.is_object()) {
            entry.update(o.extra);
        }
        std::string why;
        if (!port_->write(o.bytes.data(), o.bytes.size(), &why)) {
            entry["action"] = "not sent: " + why;
            write_log(entry);
            lost(why);
            return;
        }
        if (o_.verbose && o.name == "set_time") {
            say(stdout, "set the watch's clock to " + entry.value("watch_time", std::string()));
        }
        write_log(entry);
    }
}

int Session::poll_ms() const
{
    if (out_.empty()) {
        return kPollMs;
    }
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(out_.next_at() - Steady::now())
            .count();
    return static_cast<int>(std::clamp<long long>(wait + 1, 0, kPollMs));
}

void Session::write_log(const nlohmann::json &entry)
{
    if (log_.is_open()) {
        log_ << entry.dump() << '\n';
        log_.flush();
    }
}

void Session::say(FILE *to, const std::string &line)
{
    if (status_drawn_) {
        std::fputs("\r\033[K", stdout);
        std::fflush(stdout);
        status_drawn_ = false;
    }
    std::fprintf(to, "%s\n", line.c_str());
    std::fflush(to);
    draw_status(true);
}

void Session::refresh_today()
{
    const WatchTime now = clock_.now();
    char day[16];
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", now.year, now.month, now.day);
    today_ = day;
    today_stored_steps_ = 0;
    try {
        for (const HourRow &r : db_.hours(today_ + "T00", today_ + "T99")) {
            today_stored_steps_ += r.steps;
        }
        rows_ = db_.count();
        conflicts_ = db_.conflict_count();
    } catch (const DatabaseError &) {
        // The status line shows what it can; the failure itself is reported where it happens.
    }
}

int64_t Session::today_steps() const
{
    const int64_t hours = today_stored_steps_ + hour_steps_.value_or(0);
    return day_steps_ ? std::max<int64_t>(*day_steps_, hours) : hours;
}

void Session::draw_status(bool force)
{
    if (!o_.status_line || status_done_) {
        return;
    }
    const auto now = Steady::now();
    if (!force && now - status_at_ < kStatusEvery) {
        return;
    }
    status_at_ = now;
    std::string link;
    if (!port_) {
        const double wait = std::max(0.0, std::chrono::duration<double>(next_try_ - now).count());
        char b[64];
        std::snprintf(b, sizeof b, "retry in %.1f s", wait);
        link = std::string("port gone, ") + b + " (" + gone_why_ + ")";
    } else if (!frame_seen_) {
        link = "connected, waiting for the watch";
    } else if (now - last_frame_ > kQuietAfter) {
        link = "quiet (watch out of range?)";
    } else {
        link = "up";
    }
    // The link state goes last: a long reason is what a narrow terminal cuts.
    std::string line = "today " + std::to_string(today_steps()) + " steps | " +
                       (live_bpm_ ? std::to_string(*live_bpm_) + " bpm" : "-- bpm") + " | " +
                       std::to_string(rows_) + (rows_ == 1 ? " hour" : " hours") + " stored" +
                       (conflicts_ ? ", " + std::to_string(conflicts_) +
                                         (conflicts_ == 1 ? " conflict" : " conflicts")
                                   : "") +
                       " | link " + link;
    // One line that never wraps, or the carriage return would no longer redraw it in place.
    winsize ws{};
    const std::size_t width =
        ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 ? ws.ws_col - 1u : 79u;
    if (line.size() > width) {
        line.resize(width);
    }
    std::fputs(("\r\033[K" + line).c_str(), stdout);
    std::fflush(stdout);
    status_drawn_ = true;
}

} // namespace

int run_sync(const SyncOptions &options, Database &db)
{
    Session session(options, db);
    return session.run();
}

} // namespace wristlink
