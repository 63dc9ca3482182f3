// SPI2 (the panel bus) and TIM3 (the backlight PWM) of the simulated chip: what device models and
// tests see of them. The firmware reaches both through the platform surface only.
#pragma once

#include "devices/seams/spi_device.h"

#include <cstdint>
#include <memory>

namespace sim {

// Modelled CPU cycles of the panel's one-byte transmit path at 64 MHz, charged to the clock by
// the platform calls of that path (see spi_tim.cpp for how they are estimated).
struct PanelPathCycles {
    static constexpr uint64_t kPost = 21;      // the writer's call, mailbox store, TXEIE set
    static constexpr uint64_t kEntry = 33;     // exception entry, handler up to the TXE test
    static constexpr uint64_t kToData = 18;    // the callback up to the data-register write
    static constexpr uint64_t kAfterData = 54; // TXEIE cleared, returns back to the writer's caller
    static constexpr uint64_t kTotal = kPost + kEntry + kToData + kAfterData;
    // One more look at the status register by a writer waiting for the bus to go idle (load,
    // test, branch back). Charged only for looks that find it still busy: the look that finds it
    // idle fits in the margin of kAfterData over the byte's shift time.
    static constexpr uint64_t kPoll = 8;
};

struct Spi2Stats {
    uint64_t bytes_shifted = 0; // frames that left the shifter
    uint64_t bytes_dropped = 0; // written while the FIFO was full
    uint64_t txe_requests = 0;  // times the TXE interrupt was raised
    uint64_t busy_writes = 0;   // data written while SPE was clear (they wait in the FIFO)
};

// The SPI2/TIM3 model; the board owns the one instance (Board::spi2()). Its state follows
// Board::reset(): after a reset the peripheral is disabled and no device is attached.
class PanelBus {
  public:
    PanelBus();
    ~PanelBus();
    PanelBus(const PanelBus &) = delete;
    PanelBus &operator=(const PanelBus &) = delete;
    // The board's SPI2/TIM3 (Board::get().spi2()).
    static PanelBus &get();
    void reset(); // power-on state

    // The chip on SPI2 (its select is PB11, its data/command line PB10); null detaches it.
    void attach(SpiDevice *device);
    const Spi2Stats &stats();
    bool spi_enabled();
    bool txe_interrupt_enabled();
    uint64_t byte_ns(); // one frame's shift time from PCLK1, the prescaler and the frame size

    // TIM3 channel 4 as the backlight sees it: 0 when the output is not started, else
    // CCR4 / (ARR + 1), at most 1.
    double backlight_duty();
    uint32_t compare(uint32_t channel);
    bool pwm_started(uint32_t channel);

    // The platform calls' side (spi_tim.cpp).
    struct State;
    State &state() { return *state_; }

    // The frame on its way to the chip on the panel's common path: written into an idle shifter
    // while the select was low, with nothing else waiting on the board and nothing due there up
    // to its last bit. The chip gets it at `end` with the levels its select and data/command line
    // have then; it is handed over at the first point at or after `end` where anything could see
    // the difference (Board::settle(), the next data write, the clock stopping for anything). So
    // it orders before every event due at or after `end`. end is kNoFrame while none is on its
    // way. Kept here rather than in State, so the board tests it without following a pointer.
    static constexpr uint64_t kNoFrame = UINT64_MAX;
    struct InFlight {
        uint64_t end = kNoFrame;
        uint8_t byte = 0;
    };
    uint64_t in_flight_end() const { return in_flight_.end; }
    InFlight &in_flight() { return in_flight_; }
    // The chip that a frame in flight is handed to directly, with its select and data/command
    // levels read from the output data: set while SCK and MOSI carry SPI2's function and both
    // lines are push-pull outputs, else null; worked out for the pin configuration counted as
    // `configurations` (Gpio::configurations(); 0: not worked out since the device was attached).
    // `bytes` counts the frames handed over that way since they were last added to the stats'
    // bytes_shifted (stats(), attach()): kept here, so a byte's delivery touches no State.
    struct Direct {
        SpiDevice *device = nullptr;
        uint64_t configurations = 0;
        uint64_t bytes = 0;
    };
    Direct &direct() { return direct_; }

  private:
    void count_direct_bytes(); // Direct::bytes moved into the stats' bytes_shifted
    std::unique_ptr<State> state_;
    InFlight in_flight_;
    Direct direct_;
};

} // namespace sim
