// General-purpose I/O (HAL and LL initialisation, pin access) and the EXTI lines behind the pins.
#include "target_internal.h"

#include "stm32f3xx_ll_gpio.h"

namespace {

// Translates pin descriptions into the port registers, where each pin owns a field of one, two or
// four bits. Both init functions walk the pin mask and write MODER last, so a pin enters its new
// mode with speed, output type, pull and alternate function already in place. The HAL variant can
// also route the pin to the EXTI line of the same number. When that line fires, the handler clears
// its pending bit and passes the pin to a callback the application can override.
constexpr uint32_t PINS_PER_PORT = 16;
constexpr uint32_t MODER_MASK = 0x3U; // two bits per pin in MODER, OSPEEDR, PUPDR
constexpr uint32_t AFR_MASK = 0xFU;   // four bits per pin in AFRL/AFRH
constexpr uint32_t PINS_PER_AFR = 8;
constexpr uint32_t EXTICR_LINES = 4; // four 4-bit port fields per EXTICR word
constexpr uint32_t EXTICR_MASK = 0xFU;
constexpr uint32_t MODE_MODER = 0x3U; // fields of the HAL mode word
constexpr uint32_t MODE_OPEN_DRAIN = 0x10U;
constexpr uint32_t MODE_EXTI = 0x10000000U;
constexpr uint32_t MODE_EXTI_IT = 0x00010000U;
constexpr uint32_t MODE_EXTI_EVENT = 0x00020000U;
constexpr uint32_t MODE_EXTI_RISING = 0x00100000U;
constexpr uint32_t MODE_EXTI_FALLING = 0x00200000U;
constexpr uint32_t MODER_OUTPUT = 0x1U;
constexpr uint32_t MODER_ALTERNATE = 0x2U;

uint32_t port_index(const GPIO_TypeDef *port)
{
    // GPIOA gives 0 and GPIOC, two strides higher, gives 2, which is also the port code EXTICR
    // expects.
    return (uint32_t)(((uintptr_t)port - GPIOA_BASE) / GPIO_PORT_STRIDE);
}

void set_alternate(GPIO_TypeDef *port, uint32_t pin, uint32_t af)
{
    // Pin 10 lands in AFR[1] at shift 8, since 10 % 8 = 2 and each field is four bits wide.
    const uint32_t shift = (pin % PINS_PER_AFR) * 4U;
    modify_reg(port->AFR[pin / PINS_PER_AFR], AFR_MASK << shift, (af & AFR_MASK) << shift);
}

void set_line(reg32 &reg, uint32_t line_bit, bool on)
{
    if (on) {
        reg |= line_bit;
    } else {
        reg &= ~line_bit;
    }
}

} // namespace

void HAL_GPIO_Init(GPIO_TypeDef *GPIOx, GPIO_InitTypeDef *GPIO_Init)
{
    const uint32_t mode = GPIO_Init->Mode;
    // Only the low two bits go to MODER; the open-drain and EXTI bits of the same word are tested
    // separately below.
    const uint32_t moder = mode & MODE_MODER;
    for (uint32_t pin = 0; pin < PINS_PER_PORT; pin++) {
        const uint32_t bit = 1UL << pin;
        if ((GPIO_Init->Pin & bit) == 0U) {
            continue;
        }
        const uint32_t shift2 = pin * 2U;
        // The alternate function is chosen before the pin leaves its current mode.
        if (moder == MODER_ALTERNATE) {
            // With MODER switched first, the pin would briefly be driven by whatever function AFR
            // still held.
            set_alternate(GPIOx, pin, GPIO_Init->Alternate);
        }
        // Input and analog pins keep their old speed and output type, which have no effect while
        // the output driver is off.
        if ((moder == MODER_OUTPUT) || (moder == MODER_ALTERNATE)) {
            modify_reg(GPIOx->OSPEEDR, MODER_MASK << shift2,
                       (GPIO_Init->Speed & MODER_MASK) << shift2);
            set_line(GPIOx->OTYPER, bit, (mode & MODE_OPEN_DRAIN) != 0U);
        }
        modify_reg(GPIOx->PUPDR, MODER_MASK << shift2, (GPIO_Init->Pull & MODER_MASK) << shift2);
        modify_reg(GPIOx->MODER, MODER_MASK << shift2, moder << shift2);

        if ((mode & MODE_EXTI) != 0U) {
            // SYSCFG needs its clock running before EXTICR is written, or the write is lost.
            HAL_RCC_GateEnable(RCC_GATE_SYSCFG);
            // Pin 6 of port B writes 1 at shift 8 of EXTICR[1]. Pin 6 of every port shares that
            // line, so the last port initialised owns it.
            const uint32_t shift4 = (pin % EXTICR_LINES) * 4U;
            modify_reg(SYSCFG->EXTICR[pin / EXTICR_LINES], EXTICR_MASK << shift4,
                       port_index(GPIOx) << shift4);
            // Both edges are written either way, so a repeated init drops an edge that is no
            // longer asked for.
            set_line(EXTI->RTSR, bit, (mode & MODE_EXTI_RISING) != 0U);
            set_line(EXTI->FTSR, bit, (mode & MODE_EXTI_FALLING) != 0U);
            set_line(EXTI->EMR, bit, (mode & MODE_EXTI_EVENT) != 0U);
            // The interrupt mask opens last, once the port and the edges are selected.
            set_line(EXTI->IMR, bit, (mode & MODE_EXTI_IT) != 0U);
        }
    }
}

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin)
{
    // With several pins in the mask, one high pin is enough for SET.
    return ((GPIOx->IDR & GPIO_Pin) != 0U) ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

void HAL_GPIO_WritePin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState)
{
    // BSRR sets and BRR resets atomically: no read-modify-write of ODR that an interrupt could
    // tear.
    if (PinState != GPIO_PIN_RESET) {
        GPIOx->BSRR = GPIO_Pin;
    } else {
        GPIOx->BRR = GPIO_Pin;
    }
}

void HAL_GPIO_TogglePin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin)
{
    const uint32_t odr = GPIOx->ODR;
    // The upper half of BSRR resets and the lower half sets. For pin mask 0x0020, a high output
    // writes 0x00200000 and a low one 0x0020; other pins get zeros and stay unchanged.
    GPIOx->BSRR = ((odr & GPIO_Pin) << PINS_PER_PORT) | (~odr & GPIO_Pin);
}

void HAL_GPIO_EXTI_IRQHandler(uint16_t GPIO_Pin)
{
    if ((EXTI->PR & GPIO_Pin) != 0U) {
        // A plain write leaves other pending lines alone, where |= would clear them too. Clearing
        // before the callback lets an edge that arrives during it pend again.
        EXTI->PR = GPIO_Pin; // write 1 to clear
        HAL_GPIO_EXTI_Callback(GPIO_Pin);
    }
}

// Weak default that ignores the event; a strong definition elsewhere replaces it at link time.
__attribute__((weak)) void HAL_GPIO_EXTI_Callback(uint16_t GPIO_Pin)
{
    (void)GPIO_Pin;
}

ErrorStatus LL_GPIO_Init(GPIO_TypeDef *GPIOx, LL_GPIO_InitTypeDef *GPIO_InitStruct)
{
    const uint32_t moder = GPIO_InitStruct->Mode & MODE_MODER;
    for (uint32_t pin = 0; pin < PINS_PER_PORT; pin++) {
        const uint32_t bit = 1UL << pin;
        if ((GPIO_InitStruct->Pin & bit) == 0U) {
            continue;
        }
        const uint32_t shift2 = pin * 2U;
        if ((moder == LL_GPIO_MODE_OUTPUT) || (moder == LL_GPIO_MODE_ALTERNATE)) {
            modify_reg(GPIOx->OSPEEDR, MODER_MASK << shift2,
                       (GPIO_InitStruct->Speed & MODER_MASK) << shift2);
            set_line(GPIOx->OTYPER, bit, GPIO_InitStruct->OutputType == LL_GPIO_OUTPUT_OPENDRAIN);
        }
        modify_reg(GPIOx->PUPDR, MODER_MASK << shift2,
                   (GPIO_InitStruct->Pull & MODER_MASK) << shift2);
        // AFR must be set before the MODER write below, as in HAL_GPIO_Init.
        if (moder == LL_GPIO_MODE_ALTERNATE) {
            set_alternate(GPIOx, pin, GPIO_InitStruct->Alternate);
        }
        modify_reg(GPIOx->MODER, MODER_MASK << shift2, moder << shift2);
    }
    // Arguments are not checked, so the result is SUCCESS even for an empty pin mask.
    return SUCCESS;
}
