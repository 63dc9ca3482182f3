// The pseudo-terminal phone against a fake module: a peer that opens the path is a connected
// phone, its bytes reach the module, the watch's bytes reach it, closing it is the phone leaving,
// a new peer sees nothing of the old one; and the paced run keeps to real time.
#include "pty_phone.h"

#include "fake_phone_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using wristsim::PhoneLog;
using wristsim::PtyPhone;

namespace {

// A peer as the companion tool opens the port: raw, 9600 8N1.
int open_peer(const std::string &path)
{
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal, and
    // O_NONBLOCK makes a read with nothing waiting return at once instead of hanging the test.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return fd;
    }
    termios mode{};
    tcgetattr(fd, &mode);
    cfmakeraw(&mode);
    cfsetispeed(&mode, B9600);
    cfsetospeed(&mode, B9600);
    // CSIZE covers several bits, so the old character size has to be cleared before CS8 is set;
    // clearing PARENB and CSTOPB gives no parity and one stop bit.
    mode.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE);
    mode.c_cflag |= CS8 | CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &mode);
    return fd;
}

// Collects bytes in polls of at most 50 ms until `want` have arrived or 5 s have passed. It never
// fails by itself: the caller compares the result, so a short or empty vector shows up there. One
// read takes up to 64 bytes, so the result can also be longer than `want`.
std::vector<uint8_t> read_peer(int fd, size_t want)
{
    std::vector<uint8_t> got;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < want && std::chrono::steady_clock::now() < give_up) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            uint8_t buffer[64];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                got.insert(got.end(), buffer, buffer + n);
            }
        }
    }
    return got;
}

// The members are initialised in the order they are declared, whatever the initialiser list says:
// env has to come before link, and link and log before pty, which is built from both. The clock
// given to log and pty is the fake env.now, which moves only when a test advances it.
struct PtyRig {
    PtyRig()
        : link(env), log([this] { return env.now; }), pty(link, log, [this] { return env.now; })
    {
        pty.start();
    }
    // Services the terminal until `done` holds (or a few seconds have passed).
    template <typename Fn> bool serve_until(Fn done)
    {
        // The limit is in real time, because env.now stands still in this loop and could never end
        // it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < give_up) {
            pty.wait(std::chrono::milliseconds(5));
        }
        // Asked once more after the loop, so a condition met during the last wait still counts.
        return done();
    }

    FakeDeviceEnv env;
    FakeLink link;
    PhoneLog log;
    PtyPhone pty;
};

} // namespace

TEST(PtyPhone, APeerThatOpensThePathIsAConnectedPhone)
{
    PtyRig rig;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(rig.pty.path().rfind("/dev/pts/", 0), 0u) << rig.pty.path();
    rig.pty.service();
    EXPECT_FALSE(rig.link.connected()) << "away until a peer opens the path";

    const int peer = open_peer(rig.pty.path());
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(rig.serve_until([&] { return rig.link.connected(); }));

    const uint8_t set_time[] = {0, 24, 6, 15, 6, 9, 30, 0};
    ASSERT_EQ(write(peer, set_time, sizeof set_time), 8);
    ASSERT_TRUE(rig.serve_until([&] { return rig.link.to_watch.size() == 8; }));
    EXPECT_EQ(rig.link.bytes_to_watch(), std::vector<uint8_t>(set_time, set_time + 8));

    rig.link.watch_sends({3, 0, 0x34, 0x12, 72});
    // These five bytes are also the one "live" frame that the log's summary must show below.
    EXPECT_EQ(read_peer(peer, 5), (std::vector<uint8_t>{3, 0, 0x34, 0x12, 72}));

    close(peer);
    // The hang-up is noticed only while the terminal is serviced, so the loop has to run on after
    // the close.
    ASSERT_TRUE(rig.serve_until([&] { return !rig.link.connected(); }));
    const auto s = rig.log.summary();
    EXPECT_EQ(s["frames"]["watch_to_phone"]["live"], 1);
    EXPECT_EQ(s["frames"]["phone_to_watch"]["set_time"], 1);
}

TEST(PtyPhone, APeerMayComeBackAndSeesNothingOfTheLastOne)
{
    PtyRig rig;
    int peer = open_peer(rig.pty.path());
    ASSERT_TRUE(rig.serve_until([&] { return rig.link.connected(); }));
    rig.link.watch_sends({6, 0}); // never read by this peer
    close(peer);
    ASSERT_TRUE(rig.serve_until([&] { return !rig.link.connected(); }));

    peer = open_peer(rig.pty.path());
    ASSERT_TRUE(rig.serve_until([&] { return rig.link.connected(); }));
    rig.link.watch_sends({3, 0, 1, 0, 60});
    // Had the unread {6, 0} survived the first peer, it would arrive ahead of this frame and the
    // comparison would fail.
    EXPECT_EQ(read_peer(peer, 5), (std::vector<uint8_t>{3, 0, 1, 0, 60}));
    const uint8_t ack = 3;
    ASSERT_EQ(write(peer, &ack, 1), 1);
    ASSERT_TRUE(rig.serve_until([&] { return rig.link.to_watch.size() == 1; }));
    close(peer);
    ASSERT_TRUE(rig.serve_until([&] { return !rig.link.connected(); }));
    // Away, in range, away, in range, away.
    std::vector<bool> levels;
    for (const auto &p : rig.link.presence) {
        levels.push_back(p.second);
    }
    EXPECT_EQ(levels, (std::vector<bool>{false, true, false, true, false}));
}

TEST(PtyPhone, ThePacedRunKeepsToRealTimeAtItsSpeed)
{
    PtyRig rig;
    // The flag stays 0 and the predicate passed below returns false, so neither cuts the 200 ms
    // run short.
    const volatile std::sig_atomic_t stop = 0;
    for (double speed : {1.0, 4.0}) {
        // Both speeds share one rig, so the second run starts at 200 ms on the fake clock and only
        // the difference is compared.
        const uint64_t start = rig.env.now;
        const auto real_start = std::chrono::steady_clock::now();
        wristsim::run_paced([&](uint64_t step) { rig.env.advance_to(rig.env.now + step); },
                            [&] { return rig.env.now; }, [] { return false; }, rig.pty, 200 * kMs,
                            speed, stop);
        const double real_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - real_start)
                .count();
        EXPECT_EQ(rig.env.now - start, 200 * kMs);
        // Only a lower bound is checked, since a loaded host may run late: at least 199 ms at
        // speed 1 and 49 ms at speed 4, with 1 ms of tolerance.
        EXPECT_GE(real_ms, 200.0 / speed - 1.0) << "not ahead of real time at speed " << speed;
    }
}
