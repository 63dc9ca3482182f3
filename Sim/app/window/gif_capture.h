// An animated GIF of the glass as the window showed it, written with giflib while the capture
// runs: each picture is kept until a different one comes, then written with the time it stood
// (in hundredths of a second, as GIF counts), so a still face costs one frame however long it
// stands. Each frame has its own colour table: the picture's own colours when there are at most
// 256 of them, otherwise giflib's quantisation.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct GifFileType;

namespace wristsim {

class GifCapture {
  public:
    using Clock = std::chrono::steady_clock;

    // Starts the file; throws std::runtime_error when it cannot be written.
    GifCapture(const std::string &path, int width, int height);
    ~GifCapture(); // finishes the file if finish() was not called
    GifCapture(const GifCapture &) = delete;
    GifCapture &operator=(const GifCapture &) = delete;

    // The picture shown from `at` on: RGB, 3 bytes a pixel, width x height.
    void frame(const std::vector<uint8_t> &rgb, Clock::time_point at);
    // Writes the picture still held, with the time it has stood until `at`, and closes the file.
    // Throws std::runtime_error when the file could not be completed.
    void finish(Clock::time_point at);

    const std::string &path() const { return path_; }
    int frames_written() const { return written_; }

  private:
    void write_held(Clock::time_point until);

    std::string path_;
    int width_, height_;
    GifFileType *gif_ = nullptr;
    std::vector<uint8_t> held_;
    Clock::time_point held_since_{};
    int written_ = 0;
};

} // namespace wristsim
