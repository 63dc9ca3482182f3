#include "status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace wristlink {

namespace {
constexpr auto kStatusEvery = std::chrono::milliseconds(200);
}

void StatusLine::say(FILE *to, const std::string &line)
{
    if (drawn_) {
        std::fputs("\r\033[K", stdout);
        std::fflush(stdout);
        drawn_ = false;
    }
    std::fprintf(to, "%s\n", line.c_str());
    std::fflush(to);
    draw(true);
}

void StatusLine::finish()
{
    draw(true);
    if (drawn_) {
        std::fputc('\n', stdout);
        drawn_ = false;
    }
    done_ = true; // the last state stays on its line above
}

void StatusLine::draw(bool force)
{
    if (!enabled_ || done_) {
        return;
    }
    const auto now = Steady::now();
    if (!force && now - drawn_at_ < kStatusEvery) {
        return;
    }
    drawn_at_ = now;
    const Figures f = figures_(now);
    std::string line = "today " + std::to_string(f.today_steps) + " steps | " +
                       (f.bpm ? std::to_string(*f.bpm) + " bpm" : "-- bpm") + " | " +
                       std::to_string(f.rows) + (f.rows == 1 ? " hour" : " hours") + " stored" +
                       (f.conflicts ? ", " + std::to_string(f.conflicts) +
                                          (f.conflicts == 1 ? " conflict" : " conflicts")
                                    : "") +
                       " | link " + f.link;
    // One line that never wraps, or the carriage return would no longer redraw it in place.
    winsize ws{};
    const std::size_t width =
        ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 ? ws.ws_col - 1u : 79u;
    if (line.size() > width) {
        line.resize(width);
    }
    std::fputs(("\r\033[K" + line).c_str(), stdout);
    std::fflush(stdout);
    drawn_ = true;
}

} // namespace wristlink
