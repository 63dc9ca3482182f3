/*
 * Plays the far side of a serial port for the tests and runs the programs that talk to it. A Pty
 * opens a raw pseudo-terminal pair; PtyWatch publishes its slave path under a symlink, so the
 * watch can vanish and come back under one name, and exchanges bytes through the master, while
 * Terminal gathers what a program prints on such a line. Program starts an executable with its
 * streams redirected and reaps it. Waiting is done against steady-clock deadlines, so a silent
 * peer ends in a timeout and not a hang.
 */
#include "pty_watch.h"

#include "scratch.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace wltest {

using testsupport::read_file;

Pty::Pty()
{
    // O_CLOEXEC keeps the descriptors out of the programs started later; an inherited copy would
    // hold the line open after vanish() and no hang-up would be seen. O_NOCTTY stops the terminal
    // from becoming the test's controlling one.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    slave_path_ = ptsname(master_);
    // Our own handle on the far end keeps the master readable while the program reopens it, and
    // makes the line raw before the program's first byte.
    slave_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    tcgetattr(slave_, &tio);
    // Raw mode turns off echo, line buffering and newline translation, so binary frames pass
    // unchanged.
    cfmakeraw(&tio);
    tcsetattr(slave_, TCSANOW, &tio);
    // Non-blocking reads let Terminal::text() drain the master and stop once nothing is left.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty()
{
    ::close(slave_);
    ::close(master_);
}

PtyWatch::PtyWatch(std::string link) : link_(std::move(link))
{
    appear();
}

PtyWatch::~PtyWatch()
{
    vanish();
}

void PtyWatch::appear()
{
    // Removing the former link first lets appear() be called again, since symlink fails on a name
    // that exists.
    vanish();
    pty_ = new Pty();
    if (symlink(pty_->slave_path().c_str(), link_.c_str()) != 0) {
        throw std::runtime_error("symlink " + link_);
    }
}

void PtyWatch::vanish()
{
    if (!pty_) {
        return;
    }
    unlink(link_.c_str());
    delete pty_;
    pty_ = nullptr;
}

void PtyWatch::send(const std::vector<uint8_t> &bytes)
{
    if (::write(pty_->master(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("write to the phone failed");
    }
}

// Returns early with fewer bytes when the time runs out, and may return more than count, because a
// read takes up to 64 bytes at once.
std::vector<uint8_t> PtyWatch::receive(std::size_t count, int timeout_ms)
{
    std::vector<uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            break;
        }
        pollfd p{pty_->master(), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) {
            // A timeout or an interrupted poll goes back to the top, where the remaining time is
            // worked out afresh.
            continue;
        }
        uint8_t buf[64];
        const ssize_t n = ::read(pty_->master(), buf, sizeof buf);
        if (n > 0) {
            got.insert(got.end(), buf, buf + n);
        }
    }
    return got;
}

const std::string &Terminal::text()
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(pty_.master(), buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        text_.append(buf, static_cast<std::size_t>(n));
    }
    return text_;
}

bool Terminal::wait_for(const std::string &what, int timeout_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The search covers all text gathered so far, so output printed before the call also matches.
    while (text().find(what) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

Program::Program(const std::string &path, const std::vector<std::string> &args, int stdout_fd,
                 const std::string &stdout_path, const std::string &stderr_path)
{
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork");
    }
    if (pid_ == 0) {
        const int out = stdout_fd >= 0
                            ? stdout_fd
                            : ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        dup2(in, 0);
        // dup2 clears close-on-exec on the copy, so a descriptor opened with O_CLOEXEC still works
        // as the program's stdout.
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(path.c_str()));
        for (const auto &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // Reached only when execv fails; 127 is the shell's code for a command that could not be
        // found.
        _exit(127);
    }
}

Program::~Program()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void Program::signal(int sig)
{
    kill(pid_, sig);
}

// Gives the exit code, or 128 plus the signal number (SIGKILL, 9, gives 137), or -1 if the program
// is still running at the deadline.
int Program::wait(int timeout_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once reaped, the number may be reused by another process; -1 keeps the destructor
            // from killing that one.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= end) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool wait_for_text(const std::string &path, const std::string &text, int timeout_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (read_file(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace wltest
