/*
 * Computes each part's current in mA from its state, and integrates those currents over virtual
 * time into charge in mA x ns. The free functions map clocks, register values or chip states to a
 * current through the figure tables; the meter takes their results from snapshots. Observing a
 * snapshot charges the time since the previous one at the previous one's state, adds the charge to
 * the running totals and spreads it over the minute rows. The snapshot counters restart at a board
 * reset, so power_on() has to come between the last snapshot before the reset and the first one
 * after it. finish() closes the CSV, while summary() only reads the totals.
 */
#include "power_model.h"

#include "board/board.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace sim::power {

namespace {

// Divides a charge in mA x ns into mAh: 10 mA over half an hour is 1.8e13 mA x ns, or 5 mAh.
constexpr double kNsPerHour = 3600.0 * 1e9;
constexpr uint64_t kTickNs = 1'000'000; // the 1 ms SysTick that ends every sleep

// [DS] Table 38, the clocks the firmware opens (RCC_GATE_* of Platform/Inc).
constexpr std::array<PeripheralFigure, 12> kPeripheralFigures{{
    {RCC_GATE_DMA1, Bus::ahb, 7.6},
    {RCC_GATE_GPIOA, Bus::ahb, 10.0},
    {RCC_GATE_GPIOB, Bus::ahb, 10.3},
    {RCC_GATE_ADC12, Bus::ahb, 17.3},
    {RCC_GATE_TIM3, Bus::apb1, 38.8},
    {RCC_GATE_SPI2, Bus::apb1, 40.4},
    {RCC_GATE_USART2, Bus::apb1, 41.9},
    {RCC_GATE_I2C1, Bus::apb1, 10.5},
    {RCC_GATE_I2C2, Bus::apb1, 10.4},
    {RCC_GATE_PWR, Bus::apb1, 5.7},
    {RCC_GATE_SYSCFG, Bus::apb2, 7.3},
    {RCC_GATE_USART1, Bus::apb2, 23.3},
}};

// Linear between the rows of a table sorted by its key; clamped at both ends.
template <class Row, class Key, class Value>
double interpolate(const Row *rows, size_t n, double x, Key key, Value value)
{
    // The table needs at least one row, since both ends are read without looking at n.
    if (x <= key(rows[0])) {
        return value(rows[0]);
    }
    for (size_t i = 1; i < n; i++) {
        if (x <= key(rows[i])) {
            const double x0 = key(rows[i - 1]), x1 = key(rows[i]);
            // x lies above x0 and at or below x1 here, so the divisor is positive. Core run
            // current at 24 MHz: f = (24 - 8) / (48 - 8) = 0.4, giving 3.5 + 0.4 x 15.4 = 9.66 mA.
            const double f = (x - x0) / (x1 - x0);
            return value(rows[i - 1]) + f * (value(rows[i]) - value(rows[i - 1]));
        }
    }
    return value(rows[n - 1]);
}

bool gate_open(const RccState &rcc, uint32_t gate)
{
    // A gate that has no entry in the map counts as closed.
    const auto it = rcc.gates.find(gate);
    return it != rcc.gates.end() && it->second;
}

} // namespace

CoreCurrents core_currents(const RccState &rcc)
{
    const double hz = rcc.sysclk_hz();
    CoreCurrents c;
    c.run_ma = interpolate(
        kCoreFigures.data(), kCoreFigures.size(), hz,
        [](const CoreFigure &f) { return double(f.hz); },
        [](const CoreFigure &f) { return f.run_ma; });
    c.sleep_ma = interpolate(
        kCoreFigures.data(), kCoreFigures.size(), hz,
        [](const CoreFigure &f) { return double(f.hz); },
        [](const CoreFigure &f) { return f.sleep_ma; });
    // The peripherals keep their clocks in Sleep, so their share is the same in both modes.
    const double ahb_mhz = rcc.hclk_hz() / 1e6, apb1_mhz = rcc.pclk1_hz() / 1e6,
                 apb2_mhz = rcc.pclk2_hz() / 1e6;
    // From here to the bridges the sum is in uA; it becomes mA when it is added to the core's
    // figures.
    double ua = kBusMatrixUaPerMhz * ahb_mhz;
    bool apb1 = false, apb2 = false;
    for (const PeripheralFigure &p : kPeripheralFigures) {
        if (!gate_open(rcc, p.gate)) {
            continue;
        }
        // Each figure is per MHz of the peripheral's own bus: USART1 with APB2 at 64 MHz adds 23.3
        // x 64 = 1491 uA.
        const double mhz = p.bus == Bus::ahb ? ahb_mhz : p.bus == Bus::apb1 ? apb1_mhz : apb2_mhz;
        ua += p.ua_per_mhz * mhz;
        apb1 = apb1 || p.bus == Bus::apb1;
        apb2 = apb2 || p.bus == Bus::apb2;
    }
    // A bridge is charged once, however many peripherals behind it are clocked, and not at all
    // when none is.
    ua += apb1 ? kApb1BridgeUaPerMhz * apb1_mhz : 0.0;
    ua += apb2 ? kApb2BridgeUaPerMhz * apb2_mhz : 0.0;
    const double fixed = (rcc.pll_on ? kIddaPllMa : kIddaHsiMa) + kLsiRtcMa;
    c.run_ma += ua / 1000.0 + fixed;
    c.sleep_ma += ua / 1000.0 + fixed;
    return c;
}

// Converts the table's uA at 2.5 V to mA on the watch's rail: 50 Hz in normal power gives 90 x
// 1.17 / 1000 = 0.105 mA. Rates outside the table take its first or last row.
double accelerometer_ma(bool measuring, double rate_hz, bool low_power)
{
    if (!measuring) {
        return kAccelStandbyMa;
    }
    const double ua = interpolate(
        kAccelFigures.data(), kAccelFigures.size(), rate_hz,
        [](const AccelFigure &f) { return f.hz; },
        [low_power](const AccelFigure &f) { return low_power ? f.low_power_ua : f.normal_ua; });
    return ua * kAccelRailScale / 1000.0;
}

// Adds the chip's supply current to its average LED current, both driven by the duty (sample rate
// x pulse width). With mode 0x02, SPO2_CONFIG 0x00 and LED_CONFIG 0x03, the duty is 50 x 200e-6 =
// 0.01 and the IR current 11.0 mA, exactly the reference row: 0.608 + 0.256 = 0.864 mA.
double pulse_sensor_ma(uint8_t mode_config, uint8_t spo2_config, uint8_t led_config)
{
    constexpr uint8_t kShutdown = 0x80, kModeMask = 0x07, kModeHr = 0x02, kModeSpo2 = 0x03;
    static constexpr std::array<double, 8> kRates{50, 100, 167, 200, 400, 600, 800, 1000};
    const uint8_t mode = mode_config & kModeMask;
    if ((mode_config & kShutdown) != 0 || (mode != kModeHr && mode != kModeSpo2)) {
        return kPulseShutdownMa;
    }
    // The masks keep both indices inside their tables: three bits for eight rates, two bits for
    // four widths.
    const double rate = kRates[(spo2_config >> 2) & 0x07];
    const double width = kPulseWidthS[spo2_config & 0x03];
    const double duty = rate * width;
    const double ir_ma = kLedCodeMa[led_config & 0x0F];
    const double red_ma = kLedCodeMa[(led_config >> 4) & 0x0F];
    const double duty_scale = duty / kLedTableDuty;
    if (mode == kModeHr) {
        // The base figure belongs to the reference duty, which is also the smallest one
        // selectable, so the slope term only adds to it.
        const double vdd = kPulseVddHrBaseMa + kPulseVddHrPerDuty * (duty - kLedTableDuty);
        return vdd + kLedHrMa * duty_scale * ir_ma / kLedTableCodeMa;
    }
    const double vdd = kPulseVddSpo2BaseMa + kPulseVddSpo2PerDuty * (duty - kLedTableDuty);
    // The reference figure covers both LEDs at 11.0 mA, hence the sum of the two currents over
    // twice that value.
    return vdd + kLedSpo2Ma * duty_scale * (ir_ma + red_ma) / (2 * kLedTableCodeMa);
}

double touch_ma(TouchState state)
{
    switch (state) {
    case TouchState::absent:
        return 0.0;
    case TouchState::reset:
        return kTouchResetMa;
    case TouchState::standby:
        return kTouchStandbyMa;
    case TouchState::dynamic:
        return kTouchDynamicMa;
    }
    return 0.0;
}

double panel_ma(bool present, bool sleeping)
{
    if (!present) {
        return 0.0;
    }
    return sleeping ? kPanelSleepMa : kPanelOnMa;
}

// A duty outside 0..1 counts as fully off or fully on.
double backlight_ma(double duty)
{
    return std::clamp(duty, 0.0, 1.0) * kBacklightFullMa;
}

double bluetooth_ma(BtState state)
{
    switch (state) {
    case BtState::absent:
        return 0.0;
    case BtState::reset:
        return kBtResetMa;
    case BtState::command:
        return kBtCommandMa;
    case BtState::discoverable:
        return kBtDiscoverableMa;
    case BtState::connected:
        return kBtConnectedMa;
    }
    return 0.0;
}

PowerMeter::PowerMeter(const std::string &minutes_csv) : minutes_path_(minutes_csv)
{
    // With no path the stream stays closed, and that is what add_to_minutes() and finish() test to
    // skip the rows.
    if (minutes_path_.empty()) {
        return;
    }
    minutes_.open(minutes_path_, std::ios::binary | std::ios::trunc);
    if (!minutes_) {
        throw std::runtime_error("cannot write " + minutes_path_);
    }
    minutes_ << "from,to";
    for (const char *name : kPartNames) {
        minutes_ << ',' << name;
    }
    minutes_ << ",total\n";
}

void PowerMeter::power_on(const Snapshot &first)
{
    if (started_) {
        // Keeps run time growing across resets: if the last snapshot was at 90 s, an instant 5 s
        // into the new power-on is 95 s. Time between that last snapshot and the reset is not
        // metered, so observe the final state before calling this.
        base_ns_ += last_.now_ns;
    }
    started_ = true;
    last_ = first;
}

PowerMeter::Charges PowerMeter::interval(const Snapshot &s) const
{
    Charges c{};
    if (s.now_ns <= last_.now_ns) {
        return c;
    }
    const double dt = static_cast<double>(s.now_ns - last_.now_ns);
    // Capped at the interval's length, so the sleeping share can't exceed the time there was.
    const uint64_t slept = std::min(s.sleep_ns - last_.sleep_ns, s.now_ns - last_.now_ns);
    // Each millisecond of sleep the tick wakes the core for its handler and one loop pass.
    const double woken =
        std::min<double>(static_cast<double>(slept), static_cast<double>(slept / kTickNs) *
                                                         static_cast<double>(last_.tick_run_ns));
    // Only whole ticks wake the core. With 5.5 ms slept in a 10 ms interval and 20 us per wake, 5
    // ticks give 0.1 ms awake, so 5.4 ms is charged at the sleep current and 4.6 ms at the run
    // current.
    const double asleep = static_cast<double>(slept) - woken;
    c[processor] = last_.core.run_ma * (dt - asleep) + last_.core.sleep_ma * asleep;
    // Relies on the processor being the first enumerator; its entry in state_ma is not read.
    for (int p = accelerometer; p < kParts; p++) {
        c[p] = last_.state_ma[p] * dt;
    }
    // The counters already hold mA x ns, so their growth is added without multiplying by time.
    c[bluetooth] += s.bluetooth_activity - last_.bluetooth_activity;
    c[eeprom] += s.eeprom_activity - last_.eeprom_activity;
    return c;
}

void PowerMeter::observe(const Snapshot &s)
{
    // The first snapshot only sets the baseline; nothing is charged for it.
    if (!started_) {
        power_on(s);
        return;
    }
    const Charges c = interval(s);
    for (int p = 0; p < kParts; p++) {
        charge_[p] += c[p];
    }
    if (s.now_ns > last_.now_ns) {
        elapsed_ns_ += s.now_ns - last_.now_ns;
        idle_total_ns_ += s.idle_ns - last_.idle_ns;
        sleep_total_ns_ += s.sleep_ns - last_.sleep_ns;
        add_to_minutes(base_ns_ + last_.now_ns, base_ns_ + s.now_ns, c);
    }
    last_ = s;
}

void PowerMeter::add_to_minutes(uint64_t from_ns, uint64_t to_ns, const Charges &c)
{
    if (!minutes_.is_open()) {
        return;
    }
    // Spread over the minutes the interval covers, in proportion to the time in each.
    const double span = static_cast<double>(to_ns - from_ns);
    // An interval from 50 s to 130 s gives 10/80 of its charge to the first minute, 60/80 to the
    // second and 10/80 to the third, writing two rows and leaving the third open. Intervals must
    // follow one another, so that t starts inside the open minute.
    uint64_t t = from_ns;
    while (t < to_ns) {
        const uint64_t minute_end = minute_from_ns_ + kMinuteNs;
        const uint64_t upto = std::min(to_ns, minute_end);
        const double share = static_cast<double>(upto - t) / span;
        for (int p = 0; p < kParts; p++) {
            minute_[p] += c[p] * share;
        }
        t = upto;
        // A minute is written as soon as it is full, so a run that ends exactly on the boundary
        // leaves finish() no empty row to write.
        if (t == minute_end) {
            write_row(minute_end);
        }
    }
}

// end_ns must lie after the open row's start, or the mean divides by zero; both callers see to
// that.
void PowerMeter::write_row(uint64_t end_ns)
{
    // The mean of each part over the time the row covers.
    const double ns = static_cast<double>(end_ns - minute_from_ns_);
    char text[64];
    std::snprintf(text, sizeof text, "%.3f,%.3f", minute_from_ns_ / 1e9, end_ns / 1e9);
    minutes_ << text;
    double total = 0;
    for (int p = 0; p < kParts; p++) {
        const double ma = minute_[p] / ns;
        // Summed before rounding, so the total can differ in its last digit from the sum of the
        // printed columns.
        total += ma;
        std::snprintf(text, sizeof text, ",%.4f", ma);
        minutes_ << text;
    }
    std::snprintf(text, sizeof text, ",%.4f\n", total);
    minutes_ << text;
    minute_from_ns_ = end_ns;
    minute_ = {};
}

void PowerMeter::finish(const Snapshot &s)
{
    observe(s);
    if (!minutes_.is_open()) {
        return;
    }
    const uint64_t now = base_ns_ + last_.now_ns;
    if (now > minute_from_ns_) {
        write_row(now); // the partial minute
    }
    // Buffered rows may fail only when flushed, and a stream keeps its error state, so this one
    // check also catches earlier failed writes.
    minutes_.flush();
    if (!minutes_) {
        throw std::runtime_error("cannot write " + minutes_path_);
    }
}

nlohmann::ordered_json PowerMeter::summary(const Snapshot &s, double capacity_mah,
                                           const std::string &idle_choice) const
{
    // Works on copies, so a summary can be taken in mid-run without changing the meter.
    Charges charge = charge_;
    uint64_t elapsed = elapsed_ns_, idle = idle_total_ns_, slept = sleep_total_ns_;
    // The rest since the last pass, as observe() would add it: the activity of a zero-length
    // rest counts too.
    if (started_) {
        const Charges rest = interval(s);
        for (int p = 0; p < kParts; p++) {
            charge[p] += rest[p];
        }
        if (s.now_ns > last_.now_ns) {
            elapsed += s.now_ns - last_.now_ns;
            idle += s.idle_ns - last_.idle_ns;
            slept += s.sleep_ns - last_.sleep_ns;
        }
    }
    nlohmann::ordered_json j;
    j["idle"] = idle_choice;
    nlohmann::ordered_json parts;
    double total_ma = 0, total_charge = 0;
    for (int p = 0; p < kParts; p++) {
        const double ma = elapsed > 0 ? charge[p] / static_cast<double>(elapsed) : 0.0;
        parts[kPartNames[p]] = {{"mean_ma", ma}};
        total_ma += ma;
        total_charge += charge[p];
    }
    j["parts"] = parts;
    j["total_ma"] = total_ma;
    j["mah"] = total_charge / kNsPerHour;
    j["battery"] = {{"capacity_mah", capacity_mah}};
    // 0 stands for no current drawn or nothing metered yet.
    j["battery_life_hours"] = total_ma > 0 ? capacity_mah / total_ma : 0.0;
    // Where the core's time went: passes that did work and handlers (busy), passes that found
    // nothing to do (idle: polled through, or slept through after __WFI).
    const double span = elapsed > 0 ? static_cast<double>(elapsed) : 1.0;
    // Busy and idle add up to 1; sleep is a part of idle, not a third share.
    j["core"] = {{"busy_share", 1.0 - static_cast<double>(idle) / span},
                 {"idle_share", static_cast<double>(idle) / span},
                 {"sleep_share", static_cast<double>(slept) / span}};
    return j;
}

} // namespace sim::power
