// Per-peripheral set-up that the HAL calls back from its init calls: clocks, pins, interrupts.
#include "board_config.h"

namespace {

constexpr uint32_t I2C2_EV_PRIORITY = 3;
// Less urgent than the receive DMA's 1, so DMA1 channel 5 can pre-empt the USART1 handler.
constexpr uint32_t USART_PRIORITY = 2;
constexpr uint32_t RTC_ALARM_PRIORITY = 0; // the tick pre-empts everything

} // namespace

// Applies one setting to every pin in the mask. The caller must have enabled the port's clock;
// alternate counts only in the alternate-function modes, so other callers pass 0.
void configure_pins(GPIO_TypeDef *port, uint32_t pins, uint32_t mode, uint32_t pull, uint32_t speed,
                    uint32_t alternate)
{
    GPIO_InitTypeDef init = {};
    init.Pin = pins;
    init.Mode = mode;
    init.Pull = pull;
    init.Speed = speed;
    init.Alternate = alternate;
    HAL_GPIO_Init(port, &init);
}

// HAL_Init calls this before any peripheral is set up. SYSCFG routes port pins to the EXTI lines,
// and PWR holds the write protection of the backup domain with the RTC.
void HAL_MspInit(void)
{
    __HAL_RCC_SYSCFG_CLK_ENABLE();
    __HAL_RCC_PWR_CLK_ENABLE();
}

// The battery channel is internal to the chip, so no pin is configured.
void HAL_ADC_MspInit(ADC_HandleTypeDef *hadc)
{
    if (hadc->Instance == ADC1) {
        __HAL_RCC_ADC12_CLK_ENABLE();
    }
}

void HAL_I2C_MspInit(I2C_HandleTypeDef *hi2c)
{
    if (hi2c->Instance == I2C1) {
        __HAL_RCC_GPIOB_CLK_ENABLE();
        // PB8 SCL, PB9 SDA
        configure_pins(GPIOB, GPIO_PIN_8 | GPIO_PIN_9, GPIO_MODE_AF_OD, GPIO_PULLUP,
                       GPIO_SPEED_FREQ_HIGH, GPIO_AF4_I2C1);
        __HAL_RCC_I2C1_CLK_ENABLE();
    } else if (hi2c->Instance == I2C2) {
        // Unlike I2C1, these pins get no internal pull-up; with open-drain outputs the bus depends
        // on resistors outside the chip.
        __HAL_RCC_GPIOA_CLK_ENABLE();
        // PA9 SCL, PA10 SDA
        configure_pins(GPIOA, GPIO_PIN_9 | GPIO_PIN_10, GPIO_MODE_AF_OD, GPIO_NOPULL,
                       GPIO_SPEED_FREQ_HIGH, GPIO_AF4_I2C2);
        __HAL_RCC_I2C2_CLK_ENABLE();
        HAL_NVIC_SetPriority(I2C2_EV_IRQn, I2C2_EV_PRIORITY, 0);
        HAL_NVIC_EnableIRQ(I2C2_EV_IRQn);
    }
}

void HAL_RTC_MspInit(RTC_HandleTypeDef *hrtc)
{
    if (hrtc->Instance == RTC) {
        // Only opens the gate; the clock source was chosen in SystemClock_Config.
        __HAL_RCC_RTC_ENABLE();
        HAL_NVIC_SetPriority(RTC_Alarm_IRQn, RTC_ALARM_PRIORITY, 0);
        HAL_NVIC_EnableIRQ(RTC_Alarm_IRQn);
    }
}

void HAL_TIM_Base_MspInit(TIM_HandleTypeDef *htim)
{
    if (htim->Instance == TIM3) {
        __HAL_RCC_TIM3_CLK_ENABLE();
    }
}

void HAL_TIM_MspPostInit(TIM_HandleTypeDef *htim)
{
    if (htim->Instance == TIM3) {
        __HAL_RCC_GPIOB_CLK_ENABLE();
        // PB1: TIM3 channel 4, the backlight
        configure_pins(GPIOB, GPIO_PIN_1, GPIO_MODE_AF_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW,
                       GPIO_AF2_TIM3);
    }
}

void HAL_UART_MspInit(UART_HandleTypeDef *huart)
{
    if (huart->Instance == USART1) {
        __HAL_RCC_USART1_CLK_ENABLE();
        __HAL_RCC_GPIOB_CLK_ENABLE();
        // PB6 TX, PB7 RX
        configure_pins(GPIOB, GPIO_PIN_6 | GPIO_PIN_7, GPIO_MODE_AF_PP, GPIO_PULLUP,
                       GPIO_SPEED_FREQ_MEDIUM, GPIO_AF7_USART1);

        // The chip hard-wires USART1 reception to this channel, so it must match MX_DMA_Init and
        // DMA1_Channel5_IRQHandler.
        hdma_usart1_rx.Instance = DMA1_Channel5;
        hdma_usart1_rx.Init.Direction = DMA_PERIPH_TO_MEMORY;
        hdma_usart1_rx.Init.PeriphInc = DMA_PINC_DISABLE;
        hdma_usart1_rx.Init.MemInc = DMA_MINC_ENABLE;
        hdma_usart1_rx.Init.PeriphDataAlignment = DMA_PDATAALIGN_BYTE;
        hdma_usart1_rx.Init.MemDataAlignment = DMA_MDATAALIGN_BYTE;
        // The channel stops when its count runs out, so each reception has to be started anew.
        hdma_usart1_rx.Init.Mode = DMA_NORMAL;
        hdma_usart1_rx.Init.Priority = DMA_PRIORITY_LOW;
        if (HAL_DMA_Init(&hdma_usart1_rx) != HAL_OK) {
            Error_Handler();
        }
        // Links handle and channel in both directions; without it the UART driver has no channel
        // to receive with, and the DMA handler cannot find its UART.
        __HAL_LINKDMA(huart, hdmarx, hdma_usart1_rx);

        HAL_NVIC_SetPriority(USART1_IRQn, USART_PRIORITY, 0);
        HAL_NVIC_EnableIRQ(USART1_IRQn);
    } else if (huart->Instance == USART2) {
        // USART2 gets no DMA channel, only its interrupt.
        __HAL_RCC_USART2_CLK_ENABLE();
        __HAL_RCC_GPIOA_CLK_ENABLE();
        // PA2 TX, PA3 RX
        configure_pins(GPIOA, GPIO_PIN_2 | GPIO_PIN_3, GPIO_MODE_AF_PP, GPIO_NOPULL,
                       GPIO_SPEED_FREQ_HIGH, GPIO_AF7_USART2);
        HAL_NVIC_SetPriority(USART2_IRQn, USART_PRIORITY, 0);
        HAL_NVIC_EnableIRQ(USART2_IRQn);
    }
}
