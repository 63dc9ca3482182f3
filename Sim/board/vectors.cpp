// The firmware's exception and interrupt handlers, found by name as the chip's vector table links
// them. A handler the firmware does not define stays null and ends at the default handler.
#include "vectors.h"

#include "stm32f3xx.h"

#include <array>

// Two lists of vectors drive everything here: one expansion declares each listed handler as a weak
// symbol, a second fills a table with its address and name. The table is indexed by exception
// number, which is the CMSIS interrupt number plus 16, so the negative system numbers land below
// 16 and the device interrupts start at 16. It is built on the first lookup and stays constant
// afterwards. The two lookup functions check the index and then read that shared table, so a
// vector added to a list is declared, callable and named without further edits.
#define WRIST_SYSTEM_VECTORS(X)                                                                    \
    X(NonMaskableInt_IRQn, NMI_Handler)                                                            \
    X(HardFault_IRQn, HardFault_Handler)                                                           \
    X(MemoryManagement_IRQn, MemManage_Handler)                                                    \
    X(BusFault_IRQn, BusFault_Handler)                                                             \
    X(UsageFault_IRQn, UsageFault_Handler)                                                         \
    X(SVCall_IRQn, SVC_Handler)                                                                    \
    X(DebugMonitor_IRQn, DebugMon_Handler)                                                         \
    X(PendSV_IRQn, PendSV_Handler)                                                                 \
    X(SysTick_IRQn, SysTick_Handler)

// Each entry is the stem shared by an interrupt number and its handler: TIM2 stands for both
// TIM2_IRQn and TIM2_IRQHandler. Many stems, such as TIM2 or SPI1, are also peripheral macros in
// the device header. They survive here because the macros passed as X use their argument only with
// # or ##, which suppresses its expansion; handing it through one more macro layer would break the
// names.
#define WRIST_DEVICE_VECTORS(X)                                                                    \
    X(WWDG)                                                                                        \
    X(PVD)                                                                                         \
    X(TAMP_STAMP)                                                                                  \
    X(RTC_WKUP)                                                                                    \
    X(FLASH)                                                                                       \
    X(RCC)                                                                                         \
    X(EXTI0)                                                                                       \
    X(EXTI1)                                                                                       \
    X(EXTI2_TSC)                                                                                   \
    X(EXTI3)                                                                                       \
    X(EXTI4)                                                                                       \
    X(DMA1_Channel1)                                                                               \
    X(DMA1_Channel2)                                                                               \
    X(DMA1_Channel3)                                                                               \
    X(DMA1_Channel4)                                                                               \
    X(DMA1_Channel5)                                                                               \
    X(DMA1_Channel6)                                                                               \
    X(DMA1_Channel7)                                                                               \
    X(ADC1_2)                                                                                      \
    X(USB_HP_CAN_TX)                                                                               \
    X(USB_LP_CAN_RX0)                                                                              \
    X(CAN_RX1)                                                                                     \
    X(CAN_SCE)                                                                                     \
    X(EXTI9_5)                                                                                     \
    X(TIM1_BRK_TIM15)                                                                              \
    X(TIM1_UP_TIM16)                                                                               \
    X(TIM1_TRG_COM_TIM17)                                                                          \
    X(TIM1_CC)                                                                                     \
    X(TIM2)                                                                                        \
    X(TIM3)                                                                                        \
    X(TIM4)                                                                                        \
    X(I2C1_EV)                                                                                     \
    X(I2C1_ER)                                                                                     \
    X(I2C2_EV)                                                                                     \
    X(I2C2_ER)                                                                                     \
    X(SPI1)                                                                                        \
    X(SPI2)                                                                                        \
    X(USART1)                                                                                      \
    X(USART2)                                                                                      \
    X(USART3)                                                                                      \
    X(EXTI15_10)                                                                                   \
    X(RTC_Alarm)                                                                                   \
    X(USBWakeUp)                                                                                   \
    X(TIM8_BRK)                                                                                    \
    X(TIM8_UP)                                                                                     \
    X(TIM8_TRG_COM)                                                                                \
    X(TIM8_CC)                                                                                     \
    X(ADC3)                                                                                        \
    X(SPI3)                                                                                        \
    X(UART4)                                                                                       \
    X(UART5)                                                                                       \
    X(TIM6_DAC)                                                                                    \
    X(TIM7)                                                                                        \
    X(DMA2_Channel1)                                                                               \
    X(DMA2_Channel2)                                                                               \
    X(DMA2_Channel3)                                                                               \
    X(DMA2_Channel4)                                                                               \
    X(DMA2_Channel5)                                                                               \
    X(ADC4)                                                                                        \
    X(COMP1_2_3)                                                                                   \
    X(COMP4_5_6)                                                                                   \
    X(COMP7)                                                                                       \
    X(USB_HP)                                                                                      \
    X(USB_LP)                                                                                      \
    X(USBWakeUp_RMP)                                                                               \
    X(FPU)

// A weak declaration without a definition lets the program link, and the function's address is
// then null. Without the attribute, a handler missing from the firmware would be a link error. On
// ELF a weak reference also does not by itself pull an object out of a static library, so a
// handler that lives only in one may stay null.
#define DECLARE_SYSTEM(irq, handler) extern "C" void handler(void) __attribute__((weak));
#define DECLARE_DEVICE(name) extern "C" void name##_IRQHandler(void) __attribute__((weak));
// These expansions have to come before build_table(), which takes the address of each name
// declared here. extern "C" keeps the names unmangled, so they bind to handlers with C linkage.
WRIST_SYSTEM_VECTORS(DECLARE_SYSTEM)
WRIST_DEVICE_VECTORS(DECLARE_DEVICE)

namespace sim::detail {
namespace {

// The 16 leading slots are the core's own: the initial stack pointer, reset and the system
// exceptions. NUMBER_OF_IRQS has to exceed the highest device interrupt number listed, because
// build_table() writes through an unchecked index.
constexpr int kVectors = 16 + static_cast<int>(NUMBER_OF_IRQS);

// One slot of the table. A slot that no list fills keeps both members null, whereas a listed
// vector without a firmware handler has a name but a null handler.
struct Entry {
    Handler handler = nullptr;
    // Points at a string literal made by the preprocessor, so it is never freed and stays valid
    // for the whole run.
    const char *name = nullptr;
};

// Expands both lists into assignments, one per vector. Should two entries carry the same number,
// the later one silently replaces the earlier.
std::array<Entry, kVectors> build_table()
{
    std::array<Entry, kVectors> table{};
// Adding 16 makes the negative numbers usable as indexes: SysTick_IRQn is -1 and goes to slot 15,
// NonMaskableInt_IRQn is -14 and goes to slot 2.
#define FILL_SYSTEM(irq, handler) table[irq + 16] = Entry{&handler, #irq};
// WWDG_IRQn is 0, so it fills slot 16 with &WWDG_IRQHandler and the text "WWDG_IRQn". The suffix
// is added to the text so that device names read like the system ones.
#define FILL_DEVICE(name) table[name##_IRQn + 16] = Entry{&name##_IRQHandler, #name "_IRQn"};
    WRIST_SYSTEM_VECTORS(FILL_SYSTEM)
    WRIST_DEVICE_VECTORS(FILL_DEVICE)
    return table;
}

const std::array<Entry, kVectors> &table()
{
    // Being local to the function, the table is built on first use, so a lookup made from another
    // file's static initialiser still finds it filled.
    static const std::array<Entry, kVectors> t = build_table();
    return t;
}

} // namespace

// Takes the exception number, not the interrupt number: SysTick is 15 here, not -1. Null can mean
// an index out of range, a slot in neither list or a handler the firmware does not define, so the
// caller must test the result before calling it.
Handler vector_handler(int index)
{
    // The range test has to come first, since operator[] on the array does not check its index.
    return (index >= 0 && index < kVectors) ? table()[index].handler : nullptr;
}

// Gives a printable name for any index, whether or not the firmware handles that vector: 15 gives
// "SysTick_IRQn" even when SysTick_Handler is undefined.
std::string vector_name(int index)
{
    if (index >= 0 && index < kVectors && table()[index].name != nullptr) {
        return table()[index].name;
    }
    // Reached for numbers outside the table and for slots in neither list; reset, at index 1,
    // comes out as "vector 1".
    return "vector " + std::to_string(index);
}

} // namespace sim::detail
