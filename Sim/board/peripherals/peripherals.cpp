// Configuration of the bus, timer and converter peripherals: each init call checks its handle and
// parameters, runs the board's MSP callback where the HAL does, records the configuration and
// leaves the handle ready. (The serial port and its DMA channel live in usart.cpp.)
#include "board/board.h"
#include "hal_handle_state.h"

using sim::Board;

namespace {

// Charged to the board's time by each HAL_ADC_Init() that gets past its argument check, whether or
// not the handle is new.
constexpr uint64_t kAdcRegulatorNs = 10 * sim::kNsPerUs; // the ADC voltage regulator start-up
constexpr uint32_t kDigitalFilterMax = 0x0F;
constexpr uint32_t kAdcChannelMax = 18;

// Turns a peripheral's base address into the map key of its record. The key is the instance and
// not the handle, so two handles on one instance share a record and the later init call replaces
// it.
uintptr_t key(const void *instance)
{
    return reinterpret_cast<uintptr_t>(instance);
}

// Accepts the four single channels. Any other value, such as TIM_CHANNEL_ALL, is refused before it
// can become a key in tim3_channels.
bool valid_tim_channel(uint32_t channel)
{
    return channel == TIM_CHANNEL_1 || channel == TIM_CHANNEL_2 || channel == TIM_CHANNEL_3 ||
           channel == TIM_CHANNEL_4;
}

} // namespace

namespace sim {

// Counts the change first, then hands out the records for the caller to fill in. Each call counts
// once, so code that fetches the reference twice for two fields counts two changes. Code that only
// reads should go through configs(), which counts nothing.
PeripheralConfigs &InitRecords::write()
{
    board_.note_config_change();
    return r_;
}

} // namespace sim

extern "C" {

// Arguments are checked before the handle or the records are touched, so a refused call leaves
// both as they were. OwnAddress1 may use ten bits, up to 0x3FF (1023), in either addressing mode.
HAL_StatusTypeDef HAL_I2C_Init(I2C_HandleTypeDef *hi2c)
{
    Board &b = Board::get();
    b.enter();
    if (hi2c == nullptr || (hi2c->Instance != I2C1 && hi2c->Instance != I2C2) ||
        (hi2c->Init.AddressingMode != I2C_ADDRESSINGMODE_7BIT &&
         hi2c->Init.AddressingMode != I2C_ADDRESSINGMODE_10BIT) ||
        hi2c->Init.OwnAddress1 > 0x3FFu) {
        return HAL_ERROR;
    }
    // The state is tested here, ahead of the assignments to State below. Once BUSY or READY is
    // written, the handle can no longer be told from one that was never initialised.
    const bool first_use = b.first_init(hi2c, hi2c->State == HAL_I2C_STATE_RESET);
    hal_state::open_init(hi2c, first_use, HAL_I2C_MspInit);
    hi2c->State = HAL_I2C_STATE_BUSY;
    // The whole Init structure is copied, so later edits to the handle's Init do not show in the
    // record until this function runs again.
    b.init_records().write().i2c[key(hi2c->Instance)] = hi2c->Init;
    hi2c->ErrorCode = 0;
    hi2c->State = HAL_I2C_STATE_READY;
    return HAL_OK;
}

// A bad argument gives HAL_ERROR even on a busy handle, because the arguments are checked first.
// The null check also has to come before i2c_free(), which is handed the handle.
HAL_StatusTypeDef HAL_I2CEx_ConfigAnalogFilter(I2C_HandleTypeDef *hi2c, uint32_t AnalogFilter)
{
    Board &b = Board::get();
    b.enter();
    if (hi2c == nullptr ||
        (AnalogFilter != I2C_ANALOGFILTER_ENABLE && AnalogFilter != I2C_ANALOGFILTER_DISABLE)) {
        return HAL_ERROR;
    }
    if (!hal_state::i2c_free(hi2c)) {
        return HAL_BUSY;
    }
    b.init_records().write().i2c_analog_filter[key(hi2c->Instance)] = AnalogFilter;
    return HAL_OK;
}

// Follows the same order as the analogue filter: arguments, then busy, then record. The filter
// length runs from 0 to 15, so 16 is the first value refused.
HAL_StatusTypeDef HAL_I2CEx_ConfigDigitalFilter(I2C_HandleTypeDef *hi2c, uint32_t DigitalFilter)
{
    Board &b = Board::get();
    b.enter();
    if (hi2c == nullptr || DigitalFilter > kDigitalFilterMax) {
        return HAL_ERROR;
    }
    if (!hal_state::i2c_free(hi2c)) {
        return HAL_BUSY;
    }
    b.init_records().write().i2c_digital_filter[key(hi2c->Instance)] = DigitalFilter;
    return HAL_OK;
}

void HAL_I2C_EV_IRQHandler(I2C_HandleTypeDef *hi2c)
{
    (void)hi2c;
    Board::get().enter();
}

HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef *htim)
{
    Board &b = Board::get();
    b.enter();
    if (htim == nullptr || htim->Instance == nullptr) {
        return HAL_ERROR;
    }
    const bool first_use = b.first_init(htim, htim->State == HAL_TIM_STATE_RESET);
    hal_state::open_init(htim, first_use, HAL_TIM_Base_MspInit);
    // HAL_TIM_PWM_Init() writes the same tim_base entry, so when firmware calls both for one timer
    // the record holds the Init of the later call.
    b.init_records().write().tim_base[key(htim->Instance)] = htim->Init;
    htim->State = HAL_TIM_STATE_READY;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_ConfigClockSource(TIM_HandleTypeDef *htim,
                                            TIM_ClockConfigTypeDef *sClockSourceConfig)
{
    Board::get().enter();
    if (htim == nullptr || sClockSourceConfig == nullptr ||
        sClockSourceConfig->ClockSource != TIM_CLOCKSOURCE_INTERNAL) {
        return HAL_ERROR; // the board's timers count the internal clock only
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_PWM_Init(TIM_HandleTypeDef *htim)
{
    Board &b = Board::get();
    b.enter();
    if (htim == nullptr || htim->Instance == nullptr) {
        return HAL_ERROR;
    }
    // The MSP decision rests on State alone here. After HAL_TIM_Base_Init() has left the same
    // handle READY, the flag passed is false; on a handle still in RESET it is true.
    hal_state::open_init(htim, htim->State == HAL_TIM_STATE_RESET, HAL_TIM_PWM_MspInit);
    b.init_records().write().tim_base[key(htim->Instance)] = htim->Init;
    htim->State = HAL_TIM_STATE_READY;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef *htim,
                                                        TIM_MasterConfigTypeDef *sMasterConfig)
{
    Board::get().enter();
    if (htim == nullptr || sMasterConfig == nullptr) {
        return HAL_ERROR;
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_PWM_ConfigChannel(TIM_HandleTypeDef *htim, TIM_OC_InitTypeDef *sConfig,
                                            uint32_t Channel)
{
    Board &b = Board::get();
    b.enter();
    if (htim == nullptr || sConfig == nullptr || !valid_tim_channel(Channel)) {
        return HAL_ERROR;
    }
    // Other timers get HAL_OK as well, but their channel settings are not recorded. A repeated
    // call for one TIM3 channel replaces that channel's entry and leaves the other three alone.
    if (htim->Instance == TIM3) {
        b.init_records().write().tim3_channels[Channel] = *sConfig;
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef *hadc)
{
    Board &b = Board::get();
    b.enter();
    if (hadc == nullptr || hadc->Instance == nullptr) {
        return HAL_ERROR;
    }
    // The lock and error code are cleared before the MSP callback, so the callback sees a handle
    // in a defined state. A repeated init skips this block and keeps both fields.
    if (b.first_init(hadc, hadc->State == HAL_ADC_STATE_RESET)) {
        hadc->Lock = HAL_UNLOCKED;
        hadc->ErrorCode = 0;
        HAL_ADC_MspInit(hadc);
    }
    b.charge(kAdcRegulatorNs);
    if (hadc->Instance == ADC1) {
        // The flag tells a real record from the zero-filled default. Fetching the records twice
        // counts two configuration changes for one init.
        b.init_records().write().adc1 = hadc->Init;
        b.init_records().write().adc1_configured = true;
    }
    hadc->State = HAL_ADC_STATE_READY;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_ADCEx_MultiModeConfigChannel(ADC_HandleTypeDef *hadc,
                                                   ADC_MultiModeTypeDef *multimode)
{
    Board::get().enter();
    if (hadc == nullptr || multimode == nullptr || multimode->Mode != ADC_MODE_INDEPENDENT) {
        return HAL_ERROR; // the dual modes need ADC2, which the board does not use
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef *hadc, ADC_ChannelConfTypeDef *sConfig)
{
    Board &b = Board::get();
    b.enter();
    // Channel numbers above 18 are refused for whichever converter the handle names, while the
    // record below is kept for ADC1 alone. One channel is remembered, so the last call wins.
    if (hadc == nullptr || sConfig == nullptr || sConfig->Channel > kAdcChannelMax) {
        return HAL_ERROR;
    }
    if (hadc->Instance == ADC1) {
        b.init_records().write().adc1_channel = *sConfig;
    }
    return HAL_OK;
}

ErrorStatus LL_SPI_Init(SPI_TypeDef *SPIx, LL_SPI_InitTypeDef *SPI_InitStruct)
{
    Board &b = Board::get();
    b.enter();
    if (SPIx != SPI2 || SPI_InitStruct == nullptr || b.peripherals().spi2_enabled) {
        return ERROR; // the configuration registers are locked while SPE is set
    }
    // Reached only for SPI2 while it is disabled, so a refused call leaves the previous record and
    // its flag in place.
    b.init_records().write().spi2 = *SPI_InitStruct;
    b.init_records().write().spi2_configured = true;
    return SUCCESS;
}

void LL_SPI_SetStandard(SPI_TypeDef *SPIx, uint32_t Standard)
{
    Board &b = Board::get();
    b.enter();
    // The function returns nothing, so a call for another SPI instance is dropped without a sign
    // to the firmware.
    if (SPIx == SPI2) {
        b.init_records().write().spi2_standard = Standard;
    }
}

void LL_SPI_EnableNSSPulseMgt(SPI_TypeDef *SPIx)
{
    Board &b = Board::get();
    b.enter();
    if (SPIx == SPI2) {
        b.init_records().write().spi2_nss_pulse = true;
    }
}

} // extern "C"
