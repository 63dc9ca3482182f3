// Reset and clock control: oscillators, PLL, bus dividers, kernel clock selection and the
// peripheral clock gates. Constant values are the register encodings of the RCC and FLASH blocks.
#pragma once

#include "stm32f3xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RCC_OSCILLATORTYPE_NONE 0x00000000U
#define RCC_OSCILLATORTYPE_HSE 0x00000001U
#define RCC_OSCILLATORTYPE_HSI 0x00000002U
#define RCC_OSCILLATORTYPE_LSE 0x00000004U
#define RCC_OSCILLATORTYPE_LSI 0x00000008U

#define RCC_HSE_OFF 0x00000000U
#define RCC_LSE_OFF 0x00000000U
#define RCC_HSI_OFF 0x00000000U
#define RCC_HSI_ON 0x00000001U
#define RCC_HSICALIBRATION_DEFAULT 0x10U
#define RCC_LSI_OFF 0x00000000U
#define RCC_LSI_ON 0x00000001U

#define RCC_PLL_NONE 0x00000000U
#define RCC_PLL_OFF 0x00000001U
#define RCC_PLL_ON 0x00000002U
#define RCC_PLLSOURCE_HSI 0x00000000U // HSI divided by 2
#define RCC_PLLSOURCE_HSE 0x00010000U
#define RCC_PLL_MUL2 0x00000000U
#define RCC_PLL_MUL16 0x00380000U // PLLMUL field, bits 21:18

#define RCC_CLOCKTYPE_SYSCLK 0x00000001U
#define RCC_CLOCKTYPE_HCLK 0x00000002U
#define RCC_CLOCKTYPE_PCLK1 0x00000004U
#define RCC_CLOCKTYPE_PCLK2 0x00000008U

#define RCC_SYSCLKSOURCE_HSI 0x00000000U
#define RCC_SYSCLKSOURCE_HSE 0x00000001U
#define RCC_SYSCLKSOURCE_PLLCLK 0x00000002U

#define RCC_SYSCLK_DIV1 0x00000000U // HPRE field, bits 7:4
#define RCC_SYSCLK_DIV2 0x00000080U
#define RCC_HCLK_DIV1 0x00000000U // PPRE1 field, bits 10:8; shifted by 3 for PPRE2
#define RCC_HCLK_DIV2 0x00000400U
#define RCC_HCLK_DIV4 0x00000500U

#define FLASH_LATENCY_0 0x00000000U
#define FLASH_LATENCY_1 0x00000001U
#define FLASH_LATENCY_2 0x00000002U

#define RCC_PERIPHCLK_USART1 0x00000001U
#define RCC_PERIPHCLK_USART2 0x00000002U
#define RCC_PERIPHCLK_I2C1 0x00000020U
#define RCC_PERIPHCLK_I2C2 0x00000040U
#define RCC_PERIPHCLK_ADC12 0x00000080U
#define RCC_PERIPHCLK_RTC 0x00010000U

#define RCC_USART1CLKSOURCE_PCLK2 0x00000000U // CFGR3 USART1SW, bits 1:0
#define RCC_USART1CLKSOURCE_SYSCLK 0x00000001U
#define RCC_USART2CLKSOURCE_PCLK1 0x00000000U // CFGR3 USART2SW, bits 17:16
#define RCC_USART2CLKSOURCE_SYSCLK 0x00010000U
#define RCC_I2C1CLKSOURCE_HSI 0x00000000U // CFGR3 I2C1SW, bit 4
#define RCC_I2C1CLKSOURCE_SYSCLK 0x00000010U
#define RCC_I2C2CLKSOURCE_HSI 0x00000000U // CFGR3 I2C2SW, bit 5
#define RCC_I2C2CLKSOURCE_SYSCLK 0x00000020U
#define RCC_ADC12PLLCLK_OFF 0x00000000U // CFGR2 ADC12PRES, bits 8:4
#define RCC_ADC12PLLCLK_DIV1 0x00000100U
#define RCC_RTCCLKSOURCE_NO_CLK 0x00000000U // BDCR RTCSEL, bits 9:8
#define RCC_RTCCLKSOURCE_LSE 0x00000100U
#define RCC_RTCCLKSOURCE_LSI 0x00000200U
#define RCC_RTCCLKSOURCE_HSE_DIV32 0x00000300U

typedef struct {
    uint32_t PLLState;
    uint32_t PLLSource;
    uint32_t PLLMUL;
} RCC_PLLInitTypeDef;

typedef struct {
    uint32_t OscillatorType;
    uint32_t HSEState;
    uint32_t HSEPredivValue;
    uint32_t LSEState;
    uint32_t HSIState;
    uint32_t HSICalibrationValue;
    uint32_t LSIState;
    RCC_PLLInitTypeDef PLL;
} RCC_OscInitTypeDef;

typedef struct {
    uint32_t ClockType;
    uint32_t SYSCLKSource;
    uint32_t AHBCLKDivider;
    uint32_t APB1CLKDivider;
    uint32_t APB2CLKDivider;
} RCC_ClkInitTypeDef;

typedef struct {
    uint32_t PeriphClockSelection;
    uint32_t RTCClockSelection;
    uint32_t Usart1ClockSelection;
    uint32_t Usart2ClockSelection;
    uint32_t I2c1ClockSelection;
    uint32_t I2c2ClockSelection;
    uint32_t Adc12ClockSelection;
} RCC_PeriphCLKInitTypeDef;

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef *RCC_OscInitStruct);
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef *RCC_ClkInitStruct, uint32_t FLatency);
HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef *PeriphClkInit);

// Peripheral clock gates. A gate is named by its enable register and bit: AHBENR, APB1ENR, APB2ENR,
// or the RTC enable of the backup domain control register.
#define RCC_GATE_AHB 0U
#define RCC_GATE_APB1 1U
#define RCC_GATE_APB2 2U
#define RCC_GATE_BDCR 3U
#define RCC_GATE(reg, bit) (((uint32_t)(reg) << 8) | (uint32_t)(bit))

#define RCC_GATE_DMA1 RCC_GATE(RCC_GATE_AHB, 0)
#define RCC_GATE_GPIOA RCC_GATE(RCC_GATE_AHB, 17)
#define RCC_GATE_GPIOB RCC_GATE(RCC_GATE_AHB, 18)
#define RCC_GATE_ADC12 RCC_GATE(RCC_GATE_AHB, 28)
#define RCC_GATE_TIM3 RCC_GATE(RCC_GATE_APB1, 1)
#define RCC_GATE_SPI2 RCC_GATE(RCC_GATE_APB1, 14)
#define RCC_GATE_USART2 RCC_GATE(RCC_GATE_APB1, 17)
#define RCC_GATE_I2C1 RCC_GATE(RCC_GATE_APB1, 21)
#define RCC_GATE_I2C2 RCC_GATE(RCC_GATE_APB1, 22)
#define RCC_GATE_PWR RCC_GATE(RCC_GATE_APB1, 28)
#define RCC_GATE_SYSCFG RCC_GATE(RCC_GATE_APB2, 0)
#define RCC_GATE_USART1 RCC_GATE(RCC_GATE_APB2, 14)
#define RCC_GATE_RTC RCC_GATE(RCC_GATE_BDCR, 15)

// Opens one clock gate and waits for the write to take effect, as the HAL's enable macros do.
void HAL_RCC_GateEnable(uint32_t gate);

#define __HAL_RCC_DMA1_CLK_ENABLE() HAL_RCC_GateEnable(RCC_GATE_DMA1)
#define __HAL_RCC_GPIOA_CLK_ENABLE() HAL_RCC_GateEnable(RCC_GATE_GPIOA)
#define __HAL_RCC_GPIOB_CLK_ENABLE() HAL_RCC_GateEnable(RCC_GATE_GPIOB)
#define __HAL_RCC_ADC12_CLK_ENABLE() HAL_RCC_GateEnable(RCC_GATE_ADC12)
#define __HAL_RCC_TIM3_CLK_ENABLE() HAL_RCC_GateEnable(RCC_GATE_TIM3)
#define __HAL_RCC_USART2_CLK_ENABLE() HAL_RCC_GateEnable(RCC_GATE_USART2)
#define __HAL_RCC_I2C1_CLK_ENABLE() HAL_RCC_GateEnable(RCC_GATE_I2C1)
#define __HAL_RCC_I2C2_CLK_ENABLE() HAL_RCC_GateEnable(RCC_GATE_I2C2)
#define __HAL_RCC_PWR_CLK_ENABLE() HAL_RCC_GateEnable(RCC_GATE_PWR)
#define __HAL_RCC_SYSCFG_CLK_ENABLE() HAL_RCC_GateEnable(RCC_GATE_SYSCFG)
#define __HAL_RCC_USART1_CLK_ENABLE() HAL_RCC_GateEnable(RCC_GATE_USART1)
#define __HAL_RCC_RTC_ENABLE() HAL_RCC_GateEnable(RCC_GATE_RTC)

#ifdef __cplusplus
}
#endif
