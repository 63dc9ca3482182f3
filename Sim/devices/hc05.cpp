#include "hc05.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace sim {

namespace {

constexpr uint64_t kNsPerSecond = 1000000000;
constexpr uint64_t kBitsPerCharacter = 10;
constexpr std::array<uint32_t, 10> kRates = {4800,   9600,   19200,  38400,  57600,
                                             115200, 230400, 460800, 921600, 1382400};
constexpr int kMaxRole = 2, kMaxStop = 1, kMaxParity = 2;
constexpr size_t kMaxNameLength = 32;
constexpr size_t kMaxLineLength = 128; // longer input without a line end is dropped

const char *const kOk = "OK\r\n";
const char *const kUnknown = "ERROR:(0)\r\n";
const char *const kBadParameter = "ERROR:(1D)\r\n";

// A whole non-negative decimal number, nothing else.
bool parse_number(const std::string &text, long *value)
{
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    *value = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        parts.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) {
            return parts;
        }
        start = at + 1;
    }
}

} // namespace

Hc05::Hc05(DeviceEnv &env, SerialLine &line) : env_(env), line_(line) {}

void Hc05::power_on()
{
    reset_high_ = false;
    mode_high_ = false;
    mode_ = Mode::off;
    drop_queue(false); // the watch's port was reset with the board
    send_event_ = 0;   // the board's reset has dropped every event
    command_line_.clear();
    status_ = true; // forces the first drive of the line
    update_status();
}

uint64_t Hc05::byte_ns() const
{
    return (kBitsPerCharacter * kNsPerSecond + running_baud_ / 2) / running_baud_;
}

void Hc05::set_reset_line(bool high)
{
    reset_high_ = high;
    update_mode();
}

void Hc05::set_mode_line(bool high)
{
    // The mode line is read when the module starts; later changes do nothing until a restart.
    mode_high_ = high;
}

void Hc05::update_mode()
{
    if (!reset_high_) {
        if (mode_ != Mode::off) {
            // Held in reset: everything in flight inside the module is lost.
            if (send_event_ != 0) {
                env_.cancel(send_event_);
                send_event_ = 0;
            }
            drop_queue(true);
            command_line_.clear();
        }
        mode_ = Mode::off;
    } else if (mode_ == Mode::off) {
        mode_ = mode_high_ ? Mode::command : Mode::data;
        running_baud_ = stored_.baud;
        starts_++;
    }
    update_status();
}

void Hc05::update_status()
{
    const bool next = mode_ == Mode::data && present_ && phone_ != nullptr;
    if (next != status_) {
        status_ = next;
        env_.set_line(next);
    }
}

void Hc05::attach(PhoneEnd *phone)
{
    phone_ = phone;
    update_status();
}

void Hc05::set_connected(bool connected)
{
    present_ = connected;
    update_status();
}

bool Hc05::connected() const
{
    return status_;
}

bool Hc05::send_to_watch(uint8_t byte)
{
    if (!status_) {
        return false;
    }
    if (to_watch_.size() >= kReceiveBufferBytes) {
        lost_full_++;
        return false;
    }
    to_watch_.push_back({byte, true});
    peak_ = std::max(peak_, to_watch_.size());
    pump();
    return true;
}

size_t Hc05::room_to_watch() const
{
    return to_watch_.size() >= kReceiveBufferBytes ? 0 : kReceiveBufferBytes - to_watch_.size();
}

void Hc05::done(const Queued &q, bool received)
{
    if (!q.from_phone) {
        return;
    }
    (received ? delivered_ : lost_reset_)++;
    if (phone_ != nullptr) {
        phone_->on_byte_to_watch_done(received);
    }
}

void Hc05::drop_queue(bool wire_arrives)
{
    // The character on the wire is the line's now: it arrives whatever the module does, unless
    // the watch's port goes with it.
    if (sending_) {
        sending_ = false;
        done(on_wire_, wire_arrives);
    }
    std::deque<Queued> dropped;
    dropped.swap(to_watch_);
    for (const Queued &q : dropped) {
        done(q, false);
    }
}

void Hc05::pump()
{
    if (sending_ || to_watch_.empty() || mode_ == Mode::off) {
        return;
    }
    on_wire_ = to_watch_.front();
    to_watch_.pop_front();
    sending_ = true;
    const uint64_t ns = byte_ns();
    line_.send_to_mcu(on_wire_.byte, ns);
    // Scheduled after the line's own end-of-character event, so the watch's port has received
    // this character and sees the next start bit right after its stop bit.
    send_event_ = env_.schedule(env_.now_ns() + ns, [this] {
        send_event_ = 0;
        sending_ = false;
        done(on_wire_, true);
        pump();
    });
}

void Hc05::queue_text(const std::string &text)
{
    for (char c : text) {
        to_watch_.push_back({static_cast<uint8_t>(c), false});
    }
    pump();
}

void Hc05::receive_from_mcu(uint8_t byte, uint64_t byte_ns)
{
    if (mode_ == Mode::off) {
        return;
    }
    if (!serial_rates_match(byte_ns, this->byte_ns())) {
        framing_++;
        return;
    }
    if (mode_ == Mode::data) {
        if (status_) {
            phone_->on_byte_from_watch(byte);
        } else {
            dropped_++;
        }
        return;
    }
    command_line_.push_back(static_cast<char>(byte));
    if (command_line_.size() > kMaxLineLength) {
        command_line_.clear();
        return;
    }
    if (command_line_.size() >= 2 &&
        command_line_.compare(command_line_.size() - 2, 2, "\r\n") == 0) {
        const std::string line = command_line_.substr(0, command_line_.size() - 2);
        command_line_.clear();
        commands_.push_back(line);
        command(line);
    }
}

void Hc05::command(const std::string &line)
{
    if (line == "AT") {
        queue_text(kOk);
        return;
    }
    if (line.rfind("AT+", 0) != 0) {
        queue_text(kUnknown);
        return;
    }
    const std::string body = line.substr(3);
    const size_t eq = body.find('=');
    const std::string name = body.substr(0, eq == std::string::npos ? body.find('?') : eq);
    const bool query = eq == std::string::npos && body == name + "?";
    const bool set = eq != std::string::npos;
    const std::string value = set ? body.substr(eq + 1) : std::string();

    if (name == "NAME" && query) {
        queue_text("+NAME:" + stored_.name + "\r\n" + kOk);
    } else if (name == "NAME" && set) {
        if (value.empty() || value.size() > kMaxNameLength) {
            queue_text(kBadParameter);
            return;
        }
        stored_.name = value;
        queue_text(kOk);
    } else if (name == "ROLE" && query) {
        queue_text("+ROLE:" + std::to_string(stored_.role) + "\r\n" + kOk);
    } else if (name == "ROLE" && set) {
        long role = 0;
        if (!parse_number(value, &role) || role > kMaxRole) {
            queue_text(kBadParameter);
            return;
        }
        stored_.role = static_cast<int>(role);
        queue_text(kOk);
    } else if (name == "UART" && query) {
        queue_text("+UART:" + std::to_string(stored_.baud) + "," +
                   std::to_string(stored_.stop_bits) + "," + std::to_string(stored_.parity) +
                   "\r\n" + kOk);
    } else if (name == "UART" && set) {
        const std::vector<std::string> parts = split(value, ',');
        long baud = 0, stop = 0, parity = 0;
        if (parts.size() != 3 || !parse_number(parts[0], &baud) || !parse_number(parts[1], &stop) ||
            !parse_number(parts[2], &parity) ||
            std::find(kRates.begin(), kRates.end(), static_cast<uint32_t>(baud)) == kRates.end() ||
            stop > kMaxStop || parity > kMaxParity) {
            queue_text(kBadParameter);
            return;
        }
        // Stored now, used from the next start.
        stored_.baud = static_cast<uint32_t>(baud);
        stored_.stop_bits = static_cast<int>(stop);
        stored_.parity = static_cast<int>(parity);
        queue_text(kOk);
    } else if (name == "VERSION" && query) {
        queue_text(std::string("+VERSION:2.0-20100601\r\n") + kOk);
    } else if (name == "ORGL" && !set && body == "ORGL") {
        stored_ = Stored{};
        queue_text(kOk);
    } else {
        queue_text(kUnknown);
    }
}

} // namespace sim
