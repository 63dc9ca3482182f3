// Low-layer GPIO initialisation.
#pragma once

#include "stm32f3xx.h"

#ifdef __cplusplus
extern "C" {
#endif

// Pin values are masks with one bit per pin, not pin numbers: pin 13 is 1 << 13 = 0x2000.
#define LL_GPIO_PIN_13 0x00002000U
#define LL_GPIO_PIN_14 0x00004000U
#define LL_GPIO_PIN_15 0x00008000U
#define LL_GPIO_MODE_INPUT 0x00000000U
#define LL_GPIO_MODE_OUTPUT 0x00000001U
#define LL_GPIO_MODE_ALTERNATE 0x00000002U
#define LL_GPIO_SPEED_FREQ_LOW 0x00000000U
#define LL_GPIO_SPEED_FREQ_HIGH 0x00000003U
#define LL_GPIO_OUTPUT_PUSHPULL 0x00000000U
#define LL_GPIO_OUTPUT_OPENDRAIN 0x00000001U
#define LL_GPIO_PULL_NO 0x00000000U
#define LL_GPIO_AF_5 0x00000005U

// Settings for LL_GPIO_Init, filled from the LL_GPIO_ values above. Alternate matters only when
// Mode is LL_GPIO_MODE_ALTERNATE.
typedef struct {
    uint32_t Pin;
    uint32_t Mode;
    uint32_t Speed;
    uint32_t OutputType;
    uint32_t Pull;
    uint32_t Alternate;
} LL_GPIO_InitTypeDef;

ErrorStatus LL_GPIO_Init(GPIO_TypeDef *GPIOx, LL_GPIO_InitTypeDef *GPIO_InitStruct);

#ifdef __cplusplus
}
#endif
