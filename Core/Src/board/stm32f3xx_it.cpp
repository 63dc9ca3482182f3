// Interrupt and exception handlers. Each only hands its event on; the work runs in the loop.
#include "stm32f3xx_it.h"

#include "DEV_Config.h"
#include "board_config.h"

// A fault leaves the watch stopped where it is: there is no report and no reset.
static void stop_here(void)
{
    for (;;) {
        __NOP();
    }
}

void NMI_Handler(void)
{
    stop_here();
}
void HardFault_Handler(void)
{
    stop_here();
}
void MemManage_Handler(void)
{
    stop_here();
}
void BusFault_Handler(void)
{
    stop_here();
}
void UsageFault_Handler(void)
{
    stop_here();
}
void SVC_Handler(void) {}
void DebugMon_Handler(void) {}
void PendSV_Handler(void) {}

void SysTick_Handler(void)
{
    HAL_IncTick();
}

void RTC_Alarm_IRQHandler(void)
{
    HAL_RTC_AlarmIRQHandler(&hrtc);
}

void EXTI0_IRQHandler(void)
{
    HAL_GPIO_EXTI_IRQHandler(TP_INT_Pin);
}

void EXTI9_5_IRQHandler(void)
{
    HAL_GPIO_EXTI_IRQHandler(MAX30101_INT_Pin);
}

// Charger before accelerometer: both lines are served in one entry when both are pending.
void EXTI15_10_IRQHandler(void)
{
    HAL_GPIO_EXTI_IRQHandler(BAT_INT_Pin);
    HAL_GPIO_EXTI_IRQHandler(ADXL345_INT_Pin);
}

void DMA1_Channel5_IRQHandler(void)
{
    HAL_DMA_IRQHandler(&hdma_usart1_rx);
}

void USART1_IRQHandler(void)
{
    HAL_UART_IRQHandler(&huart1);
}

void USART2_IRQHandler(void)
{
    HAL_UART_IRQHandler(&huart2);
}

// The panel's byte transmit; the interrupt is only enabled with a byte waiting, so an entry
// without room in the transmitter is a fault.
void SPI2_IRQHandler(void)
{
    if (LL_SPI_IsActiveFlag_TXE(SPI2)) {
        SPI2_Tx_Callback();
    } else {
        Error_Handler();
    }
}

void I2C2_EV_IRQHandler(void)
{
    HAL_I2C_EV_IRQHandler(&hi2c2);
}
