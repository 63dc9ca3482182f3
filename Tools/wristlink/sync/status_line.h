// The terminal side of a sync: messages on their streams, and, when asked for, one status line on
// standard output redrawn in place (today's steps, the live pulse, what the database holds, the
// link's state). A message first clears the status line, so the two never share a line, and the
// line is drawn again under it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace wristlink {

class StatusLine {
  public:
    using Steady = std::chrono::steady_clock;

    // What the line shows, gathered at the moment it is drawn.
    struct Figures {
        int64_t today_steps = 0;
        std::optional<int> bpm;
        int64_t rows = 0, conflicts = 0; // in the database
        std::string link;                // the link's state, last: a narrow terminal cuts it
    };

    StatusLine(bool enabled, std::function<Figures(Steady::time_point now)> figures)
        : enabled_(enabled), figures_(std::move(figures))
    {
    }

    // Writes one message line to `to` (stdout or stderr) above the status line.
    void say(FILE *to, const std::string &line);
    // Redraws the line; without `force`, at most every fifth of a second.
    void draw(bool force);
    // Draws the line a last time and leaves it standing above whatever follows.
    void finish();

  private:
    bool enabled_;
    std::function<Figures(Steady::time_point)> figures_;
    bool drawn_ = false; // the cursor stands at the end of a drawn line
    bool done_ = false;
    Steady::time_point drawn_at_{};
};

} // namespace wristlink
