// Device layer of the platform surface: interrupt numbers, peripheral instances and the Cortex-M4
// core calls (NVIC, PRIMASK, ITM) that the firmware uses. Instances are identified by their base
// addresses on both implementations; only the real chip dereferences them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Exception and interrupt numbers of the STM32F303xC vector table (system exceptions negative).
typedef enum {
    NonMaskableInt_IRQn = -14,
    HardFault_IRQn = -13,
    MemoryManagement_IRQn = -12,
    BusFault_IRQn = -11,
    UsageFault_IRQn = -10,
    SVCall_IRQn = -5,
    DebugMonitor_IRQn = -4,
    PendSV_IRQn = -2,
    SysTick_IRQn = -1,
    WWDG_IRQn = 0,
    PVD_IRQn = 1,
    TAMP_STAMP_IRQn = 2,
    RTC_WKUP_IRQn = 3,
    FLASH_IRQn = 4,
    RCC_IRQn = 5,
    EXTI0_IRQn = 6,
    EXTI1_IRQn = 7,
    EXTI2_TSC_IRQn = 8,
    EXTI3_IRQn = 9,
    EXTI4_IRQn = 10,
    DMA1_Channel1_IRQn = 11,
    DMA1_Channel2_IRQn = 12,
    DMA1_Channel3_IRQn = 13,
    DMA1_Channel4_IRQn = 14,
    DMA1_Channel5_IRQn = 15,
    DMA1_Channel6_IRQn = 16,
    DMA1_Channel7_IRQn = 17,
    ADC1_2_IRQn = 18,
    USB_HP_CAN_TX_IRQn = 19,
    USB_LP_CAN_RX0_IRQn = 20,
    CAN_RX1_IRQn = 21,
    CAN_SCE_IRQn = 22,
    EXTI9_5_IRQn = 23,
    TIM1_BRK_TIM15_IRQn = 24,
    TIM1_UP_TIM16_IRQn = 25,
    TIM1_TRG_COM_TIM17_IRQn = 26,
    TIM1_CC_IRQn = 27,
    TIM2_IRQn = 28,
    TIM3_IRQn = 29,
    TIM4_IRQn = 30,
    I2C1_EV_IRQn = 31,
    I2C1_ER_IRQn = 32,
    I2C2_EV_IRQn = 33,
    I2C2_ER_IRQn = 34,
    SPI1_IRQn = 35,
    SPI2_IRQn = 36,
    USART1_IRQn = 37,
    USART2_IRQn = 38,
    USART3_IRQn = 39,
    EXTI15_10_IRQn = 40,
    RTC_Alarm_IRQn = 41,
    USBWakeUp_IRQn = 42,
    TIM8_BRK_IRQn = 43,
    TIM8_UP_IRQn = 44,
    TIM8_TRG_COM_IRQn = 45,
    TIM8_CC_IRQn = 46,
    ADC3_IRQn = 47,
    SPI3_IRQn = 51,
    UART4_IRQn = 52,
    UART5_IRQn = 53,
    TIM6_DAC_IRQn = 54,
    TIM7_IRQn = 55,
    DMA2_Channel1_IRQn = 56,
    DMA2_Channel2_IRQn = 57,
    DMA2_Channel3_IRQn = 58,
    DMA2_Channel4_IRQn = 59,
    DMA2_Channel5_IRQn = 60,
    ADC4_IRQn = 61,
    COMP1_2_3_IRQn = 64,
    COMP4_5_6_IRQn = 65,
    COMP7_IRQn = 66,
    USB_HP_IRQn = 74,
    USB_LP_IRQn = 75,
    USBWakeUp_RMP_IRQn = 76,
    FPU_IRQn = 81,
} IRQn_Type;

#define NUMBER_OF_IRQS 82U // device interrupts in the vector table, after the 16 system entries
#define __NVIC_PRIO_BITS 4U

// Peripheral register blocks. The real chip defines their layouts; the simulated board only
// compares the addresses, so the firmware never depends on either.
typedef struct GPIO_TypeDef GPIO_TypeDef;
typedef struct RTC_TypeDef RTC_TypeDef;
typedef struct I2C_TypeDef I2C_TypeDef;
typedef struct USART_TypeDef USART_TypeDef;
typedef struct DMA_Channel_TypeDef DMA_Channel_TypeDef;
typedef struct TIM_TypeDef TIM_TypeDef;
typedef struct SPI_TypeDef SPI_TypeDef;
typedef struct ADC_TypeDef ADC_TypeDef;

#define TIM3_BASE 0x40000400UL
#define RTC_BASE 0x40002800UL
#define SPI2_BASE 0x40003800UL
#define USART2_BASE 0x40004400UL
#define I2C1_BASE 0x40005400UL
#define I2C2_BASE 0x40005800UL
#define USART1_BASE 0x40013800UL
#define DMA1_BASE 0x40020000UL
#define DMA1_Channel5_BASE (DMA1_BASE + 0x58UL)
#define GPIOA_BASE 0x48000000UL
#define GPIOB_BASE 0x48000400UL
#define ADC1_BASE 0x50000000UL

#define TIM3 ((TIM_TypeDef *)TIM3_BASE)
#define RTC ((RTC_TypeDef *)RTC_BASE)
#define SPI2 ((SPI_TypeDef *)SPI2_BASE)
#define USART2 ((USART_TypeDef *)USART2_BASE)
#define I2C1 ((I2C_TypeDef *)I2C1_BASE)
#define I2C2 ((I2C_TypeDef *)I2C2_BASE)
#define USART1 ((USART_TypeDef *)USART1_BASE)
#define DMA1_Channel5 ((DMA_Channel_TypeDef *)DMA1_Channel5_BASE)
#define GPIOA ((GPIO_TypeDef *)GPIOA_BASE)
#define GPIOB ((GPIO_TypeDef *)GPIOB_BASE)
#define ADC1 ((ADC_TypeDef *)ADC1_BASE)

typedef enum { RESET = 0, SET = 1 } FlagStatus;
typedef enum { DISABLE = 0, ENABLE = 1 } FunctionalState;
typedef enum { SUCCESS = 0, ERROR = 1 } ErrorStatus;

// Core clock in Hz, owned by the system module and kept current by the clock configuration.
extern uint32_t SystemCoreClock;
void SystemInit(void);

// Cortex-M4 core: PRIMASK, the NVIC and the ITM stimulus port 0.
void __disable_irq(void);
void __enable_irq(void);
uint32_t __get_PRIMASK(void);
void __set_PRIMASK(uint32_t primask);
void __NOP(void);
// Wait for interrupt: the core sleeps until an interrupt is pending (one pending already wakes it).
void __WFI(void);
// Grants full access to the floating-point unit (coprocessors CP10 and CP11).
void SCB_EnableFPU(void);

void NVIC_SetPriority(IRQn_Type IRQn, uint32_t priority);
void NVIC_EnableIRQ(IRQn_Type IRQn);
void NVIC_DisableIRQ(IRQn_Type IRQn);
uint32_t NVIC_GetPriorityGrouping(void);

// Packs a pre-emption and a sub-priority into the priority value for the grouping in use.
static inline uint32_t NVIC_EncodePriority(uint32_t PriorityGroup, uint32_t PreemptPriority,
                                           uint32_t SubPriority)
{
    const uint32_t group = PriorityGroup & 0x07UL;
    const uint32_t preempt_bits =
        ((7UL - group) > __NVIC_PRIO_BITS) ? __NVIC_PRIO_BITS : (7UL - group);
    const uint32_t sub_bits =
        ((group + __NVIC_PRIO_BITS) < 7UL) ? 0UL : ((group - 7UL) + __NVIC_PRIO_BITS);
    return ((PreemptPriority & ((1UL << preempt_bits) - 1UL)) << sub_bits) |
           (SubPriority & ((1UL << sub_bits) - 1UL));
}

// Writes one byte to ITM stimulus port 0; dropped at once when no debugger has enabled the port.
uint32_t ITM_SendChar(uint32_t ch);

#ifdef __cplusplus
}
#endif
