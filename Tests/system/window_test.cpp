// The live window for real: a virtual X server, wristsim --window on it, and synthetic mouse and
// key input from xdotool. A drag down on the glass must open the status screen, the window's
// screenshot of the glass must be the picture the run writes as screen.png, and the window's
// close key must end the run with its outputs written.
#include "scratch.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <png.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;
using testsupport::run_program;

namespace {

constexpr int kGlass = 240;
constexpr int kMargin = 40; // where the window draws the glass, scaled by 2
constexpr int kScale = 2;

// The full path of `program` on PATH; empty when it is not there.
std::string find_program(const std::string &program)
{
    const char *path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t from = 0;
    while (from <= dirs.size()) {
        const size_t to = std::min(dirs.find(':', from), dirs.size());
        const std::string candidate = dirs.substr(from, to - from) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        from = to + 1;
    }
    return "";
}

// A child process, killed when the object goes if it has not been reaped.
class Child {
  public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Starts `argv` with `keep_fd` left open in it; stdout and stderr go to `log`.
    void start(const std::vector<std::string> &argv, const std::string &log, int keep_fd = -1)
    {
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            for (int fd = 3; fd < 256; fd++) {
                if (fd != keep_fd) {
                    close(fd);
                }
            }
            // Under the sanitizers, the memory checks stay on but not the leak check: the
            // system's D-Bus library and the display modules SDL loads and unloads keep a few
            // allocations to the end. Our own code's leaks show in every windowless run.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            std::vector<char *> args;
            for (const std::string &a : argv) {
                args.push_back(const_cast<char *>(a.c_str()));
            }
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    // The exit status within `limit`; -1 if it did not exit normally in time.
    int wait_exit(std::chrono::seconds limit)
    {
        const auto give_up = steady::now() + limit;
        while (steady::now() < give_up) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
};

// A virtual X server on a free display, its number chosen by the server itself.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(const std::string &log)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        server_.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                       "-nolisten", "tcp"},
                      log, fds[1]);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) {
            name_ = ":" + number;
        }
    }
    const std::string &name() const { return name_; } // empty when the server did not start

  private:
    Child server_;
    std::string name_;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const
    {
        const uint8_t *p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
};

Picture read_png(const std::string &path)
{
    Picture pic;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return pic;
    }
    image.format = PNG_FORMAT_RGB;
    pic.width = static_cast<int>(image.width);
    pic.height = static_cast<int>(image.height);
    pic.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr) == 0) {
        return {};
    }
    return pic;
}

// xdotool with a time limit, so a window that never comes fails the test instead of hanging it.
testsupport::Outcome xdotool(const std::vector<std::string> &args)
{
    std::vector<std::string> all{"20", find_program("xdotool")};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(find_program("timeout"), all);
}

void close_fd(int fd)
{
    ::close(fd);
}

bool wait_for_file(const std::string &path, std::chrono::seconds limit)
{
    const auto give_up = steady::now() + limit;
    while (steady::now() < give_up) {
        if (fs::exists(path)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A virtual display with wristsim --window on it, the window found by its title once the face
// is drawn.
class WindowRun : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (find_program("Xvfb").empty() || find_program("xdotool").empty()) {
            GTEST_SKIP() << "Xvfb or xdotool is not installed (cmake/packages.sh lists them)";
        }
        display_ = std::make_unique<VirtualDisplay>(dir_.file("xvfb.log"));
        ASSERT_FALSE(display_->name().empty()) << testsupport::read_file(dir_.file("xvfb.log"));
        setenv("DISPLAY", display_->name().c_str(), 1);
    }
    // Starts the run at `speed`, bounded by `duration` in case the test loses the window, and
    // waits for the face.
    void start(const std::string &speed, const std::string &duration,
               const std::vector<std::string> &more = {})
    {
        std::vector<std::string> args{WRISTSIM,     "--window", "--speed", speed,
                                      "--duration", duration,   "--out",   out_};
        args.insert(args.end(), more.begin(), more.end());
        sim_.start(args, dir_.file("wristsim.log"));
        // The title names the screen once the face is drawn.
        const auto home = xdotool({"search", "--sync", "--name", "^wristsim - home$"});
        ASSERT_EQ(home.status, 0) << log();
        window_ = home.out.substr(0, home.out.find('\n'));
    }
    void wait_for_screen(const std::string &screen)
    {
        ASSERT_EQ(xdotool({"search", "--sync", "--name", "^wristsim - " + screen + "$"}).status, 0)
            << log();
    }
    void keys(const std::vector<std::string> &names)
    {
        std::vector<std::string> args{"windowfocus", "--sync", window_, "key", "--delay", "50"};
        args.insert(args.end(), names.begin(), names.end());
        ASSERT_EQ(xdotool(args).status, 0);
    }
    // Closes the window with its key and waits for the run to end.
    void close()
    {
        keys({"Escape"});
        ASSERT_EQ(sim_.wait_exit(std::chrono::seconds(20)), 0) << log();
    }
    nlohmann::json summary() const
    {
        return nlohmann::json::parse(testsupport::read_file(out_ + "/summary.json"));
    }
    std::string log() const { return testsupport::read_file(dir_.file("wristsim.log")); }
    // The phone's presence as phone.jsonl logs it, in order.
    std::vector<std::string> presence() const
    {
        std::vector<std::string> seen;
        std::istringstream lines(testsupport::read_file(out_ + "/phone.jsonl"));
        for (std::string line; std::getline(lines, line);) {
            const auto j = nlohmann::json::parse(line);
            if (j["type"] == "in_range" || j["type"] == "away") {
                seen.push_back(j["type"]);
            }
        }
        return seen;
    }

    testsupport::ScratchDir dir_;
    std::unique_ptr<VirtualDisplay> display_;
    std::string out_ = dir_.file("out");
    Child sim_;
    std::string window_;
};

} // namespace

TEST_F(WindowRun, ADragDownOpensTheStatusScreenAndTheWindowShowsWhatThePanelShows)
{
    start("5", "10m");
    const std::string &window = window_;
    const std::string &out = out_;
    // A finger from near the top of the glass downwards: panel (120, 50) to (120, 130).
    const auto at = [](int panel) { return std::to_string(kMargin + panel * kScale); };
    ASSERT_EQ(xdotool({"mousemove", "--window", window, at(120), at(50), "mousedown", "1",
                       "mousemove", "--window", window, at(120), at(90), "mousemove", "--window",
                       window, at(120), at(130), "mouseup", "1"})
                  .status,
              0);
    wait_for_screen("status");
    keys({"s"});
    ASSERT_TRUE(wait_for_file(out + "/window-1.png", std::chrono::seconds(10)));
    close();

    // The run wrote its outputs, and the firmware itself is on the status screen.
    for (const char *name : {"console.txt", "summary.json", "screen.png", "phone.jsonl"}) {
        EXPECT_TRUE(fs::exists(out + "/" + name)) << name;
    }
    const auto s = summary();
    EXPECT_EQ(s["display"]["screen"], "status");
    EXPECT_EQ(s["display"]["gestures_delivered"], 1);
    EXPECT_EQ(s["halted"], false);
    // The report says what the run was paced for: the window, no peer.
    EXPECT_NE(log().find("  paced       for the window, "), std::string::npos) << log();
    EXPECT_EQ(log().find("by a peer"), std::string::npos) << log();
    EXPECT_EQ(log().find("a peer on"), std::string::npos) << log();

    // Exact: the window draws the glass by whole pixels in the canvas's own colours, and the
    // software renderer reads them back as drawn; the status screen stands still between the
    // screenshot and the end of the run.
    const Picture screen = read_png(out + "/screen.png");
    const Picture glass = read_png(out + "/glass-1.png");
    const Picture shown = read_png(out + "/window-1.png");
    ASSERT_EQ(screen.width, kGlass);
    ASSERT_EQ(glass.width, kGlass);
    ASSERT_GE(shown.width, kMargin + kGlass * kScale);
    EXPECT_EQ(glass.rgb, screen.rgb) << "the window's glass differs from screen.png";
    int lit = 0, mismatched = 0;
    for (int y = 0; y < kGlass * kScale; y++) {
        for (int x = 0; x < kGlass * kScale; x++) {
            const uint32_t want = screen.at(x / kScale, y / kScale);
            mismatched += shown.at(kMargin + x, kMargin + y) != want;
            lit += want != 0;
        }
    }
    EXPECT_EQ(mismatched, 0) << "window pixels that are not the scaled-up screen.png";
    EXPECT_GT(lit, kGlass * kGlass) << "the glass shows nothing";
}

// The keys reach the models a scenario drives: the wearer walks, the pulse rises, the charger
// raises a fault the firmware reads, the scripted phone leaves; an arrow swipes; the GIF capture
// holds the face and the status screen it led to.
TEST_F(WindowRun, TheKeysDriveTheWearerThePhoneTheChargerAndTheCapture)
{
    start("20", "30m");
    keys({"w", "plus", "c", "p", "g"});
    // Twenty virtual seconds or more of walking and of the pulse's ramp.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    keys({"Down"});
    wait_for_screen("status");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    keys({"g"});
    ASSERT_TRUE(wait_for_file(out_ + "/capture-1.gif", std::chrono::seconds(10)));
    close();

    const auto s = summary();
    EXPECT_GT(s["steps_true"].get<int>(), 20) << "the wearer did not walk";
    EXPECT_GT(s["heart_rate_true"].get<double>(), 72.0) << "the pulse did not rise";
    EXPECT_LE(s["heart_rate_true"].get<double>(), 82.0);
    EXPECT_GE(s["charger_fault_reads"].get<int>(), 1) << "the firmware read no charger fault";
    EXPECT_EQ(s["display"]["screen"], "status");
    EXPECT_EQ(s["display"]["gestures_delivered"], 1);
    // In range from the start, then away when the key was pressed, and not back.
    EXPECT_EQ(presence(), (std::vector<std::string>{"in_range", "away"}));

    int error = 0;
    GifFileType *gif = DGifOpenFileName((out_ + "/capture-1.gif").c_str(), &error);
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, kGlass);
    EXPECT_GE(gif->ImageCount, 2) << "the face and the status screen";
    DGifCloseFile(gif, &error);
}

// With --pty beside the window, the phone is whoever opens the pseudo-terminal: its coming and
// going is the phone's presence, and the window's phone key leaves it alone.
TEST_F(WindowRun, WithThePseudoTerminalThePhoneIsItsPeer)
{
    start("5", "10m", {"--pty"});
    const std::string prefix = "phone link: ";
    const std::string text = log();
    const size_t at = text.find(prefix);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string path =
        text.substr(at + prefix.size(), text.find('\n', at) - at - prefix.size());
    const int peer = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peer, 0) << path;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    keys({"p"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close_fd(peer);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close();
    EXPECT_EQ(presence(), (std::vector<std::string>{"away", "in_range", "away"}));
    EXPECT_NE(log().find("  paced       for the window and a peer on the phone's "
                         "pseudo-terminal, "),
              std::string::npos)
        << log();
}

// A window the display takes away (xdotool windowclose destroys it, as xkill would) ends the run
// as closing it does: with the outputs written.
TEST_F(WindowRun, AWindowDestroyedFromOutsideStillEndsTheRunWithItsOutputs)
{
    start("5", "10m");
    ASSERT_EQ(xdotool({"windowclose", window_}).status, 0);
    ASSERT_EQ(sim_.wait_exit(std::chrono::seconds(20)), 0) << log();
    EXPECT_TRUE(fs::exists(out_ + "/summary.json"));
    EXPECT_TRUE(fs::exists(out_ + "/screen.png"));
}

// With no display to show it on, the window refuses to run rather than run unseen.
TEST(LiveWindow, WithoutADisplayTheRunIsRefused)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    testsupport::ScratchDir dir;
    // Bounded: a window that opened on nothing would end after one virtual second with status 0.
    const auto run = run_program(WRISTSIM, {"--window", "--duration", "1s", "--out", dir.path()});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
}
