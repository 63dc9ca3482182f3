// DMA1 channels: transfer configuration, start and stop, and the channel interrupt's flag service
// with the owner's completion hooks.
#include "target_internal.h"

namespace {

// Drives DMA1 channels through a handle whose State decides whether a transfer may start. Init
// leaves it READY, a start takes it to BUSY, and the interrupt handler or an abort brings it back
// to READY. A start enables all three channel interrupts; the handler then serves half-transfer,
// completion and error in that order and calls the owner's hook for each if one is set.
constexpr uint32_t CONFIG_FIELDS = DMA_CCR_PL | DMA_CCR_MSIZE | DMA_CCR_PSIZE | DMA_CCR_MINC |
                                   DMA_CCR_PINC | DMA_CCR_CIRC | DMA_CCR_DIR | DMA_CCR_MEM2MEM;
constexpr uint32_t DMA_ERROR_TE = 0x1U;

// The channel's four flags sit at 4 x (channel - 1) in ISR and IFCR.
uint32_t flag_shift(const DMA_Channel_TypeDef *channel)
{
    // Channel 3 lies two strides above channel 1: index 2, shift 8.
    const uint32_t index =
        (uint32_t)(((uintptr_t)channel - DMA1_Channel1_BASE) / DMA_CHANNEL_STRIDE);
    return index * DMA_FLAGS_PER_CHANNEL;
}

} // namespace

HAL_StatusTypeDef HAL_DMA_Init(DMA_HandleTypeDef *hdma)
{
    if (hdma == nullptr) {
        return HAL_ERROR;
    }
    hdma->State = HAL_DMA_STATE_BUSY;
    const DMA_InitTypeDef &init = hdma->Init;
    // EN and the interrupt enables are outside the mask, so init leaves them as they were.
    modify_reg(hdma->Instance->CCR, CONFIG_FIELDS,
               init.Direction | init.PeriphInc | init.MemInc | init.PeriphDataAlignment |
                   init.MemDataAlignment | init.Mode | init.Priority);
    hdma->ErrorCode = 0U;
    hdma->State = HAL_DMA_STATE_READY;
    hdma->Lock = HAL_UNLOCKED;
    return HAL_OK;
}

void HAL_DMA_IRQHandler(DMA_HandleTypeDef *hdma)
{
    DMA_Channel_TypeDef *const channel = hdma->Instance;
    const uint32_t shift = flag_shift(channel);
    // Flags and enables are sampled once, so a hook that changes the registers does not alter
    // which branches below run.
    const uint32_t flags = DMA1->ISR >> shift;
    const uint32_t ccr = channel->CCR;

    if ((flags & DMA_FLAG_HTIF) != 0U && (ccr & DMA_CCR_HTIE) != 0U) {
        DMA1->IFCR = DMA_FLAG_HTIF << shift;
        if (hdma->XferHalfCpltCallback != nullptr) {
            hdma->XferHalfCpltCallback(hdma);
        }
    }
    if ((flags & DMA_FLAG_TCIF) != 0U && (ccr & DMA_CCR_TCIE) != 0U) {
        // A normal-mode transfer is over; a circular one goes on.
        if ((ccr & DMA_CCR_CIRC) == 0U) {
            // Done before the hook runs: with State READY again, the hook itself can start the
            // next transfer.
            channel->CCR &= ~(DMA_CCR_TCIE | DMA_CCR_HTIE | DMA_CCR_TEIE);
            hdma->State = HAL_DMA_STATE_READY;
        }
        // Cleared ahead of the hook; clearing afterwards could wipe the completion of a transfer
        // the hook had started.
        DMA1->IFCR = DMA_FLAG_TCIF << shift;
        if (hdma->XferCpltCallback != nullptr) {
            hdma->XferCpltCallback(hdma);
        }
    }
    if ((flags & DMA_FLAG_TEIF) != 0U && (ccr & DMA_CCR_TEIE) != 0U) {
        // The hardware has disabled the channel already; its interrupts go off with it.
        channel->CCR &= ~(DMA_CCR_TCIE | DMA_CCR_HTIE | DMA_CCR_TEIE | DMA_CCR_EN);
        // Clearing the global flag clears the channel's other three flags too.
        DMA1->IFCR = DMA_FLAG_GIF << shift;
        hdma->ErrorCode |= DMA_ERROR_TE;
        hdma->State = HAL_DMA_STATE_READY;
        if (hdma->XferErrorCallback != nullptr) {
            hdma->XferErrorCallback(hdma);
        }
    }
}

void HAL_DMA_DisableIT(DMA_HandleTypeDef *hdma, uint32_t Interrupts)
{
    // The mask keeps a caller from clearing EN or configuration bits through Interrupts.
    hdma->Instance->CCR &= ~(Interrupts & (DMA_CCR_TCIE | DMA_CCR_HTIE | DMA_CCR_TEIE));
}

HAL_StatusTypeDef target_dma_start_it(DMA_HandleTypeDef *hdma, uint32_t peripheral, uint32_t memory,
                                      uint32_t length)
{
    if (hdma->State != HAL_DMA_STATE_READY) {
        return HAL_BUSY;
    }
    hdma->State = HAL_DMA_STATE_BUSY;
    hdma->ErrorCode = 0U;
    DMA_Channel_TypeDef *const channel = hdma->Instance;
    // The channel's addresses and count can only be written while it is disabled.
    channel->CCR &= ~DMA_CCR_EN;
    // Flags left from an earlier transfer would raise an interrupt as soon as the enables are set.
    DMA1->IFCR = DMA_FLAG_GIF << flag_shift(channel);
    // CNDTR counts data items, not bytes, and holds 16 bits: length may be at most 65535.
    channel->CNDTR = length;
    channel->CPAR = peripheral;
    channel->CMAR = memory;
    channel->CCR |= DMA_CCR_TCIE | DMA_CCR_HTIE | DMA_CCR_TEIE;
    channel->CCR |= DMA_CCR_EN;
    return HAL_OK;
}

void target_dma_abort(DMA_HandleTypeDef *hdma)
{
    DMA_Channel_TypeDef *const channel = hdma->Instance;
    channel->CCR &= ~(DMA_CCR_TCIE | DMA_CCR_HTIE | DMA_CCR_TEIE);
    channel->CCR &= ~DMA_CCR_EN;
    DMA1->IFCR = DMA_FLAG_GIF << flag_shift(channel);
    // No hook is called on an abort, and ErrorCode keeps its value.
    hdma->State = HAL_DMA_STATE_READY;
}
