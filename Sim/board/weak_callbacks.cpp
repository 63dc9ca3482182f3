// Default callbacks, as the HAL provides them: each does nothing, and the firmware's own
// definition replaces it at link time.
#include "stm32f3xx_hal.h"

#define WEAK __attribute__((weak))

extern "C" {

WEAK void HAL_MspInit(void) {}
WEAK void HAL_UART_MspInit(UART_HandleTypeDef *huart)
{
    (void)huart;
}
WEAK void HAL_I2C_MspInit(I2C_HandleTypeDef *hi2c)
{
    (void)hi2c;
}
WEAK void HAL_RTC_MspInit(RTC_HandleTypeDef *hrtc)
{
    (void)hrtc;
}
WEAK void HAL_TIM_Base_MspInit(TIM_HandleTypeDef *htim)
{
    (void)htim;
}
WEAK void HAL_TIM_PWM_MspInit(TIM_HandleTypeDef *htim)
{
    (void)htim;
}
WEAK void HAL_ADC_MspInit(ADC_HandleTypeDef *hadc)
{
    (void)hadc;
}

WEAK void HAL_GPIO_EXTI_Callback(uint16_t GPIO_Pin)
{
    (void)GPIO_Pin;
}
WEAK void HAL_RTC_AlarmAEventCallback(RTC_HandleTypeDef *hrtc)
{
    (void)hrtc;
}
WEAK void HAL_UART_TxCpltCallback(UART_HandleTypeDef *huart)
{
    (void)huart;
}
WEAK void HAL_UARTEx_RxEventCallback(UART_HandleTypeDef *huart, uint16_t Size)
{
    (void)huart;
    (void)Size;
}
WEAK void HAL_UART_ErrorCallback(UART_HandleTypeDef *huart)
{
    (void)huart;
}

} // extern "C"
