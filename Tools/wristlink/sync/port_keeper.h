// The serial port of a sync and its reopening. When the port hangs up it is opened again with a
// pause that doubles from a quarter of a second up to four, where that reaches the same watch (an
// rfcomm device, a /dev/serial/by-id link, a serial line that is no pseudo-terminal); a
// pseudo-terminal that hangs up is not reopened unless asked for, since its number goes to the
// next program that asks for one.
#pragma once

#include "serial_port.h"
#include "status_line.h"
#include "sync.h"

#include <chrono>
#include <memory>
#include <string>

namespace wristlink {

class PortKeeper {
  public:
    using Steady = std::chrono::steady_clock;

    PortKeeper(const std::string &path, SyncOptions::Reopen reopen, StatusLine &status)
        : path_(path), reopen_(reopen), status_(status)
    {
    }

    // Opens the port. The first opening reports its failure in `why` and tries no more; a later
    // one that fails schedules the next try.
    bool open(bool first, std::string *why);
    // Closes the port (it hung up, failed or is done with). Says whether it was a pseudo-terminal.
    bool close();
    // Why the port went away, as the status line shows it.
    void gone(const std::string &why) { gone_why_ = why; }
    // Whether a port that went away is to be opened again.
    bool reopens(bool was_pty) const;
    // The next try comes after the current pause.
    void retry_later() { next_try_ = Steady::now() + retry_in_; }
    bool due(Steady::time_point now) const { return now >= next_try_; }

    SerialPort *port() const { return port_.get(); }
    const std::string &path() const { return path_; }
    // "port gone, retry in 1.0 s (why)".
    std::string describe_gone(Steady::time_point now) const;

  private:
    static constexpr auto kFirstRetry = std::chrono::milliseconds(250);
    static constexpr auto kLongestRetry = std::chrono::seconds(4);

    std::string path_;
    SyncOptions::Reopen reopen_;
    StatusLine &status_;
    std::unique_ptr<SerialPort> port_;
    std::string gone_why_;
    Steady::duration retry_in_ = kFirstRetry;
    Steady::time_point next_try_{};
};

} // namespace wristlink
