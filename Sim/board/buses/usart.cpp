// USART1 and DMA1 channel 5 of the simulated chip, with the HAL's serial calls on top of them.
//
// The model keeps the register bits the HAL works with: CR1 (UE, TE, RE and the TXE, TC, IDLE,
// RXNE and parity interrupt enables), CR3 (EIE, DMAR), ISR (TXE, TC, RXNE, IDLE, FE, NE, ORE),
// TDR/RDR with the transmit shifter, and the channel's CCR enables, CNDTR, memory pointer and its
// TC/HT/TE flags. The USART1 and channel 5 interrupt requests are levels: they are raised in the
// NVIC whenever a flag and its enable are both set, and sampled again after each handler pass.
//
// The HAL calls below behave as the chip's HAL does: a DMA-mode reception ends at the idle line
// (with the count received), at the buffer's end (transfer complete) or at a receive error,
// which stops the channel and reports through HAL_UART_ErrorCallback.
#include "usart.h"

#include "board/board.h"
#include "hal_handle_state.h"

#include <algorithm>
#include <map>

namespace sim {

namespace {

constexpr uint64_t kBitsPerCharacter = 10; // start, 8 data, stop
constexpr uint32_t kUsartDivMin = 16;      // BRR limits with 16x oversampling
constexpr uint32_t kUsartDivMax = 0xFFFF;

} // namespace

struct SerialPort::State {
    // USART1
    bool ue = false, te = false, re = false;
    bool txeie = false, tcie = false, idleie = false, rxneie = false, peie = false;
    bool eie = false, dmar = false;
    bool txe = true, tc = true, rxne = false, idle = false, fe = false, ne = false, ore = false;
    uint32_t brr = 0, kernel_hz = 0;
    uint8_t tdr = 0, rdr = 0;
    bool tdr_full = false, shifting = false;
    // DMA1 channel 5
    bool dma_en = false, dma_tcie = false, dma_htie = false, dma_teie = false, dma_circ = false;
    bool dma_tcif = false, dma_htif = false, dma_teif = false;
    uint16_t cndtr = 0, dma_size = 0;
    uint8_t *cmar = nullptr, *cmar_start = nullptr;
    // the RX line
    int rx_in_flight = 0;
    uint64_t rx_free_ns = 0;
    Board::EventId idle_event = 0;
    std::multimap<uint64_t, LineError> injected;
    SerialDevice *device = nullptr;
    SerialStats stats;
};

SerialPort::SerialPort() : state_(std::make_unique<State>()) {}
SerialPort::~SerialPort() = default;

SerialPort &SerialPort::get()
{
    return Board::get().usart1();
}

void SerialPort::reset()
{
    state_ = std::make_unique<State>();
}

void SerialPort::attach(SerialDevice *device)
{
    state().device = device;
}

uint64_t SerialPort::byte_ns()
{
    const State &s = state();
    if (s.brr == 0 || s.kernel_hz == 0) {
        return 0;
    }
    return (kBitsPerCharacter * s.brr * kNsPerSecond + s.kernel_hz / 2) / s.kernel_hz;
}

void SerialPort::inject_error(uint64_t at_ns, LineError kind)
{
    State &s = state();
    s.injected.emplace(at_ns, kind);
    s.stats.injected_pending = s.injected.size();
}

const SerialStats &SerialPort::stats()
{
    return state().stats;
}
bool SerialPort::rx_dma_enabled()
{
    return state().dma_en;
}
uint16_t SerialPort::rx_dma_remaining()
{
    return state().cndtr;
}
bool SerialPort::rx_dma_half_interrupt_enabled()
{
    return state().dma_htie;
}
bool SerialPort::idle_interrupt_enabled()
{
    return state().idleie;
}
bool SerialPort::transmitting()
{
    return state().shifting || state().tdr_full;
}

namespace {

SerialPort::State &port_state()
{
    return SerialPort::get().state();
}

void update_irqs()
{
    const SerialPort::State &s = port_state();
    Board &b = Board::get();
    const bool usart = (s.txe && s.txeie) || (s.tc && s.tcie) || (s.idle && s.idleie) ||
                       (s.rxne && s.rxneie) || (s.ore && (s.rxneie || s.eie)) ||
                       ((s.fe || s.ne) && s.eie);
    if (usart) {
        b.set_pending(USART1_IRQn);
    }
    const bool dma =
        (s.dma_tcif && s.dma_tcie) || (s.dma_htif && s.dma_htie) || (s.dma_teif && s.dma_teie);
    if (dma) {
        b.set_pending(DMA1_Channel5_IRQn);
    }
}

// A DMA request: RXNE with DMAR set. The channel reads RDR (clearing RXNE) and counts down.
void dma_service()
{
    SerialPort::State &s = port_state();
    if (!(s.rxne && s.dmar && s.dma_en && s.cndtr > 0 && s.cmar != nullptr)) {
        return;
    }
    *s.cmar++ = s.rdr;
    s.rxne = false;
    s.cndtr--;
    s.stats.dma_transfers++;
    if (s.cndtr == s.dma_size - s.dma_size / 2) {
        s.dma_htif = true;
    }
    if (s.cndtr == 0) {
        s.dma_tcif = true;
        if (s.dma_circ) {
            s.cndtr = s.dma_size;
            s.cmar = s.cmar_start;
        }
    }
}

void idle_detected()
{
    SerialPort::State &s = port_state();
    s.idle_event = 0;
    s.idle = true;
    s.stats.idle_events++;
    update_irqs();
}

void rx_character_done(uint8_t byte, uint64_t sender_ns)
{
    SerialPort::State &s = port_state();
    Board &b = Board::get();
    s.rx_in_flight--;
    const uint64_t own_ns = SerialPort::get().byte_ns();

    bool framing = !serial_rates_match(sender_ns, own_ns);
    bool noise = false, overrun = false;
    const auto due = s.injected.begin();
    if (due != s.injected.end() && due->first <= b.now()) {
        framing = framing || due->second == LineError::framing;
        noise = due->second == LineError::noise;
        overrun = due->second == LineError::overrun;
        s.injected.erase(due);
        s.stats.injected_pending = s.injected.size();
    }
    if (!(s.ue && s.re)) {
        return; // the receiver is off: the line's activity is not seen
    }
    if (overrun || s.rxne) {
        // RDR still holds an unread character: the new one is lost.
        s.ore = true;
        s.stats.overrun_errors++;
        s.stats.bytes_lost++;
    } else {
        s.rdr = framing && !serial_rates_match(sender_ns, own_ns) ? uint8_t(byte ^ 0x5A) : byte;
        s.rxne = true;
        s.stats.bytes_received++;
        if (framing) {
            s.fe = true;
            s.stats.framing_errors++;
        }
        if (noise) {
            s.ne = true;
            s.stats.noise_errors++;
        }
        dma_service();
    }
    if (s.rx_in_flight == 0 && own_ns != 0) {
        s.idle_event = b.schedule(b.now() + own_ns, idle_detected);
    }
    update_irqs();
}

void tx_load_shifter();

void tx_character_done(uint8_t byte, uint64_t ns)
{
    SerialPort::State &s = port_state();
    s.shifting = false;
    s.stats.bytes_sent++;
    SerialDevice *device = s.device;
    tx_load_shifter();
    if (!s.shifting) {
        s.tc = true;
    }
    update_irqs();
    if (device != nullptr) {
        device->receive_from_mcu(byte, ns);
    }
}

void tx_load_shifter()
{
    SerialPort::State &s = port_state();
    if (s.shifting || !s.tdr_full || !(s.ue && s.te)) {
        return;
    }
    const uint8_t byte = s.tdr;
    const uint64_t ns = SerialPort::get().byte_ns();
    s.tdr_full = false;
    s.txe = true;
    s.tc = false;
    s.shifting = true;
    Board &b = Board::get();
    b.schedule(b.now() + ns, [byte, ns] { tx_character_done(byte, ns); });
}

void dma_abort(DMA_HandleTypeDef *hdma)
{
    SerialPort::State &s = port_state();
    s.dma_en = false;
    s.dma_tcie = s.dma_htie = s.dma_teie = false;
    s.dma_tcif = s.dma_htif = s.dma_teif = false;
    if (hdma != nullptr) {
        hdma->State = HAL_DMA_STATE_READY;
    }
}

// The end of a reception: interrupts and the DMA request off, the handle ready for the next.
void end_reception(UART_HandleTypeDef *huart)
{
    SerialPort::State &s = port_state();
    s.peie = s.eie = s.rxneie = s.idleie = false;
    s.dmar = false;
    hal_state::uart_reception_ended(huart);
}

void rx_dma_complete(DMA_HandleTypeDef *hdma)
{
    hal_state::uart_rx_dma_complete(hdma, port_state().dma_circ, end_reception);
}

void rx_dma_half(DMA_HandleTypeDef *hdma)
{
    hal_state::uart_rx_dma_half(hdma);
}

void rx_dma_error(DMA_HandleTypeDef *hdma)
{
    hal_state::uart_rx_dma_error(hdma, end_reception);
}

uintptr_t key(const void *instance)
{
    return reinterpret_cast<uintptr_t>(instance);
}

int usart_number(const USART_TypeDef *instance)
{
    if (instance == USART1) {
        return 1;
    }
    return instance == USART2 ? 2 : 0;
}

} // namespace

void SerialPort::send_to_mcu(uint8_t byte, uint64_t byte_ns)
{
    State &s = state();
    Board &b = Board::get();
    if (s.idle_event != 0) {
        b.cancel(s.idle_event); // a start bit: the line is not idle
        s.idle_event = 0;
    }
    const uint64_t start = std::max(b.now(), s.rx_free_ns);
    s.rx_free_ns = start + byte_ns;
    s.rx_in_flight++;
    b.schedule(s.rx_free_ns, [byte, byte_ns] { rx_character_done(byte, byte_ns); });
}

} // namespace sim

using sim::Board;
using sim::SerialPort;

extern "C" {

HAL_StatusTypeDef HAL_DMA_Init(DMA_HandleTypeDef *hdma)
{
    Board &b = Board::get();
    b.enter();
    if (hdma == nullptr || hdma->Instance == nullptr) {
        return HAL_ERROR;
    }
    b.init_records().write().dma[sim::key(hdma->Instance)] = hdma->Init;
    if (hdma->Instance == DMA1_Channel5) {
        sim::port_state().dma_circ = hdma->Init.Mode == DMA_CIRCULAR;
    }
    hdma->ErrorCode = 0;
    hdma->Lock = HAL_UNLOCKED;
    hdma->State = HAL_DMA_STATE_READY;
    return HAL_OK;
}

void HAL_DMA_DisableIT(DMA_HandleTypeDef *hdma, uint32_t Interrupts)
{
    Board::get().enter();
    if (hdma == nullptr || hdma->Instance != DMA1_Channel5) {
        return;
    }
    SerialPort::State &s = sim::port_state();
    s.dma_tcie = s.dma_tcie && (Interrupts & DMA_IT_TC) == 0;
    s.dma_htie = s.dma_htie && (Interrupts & DMA_IT_HT) == 0;
    s.dma_teie = s.dma_teie && (Interrupts & DMA_IT_TE) == 0;
}

void HAL_DMA_IRQHandler(DMA_HandleTypeDef *hdma)
{
    Board::get().enter();
    if (hdma == nullptr || hdma->Instance != DMA1_Channel5) {
        return;
    }
    SerialPort::State &s = sim::port_state();
    if (s.dma_htif && s.dma_htie) {
        s.dma_htif = false;
        if (hdma->XferHalfCpltCallback != nullptr) {
            hdma->XferHalfCpltCallback(hdma);
        }
    }
    if (s.dma_tcif && s.dma_tcie) {
        if (!s.dma_circ) {
            // A normal-mode transfer is over: its interrupts go off with it.
            s.dma_tcie = s.dma_htie = s.dma_teie = false;
            hdma->State = HAL_DMA_STATE_READY;
        }
        s.dma_tcif = false;
        if (hdma->XferCpltCallback != nullptr) {
            hdma->XferCpltCallback(hdma);
        }
    }
    if (s.dma_teif && s.dma_teie) {
        sim::dma_abort(hdma);
        if (hdma->XferErrorCallback != nullptr) {
            hdma->XferErrorCallback(hdma);
        }
    }
    sim::update_irqs();
}

HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef *huart)
{
    Board &b = Board::get();
    b.enter();
    if (huart == nullptr || sim::usart_number(huart->Instance) == 0) {
        return HAL_ERROR;
    }
    const bool first_use = b.first_init(huart, huart->gState == HAL_UART_STATE_RESET);
    hal_state::open_init(huart, first_use, HAL_UART_MspInit);
    huart->gState = HAL_UART_STATE_BUSY;
    // The baud rate register must hold the kernel clock over the rate, rounded.
    const int n = sim::usart_number(huart->Instance);
    const uint32_t clock = b.rcc().usart_kernel_hz(n);
    const uint32_t baud = huart->Init.BaudRate;
    const uint64_t div = baud == 0 ? 0 : (uint64_t(clock) + baud / 2) / baud;
    if (div < sim::kUsartDivMin || div > sim::kUsartDivMax) {
        huart->gState = HAL_UART_STATE_ERROR;
        return HAL_ERROR;
    }
    b.init_records().write().uart[sim::key(huart->Instance)] = huart->Init;
    if (n == 1) {
        SerialPort::State &s = sim::port_state();
        s.brr = static_cast<uint32_t>(div);
        s.kernel_hz = clock;
        s.te = (huart->Init.Mode & UART_MODE_TX) != 0;
        s.re = (huart->Init.Mode & UART_MODE_RX) != 0;
        s.ue = true;
        s.txe = s.tc = true;
    }
    return hal_state::uart_ready(huart);
}

HAL_StatusTypeDef HAL_UART_Transmit_IT(UART_HandleTypeDef *huart, const uint8_t *pData,
                                       uint16_t Size)
{
    Board::get().enter();
    if (huart == nullptr) {
        return HAL_ERROR;
    }
    // Only USART1 carries traffic on this board.
    const HAL_StatusTypeDef status =
        hal_state::uart_begin_transmit(huart, pData, Size, huart->Instance == USART1);
    if (status != HAL_OK) {
        return status;
    }
    sim::port_state().txeie = true;
    sim::update_irqs();
    return HAL_OK;
}

HAL_StatusTypeDef HAL_UARTEx_ReceiveToIdle_DMA(UART_HandleTypeDef *huart, uint8_t *pData,
                                               uint16_t Size)
{
    Board::get().enter();
    if (huart == nullptr) {
        return HAL_ERROR;
    }
    DMA_HandleTypeDef *hdma = huart->hdmarx;
    // USART1's receiver is served by DMA1 channel 5 only.
    const bool served =
        huart->Instance == USART1 && hdma != nullptr && hdma->Instance == DMA1_Channel5;
    const HAL_StatusTypeDef status =
        hal_state::uart_begin_receive_to_idle(huart, pData, Size, served);
    if (status != HAL_OK) {
        return status;
    }
    if (hdma->State != HAL_DMA_STATE_READY) {
        return hal_state::uart_receive_not_started(huart);
    }
    hdma->XferCpltCallback = sim::rx_dma_complete;
    hdma->XferHalfCpltCallback = sim::rx_dma_half;
    hdma->XferErrorCallback = sim::rx_dma_error;
    hdma->State = HAL_DMA_STATE_BUSY;
    hdma->ErrorCode = 0;

    SerialPort::State &s = sim::port_state();
    s.cmar = s.cmar_start = pData;
    s.cndtr = s.dma_size = Size;
    s.dma_tcif = s.dma_htif = s.dma_teif = false;
    s.dma_tcie = s.dma_htie = s.dma_teie = true;
    s.dma_en = true;
    s.eie = true;
    s.dmar = true;
    s.idle = false;
    s.idleie = true;
    // A character already waiting in RDR is a DMA request as soon as DMAR is set.
    sim::dma_service();
    sim::update_irqs();
    return HAL_OK;
}

void HAL_UART_IRQHandler(UART_HandleTypeDef *huart)
{
    Board::get().enter();
    if (huart == nullptr || huart->Instance != USART1) {
        return; // no transfer ever runs on the other port
    }
    SerialPort::State &s = sim::port_state();

    const bool errors = ((s.fe || s.ne) && s.eie) || (s.ore && (s.eie || s.rxneie));
    if (errors) {
        huart->ErrorCode |= (s.fe ? HAL_UART_ERROR_FE : 0U) | (s.ne ? HAL_UART_ERROR_NE : 0U) |
                            (s.ore ? HAL_UART_ERROR_ORE : 0U);
        s.fe = s.ne = s.ore = false;
        if (huart->RxState == HAL_UART_STATE_BUSY_RX) {
            // A reception through DMA cannot go on past an error: the channel stops with it.
            const bool by_dma = s.dmar;
            sim::end_reception(huart);
            if (by_dma) {
                sim::dma_abort(huart->hdmarx);
            }
        }
        HAL_UART_ErrorCallback(huart);
        sim::update_irqs();
        return;
    }

    if (s.idle && s.idleie && huart->ReceptionType == HAL_UART_RECEPTION_TOIDLE) {
        s.idle = false;
        const uint16_t remaining = s.cndtr;
        if (s.dmar && remaining > 0 && remaining < huart->RxXferSize) {
            huart->RxXferCount = remaining;
            if (!s.dma_circ) {
                sim::end_reception(huart);
                sim::dma_abort(huart->hdmarx);
            }
            HAL_UARTEx_RxEventCallback(huart, static_cast<uint16_t>(huart->RxXferSize - remaining));
        }
        sim::update_irqs();
        return;
    }
    if (s.idle && s.idleie) {
        s.idle = false;
    }

    if (s.txe && s.txeie) {
        if (huart->TxXferCount == 0) {
            s.txeie = false;
            s.tcie = true;
        } else {
            s.tdr = *huart->pTxBuffPtr++;
            huart->TxXferCount = static_cast<uint16_t>(huart->TxXferCount - 1);
            s.tdr_full = true;
            s.txe = false;
            sim::tx_load_shifter();
        }
    }
    if (s.tc && s.tcie) {
        s.tcie = false;
        hal_state::uart_transmit_done(huart);
        HAL_UART_TxCpltCallback(huart);
    }
    sim::update_irqs();
}

} // extern "C"
