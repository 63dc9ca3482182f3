// `wristsim --pty`: the phone's end of the Bluetooth module on a pseudo-terminal. A program that
// opens the terminal's path is a phone in range and connected; when it closes it, the phone has
// left; it may open it again. The run is paced to real time, so the watch behaves as one on the
// desk would, whether or not a peer is attached.
//
// Presence comes from the pseudo-terminal's master side: once the other side has been opened and
// closed (done at creation), poll() reports POLLHUP on the master while no process holds that
// side open, and stops reporting it when one opens it. Presence is polled at least every
// millisecond of the paced run. The terminal is put in raw mode from the master side (8 bits, no
// echo, no translation), which every later peer finds; a peer should still set raw mode itself,
// as for any serial port. Bytes a peer left unread, or wrote after the watch saw it leave, are
// discarded when it leaves, so the next peer starts on an empty line. The peer's bytes are read
// only while the module's receive buffer has room (the radio link's flow control): a peer that
// writes faster than the link carries them fills the terminal and then waits in write().
#pragma once

#include "paced_run.h"
#include "phone.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

namespace wristsim {

class PtyPhone : public sim::PhoneEnd, public PacedPeer {
  public:
    using Clock = std::function<uint64_t()>; // virtual time in ns

    // Opens the pseudo-terminal; throws std::runtime_error when the system has none to give.
    PtyPhone(sim::PhoneLink &link, PhoneLog &log, Clock now);
    ~PtyPhone() override;
    PtyPhone(const PtyPhone &) = delete;
    PtyPhone &operator=(const PtyPhone &) = delete;

    // The path a peer opens (/dev/pts/N).
    const std::string &path() const { return path_; }
    // Attaches to the module; the phone starts away until a peer opens the path.
    void start();
    // Without waiting: notes the peer's arrival or departure, and hands its bytes to the module.
    void service() override;
    // Like service(), but waits up to `timeout` for the peer to do something first.
    void wait(std::chrono::nanoseconds timeout) override;
    bool peer_present() const { return present_; }

    void on_byte_from_watch(uint8_t byte) override;
    void on_byte_to_watch_done(bool received) override;
    // Bytes of the watch the pseudo-terminal could not take (a peer that does not read).
    uint64_t bytes_dropped() const { return dropped_; }

  private:
    static constexpr size_t kReadMax = 256;   // bytes taken from the terminal at one look
    static constexpr size_t kResumeRoom = 64; // room in the module before the terminal is read
    short wanted() const;
    void handle(short revents);
    void flush_watch_frames(bool idle);

    sim::PhoneLink &link_;
    PhoneLog &log_;
    Clock now_;
    int master_ = -1;
    std::string path_;
    bool present_ = false;
    bool attached_ = false;
    linkproto::StreamSplitter splitter_;
    uint64_t last_watch_byte_ns_ = 0;
    uint64_t dropped_ = 0;
};

// The paced run with the pseudo-terminal as its only peer, at a fixed `speed`.
PacedFigures run_paced(const std::function<void(uint64_t)> &run_slice,
                       const std::function<uint64_t()> &now, const std::function<bool()> &halted,
                       PtyPhone &pty, uint64_t duration_ns, double speed,
                       const volatile std::sig_atomic_t &stop);

} // namespace wristsim
