// TIM3: time base, internal clock, master mode, and the PWM output channels.
#include "target_internal.h"

namespace {

constexpr uint32_t CHANNEL_COUNT = 4;
constexpr uint32_t CCER_CHANNEL_STRIDE = 4; // bits per channel in CCER
constexpr uint32_t CCMR_CHANNEL_STRIDE = 8; // channels 2 and 4 use the high byte of CCMRx
constexpr uint32_t TIM_CHANNEL_STEP = 4;    // TIM_CHANNEL_n values are 4 apart

bool lock(TIM_HandleTypeDef *htim)
{
    if (htim->Lock == HAL_LOCKED) {
        return false;
    }
    htim->Lock = HAL_LOCKED;
    htim->State = HAL_TIM_STATE_BUSY;
    return true;
}

HAL_StatusTypeDef unlock(TIM_HandleTypeDef *htim, HAL_StatusTypeDef status)
{
    htim->State = HAL_TIM_STATE_READY;
    htim->Lock = HAL_UNLOCKED;
    return status;
}

void set_time_base(TIM_TypeDef *tim, const TIM_Base_InitTypeDef &init)
{
    modify_reg(tim->CR1, TIM_CR1_DIR | TIM_CR1_CMS | TIM_CR1_CKD | TIM_CR1_ARPE,
               init.CounterMode | init.ClockDivision | init.AutoReloadPreload);
    tim->ARR = init.Period;
    tim->PSC = init.Prescaler;
    // The prescaler is buffered: an update event loads it now; its flag is not a real overflow.
    tim->EGR = TIM_EGR_UG;
    tim->SR = ~TIM_SR_UIF;
}

} // namespace

HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef *htim)
{
    if (htim == nullptr) {
        return HAL_ERROR;
    }
    hal_state::open_init(htim, htim->State == HAL_TIM_STATE_RESET, HAL_TIM_Base_MspInit);
    htim->State = HAL_TIM_STATE_BUSY;
    set_time_base(htim->Instance, htim->Init);
    htim->State = HAL_TIM_STATE_READY;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_PWM_Init(TIM_HandleTypeDef *htim)
{
    if (htim == nullptr) {
        return HAL_ERROR;
    }
    hal_state::open_init(htim, htim->State == HAL_TIM_STATE_RESET, HAL_TIM_PWM_MspInit);
    htim->State = HAL_TIM_STATE_BUSY;
    set_time_base(htim->Instance, htim->Init);
    htim->State = HAL_TIM_STATE_READY;
    return HAL_OK;
}

__attribute__((weak)) void HAL_TIM_Base_MspInit(TIM_HandleTypeDef *htim)
{
    (void)htim;
}

__attribute__((weak)) void HAL_TIM_PWM_MspInit(TIM_HandleTypeDef *htim)
{
    (void)htim;
}

HAL_StatusTypeDef HAL_TIM_ConfigClockSource(TIM_HandleTypeDef *htim,
                                            TIM_ClockConfigTypeDef *sClockSourceConfig)
{
    if (!lock(htim)) {
        return HAL_BUSY;
    }
    // Slave mode off and the external trigger cleared: the counter runs on the internal clock.
    modify_reg(htim->Instance->SMCR,
               TIM_SMCR_SMS | TIM_SMCR_TS | TIM_SMCR_ETF | TIM_SMCR_ETPS | TIM_SMCR_ECE |
                   TIM_SMCR_ETP,
               0U);
    // External and trigger-input clocks are not wired on this board.
    const HAL_StatusTypeDef status =
        (sClockSourceConfig->ClockSource == TIM_CLOCKSOURCE_INTERNAL) ? HAL_OK : HAL_ERROR;
    return unlock(htim, status);
}

HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef *htim,
                                                        TIM_MasterConfigTypeDef *sMasterConfig)
{
    if (!lock(htim)) {
        return HAL_BUSY;
    }
    modify_reg(htim->Instance->CR2, TIM_CR2_MMS, sMasterConfig->MasterOutputTrigger & TIM_CR2_MMS);
    modify_reg(htim->Instance->SMCR, TIM_SMCR_MSM, sMasterConfig->MasterSlaveMode & TIM_SMCR_MSM);
    return unlock(htim, HAL_OK);
}

HAL_StatusTypeDef HAL_TIM_PWM_ConfigChannel(TIM_HandleTypeDef *htim, TIM_OC_InitTypeDef *sConfig,
                                            uint32_t Channel)
{
    const uint32_t index = Channel / TIM_CHANNEL_STEP;
    if (((Channel % TIM_CHANNEL_STEP) != 0U) || (index >= CHANNEL_COUNT)) {
        return HAL_ERROR;
    }
    if (!lock(htim)) {
        return HAL_BUSY;
    }
    TIM_TypeDef *const tim = htim->Instance;
    reg32 &ccmr = (index < 2U) ? tim->CCMR1 : tim->CCMR2;
    const uint32_t ccmr_shift = (index % 2U) * CCMR_CHANNEL_STRIDE;
    const uint32_t ccer_shift = index * CCER_CHANNEL_STRIDE;

    // The channel stays off while its mode changes; starting the PWM enables it.
    tim->CCER &= ~(TIM_CCER_CCE << ccer_shift);
    // Output compare (CCxS = 0) in the requested mode, PWM mode 1 for the backlight.
    modify_reg(ccmr, (TIM_CCMR_OCM | TIM_CCMR_CCS) << ccmr_shift,
               (sConfig->OCMode & TIM_CCMR_OCM) << ccmr_shift);
    modify_reg(tim->CCER, TIM_CCER_CCP << ccer_shift,
               (sConfig->OCPolarity & TIM_CCER_CCP) << ccer_shift);
    tim->CCR[index] = sConfig->Pulse;
    // The compare value is preloaded, so a duty change takes effect at the next period.
    ccmr |= TIM_CCMR_OCPE << ccmr_shift;
    modify_reg(ccmr, TIM_CCMR_OCFE << ccmr_shift,
               (sConfig->OCFastMode & TIM_CCMR_OCFE) << ccmr_shift);
    return unlock(htim, HAL_OK);
}

namespace {

constexpr uint32_t TIM_CR1_CEN = 1U << 0;

bool channel_index(uint32_t Channel, uint32_t *index)
{
    *index = Channel / TIM_CHANNEL_STEP;
    return ((Channel % TIM_CHANNEL_STEP) == 0U) && (*index < CHANNEL_COUNT);
}

} // namespace

HAL_StatusTypeDef HAL_TIM_PWM_Start(TIM_HandleTypeDef *htim, uint32_t Channel)
{
    uint32_t index;
    if ((htim == nullptr) || !channel_index(Channel, &index)) {
        return HAL_ERROR;
    }
    if (htim->State != HAL_TIM_STATE_READY) {
        return HAL_BUSY;
    }
    TIM_TypeDef *const tim = htim->Instance;
    // TIM3 is a general-purpose timer: no main output enable, the channel bit drives the pin.
    tim->CCER |= TIM_CCER_CCE << (index * CCER_CHANNEL_STRIDE);
    tim->CR1 |= TIM_CR1_CEN;
    return HAL_OK;
}

void HAL_TIM_SetCompare(TIM_HandleTypeDef *htim, uint32_t Channel, uint32_t Compare)
{
    uint32_t index;
    if (channel_index(Channel, &index)) {
        htim->Instance->CCR[index] = Compare;
    }
}

uint32_t HAL_TIM_GetCompare(TIM_HandleTypeDef *htim, uint32_t Channel)
{
    uint32_t index;
    return channel_index(Channel, &index) ? htim->Instance->CCR[index] : 0U;
}
