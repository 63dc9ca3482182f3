// SPI2 and TIM3 of the simulated chip: the panel's byte bus and the backlight PWM.
//
// SPI2 has the transmit FIFO of the chip (four 8-bit frames) in front of the shifter. A frame
// written to the data register moves into the shifter as soon as it is free and takes 8 clocks of
// PCLK1 / prescaler on the wire; when its last bit is out, the attached chip gets it with the
// levels of its select (PB11) and data/command line (PB10). TXE is set while the FIFO is at most
// half full; the TXE interrupt is requested while TXEIE is set, the peripheral is enabled and TXE
// holds. The request is a level: it is sampled when TXEIE or SPE is set and whenever the FIFO
// drains to half, so a handler that leaves TXEIE set is entered again.
//
// The panel driver's byte path is one interrupt per byte. Its software cost is charged to the
// clock by the four platform calls of the path, each with the part of the path around it. The
// figures are counted for the chip's code at 64 MHz with two flash wait states: a taken branch,
// call or return costs about 5 cycles (3 plus the refill), a load or store 2, the exception
// entry 12 plus the vector fetch, the exception return 12 plus the refill:
// - before the interrupt (kPost, 21): the call of the writer, the mailbox address and store, the
//   call that sets TXEIE with its read-modify-write of CR2;
// - entry (kEntry, 33): stacking and vector fetch, the handler's prologue, the call reading SR,
//   the test and branch;
// - up to the data write (kToData, 18): the callback's call, the mailbox load, the call whose
//   byte store starts the frame;
// - after the data write (kAfterData, 54): the returns, the call clearing TXEIE with its
//   read-modify-write, the handler's epilogue, the exception return, the returns of the set-TXEIE
//   call and of the writer into its caller.
// In all 126 cycles, about 1.97 us a byte, longer than the 0.5 us the byte needs on the wire; so
// the FIFO never holds more than the byte in the shifter, and a chip select raised by the
// writer's caller comes after the byte's last bit.
#include "spi_tim.h"
#include "board/wiring.h"

#include "board/board.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

constexpr size_t kTxFifoFrames = 4;             // 32-bit FIFO, 8-bit frames
constexpr size_t kTxeLevel = kTxFifoFrames / 2; // TXE while at most half full
constexpr uint32_t kBaudRateShift = 3;          // BR[2:0] in CR1
constexpr uint32_t kBaudRateMask = 0x7;
constexpr uint32_t kDataSizeShift = 8; // DS[3:0] in CR2: frame bits - 1
constexpr uint32_t kDataSizeMask = 0xF;
// The panel's lines, all on port B.
static_assert(kWiring.panel_select.port == 'B' && kWiring.panel_data_command.port == 'B' &&
              kWiring.panel_clock.port == 'B' && kWiring.panel_data.port == 'B');
constexpr int kCsPin = kWiring.panel_select.pin;
constexpr int kDcPin = kWiring.panel_data_command.pin;
constexpr int kSckPin = kWiring.panel_clock.pin;
constexpr int kMosiPin = kWiring.panel_data.pin;
constexpr uint32_t kSpi2Af = 5;
constexpr uint32_t kModerAlternate = 2;
constexpr size_t kTimChannels = 4;
constexpr uint32_t kTimChannelStep = 4; // TIM_CHANNEL_n values are 4 apart

bool channel_index(uint32_t channel, size_t *index)
{
    *index = channel / kTimChannelStep;
    return (channel % kTimChannelStep) == 0 && *index < kTimChannels;
}

// A few frames in a fixed ring: the FIFO never holds more than kTxFifoFrames.
template <class T, size_t N> class SmallRing {
  public:
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    const T &front() const { return items_[head_]; }
    const T &operator[](size_t i) const { return items_[(head_ + i) % N]; }
    void push_back(const T &v)
    {
        items_[(head_ + count_) % N] = v;
        count_++;
    }
    void pop_front()
    {
        head_ = (head_ + 1) % N;
        count_--;
    }

  private:
    std::array<T, N> items_{};
    size_t head_ = 0;
    size_t count_ = 0;
};

} // namespace

struct PanelBus::State {
    bool spe = false;
    bool txeie = false;
    SpiDevice *device = nullptr;
    SmallRing<uint64_t, kTxFifoFrames> fifo_starts; // when each queued frame enters the shifter
    SmallRing<uint8_t, kTxFifoFrames> held;         // written while SPE was clear
    uint64_t shifter_free_ns = 0;                   // end of the last queued frame
    // The select level at the first bit of frames that start later than they are queued; a
    // frame's cell is written when it enters the shifter and read when its last bit is out. At
    // most the FIFO's frames and the one in the shifter are on their way at once.
    std::array<bool, 2 * kTxFifoFrames> cs_at_start{};
    size_t next_cs_cell = 0;
    Spi2Stats stats;
    // The last frame time worked out, with everything it was worked out from: SPI2's prescaler
    // and frame size and the clock tree up to PCLK1.
    struct FrameTime {
        // The board's count of configuration changes it is for; 0: none worked out yet (a reset
        // counts as a change, so the board's count is never 0 once it has been made).
        uint64_t config_changes = 0;
        uint64_t ns = 0;
    } frame_time;
    // Whether SCK and MOSI carry SPI2's function, for the pin configuration counted as
    // Gpio::configurations() (0: not looked at yet).
    uint64_t routed_for = 0;
    bool routed = false;
    std::array<bool, kTimChannels> pwm_started{};
    std::array<uint32_t, kTimChannels> ccr{};
};

namespace {
// The board's one SPI2 state, bound whenever it is made anew: the platform calls' short ways read
// it without looking the board up.
PanelBus::State *spi2_state = nullptr;
} // namespace

PanelBus::PanelBus() : state_(std::make_unique<State>())
{
    spi2_state = state_.get();
}
PanelBus::~PanelBus() = default;

PanelBus &PanelBus::get()
{
    return Board::get().spi2();
}

void PanelBus::reset()
{
    state_ = std::make_unique<State>();
    spi2_state = state_.get();
    in_flight_ = InFlight{};
    direct_ = Direct{};
}

void PanelBus::attach(SpiDevice *device)
{
    Board::get().settle();
    state().device = device;
    count_direct_bytes();
    direct_ = Direct{}; // worked out again for this device
}

const Spi2Stats &PanelBus::stats()
{
    Board::get().settle();
    count_direct_bytes();
    return state().stats;
}

void PanelBus::count_direct_bytes()
{
    state().stats.bytes_shifted += direct_.bytes;
    direct_.bytes = 0;
}

bool PanelBus::spi_enabled()
{
    return state().spe;
}

bool PanelBus::txe_interrupt_enabled()
{
    return state().txeie;
}

namespace {

uint64_t frame_ns_from(const Board &b)
{
    const LL_SPI_InitTypeDef &init = b.peripherals().spi2;
    const uint64_t prescaler = uint64_t{2} << ((init.BaudRate >> kBaudRateShift) & kBaudRateMask);
    const uint64_t bits = ((init.DataWidth >> kDataSizeShift) & kDataSizeMask) + 1;
    const uint64_t pclk1 = std::max<uint32_t>(b.rcc().pclk1_hz(), 1);
    return (bits * prescaler * kNsPerSecond + pclk1 - 1) / pclk1;
}

// frame_ns_from() of the current configuration; worked out again only after the clock tree or a
// peripheral's configuration changed.
uint64_t frame_ns(PanelBus::State &s, const Board &b)
{
    PanelBus::State::FrameTime &f = s.frame_time;
    if (f.config_changes != b.config_changes()) {
        f.ns = frame_ns_from(b);
        f.config_changes = b.config_changes();
    }
    return f.ns;
}

} // namespace

uint64_t PanelBus::byte_ns()
{
    return frame_ns_from(Board::get());
}

double PanelBus::backlight_duty()
{
    constexpr size_t ch4 = 3;
    const State &s = state();
    const auto &bases = Board::get().peripherals().tim_base;
    const auto base = bases.find(reinterpret_cast<uintptr_t>(TIM3));
    if (!s.pwm_started[ch4] || base == bases.end()) {
        return 0.0;
    }
    // PWM mode 1, active high: the output is high while the counter is below the compare value.
    const double period = static_cast<double>(base->second.Period) + 1.0;
    return std::min(1.0, static_cast<double>(s.ccr[ch4]) / period);
}

uint32_t PanelBus::compare(uint32_t channel)
{
    size_t index;
    return channel_index(channel, &index) ? state().ccr[index] : 0;
}

bool PanelBus::pwm_started(uint32_t channel)
{
    size_t index;
    return channel_index(channel, &index) && state().pwm_started[index];
}

namespace {

size_t fifo_level(PanelBus::State &s, uint64_t now)
{
    while (!s.fifo_starts.empty() && s.fifo_starts.front() <= now) {
        s.fifo_starts.pop_front();
    }
    return s.fifo_starts.size();
}

// Samples the interrupt request; a request raises the NVIC pending bit.
bool sample_request(PanelBus::State &s)
{
    Board &b = Board::get();
    if (s.txeie && s.spe && fifo_level(s, b.now()) <= kTxeLevel) {
        s.stats.txe_requests++;
        b.set_pending(SPI2_IRQn);
        return true;
    }
    return false;
}

bool pins_routed(PanelBus::State &s, const Board &b)
{
    if (s.routed_for != b.gpio().configurations()) {
        const auto routed = [](const PinState &p) {
            return p.moder == kModerAlternate && p.alternate == kSpi2Af;
        };
        s.routed = routed(b.pin('B', kSckPin)) && routed(b.pin('B', kMosiPin));
        s.routed_for = b.gpio().configurations();
    }
    return s.routed;
}

inline void deliver(PanelBus::State &s, uint8_t byte, bool cs_high_at_start)
{
    Board &b = *Board::made(); // the board runs the instant: it has been made
    s.stats.bytes_shifted++;
    if (s.device == nullptr || !pins_routed(s, b)) {
        return; // nothing listens, or SCK/MOSI are not on the SPI2 function
    }
    const bool cs_low = !cs_high_at_start && !b.pin_level('B', kCsPin);
    s.device->on_spi_byte(byte, cs_low, b.pin_level('B', kDcPin));
}

// The deferred instant of a frame that started at once: the byte in bits 0-7, the select level at
// its first bit in bit 8.
void deliver_posted(void *state, uint64_t arg)
{
    deliver(*static_cast<PanelBus::State *>(state), static_cast<uint8_t>(arg), (arg >> 8) != 0);
}

void sample_posted(void *state)
{
    sample_request(*static_cast<PanelBus::State *>(state));
}

// Puts one frame into the FIFO of an enabled peripheral. The events capture no more than fits in
// the callback's own storage, so queueing a frame allocates nothing.
[[gnu::noinline]] void queue_frame_slow(PanelBus::State &s, uint8_t byte)
{
    Board &b = Board::get();
    const uint64_t now = b.now();
    if (fifo_level(s, now) >= kTxFifoFrames) {
        s.stats.bytes_dropped++;
        return;
    }
    const uint64_t start = std::max(now, s.shifter_free_ns);
    const uint64_t end = start + frame_ns(s, b);
    s.shifter_free_ns = end;
    PanelBus::State *sp = &s;
    if (start == now) {
        // The select level at the first bit; the chip reads the rest at the last bit.
        const bool cs_high = b.pin_level('B', kCsPin);
        // Its delivery only hands the byte to the chip: the clock need not stop for it.
        b.post_deferred(end, deliver_posted, sp, uint64_t{byte} | (uint64_t{cs_high} << 8));
    } else {
        s.fifo_starts.push_back(start);
        const auto cell = static_cast<uint8_t>(s.next_cs_cell);
        s.next_cs_cell = (s.next_cs_cell + 1) % s.cs_at_start.size();
        b.schedule(start,
                   [sp, cell] { sp->cs_at_start[cell] = Board::get().pin_level('B', kCsPin); });
        b.schedule(end, [sp, byte, cell] { deliver(*sp, byte, sp->cs_at_start[cell]); });
    }
    // TXE returns once the FIFO is at most half full again: the request is sampled then. A
    // sample reads and changes only this peripheral and its NVIC bit, never what other events do,
    // so one due at once need not take its place among them.
    if (s.fifo_starts.size() > kTxeLevel) {
        b.schedule(s.fifo_starts[s.fifo_starts.size() - kTxeLevel - 1],
                   [sp] { sample_request(*sp); });
    } else {
        b.post_due_now(sample_posted, sp);
    }
}

// The frame in flight handed over when the next frame comes (the second byte of a pair mostly),
// then the frame queued as queue_frame() does. Out of line, so the common data write keeps no
// stack frame.
[[gnu::noinline]] void queue_frame_after_flight(PanelBus::State &s, Board &b, uint8_t byte);

// queue_frame_slow() with the panel's common case inline: no frame in the FIFO, the shifter idle
// and the frame time worked out for the configuration, so the frame starts at once and the FIFO
// is empty again (TXE sampled at once). Written while the select is low and with nothing waiting
// on the board, the frame becomes the bus's frame in flight (PanelBus::in_flight()), whose
// delivery is one test at the select's rise; otherwise its delivery is the board's deferred
// instant (queue_frame_slow).
inline void queue_frame(PanelBus::State &s, Board &b, uint8_t byte)
{
    const uint64_t now = b.now();
    if (s.fifo_starts.empty() && s.shifter_free_ns <= now &&
        s.frame_time.config_changes == b.config_changes()) {
        PanelBus &bus = b.spi2();
        if (bus.in_flight_end() != PanelBus::kNoFrame) {
            queue_frame_after_flight(s, b, byte); // the shifter is idle: it is out by now
            return;
        }
        const uint64_t end = now + s.frame_time.ns;
        if (!b.pin_level('B', kCsPin) && b.post_due_now_if_clear(end, sample_posted, &s)) {
            bus.in_flight() = PanelBus::InFlight{end, byte};
            s.shifter_free_ns = end;
            return;
        }
    }
    queue_frame_slow(s, byte);
}

void queue_frame_after_flight(PanelBus::State &s, Board &b, uint8_t byte)
{
    b.deliver_in_flight();
    queue_frame(s, b, byte);
}

PanelBus::State &bus_state(Board &b)
{
    return b.spi2().state();
}

// Each SPI2 call below is its register access after the call's entry (enter(), or the entry and
// the charge of its part of the byte's path). Its short way takes the entry's short way and
// calls nothing more on the panel's common path; whatever else it needs (the board still to be
// made, an interrupt waiting, something falling due in the charge, another instance) goes the
// long way, a call of its own that does the whole of it.

void enable_txe(Board &b, PanelBus::State &s)
{
    s.txeie = true;
    // The request is taken before the writer's next instruction.
    if (s.spe && fifo_level(s, b.now()) <= kTxeLevel) {
        s.stats.txe_requests++;
        b.raise_and_take<SPI2_IRQn>();
    }
}

[[gnu::noinline]] void enable_txe_long(SPI_TypeDef *SPIx)
{
    Board &b = Board::get();
    if (SPIx != SPI2) {
        b.enter();
        return;
    }
    b.enter_charge_cycles(PanelPathCycles::kPost);
    enable_txe(b, bus_state(b));
}

void disable_txe_rest(Board &b, PanelBus::State &s)
{
    // A request sampled from now on finds TXEIE clear and does nothing: a sample still waiting
    // since the data write is withdrawn.
    b.drop_due_now(sample_posted, &s);
    b.charge_cycles(PanelPathCycles::kAfterData);
}

[[gnu::noinline]] void disable_txe_rest_long(Board &b, PanelBus::State &s)
{
    disable_txe_rest(b, s);
}

[[gnu::noinline]] void disable_txe_long(SPI_TypeDef *SPIx)
{
    Board &b = Board::get();
    b.enter();
    if (SPIx != SPI2) {
        return;
    }
    PanelBus::State &s = bus_state(b);
    s.txeie = false;
    disable_txe_rest(b, s);
}

// Data written while SPE is clear waits in the FIFO until the peripheral is enabled. Out of line:
// the firmware's data write compiles the common way only.
[[gnu::noinline]] void hold_data(PanelBus::State &s, uint8_t data)
{
    s.stats.busy_writes++;
    if (s.held.size() < kTxFifoFrames) {
        s.held.push_back(data);
    } else {
        s.stats.bytes_dropped++;
    }
}

void write_data(Board &b, PanelBus::State &s, uint8_t data)
{
    if (!s.spe) {
        hold_data(s, data);
        return;
    }
    queue_frame(s, b, data);
}

[[gnu::noinline]] void transmit_long(SPI_TypeDef *SPIx, uint8_t data)
{
    Board &b = Board::get();
    if (SPIx != SPI2) {
        b.enter();
        return;
    }
    b.enter_charge_cycles(PanelPathCycles::kToData);
    write_data(b, bus_state(b), data);
}

uint32_t txe_flag(Board &b, PanelBus::State &s)
{
    const size_t level = s.spe ? fifo_level(s, b.now()) : s.held.size();
    return level <= kTxeLevel ? 1 : 0;
}

[[gnu::noinline]] uint32_t txe_flag_long(SPI_TypeDef *SPIx)
{
    Board &b = Board::get();
    if (SPIx != SPI2) {
        b.enter();
        return 1;
    }
    b.enter_charge_cycles(PanelPathCycles::kEntry);
    return txe_flag(b, bus_state(b));
}

uint32_t is_enabled(SPI_TypeDef *SPIx)
{
    return (SPIx == SPI2 && spi2_state->spe) ? 1 : 0;
}

[[gnu::noinline]] uint32_t is_enabled_long(SPI_TypeDef *SPIx)
{
    Board::get().enter();
    return is_enabled(SPIx);
}

// The FIFO level register for a writer's look that finds frames queued: the look is charged.
[[gnu::noinline]] uint32_t fifo_level_charged(Board &b, size_t level)
{
    b.charge_cycles(PanelPathCycles::kPoll);
    return level == 1 ? LL_SPI_TX_FIFO_QUARTER_FULL
                      : (level == 2 ? LL_SPI_TX_FIFO_HALF_FULL : LL_SPI_TX_FIFO_FULL);
}

uint32_t fifo_level_register(Board &b, SPI_TypeDef *SPIx)
{
    if (SPIx != SPI2) {
        return LL_SPI_TX_FIFO_EMPTY;
    }
    PanelBus::State &s = *spi2_state;
    const size_t level = s.spe ? fifo_level(s, b.now()) : s.held.size();
    if (level == 0) {
        return LL_SPI_TX_FIFO_EMPTY;
    }
    return fifo_level_charged(b, level);
}

[[gnu::noinline]] uint32_t fifo_level_long(SPI_TypeDef *SPIx)
{
    Board &b = Board::get();
    b.enter();
    return fifo_level_register(b, SPIx);
}

// BSY for a writer's look that finds the shifter still busy: the look is charged.
[[gnu::noinline]] uint32_t busy_charged(Board &b)
{
    b.charge_cycles(PanelPathCycles::kPoll);
    return 1;
}

uint32_t busy_flag(Board &b, SPI_TypeDef *SPIx)
{
    if (SPIx != SPI2) {
        return 0;
    }
    const PanelBus::State &s = *spi2_state;
    if (b.now() >= s.shifter_free_ns || !s.spe) { // mostly the last frame is out
        // The writer flushes before it moves a line: the frame out by now is handed over here,
        // with the lines as they still are, rather than by the pin write that follows (which then
        // has nothing to settle). The chip sees it as at any settle(): at its last bit, with
        // the same levels, before anything else runs.
        if (b.spi2().in_flight_end() <= b.now()) {
            b.deliver_in_flight();
        }
        return 0;
    }
    return busy_charged(b);
}

[[gnu::noinline]] uint32_t busy_flag_long(SPI_TypeDef *SPIx)
{
    Board &b = Board::get();
    b.enter();
    return busy_flag(b, SPIx);
}

} // namespace

void Board::deliver_in_flight()
{
    PanelBus::InFlight &f = spi2_.in_flight();
    const PanelBus::InFlight frame = f;
    f.end = PanelBus::kNoFrame; // what the chip does in the call may write the next frame
    // The clock may have moved past the last bit without stopping: the chip sees that instant.
    const uint64_t now = now_ns_;
    now_ns_ = frame.end;
    PanelBus::Direct &d = spi2_.direct();
    if (d.configurations == gpio_.configurations() && d.device != nullptr) {
        // The select was low at the frame's first bit; both lines read from the output data.
        d.bytes++; // one of the stats' bytes_shifted
        const uint32_t odr = gpio_.odr_;
        constexpr uint32_t kCsBit = 1u << (16 + kCsPin), kDcBit = 1u << (16 + kDcPin);
        d.device->on_spi_byte(frame.byte, (odr & kCsBit) == 0, (odr & kDcBit) != 0);
    } else {
        PanelBus::State &s = spi2_.state();
        deliver(s, frame.byte, false);
        // The direct way for the frames to come, from the configuration deliver() looked at.
        constexpr uint32_t kLines = (1u << (16 + kCsPin)) | (1u << (16 + kDcPin));
        const bool direct = s.device != nullptr && s.routed &&
                            s.routed_for == gpio_.configurations() &&
                            (gpio_.push_pull_ & kLines) == kLines;
        d = PanelBus::Direct{direct ? s.device : nullptr, gpio_.configurations(), d.bytes};
    }
    now_ns_ = now;
}

} // namespace sim

using sim::Board;
using sim::PanelBus;
using sim::PanelPathCycles;

extern "C" {

void LL_SPI_Enable(SPI_TypeDef *SPIx)
{
    Board &b = Board::get();
    b.enter();
    if (SPIx != SPI2) {
        return;
    }
    PanelBus::State &s = sim::bus_state(b);
    s.spe = true;
    b.init_records().write().spi2_enabled = true;
    while (!s.held.empty()) {
        const uint8_t byte = s.held.front();
        s.held.pop_front();
        sim::queue_frame_slow(s, byte);
    }
    if (sim::sample_request(s)) {
        b.take_interrupts();
    }
}

void LL_SPI_EnableIT_TXE(SPI_TypeDef *SPIx)
{
    // A short way is taken only on a board made and reset: so the board is there.
    if (SPIx == SPI2 && Board::enter_charge_if_short(PanelPathCycles::kPost)) {
        sim::enable_txe(*Board::made(), *sim::spi2_state);
        return;
    }
    sim::enable_txe_long(SPIx);
}

void LL_SPI_DisableIT_TXE(SPI_TypeDef *SPIx)
{
    // A short way is taken only on a board made and reset: so the board is there.
    if (SPIx == SPI2 && Board::enter_if_short()) {
        Board *b = Board::made();
        PanelBus::State &s = *sim::spi2_state;
        s.txeie = false;
        // The sample posted by the data write, mostly the only work waiting, withdrawn.
        if (b->drop_due_now_if_first(sim::sample_posted, &s)) {
            if (!Board::charge_if_short(PanelPathCycles::kAfterData)) {
                b->charge_cycles(PanelPathCycles::kAfterData);
            }
            return;
        }
        sim::disable_txe_rest_long(*b, s);
        return;
    }
    sim::disable_txe_long(SPIx);
}

void LL_SPI_TransmitData8(SPI_TypeDef *SPIx, uint8_t TxData)
{
    if (SPIx == SPI2 && Board::enter_charge_if_short(PanelPathCycles::kToData)) {
        sim::write_data(*Board::made(), *sim::spi2_state, TxData);
        return;
    }
    sim::transmit_long(SPIx, TxData);
}

uint32_t LL_SPI_IsActiveFlag_TXE(SPI_TypeDef *SPIx)
{
    if (SPIx == SPI2 && Board::enter_charge_if_short(PanelPathCycles::kEntry)) {
        return sim::txe_flag(*Board::made(), *sim::spi2_state);
    }
    return sim::txe_flag_long(SPIx);
}

uint32_t LL_SPI_IsEnabled(SPI_TypeDef *SPIx)
{
    if (Board::enter_if_short()) {
        return sim::is_enabled(SPIx);
    }
    return sim::is_enabled_long(SPIx);
}

uint32_t LL_SPI_GetTxFIFOLevel(SPI_TypeDef *SPIx)
{
    if (Board::enter_if_short()) {
        return sim::fifo_level_register(*Board::made(), SPIx);
    }
    return sim::fifo_level_long(SPIx);
}

uint32_t LL_SPI_IsActiveFlag_BSY(SPI_TypeDef *SPIx)
{
    if (Board::enter_if_short()) {
        return sim::busy_flag(*Board::made(), SPIx);
    }
    return sim::busy_flag_long(SPIx);
}

HAL_StatusTypeDef HAL_TIM_PWM_Start(TIM_HandleTypeDef *htim, uint32_t Channel)
{
    Board &b = Board::get();
    b.enter();
    size_t index;
    if (htim == nullptr || htim->Instance == nullptr || !sim::channel_index(Channel, &index)) {
        return HAL_ERROR;
    }
    if (htim->State != HAL_TIM_STATE_READY) {
        return HAL_BUSY;
    }
    if (htim->Instance == TIM3) {
        sim::bus_state(b).pwm_started[index] = true;
    }
    return HAL_OK;
}

void HAL_TIM_SetCompare(TIM_HandleTypeDef *htim, uint32_t Channel, uint32_t Compare)
{
    Board &b = Board::get();
    b.enter();
    size_t index;
    if (htim != nullptr && htim->Instance == TIM3 && sim::channel_index(Channel, &index)) {
        // The timer's registers are 16 bits wide.
        sim::bus_state(b).ccr[index] = Compare & 0xFFFFu;
    }
}

uint32_t HAL_TIM_GetCompare(TIM_HandleTypeDef *htim, uint32_t Channel)
{
    Board &b = Board::get();
    b.enter();
    size_t index;
    if (htim != nullptr && htim->Instance == TIM3 && sim::channel_index(Channel, &index)) {
        return sim::bus_state(b).ccr[index];
    }
    return 0;
}

} // extern "C"
