// What wristsim sees of the glass: the panel model on SPI2 behind a watcher that notices when the
// firmware has finished a burst of drawing (no panel byte for 20 ms of virtual time), counts the
// bursts that changed the picture and, when asked, writes each such picture as a screenshot
// named by the burst's end in milliseconds of virtual time.
#pragma once

#include "board/board.h"
#include "devices/lcd_panel.h"
#include "devices/seams/spi_device.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wristsim {

class PanelWatch : public sim::SpiDevice {
  public:
    static constexpr uint64_t kQuietNs = 20 * sim::kNsPerMs;
    static constexpr int kNameDigits = 9; // milliseconds, zero-padded: over eleven days

    PanelWatch();
    ~PanelWatch() override;
    PanelWatch(const PanelWatch &) = delete;
    PanelWatch &operator=(const PanelWatch &) = delete;

    // Screenshots go into dir (created on the first one); empty: none. The screenshots of an
    // earlier run there are removed first, so the directory shows this run only.
    void set_screenshot_dir(const std::string &dir);

    void on_spi_byte(uint8_t byte, bool cs_low, bool dc) override;

    const sim::LcdPanel &panel() const { return panel_; }
    sim::LcdPanel &panel() { return panel_; }
    // Bursts of drawing that changed what the glass shows.
    uint64_t redraws() const { return redraws_; }
    const std::vector<std::string> &screenshots() const { return screenshots_; }
    // The file name of a screenshot taken at t_ns.
    static std::string screenshot_name(uint64_t t_ns);
    // Why a screenshot could not be written (then no further ones are tried); empty when fine.
    const std::string &error() const { return error_; }
    // Called at the end of every burst of drawing, before the picture is compared.
    void set_burst_observer(std::function<void()> observer)
    {
        burst_observer_ = std::move(observer);
    }

  private:
    void start_check();
    // A burst's first byte: the check started, then the byte taken.
    [[gnu::noinline]] void start_check_and_take(uint8_t byte, bool cs_low, bool dc);
    void check_quiet();
    void burst_ended();
    // Brings the picture kept up to the panel's; true if it changed.
    bool update_shown();
    void keep_words(); // shown_words_ and shown_look_ from the panel as it is

    sim::LcdPanel panel_;
    // The frame memory and look of the picture after the last burst: a burst's new picture is
    // compared at the words that changed since, unless the look changed.
    std::vector<uint16_t> shown_words_;
    sim::LcdPanel::Look shown_look_;
    uint64_t shown_changes_ = 0; // the panel's picture_changes() when the picture was last compared
    uint64_t last_byte_ns_ = 0;
    sim::Board::EventId check_ = 0;
    uint64_t redraws_ = 0;
    std::string screenshot_dir_;
    std::vector<std::string> screenshots_;
    std::string error_;
    std::function<void()> burst_observer_;
};

} // namespace wristsim
