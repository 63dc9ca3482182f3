// A peer of our own on `wristsim --pty`: it opens the path raw at 9600 8N1, sets the clock a few
// seconds before a full hour, acknowledges live frames, withholds the hourly frame's
// acknowledgement and the first backlog copies, sends bad frames, and leaves before the run ends.
#include "linkproto.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using nlohmann::json;
namespace fs = std::filesystem;
namespace lp = linkproto;
using steady = std::chrono::steady_clock;

namespace {

// wristsim --pty in a child process; its standard error is read for the path.
class PtyRun {
  public:
    PtyRun(const fs::path &out, double speed, const std::string &duration)
    {
        int err[2];
        if (pipe(err) != 0) {
            std::abort();
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(err[1], 2);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            close(err[0]);
            const std::string speed_text = std::to_string(speed);
            execl(WRISTSIM, WRISTSIM, "--pty", "--speed", speed_text.c_str(), "--duration",
                  duration.c_str(), "--out", out.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(err[1]);
        err_ = err[0];
    }
    ~PtyRun()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(err_);
    }
    // The path from "phone link: PATH", or "" if it does not come within a few seconds.
    std::string path()
    {
        std::string text;
        const auto give_up = steady::now() + std::chrono::seconds(30);
        while (steady::now() < give_up) {
            pollfd p{err_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            char c;
            if (read(err_, &c, 1) != 1) {
                break;
            }
            if (c != '\n') {
                text += c;
                continue;
            }
            const std::string prefix = "phone link: ";
            if (text.rfind(prefix, 0) == 0) {
                return text.substr(prefix.size());
            }
            text.clear();
        }
        return "";
    }
    void interrupt() { kill(pid_, SIGINT); }
    pid_t pid() const { return pid_; }
    int wait()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int err_ = -1;
    bool exited_ = false;
};

int open_raw_9600_8n1(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return fd;
    }
    termios mode{};
    tcgetattr(fd, &mode);
    cfmakeraw(&mode);
    cfsetispeed(&mode, B9600);
    cfsetospeed(&mode, B9600);
    mode.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
    mode.c_cflag |= CS8 | CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &mode);
    return fd;
}

void send(int fd, const std::vector<uint8_t> &bytes)
{
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

} // namespace

TEST(PtyPeer, SetsTheClockAndReceivesTheHourLiveAndThenFromTheLog)
{
    std::string tmpl = (fs::temp_directory_path() / "pty_peer_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir(tmpl);
    const fs::path out = dir / "out";
    constexpr double kSpeed = 5.0;
    {
        PtyRun run(out, kSpeed, "40s");
        const std::string path = run.path();
        ASSERT_FALSE(path.empty()) << "no \"phone link: PATH\" line";
        const int fd = open_raw_9600_8n1(path);
        ASSERT_GE(fd, 0) << path;

        // Once the watch talks (its first live frame), the clock is set eight seconds before the
        // full hour; 21 May 2024 was a Tuesday.
        const auto set_time = lp::encode_set_time(*lp::parse_calendar("24-05-21 14:59:52"));
        bool time_set = false;
        std::optional<steady::time_point> first_live;

        lp::StreamSplitter splitter;
        std::optional<lp::HourlyFrame> hourly;
        std::vector<lp::Record> backlog;
        int live = 0, live_after_bad = 0, garbage = 0, empty_backlog = 0;
        bool bad_sent = false;
        // The loop follows the watch's own clock, its frames: it ends four live frames (twelve
        // virtual seconds) after the bad frames, time enough to see that the acknowledged record
        // stopped coming and that the watch went on, and well before the run's end. A loaded host
        // makes the run slower than its pace; only the run's end (the line hangs up) or a host
        // time far beyond any pace stops the loop earlier.
        const auto give_up = steady::now() + std::chrono::seconds(300);
        bool hung_up = false;
        while (!(bad_sent && live_after_bad >= 4) && !hung_up && steady::now() < give_up) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                uint8_t buffer[64];
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    splitter.feed(buffer, static_cast<size_t>(n));
                } else if (n == 0 || errno != EAGAIN) {
                    hung_up = true; // the run has ended
                }
            }
            while (auto chunk = splitter.next()) {
                const auto frame = lp::decode_watch_frame(chunk->bytes);
                if (chunk->garbage || !frame) {
                    ++garbage;
                    continue;
                }
                if (const auto *l = std::get_if<lp::LiveFrame>(&*frame)) {
                    EXPECT_EQ(l->fill, 0);
                    ++live;
                    live_after_bad += bad_sent ? 1 : 0;
                    send(fd, {*lp::encode_ack(lp::MsgType::live)});
                    if (!first_live) {
                        first_live = steady::now();
                    }
                } else if (const auto *h = std::get_if<lp::HourlyFrame>(&*frame)) {
                    EXPECT_FALSE(hourly) << "one hourly frame";
                    hourly = *h; // not acknowledged: the hour must come back from the log
                } else {
                    const auto &b = std::get<lp::BacklogFrame>(*frame);
                    if (!b.record) {
                        // The watch could not read its log (the chip still busy with the write
                        // of that very record): acknowledged like any backlog frame.
                        ++empty_backlog;
                        send(fd, {*lp::encode_ack(lp::MsgType::backlog)});
                        continue;
                    }
                    backlog.push_back(*b.record);
                    if (backlog.size() == 3) {
                        send(fd, {*lp::encode_ack(lp::MsgType::backlog)});
                    }
                }
            }
            // The watch ends a frame at an idle line: the set-time frame goes apart from the
            // acknowledgement, a pause later (half a second of the run's pace).
            if (first_live && !time_set &&
                steady::now() > *first_live + std::chrono::milliseconds(int(500 / kSpeed))) {
                send(fd, std::vector<uint8_t>(set_time->begin(), set_time->end()));
                time_set = true;
            }
            if (backlog.size() >= 3 && !bad_sent) {
                bad_sent = true;
                // Bad frames, one burst each: a set-time cut short, one out of range, unknown
                // types, a 64-byte burst.
                for (const std::vector<uint8_t> &bad :
                     {std::vector<uint8_t>{0, 24, 5},
                      std::vector<uint8_t>{0, 24, 2, 30, 5, 10, 0, 0},
                      std::vector<uint8_t>{0x42, 1, 2}, std::vector<uint8_t>(64, 0xA5)}) {
                    send(fd, bad);
                    usleep(static_cast<useconds_t>(200'000 / kSpeed));
                }
            }
        }
        EXPECT_FALSE(hung_up) << "the peer leaves before the run ends";
        close(fd); // before the run ends

        ASSERT_TRUE(hourly) << "no hourly frame at the full hour";
        EXPECT_EQ(hourly->count, 1);
        EXPECT_EQ(hourly->year, 24);
        EXPECT_EQ(hourly->month, 5);
        EXPECT_EQ(hourly->day, 21);
        EXPECT_EQ(hourly->hour, 15);
        ASSERT_GE(backlog.size(), 3u) << "the unacknowledged hour did not come back three times";
        for (const lp::Record &r : backlog) {
            EXPECT_EQ(r, (lp::Record{5, 21, 15, hourly->bpm, hourly->steps}))
                << "the backlog carries the hour that was not acknowledged";
        }
        EXPECT_LE(backlog.size(), 4u) << "the acknowledged record stopped coming";
        EXPECT_EQ(garbage, 0);
        EXPECT_LE(empty_backlog, 2);
        EXPECT_GE(live, 5);
        EXPECT_TRUE(bad_sent);
        EXPECT_GE(live_after_bad, 2) << "the watch went on after the bad frames";
        EXPECT_EQ(run.wait(), 0);
    }

    const json summary = json::parse(std::ifstream(out / "summary.json"));
    EXPECT_FALSE(summary["halted"]);
    EXPECT_EQ(summary["phone"]["hours_missing"], json::array());
    EXPECT_EQ(summary["phone"]["frames"]["watch_to_phone"]["hourly"], 1);
    // Live frames every third tick while no backlog waits: in the phone's log, between the set
    // time and the full hour, three seconds apart (four where a tick at second 0 postpones the
    // check).
    std::ifstream log(out / "phone.jsonl");
    std::vector<double> live_times;
    bool clock_set = false;
    for (std::string line; std::getline(log, line);) {
        const json entry = json::parse(line);
        clock_set = clock_set || entry["type"] == "set_time";
        if (entry["type"] == "hourly") {
            break;
        }
        if (clock_set && entry["type"] == "live") {
            live_times.push_back(entry["t"]);
        }
    }
    ASSERT_GE(live_times.size(), 2u);
    for (size_t i = 1; i < live_times.size(); i++) {
        const double gap = live_times[i] - live_times[i - 1];
        EXPECT_TRUE(gap > 2.9 && gap < 4.1) << "live frames " << gap << " s apart";
    }
    fs::remove_all(dir);
}

// The Python phone of docs/link.md, run as a reader would run it, against the real thing.
TEST(PtyPeer, TheLinkPagesPythonPhoneWorks)
{
    if (std::system("python3 -c pass > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no python3";
    }
    std::ifstream page(WRIST_LINK_PAGE);
    std::stringstream text;
    text << page.rdbuf();
    const std::string all = text.str();
    const size_t intro = all.find("A phone in a few lines of Python");
    ASSERT_NE(intro, std::string::npos);
    const size_t begin = all.find("```python\n", intro);
    ASSERT_NE(begin, std::string::npos);
    const size_t code = begin + std::string("```python\n").size();
    const size_t end = all.find("```\n", code);
    ASSERT_NE(end, std::string::npos);

    std::string tmpl = (fs::temp_directory_path() / "link_page_peer_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir(tmpl);
    std::ofstream(dir / "peer.py") << all.substr(code, end - code);
    std::string printed;
    {
        PtyRun run(dir / "out", 4.0, "25s");
        const std::string path = run.path();
        ASSERT_FALSE(path.empty());
        FILE *peer =
            popen(("timeout 120 python3 " + (dir / "peer.py").string() + " " + path).c_str(), "r");
        ASSERT_NE(peer, nullptr);
        char buffer[256];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, peer)) > 0) {
            printed.append(buffer, n);
        }
        EXPECT_EQ(pclose(peer), 0) << printed;
        EXPECT_EQ(run.wait(), 0);
    }
    EXPECT_NE(printed.find("live    steps 0, "), std::string::npos) << printed;
    EXPECT_NE(printed.find("hourly  24-05-21 15:00, steps "), std::string::npos) << printed;
    const json summary = json::parse(std::ifstream(dir / "out" / "summary.json"));
    EXPECT_EQ(summary["phone"]["frames"]["phone_to_watch"]["set_time"], 1);
    EXPECT_EQ(summary["phone"]["hours_missing"], json::array());
    fs::remove_all(dir);
}

TEST(PtyPeer, AnInterruptedRunStillWritesItsOutputs)
{
    std::string tmpl = (fs::temp_directory_path() / "pty_interrupt_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir(tmpl);
    {
        PtyRun run(dir / "out", 1.0, "1h");
        ASSERT_FALSE(run.path().empty());
        usleep(300'000);
        run.interrupt();
        EXPECT_EQ(run.wait(), 0);
    }
    const json summary = json::parse(std::ifstream(dir / "out" / "summary.json"));
    EXPECT_FALSE(summary["halted"]);
    EXPECT_LT(summary["virtual_seconds"].get<double>(), 60.0) << "ended by the interrupt";
    EXPECT_TRUE(fs::exists(dir / "out" / "phone.jsonl"));
    fs::remove_all(dir);
}

TEST(PtyPeer, SpeedIsForPacedRunsOnly)
{
    for (const char *args :
         {"--speed 2", "--pty --speed 0", "--pty --speed fast", "--pty --speed"}) {
        const std::string command = std::string(WRISTSIM) + " " + args + " > /dev/null 2>&1";
        const int rc = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << args;
    }
}

// A peer that writes as fast as the terminal takes for a minute of virtual time (the watch's
// live frames, three seconds apart, are its clock), waits until the module and the terminal can
// have drained, then sets the clock. The module's buffer holds the peer back instead of growing:
// no byte is lost, the buffer never holds more than its size, and the set-time reaches the
// watch as soon as it is read, not behind the flood.
TEST(PtyPeer, AFloodIsHeldBackAndASetTimeAfterItTakesEffect)
{
    std::string tmpl = (fs::temp_directory_path() / "pty_flood_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir(tmpl);
    constexpr int kFloodLives = 20; // 60 s
    constexpr int kQuietLives = 9;  // 27 s: the terminal's ~20 KB and the module's buffer drain
    uint64_t written = 0;
    {
        PtyRun run(dir / "out", 20.0, "30m");
        const std::string path = run.path();
        ASSERT_FALSE(path.empty());
        const int fd = open_raw_9600_8n1(path);
        ASSERT_GE(fd, 0) << path;
        lp::StreamSplitter splitter;
        int lives = 0, lives_at_set = -1;
        const std::vector<uint8_t> junk(512, 0xA5);
        const auto give_up = steady::now() + std::chrono::minutes(3);
        while (steady::now() < give_up) {
            const bool flooding = lives >= 1 && lives < 1 + kFloodLives;
            pollfd p{fd, static_cast<short>(POLLIN | (flooding ? POLLOUT : 0)), 0};
            if (poll(&p, 1, 20) <= 0) {
                continue;
            }
            if ((p.revents & POLLIN) != 0) {
                uint8_t buffer[256];
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    splitter.feed(buffer, static_cast<size_t>(n));
                }
            }
            if (flooding && (p.revents & POLLOUT) != 0) {
                const ssize_t n = write(fd, junk.data(), junk.size());
                written += n > 0 ? static_cast<uint64_t>(n) : 0;
            }
            while (auto chunk = splitter.next()) {
                lives += !chunk->garbage && !chunk->bytes.empty() && chunk->bytes[0] == 3 ? 1 : 0;
            }
            if (lives_at_set < 0 && lives >= 1 + kFloodLives + kQuietLives) {
                const auto set_time = lp::encode_set_time(*lp::parse_calendar("24-06-15 09:30:00"));
                send(fd, std::vector<uint8_t>(set_time->begin(), set_time->end()));
                lives_at_set = lives;
            }
            if (lives_at_set >= 0 && lives >= lives_at_set + 3) {
                break;
            }
        }
        ASSERT_GE(lives_at_set, 0) << "the watch's live frames stopped";
        std::ifstream status("/proc/" + std::to_string(run.pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM", 0) == 0) {
                std::printf("wristsim after the flood: %s\n", line.c_str());
            }
        }
        close(fd);
        run.interrupt();
        EXPECT_EQ(run.wait(), 0);
    }
    const json summary = json::parse(std::ifstream(dir / "out" / "summary.json"));
    EXPECT_FALSE(summary["halted"]);
    EXPECT_EQ(summary["rtc"].get<std::string>().substr(0, 12), "24-06-15 09:") << summary["rtc"];
    const json &bt = summary["bluetooth"];
    EXPECT_GT(written, 60u * 960) << "the peer wrote at least the line rate";
    EXPECT_LE(bt["buffer_peak"].get<int>(), bt["buffer_bytes"].get<int>());
    EXPECT_EQ(bt["phone_bytes_lost_buffer_full"], 0) << "the bridge honours the flow control";
    EXPECT_EQ(bt["phone_bytes_delivered"].get<uint64_t>(), written + 8) << bt.dump();
    // In the phone's log: the flood's frames, then the set-time, received whole within a few
    // characters of being read from the terminal.
    std::ifstream log(dir / "out" / "phone.jsonl");
    std::optional<json> set_time;
    for (std::string line; std::getline(log, line);) {
        const json e = json::parse(line);
        if (e["dir"] == "phone_to_watch" && e["type"] == "set_time") {
            set_time = e;
        }
    }
    ASSERT_TRUE(set_time);
    EXPECT_EQ((*set_time)["delivered"], true);
    EXPECT_EQ((*set_time)["fields"]["valid"], true);
    EXPECT_LT((*set_time)["t"].get<double>() -
                  set_time->value("sent", (*set_time)["t"].get<double>()),
              0.05);
    fs::remove_all(dir);
}

// A speed no host holds: the report gives the speed reached and says that the one asked for
// could not be held, and by how much.
TEST(PtyPeer, TheReportNamesTheSpeedReached)
{
    std::string tmpl = (fs::temp_directory_path() / "pty_speed_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir(tmpl);
    const std::string command = std::string(WRISTSIM) +
                                " --pty --speed 100000 --duration 30m --out " +
                                (dir / "out").string() + " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string report;
    char buffer[256];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        report.append(buffer, n);
    }
    ASSERT_EQ(pclose(pipe), 0) << report;
    const std::string head = "  paced       for a peer on the phone's pseudo-terminal, ";
    const size_t at = report.find(head);
    ASSERT_NE(at, std::string::npos) << report;
    const std::string line =
        report.substr(at + head.size(), report.find('\n', at) - at - head.size());
    double reached = 0;
    double short_percent = 0;
    ASSERT_EQ(std::sscanf(line.c_str(),
                          "%lf times real time reached of 100000 requested: the requested speed "
                          "could not be held (%lf %% short)",
                          &reached, &short_percent),
              2)
        << line;
    EXPECT_GT(reached, 0.0);
    EXPECT_LT(reached, 0.97 * 100000);
    EXPECT_NEAR(short_percent, 100.0 * (1.0 - reached / 100000), 0.1) << line;
    fs::remove_all(dir);
}
