// `wristsim --window`: the watch on the desk, live. An SDL2 window shows the round glass as a
// person sees it (the panel's picture through the round mask, dimmed by the backlight the
// firmware set), scaled up, and beside it the run's state: virtual clock and speed, what the
// wearer does and their true pulse, the phone, the records, the console's last lines.
//
// The mouse is the wearer's finger: a drag up, down, left or right, a click, a double click and a
// press held still become the gestures the touch controller reports, handed to its model as a
// scenario's touch section does, so the firmware reads what the chip would give it. The keys
// drive the wearer, the phone and the charger through the same model inputs a scenario sets, and
// the run: pause, speed, screenshot, GIF capture. The window is a peer of the paced run; closing
// it ends the run.
#pragma once

#include "gif_capture.h"
#include "paced_run.h"
#include "watch.h"
#include "window_canvas.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace wristsim {

class LiveWindow : public PacedPeer {
  public:
    struct Options {
        std::string out_dir = "out"; // screenshots and captures go here
        int scale = 2;               // window pixels per panel pixel
        bool pty_phone = false;      // the phone is the pseudo-terminal's peer, not the script
    };
    using Clock = std::chrono::steady_clock;

    // Opens the window; throws std::runtime_error when there is no display to open it on.
    LiveWindow(Watch &watch, Pacing &pacing, Options options);
    ~LiveWindow() override;
    LiveWindow(const LiveWindow &) = delete;
    LiveWindow &operator=(const LiveWindow &) = delete;

    void service() override;
    void wait(std::chrono::nanoseconds timeout) override;

    // The keys, as the window's help line shows them.
    static std::string help_text();
    // A GIF capture still running is finished; the run's end calls this before the outputs.
    void finish();
    // Why a screenshot or capture failed, the last time one did; empty when fine.
    const std::string &error() const { return error_; }

  private:
    void handle(const SDL_Event &event);
    void key(int keycode);
    void press(int x, int y);
    void release(int x, int y);
    void check_pointer();
    void gesture(sim::Cst816t::Gesture g, int x, int y);
    bool glass_point(int wx, int wy, int &px, int &py) const;
    void toggle_activity(sim::ActivitySegment::Kind kind);
    void change_pulse(double delta_bpm);
    void toggle_phone();
    void charger_fault();
    void render();
    void draw();
    void draw_status(int x, int y);
    void screenshot(const std::vector<uint32_t> &shown);
    void toggle_capture();
    void note(const std::string &message);

    Watch &watch_;
    Pacing &pacing_;
    Options options_;
    int width_, height_;
    Canvas canvas_;
    std::vector<uint8_t> glass_; // the glass as last drawn, RGB at panel size
    SDL_Window *window_ = nullptr;
    SDL_Renderer *renderer_ = nullptr;
    SDL_Texture *texture_ = nullptr;
    uint64_t glass_signature() const;
    Clock::time_point next_frame_{}, last_frame_{}, next_events_{};
    uint64_t drawn_signature_ = 0; // glass_signature() of glass_
    std::string title_;

    // The finger: where and when the button went down, whether it has moved past a swipe's
    // length, whether the press has already counted as a long one.
    struct Pointer {
        bool down = false;
        int x = 0, y = 0; // panel coordinates
        Clock::time_point since{};
        bool long_sent = false;
    } pointer_;
    // A click waits for a possible second one before it counts as a single click.
    struct PendingClick {
        int x = 0, y = 0;
        Clock::time_point until{};
    };
    std::optional<PendingClick> click_;
    uint64_t gestures_ = 0;

    // The measured speed: virtual against real time over the last stretch.
    Clock::time_point speed_real_{};
    uint64_t speed_virtual_ = 0;
    double measured_speed_ = 0.0;

    bool screenshot_wanted_ = false;
    int screenshots_ = 0;
    std::unique_ptr<GifCapture> capture_;
    int captures_ = 0;
    uint64_t charger_faults_ = 0;
    std::string last_note_;
    std::string error_;
};

} // namespace wristsim
