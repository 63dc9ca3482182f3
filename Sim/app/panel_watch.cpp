#include "panel_watch.h"

#include "board/buses/spi_tim.h"

#include <cstdio>
#include <filesystem>
#include <regex>

namespace wristsim {

PanelWatch::PanelWatch()
{
    keep_words();
}

void PanelWatch::keep_words()
{
    shown_words_ = panel_.frame_memory();
    shown_look_ = panel_.look();
    panel_.clear_changed_words();
}

bool PanelWatch::update_shown()
{
    if (panel_.look() != shown_look_) {
        const std::vector<uint8_t> before = sim::LcdPanel::picture(shown_words_, shown_look_, 1.0);
        keep_words();
        return panel_.appearance(1.0) != before;
    }
    // With the same look only the words the panel changed since can differ from shown_words_,
    // and a word shows a new colour exactly when it took a new value on the lit glass.
    constexpr int n = sim::LcdPanel::kSize;
    const sim::LcdPanel::WordRange range = panel_.changed_words();
    panel_.clear_changed_words();
    bool changed = false;
    for (size_t i = range.first; i < range.end; i++) {
        const uint16_t w = panel_.word(i);
        if (w == shown_words_[i]) {
            continue;
        }
        shown_words_[i] = w;
        changed = changed || sim::LcdPanel::on_glass(int(i % n), int(i / n));
    }
    return changed && shown_look_.lit;
}

PanelWatch::~PanelWatch()
{
    if (check_ != 0) {
        sim::Board::get().cancel(check_);
    }
}

void PanelWatch::set_screenshot_dir(const std::string &dir)
{
    screenshot_dir_ = dir;
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir, ec)) {
        return;
    }
    const std::regex shot("[0-9]{" + std::to_string(kNameDigits) + "}\\.png");
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.is_regular_file(ec) && std::regex_match(entry.path().filename().string(), shot)) {
            std::filesystem::remove(entry.path(), ec);
        }
    }
}

std::string PanelWatch::screenshot_name(uint64_t t_ns)
{
    char name[32];
    std::snprintf(name, sizeof name, "%0*llu.png", kNameDigits,
                  static_cast<unsigned long long>(t_ns / sim::kNsPerMs));
    return name;
}

void PanelWatch::on_spi_byte(uint8_t byte, bool cs_low, bool dc)
{
    // Bytes come only while the board runs the instant, so the board has been made.
    last_byte_ns_ = sim::Board::made()->now();
    // One pending check at a time: it looks again when bytes kept coming. The panel takes the
    // byte last, so that its own calls out of line end the path.
    if (check_ == 0) {
        start_check_and_take(byte, cs_low, dc);
        return;
    }
    panel_.receive(byte, cs_low, dc);
}

void PanelWatch::start_check_and_take(uint8_t byte, bool cs_low, bool dc)
{
    start_check();
    panel_.receive(byte, cs_low, dc);
}

void PanelWatch::start_check()
{
    check_ = sim::Board::get().schedule(last_byte_ns_ + kQuietNs, [this] { check_quiet(); });
}

void PanelWatch::check_quiet()
{
    sim::Board &b = sim::Board::get();
    check_ = 0;
    if (b.now() < last_byte_ns_ + kQuietNs) {
        start_check();
        return;
    }
    burst_ended();
}

void PanelWatch::burst_ended()
{
    if (burst_observer_) {
        burst_observer_();
    }
    if (panel_.picture_changes() == shown_changes_) {
        return; // nothing the picture depends on changed since it was last compared
    }
    shown_changes_ = panel_.picture_changes();
    if (!update_shown()) {
        return;
    }
    redraws_++;
    if (screenshot_dir_.empty() || !error_.empty()) {
        return;
    }
    // This runs inside the board's event queue: a failure is kept for the outputs to report.
    std::error_code ec;
    std::filesystem::create_directories(screenshot_dir_, ec);
    const std::string path =
        (std::filesystem::path(screenshot_dir_) / screenshot_name(last_byte_ns_)).string();
    if (ec) {
        error_ = "cannot create " + screenshot_dir_ + ": " + ec.message();
        return;
    }
    if (!panel_.write_png(path, sim::PanelBus::get().backlight_duty(), &error_)) {
        if (error_.empty()) {
            error_ = "cannot write " + path;
        }
        return;
    }
    screenshots_.push_back(path);
}

} // namespace wristsim
