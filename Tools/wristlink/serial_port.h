// A serial device opened raw at the watch's line settings: 9600 baud, 8 data bits, no parity,
// one stop bit, no flow control, no line discipline (termios raw mode). A Bluetooth serial port
// (rfcomm) and a pseudo-terminal both qualify; a file or pipe does not.
//
// The port is held with an exclusive lock (flock) for as long as it is open: a second program
// that opens it the same way is refused, since two readers of one serial device each get part of
// its bytes and both would answer the watch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wristlink {

class SerialPort {
  public:
    enum class OpenError { none, cannot_open, not_serial, cannot_configure, in_use };
    // Opens `path`; on failure returns null with `error` and `why` set.
    static std::unique_ptr<SerialPort> open(const std::string &path, OpenError *error,
                                            std::string *why);
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    enum class ReadResult { data, timeout, gone };
    // Waits up to `timeout_ms` for bytes and appends them to `out`. `gone` when the device hung
    // up or vanished (the far end closed, the rfcomm link dropped).
    ReadResult read(std::vector<uint8_t> &out, int timeout_ms, std::string *why);
    // Writes all of `data`; false (with `why`) when the device is gone or will not take it.
    bool write(const uint8_t *data, std::size_t size, std::string *why);

    // Whether the device is a pseudo-terminal. A pty that hangs up does not come back: its far
    // end is gone, and its number goes to the next program that asks for a pty, so opening the
    // same path again would reach that program instead of the watch.
    bool is_pty() const { return pty_; }

  private:
    SerialPort(int fd, bool pty) : fd_(fd), pty_(pty) {}
    int fd_;
    bool pty_;
};

} // namespace wristlink
