/*
 * Opens and closes the port and keeps the timing of its retries. A failed reopening sets the time
 * of the next try and lengthens the pause after it; a successful one puts the pause back to its
 * shortest.
 */
#include "port_keeper.h"

#include <algorithm>
#include <cstdio>

namespace wristlink {

bool PortKeeper::open(bool first, std::string *why)
{
    SerialPort::OpenError err = SerialPort::OpenError::none;
    std::string reason;
    port_ = SerialPort::open(path_, &err, &reason);
    if (!port_) {
        if (first) {
            *why = reason;
            return false;
        }
        gone_why_ = reason;
        next_try_ = Steady::now() + retry_in_;
        // Doubled only after use, so successive failures wait 250 ms, 500 ms, 1 s, 2 s, then 4 s
        // each.
        retry_in_ = std::min<Steady::duration>(retry_in_ * 2, kLongestRetry);
        status_.draw(true);
        return false;
    }
    if (!first) {
        status_.say(stderr, "wristlink: port " + path_ + " is back");
    }
    retry_in_ = kFirstRetry;
    gone_why_.clear();
    return true;
}

bool PortKeeper::close()
{
    if (!port_) {
        return false;
    }
    // Asked before reset(), which destroys the port object.
    const bool pty = port_->is_pty();
    port_.reset();
    return pty;
}

bool PortKeeper::reopens(bool was_pty) const
{
    using Reopen = SyncOptions::Reopen;
    return !(reopen_ == Reopen::never || (reopen_ == Reopen::automatic && was_pty));
}

std::string PortKeeper::describe_gone(Steady::time_point now) const
{
    // A try already overdue shows as 0.0 s, not as a negative wait.
    const double wait = std::max(0.0, std::chrono::duration<double>(next_try_ - now).count());
    char b[64];
    std::snprintf(b, sizeof b, "retry in %.1f s", wait);
    return std::string("port gone, ") + b + " (" + gone_why_ + ")";
}

} // namespace wristlink
