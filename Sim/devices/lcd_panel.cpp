// The panel controller model: byte decoding by CS and D/C, the commands the driver uses, the
// frame memory and what the round glass shows.
#include "lcd_panel.h"
#include "png_file.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace sim {

namespace {

constexpr size_t kAddressBytes = 4; // start high, start low, end high, end low
constexpr double kRadius = LcdPanel::kSize / 2.0;

uint16_t word(const std::array<uint8_t, kAddressBytes> &p, size_t i)
{
    return static_cast<uint16_t>((p[i] << 8) | p[i + 1]);
}

uint8_t expand(uint32_t value, uint32_t max, double backlight)
{
    return static_cast<uint8_t>(std::lround(value * 255.0 / max * backlight));
}

} // namespace

LcdPanel::LcdPanel() : fb_(size_t(kSize) * kSize, 0) {}

void LcdPanel::on_spi_byte(uint8_t byte, bool cs_low, bool dc)
{
    report_.bytes++;
    if (!cs_low) {
        report_.framing_errors++;
        return;
    }
    if (dc) {
        data(byte);
    } else {
        command(byte);
    }
}

void LcdPanel::command(uint8_t code)
{
    report_.commands++;
    have_command_ = true;
    current_ = code;
    param_count_ = 0;
    pixel_high_ = -1;
    logging_ = log_.size() < kCommandLogLimit;
    if (logging_) {
        log_.push_back(Command{code, {}});
    }
    switch (code) {
    case SLPIN:
    case SLPOUT:
    case INVOFF:
    case INVON:
    case DISPOFF:
    case DISPON:
        picture_changes_++;
        break;
    default:
        break;
    }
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
        break;
    case TEON:
        report_.tearing_effect = true;
        break;
    case RAMWR:
        col_ = report_.xs;
        row_ = report_.ys;
        if (recording_writes_) {
            writes_.push_back({report_.xs, report_.xe, report_.ys, report_.ye});
        }
        break;
    default:
        break;
    }
}

void LcdPanel::data(uint8_t byte)
{
    if (!have_command_) {
        report_.stray_data++;
        return;
    }
    if (current_ == RAMWR) {
        report_.pixel_bytes++;
        if (pixel_high_ < 0) {
            pixel_high_ = byte;
        } else {
            store_pixel(static_cast<uint16_t>((pixel_high_ << 8) | byte));
            pixel_high_ = -1;
        }
        return;
    }
    report_.parameter_bytes++;
    if (param_count_ < params_.size()) {
        params_[param_count_++] = byte;
    } else if (param_count_ == params_.size()) {
        param_count_++; // one past what is kept: no count below is matched again
    }
    if (logging_) {
        log_.back().params.push_back(byte);
    }
    switch (current_) {
    case CASET:
        if (param_count_ == kAddressBytes) {
            report_.xs = word(params_, 0);
            report_.xe = word(params_, 2);
        }
        break;
    case RASET:
        if (param_count_ == kAddressBytes) {
            report_.ys = word(params_, 0);
            report_.ye = word(params_, 2);
        }
        break;
    case MADCTL:
        if (param_count_ == 1) {
            report_.madctl = byte;
            picture_changes_++;
        }
        break;
    case COLMOD:
        if (param_count_ == 1) {
            report_.colmod = byte;
        }
        break;
    default:
        break;
    }
}

void LcdPanel::store_pixel(uint16_t value)
{
    if (col_ < kSize && row_ < kSize) {
        int x = col_, y = row_;
        if (report_.madctl & kMadctlMV) {
            std::swap(x, y);
        }
        if (report_.madctl & kMadctlMX) {
            x = kSize - 1 - x;
        }
        if (report_.madctl & kMadctlMY) {
            y = kSize - 1 - y;
        }
        uint16_t &cell = fb_[size_t(y) * kSize + x];
        if (cell != value) {
            cell = value;
            picture_changes_++;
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

std::vector<uint8_t> LcdPanel::appearance(double backlight) const
{
    std::vector<uint8_t> rgb(size_t(kSize) * kSize * 3, 0);
    if (!lit()) {
        return rgb;
    }
    backlight = std::clamp(backlight, 0.0, 1.0);
    // Every 5-bit and 6-bit channel value at this backlight, worked out once for the picture.
    std::array<uint8_t, 0x20> five{};
    std::array<uint8_t, 0x40> six{};
    for (uint32_t v = 0; v < six.size(); v++) {
        if (v < five.size()) {
            five[v] = expand(v, 0x1F, backlight);
        }
        six[v] = expand(v, 0x3F, backlight);
    }
    for (int y = 0; y < kSize; y++) {
        for (int x = 0; x < kSize; x++) {
            uint32_t code[3];
            if (!glass_codes(x, y, code)) {
                continue;
            }
            uint8_t *p = &rgb[(size_t(y) * kSize + x) * 3];
            p[0] = five[code[0]];
            p[1] = six[code[1]];
            p[2] = five[code[2]];
        }
    }
    return rgb;
}

bool LcdPanel::glass_codes(int x, int y, uint32_t *code) const
{
    const double dx = x + 0.5 - kRadius, dy = y + 0.5 - kRadius;
    if (dx * dx + dy * dy > kRadius * kRadius) {
        return false; // outside the glass
    }
    uint16_t v = pixel(x, y);
    if (!report_.inverted) {
        v = static_cast<uint16_t>(~v);
    }
    code[0] = v >> 11;
    code[1] = (v >> 5) & 0x3F;
    code[2] = v & 0x1F;
    // Without the BGR bit the controller's red drives the glass's blue column.
    if (!(report_.madctl & kMadctlBGR)) {
        std::swap(code[0], code[2]);
    }
    return true;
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
    uint32_t code[3];
    if (!glass_codes(x, y, code)) {
        return;
    }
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
