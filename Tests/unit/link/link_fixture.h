// A started watch with the Bluetooth module of the default scenario and a test phone attached to
// it; helpers to set the clock, run ticks by hand and restart the watch with its memory chip.
#pragma once

#include "test_phone.h"

#include "ADXL345.h"
#include "Display.h"
#include "MAX30100.h"
#include "board/board.h"
#include "board/buses/usart.h"
#include "clockkeep.h"
#include "eeprom.h"
#include "main.h"
#include "watch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

namespace linktest {

// What the chip's start-up code does to the link's and the counters' variables at every reset
// (initialised data copied, the rest zeroed); the host keeps the firmware's globals across the
// board's resets, so a restart in the same process needs it.
inline void reset_firmware_ram()
{
    USART1_TXE = 1;
    trigger_num = 0;
    eeprom_counter = 0;
    bt_setupCounter = 0;
    bt_mode = COMMAND;
    bt_setupActive = 0;
    bt_sending_length = 0;
    bt_restart_request = 0;
    std::memset(const_cast<Bluetooth_sync *>(&bd), 0, sizeof bd);
    std::memset(const_cast<Bluetooth_dbUpdate *>(&db), 0, sizeof db);
    std::memset(&eepromData, 0, sizeof eepromData);
    std::memset(const_cast<Display_timeData *>(&DisplayData), 0, sizeof DisplayData);
    std::memset(static_cast<void *>(&acc), 0, sizeof acc);
    std::memset(static_cast<void *>(&max), 0, sizeof max);
}

// A little-endian 16-bit value of the memory chip's image: the persisted indices at 0 and 2.
inline uint16_t le16(const std::array<uint8_t, 1024> &m, size_t at)
{
    return static_cast<uint16_t>(m[at] | (m[at + 1] << 8));
}

class LinkWatch : public ::testing::Test {
  protected:
    void SetUp() override { start(wristsim::Scenario{}); }

    void start(wristsim::Scenario scenario)
    {
        phone_.reset();
        scenario.phone.present = false; // the test phone takes the scenario's phone's place
        watch_ = std::make_unique<wristsim::Watch>(scenario);
        boot();
    }

    // Power cycle of the same watch: the memory chip and the module keep what they hold.
    void restart()
    {
        phone_.reset();
        boot();
    }

    void connect(bool on = true) { watch_->phone_link()->set_connected(on); }
    TestPhone &phone() { return *phone_; }
    static sim::Board &board() { return sim::Board::get(); }
    void run(uint64_t ns) { board().run(ns); }
    // Runs until the next calendar second has passed (its tick and the loop after it).
    void run_seconds(unsigned n) { run(uint64_t(n) * kSecond); }

    // Sets the calendar (plain binary) as the phone's set-time path does, from a handler.
    static void set_clock(uint8_t y, uint8_t mo, uint8_t d, uint8_t wd, uint8_t h, uint8_t mi,
                          uint8_t s)
    {
        rtc_data.year = y;
        rtc_data.month = mo;
        rtc_data.date = d;
        rtc_data.weekday = wd;
        rtc_data.hour = h;
        rtc_data.minute = mi;
        rtc_data.second = s;
        board().run_in_handler(2, [] {
            RTC_setTime(&rtc_data);
            Display_dataInit(&DisplayData, &rtc_data);
        });
    }
    // One tick delivered now, as the alarm interrupt would.
    static void tick()
    {
        board().run_in_handler(0, [] { HAL_RTC_AlarmAEventCallback(&hrtc); });
    }

    std::unique_ptr<wristsim::Watch> watch_;
    std::unique_ptr<TestPhone> phone_;

  private:
    void boot()
    {
        watch_->power_on();
        reset_firmware_ram();
        ASSERT_TRUE(board().run_task(App_Start)) << board().halt_reason();
        // The display's start-up fills the face's time record from the clock; done here too so
        // the tests do not depend on which display module is linked.
        board().run_task([] {
            RTC_getTime(&rtc_data);
            Display_dataInit(&DisplayData, &rtc_data);
        });
        phone_ = std::make_unique<TestPhone>(*watch_->phone_link());
    }
};

} // namespace linktest
