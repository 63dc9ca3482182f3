// A board with the panel bus configured and a recorder on SPI2: every byte with its D/C level, its
// select framing, and the chip-select rising edges since the byte before. The edges are counted by
// routing EXTI line 11 to PB11 (the chip's EXTI sees output pins too); the firmware's handler of
// lines 10-15 serves each edge.
#pragma once

#include "board/board.h"
#include "board/buses/spi_tim.h"
#include "devices/lcd_panel.h"

#include "DEV_Config.h"
#include "GUI_Paint.h"
#include "LCD_1inch28.h"
#include "main.h"

#include <gtest/gtest.h>

#include <vector>

struct Wire {
    uint8_t byte;
    bool cs_low;
    bool dc;
    size_t cs_rises_before; // chip-select rising edges since the previous byte
};

class Recorder : public sim::SpiDevice {
  public:
    void on_spi_byte(uint8_t byte, bool cs_low, bool dc) override
    {
        const size_t rises = sim::Board::get().exti_served().size();
        bytes.push_back(Wire{byte, cs_low, dc, rises - seen_});
        seen_ = rises;
        panel.on_spi_byte(byte, cs_low, dc);
    }
    // An edge whose interrupt waits for the next pre-emption point counts too.
    size_t rises_since_last() const
    {
        const sim::Board &b = sim::Board::get();
        return b.exti_served().size() - seen_ + (b.exti_pending(11) ? 1 : 0);
    }
    void clear()
    {
        bytes.clear();
        const sim::Board &b = sim::Board::get();
        seen_ = b.exti_served().size() + (b.exti_pending(11) ? 1 : 0);
    }
    std::vector<Wire> bytes;
    sim::LcdPanel panel;

  private:
    size_t seen_ = 0;
};

class PanelRig : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sim::Board &b = sim::Board::get();
        b.reset();
        sim::PanelBus::get().attach(&rec);
        ASSERT_TRUE(b.run_task([] {
            HAL_Init();
            SystemClock_Config();
            MX_GPIO_Init();
            MX_SPI2_Init();
            MX_TIM3_Init();
            Activate_SPI2();
        })) << b.halt_reason();
        sim::PinState cs = b.pin('B', 11);
        cs.exti_rising = true;
        cs.exti_interrupt = true;
        b.gpio().configure('B', 11, cs, true);
        rec.clear();
    }
    // Runs fn at task level and returns the bytes it put on the bus.
    std::vector<Wire> run(const std::function<void()> &fn)
    {
        rec.clear();
        EXPECT_TRUE(sim::Board::get().run_task(fn)) << sim::Board::get().halt_reason();
        return rec.bytes;
    }
    Recorder rec;
};
