/*
 * Shows a simulated watch in an SDL window and turns mouse and keys into inputs for its models and
 * for the run's pacing. Control enters through service() and wait(): both take SDL events into
 * handle(), which passes them to key(), press() and release(), while check_pointer() completes the
 * gestures that depend on time passing. Input does not draw; it moves next_frame_ earlier, and
 * service() calls render() once that time has come. render() composes the canvas, copies it to the
 * window and, from the same frame, serves screenshots and the GIF capture. Failures after the
 * window is open are kept in error_ and shown as a note, so the run goes on. A lost X11 window is
 * reported through a file-scope flag that service() turns into a quit.
 */
#include "window.h"
#include "text_wrap.h"

#include "ADXL345.h"
#include "Display.h"
#include "MAX30100.h"
#include "board/buses/spi_tim.h"
#include "main.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace wristsim {

namespace {

using Gesture = sim::Cst816t::Gesture;
using Kind = sim::ActivitySegment::Kind;

constexpr int kPanel = sim::LcdPanel::kSize;
constexpr int kMargin = 40;       // black body of the watch around the glass
constexpr int kStatusWidth = 470; // the status panel beside it
constexpr int kLine = 20;         // text line pitch with Font16 (16 pixels and a gap)
constexpr int kHelpLines = 3;

// Colours are 0xRRGGBB, the layout of the RGB888 texture that the canvas is copied into.
constexpr uint32_t kBody = 0x000000, kPanelBg = 0x1E2226, kText = 0xE6E6E6, kLabel = 0x8CB4FF,
                   kDim = 0x9AA0A6, kAlert = 0xFF6B5B, kConsole = 0xB8D8A8;

// The finger: a drag this long (panel pixels) is a swipe; held this long without one it is a
// long press; a second click this soon after the first makes a double click.
constexpr int kSwipePixels = 16;
constexpr auto kLongPress = std::chrono::milliseconds(800);
// A single click pays for this: it reaches the touch model only once the time has run out without
// a second one.
constexpr auto kDoubleClick = std::chrono::milliseconds(350);
// The arrow keys swipe through the middle of the glass, from where a finger would start.
constexpr int kSwipeFrom = 60, kSwipeTo = 180, kCentre = kPanel / 2;

// The wearer's gaits from the keyboard (steps per second) and the pulse's steps.
constexpr double kWalkCadence = 1.8, kRunCadence = 2.7;
constexpr double kPulseStep = 10.0, kPulseMin = 30.0, kPulseMax = 220.0;
constexpr uint64_t kPulseRampNs = 20 * sim::kNsPerSecond;
// The charger's fault register bit the key raises.
constexpr uint8_t kChargerFaultBits = 0x08;

// A frame follows a change of the glass or an input within this; otherwise the status panel is
// drawn a few times a second, which its figures need.
constexpr auto kFramePeriod = std::chrono::milliseconds(33);
// Five frames a second when nothing happens. Changes bring the next frame forward from here, they
// do not replace this period.
constexpr auto kIdleFramePeriod = std::chrono::milliseconds(200);
// Between frames the window's events are taken this often, however short the run's slices.
constexpr auto kEventPeriod = std::chrono::milliseconds(4);
// The measured speed is renewed after at least this much real time, so that it does not jump with
// each frame.
constexpr auto kSpeedWindow = std::chrono::milliseconds(1000);
// Both limits are powers of two, so halving and doubling from 1 lands on them exactly: three
// halvings give 0.125, ten doublings give 1024.
constexpr double kMinSpeed = 0.125, kMaxSpeed = 1024.0;
// Used twice: as the number of console lines fetched, and again as the number of rows shown after
// those lines are wrapped.
constexpr size_t kConsoleLines = 9;

// One group of keys a help line.
const char *const kHelp[kHelpLines] = {
    "mouse on the glass: drag to swipe, click, double click, hold    arrows: swipe",
    "w walk   r run   + - pulse   p phone in range or away   c charger fault",
    "space pause   [ ] speed   s screenshot   g GIF capture on/off   esc quit",
};

// Declared apart from the definition because GCC does not accept an attribute in this position on
// a definition. It makes the compiler check the arguments (from the second on) against the format
// string (the first).
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    // vsnprintf stops at the buffer's size, so a text longer than 255 characters is cut there and
    // still ends in a null.
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Hours are not wrapped into days. For 3,725 seconds: 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and 3725
// % 60 = 5, so "1:02:05".
std::string clock_text(uint64_t ns)
{
    const uint64_t s = ns / sim::kNsPerSecond;
    return format("%llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>(s / 60 % 60),
                  static_cast<unsigned long long>(s % 60));
}

// The last `count` lines of the console's tail, carriage returns dropped.
std::vector<std::string> last_lines(const std::string &console, size_t count)
{
    std::vector<std::string> lines;
    size_t end = console.size();
    // A final newline ends the last line and does not begin another. Without this step the newest
    // row would be an empty one whenever the console ends in a newline.
    if (end > 0 && console[end - 1] == '\n') {
        end--;
    }
    // Walks backwards, with `end` one past the line being taken. For "a\nb\n" the first pass has
    // end 3, finds the newline at 1 and takes "b"; the second has end 1, finds none, takes "a" and
    // stops. An empty line between two others comes out as an empty string.
    while (lines.size() < count && end > 0) {
        const size_t start = console.rfind('\n', end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        std::string line = console.substr(from, end - from);
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        lines.push_back(line);
        if (start == std::string::npos) {
            break;
        }
        end = start;
    }
    // The lines were gathered newest first; callers get them in reading order.
    std::reverse(lines.begin(), lines.end());
    return lines;
}

// Writes `write` to a temporary name first, so a reader never sees a half-written file.
template <typename Write> bool write_whole(const std::string &path, Write write, std::string *error)
{
    // Beside the target, so the rename stays within one directory and file system and replaces an
    // older file in one step.
    const std::string partial = path + ".part";
    // `error` is set here for a failed rename only. The reason for a failed write has to come from
    // `write` itself, which is why screenshot() gives its writer the same string.
    if (!write(partial)) {
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(partial, path, ec);
    if (ec) {
        *error = "cannot write " + path + ": " + ec.message();
        return false;
    }
    return true;
}

// On X11 a window destroyed from outside (xkill, `xdotool windowclose`) makes the next drawing
// call fail with BadWindow or BadDrawable, and Xlib's default handler then exits the program
// before the run can write its outputs. This handler notes the loss instead, and the run ends
// as for a closed window. Xlib's handler takes no context, hence the flag at file scope.
volatile bool x_window_lost = false;
// The handler that was in place before ours, kept so that other errors still reach it.
int (*x_default_handler)(Display *, XErrorEvent *) = nullptr;

// Called by Xlib from inside whatever call noticed the error, so it does no more than set the
// flag. Returning lets that call go on; service() sees the flag on its next turn and asks for the
// quit.
int on_x_error(Display *display, XErrorEvent *error)
{
    // BadMatch is taken as a sign of the loss as well. All other errors go on to the previous
    // handler.
    if (error->error_code == BadWindow || error->error_code == BadDrawable ||
        error->error_code == BadMatch) {
        x_window_lost = true;
        return 0;
    }
    return x_default_handler != nullptr ? x_default_handler(display, error) : 0;
}

// Does nothing under a driver other than X11, where the flag then simply stays false.
void watch_for_lost_window(SDL_Window *window)
{
    SDL_SysWMinfo info;
    // SDL requires the caller's version in the struct before the query; without it the call fails.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        // The handler holds for the whole process, not for one window or connection.
        x_default_handler = XSetErrorHandler(on_x_error);
    }
}

} // namespace

// Built from the same table that draw() puts under the glass, so the two texts cannot differ. It
// is static and needs no open window.
std::string LiveWindow::help_text()
{
    std::string text;
    for (const char *help : kHelp) {
        text += std::string(help) + "\n";
    }
    return text;
}

// The sizes read options_, not the parameter, which has been moved from by then. This relies on
// the declaration order in the class: options_ before width_ and height_, and those before
// canvas_, since members are initialised in that order.
LiveWindow::LiveWindow(Watch &watch, Pacing &pacing, Options options)
    : watch_(watch), pacing_(pacing), options_(std::move(options)),
      width_(2 * kMargin + kPanel * options_.scale + kStatusWidth),
      height_(2 * kMargin + kPanel * options_.scale + kHelpLines * kLine + 8),
      canvas_(width_, height_)
{
    // The run's own handlers end it on Ctrl-C or a kill; SDL must not take them over.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The hint has to be set before this call, as SDL looks at it while it starts up.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        throw std::runtime_error(std::string("cannot open the window: ") + SDL_GetError());
    }
    // Without a display SDL falls back to drivers that show nothing; a run nobody can see or close
    // would go on for ever. Asked for by name (SDL_VIDEODRIVER), they are taken.
    const char *driver = SDL_GetCurrentVideoDriver();
    // SDL returns null when no driver is active, and a std::string must not be built from null.
    const std::string name = driver != nullptr ? driver : "";
    if ((name == "offscreen" || name == "dummy" || name == "evdev") &&
        std::getenv("SDL_VIDEODRIVER") == nullptr) {
        // A constructor that throws gets no destructor call, so each failing path here has to undo
        // what was set up before it.
        SDL_Quit();
        throw std::runtime_error("cannot open the window: no display (DISPLAY or WAYLAND_DISPLAY)");
    }
    window_ = SDL_CreateWindow("wristsim - starting", SDL_WINDOWPOS_CENTERED,
                               SDL_WINDOWPOS_CENTERED, width_, height_, 0);
    // The software renderer: the window's pixels are the canvas's, bit for bit, on any display.
    renderer_ =
        window_ != nullptr ? SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    texture_ = renderer_ != nullptr
                   ? SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                       SDL_TEXTUREACCESS_STREAMING, width_, height_)
                   : nullptr;
    // Each step above runs only if the one before it succeeded, so a null texture stands for a
    // failure of any of the three, and SDL's message is still that of the step that failed.
    if (texture_ == nullptr) {
        // Copied first: SDL_GetError points into SDL's own storage, which the clean-up calls below
        // may change.
        const std::string why = SDL_GetError();
        if (renderer_ != nullptr) {
            SDL_DestroyRenderer(renderer_);
        }
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
        SDL_Quit();
        throw std::runtime_error("cannot open the window: " + why);
    }
    watch_for_lost_window(window_);
    title_ = "wristsim - starting";
    // The starting point of the first speed measurement, a pair of real and virtual time taken
    // together.
    speed_real_ = Clock::now();
    speed_virtual_ = watch_.board().now();
    render();
}

LiveWindow::~LiveWindow()
{
    // Comes before the test for a lost window: the capture does not need the window, and its file
    // should be completed either way.
    finish();
    if (x_window_lost) {
        // Taking down a window the server no longer has ends in Xlib's exit; the connection
        // goes with the process instead.
        return;
    }
    SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
}

// Keeps an exception from leaving, which matters because the destructor calls this too. The
// capture is dropped whether or not it succeeded, so a second call does nothing.
void LiveWindow::finish()
{
    if (capture_) {
        try {
            capture_->finish(Clock::now());
        } catch (const std::exception &e) {
            error_ = e.what();
        }
        capture_.reset();
    }
}

// One turn of the window's work, cheap enough to be called often: events are held to their own
// period and drawing to next_frame_.
void LiveWindow::service()
{
    if (x_window_lost) {
        pacing_.quit = true;
        return;
    }
    const auto now = Clock::now();
    if (now >= next_events_) {
        next_events_ = now + kEventPeriod;
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            handle(event);
        }
        // Comes after the queue is drained, so a second release already waiting there is paired
        // with the pending click before that click can expire. It has to be polled, because
        // neither a finger held still nor an expiring click produces an event.
        check_pointer();
    }
    // The glass changed: show it soon.
    if (glass_signature() != drawn_signature_) {
        // The minimum can only bring the frame forward, and counting from the last frame limits
        // the rate. With a frame at 0 ms the next is due at 200; a change at 10 ms moves it to 33,
        // and a change at 50 ms makes it due at once.
        next_frame_ = std::min(next_frame_, last_frame_ + kFramePeriod);
    }
    // The clock is read again because handling an event may have set next_frame_ to a moment later
    // than `now`; compared with the old value, that frame would wait for another turn.
    if (Clock::now() >= next_frame_) {
        render();
    }
}

uint64_t LiveWindow::glass_signature() const
{
    const PanelWatch *panel = watch_.panel();
    if (panel == nullptr) {
        return 0;
    }
    // What changes whenever the picture may: the bytes the panel took, and the backlight.
    const sim::LcdPanel::Report &r = panel->panel().report();
    const auto duty = static_cast<uint64_t>(sim::PanelBus::get().backlight_duty() * 1e6);
    // For a duty from 0 to 1 the second term is at most 1,000,000, less than the factor, so one
    // more byte cannot be cancelled by a change of the duty. Two bytes at half duty give 2,000,006
    // + 500,000 = 2,500,006.
    return r.bytes * 1'000'003ULL + duty;
}

// Sleeps inside SDL, so that input ends the wait early, and no longer than until the next frame is
// due.
void LiveWindow::wait(std::chrono::nanoseconds timeout)
{
    const auto until = Clock::now() + timeout;
    // Rounded down to whole milliseconds: 2.7 ms becomes 2. An overdue frame gives zero or less,
    // and the wait is skipped.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::min<std::chrono::nanoseconds>(timeout, next_frame_ - Clock::now()))
                        .count();
    SDL_Event event;
    if (ms > 0 && SDL_WaitEventTimeout(&event, static_cast<int>(ms)) != 0) {
        // The event has already left SDL's queue, so it must be handled here; service() takes any
        // others.
        handle(event);
    }
    service();
    // SDL waits in whole milliseconds; the rest of a shorter wait is slept.
    const auto left = until - Clock::now();
    if (left > Clock::duration::zero() && left < std::chrono::milliseconds(1)) {
        SDL_Delay(0);
    }
}

void LiveWindow::handle(const SDL_Event &event)
{
    switch (event.type) {
    case SDL_QUIT:
        pacing_.quit = true;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            pacing_.quit = true;
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            // The window system has discarded what was shown, so the redraw does not wait for the
            // frame period.
            next_frame_ = Clock::now();
        }
        break;
    case SDL_KEYDOWN:
        // The symbol follows the keyboard layout, not the key's physical place.
        key(event.key.keysym.sym);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
            press(event.button.x, event.button.y);
        }
        next_frame_ = std::min(next_frame_, last_frame_ + kFramePeriod);
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) {
            release(event.button.x, event.button.y);
        }
        next_frame_ = std::min(next_frame_, last_frame_ + kFramePeriod);
        break;
    default:
        break;
    }
}

void LiveWindow::key(int keycode)
{
    switch (keycode) {
    case SDLK_UP:
        // Panel y grows downwards, so an upward swipe starts at 180, near the bottom, and a
        // downward one at 60. Left and right do the same along x.
        gesture(Gesture::Up, kCentre, kSwipeTo);
        break;
    case SDLK_DOWN:
        gesture(Gesture::Down, kCentre, kSwipeFrom);
        break;
    case SDLK_LEFT:
        gesture(Gesture::Left, kSwipeTo, kCentre);
        break;
    case SDLK_RIGHT:
        gesture(Gesture::Right, kSwipeFrom, kCentre);
        break;
    case SDLK_w:
        toggle_activity(Kind::walk);
        break;
    case SDLK_r:
        toggle_activity(Kind::run);
        break;
    case SDLK_PLUS:
    // On many layouts plus is the shifted equals key; taking both saves the shift.
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
        change_pulse(kPulseStep);
        break;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
        change_pulse(-kPulseStep);
        break;
    case SDLK_p:
        toggle_phone();
        break;
    case SDLK_c:
        charger_fault();
        break;
    case SDLK_SPACE:
        pacing_.paused = !pacing_.paused;
        note(pacing_.paused ? "paused" : "running");
        break;
    case SDLK_LEFTBRACKET:
        pacing_.speed = std::max(kMinSpeed, pacing_.speed / 2.0);
        note(format("speed x%g", pacing_.speed));
        break;
    case SDLK_RIGHTBRACKET:
        pacing_.speed = std::min(kMaxSpeed, pacing_.speed * 2.0);
        note(format("speed x%g", pacing_.speed));
        break;
    case SDLK_s:
        // Only a request: the picture is taken within render(), where the finished frame can still
        // be read back.
        screenshot_wanted_ = true;
        next_frame_ = Clock::now();
        break;
    case SDLK_g:
        toggle_capture();
        break;
    case SDLK_ESCAPE:
    case SDLK_q:
        pacing_.quit = true;
        break;
    default:
        break;
    }
    // Taking the minimum keeps the immediate frame that a screenshot request has just set.
    next_frame_ = std::min(next_frame_, last_frame_ + kFramePeriod);
}

// Converts window to panel pixels and leaves px and py alone when it returns false. The area is
// the square around the round glass. At scale 2, window (141, 60) is 101, 20 inside the margin and
// becomes panel (50, 10).
bool LiveWindow::glass_point(int wx, int wy, int &px, int &py) const
{
    const int gx = wx - kMargin, gy = wy - kMargin;
    // Tested before the division, which rounds towards zero: one window pixel left of the glass,
    // -1 / 2 would give 0 and count as inside.
    if (gx < 0 || gy < 0 || gx >= kPanel * options_.scale || gy >= kPanel * options_.scale) {
        return false;
    }
    px = gx / options_.scale;
    py = gy / options_.scale;
    return true;
}

void LiveWindow::press(int x, int y)
{
    int px = 0, py = 0;
    if (!glass_point(x, y, px, py)) {
        return;
    }
    // Replaces the whole state, which also clears long_sent from the press before.
    pointer_ = {true, px, py, Clock::now(), false};
}

void LiveWindow::release(int x, int y)
{
    // The press began outside the glass, so its release means nothing.
    if (!pointer_.down) {
        return;
    }
    pointer_.down = false;
    // check_pointer() has already reported this press as a long one; it must not become a click or
    // swipe too.
    if (pointer_.long_sent) {
        return;
    }
    // Where the finger left the glass, clamped to it: a drag may end outside.
    const int px = std::clamp((x - kMargin) / options_.scale, 0, kPanel - 1);
    const int py = std::clamp((y - kMargin) / options_.scale, 0, kPanel - 1);
    const int dx = px - pointer_.x, dy = py - pointer_.y;
    // The longer axis picks the direction, and a tie goes to the vertical. From (100, 100) to
    // (130, 90), dx is 30 and dy is -10: a swipe to the right.
    if (std::max(std::abs(dx), std::abs(dy)) >= kSwipePixels) {
        // The controller reports where the finger was when the gesture began.
        const Gesture g = std::abs(dx) > std::abs(dy) ? (dx > 0 ? Gesture::Right : Gesture::Left)
                                                      : (dy > 0 ? Gesture::Down : Gesture::Up);
        gesture(g, pointer_.x, pointer_.y);
        return;
    }
    // A click still pending here makes this the second one, reported at the place of the second
    // press.
    if (click_) {
        click_.reset();
        gesture(Gesture::DoubleClick, pointer_.x, pointer_.y);
        return;
    }
    // The time runs from release to release: if the second press is still held when it ends,
    // check_pointer() reports the first as a single click.
    click_ = PendingClick{pointer_.x, pointer_.y, Clock::now() + kDoubleClick};
}

void LiveWindow::check_pointer()
{
    const auto now = Clock::now();
    if (click_ && now >= click_->until) {
        const PendingClick c = *click_;
        click_.reset();
        gesture(Gesture::Click, c.x, c.y);
    }
    if (pointer_.down && !pointer_.long_sent && now - pointer_.since >= kLongPress) {
        int mx = 0, my = 0;
        // Motion events are not handled, so the position is asked for when it is needed.
        SDL_GetMouseState(&mx, &my);
        int px = 0, py = 0;
        const bool on_glass = glass_point(mx, my, px, py);
        // A finger that has moved too far is not ruled out for good; the test is repeated on each
        // call while the button is down.
        if (on_glass &&
            std::max(std::abs(px - pointer_.x), std::abs(py - pointer_.y)) < kSwipePixels) {
            pointer_.long_sent = true;
            click_.reset();
            gesture(Gesture::LongPress, pointer_.x, pointer_.y);
        }
    }
}

void LiveWindow::gesture(Gesture g, int x, int y)
{
    sim::Cst816t *touch = watch_.touch_controller();
    if (touch == nullptr) {
        note("no touch controller on this watch");
        return;
    }
    sim::Cst816t::Touch t;
    // Virtual time, not the window's clock: the touch model lives on the board's time.
    t.at_ns = watch_.board().now();
    t.gesture = g;
    t.x = static_cast<uint16_t>(x);
    t.y = static_cast<uint16_t>(y);
    touch->schedule_touch(t);
    gestures_++;
    static const char *const names[] = {"none", "up", "down", "left", "right", "click"};
    const auto code = static_cast<uint8_t>(g);
    // The table's order has to match the numeric gesture codes. A code beyond its end is named as
    // a double click or, failing that, a long press.
    const char *name = code < std::size(names)     ? names[code]
                       : g == Gesture::DoubleClick ? "double click"
                                                   : "long press";
    note(format("touch: %s at %d,%d", name, x, y));
}

void LiveWindow::toggle_activity(Kind kind)
{
    sim::SyntheticWalker *walker = watch_.walker();
    if (walker == nullptr) {
        note("the wearer replays a recording");
        return;
    }
    const uint64_t now = watch_.board().now();
    const sim::ActivitySegment *active = walker->activity_at(now);
    // The key of the current activity stops it, while the other key switches directly: w while
    // running makes the wearer walk, without a rest between.
    const bool stop = active != nullptr && active->kind == kind;
    const Kind next = stop ? Kind::rest : kind;
    walker->set_live_activity(now, next, kind == Kind::run ? kRunCadence : kWalkCadence);
    note(stop ? "the wearer rests" : kind == Kind::run ? "the wearer runs" : "the wearer walks");
}

void LiveWindow::change_pulse(double delta_bpm)
{
    sim::SyntheticPulse *pulse = watch_.pulse();
    if (pulse == nullptr) {
        note("the pulse replays a recording");
        return;
    }
    // Steps from the target and not from the rate of the moment, so presses during a ramp add up.
    // From 215, one step up gives 225, held to 220.
    const double target = std::clamp(pulse->target_rate_bpm() + delta_bpm, kPulseMin, kPulseMax);
    pulse->set_live_rate(watch_.board().now(), target, kPulseRampNs);
    note(format("pulse heading for %.0f bpm", target));
}

void LiveWindow::toggle_phone()
{
    if (options_.pty_phone) {
        note("the phone is the pseudo-terminal's peer");
        return;
    }
    ScriptedPhone *phone = watch_.scripted_phone();
    sim::PhoneLink *link = watch_.phone_link();
    if (phone == nullptr || link == nullptr) {
        note("no phone in this scenario");
        return;
    }
    phone->set_live_presence(!link->connected());
    // The link is asked again after the change, so the note tells what it now reports, not what
    // was requested.
    note(link->connected() ? "the phone comes into range" : "the phone leaves");
}

void LiveWindow::charger_fault()
{
    sim::Charger *charger = watch_.charger();
    if (charger == nullptr) {
        note("no charger on this watch");
        return;
    }
    charger->inject_fault(watch_.board().now(), kChargerFaultBits);
    charger_faults_++;
    note("charger fault raised");
}

void LiveWindow::note(const std::string &message)
{
    // Holds one message, replaced by the next, and does not ask for a frame; it appears with the
    // next one drawn.
    last_note_ = message;
}

void LiveWindow::render()
{
    const auto now = Clock::now();
    last_frame_ = now;
    next_frame_ = now + kIdleFramePeriod;
    // Virtual time passed over real time passed: 3 virtual seconds in 1.5 real ones measure as 2.
    if (now - speed_real_ >= kSpeedWindow) {
        const double real = std::chrono::duration<double>(now - speed_real_).count();
        measured_speed_ = double(watch_.board().now() - speed_virtual_) / 1e9 / real;
        speed_real_ = now;
        speed_virtual_ = watch_.board().now();
    }
    draw();
    // The last argument is the length of a row in bytes, at four bytes a pixel.
    SDL_UpdateTexture(texture_, nullptr, canvas_.pixels().data(), width_ * 4);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    if (screenshot_wanted_) {
        // Cleared before the attempt, so a failing screenshot is not tried again on each frame.
        screenshot_wanted_ = false;
        // What the window shows, read back from it.
        std::vector<uint32_t> shown(size_t(width_) * size_t(height_));
        if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, shown.data(),
                                 width_ * 4) == 0) {
            screenshot(shown);
        } else {
            error_ = std::string("cannot read the window back: ") + SDL_GetError();
            note(error_);
        }
    }
    // After the read-back, since the renderer's contents are not defined once the frame has been
    // presented.
    SDL_RenderPresent(renderer_);
    if (capture_) {
        try {
            // Gets the glass at panel size, without the window around it, and the real time of the
            // frame.
            capture_->frame(glass_, now);
        } catch (const std::exception &e) {
            error_ = e.what();
            note(error_);
            // Dropped after the first failure; otherwise each later frame would fail again.
            capture_.reset();
        }
    }
    const PanelWatch *panel = watch_.panel();
    const std::string title =
        std::string("wristsim - ") +
        (panel != nullptr && panel->redraws() > 0 ? watch_.screen() : std::string("starting"));
    if (title != title_) {
        title_ = title;
        SDL_SetWindowTitle(window_, title_.c_str());
    }
}

void LiveWindow::draw()
{
    const int glass = kPanel * options_.scale;
    canvas_.fill(0, 0, width_, height_, kPanelBg);
    canvas_.fill(0, 0, glass + 2 * kMargin, glass + 2 * kMargin, kBody);
    const PanelWatch *panel = watch_.panel();
    const uint64_t signature = glass_signature();
    // The empty test covers the first frame: drawn_signature_ starts at 0, which is also the
    // signature of a watch without a panel, and the glass would stay without pixels.
    if (glass_.empty() || signature != drawn_signature_) {
        drawn_signature_ = signature;
        if (panel != nullptr) {
            glass_ = panel->panel().appearance(sim::PanelBus::get().backlight_duty());
        } else {
            glass_.assign(size_t(kPanel) * kPanel * 3, 0);
        }
    }
    canvas_.blit_rgb(kMargin, kMargin, glass_.data(), kPanel, kPanel, options_.scale);
    draw_status(glass + 2 * kMargin + 8, kMargin - 24);
    int y = glass + 2 * kMargin + 4;
    for (const char *help : kHelp) {
        canvas_.text(8, y, help, Font16, kDim, width_ - 8);
        y += kLine;
    }
}

void LiveWindow::draw_status(int x, int y)
{
    const sim::Board &board = watch_.board();
    const uint64_t now = board.now();
    const int right = width_ - 8;
    // Draws the value where the label's text ended and moves y down a line for whatever comes
    // next. y is captured by reference, so optional lines leave no gaps.
    auto line = [&](const std::string &label, const std::string &value, uint32_t colour = kText) {
        const int vx = canvas_.text(x, y, label, Font16, kLabel, right);
        canvas_.text(vx, y, value, Font16, colour, right);
        y += kLine;
    };
    canvas_.text(x, y, board.rtc_calendar().text(), Font24, kText, right);
    y += 30;
    std::string speed = format("x%g", pacing_.speed);
    if (measured_speed_ > 0.0) {
        speed += format(" (%.3g measured)", measured_speed_);
    }
    line("run ", clock_text(now) + "  " + speed);
    if (pacing_.paused) {
        line("", "PAUSED", kAlert);
    }
    if (board.halted()) {
        line("halted: ", board.halt_reason(), kAlert);
    }
    sim::SyntheticWalker *walker = watch_.walker();
    std::string wearer = "replaying a recording";
    if (walker != nullptr) {
        const sim::ActivitySegment *a = walker->activity_at(now);
        wearer = a == nullptr           ? "resting"
                 : a->kind == Kind::run ? format("running, %.1f steps/s", a->cadence_hz)
                                        : format("walking, %.1f steps/s", a->cadence_hz);
    }
    line("wearer ", wearer);
    // Sets the model's own figure beside the one held in the global `acc`; the pulse line below
    // does the same with the global `max`, which is not std::max.
    line("steps ",
         format("true %llu, counted %lu", static_cast<unsigned long long>(watch_.true_steps()),
                static_cast<unsigned long>(acc.step_number)));
    line("pulse ", format("true %.0f bpm, shown %.0f", watch_.true_rate_bpm(),
                          static_cast<double>(max.heart_rate)));
    line("screen ", format("%s, backlight %.0f %%", watch_.screen().c_str(),
                           sim::PanelBus::get().backlight_duty() * 100.0));
    std::string phone = "no Bluetooth module";
    if (const sim::PhoneLink *link = watch_.phone_link()) {
        const char *who = options_.pty_phone ? "pseudo-terminal peer" : "scripted phone";
        if (!options_.pty_phone && watch_.scripted_phone() == nullptr) {
            phone = "none in this scenario";
        } else {
            phone = format("%s, %s", who, link->connected() ? "connected" : "away");
        }
    }
    line("phone ", phone);
    line("records ", format("%zu at the phone, %u pending", watch_.phone_log().records().size(),
                            static_cast<unsigned>(App_LinkPending())));
    if (charger_faults_ > 0) {
        line("charger ",
             format("%llu faults raised", static_cast<unsigned long long>(charger_faults_)));
    }
    if (capture_) {
        // The temporary path lives until the end of the full expression, long enough for format()
        // to copy its characters.
        line("GIF ",
             format("recording %s", std::filesystem::path(capture_->path()).filename().c_str()),
             kAlert);
    }
    if (!last_note_.empty()) {
        line("> ", last_note_, kDim);
    }
    y += 6;
    canvas_.text(x, y, "console", Font16, kLabel, right);
    y += kLine;
    // The last lines, each broken at words to the panel's width; the newest rows that fit.
    const size_t columns = static_cast<size_t>(std::max(1, (right - x) / Font16.Width));
    std::vector<std::string> rows;
    for (const std::string &l : last_lines(board.console(), kConsoleLines)) {
        for (std::string &row : wrap_words(l, columns)) {
            rows.push_back(std::move(row));
        }
    }
    // Compared before subtracting, as the sizes are unsigned. With 12 rows the first shown is row
    // 3, so the last nine appear; one long line can therefore push out older ones.
    const size_t first = rows.size() > kConsoleLines ? rows.size() - kConsoleLines : 0;
    for (size_t i = first; i < rows.size(); i++) {
        canvas_.text(x, y, rows[i], Font16, kConsole, right);
        y += kLine;
    }
}

void LiveWindow::screenshot(const std::vector<uint32_t> &shown)
{
    // Counted up even if writing fails, so a number is not used twice in a run.
    const int n = ++screenshots_;
    const std::filesystem::path dir(options_.out_dir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string window_path = (dir / format("window-%d.png", n)).string();
    const std::string glass_path = (dir / format("glass-%d.png", n)).string();
    // The glass as the window shows it: one window pixel of each scaled-up panel pixel.
    std::vector<uint32_t> glass(size_t(kPanel) * kPanel);
    // Takes the top left window pixel of each scaled block. At scale 2, panel pixel (5, 3) is read
    // from window (50, 46). The mask clears the top byte, which carries no colour in RGB888.
    for (int y = 0; y < kPanel; y++) {
        for (int x = 0; x < kPanel; x++) {
            glass[size_t(y) * kPanel + size_t(x)] =
                shown[size_t(kMargin + y * options_.scale) * size_t(width_) +
                      size_t(kMargin + x * options_.scale)] &
                0xFFFFFF;
        }
    }
    std::string error;
    // Both files share `error`. The glass is tried first, and if it fails the window's file is not
    // attempted.
    auto png = [&](const std::string &path, const std::vector<uint32_t> &pixels, int w, int h) {
        return write_whole(
            path,
            [&](const std::string &to) { return write_rgb_png(to, pixels.data(), w, h, &error); },
            &error);
    };
    std::vector<uint32_t> opaque(shown);
    for (uint32_t &p : opaque) {
        p &= 0xFFFFFF;
    }
    // The glass first: a reader waiting for the window's file finds both.
    if (!png(glass_path, glass, kPanel, kPanel) || !png(window_path, opaque, width_, height_)) {
        error_ = error;
        note(error);
        return;
    }
    note("screenshot " + window_path);
}

void LiveWindow::toggle_capture()
{
    if (capture_) {
        // Taken before finish(), which destroys the capture.
        const std::string path = capture_->path();
        finish();
        note(error_.empty() ? "GIF written: " + path : error_);
        return;
    }
    const std::filesystem::path dir(options_.out_dir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = (dir / format("capture-%d.gif", ++captures_)).string();
    try {
        // If the constructor throws, the assignment does not happen and capture_ stays empty, so
        // the next press tries again under a new number. From here on render() supplies the
        // frames.
        capture_ = std::make_unique<GifCapture>(path, kPanel, kPanel);
        note("GIF capture to " + path);
    } catch (const std::exception &e) {
        error_ = e.what();
        note(error_);
    }
}

} // namespace wristsim
