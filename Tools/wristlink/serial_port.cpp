/*
 * Opens a serial device, locks it and sets its line, then moves bytes through a non-blocking
 * descriptor. The SerialPort object owns that descriptor, and closing it in the destructor also
 * gives up the lock. Since the descriptor never blocks, waiting is done by poll: read waits once
 * and then drains what has arrived, and write waits whenever the device takes no more. Bytes that
 * arrived before a hang-up are handed over before the hang-up is reported.
 */
#include "serial_port.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace wristlink {

namespace {

constexpr int kWriteTimeoutMs = 1000; // a few bytes at 9600 baud take milliseconds

// Errors that mean the device itself is lost; read reports these as gone even when it has already
// collected bytes.
bool hung_up(int err)
{
    return err == EIO || err == ENXIO || err == ENODEV || err == EBADF;
}

// The far ends of Linux pseudo-terminals: the Unix 98 ptys (/dev/pts/N, majors 136-143) and the
// old BSD ones (/dev/ttyp*, major 3).
bool pty_device(int fd)
{
    // Asks about the open descriptor, not the path, so the answer holds for the device really
    // opened even if the path changes.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    const unsigned m = major(st.st_rdev);
    return (m >= 136 && m <= 143) || m == 3;
}

} // namespace

std::unique_ptr<SerialPort> SerialPort::open(const std::string &path, OpenError *error,
                                             std::string *why)
{
    // O_NONBLOCK keeps the open from waiting for a carrier signal and gives the EAGAIN that the
    // loops below rely on. O_NOCTTY keeps the port from becoming the controlling terminal, whose
    // hang-up would signal this process.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = OpenError::cannot_open;
        *why = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // The lock comes before any change to the line settings, so a program that is refused leaves
    // the port of the running one as it was. LOCK_NB makes it fail at once instead of waiting.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close may overwrite errno before the message is built.
        const int e = errno;
        ::close(fd);
        *error = e == EWOULDBLOCK ? OpenError::in_use : OpenError::cannot_open;
        *why = e == EWOULDBLOCK
                   ? path + " is in use by another program (another wristlink sync?); two "
                            "programs on one port would each get part of the watch's bytes"
                   : "cannot lock " + path + ": " + std::strerror(e);
        return nullptr;
    }
    // From here the object owns fd, so the error returns below close it and release the lock
    // through the destructor.
    std::unique_ptr<SerialPort> port(new SerialPort(fd, pty_device(fd)));
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        *error = OpenError::not_serial;
        *why = path + " is not a serial device (" + std::strerror(errno) + ")";
        return nullptr;
    }
    cfmakeraw(&tio);
    // cfmakeraw leaves the stop bits and hardware flow control alone, so they are cleared here.
    // CLOCAL ignores the modem control lines, and CREAD turns the receiver on.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at 0 a read returns at once, with 0 bytes if none are waiting, so a result of 0 in
    // read() does not by itself mean the end of the device.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, B9600) != 0 || cfsetospeed(&tio, B9600) != 0 ||
        tcsetattr(fd, TCSANOW, &tio) != 0) {
        *error = OpenError::cannot_configure;
        *why = "cannot set " + path + " to 9600 8N1 raw: " + std::strerror(errno);
        return nullptr;
    }
    *error = OpenError::none;
    return port;
}

SerialPort::~SerialPort()
{
    ::close(fd_);
}

SerialPort::ReadResult SerialPort::read(std::vector<uint8_t> &out, int timeout_ms, std::string *why)
{
    pollfd p{fd_, POLLIN, 0};
    const int n = ::poll(&p, 1, timeout_ms);
    if (n < 0) {
        // A signal (Ctrl-C) ends the wait early; the caller looks at its stop flag.
        return ReadResult::timeout;
    }
    if (n == 0) {
        return ReadResult::timeout;
    }
    bool got = false;
    if (p.revents & POLLIN) {
        std::array<uint8_t, 256> buf{};
        for (;;) {
            const ssize_t r = ::read(fd_, buf.data(), buf.size());
            if (r > 0) {
                out.insert(out.end(), buf.begin(), buf.begin() + r);
                got = true;
                continue;
            }
            if (r == 0) {
                // Nothing to read after all: the far end flushed what it had written, or the
                // device hung up, which poll then tells.
                pollfd again{fd_, POLLIN, 0};
                // Asked only when nothing was collected; otherwise the bytes are returned now and
                // a later call finds the hang-up.
                if (!got && ::poll(&again, 1, 0) > 0 && (again.revents & (POLLHUP | POLLERR))) {
                    *why = "the port hung up";
                    return ReadResult::gone;
                }
                break;
            }
            if (errno == EAGAIN || errno == EINTR) {
                break;
            }
            *why = std::string("read: ") + std::strerror(errno);
            // After bytes have been collected, an error outside hung_up still returns them as
            // data; with none collected, any error here means gone.
            return hung_up(errno) || !got ? ReadResult::gone : ReadResult::data;
        }
    }
    if (got) {
        return ReadResult::data;
    }
    // Tested after the data, because poll can report POLLIN and POLLHUP together while the last
    // bytes are still waiting.
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        *why = "the port hung up";
        return ReadResult::gone;
    }
    return ReadResult::timeout;
}

// The device may take only part of the bytes at a time, so `done` tracks how far it got. On false,
// some of the data may already have been sent.
bool SerialPort::write(const uint8_t *data, std::size_t size, std::string *why)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t w = ::write(fd_, data + done, size - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd_, POLLOUT, 0};
            // The time limit holds for each wait, not for the whole write, so a device that keeps
            // taking a few bytes is not cut off.
            if (::poll(&p, 1, kWriteTimeoutMs) <= 0 || (p.revents & (POLLHUP | POLLERR))) {
                *why = "the port takes no more bytes";
                return false;
            }
            continue;
        }
        *why = std::string("write: ") + (w < 0 ? std::strerror(errno) : "nothing written");
        return false;
    }
    return true;
}

} // namespace wristlink
