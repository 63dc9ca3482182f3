// ADC1: configured for the battery channel; the firmware never starts a conversion.
#pragma once

#include "stm32f3xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ADC_CLOCK_ASYNC_DIV1 0x00000000U
#define ADC_RESOLUTION_12B 0x00000000U
#define ADC_DATAALIGN_RIGHT 0x00000000U
#define ADC_SCAN_DISABLE 0x00000000U
#define ADC_SOFTWARE_START 0x00000001U
#define ADC_EXTERNALTRIGCONVEDGE_NONE 0x00000000U
#define ADC_EOC_SINGLE_CONV 0x00000004U
#define ADC_OVR_DATA_OVERWRITTEN 0x00001000U // OVRMOD bit of CFGR
#define ADC_MODE_INDEPENDENT 0x00000000U
#define ADC_CHANNEL_VBAT 17U
#define ADC_REGULAR_RANK_1 0x00000001U
#define ADC_SAMPLETIME_1CYCLE_5 0x00000000U
#define ADC_SINGLE_ENDED 0x00000000U
#define ADC_OFFSET_NONE 0x00000000U

typedef enum {
    HAL_ADC_STATE_RESET = 0x00U,
    HAL_ADC_STATE_READY = 0x01U,
    HAL_ADC_STATE_ERROR = 0x10U,
} HAL_ADC_StateTypeDef;

typedef struct {
    uint32_t ClockPrescaler;
    uint32_t Resolution;
    uint32_t DataAlign;
    uint32_t ScanConvMode;
    uint32_t EOCSelection;
    FunctionalState LowPowerAutoWait;
    FunctionalState ContinuousConvMode;
    uint32_t NbrOfConversion;
    FunctionalState DiscontinuousConvMode;
    uint32_t NbrOfDiscConversion;
    uint32_t ExternalTrigConv;
    uint32_t ExternalTrigConvEdge;
    FunctionalState DMAContinuousRequests;
    uint32_t Overrun;
} ADC_InitTypeDef;

typedef struct {
    uint32_t Mode;
    uint32_t DMAAccessMode;
    uint32_t TwoSamplingDelay;
} ADC_MultiModeTypeDef;

typedef struct {
    uint32_t Channel;
    uint32_t Rank;
    uint32_t SamplingTime;
    uint32_t SingleDiff;
    uint32_t OffsetNumber;
    uint32_t Offset;
} ADC_ChannelConfTypeDef;

typedef struct {
    ADC_TypeDef *Instance;
    ADC_InitTypeDef Init;
    HAL_LockTypeDef Lock;
    volatile HAL_ADC_StateTypeDef State;
    volatile uint32_t ErrorCode;
} ADC_HandleTypeDef;

HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef *hadc);
void HAL_ADC_MspInit(ADC_HandleTypeDef *hadc);
HAL_StatusTypeDef HAL_ADCEx_MultiModeConfigChannel(ADC_HandleTypeDef *hadc,
                                                   ADC_MultiModeTypeDef *multimode);
HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef *hadc, ADC_ChannelConfTypeDef *sConfig);

#ifdef __cplusplus
}
#endif
