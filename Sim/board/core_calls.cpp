// The core's calls: HAL initialisation and tick, the NVIC and PRIMASK, and ITM stimulus port 0.
// Each entry is a pre-emption point of the simulated board.
#include "board.h"

using sim::Board;

extern "C" {

HAL_StatusTypeDef HAL_Init(void)
{
    Board &b = Board::get();
    b.enter();
    b.clocks().write().prefetch = true;
    // The grouping has to be in place first, because HAL_NVIC_SetPriority() on the next line reads
    // it back to encode the tick's priority.
    HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
    HAL_NVIC_SetPriority(SysTick_IRQn, TICK_INT_PRIORITY, 0);
    b.start_systick();
    // Runs last, so the firmware's own hook already finds the grouping and priority set and the
    // tick started.
    HAL_MspInit();
    return HAL_OK;
}

void HAL_IncTick(void)
{
    Board::get().inc_tick();
}

uint32_t HAL_GetTick(void)
{
    return Board::get().get_tick();
}

void HAL_Delay(uint32_t Delay)
{
    Board::get().delay(Delay);
}

void __disable_irq(void)
{
    Board &b = Board::get();
    b.enter();
    b.set_primask(1);
}

void __WFI(void)
{
    Board &b = Board::get();
    b.enter();
    b.wait_for_interrupt();
}

void __enable_irq(void)
{
    Board &b = Board::get();
    b.enter();
    b.set_primask(0);
}

uint32_t __get_PRIMASK(void)
{
    Board &b = Board::get();
    b.enter();
    return b.primask();
}

void __set_PRIMASK(uint32_t primask)
{
    Board &b = Board::get();
    b.enter();
    b.set_primask(primask);
}

void __NOP(void)
{
    Board::get().nop();
}

void SCB_EnableFPU(void)
{
    Board::get().enter();
    Board::get().set_fpu_enabled();
}

void NVIC_SetPriority(IRQn_Type IRQn, uint32_t priority)
{
    Board &b = Board::get();
    b.enter();
    b.nvic_set_priority(IRQn, priority);
    // A new priority can let an interrupt that is already pending through, so it gets its chance
    // before the firmware's next statement.
    b.take_interrupts();
}

void NVIC_EnableIRQ(IRQn_Type IRQn)
{
    Board &b = Board::get();
    b.enter();
    b.nvic_enable(IRQn, true);
    b.take_interrupts();
}

void NVIC_DisableIRQ(IRQn_Type IRQn)
{
    Board &b = Board::get();
    b.enter();
    // Disabling a line cannot make another interrupt eligible, so unlike NVIC_EnableIRQ() nothing
    // is taken here.
    b.nvic_enable(IRQn, false);
}

uint32_t NVIC_GetPriorityGrouping(void)
{
    Board &b = Board::get();
    b.enter();
    return b.priority_grouping();
}

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup)
{
    Board &b = Board::get();
    b.enter();
    b.set_priority_grouping(PriorityGroup);
    b.take_interrupts();
}

void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority)
{
    // Reading the grouping and writing the priority each call enter(), so this one call has two
    // pre-emption points. With NVIC_PRIORITYGROUP_4 all four priority bits are pre-emption bits:
    // pre-emption 5 encodes as 5, whatever the sub-priority.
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
    // Only the low eight bits go to the port, while the caller gets its whole word back.
    Board::get().itm_write(static_cast<char>(ch));
    return ch;
}

} // extern "C"
