// The board behind the phone link's frame path and the watch face's drawing path in the
// instruction-count program (fake_board.cpp): what the UART was given to send, and the bytes the
// panel's byte path posted and the SPI2 callback sent on.
#pragma once

#include <stdint.h>

namespace crosscheck {

struct FakeBoard {
    const uint8_t *tx_frame; // the latest frame handed to the phone link's UART
    uint16_t tx_length;
    uint32_t transmits;
    bool pins_high;       // what every input line reads (the link module's status: 1 = phone)
    bool panel_irq;       // take each posted panel byte through a real exception
    uint32_t panel_posts; // bytes posted by the byte path (interrupt enables)
    uint32_t panel_sent;  // bytes the SPI2 callback wrote to the data register
    uint32_t panel_sum;   // a running hash of the bytes sent, in order
};

extern FakeBoard fake_board;

void fake_board_reset();
// Points the core's vector table at a copy in RAM whose PendSV entry is the panel bus interrupt:
// with panel_irq set, every posted byte then pends it, as TXEIE does on the chip.
void fake_board_route_panel_irq();

} // namespace crosscheck
