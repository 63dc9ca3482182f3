// Test doubles around a pseudo-terminal: the watch's end of the serial link at a fixed path (a
// symbolic link, as an rfcomm device node stays at its name), a terminal that collects what a
// program draws on it, and a program run as a child process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wltest {

// One pseudo-terminal: the master end is ours, the other end is opened by the program under test.
class Pty {
  public:
    Pty();
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
    int master() const { return master_; }
    int slave() const { return slave_; }
    const std::string &slave_path() const { return slave_path_; }

  private:
    int master_ = -1, slave_ = -1;
    std::string slave_path_;
};

// The watch: sends frames and collects what the phone answers.
class PtyWatch {
  public:
    explicit PtyWatch(std::string link);
    ~PtyWatch();
    PtyWatch(const PtyWatch &) = delete;
    PtyWatch &operator=(const PtyWatch &) = delete;

    void send(const std::vector<uint8_t> &bytes);
    // What the phone sent: stops after `count` bytes or `timeout_ms`.
    std::vector<uint8_t> receive(std::size_t count, int timeout_ms);
    // The port goes away (the link drops and the device node with it) ...
    void vanish();
    // ... and comes back at the same path.
    void appear();

  private:
    std::string link_;
    Pty *pty_ = nullptr;
};

// Collects what a program writes to its terminal.
class Terminal {
  public:
    int slave() const { return pty_.slave(); }
    // Everything written so far.
    const std::string &text();
    // Waits until what was written contains `what`; false after `timeout_ms`.
    bool wait_for(const std::string &what, int timeout_ms);

  private:
    Pty pty_;
    std::string text_;
};

class Program {
  public:
    // Starts `path` with `args`; its standard output goes to `stdout_fd` (or a file when -1) and
    // its standard error to `stderr_path`.
    Program(const std::string &path, const std::vector<std::string> &args, int stdout_fd,
            const std::string &stdout_path, const std::string &stderr_path);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    void signal(int sig);
    // The exit status, or -1 when it had not exited by then (it is then killed).
    int wait(int timeout_ms);

  private:
    int pid_ = -1;
};

// Waits until `path` contains `text`; false after `timeout_ms`.
bool wait_for_text(const std::string &path, const std::string &text, int timeout_ms);

} // namespace wltest
