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

    void on_spi_byte(uint8_t byte, bool cs_low, bool dc) override;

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
    // Whether the glass shows anything.
    bool lit() const { return !report_.sleeping && report_.display_on; }
    // Counts the changes to what appearance() depends on: a frame memory word that took a new
    // value, sleep, display on/off, inversion, memory access control. The same count means the
    // same picture, so a watcher need not build and compare it again.
    uint64_t picture_changes() const { return picture_changes_; }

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
    // The RGB that appearance(backlight) gives the pixel at (x, y), into rgb[0..2].
    void appearance_at(int x, int y, double backlight, uint8_t *rgb) const;
    // Writes appearance() as PNG; false with a message on failure.
    bool write_png(const std::string &path, double backlight, std::string *error = nullptr) const;

  private:
    // The pixel at (x, y) as the glass shows it: its three colour codes (5, 6 and 5 bits) in the
    // order of the glass's columns, after inversion and the BGR order; false outside the glass.
    bool glass_codes(int x, int y, uint32_t *code) const;
    void command(uint8_t code);
    void data(uint8_t byte);
    void store_pixel(uint16_t value);

    Report report_;
    std::vector<Command> log_;
    bool logging_ = true; // the current command is in the log
    std::vector<uint16_t> fb_;
    bool have_command_ = false;
    uint8_t current_ = 0;
    // The current command's first parameter bytes (all that any command reads) and their count.
    std::array<uint8_t, 4> params_{};
    uint32_t param_count_ = 0;
    uint16_t col_ = 0, row_ = 0; // memory write pointer in the window
    int pixel_high_ = -1;        // high byte of a pixel in progress
    uint64_t picture_changes_ = 0;
    bool recording_writes_ = false;
    std::vector<Window> writes_;
};

} // namespace sim
