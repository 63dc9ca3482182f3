// The panel controller model: byte decoding by CS and D/C, the commands the driver uses, the
// frame memory and what the round glass shows.
#include "lcd_panel.h"
#include "png_file.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace sim {

namespace {

constexpr double kRadius = LcdPanel::kSize / 2.0;

uint8_t expand(uint32_t value, uint32_t max, double backlight)
{
    return static_cast<uint8_t>(std::lround(value * 255.0 / max * backlight));
}

// Every 5-bit and 6-bit channel value at one backlight.
struct Channels {
    std::array<uint8_t, 0x20> five{};
    std::array<uint8_t, 0x40> six{};
};

Channels channels(double backlight)
{
    Channels c;
    for (uint32_t v = 0; v < c.six.size(); v++) {
        if (v < c.five.size()) {
            c.five[v] = expand(v, 0x1F, backlight);
        }
        c.six[v] = expand(v, 0x3F, backlight);
    }
    return c;
}

} // namespace

LcdPanel::LcdPanel() : fb_(size_t(kSize) * kSize, 0)
{
    set_orientation(report_.madctl);
}

void LcdPanel::command_logged(uint8_t code)
{
    logging_ = log_.size() < kCommandLogLimit;
    if (logging_) {
        log_.push_back(Command{code, {}});
    }
    command_unlogged(code);
}

void LcdPanel::other_data(uint8_t byte)
{
    if (!have_command_) {
        report_.stray_data++;
        return;
    }
    log_.back().params.push_back(byte); // the parameters of a logged command
    parameter(byte);
}

void LcdPanel::record_write()
{
    writes_.push_back({report_.xs, report_.xe, report_.ys, report_.ye});
}

void LcdPanel::command_effect(uint8_t code)
{
    switch (code) {
    case SLPIN:
        report_.sleeping = true;
        break;
    case SLPOUT:
        report_.sleeping = false;
        break;
    case INVOFF:
        report_.inverted = false;
        break;
    case INVON:
        report_.inverted = true;
        break;
    case DISPOFF:
        report_.display_on = false;
        break;
    case DISPON:
        report_.display_on = true;
        break;
    case TEOFF:
        report_.tearing_effect = false;
        return; // the glass shows the same
    case TEON:
        report_.tearing_effect = true;
        return;
    default:
        return;
    }
    picture_changes_++;
}

void LcdPanel::apply_setting()
{
    const uint8_t value = params_ & 0xFF; // the settings' one parameter
    if (current_ == MADCTL) {
        report_.madctl = value;
        set_orientation(value);
        picture_changes_++;
    } else if (current_ == COLMOD) {
        report_.colmod = value;
    }
}

// The frame memory word a memory write at (col, row) stores: row/column exchange first, then the
// mirrors of the physical column and row.
void LcdPanel::set_orientation(uint8_t madctl)
{
    const int32_t x_step = (madctl & kMadctlMX) ? -1 : 1;
    const int32_t y_step = (madctl & kMadctlMY) ? -kSize : kSize;
    origin_ =
        ((madctl & kMadctlMX) ? kSize - 1 : 0) + ((madctl & kMadctlMY) ? (kSize - 1) * kSize : 0);
    const bool exchange = (madctl & kMadctlMV) != 0;
    col_step_ = exchange ? y_step : x_step;
    row_step_ = exchange ? x_step : y_step;
}

std::vector<uint8_t> LcdPanel::appearance(double backlight) const
{
    return picture(fb_, look(), backlight);
}

std::vector<uint8_t> LcdPanel::picture(const std::vector<uint16_t> &words, const Look &look,
                                       double backlight)
{
    std::vector<uint8_t> rgb(size_t(kSize) * kSize * 3, 0);
    if (!look.lit) {
        return rgb;
    }
    const Channels c = channels(std::clamp(backlight, 0.0, 1.0));
    for (int y = 0; y < kSize; y++) {
        for (int x = 0; x < kSize; x++) {
            if (!on_glass(x, y)) {
                continue;
            }
            uint32_t code[3];
            glass_codes(words[size_t(y) * kSize + x], look, code);
            uint8_t *p = &rgb[(size_t(y) * kSize + x) * 3];
            p[0] = c.five[code[0]];
            p[1] = c.six[code[1]];
            p[2] = c.five[code[2]];
        }
    }
    return rgb;
}

bool LcdPanel::on_glass(int x, int y)
{
    const double dx = x + 0.5 - kRadius, dy = y + 0.5 - kRadius;
    return dx * dx + dy * dy <= kRadius * kRadius;
}

void LcdPanel::glass_codes(uint16_t v, const Look &look, uint32_t *code)
{
    if (!look.inverted) {
        v = static_cast<uint16_t>(~v);
    }
    code[0] = v >> 11;
    code[1] = (v >> 5) & 0x3F;
    code[2] = v & 0x1F;
    // Without the BGR bit the controller's red drives the glass's blue column.
    if (!look.bgr) {
        std::swap(code[0], code[2]);
    }
}

LcdPanel::Look LcdPanel::look() const
{
    return Look{lit(), report_.inverted, (report_.madctl & kMadctlBGR) != 0};
}

void LcdPanel::appearance_at(int x, int y, double backlight, uint8_t *rgb) const
{
    rgb[0] = rgb[1] = rgb[2] = 0;
    if (!lit()) {
        return;
    }
    backlight = std::clamp(backlight, 0.0, 1.0);
    if (!on_glass(x, y)) {
        return;
    }
    uint32_t code[3];
    glass_codes(pixel(x, y), look(), code);
    rgb[0] = expand(code[0], 0x1F, backlight);
    rgb[1] = expand(code[1], 0x3F, backlight);
    rgb[2] = expand(code[2], 0x1F, backlight);
}

bool LcdPanel::write_png(const std::string &path, double backlight, std::string *error) const
{
    const std::vector<uint8_t> rgb = appearance(backlight);
    return write_rgb_png(
        path, kSize, kSize, [&](int y) { return &rgb[size_t(y) * kSize * 3]; }, error);
}

void LcdPanel::Report::print(FILE *out) const
{
    std::fprintf(out,
                 "panel: %llu bytes, %llu commands, %llu parameter bytes, %llu pixel bytes\n"
                 "panel: %llu pixels written, %llu outside the memory, %llu framing errors, "
                 "%llu stray data bytes\n"
                 "panel: memory access control 0x%02X, pixel format 0x%02X, %s, display %s, "
                 "inversion %s, tearing effect %s\n"
                 "panel: window columns %u-%u, rows %u-%u\n",
                 (unsigned long long)bytes, (unsigned long long)commands,
                 (unsigned long long)parameter_bytes, (unsigned long long)pixel_bytes,
                 (unsigned long long)pixels_written, (unsigned long long)pixels_outside,
                 (unsigned long long)framing_errors, (unsigned long long)stray_data, madctl, colmod,
                 sleeping ? "asleep" : "awake", display_on ? "on" : "off", inverted ? "on" : "off",
                 tearing_effect ? "on" : "off", xs, xe, ys, ye);
}

} // namespace sim
