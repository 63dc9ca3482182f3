/* Start-up of the STM32F303CC: the vector table and the reset sequence.
 *
 * Reset_Handler sets the stack, grants the FPU, calls SystemInit, copies the initialised data from
 * flash, zeroes the rest of the static data, runs the static constructors and enters main. Every
 * handler name is a weak alias of Default_Handler, so an interrupt without a handler of the
 * firmware stops the watch in one visible place instead of jumping to address 0.
 */
    .syntax unified
    .cpu cortex-m4
    .fpu fpv4-sp-d16
    .thumb


    .section .text.Reset_Handler, "ax", %progbits
    .global Reset_Handler
    .type Reset_Handler, %function
Reset_Handler:
    ldr r0, =_estack
    mov sp, r0
    /* SystemInit grants the FPU before any code that may use it runs. */
    bl SystemInit

    /* .data: copy word by word from its load address in flash. */
    ldr r0, =_sdata
    ldr r1, =_edata
    ldr r2, =_sidata
1:  cmp r0, r1
    bhs 2f
    ldr r3, [r2], #4
    str r3, [r0], #4
    b 1b

    /* .bss: zero word by word. */
2:  ldr r0, =_sbss
    ldr r1, =_ebss
    movs r3, #0
3:  cmp r0, r1
    bhs 4f
    str r3, [r0], #4
    b 3b

4:  bl __libc_init_array
    bl main
    /* main never returns; if it did, the core stays here. */
5:  b 5b
    .size Reset_Handler, .-Reset_Handler

    .section .text.Default_Handler, "ax", %progbits
    .global Default_Handler
    .type Default_Handler, %function
Default_Handler:
    b Default_Handler
    .size Default_Handler, .-Default_Handler

/* Word 0 is the initial stack pointer, words 1..15 the system exceptions, word 16 + n the
 * handler of interrupt n. Unassigned positions hold 0. */
    .section .isr_vector, "a", %progbits
    .global g_pfnVectors
    .type g_pfnVectors, %object
g_pfnVectors:
    .word _estack
    .word Reset_Handler
    .word NMI_Handler
    .word HardFault_Handler
    .word MemManage_Handler
    .word BusFault_Handler
    .word UsageFault_Handler
    .word 0
    .word 0
    .word 0
    .word 0
    .word SVC_Handler
    .word DebugMon_Handler
    .word 0
    .word PendSV_Handler
    .word SysTick_Handler
    .word WWDG_IRQHandler /* 0 */
    .word PVD_IRQHandler /* 1 */
    .word TAMP_STAMP_IRQHandler /* 2 */
    .word RTC_WKUP_IRQHandler /* 3 */
    .word FLASH_IRQHandler /* 4 */
    .word RCC_IRQHandler /* 5 */
    .word EXTI0_IRQHandler /* 6 */
    .word EXTI1_IRQHandler /* 7 */
    .word EXTI2_TSC_IRQHandler /* 8 */
    .word EXTI3_IRQHandler /* 9 */
    .word EXTI4_IRQHandler /* 10 */
    .word DMA1_Channel1_IRQHandler /* 11 */
    .word DMA1_Channel2_IRQHandler /* 12 */
    .word DMA1_Channel3_IRQHandler /* 13 */
    .word DMA1_Channel4_IRQHandler /* 14 */
    .word DMA1_Channel5_IRQHandler /* 15 */
    .word DMA1_Channel6_IRQHandler /* 16 */
    .word DMA1_Channel7_IRQHandler /* 17 */
    .word ADC1_2_IRQHandler /* 18 */
    .word USB_HP_CAN_TX_IRQHandler /* 19 */
    .word USB_LP_CAN_RX0_IRQHandler /* 20 */
    .word CAN_RX1_IRQHandler /* 21 */
    .word CAN_SCE_IRQHandler /* 22 */
    .word EXTI9_5_IRQHandler /* 23 */
    .word TIM1_BRK_TIM15_IRQHandler /* 24 */
    .word TIM1_UP_TIM16_IRQHandler /* 25 */
    .word TIM1_TRG_COM_TIM17_IRQHandler /* 26 */
    .word TIM1_CC_IRQHandler /* 27 */
    .word TIM2_IRQHandler /* 28 */
    .word TIM3_IRQHandler /* 29 */
    .word TIM4_IRQHandler /* 30 */
    .word I2C1_EV_IRQHandler /* 31 */
    .word I2C1_ER_IRQHandler /* 32 */
    .word I2C2_EV_IRQHandler /* 33 */
    .word I2C2_ER_IRQHandler /* 34 */
    .word SPI1_IRQHandler /* 35 */
    .word SPI2_IRQHandler /* 36 */
    .word USART1_IRQHandler /* 37 */
    .word USART2_IRQHandler /* 38 */
    .word USART3_IRQHandler /* 39 */
    .word EXTI15_10_IRQHandler /* 40 */
    .word RTC_Alarm_IRQHandler /* 41 */
    .word USBWakeUp_IRQHandler /* 42 */
    .word TIM8_BRK_IRQHandler /* 43 */
    .word TIM8_UP_IRQHandler /* 44 */
    .word TIM8_TRG_COM_IRQHandler /* 45 */
    .word TIM8_CC_IRQHandler /* 46 */
    .word ADC3_IRQHandler /* 47 */
    .word 0 /* 48 */
    .word 0 /* 49 */
    .word 0 /* 50 */
    .word SPI3_IRQHandler /* 51 */
    .word UART4_IRQHandler /* 52 */
    .word UART5_IRQHandler /* 53 */
    .word TIM6_DAC_IRQHandler /* 54 */
    .word TIM7_IRQHandler /* 55 */
    .word DMA2_Channel1_IRQHandler /* 56 */
    .word DMA2_Channel2_IRQHandler /* 57 */
    .word DMA2_Channel3_IRQHandler /* 58 */
    .word DMA2_Channel4_IRQHandler /* 59 */
    .word DMA2_Channel5_IRQHandler /* 60 */
    .word ADC4_IRQHandler /* 61 */
    .word 0 /* 62 */
    .word 0 /* 63 */
    .word COMP1_2_3_IRQHandler /* 64 */
    .word COMP4_5_6_IRQHandler /* 65 */
    .word COMP7_IRQHandler /* 66 */
    .word 0 /* 67 */
    .word 0 /* 68 */
    .word 0 /* 69 */
    .word 0 /* 70 */
    .word 0 /* 71 */
    .word 0 /* 72 */
    .word 0 /* 73 */
    .word USB_HP_IRQHandler /* 74 */
    .word USB_LP_IRQHandler /* 75 */
    .word USBWakeUp_RMP_IRQHandler /* 76 */
    .word 0 /* 77 */
    .word 0 /* 78 */
    .word 0 /* 79 */
    .word 0 /* 80 */
    .word FPU_IRQHandler /* 81 */
    .size g_pfnVectors, .-g_pfnVectors

    .weak NMI_Handler
    .thumb_set NMI_Handler, Default_Handler
    .weak HardFault_Handler
    .thumb_set HardFault_Handler, Default_Handler
    .weak MemManage_Handler
    .thumb_set MemManage_Handler, Default_Handler
    .weak BusFault_Handler
    .thumb_set BusFault_Handler, Default_Handler
    .weak UsageFault_Handler
    .thumb_set UsageFault_Handler, Default_Handler
    .weak SVC_Handler
    .thumb_set SVC_Handler, Default_Handler
    .weak DebugMon_Handler
    .thumb_set DebugMon_Handler, Default_Handler
    .weak PendSV_Handler
    .thumb_set PendSV_Handler, Default_Handler
    .weak SysTick_Handler
    .thumb_set SysTick_Handler, Default_Handler
    .weak WWDG_IRQHandler
    .thumb_set WWDG_IRQHandler, Default_Handler
    .weak PVD_IRQHandler
    .thumb_set PVD_IRQHandler, Default_Handler
    .weak TAMP_STAMP_IRQHandler
    .thumb_set TAMP_STAMP_IRQHandler, Default_Handler
    .weak RTC_WKUP_IRQHandler
    .thumb_set RTC_WKUP_IRQHandler, Default_Handler
    .weak FLASH_IRQHandler
    .thumb_set FLASH_IRQHandler, Default_Handler
    .weak RCC_IRQHandler
    .thumb_set RCC_IRQHandler, Default_Handler
    .weak EXTI0_IRQHandler
    .thumb_set EXTI0_IRQHandler, Default_Handler
    .weak EXTI1_IRQHandler
    .thumb_set EXTI1_IRQHandler, Default_Handler
    .weak EXTI2_TSC_IRQHandler
    .thumb_set EXTI2_TSC_IRQHandler, Default_Handler
    .weak EXTI3_IRQHandler
    .thumb_set EXTI3_IRQHandler, Default_Handler
    .weak EXTI4_IRQHandler
    .thumb_set EXTI4_IRQHandler, Default_Handler
    .weak DMA1_Channel1_IRQHandler
    .thumb_set DMA1_Channel1_IRQHandler, Default_Handler
    .weak DMA1_Channel2_IRQHandler
    .thumb_set DMA1_Channel2_IRQHandler, Default_Handler
    .weak DMA1_Channel3_IRQHandler
    .thumb_set DMA1_Channel3_IRQHandler, Default_Handler
    .weak DMA1_Channel4_IRQHandler
    .thumb_set DMA1_Channel4_IRQHandler, Default_Handler
    .weak DMA1_Channel5_IRQHandler
    .thumb_set DMA1_Channel5_IRQHandler, Default_Handler
    .weak DMA1_Channel6_IRQHandler
    .thumb_set DMA1_Channel6_IRQHandler, Default_Handler
    .weak DMA1_Channel7_IRQHandler
    .thumb_set DMA1_Channel7_IRQHandler, Default_Handler
    .weak ADC1_2_IRQHandler
    .thumb_set ADC1_2_IRQHandler, Default_Handler
    .weak USB_HP_CAN_TX_IRQHandler
    .thumb_set USB_HP_CAN_TX_IRQHandler, Default_Handler
    .weak USB_LP_CAN_RX0_IRQHandler
    .thumb_set USB_LP_CAN_RX0_IRQHandler, Default_Handler
    .weak CAN_RX1_IRQHandler
    .thumb_set CAN_RX1_IRQHandler, Default_Handler
    .weak CAN_SCE_IRQHandler
    .thumb_set CAN_SCE_IRQHandler, Default_Handler
    .weak EXTI9_5_IRQHandler
    .thumb_set EXTI9_5_IRQHandler, Default_Handler
    .weak TIM1_BRK_TIM15_IRQHandler
    .thumb_set TIM1_BRK_TIM15_IRQHandler, Default_Handler
    .weak TIM1_UP_TIM16_IRQHandler
    .thumb_set TIM1_UP_TIM16_IRQHandler, Default_Handler
    .weak TIM1_TRG_COM_TIM17_IRQHandler
    .thumb_set TIM1_TRG_COM_TIM17_IRQHandler, Default_Handler
    .weak TIM1_CC_IRQHandler
    .thumb_set TIM1_CC_IRQHandler, Default_Handler
    .weak TIM2_IRQHandler
    .thumb_set TIM2_IRQHandler, Default_Handler
    .weak TIM3_IRQHandler
    .thumb_set TIM3_IRQHandler, Default_Handler
    .weak TIM4_IRQHandler
    .thumb_set TIM4_IRQHandler, Default_Handler
    .weak I2C1_EV_IRQHandler
    .thumb_set I2C1_EV_IRQHandler, Default_Handler
    .weak I2C1_ER_IRQHandler
    .thumb_set I2C1_ER_IRQHandler, Default_Handler
    .weak I2C2_EV_IRQHandler
    .thumb_set I2C2_EV_IRQHandler, Default_Handler
    .weak I2C2_ER_IRQHandler
    .thumb_set I2C2_ER_IRQHandler, Default_Handler
    .weak SPI1_IRQHandler
    .thumb_set SPI1_IRQHandler, Default_Handler
    .weak SPI2_IRQHandler
    .thumb_set SPI2_IRQHandler, Default_Handler
    .weak USART1_IRQHandler
    .thumb_set USART1_IRQHandler, Default_Handler
    .weak USART2_IRQHandler
    .thumb_set USART2_IRQHandler, Default_Handler
    .weak USART3_IRQHandler
    .thumb_set USART3_IRQHandler, Default_Handler
    .weak EXTI15_10_IRQHandler
    .thumb_set EXTI15_10_IRQHandler, Default_Handler
    .weak RTC_Alarm_IRQHandler
    .thumb_set RTC_Alarm_IRQHandler, Default_Handler
    .weak USBWakeUp_IRQHandler
    .thumb_set USBWakeUp_IRQHandler, Default_Handler
    .weak TIM8_BRK_IRQHandler
    .thumb_set TIM8_BRK_IRQHandler, Default_Handler
    .weak TIM8_UP_IRQHandler
    .thumb_set TIM8_UP_IRQHandler, Default_Handler
    .weak TIM8_TRG_COM_IRQHandler
    .thumb_set TIM8_TRG_COM_IRQHandler, Default_Handler
    .weak TIM8_CC_IRQHandler
    .thumb_set TIM8_CC_IRQHandler, Default_Handler
    .weak ADC3_IRQHandler
    .thumb_set ADC3_IRQHandler, Default_Handler
    .weak SPI3_IRQHandler
    .thumb_set SPI3_IRQHandler, Default_Handler
    .weak UART4_IRQHandler
    .thumb_set UART4_IRQHandler, Default_Handler
    .weak UART5_IRQHandler
    .thumb_set UART5_IRQHandler, Default_Handler
    .weak TIM6_DAC_IRQHandler
    .thumb_set TIM6_DAC_IRQHandler, Default_Handler
    .weak TIM7_IRQHandler
    .thumb_set TIM7_IRQHandler, Default_Handler
    .weak DMA2_Channel1_IRQHandler
    .thumb_set DMA2_Channel1_IRQHandler, Default_Handler
    .weak DMA2_Channel2_IRQHandler
    .thumb_set DMA2_Channel2_IRQHandler, Default_Handler
    .weak DMA2_Channel3_IRQHandler
    .thumb_set DMA2_Channel3_IRQHandler, Default_Handler
    .weak DMA2_Channel4_IRQHandler
    .thumb_set DMA2_Channel4_IRQHandler, Default_Handler
    .weak DMA2_Channel5_IRQHandler
    .thumb_set DMA2_Channel5_IRQHandler, Default_Handler
    .weak ADC4_IRQHandler
    .thumb_set ADC4_IRQHandler, Default_Handler
    .weak COMP1_2_3_IRQHandler
    .thumb_set COMP1_2_3_IRQHandler, Default_Handler
    .weak COMP4_5_6_IRQHandler
    .thumb_set COMP4_5_6_IRQHandler, Default_Handler
    .weak COMP7_IRQHandler
    .thumb_set COMP7_IRQHandler, Default_Handler
    .weak USB_HP_IRQHandler
    .thumb_set USB_HP_IRQHandler, Default_Handler
    .weak USB_LP_IRQHandler
    .thumb_set USB_LP_IRQHandler, Default_Handler
    .weak USBWakeUp_RMP_IRQHandler
    .thumb_set USBWakeUp_RMP_IRQHandler, Default_Handler
    .weak FPU_IRQHandler
    .thumb_set FPU_IRQHandler, Default_Handler
