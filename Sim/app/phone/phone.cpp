/*
 * Plays the phone's side of the link from a script and keeps a record of what passed in both
 * directions. ScriptedPhone schedules its presence and its frames on the device environment, cuts
 * the watch's bytes into chunks, hands each to PhoneLog and may then answer with an ack. PhoneLog
 * writes a JSON line per event, counts frames by type and gathers the hour records. A frame to the
 * watch is logged in two steps, when it is sent and when the link has reported on its accepted
 * bytes, so those reports must come in sending order. At the end end_of_run() settles what is
 * still under way, and summary() compares the hours that passed with the records held.
 */
#include "phone.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace wristsim {

using nlohmann::ordered_json;
namespace lp = linkproto;

namespace {

std::string hex(const std::vector<uint8_t> &bytes)
{
    std::string text;
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// The store, the frame lines and the summary share this shape, and load_store() reads the same
// five keys back, so a renamed key makes existing stores unreadable.
ordered_json record_fields(const lp::Record &r)
{
    return {
        {"month", r.month}, {"day", r.day}, {"hour", r.hour}, {"steps", r.steps}, {"bpm", r.bpm}};
}

} // namespace

void PhoneLog::open(const std::string &path)
{
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Each line must carry "dir" and "type", which the observer is given; a line without "delivered"
// counts as delivered. The observer is called even when no file was opened.
void PhoneLog::write(const ordered_json &line)
{
    if (observer_) {
        observer_(line["dir"].get<std::string>(), line["type"].get<std::string>(),
                  line.value("delivered", true));
    }
    if (out_.is_open()) {
        out_ << line.dump() << '\n';
        // Flushed line by line, so a run that is cut short still leaves what was logged up to
        // then.
        out_.flush();
    }
}

// Logs one chunk of the watch's bytes. Garbage and chunks that do not decode are both typed
// "garbage" and still logged with their bytes. Hourly frames and backlog frames with a record also
// add to records_ and held_, from which the store and the list of missing hours are made.
void PhoneLog::from_watch(const lp::StreamSplitter::Chunk &chunk)
{
    const uint64_t now = now_();
    ordered_json line;
    line["t"] = static_cast<double>(now) / 1e9;
    line["dir"] = "watch_to_phone";
    const auto frame = chunk.garbage ? std::nullopt : lp::decode_watch_frame(chunk.bytes);
    ordered_json fields = ordered_json::object();
    std::string type = "garbage";
    if (frame) {
        type = lp::frame_name(lp::Direction::watch_to_phone, chunk.bytes[0]);
        if (const auto *live = std::get_if<lp::LiveFrame>(&*frame)) {
            fields = {{"steps", live->steps}, {"bpm", live->bpm}};
        } else if (const auto *h = std::get_if<lp::HourlyFrame>(&*frame)) {
            fields = {{"year", h->year}, {"month", h->month}, {"day", h->day},
                      {"hour", h->hour}, {"steps", h->steps}, {"bpm", h->bpm}};
            // The record takes bpm before steps, unlike the order of the fields in the log line.
            lp::Record r{h->month, h->day, h->hour, h->bpm, h->steps};
            records_.push_back({now, r, false});
            held_.insert({r.month, r.day, r.hour});
        } else {
            const auto &b = std::get<lp::BacklogFrame>(*frame);
            fields["count"] = b.count;
            // A backlog frame may come with a count and no record; then there is nothing to hold.
            if (b.record) {
                fields["record"] = record_fields(*b.record);
                records_.push_back({now, *b.record, true});
                held_.insert({b.record->month, b.record->day, b.record->hour});
            }
        }
    }
    ++counts_watch_[type];
    line["type"] = type;
    line["fields"] = fields;
    line["hex"] = hex(chunk.bytes);
    write(line);
}

// Counts the frame at once but delays its log line until the link has reported on each accepted
// byte, as only then is it known whether the watch received it.
void PhoneLog::from_phone(const std::vector<uint8_t> &bytes, size_t accepted)
{
    const auto frame = lp::decode_phone_frame(bytes.data(), bytes.size());
    ++counts_phone_[frame ? lp::frame_name(lp::Direction::phone_to_watch, frame->type) : "unknown"];
    // With no byte accepted no report will follow. Queued, the frame would sit at the front and
    // take the reports meant for later frames.
    if (accepted == 0) {
        write_phone_frame(bytes, now_(), 0);
        return;
    }
    in_flight_.push_back({bytes, now_(), accepted, 0});
}

// Reports carry no frame, so each is charged to the oldest frame in flight. A frame of 8 bytes
// with 6 accepted is written at the sixth report, whatever those reports said.
void PhoneLog::byte_to_watch_done(bool received)
{
    if (in_flight_.empty()) {
        return;
    }
    InFlight &f = in_flight_.front();
    f.received += received ? 1 : 0;
    if (--f.left == 0) {
        // Taken out of the queue before the pop, which destroys what f refers to.
        const InFlight done = std::move(f);
        in_flight_.pop_front();
        write_phone_frame(done.bytes, done.sent_ns, done.received);
    }
}

// Frames still in flight get their lines now, with the bytes not yet reported on passed as
// in_module so that they are not counted as lost.
void PhoneLog::end_of_run()
{
    for (const InFlight &f : in_flight_) {
        write_phone_frame(f.bytes, f.sent_ns, f.received, f.left);
    }
    in_flight_.clear();
}

// The line's "t" is the time of writing, that is when the frame's fate was known; "sent" is added
// when the phone wrote it at another time.
void PhoneLog::write_phone_frame(const std::vector<uint8_t> &bytes, uint64_t sent_ns,
                                 size_t received, size_t in_module)
{
    const uint64_t now = now_();
    ordered_json line;
    line["t"] = static_cast<double>(now) / 1e9;
    line["dir"] = "phone_to_watch";
    const auto frame = lp::decode_phone_frame(bytes.data(), bytes.size());
    const std::string type =
        frame ? lp::frame_name(lp::Direction::phone_to_watch, frame->type) : "unknown";
    ordered_json fields = ordered_json::object();
    // "valid" passes on the decoder's judgement of the time, so a set-time frame with impossible
    // fields is still logged with the values it carried.
    if (frame && frame->time) {
        const lp::CalendarTime &t = *frame->time;
        fields = {{"year", t.year},     {"month", t.month},
                  {"day", t.day},       {"weekday", t.weekday},
                  {"hour", t.hour},     {"minute", t.minute},
                  {"second", t.second}, {"valid", frame->time_valid}};
    } else if (frame && frame->type == 0) {
        // Type 0 without a decoded time: the frame was too short to hold one.
        fields = {{"valid", false}, {"short", true}};
    }
    // One byte missing is enough to make the frame undelivered and count it as refused, including
    // when the rest was merely under way at the end of the run.
    const bool delivered = received == bytes.size();
    if (!delivered) {
        ++refused_;
    }
    line["type"] = type;
    line["fields"] = fields;
    line["hex"] = hex(bytes);
    line["delivered"] = delivered;
    if (sent_ns != now) {
        line["sent"] = static_cast<double>(sent_ns) / 1e9; // when the phone wrote it
    }
    // Of 8 bytes with 5 received and 1 still in the module, 2 are lost, whether the link refused
    // them at sending or they failed later.
    if (bytes.size() > received + in_module) {
        line["lost"] = bytes.size() - received - in_module;
    }
    if (in_module != 0) {
        line["in_module"] = in_module; // still on their way when the run ended
    }
    write(line);
}

void PhoneLog::full_hour(int year, int month, int day, int hour)
{
    hours_.push_back({year, month, day, hour});
}

// Completes the hour that full_hour() added last, so it has to be called after it; with no hour
// yet the record is dropped.
void PhoneLog::hour_record(const lp::Record &record, uint32_t day_steps)
{
    if (!hours_.empty()) {
        Hour &h = hours_.back();
        h.closed = true;
        h.record = record;
        h.day_steps = day_steps;
    }
}

// A missing file is an empty store, but one that cannot be understood throws, so that a later save
// does not replace it unnoticed.
void PhoneLog::load_store(const std::string &path)
{
    std::ifstream in(path);
    if (!in) {
        return; // no store yet
    }
    ordered_json list;
    try {
        list = ordered_json::parse(in);
    } catch (const ordered_json::exception &e) {
        throw std::runtime_error(path + ": not a phone store: " + e.what());
    }
    if (!list.is_array()) {
        throw std::runtime_error(path + ": not a phone store: expected a list of records");
    }
    for (const auto &entry : list) {
        try {
            lp::Record r{entry.at("month").get<uint8_t>(), entry.at("day").get<uint8_t>(),
                         entry.at("hour").get<uint8_t>(), entry.at("bpm").get<uint8_t>(),
                         entry.at("steps").get<uint16_t>()};
            stored_.push_back(r);
            // Hours held from an earlier run count as held, so summary() does not list them as
            // missing.
            held_.insert({r.month, r.day, r.hour});
        } catch (const ordered_json::exception &e) {
            throw std::runtime_error(path + ": bad record in the phone store: " + e.what());
        }
    }
}

void PhoneLog::save_store(const std::string &path) const
{
    // Keyed by month, day and hour, which leaves one record per label in calendar order. This
    // run's records go in after the loaded ones and replace them; among several for one hour the
    // last received stays.
    std::map<std::tuple<int, int, int>, lp::Record> by_label;
    for (const lp::Record &r : stored_) {
        by_label[{r.month, r.day, r.hour}] = r;
    }
    for (const Received &r : records_) {
        by_label[{r.record.month, r.record.day, r.record.hour}] = r.record;
    }
    ordered_json list = ordered_json::array();
    for (const auto &[label, r] : by_label) {
        list.push_back(record_fields(r));
    }
    // Written beside it and renamed over it, so a run cut short never leaves half a store for the
    // next power-on to read.
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << list.dump(1) << '\n';
        // The flush brings out a write error, such as a full disk, while the old store is still in
        // place.
        if (!out.flush()) {
            throw std::runtime_error("cannot write " + part);
        }
    }
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    if (ec) {
        throw std::runtime_error("cannot replace " + path + ": " + ec.message());
    }
}

void PhoneLog::presence(bool connected)
{
    ordered_json line;
    line["t"] = static_cast<double>(now_()) / 1e9;
    line["dir"] = "phone";
    line["type"] = connected ? "in_range" : "away";
    write(line);
}

ordered_json PhoneLog::summary() const
{
    ordered_json s;
    ordered_json watch = ordered_json::object(), phone = ordered_json::object();
    for (const auto &[type, n] : counts_watch_) {
        watch[type] = n;
    }
    for (const auto &[type, n] : counts_phone_) {
        phone[type] = n;
    }
    s["frames"] = {{"watch_to_phone", watch}, {"phone_to_watch", phone}};
    s["frames_refused"] = refused_;
    ordered_json records = ordered_json::array();
    for (const Received &r : records_) {
        ordered_json entry = record_fields(r.record);
        entry["via"] = r.backlog ? "backlog" : "live";
        entry["t"] = static_cast<double>(r.t_ns) / 1e9;
        records.push_back(entry);
    }
    s["records"] = records;
    ordered_json passed = ordered_json::array(), missing = ordered_json::array();
    for (const Hour &h : hours_) {
        const ordered_json label = {
            {"year", h.year}, {"month", h.month}, {"day", h.day}, {"hour", h.hour}};
        ordered_json entry = label;
        // An hour whose record has not come is listed with its label alone.
        if (h.closed) {
            entry["record"] = record_fields(h.record);
            entry["day_steps"] = h.day_steps;
        }
        passed.push_back(entry);
        // held_ has no year in its labels, so the year of the hour is left out of the comparison.
        if (held_.count({h.month, h.day, h.hour}) == 0) {
            missing.push_back(label);
        }
    }
    s["hours_passed"] = passed;
    s["hours_missing"] = missing;
    s["store_loaded"] = stored_.size();
    return s;
}

// ---- The scripted phone
// ---------------------------------------------------------------------------

ScriptedPhone::ScriptedPhone(const PhoneSection &section, sim::DeviceEnv &env, sim::PhoneLink &link,
                             PhoneLog &log)
    : section_(section), env_(env), link_(link), log_(log), rng_(section.seed)
{
}

// The link holds a plain pointer to this object, so it must let go of it before the object is
// gone. The flag leaves the link alone if start() was never called.
ScriptedPhone::~ScriptedPhone()
{
    if (attached_) {
        link_.attach(nullptr);
    }
}

// Attaches to the link, settles the presence and schedules the whole script. Times already past
// are moved up to now, so they take effect at once instead of being lost.
void ScriptedPhone::start()
{
    link_.attach(this);
    attached_ = true;
    const uint64_t now = env_.now_ns();
    // The module learns the phone's presence at once, whatever it assumed before.
    const bool initially = section_.connected.empty();
    link_.set_connected(initially);
    log_.presence(initially);
    if (!initially) {
        for (const PhoneWindow &w : section_.connected) {
            env_.schedule(std::max(now, w.from_ns), [this] {
                // Checked when the event fires, not when it is scheduled, so a live change made
                // during the run overrides the windows still to come.
                if (!live_presence_) {
                    set_connected(true);
                }
            });
            // An open-ended window has the largest time as its end and gets no closing event.
            if (w.to_ns != UINT64_MAX) {
                env_.schedule(std::max(now, w.to_ns), [this] {
                    if (!live_presence_) {
                        set_connected(false);
                    }
                });
            }
        }
    }
    for (const PhoneSetTime &st : section_.set_time) {
        std::vector<uint8_t> frame{static_cast<uint8_t>(lp::MsgType::set_time)};
        frame.insert(frame.end(), st.fields.begin(), st.fields.end());
        env_.schedule(std::max(now, st.at_ns), [this, frame] { send(frame); });
    }
    for (uint64_t at : section_.disconnect_notice) {
        env_.schedule(std::max(now, at), [this] { send({lp::encode_disconnect()}); });
    }
    for (const PhoneRawSend &raw : section_.send) {
        env_.schedule(std::max(now, raw.at_ns), [this, bytes = raw.bytes] { send(bytes); });
    }
}

void ScriptedPhone::set_connected(bool connected)
{
    // Overlapping windows or a repeated live request would otherwise log the same presence twice.
    if (connected == link_.connected()) {
        return;
    }
    if (!connected) {
        // Leaving mid-frame: what arrived of it is garbage.
        line_idle();
    }
    link_.set_connected(connected);
    log_.presence(connected);
}

// From the first call on, the scripted windows no longer have a say; the flag is not cleared
// again.
void ScriptedPhone::set_live_presence(bool connected)
{
    live_presence_ = true;
    set_connected(connected);
}

// Each byte puts the idle event off again, so it fires once the line has been quiet for
// kIdleGapNs. The splitter then gives up on an unfinished frame, and later bytes start afresh.
void ScriptedPhone::on_byte_from_watch(uint8_t byte)
{
    splitter_.feed(byte);
    if (idle_pending_) {
        env_.cancel(idle_event_);
    }
    idle_event_ = env_.schedule(env_.now_ns() + kIdleGapNs, [this] {
        // Cleared first, since the event has now fired and the next byte must not cancel it.
        idle_pending_ = false;
        line_idle();
    });
    idle_pending_ = true;
    take_chunks();
}

void ScriptedPhone::line_idle()
{
    splitter_.idle();
    take_chunks();
}

void ScriptedPhone::take_chunks()
{
    // One byte can settle more than one chunk, for instance garbage followed by a frame, so the
    // splitter is asked until it has none. Logging comes before answering, which puts the frame
    // ahead of its ack in the log.
    while (auto chunk = splitter_.next()) {
        log_.from_watch(*chunk);
        answer(*chunk);
    }
}

bool ScriptedPhone::draw(double probability)
{
    // Certain outcomes use up no random number, so a kind of frame that is acked always or not at
    // all does not shift the draws of the others.
    if (probability >= 1.0) {
        return true;
    }
    if (probability <= 0.0) {
        return false;
    }
    // 53 random bits as a fraction in [0, 1): the same on every host.
    const double u = static_cast<double>(rng_() >> 11) * (1.0 / 9007199254740992.0);
    return u < probability;
}

void ScriptedPhone::answer(const lp::StreamSplitter::Chunk &chunk)
{
    if (chunk.garbage) {
        return;
    }
    double p = 0.0;
    switch (static_cast<lp::MsgType>(chunk.bytes[0])) {
    case lp::MsgType::live:
        p = section_.ack_live;
        break;
    case lp::MsgType::hourly:
        p = section_.ack_hourly;
        break;
    case lp::MsgType::backlog:
        p = section_.ack_backlog;
        break;
    default:
        return;
    }
    if (!draw(p)) {
        return;
    }
    // An ack is the frame's own type byte sent back. Whether to ack is drawn when the frame
    // arrives; the delay postpones just the sending, with 2.5 ms becoming 2,500,000 ns.
    const uint8_t ack = chunk.bytes[0];
    const auto delay = static_cast<uint64_t>(section_.ack_delay_ms * 1e6);
    env_.schedule(env_.now_ns() + delay, [this, ack] { send({ack}); });
}

// The remaining bytes are offered even after one is refused, and the log gets the number accepted,
// which is how many reports it waits for.
void ScriptedPhone::send(const std::vector<uint8_t> &bytes)
{
    size_t accepted = 0;
    for (uint8_t b : bytes) {
        accepted += link_.send_to_watch(b) ? 1 : 0;
    }
    log_.from_phone(bytes, accepted);
}

void ScriptedPhone::on_byte_to_watch_done(bool received)
{
    log_.byte_to_watch_done(received);
}

} // namespace wristsim
