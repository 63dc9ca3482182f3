// GPIO ports A and B and the EXTI controller behind them: pin modes, pulls and output data, the
// levels that device models drive, and the edges that raise the external interrupt lines.
#include "gpio.h"

#include "board/board.h"

namespace sim {
namespace {

constexpr uint32_t kModeMask = 0x3u;
constexpr uint32_t kOpenDrainBit = 0x10u;
constexpr uint32_t kExtiModeBit = 0x10000000u;
constexpr uint32_t kExtiInterruptBit = 0x00010000u;
constexpr uint32_t kRisingBit = 0x00100000u;
constexpr uint32_t kFallingBit = 0x00200000u;
constexpr uint32_t kModerAnalog = 3;

bool port_of(GPIO_TypeDef *gpio, char *port)
{
    if (gpio == GPIOA) {
        *port = 'A';
        return true;
    }
    if (gpio == GPIOB) {
        *port = 'B';
        return true;
    }
    return false;
}

IRQn_Type exti_irq(int line)
{
    static const IRQn_Type low[5] = {EXTI0_IRQn, EXTI1_IRQn, EXTI2_TSC_IRQn, EXTI3_IRQn,
                                     EXTI4_IRQn};
    if (line < 5) {
        return low[line];
    }
    return line < 10 ? EXTI9_5_IRQn : EXTI15_10_IRQn;
}

constexpr int kRtcAlarmLine = 17;

// Several pins at once, lowest pin first as the set bits of the mask. Kept out of line so that
// the one-pin write of the panel's lines stays a short function.
[[gnu::noinline]] void write_pins(Board &b, char port, uint32_t mask, bool level)
{
    for (; mask != 0; mask &= mask - 1) {
        b.gpio_write(port, __builtin_ctz(mask), level);
    }
}

} // namespace

void Gpio::reset()
{
    pins_.fill(PinState{});
    odr_ = 0;
    // The debug port's pins leave reset in their alternate function with the SWJ pulls.
    auto debug_pin = [this](char port, int pin, uint32_t pull) {
        PinState &p = pin_mut(port, pin);
        p.moder = 2;
        p.pull = pull;
    };
    debug_pin('A', 13, GPIO_PULLUP);
    debug_pin('A', 14, GPIO_PULLDOWN);
    debug_pin('A', 15, GPIO_PULLUP);
    debug_pin('B', 3, GPIO_NOPULL);
    debug_pin('B', 4, GPIO_PULLUP);
    pin_mut('A', 13).speed = GPIO_SPEED_FREQ_HIGH;
    for (auto &watcher : watchers_) {
        watcher = nullptr;
    }
    std::fill(std::begin(exticr_), std::end(exticr_), uint8_t{0});
    for (int line = 0; line < 16; line++) {
        update_listened(line);
    }
    exti_imr_ = exti_rtsr_ = exti_ftsr_ = exti_pr_ = 0;
    exti_served_.clear();
    refresh_quiet();
}

void Gpio::update_listened(int line)
{
    for (int port = 0; port < 2; port++) {
        const int bit = port * kPinsPerPort + line;
        const bool listened =
            watchers_[static_cast<size_t>(bit)] != nullptr || exticr_[line] == port;
        listened_ = listened ? (listened_ | (1u << bit)) : (listened_ & ~(1u << bit));
    }
}

void Gpio::refresh_quiet()
{
    configurations_++;
    push_pull_ = 0;
    for (size_t bit = 0; bit < pins_.size(); bit++) {
        const PinState &p = pins_[bit];
        if (p.moder == 1 && !p.open_drain) {
            push_pull_ |= 1u << bit;
        }
    }
    loud_ = ~(push_pull_ & ~listened_);
}

bool Gpio::exti_pending(int line) const
{
    return line >= 0 && line < 32 && ((exti_pr_ >> line) & 1u) != 0;
}

void Gpio::exti_line_rises(int line)
{
    if (((exti_rtsr_ >> line) & 1u) != 0) {
        exti_edge(line);
    }
}

void Gpio::exti_edge(int line)
{
    const uint32_t bit = 1u << line;
    if ((exti_imr_ & bit) == 0) {
        return;
    }
    exti_pr_ |= bit;
    if (line < 16) {
        board_.set_pending(exti_irq(line));
    } else if (line == kRtcAlarmLine) {
        board_.set_pending(RTC_Alarm_IRQn);
    }
}

void Gpio::pin_changed(char port, int pin, bool before)
{
    const bool after = input(port, pin);
    if (before != after) {
        level_changed(port, pin, after);
    }
}

void Gpio::level_changed(char port, int pin, bool after)
{
    const std::function<void(bool)> &watcher = watchers_[port_index(port) * kPinsPerPort + pin];
    if (watcher) {
        watcher(after);
    }
    if (exticr_[pin] != port_index(port)) {
        return;
    }
    const uint32_t bit = 1u << pin;
    if ((after && (exti_rtsr_ & bit) != 0) || (!after && (exti_ftsr_ & bit) != 0)) {
        exti_edge(pin);
    }
}

void Gpio::exti_configure(int line, bool interrupt, bool rising, bool falling)
{
    const uint32_t bit = 1u << line;
    exti_imr_ = interrupt ? (exti_imr_ | bit) : (exti_imr_ & ~bit);
    exti_rtsr_ = rising ? (exti_rtsr_ | bit) : (exti_rtsr_ & ~bit);
    exti_ftsr_ = falling ? (exti_ftsr_ | bit) : (exti_ftsr_ & ~bit);
}

uint32_t Gpio::exti_take_pending(uint32_t lines)
{
    const uint32_t was = exti_pr_ & lines;
    exti_pr_ &= ~lines;
    return was;
}

void Gpio::note_exti_served(uint32_t lines)
{
    for (int line = 0; line < 16; line++) {
        if ((lines & (1u << line)) != 0) {
            exti_served_.push_back(line);
        }
    }
}

void Gpio::configure(char port, int pin, const PinState &next, bool exti_mode)
{
    board_.settle(); // a frame finished on the bus is read with the pins as they were
    const bool before = input(port, pin);
    PinState &p = pin_mut(port, pin);
    const bool driven = p.external_driven, level = p.external_level;
    const bool rising = p.exti_rising, falling = p.exti_falling, irq = p.exti_interrupt;
    p = next;
    p.external_driven = driven;
    p.external_level = level;
    if (exti_mode) {
        // The line now listens to this port; the other port's pin of that number lets go of it.
        exticr_[pin] = static_cast<uint8_t>(port_index(port));
        update_listened(pin);
        PinState &other = pins_[static_cast<size_t>((1 - port_index(port)) * kPinsPerPort + pin)];
        other.exti_rising = other.exti_falling = other.exti_interrupt = false;
        exti_configure(pin, p.exti_interrupt, p.exti_rising, p.exti_falling);
    } else {
        p.exti_rising = rising;
        p.exti_falling = falling;
        p.exti_interrupt = irq;
    }
    refresh_quiet();
    pin_changed(port, pin, before);
}

void Gpio::write_through(char port, int pin, bool level)
{
    const bool before = input(port, pin);
    set_output_data(port, pin, level);
    pin_changed(port, pin, before);
}

void Gpio::toggle(char port, int pin)
{
    board_.gpio_write(port, pin, !output_data(port, pin));
}

void Gpio::watch(char port, int pin, std::function<void(bool)> fn)
{
    watchers_[port_index(port) * kPinsPerPort + (pin & 15)] = std::move(fn);
    update_listened(pin & 15);
    refresh_quiet();
}

void Gpio::drive(char port, int pin, bool level)
{
    board_.settle();
    const bool before = input(port, pin);
    PinState &p = pin_mut(port, pin);
    p.external_driven = true;
    p.external_level = level;
    pin_changed(port, pin & 15, before);
}

void Gpio::release(char port, int pin)
{
    board_.settle();
    const bool before = input(port, pin);
    pin_mut(port, pin).external_driven = false;
    pin_changed(port, pin & 15, before);
}

void Board::write_quiet_pins_settled(uint32_t next)
{
    settle(); // a frame finished on the bus is read with the pins as they were
    gpio_.odr_ = next;
}

} // namespace sim

using sim::Board;

extern "C" {

void HAL_GPIO_Init(GPIO_TypeDef *GPIOx, GPIO_InitTypeDef *GPIO_Init)
{
    Board &b = Board::get();
    b.enter();
    char port;
    if (GPIO_Init == nullptr || !sim::port_of(GPIOx, &port)) {
        return;
    }
    for (int pin = 0; pin < 16; pin++) {
        if ((GPIO_Init->Pin & (1u << pin)) == 0) {
            continue;
        }
        sim::PinState next = b.pin(port, pin);
        const uint32_t mode = GPIO_Init->Mode;
        next.moder = mode & sim::kModeMask;
        if (next.moder == 1 || next.moder == 2) {
            next.speed = GPIO_Init->Speed;
            next.open_drain = (mode & sim::kOpenDrainBit) != 0;
        }
        if (next.moder != sim::kModerAnalog) {
            next.pull = GPIO_Init->Pull;
        }
        if (next.moder == 2) {
            next.alternate = GPIO_Init->Alternate;
        }
        const bool exti = (mode & sim::kExtiModeBit) != 0;
        if (exti) {
            next.exti_interrupt = (mode & sim::kExtiInterruptBit) != 0;
            next.exti_rising = (mode & sim::kRisingBit) != 0;
            next.exti_falling = (mode & sim::kFallingBit) != 0;
        }
        b.gpio().configure(port, pin, next, exti);
    }
}

ErrorStatus LL_GPIO_Init(GPIO_TypeDef *GPIOx, LL_GPIO_InitTypeDef *GPIO_InitStruct)
{
    Board &b = Board::get();
    b.enter();
    char port;
    if (GPIO_InitStruct == nullptr || !sim::port_of(GPIOx, &port)) {
        return ERROR;
    }
    for (int pin = 0; pin < 16; pin++) {
        if ((GPIO_InitStruct->Pin & (1u << pin)) == 0) {
            continue;
        }
        sim::PinState next = b.pin(port, pin);
        next.moder = GPIO_InitStruct->Mode & sim::kModeMask;
        if (next.moder == 1 || next.moder == 2) {
            next.speed = GPIO_InitStruct->Speed;
            next.open_drain = GPIO_InitStruct->OutputType == LL_GPIO_OUTPUT_OPENDRAIN;
        }
        next.pull = GPIO_InitStruct->Pull;
        if (next.moder == 2) {
            next.alternate = GPIO_InitStruct->Alternate;
        }
        b.gpio().configure(port, pin, next, false);
    }
    return SUCCESS;
}

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin)
{
    Board &b = Board::get();
    b.enter();
    char port;
    if (!sim::port_of(GPIOx, &port)) {
        return GPIO_PIN_RESET;
    }
    for (int pin = 0; pin < 16; pin++) {
        if ((GPIO_Pin & (1u << pin)) != 0 && b.gpio().input(port, pin)) {
            return GPIO_PIN_SET;
        }
    }
    return GPIO_PIN_RESET;
}

} // extern "C"

namespace {

// HAL_GPIO_WritePin's every case, the quiet one-pin write included.
[[gnu::noinline]] void write_pin_full(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin,
                                      GPIO_PinState PinState)
{
    Board &b = Board::get();
    b.enter();
    char port;
    if (!sim::port_of(GPIOx, &port)) {
        return;
    }
    const bool level = PinState != GPIO_PIN_RESET;
    if (GPIO_Pin != 0 && (GPIO_Pin & (GPIO_Pin - 1)) == 0) {
        b.gpio_write(port, __builtin_ctz(GPIO_Pin), level); // one pin: the panel's lines
        return;
    }
    sim::write_pins(b, port, GPIO_Pin, level);
}

} // namespace

extern "C" {

// The panel's lines change several times a pixel. Their write's common way is a few tests and a
// store, which the linked programs' optimisation compiles into each of the firmware's callers with
// the port, pin and level known (left to its size limits it is not, as the whole program's growth
// limit is reached first); the ordinary definition stays for every other link. The compiler's
// note that an external function might not be inlinable is expected here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
[[gnu::always_inline]] void HAL_GPIO_WritePin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin,
                                              GPIO_PinState PinState)
{
    const uint32_t pins = __builtin_expect(GPIOx == GPIOB, 1)
                              ? uint32_t{GPIO_Pin} << 16
                              : (GPIOx == GPIOA ? uint32_t{GPIO_Pin} : 0);
    if (!Board::write_quiet_pins(pins, PinState != GPIO_PIN_RESET)) {
        write_pin_full(GPIOx, GPIO_Pin, PinState);
    }
}
#pragma GCC diagnostic pop

void HAL_GPIO_TogglePin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin)
{
    Board &b = Board::get();
    b.enter();
    char port;
    if (!sim::port_of(GPIOx, &port)) {
        return;
    }
    for (int pin = 0; pin < 16; pin++) {
        if ((GPIO_Pin & (1u << pin)) != 0) {
            b.gpio().toggle(port, pin);
        }
    }
}

void HAL_GPIO_EXTI_IRQHandler(uint16_t GPIO_Pin)
{
    Board &b = Board::get();
    b.enter();
    const uint32_t was = b.gpio().exti_take_pending(GPIO_Pin);
    if (was != 0) {
        b.gpio().note_exti_served(was);
        HAL_GPIO_EXTI_Callback(GPIO_Pin);
    }
}

} // extern "C"
