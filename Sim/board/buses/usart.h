// USART1 (the Bluetooth module's port) and its receive channel, DMA1 channel 5, of the simulated
// chip: what device models and tests see of them. The firmware reaches both through the platform
// surface only.
#pragma once

#include "devices/seams/serial_line.h"

#include <cstdint>
#include <memory>

namespace sim {

struct SerialStats {
    uint64_t bytes_sent = 0;       // characters that left the transmitter
    uint64_t bytes_received = 0;   // characters that reached the receive data register
    uint64_t bytes_lost = 0;       // characters lost to an overrun
    uint64_t dma_transfers = 0;    // bytes the receive channel moved to memory
    uint64_t idle_events = 0;      // idle lines detected
    uint64_t framing_errors = 0;   // FE raised
    uint64_t noise_errors = 0;     // NE raised
    uint64_t overrun_errors = 0;   // ORE raised
    uint64_t injected_pending = 0; // injected errors not yet met by a character
};

// The USART1/DMA1 channel 5 model; the board owns the one instance (Board::usart1()). Its state
// follows Board::reset(): after a reset the port is disabled, nothing is attached and no error is
// injected.
//
// Timing: a character is 10 bit times at the rate the baud register gives (kernel clock / BRR).
// The transmitter moves the data register into the shifter as soon as the shifter is free (TXE
// then rises again) and the character reaches the attached chip when its stop bit ends; TC rises
// when the shifter has gone empty with nothing waiting. The receiver puts a character in RDR when
// its stop bit ends; with DMAR set and the channel enabled the channel moves it to memory at once
// and counts its CNDTR down; the idle flag rises one character time after the last stop bit when
// no next character has started.
class SerialPort : public SerialLine {
  public:
    SerialPort();
    ~SerialPort() override;
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;
    // The board's USART1 (Board::get().usart1()).
    static SerialPort &get();
    void reset(); // power-on state

    // The chip on USART1's TX and RX lines; null detaches it.
    void attach(SerialDevice *device);
    // One character time at the port's current rate (0 before the port is configured).
    uint64_t byte_ns();
    // The next character whose stop bit ends at or after at_ns meets the error: framing and noise
    // set FE or NE with the character received; an overrun loses the character and sets ORE.
    void inject_error(uint64_t at_ns, LineError kind);

    void send_to_mcu(uint8_t byte, uint64_t byte_ns) override;

    const SerialStats &stats();
    bool rx_dma_enabled();
    uint16_t rx_dma_remaining(); // CNDTR of channel 5
    bool rx_dma_half_interrupt_enabled();
    bool idle_interrupt_enabled();
    bool transmitting(); // a character in the shifter or waiting in TDR

    // The platform calls' side (usart.cpp).
    struct State;
    State &state() { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

} // namespace sim
