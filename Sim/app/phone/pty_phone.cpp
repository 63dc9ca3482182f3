#include "pty_phone.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace wristsim {

namespace {

std::runtime_error system_error(const std::string &what)
{
    return std::runtime_error("pseudo-terminal: " + what + ": " + std::strerror(errno));
}

// Discards what waits in the terminal in either direction: the bytes written towards a peer that
// it did not read (queued on the peer's side, so reached through a descriptor of that side) and
// the bytes a peer wrote that were not read here. Closing that descriptor again leaves the peer's
// side closed when no peer holds it, which is what makes the master report the hangup.
void discard_pending(int master, const std::string &path)
{
    const int side = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (side >= 0) {
        tcflush(side, TCIOFLUSH);
        close(side);
    }
    tcflush(master, TCIOFLUSH);
}

} // namespace

PtyPhone::PtyPhone(sim::PhoneLink &link, PhoneLog &log, Clock now)
    : link_(link), log_(log), now_(std::move(now))
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0) {
        throw system_error("posix_openpt");
    }
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        const auto error = system_error("grantpt/unlockpt/ptsname");
        close(master_);
        throw error;
    }
    path_ = name;
    // Until the other side has been opened once the master reports no hangup; open and close it
    // here so that "no peer" reads the same before the first peer as after a peer has gone.
    discard_pending(master_, path_);
    // Raw from the start: a peer that has not yet set its own mode sees no echo and no
    // translation of carriage returns. The settings hold for every later peer.
    termios mode{};
    if (tcgetattr(master_, &mode) == 0) {
        cfmakeraw(&mode);
        cfsetispeed(&mode, B9600);
        cfsetospeed(&mode, B9600);
        tcsetattr(master_, TCSANOW, &mode);
    }
}

PtyPhone::~PtyPhone()
{
    if (attached_) {
        link_.attach(nullptr);
    }
    close(master_);
}

void PtyPhone::start()
{
    link_.attach(this);
    attached_ = true;
    link_.set_connected(false);
    log_.presence(false);
    service();
}

short PtyPhone::wanted() const
{
    // While the module's buffer is (nearly) full the terminal is not read: the peer's bytes wait
    // in it, and a peer that keeps writing is held by the terminal's own limit, as by flow
    // control. Reading resumes at a low-water mark, so a flood is taken in bursts, not byte by
    // byte as each character leaves.
    return link_.room_to_watch() >= kResumeRoom ? POLLIN : 0;
}

void PtyPhone::service()
{
    pollfd p{master_, wanted(), 0};
    if (poll(&p, 1, 0) > 0) {
        handle(p.revents);
    } else {
        handle(0);
    }
}

void PtyPhone::wait(std::chrono::nanoseconds timeout)
{
    // Rounded up: a wait shorter than a millisecond still yields the processor.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        timeout + std::chrono::nanoseconds(999'999))
                        .count();
    pollfd p{master_, wanted(), 0};
    // While no peer is there, POLLHUP stands and poll() would return at once: sleep instead.
    if (!present_) {
        if (poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0) {
            std::this_thread::sleep_for(std::min(timeout, std::chrono::nanoseconds(2'000'000)));
            service();
            return;
        }
    }
    if (poll(&p, 1, static_cast<int>(std::max<int64_t>(0, ms))) > 0) {
        handle(p.revents);
    } else {
        handle(0);
    }
}

void PtyPhone::handle(short revents)
{
    const bool hangup = (revents & POLLHUP) != 0;
    if (!present_ && !hangup) {
        // A peer has opened the path. Nothing from before it waits in the terminal: the departure
        // of the last one discarded that, and what the peer may already have written is its own.
        present_ = true;
        link_.set_connected(true);
        log_.presence(true);
        return;
    }
    const size_t room = std::min(link_.room_to_watch(), kReadMax);
    if (present_ && (revents & POLLIN) != 0 && room >= kResumeRoom) {
        uint8_t buffer[kReadMax];
        const ssize_t n = read(master_, buffer, room);
        if (n > 0) {
            std::vector<uint8_t> bytes(buffer, buffer + n);
            size_t accepted = 0;
            for (uint8_t b : bytes) {
                accepted += link_.send_to_watch(b) ? 1 : 0;
            }
            log_.from_phone(bytes, accepted);
        }
    }
    if (present_ && hangup) {
        present_ = false;
        flush_watch_frames(true);
        link_.set_connected(false);
        log_.presence(false);
        discard_pending(master_, path_);
        return;
    }
    // A frame of the watch cut short: the line has been quiet for a few characters.
    if (splitter_.held() != 0 && now_() - last_watch_byte_ns_ > ScriptedPhone::kIdleGapNs) {
        flush_watch_frames(true);
    }
}

void PtyPhone::on_byte_to_watch_done(bool received)
{
    log_.byte_to_watch_done(received);
}

void PtyPhone::on_byte_from_watch(uint8_t byte)
{
    last_watch_byte_ns_ = now_();
    if (write(master_, &byte, 1) != 1) {
        ++dropped_;
    }
    splitter_.feed(byte);
    flush_watch_frames(false);
}

void PtyPhone::flush_watch_frames(bool idle)
{
    if (idle) {
        splitter_.idle();
    }
    while (auto chunk = splitter_.next()) {
        log_.from_watch(*chunk);
    }
}

PacedFigures run_paced(const std::function<void(uint64_t)> &run_slice,
                       const std::function<uint64_t()> &now, const std::function<bool()> &halted,
                       PtyPhone &pty, uint64_t duration_ns, double speed,
                       const volatile std::sig_atomic_t &stop)
{
    Pacing pacing;
    pacing.speed = speed;
    return run_paced(run_slice, now, halted, {&pty}, duration_ns, pacing, stop);
}

} // namespace wristsim
