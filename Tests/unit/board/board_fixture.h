// A freshly reset board, driven through the platform calls the firmware makes.
#pragma once

#include "board/board.h"

#include <gtest/gtest.h>

class BoardTest : public ::testing::Test {
  protected:
    void SetUp() override { board().reset(); }
    static sim::Board &board() { return sim::Board::get(); }

    // LSI on, selected for the RTC, gate open, and the calendar initialised with the prescalers.
    static HAL_StatusTypeDef start_rtc(RTC_HandleTypeDef &hrtc, uint32_t asynch, uint32_t synch)
    {
        RCC_OscInitTypeDef osc{};
        osc.OscillatorType = RCC_OSCILLATORTYPE_LSI;
        osc.LSIState = RCC_LSI_ON;
        EXPECT_EQ(HAL_RCC_OscConfig(&osc), HAL_OK);
        RCC_PeriphCLKInitTypeDef periph{};
        periph.PeriphClockSelection = RCC_PERIPHCLK_RTC;
        periph.RTCClockSelection = RCC_RTCCLKSOURCE_LSI;
        EXPECT_EQ(HAL_RCCEx_PeriphCLKConfig(&periph), HAL_OK);
        hrtc = RTC_HandleTypeDef{};
        hrtc.Instance = RTC;
        hrtc.Init.HourFormat = RTC_HOURFORMAT_24;
        hrtc.Init.AsynchPrediv = asynch;
        hrtc.Init.SynchPrediv = synch;
        return HAL_RTC_Init(&hrtc); // the firmware's MSP opens the RTC gate
    }
};
