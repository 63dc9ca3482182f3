// The state a HAL handle goes through in the calls of the platform surface: the init calls' first
// use, the RTC's lock, the UART's transmit and receive states, the I2C handle around a transfer.
// Both implementations of the surface (the register-level one for the chip and the simulated
// board) keep a handle's fields through these, so the firmware sees the same handle states on
// either side. What the hardware does in between stays with each implementation.
// Not part of what the firmware calls: only the implementations include it.
#pragma once

#include "stm32f3xx_hal.h"

namespace hal_state {

// The start of an init call. A handle met in its reset state (its first use since power-on) gets
// its lock released and its MSP hook run, which sets up the pins and clocks it needs.
template <class Handle> inline void open_init(Handle *h, bool first_use, void (*msp_init)(Handle *))
{
    if (first_use) {
        h->Lock = HAL_UNLOCKED;
        msp_init(h);
    }
}

// --- RTC -----------------------------------------------------------------------------------------
// A calendar or alarm write holds the handle's lock for its whole length; a second one meanwhile
// (from an interrupt) is refused with HAL_BUSY.
inline bool rtc_lock(RTC_HandleTypeDef *hrtc)
{
    if (hrtc->Lock == HAL_LOCKED) {
        return false;
    }
    hrtc->Lock = HAL_LOCKED;
    hrtc->State = HAL_RTC_STATE_BUSY;
    return true;
}

// The end of a locked write: the handle's state tells how it went, the lock is released.
inline HAL_StatusTypeDef rtc_unlock(RTC_HandleTypeDef *hrtc, HAL_StatusTypeDef status)
{
    hrtc->State = (status == HAL_OK)        ? HAL_RTC_STATE_READY
                  : (status == HAL_TIMEOUT) ? HAL_RTC_STATE_TIMEOUT
                                            : HAL_RTC_STATE_ERROR;
    hrtc->Lock = HAL_UNLOCKED;
    return status;
}

// --- UART ----------------------------------------------------------------------------------------
// A port that has come out of its init call: no error, both directions ready, standard reception.
inline HAL_StatusTypeDef uart_ready(UART_HandleTypeDef *huart)
{
    huart->ErrorCode = HAL_UART_ERROR_NONE;
    huart->gState = HAL_UART_STATE_READY;
    huart->RxState = HAL_UART_STATE_READY;
    huart->ReceptionType = HAL_UART_RECEPTION_STANDARD;
    return HAL_OK;
}

// Takes the transmitter for an interrupt-driven transmission of `size` bytes: HAL_BUSY while one
// runs, HAL_ERROR for an empty buffer or one the port cannot carry (`accepted` false). On HAL_OK
// the caller enables the TXE interrupt.
inline HAL_StatusTypeDef uart_begin_transmit(UART_HandleTypeDef *huart, const uint8_t *data,
                                             uint16_t size, bool accepted = true)
{
    if (huart->gState != HAL_UART_STATE_READY) {
        return HAL_BUSY;
    }
    if (data == nullptr || size == 0U || !accepted) {
        return HAL_ERROR;
    }
    huart->pTxBuffPtr = data;
    huart->TxXferSize = size;
    huart->TxXferCount = size;
    huart->ErrorCode = HAL_UART_ERROR_NONE;
    huart->gState = HAL_UART_STATE_BUSY_TX;
    return HAL_OK;
}

// The transmission's last byte has left the line.
inline void uart_transmit_done(UART_HandleTypeDef *huart)
{
    huart->gState = HAL_UART_STATE_READY;
}

// Takes the receiver for a reception into `data` that ends at an idle line or a full buffer:
// HAL_BUSY while one runs, HAL_ERROR for an empty buffer or a request the port cannot serve
// (`accepted` false, such as no DMA channel). On HAL_OK the caller starts the channel.
inline HAL_StatusTypeDef uart_begin_receive_to_idle(UART_HandleTypeDef *huart, uint8_t *data,
                                                    uint16_t size, bool accepted)
{
    if (huart->RxState != HAL_UART_STATE_READY) {
        return HAL_BUSY;
    }
    if (data == nullptr || size == 0U || !accepted) {
        return HAL_ERROR;
    }
    huart->ReceptionType = HAL_UART_RECEPTION_TOIDLE;
    huart->pRxBuffPtr = data;
    huart->RxXferSize = size;
    huart->RxXferCount = size;
    huart->ErrorCode = HAL_UART_ERROR_NONE;
    huart->RxState = HAL_UART_STATE_BUSY_RX;
    return HAL_OK;
}

// The DMA channel would not start: the reception never began.
inline HAL_StatusTypeDef uart_receive_not_started(UART_HandleTypeDef *huart)
{
    huart->ErrorCode = HAL_UART_ERROR_DMA;
    huart->RxState = HAL_UART_STATE_READY;
    huart->ReceptionType = HAL_UART_RECEPTION_STANDARD;
    return HAL_ERROR;
}

// The receiver is free again (its interrupts and DMA request are the caller's to clear).
inline void uart_reception_ended(UART_HandleTypeDef *huart)
{
    huart->RxState = HAL_UART_STATE_READY;
    huart->ReceptionType = HAL_UART_RECEPTION_STANDARD;
}

// The receive channel's callbacks, with what each implementation does to end a reception on its
// port (`end_reception`, which also calls uart_reception_ended).
inline UART_HandleTypeDef *uart_of(DMA_HandleTypeDef *hdma)
{
    return static_cast<UART_HandleTypeDef *>(hdma->Parent);
}

// The channel has filled the buffer; a channel in normal mode stops there and ends the reception.
template <class End>
inline void uart_rx_dma_complete(DMA_HandleTypeDef *hdma, bool circular, End end_reception)
{
    UART_HandleTypeDef *const huart = uart_of(hdma);
    const bool to_idle = huart->ReceptionType == HAL_UART_RECEPTION_TOIDLE;
    if (!circular) {
        huart->RxXferCount = 0U;
        end_reception(huart);
    }
    if (to_idle) {
        HAL_UARTEx_RxEventCallback(huart, huart->RxXferSize);
    }
}

inline void uart_rx_dma_half(DMA_HandleTypeDef *hdma)
{
    UART_HandleTypeDef *const huart = uart_of(hdma);
    if (huart->ReceptionType == HAL_UART_RECEPTION_TOIDLE) {
        HAL_UARTEx_RxEventCallback(huart, (uint16_t)(huart->RxXferSize / 2U));
    }
}

template <class End> inline void uart_rx_dma_error(DMA_HandleTypeDef *hdma, End end_reception)
{
    UART_HandleTypeDef *const huart = uart_of(hdma);
    huart->ErrorCode |= HAL_UART_ERROR_DMA;
    end_reception(huart);
    HAL_UART_ErrorCallback(huart);
}

// --- I2C -----------------------------------------------------------------------------------------
// The handle is free for a transfer: ready and not locked.
inline bool i2c_free(const I2C_HandleTypeDef *hi2c)
{
    return hi2c->State == HAL_I2C_STATE_READY && hi2c->Lock != HAL_LOCKED;
}

// The handle is busy with a transfer that has not failed yet.
inline void i2c_busy(I2C_HandleTypeDef *hi2c)
{
    hi2c->State = HAL_I2C_STATE_BUSY;
    hi2c->ErrorCode = HAL_I2C_ERROR_NONE;
}

// The end of a transfer, whatever its outcome: the handle ready and unlocked.
inline HAL_StatusTypeDef i2c_release(I2C_HandleTypeDef *hi2c, HAL_StatusTypeDef status)
{
    hi2c->State = HAL_I2C_STATE_READY;
    hi2c->Lock = HAL_UNLOCKED;
    return status;
}

} // namespace hal_state
