// Model of the round 240 x 240 panel's controller on SPI: it takes a byte only while its select is
// low (a byte with CS high is counted as a framing error), a byte with D/C low is a command and
// one with D/C high a parameter or pixel byte. Implemented: column and row address set, memory
// write with the window's wrap, memory access control (row/column exchange and mirrors, BGR
// order), pixel format, sleep in/out, display on/off, inversion on/off, tearing effect on/off.
// Every other command is recorded with its parameters. The frame memory is 240 x 240 RGB565.
//
// What a person sees: nothing (black) until the controller is out of sleep with the display on;
// then the frame memory through the round glass, scaled by the backlight. The module's IPS glass
// shows the complement of the controller's output and its colour filters run B-G-R, which is why
// the bring-up turns inversion on and sets the BGR bit.
#pragma once

#include "spi_device.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sim {

class LcdPanel : public SpiDevice {
  public:
    static constexpr int kSize = 240;

    // DCS commands the model implements.
    enum Cmd : uint8_t {
        SLPIN = 0x10,
        SLPOUT = 0x11,
        INVOFF = 0x20,
        INVON = 0x21,
        DISPOFF = 0x28,
        DISPON = 0x29,
        CASET = 0x2A,
        RASET = 0x2B,
        RAMWR = 0x2C,
        TEOFF = 0x34,
        TEON = 0x35,
        MADCTL = 0x36,
        COLMOD = 0x3A,
    };
    static constexpr uint8_t kMadctlMY = 0x80, kMadctlMX = 0x40, kMadctlMV = 0x20,
                             kMadctlBGR = 0x08;
    static constexpr uint8_t kColmod16Bit = 0x05; // low nibble: 16 bits per pixel on the bus

    // One command as received: its byte and the parameter bytes that followed (pixel data of a
    // memory write are not kept here).
    struct Command {
        uint8_t code;
        std::vector<uint8_t> params;
    };

    struct Report {
        uint64_t bytes = 0;          // every byte on the bus
        uint64_t framing_errors = 0; // bytes sent with CS high: not taken
        uint64_t commands = 0;
        uint64_t parameter_bytes = 0; // data bytes outside memory writes
        uint64_t pixel_bytes = 0;     // data bytes of memory writes
        uint64_t pixels_written = 0;  // complete pixels stored in frame memory
        uint64_t pixels_outside = 0;  // complete pixels whose address lies outside the memory
        uint64_t stray_data = 0;      // data bytes with no command to take them
        uint8_t madctl = 0, colmod = 0;
        bool sleeping = true, display_on = false, inverted = false, tearing_effect = false;
        uint16_t xs = 0, xe = kSize - 1, ys = 0, ye = kSize - 1; // the current window
        void print(FILE *out) const;
    };

    LcdPanel();

    void on_spi_byte(uint8_t byte, bool cs_low, bool dc) override { receive(byte, cs_low, dc); }
    // The same as on_spi_byte(), inline for a caller that hands the bytes on itself (the common
    // command, parameter and pixel bytes take no call; the rare cases are out of line).
    inline void receive(uint8_t byte, bool cs_low, bool dc);

    const Report &report() const { return report_; }
    // The first kCommandLogLimit commands since power-on (the bring-up and the first drawing);
    // later ones are only counted in the report, so a long run does not grow the log.
    static constexpr size_t kCommandLogLimit = 4096;
    const std::vector<Command> &commands() const { return log_; }
    // The window of every memory write, in order, while recording is on (off at the start): what
    // is drawn and in which order, where the command log has long filled.
    struct Window {
        uint16_t xs, xe, ys, ye;
    };
    void record_writes(bool on)
    {
        recording_writes_ = on;
        writes_.clear();
    }
    const std::vector<Window> &writes() const { return writes_; }
    // Frame memory word at physical column x, row y.
    uint16_t pixel(int x, int y) const { return fb_[size_t(y) * kSize + x]; }
    // Frame memory word at index y * kSize + x, and the whole memory row by row.
    uint16_t word(size_t i) const { return fb_[i]; }
    const std::vector<uint16_t> &frame_memory() const { return fb_; }
    // Whether the glass shows anything.
    bool lit() const { return !report_.sleeping && report_.display_on; }
    // Counts the changes to what appearance() depends on: a frame memory word that took a new
    // value, sleep, display on/off, inversion, memory access control. The same count means the
    // same picture, so a watcher need not build and compare it again.
    uint64_t picture_changes() const { return picture_changes_; }
    // The frame memory words that took a new value since clear_changed_words(), as one range of
    // indices y * kSize + x, empty when first >= end: all that a watcher keeping its own copy of
    // the picture has to look at again.
    struct WordRange {
        size_t first, end;
    };
    WordRange changed_words() const { return {changed_first_, changed_end_}; }
    void clear_changed_words()
    {
        changed_first_ = fb_.size();
        changed_end_ = 0;
    }

    // The picture as seen: 240 x 240 RGB, 8 bits a channel, black off the round glass, scaled by
    // the backlight duty (0..1).
    std::vector<uint8_t> appearance(double backlight) const;
    // What the picture depends on besides the frame memory: two panels with the same frame
    // memory and the same look show the same picture.
    struct Look {
        bool lit = false, inverted = false, bgr = false;
        bool operator==(const Look &o) const
        {
            return lit == o.lit && inverted == o.inverted && bgr == o.bgr;
        }
        bool operator!=(const Look &o) const { return !(*this == o); }
    };
    Look look() const;
    // The picture that the frame memory `words` (kSize * kSize of them, row by row) shows with
    // `look`: appearance() is the picture of the panel's own memory and look. Lit and on the
    // glass, different words show different colours.
    static std::vector<uint8_t> picture(const std::vector<uint16_t> &words, const Look &look,
                                        double backlight);
    // Whether the pixel at (x, y) lies on the round glass (its centre within the radius).
    static bool on_glass(int x, int y);
    // The RGB that appearance(backlight) gives the pixel at (x, y), into rgb[0..2].
    void appearance_at(int x, int y, double backlight, uint8_t *rgb) const;
    // Writes appearance() as PNG; false with a message on failure.
    bool write_png(const std::string &path, double backlight, std::string *error = nullptr) const;

  private:
    // What a data byte does under the current command: a parameter or a pixel taken inline, or
    // anything else (a byte before any command, a parameter while the log takes it) out of line.
    enum class DataMode : uint8_t { parameter, pixel, other };

    // A frame memory word as the glass shows it with `look`: its three colour codes (5, 6 and 5
    // bits) in the order of the glass's columns, after inversion and the BGR order.
    static void glass_codes(uint16_t v, const Look &look, uint32_t *code);
    inline void command(uint8_t code);
    inline void command_unlogged(uint8_t code);
    inline void parameter(uint8_t byte);
    inline void pixel_byte(uint8_t byte);
    inline void store_pixel(uint16_t value);
    // Out of line: the command and parameter bytes while the log takes them, the memory write's
    // window recorded, a command changing the controller's state, the settings' parameters.
    [[gnu::noinline]] void command_logged(uint8_t code);
    [[gnu::noinline]] void other_data(uint8_t byte);
    [[gnu::noinline]] void record_write();
    [[gnu::noinline]] void command_effect(uint8_t code);
    [[gnu::noinline]] void apply_setting();
    void set_orientation(uint8_t madctl);

    Report report_;
    std::vector<Command> log_;
    bool logging_ = true; // the current command is in the log (false for good once the log is full)
    std::vector<uint16_t> fb_;
    DataMode data_mode_ = DataMode::other;
    bool have_command_ = false;
    uint8_t current_ = 0;
    bool high_pending_ = false; // the high byte of a pixel has come
    uint8_t high_ = 0;
    // The current command's parameter bytes still to come before its parameters are applied; it
    // starts at 0 for a command applied never, which no run counts down to 0 again.
    uint64_t params_left_ = 0;
    // The last four parameter bytes, the latest in the lowest byte: at the count the command is
    // applied at (at most four) these are its first bytes, the first the highest.
    uint32_t params_ = 0;
    uint16_t col_ = 0, row_ = 0; // memory write pointer in the window
    // Where the memory write pointer (col_, row_) lands in fb_ under memory access control:
    // origin_ + col_ * col_step_ + row_ * row_step_.
    int32_t origin_ = 0, col_step_ = 1, row_step_ = kSize;
    uint64_t picture_changes_ = 0;
    size_t changed_first_ = size_t(kSize) * kSize, changed_end_ = 0;
    bool recording_writes_ = false;
    std::vector<Window> writes_;
};

// What each command does on arrival and with its parameters, one byte a command: the parameter
// count at which its parameters are applied (0: never), whether its data bytes are pixels (memory
// write), whether it changes the controller's state on arrival.
namespace lcd_panel_detail {
constexpr uint8_t kApplyAtMask = 0x07, kPixels = 0x08, kEffect = 0x10;
constexpr std::array<uint8_t, 256> command_traits()
{
    std::array<uint8_t, 256> t{};
    t[LcdPanel::CASET] = 4; // start high, start low, end high, end low
    t[LcdPanel::RASET] = 4;
    t[LcdPanel::MADCTL] = 1;
    t[LcdPanel::COLMOD] = 1;
    t[LcdPanel::RAMWR] = kPixels;
    for (uint8_t c : {LcdPanel::SLPIN, LcdPanel::SLPOUT, LcdPanel::INVOFF, LcdPanel::INVON,
                      LcdPanel::DISPOFF, LcdPanel::DISPON, LcdPanel::TEOFF, LcdPanel::TEON}) {
        t[c] = kEffect;
    }
    return t;
}
inline constexpr std::array<uint8_t, 256> kCommandTraits = command_traits();
} // namespace lcd_panel_detail

// Every call out of line on a byte's path is its last step, so the common bytes (a window's
// addresses, memory write commands, pixels) take no call and keep no stack frame.
[[gnu::always_inline]] inline void LcdPanel::receive(uint8_t byte, bool cs_low, bool dc)
{
    report_.bytes++;
    if (!cs_low) {
        report_.framing_errors++;
    } else if (!dc) {
        command(byte);
    } else if (data_mode_ == DataMode::parameter) {
        parameter(byte);
    } else if (data_mode_ == DataMode::pixel) {
        pixel_byte(byte);
    } else {
        other_data(byte);
    }
}

[[gnu::always_inline]] inline void LcdPanel::command(uint8_t code)
{
    if (logging_) {
        command_logged(code);
        return;
    }
    command_unlogged(code);
}

[[gnu::always_inline]] inline void LcdPanel::command_unlogged(uint8_t code)
{
    report_.commands++;
    have_command_ = true;
    current_ = code;
    high_pending_ = false;
    const uint8_t t = lcd_panel_detail::kCommandTraits[code];
    params_left_ = t & lcd_panel_detail::kApplyAtMask;
    if (t & lcd_panel_detail::kPixels) {
        data_mode_ = DataMode::pixel;
        col_ = report_.xs;
        row_ = report_.ys;
        if (recording_writes_) {
            record_write();
        }
        return;
    }
    data_mode_ = logging_ ? DataMode::other : DataMode::parameter;
    if (t & lcd_panel_detail::kEffect) {
        command_effect(code);
    }
}

[[gnu::always_inline]] inline void LcdPanel::parameter(uint8_t byte)
{
    report_.parameter_bytes++;
    params_ = (params_ << 8) | byte;
    if (--params_left_ != 0) {
        return;
    }
    // The window's addresses are most of the parameters a drawing sends.
    const uint16_t first = static_cast<uint16_t>(params_ >> 16), second = params_ & 0xFFFF;
    if (current_ == CASET) {
        report_.xs = first;
        report_.xe = second;
    } else if (current_ == RASET) {
        report_.ys = first;
        report_.ye = second;
    } else {
        apply_setting();
    }
}

[[gnu::always_inline]] inline void LcdPanel::pixel_byte(uint8_t byte)
{
    report_.pixel_bytes++;
    if (!high_pending_) {
        high_ = byte;
        high_pending_ = true;
        return;
    }
    high_pending_ = false;
    store_pixel(static_cast<uint16_t>((high_ << 8) | byte));
}

[[gnu::always_inline]] inline void LcdPanel::store_pixel(uint16_t value)
{
    if (col_ < kSize && row_ < kSize) {
        const size_t i = size_t(origin_ + col_ * col_step_ + row_ * row_step_);
        if (fb_[i] != value) {
            fb_[i] = value;
            picture_changes_++;
            changed_first_ = std::min(changed_first_, i);
            changed_end_ = std::max(changed_end_, i + 1);
        }
        report_.pixels_written++;
    } else {
        report_.pixels_outside++;
    }
    // The pointer runs along the window's row, then to the next row, and from the last pixel of
    // the window back to its first.
    if (col_ >= report_.xe) {
        col_ = report_.xs;
        row_ = row_ >= report_.ye ? report_.ys : static_cast<uint16_t>(row_ + 1);
    } else {
        col_++;
    }
}

} // namespace sim
