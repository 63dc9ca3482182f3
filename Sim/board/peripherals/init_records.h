// The configuration records of the bus, timer, converter and serial peripherals, as the
// firmware's init calls left them: what those calls set up beyond the state each peripheral model
// runs on. The board owns the one instance (Board::init_records()); the init calls are its only
// writers, and each write counts as a configuration change of the board.
#pragma once

#include "stm32f3xx_hal.h"
#include "stm32f3xx_ll_spi.h"

#include <cstdint>
#include <map>

namespace sim {

class Board;

// Configuration records of the peripherals, as the firmware's init calls left them.
struct PeripheralConfigs {
    std::map<uintptr_t, I2C_InitTypeDef> i2c; // by instance address
    std::map<uintptr_t, uint32_t> i2c_analog_filter, i2c_digital_filter;
    std::map<uintptr_t, UART_InitTypeDef> uart;
    std::map<uintptr_t, DMA_InitTypeDef> dma;
    std::map<uintptr_t, TIM_Base_InitTypeDef> tim_base;
    std::map<uint32_t, TIM_OC_InitTypeDef> tim3_channels; // by TIM_CHANNEL_*
    bool adc1_configured = false;
    ADC_InitTypeDef adc1{};
    ADC_ChannelConfTypeDef adc1_channel{};
    bool spi2_configured = false;
    LL_SPI_InitTypeDef spi2{};
    bool spi2_enabled = false;
    uint32_t spi2_standard = 0;  // LL_SPI_PROTOCOL_*
    bool spi2_nss_pulse = false; // NSS pulse management between frames
};

class InitRecords {
  public:
    explicit InitRecords(Board &board) : board_(board) {}

    void reset() { r_ = PeripheralConfigs{}; } // power-on: nothing configured
    const PeripheralConfigs &configs() const { return r_; }

  private:
    friend HAL_StatusTypeDef(::HAL_I2C_Init)(I2C_HandleTypeDef *);
    friend HAL_StatusTypeDef(::HAL_I2CEx_ConfigAnalogFilter)(I2C_HandleTypeDef *, uint32_t);
    friend HAL_StatusTypeDef(::HAL_I2CEx_ConfigDigitalFilter)(I2C_HandleTypeDef *, uint32_t);
    friend HAL_StatusTypeDef(::HAL_TIM_Base_Init)(TIM_HandleTypeDef *);
    friend HAL_StatusTypeDef(::HAL_TIM_PWM_Init)(TIM_HandleTypeDef *);
    friend HAL_StatusTypeDef(::HAL_TIM_PWM_ConfigChannel)(TIM_HandleTypeDef *, TIM_OC_InitTypeDef *,
                                                          uint32_t);
    friend HAL_StatusTypeDef(::HAL_ADC_Init)(ADC_HandleTypeDef *);
    friend HAL_StatusTypeDef(::HAL_ADC_ConfigChannel)(ADC_HandleTypeDef *,
                                                      ADC_ChannelConfTypeDef *);
    friend ErrorStatus(::LL_SPI_Init)(SPI_TypeDef *, LL_SPI_InitTypeDef *);
    friend void(::LL_SPI_SetStandard)(SPI_TypeDef *, uint32_t);
    friend void(::LL_SPI_EnableNSSPulseMgt)(SPI_TypeDef *);
    friend void(::LL_SPI_Enable)(SPI_TypeDef *);
    friend HAL_StatusTypeDef(::HAL_DMA_Init)(DMA_HandleTypeDef *);
    friend HAL_StatusTypeDef(::HAL_UART_Init)(UART_HandleTypeDef *);
    PeripheralConfigs &write(); // the records, for a change that the board counts

    Board &board_;
    PeripheralConfigs r_{};
};

} // namespace sim
