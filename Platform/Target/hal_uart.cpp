// Serial ports: frame format and rate from the port's kernel clock, and the interrupt service of
// an interrupt-driven transmission and of receive errors.
#include "target_internal.h"

namespace {

constexpr uint32_t ENABLE_ACK_TIMEOUT_MS = 100;
constexpr uint32_t USART1SW_PCLK2 = 0x0U, USART1SW_SYSCLK = 0x1U, USART1SW_LSE = 0x2U;
constexpr uint32_t USART2SW_Pos = 16;
constexpr uint32_t UART_ERROR_PE = 0x1U, UART_ERROR_NE = 0x2U, UART_ERROR_FE = 0x4U,
                   UART_ERROR_ORE = 0x8U;

// USARTxSW: 0 the port's APB clock, 1 SYSCLK, 2 LSE, 3 HSI.
uint32_t kernel_clock_hz(const USART_TypeDef *usart)
{
    const bool is_usart1 = usart == USART1;
    const uint32_t sel = is_usart1 ? (RCC->CFGR3 & RCC_CFGR3_USART1SW)
                                   : ((RCC->CFGR3 & RCC_CFGR3_USART2SW) >> USART2SW_Pos);
    switch (sel) {
    case USART1SW_PCLK2:
        return is_usart1 ? target_pclk2_hz() : target_pclk1_hz();
    case USART1SW_SYSCLK:
        return target_sysclk_hz();
    case USART1SW_LSE:
        return LSE_VALUE;
    default:
        return HSI_VALUE;
    }
}

// The divider rounded to the nearest: with 16x oversampling BRR is the divider itself; with 8x
// the low nibble holds the fraction halved.
uint32_t baud_register(uint32_t kernel_hz, uint32_t baud, bool over8)
{
    if (!over8) {
        return (kernel_hz + baud / 2U) / baud;
    }
    const uint32_t div = (2U * kernel_hz + baud / 2U) / baud;
    return (div & 0xFFF0U) | ((div & 0x000FU) >> 1U);
}

} // namespace

HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef *huart)
{
    if ((huart == nullptr) || (huart->Init.BaudRate == 0U)) {
        return HAL_ERROR;
    }
    if (huart->gState == HAL_UART_STATE_RESET) {
        huart->Lock = HAL_UNLOCKED;
        HAL_UART_MspInit(huart);
    }
    huart->gState = HAL_UART_STATE_BUSY;
    USART_TypeDef *const usart = huart->Instance;
    const UART_InitTypeDef &init = huart->Init;

    usart->CR1 &= ~USART_CR1_UE;
    modify_reg(usart->CR1,
               USART_CR1_M0 | USART_CR1_M1 | USART_CR1_PCE | USART_CR1_PS | USART_CR1_TE |
                   USART_CR1_RE | USART_CR1_OVER8,
               init.WordLength | init.Parity | init.Mode | init.OverSampling);
    modify_reg(usart->CR2, USART_CR2_STOP, init.StopBits);
    modify_reg(usart->CR3, USART_CR3_RTSE | USART_CR3_CTSE | USART_CR3_ONEBIT,
               init.HwFlowCtl | init.OneBitSampling);

    const uint32_t brr =
        baud_register(kernel_clock_hz(usart), init.BaudRate, init.OverSampling == USART_CR1_OVER8);
    if ((brr < USART_BRR_MIN) || (brr > USART_BRR_MAX)) {
        huart->gState = HAL_UART_STATE_ERROR;
        return HAL_ERROR;
    }
    usart->BRR = brr;

    // Plain asynchronous mode: no LIN, no synchronous clock, no smartcard, half duplex or IrDA.
    usart->CR2 &= ~(USART_CR2_LINEN | USART_CR2_CLKEN);
    usart->CR3 &= ~(USART_CR3_SCEN | USART_CR3_HDSEL | USART_CR3_IREN);
    usart->CR1 |= USART_CR1_UE;

    // The transmitter and receiver acknowledge their enable before the port is used.
    if ((usart->CR1 & USART_CR1_TE) != 0U &&
        wait_for([usart] { return (usart->ISR & USART_ISR_TEACK) != 0U; }, ENABLE_ACK_TIMEOUT_MS) !=
            HAL_OK) {
        huart->gState = HAL_UART_STATE_READY;
        return HAL_TIMEOUT;
    }
    if ((usart->CR1 & USART_CR1_RE) != 0U &&
        wait_for([usart] { return (usart->ISR & USART_ISR_REACK) != 0U; }, ENABLE_ACK_TIMEOUT_MS) !=
            HAL_OK) {
        huart->gState = HAL_UART_STATE_READY;
        return HAL_TIMEOUT;
    }
    huart->ErrorCode = 0U;
    huart->gState = HAL_UART_STATE_READY;
    huart->RxState = HAL_UART_STATE_READY;
    return HAL_OK;
}

__attribute__((weak)) void HAL_UART_MspInit(UART_HandleTypeDef *huart)
{
    (void)huart;
}

void HAL_UART_IRQHandler(UART_HandleTypeDef *huart)
{
    USART_TypeDef *const usart = huart->Instance;
    const uint32_t isr = usart->ISR;
    const uint32_t cr1 = usart->CR1;

    const uint32_t errors = isr & (USART_ISR_PE | USART_ISR_FE | USART_ISR_NE | USART_ISR_ORE);
    if (errors != 0U) {
        usart->ICR = errors & USART_ICR_ERRORS;
        huart->ErrorCode |= ((errors & USART_ISR_PE) ? UART_ERROR_PE : 0U) |
                            ((errors & USART_ISR_NE) ? UART_ERROR_NE : 0U) |
                            ((errors & USART_ISR_FE) ? UART_ERROR_FE : 0U) |
                            ((errors & USART_ISR_ORE) ? UART_ERROR_ORE : 0U);
    }

    if ((isr & USART_ISR_RXNE) != 0U && (cr1 & USART_CR1_RXNEIE) != 0U) {
        const uint8_t byte = (uint8_t)usart->RDR;
        if (huart->RxXferCount > 0U && huart->pRxBuffPtr != nullptr) {
            *huart->pRxBuffPtr++ = byte;
            huart->RxXferCount = (uint16_t)(huart->RxXferCount - 1U);
        }
        if (huart->RxXferCount == 0U) {
            usart->CR1 &= ~USART_CR1_RXNEIE;
            huart->RxState = HAL_UART_STATE_READY;
        }
    }

    // Transmission: one byte per TXE; after the last, TC tells the line is idle.
    if ((isr & USART_ISR_TXE) != 0U && (cr1 & USART_CR1_TXEIE) != 0U) {
        if (huart->TxXferCount == 0U) {
            usart->CR1 &= ~USART_CR1_TXEIE;
            usart->CR1 |= USART_CR1_TCIE;
        } else {
            usart->TDR = *huart->pTxBuffPtr++;
            huart->TxXferCount = (uint16_t)(huart->TxXferCount - 1U);
        }
    }
    if ((isr & USART_ISR_TC) != 0U && (cr1 & USART_CR1_TCIE) != 0U) {
        usart->CR1 &= ~USART_CR1_TCIE;
        huart->gState = HAL_UART_STATE_READY;
        HAL_UART_TxCpltCallback(huart);
    }
}

__attribute__((weak)) void HAL_UART_TxCpltCallback(UART_HandleTypeDef *huart)
{
    (void)huart;
}
