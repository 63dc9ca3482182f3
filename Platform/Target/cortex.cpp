// Cortex-M4 core calls: PRIMASK, NVIC priorities and enables, and the ITM stimulus port 0.
#include "target_internal.h"

void __disable_irq(void)
{
    __asm volatile("cpsid i" ::: "memory");
}

void __enable_irq(void)
{
    __asm volatile("cpsie i" ::: "memory");
}

uint32_t __get_PRIMASK(void)
{
    uint32_t primask;
    __asm volatile("mrs %0, primask" : "=r"(primask));
    return primask;
}

void __set_PRIMASK(uint32_t primask)
{
    __asm volatile("msr primask, %0" ::"r"(primask) : "memory");
}

void __NOP(void)
{
    __asm volatile("nop");
}

void __WFI(void)
{
    __asm volatile("wfi" ::: "memory");
}

void SCB_EnableFPU(void)
{
    SCB->CPACR |= SCB_CPACR_CP10_CP11_FULL;
    // The grant takes effect for the instructions after the barriers.
    __asm volatile("dsb\n\tisb" ::: "memory");
}

static inline void data_sync_barrier(void)
{
    __asm volatile("dsb 0xF" ::: "memory");
}

static inline void instruction_sync_barrier(void)
{
    __asm volatile("isb 0xF" ::: "memory");
}

// Only the top __NVIC_PRIO_BITS of each priority byte are implemented.
static inline uint8_t priority_byte(uint32_t priority)
{
    return (uint8_t)((priority << (8U - __NVIC_PRIO_BITS)) & 0xFFU);
}

void NVIC_SetPriority(IRQn_Type IRQn, uint32_t priority)
{
    if ((int32_t)IRQn >= 0) {
        NVIC->IP[(uint32_t)IRQn] = priority_byte(priority);
    } else {
        // System exceptions 4..15 sit in SHPR1..3, from MemManage on.
        const uint32_t exception = ((uint32_t)IRQn & 0xFU);
        SCB->SHP[exception - SYSTEM_HANDLER_FIRST] = priority_byte(priority);
    }
}

void NVIC_EnableIRQ(IRQn_Type IRQn)
{
    if ((int32_t)IRQn >= 0) {
        __asm volatile("" ::: "memory");
        NVIC->ISER[(uint32_t)IRQn >> 5U] = 1UL << ((uint32_t)IRQn & 0x1FU);
        __asm volatile("" ::: "memory");
    }
}

void NVIC_DisableIRQ(IRQn_Type IRQn)
{
    if ((int32_t)IRQn >= 0) {
        NVIC->ICER[(uint32_t)IRQn >> 5U] = 1UL << ((uint32_t)IRQn & 0x1FU);
        // The interrupt cannot be taken once the barriers have passed.
        data_sync_barrier();
        instruction_sync_barrier();
    }
}

uint32_t NVIC_GetPriorityGrouping(void)
{
    return (SCB->AIRCR & SCB_AIRCR_PRIGROUP) >> SCB_AIRCR_PRIGROUP_Pos;
}

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup)
{
    // AIRCR ignores any write without its key.
    const uint32_t kept = SCB->AIRCR & ~(SCB_AIRCR_VECTKEY_MASK | SCB_AIRCR_PRIGROUP);
    SCB->AIRCR = SCB_AIRCR_VECTKEY | kept | ((PriorityGroup & 0x7U) << SCB_AIRCR_PRIGROUP_Pos);
}

void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority)
{
    NVIC_SetPriority(IRQn,
                     NVIC_EncodePriority(NVIC_GetPriorityGrouping(), PreemptPriority, SubPriority));
}

void HAL_NVIC_EnableIRQ(IRQn_Type IRQn)
{
    NVIC_EnableIRQ(IRQn);
}

void HAL_NVIC_DisableIRQ(IRQn_Type IRQn)
{
    NVIC_DisableIRQ(IRQn);
}

uint32_t ITM_SendChar(uint32_t ch)
{
    // Without a debugger that enabled the ITM and port 0 nobody drains the port: drop the byte.
    if (((ITM->TCR & ITM_TCR_ITMENA) == 0U) || ((ITM->TER & ITM_TER_PORT0) == 0U)) {
        return ch;
    }
    while ((ITM->PORT[0] & ITM_PORT_READY) == 0U) {
        __NOP();
    }
    *(volatile uint8_t *)&ITM->PORT[0] = (uint8_t)ch;
    return ch;
}
