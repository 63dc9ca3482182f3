// Serial ports: frame format and rate from the port's kernel clock, interrupt-driven
// transmission, reception through DMA until the line goes idle, and the interrupt service of
// both with the receive errors.
#include "target_internal.h"

namespace {

constexpr uint32_t ENABLE_ACK_TIMEOUT_MS = 100;
constexpr uint32_t USART1SW_PCLK2 = 0x0U, USART1SW_SYSCLK = 0x1U, USART1SW_LSE = 0x2U;
constexpr uint32_t USART2SW_Pos = 16;

// USARTxSW: 0 the port's APB clock, 1 SYSCLK, 2 LSE, 3 HSI.
uint32_t kernel_clock_hz(const USART_TypeDef *usart)
{
    // Only USART1 is told apart. Any other instance is read through the USART2SW field and takes
    // PCLK1 for selection 0.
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
        // Adding half the baud rate before the truncating division rounds to nearest. At 8 MHz and
        // 115200 baud, 8057600 / 115200 gives 69.
        return (kernel_hz + baud / 2U) / baud;
    }
    // The divider is doubled for 8x oversampling. At 8 MHz and 115200 baud, 16057600 / 115200
    // gives 139, or 0x8B; the next line keeps 0x80 and halves the nibble 0xB to 5, so BRR becomes
    // 0x85 with bit 3 clear.
    const uint32_t div = (2U * kernel_hz + baud / 2U) / baud;
    return (div & 0xFFF0U) | ((div & 0x000FU) >> 1U);
}

// The end of a reception: its interrupts and the DMA request off, the handle ready again.
void end_reception(UART_HandleTypeDef *huart)
{
    USART_TypeDef *const usart = huart->Instance;
    usart->CR1 &= ~(USART_CR1_RXNEIE | USART_CR1_PEIE | USART_CR1_IDLEIE);
    // Clearing DMAR only stops the port's requests. The DMA channel itself stays as it is, so the
    // interrupt handler aborts it separately.
    usart->CR3 &= ~(USART_CR3_EIE | USART_CR3_DMAR);
    hal_state::uart_reception_ended(huart);
}

// The channel has filled the buffer (normal mode: it stops there).
void rx_dma_complete(DMA_HandleTypeDef *hdma)
{
    // The circular bit is read from the channel's own register, and end_reception is passed along
    // so that the USART side can be shut down from there.
    hal_state::uart_rx_dma_complete(hdma, (hdma->Instance->CCR & DMA_CCR_CIRC) != 0U,
                                    end_reception);
}

void rx_dma_half(DMA_HandleTypeDef *hdma)
{
    hal_state::uart_rx_dma_half(hdma);
}

void rx_dma_error(DMA_HandleTypeDef *hdma)
{
    hal_state::uart_rx_dma_error(hdma, end_reception);
}

} // namespace

HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef *huart)
{
    // A zero rate is refused here because baud_register divides by it.
    if ((huart == nullptr) || (huart->Init.BaudRate == 0U)) {
        return HAL_ERROR;
    }
    hal_state::open_init(huart, huart->gState == HAL_UART_STATE_RESET, HAL_UART_MspInit);
    huart->gState = HAL_UART_STATE_BUSY;
    USART_TypeDef *const usart = huart->Instance;
    const UART_InitTypeDef &init = huart->Init;

    // Word length, oversampling, stop bits and BRR accept writes only while UE is clear, so the
    // port is disabled for the whole set-up.
    usart->CR1 &= ~USART_CR1_UE;
    modify_reg(usart->CR1,
               USART_CR1_M0 | USART_CR1_M1 | USART_CR1_PCE | USART_CR1_PS | USART_CR1_TE |
                   USART_CR1_RE | USART_CR1_OVER8,
               init.WordLength | init.Parity | init.Mode | init.OverSampling);
    modify_reg(usart->CR2, USART_CR2_STOP, init.StopBits);
    modify_reg(usart->CR3, USART_CR3_RTSE | USART_CR3_CTSE | USART_CR3_ONEBIT,
               init.HwFlowCtl | init.OneBitSampling);

    // The kernel clock is looked up at this moment. If the clock source or bus prescaler changes
    // later, BRR no longer matches and the port must be initialised again.
    const uint32_t brr =
        baud_register(kernel_clock_hz(usart), init.BaudRate, init.OverSampling == USART_CR1_OVER8);
    if ((brr < USART_BRR_MIN) || (brr > USART_BRR_MAX)) {
        // This exit leaves UE clear, so the port stays disabled after a rate it cannot reach.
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
    // The live RE bit decides whether to wait, so a transmit-only port skips this step. The
    // timeout starts afresh here, separate from the transmitter's.
    if ((usart->CR1 & USART_CR1_RE) != 0U &&
        wait_for([usart] { return (usart->ISR & USART_ISR_REACK) != 0U; }, ENABLE_ACK_TIMEOUT_MS) !=
            HAL_OK) {
        huart->gState = HAL_UART_STATE_READY;
        return HAL_TIMEOUT;
    }
    return hal_state::uart_ready(huart);
}

HAL_StatusTypeDef HAL_UART_Transmit_IT(UART_HandleTypeDef *huart, const uint8_t *pData,
                                       uint16_t Size)
{
    const HAL_StatusTypeDef status = hal_state::uart_begin_transmit(huart, pData, Size);
    if (status == HAL_OK) {
        // TXEIE comes last: with the data register empty the interrupt fires at once, and the
        // handler then needs the buffer pointer and count in place.
        huart->Instance->CR1 |= USART_CR1_TXEIE;
    }
    return status;
}

HAL_StatusTypeDef HAL_UARTEx_ReceiveToIdle_DMA(UART_HandleTypeDef *huart, uint8_t *pData,
                                               uint16_t Size)
{
    DMA_HandleTypeDef *const hdma = huart->hdmarx;
    // The presence of a DMA handle is passed in as a flag; everything below relies on a status
    // other than HAL_OK when there is none.
    const HAL_StatusTypeDef status =
        hal_state::uart_begin_receive_to_idle(huart, pData, Size, hdma != nullptr);
    if (status != HAL_OK) {
        return status;
    }
    USART_TypeDef *const usart = huart->Instance;

    // The callbacks are set before the channel starts, since its interrupts may come as soon as it
    // runs.
    hdma->XferCpltCallback = rx_dma_complete;
    hdma->XferHalfCpltCallback = rx_dma_half;
    hdma->XferErrorCallback = rx_dma_error;
    if (target_dma_start_it(hdma, (uint32_t)(uintptr_t)&usart->RDR, (uint32_t)(uintptr_t)pData,
                            Size) != HAL_OK) {
        return hal_state::uart_receive_not_started(huart);
    }
    if (huart->Init.Parity != UART_PARITY_NONE) {
        usart->CR1 |= USART_CR1_PEIE;
    }
    usart->CR3 |= USART_CR3_EIE;
    usart->CR3 |= USART_CR3_DMAR;
    // An idle flag left from earlier would interrupt as soon as IDLEIE is set, and could end the
    // reception early if some bytes had already arrived.
    usart->ICR = USART_ICR_IDLECF;
    usart->CR1 |= USART_CR1_IDLEIE;
    return HAL_OK;
}

__attribute__((weak)) void HAL_UART_MspInit(UART_HandleTypeDef *huart)
{
    (void)huart;
}

// Errors are served first, then the idle line, and each of these returns at once. Other flags stay
// set and raise the interrupt again, so nothing is dropped by the early return.
void HAL_UART_IRQHandler(UART_HandleTypeDef *huart)
{
    USART_TypeDef *const usart = huart->Instance;
    const uint32_t isr = usart->ISR;
    // The decisions below use these snapshots, not the live registers. TCIE set in the TXE branch
    // is therefore not seen by the TC test until the next interrupt.
    const uint32_t cr1 = usart->CR1;

    const uint32_t cr3 = usart->CR3;

    // Parity needs PEIE; framing, noise and overrun need EIE (overrun also comes with RXNEIE).
    uint32_t enabled = 0U;
    if ((cr1 & USART_CR1_PEIE) != 0U) {
        enabled |= USART_ISR_PE;
    }
    if ((cr3 & USART_CR3_EIE) != 0U) {
        enabled |= USART_ISR_FE | USART_ISR_NE | USART_ISR_ORE;
    }
    if ((cr1 & USART_CR1_RXNEIE) != 0U) {
        enabled |= USART_ISR_ORE;
    }
    const uint32_t errors = isr & enabled;
    if (errors != 0U) {
        // The clear bits sit at the same positions as the status flags, so the error mask can be
        // written straight back. An uncleared flag would re-enter the interrupt endlessly.
        usart->ICR = errors & USART_ICR_ERRORS;
        huart->ErrorCode |= (((errors & USART_ISR_PE) != 0U) ? HAL_UART_ERROR_PE : 0U) |
                            (((errors & USART_ISR_NE) != 0U) ? HAL_UART_ERROR_NE : 0U) |
                            (((errors & USART_ISR_FE) != 0U) ? HAL_UART_ERROR_FE : 0U) |
                            (((errors & USART_ISR_ORE) != 0U) ? HAL_UART_ERROR_ORE : 0U);
        if (huart->RxState == HAL_UART_STATE_BUSY_RX) {
            // A reception through DMA cannot go on past an error: the channel stops with it.
            const bool by_dma = (cr3 & USART_CR3_DMAR) != 0U;
            end_reception(huart);
            if (by_dma && huart->hdmarx != nullptr) {
                target_dma_abort(huart->hdmarx);
            }
        }
        HAL_UART_ErrorCallback(huart);
        return;
    }

    if ((isr & USART_ISR_IDLE) != 0U && (cr1 & USART_CR1_IDLEIE) != 0U) {
        usart->ICR = USART_ICR_IDLECF;
        if (huart->ReceptionType == HAL_UART_RECEPTION_TOIDLE && (cr3 & USART_CR3_DMAR) != 0U &&
            huart->hdmarx != nullptr) {
            const uint16_t remaining = (uint16_t)huart->hdmarx->Instance->CNDTR;
            // CNDTR counts down. Zero means a full buffer, which the DMA completion callback
            // handles; the full size means nothing has arrived. With a size of 64 and 54
            // remaining, 10 bytes are reported.
            if ((remaining > 0U) && (remaining < huart->RxXferSize)) {
                huart->RxXferCount = remaining;
                // A circular channel keeps running, so the reported size is then the write
                // position from the buffer start, not the bytes since the last event.
                if ((huart->hdmarx->Instance->CCR & DMA_CCR_CIRC) == 0U) {
                    end_reception(huart);
                    target_dma_abort(huart->hdmarx);
                }
                HAL_UARTEx_RxEventCallback(huart, (uint16_t)(huart->RxXferSize - remaining));
            }
        }
        return;
    }

    if ((isr & USART_ISR_RXNE) != 0U && (cr1 & USART_CR1_RXNEIE) != 0U) {
        // Reading RDR clears RXNE, so the byte is read even when there is no room and it has to be
        // discarded.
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
        // For three bytes, three TXE interrupts load them and a fourth finds the count at zero. It
        // switches to TC, because TXE would otherwise keep firing on the empty register.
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
        hal_state::uart_transmit_done(huart);
        HAL_UART_TxCpltCallback(huart);
    }
}

// Called after TC, when the last frame has fully left the shift register, not merely when the last
// byte was loaded.
__attribute__((weak)) void HAL_UART_TxCpltCallback(UART_HandleTypeDef *huart)
{
    (void)huart;
}

__attribute__((weak)) void HAL_UARTEx_RxEventCallback(UART_HandleTypeDef *huart, uint16_t Size)
{
    (void)huart;
    (void)Size;
}

// The handler calls this for any enabled receive error, even with no reception running; the causes
// are accumulated in ErrorCode.
__attribute__((weak)) void HAL_UART_ErrorCallback(UART_HandleTypeDef *huart)
{
    (void)huart;
}
