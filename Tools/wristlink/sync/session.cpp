// The sync session: the watch's frames answered over a serial port that may come and go. The
// session composes its parts, each with one job: the port and its reopening (PortKeeper), the
// frames cut from the bytes (FrameReader), the queue of what goes back (Outbox), the database
// (RecordStore), the JSON log (SyncLog) and the terminal (StatusLine); what it keeps itself is
// the meaning of the frames: which record to store, which to skip, when to set the clock.
#include "sync.h"

#include "frame_reader.h"
#include "outbox.h"
#include "port_keeper.h"
#include "record_store.h"
#include "status_line.h"
#include "sync_log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include <unistd.h>

namespace wristlink {

namespace {

using Steady = std::chrono::steady_clock;
using linkproto::MsgType;

constexpr auto kQuietAfter = std::chrono::seconds(7); // two live frames missed
constexpr auto kRepeatHoldOff = std::chrono::milliseconds(500);
// The set-time frame follows the answer to the watch's first frame a tenth of a second later, not
// the gap: a simulated watch reads its pseudo-terminal between slices of its run, and a loaded
// host can leave both frames for one read, which the watch takes as one frame led by the answer's
// type, losing the setting. The watch takes the setting whenever it comes.
constexpr auto kSetTimePause = std::chrono::milliseconds(100);

volatile std::sig_atomic_t g_stop = 0;
void on_stop_signal(int)
{
    g_stop = 1;
}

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

std::string format_watch_time(const WatchTime &t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

std::string short_hour(const DateHour &h)
{
    return iso_hour(h).substr(0, 16);
}

class Session {
  public:
    Session(const SyncOptions &o, Database &db)
        : o_(o), started_(Steady::now()), log_(o.log_path, started_),
          status_(o.status_line, [this](Steady::time_point now) { return figures(now); }),
          clock_(initial_reference(o, db)), port_(o.port, o.reopen, status_),
          out_(port_, reader_, log_, status_, o.verbose,
               [this](const std::string &why) { lost(why); }),
          store_(db, clock_, log_, status_)
    {
    }

    int run();

  private:
    static WatchTime initial_reference(const SyncOptions &o, const Database &db);
    bool connect(bool first, int *exit_status);
    void lost(const std::string &why);
    // The steps of the watch's day as far as they are known: the stored hours of today and the
    // hour under way, never the day's count added to the hours it already holds.
    int64_t today_steps() const;
    StatusLine::Figures figures(Steady::time_point now) const;
    void on_chunk(const FrameReader::Chunk &chunk);
    void on_live(const linkproto::LiveFrame &f, nlohmann::json &entry);
    void on_hourly(const linkproto::HourlyFrame &f, nlohmann::json &entry);
    void on_backlog(const linkproto::BacklogFrame &f, nlohmann::json &entry);
    void send_set_time();

    const SyncOptions &o_;
    Steady::time_point started_;
    SyncLog log_;
    StatusLine status_;
    WatchClock clock_;
    PortKeeper port_;
    FrameReader reader_;
    Outbox out_;
    RecordStore store_;
    const FrameReader::OnChunk on_chunk_ = [this](const FrameReader::Chunk &c) { on_chunk(c); };

    bool set_time_due_ = false;
    std::optional<linkproto::Record> last_backlog_; // the backlog record last answered, and when
    Steady::time_point last_backlog_at_{};
    int hourly_seen_ = 0;
    int skipped_ = 0; // frames and records skipped by this run
    std::optional<int> live_bpm_;
    // A live frame carries the hour's steps, or the day's when a step pass of the watch ran
    // between its link check and the send. The hour's count last taken from one, and the day's
    // count when the latest frame carried that.
    std::optional<int> hour_steps_, day_steps_;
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
    store_.refresh();
    std::vector<uint8_t> bytes;
    while (!g_stop && !ended_) {
        const auto now = Steady::now();
        if (o_.duration && std::chrono::duration<double>(now - started_).count() >= *o_.duration) {
            break;
        }
        if (!port_.port()) {
            if (port_.due(now)) {
                connect(false, &status);
            } else {
                status_.draw(false);
                usleep(static_cast<useconds_t>(Outbox::kPollMs) * 1000);
            }
            continue;
        }
        out_.flush(false);
        if (!port_.port()) {
            continue;
        }
        bytes.clear();
        std::string why;
        const auto r = port_.port()->read(bytes, out_.poll_ms(), &why);
        if (!bytes.empty()) {
            reader_.feed(bytes, Steady::now(), on_chunk_);
        }
        if (r == SerialPort::ReadResult::gone) {
            lost(why);
            continue;
        }
        reader_.settle(Steady::now(), on_chunk_);
        status_.draw(false);
    }
    if (port_.port() && reader_.watch_heard()) {
        out_.send({linkproto::encode_disconnect()}, "disconnect");
        out_.flush(true);
        port_.close();
    }
    status_.finish();
    status_.say(stderr, "wristlink: stopped; " + store_.summary(skipped_));
    if (store_.failed()) {
        return kExitFailure;
    }
    if (log_.failed()) {
        status_.say(stderr, "wristlink: could not write the log " + o_.log_path);
        return kExitFailure;
    }
    return kExitOk;
}

bool Session::connect(bool first, int *exit_status)
{
    std::string why;
    if (!port_.open(first, &why)) {
        if (first) {
            status_.say(stderr, "wristlink: " + why);
            *exit_status = kExitUsage;
        }
        return false;
    }
    reader_.reset();
    out_.clear();
    last_backlog_.reset();
    // The clock is set once the watch is heard: bytes written before the radio link is up (the
    // module still connecting, or a simulated watch that has not yet seen the phone arrive) are
    // lost, and the watch sends a live frame within three seconds of the link coming up.
    set_time_due_ = o_.set_time != SyncOptions::SetTime::none;
    status_.draw(true);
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
    out_.send(std::vector<uint8_t>(frame->begin(), frame->end()), "set_time",
              {{"watch_time", format_watch_time(t)}}, kSetTimePause);
    clock_.set(t);
    store_.remember_clock(format_watch_time(t));
}

void Session::lost(const std::string &why)
{
    const bool pty = port_.close();
    // What is held of a frame cut short by the loss is reported as such.
    reader_.flush(on_chunk_);
    port_.gone(why);
    hour_steps_.reset();
    day_steps_.reset();
    live_bpm_.reset();
    if (!port_.reopens(pty)) {
        // Opening the path again could reach whichever program is given the pty's number next.
        ended_ = true;
        status_.say(stderr,
                    "wristlink: port " + port_.path() + " hung up" +
                        (why == "the port hung up" ? std::string() : " (" + why + ")") +
                        (pty ? "; a pseudo-terminal does not come back, so the sync ends here "
                               "(to follow a new wristsim, run wristlink sync with its port)"
                             : "; the sync ends here (--reopen never)"));
        return;
    }
    status_.say(stderr, "wristlink: port " + port_.path() + " gone (" + why + "); trying again");
    port_.retry_later();
    status_.draw(true);
}

void Session::on_chunk(const FrameReader::Chunk &chunk)
{
    nlohmann::json entry = log_.entry("watch", chunk.bytes);
    const std::optional<linkproto::WatchFrame> frame = FrameReader::decode(chunk);
    if (!frame) {
        const std::string what = FrameReader::describe_garbage(chunk.bytes);
        entry["frame"] = "garbage";
        entry["action"] = "skipped: " + what;
        ++skipped_;
        status_.say(stderr, "wristlink: skipped " + what);
        log_.write(entry);
        return;
    }
    reader_.heard(Steady::now());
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
    if (store_.today_stored_steps() > 0 &&
        f.steps >= store_.today_stored_steps() + hour_steps_.value_or(0)) {
        day_steps_ = f.steps;
        entry["steps_are"] = "the day's";
    } else {
        hour_steps_ = f.steps;
        day_steps_.reset();
    }
    if (o_.verbose) {
        status_.say(stdout, "live: " + std::to_string(f.steps) + " steps this hour, " +
                                std::to_string(f.bpm) + " bpm");
    }
    out_.ack(MsgType::live, entry);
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
        status_.say(stderr, std::string("wristlink: hourly ") + label +
                                ": dropped as if lost; the watch keeps it in its log");
        log_.write(entry);
        return;
    }
    std::string why;
    const auto start = hourly_start(f, &why);
    if (!start) {
        ++skipped_;
        status_.say(stderr,
                    std::string("wristlink: skipped hourly record labelled ") + label + ": " + why);
        entry["action"] = "skipped: " + why;
        out_.ack(MsgType::hourly, entry);
        return;
    }
    clock_.observe_label(linkproto::next_hour(*start));
    hour_steps_.reset(); // a new hour is under way
    day_steps_.reset();
    if (o_.verbose) {
        status_.say(stdout, "hourly " + std::string(label) + ": " + short_hour(*start) + " " +
                                std::to_string(f.steps) + " steps, " + std::to_string(f.bpm) +
                                " bpm");
    }
    if (store_.store(*start, f.steps, f.bpm, "live", entry)) {
        out_.ack(MsgType::hourly, entry);
    }
}

void Session::on_backlog(const linkproto::BacklogFrame &f, nlohmann::json &entry)
{
    entry["count"] = f.count;
    if (!f.record) {
        entry["action"] = "not acknowledged: empty backlog frame, the watch tries again";
        if (o_.verbose) {
            status_.say(stdout,
                        "backlog: empty (the watch could not read its log); not acknowledged");
        }
        log_.write(entry);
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
        log_.write(entry);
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
        status_.say(stderr, std::string("wristlink: skipped backlog record labelled ") + label +
                                ": " + why +
                                (r == linkproto::Record{} ? " (an empty log slot)" : ""));
        entry["action"] = "skipped: " + why;
        out_.ack(MsgType::backlog, entry);
        return;
    }
    if (o_.verbose) {
        status_.say(stdout, "backlog " + std::string(label) + ": " + short_hour(*start) + " " +
                                std::to_string(r.steps) + " steps, " + std::to_string(r.bpm) +
                                " bpm");
    }
    if (store_.store(*start, r.steps, r.bpm, "backlog", entry)) {
        out_.ack(MsgType::backlog, entry);
    }
}

int64_t Session::today_steps() const
{
    const int64_t hours = store_.today_stored_steps() + hour_steps_.value_or(0);
    return day_steps_ ? std::max<int64_t>(*day_steps_, hours) : hours;
}

StatusLine::Figures Session::figures(Steady::time_point now) const
{
    StatusLine::Figures f;
    if (!port_.port()) {
        f.link = port_.describe_gone(now);
    } else if (!reader_.watch_heard()) {
        f.link = "connected, waiting for the watch";
    } else if (now - reader_.last_frame() > kQuietAfter) {
        f.link = "quiet (watch out of range?)";
    } else {
        f.link = "up";
    }
    f.today_steps = today_steps();
    f.bpm = live_bpm_;
    f.rows = store_.rows();
    f.conflicts = store_.conflicts();
    return f;
}

} // namespace

int run_sync(const SyncOptions &options, Database &db)
{
    Session session(options, db);
    return session.run();
}

} // namespace wristlink
