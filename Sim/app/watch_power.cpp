// The watch's power: what the meter reads of the board and of each chip after every loop pass,
// and the `power` section of summary.json.
#include "watch.h"

#include "board/buses/spi_tim.h"
#include "board/buses/usart.h"
#include "main.h"

#include <filesystem>

namespace wristsim {

namespace {

// The tick's wake from a sleep: exception entry and return (12 cycles each on the Cortex-M4)
// and HAL_IncTick: [EST] 30 cycles, on top of the one loop pass that follows it.
constexpr uint64_t kTickHandlerCycles = 30;

} // namespace

// Keeps only the path. start_power() reads it once, when it first creates the meter, so the call
// has to come before that power-on for the rows to land in dir.
void Watch::stream_power(const std::string &dir)
{
    power_csv_ = (std::filesystem::path(dir) / sim::power::PowerMeter::kMinutesFile).string();
}

// Starts or resumes metering at a power-on. The meter itself lives across power-ons, while the
// counters its snapshots compare against begin afresh.
void Watch::start_power()
{
    if (!power_) {
        power_ = std::make_unique<sim::power::PowerMeter>(power_csv_);
    }
    // Clearing core_known makes the next snapshot work out the core's currents even if the
    // configuration count is the same as before.
    power_counters_ = PowerCounters{};
    // The memory chip outlives power-ons and its totals run on. Taking them as the baseline,
    // before the first snapshot, keeps earlier transfers from being charged again.
    power_counters_.eeprom_reads = eeprom_ ? eeprom_->bytes_read() : 0;
    power_counters_.eeprom_writes = eeprom_ ? eeprom_->write_cycles() : 0;
    power_->power_on(power_snapshot());
    board().set_power_observer([this] { power_->observe(power_snapshot()); });
}

// Reads the present state of each fitted part. Standing currents go into state_ma; transfers add
// to running totals of extra mA times nanoseconds. Though const, it moves the mutable counters
// forward, so a second call at the same moment charges nothing twice.
sim::power::Snapshot Watch::power_snapshot() const
{
    namespace pw = sim::power;
    const sim::Board &b = board();
    pw::Snapshot s;
    s.now_ns = b.now();
    // The core's currents depend on the clock setup, so they are worked out again only when the
    // configuration count has moved, not after every pass.
    if (power_counters_.core_config != b.config_changes() || !power_counters_.core_known) {
        power_counters_.core = pw::core_currents(b.rcc());
        power_counters_.core_config = b.config_changes();
        power_counters_.core_known = true;
    }
    s.core = power_counters_.core;
    s.sleep_ns = b.sleep_ns();
    s.idle_ns = b.idle_ns();
    // Falls back to 8 MHz while the firmware's clock variable is zero, which would otherwise
    // divide by zero. At 8 MHz the handler's 30 cycles add 30 * 1e9 / 8e6 = 3750 ns to the cost of
    // one pass.
    const uint64_t hz = SystemCoreClock != 0 ? SystemCoreClock : 8'000'000;
    s.tick_run_ns = b.config().loop_pass_cost_ns + kTickHandlerCycles * 1'000'000'000ULL / hz;

    if (accelerometer_) {
        s.state_ma[pw::accelerometer] =
            pw::accelerometer_ma(accelerometer_->measuring(), accelerometer_->output_data_rate_hz(),
                                 accelerometer_->low_power());
    }
    if (pulse_sensor_) {
        using R = sim::Max30100;
        s.state_ma[pw::pulse_sensor] =
            pw::pulse_sensor_ma(pulse_sensor_->config_register(R::MODE_CONFIG),
                                pulse_sensor_->config_register(R::SPO2_CONFIG),
                                pulse_sensor_->config_register(R::LED_CONFIG));
    }
    // Reset is asked first and so wins over a chip that also reports being asleep.
    if (touch_) {
        const pw::TouchState state = touch_->in_reset() ? pw::TouchState::reset
                                     : touch_->asleep() ? pw::TouchState::standby
                                                        : pw::TouchState::dynamic;
        s.state_ma[pw::touch] = pw::touch_ma(state);
    }
    if (panel_) {
        s.state_ma[pw::panel] = pw::panel_ma(true, panel_->panel().report().sleeping);
        s.state_ma[pw::backlight] = pw::backlight_ma(sim::PanelBus::get().backlight_duty());
    }
    if (bluetooth_) {
        pw::BtState state = pw::BtState::reset;
        switch (bluetooth_->mode()) {
        case sim::Hc05::Mode::off:
            state = pw::BtState::reset;
            break;
        case sim::Hc05::Mode::command:
            state = pw::BtState::command;
            break;
        case sim::Hc05::Mode::data:
            state = bluetooth_->connected() ? pw::BtState::connected : pw::BtState::discoverable;
            break;
        }
        s.state_ma[pw::bluetooth] = pw::bluetooth_ma(state);
        // Each character the watch sent while a phone was connected went over the air.
        const uint64_t sent = sim::SerialPort::get().stats().bytes_sent;
        // Only characters new since the last snapshot count: 10 of them at a byte_ns() of
        // 1,000,000 add 10,000,000 ns times the current above the connected level. The link state
        // at this snapshot decides for the whole batch.
        if (sent > power_counters_.bt_bytes) {
            if (state == pw::BtState::connected) {
                power_counters_.bt_activity +=
                    static_cast<double>(sent - power_counters_.bt_bytes) *
                    static_cast<double>(bluetooth_->byte_ns()) *
                    (pw::kBtSendingMa - pw::kBtConnectedMa);
            }
            // Moved on without a connection too, or characters sent then would be charged once a
            // phone connects.
            power_counters_.bt_bytes = sent;
        }
        s.bluetooth_activity = power_counters_.bt_activity;
    }
    if (eeprom_) {
        // Standby flows throughout, so the reads and writes below add only their excess over it.
        s.state_ma[pw::eeprom] = pw::kEepromStandbyMa;
        const uint64_t reads = eeprom_->bytes_read(), writes = eeprom_->write_cycles();
        // Reads are charged by bus time: bytes times bits per byte times the present bit time of
        // I2C1.
        if (reads > power_counters_.eeprom_reads) {
            power_counters_.eeprom_activity +=
                static_cast<double>((reads - power_counters_.eeprom_reads) * pw::kI2cBitsPerByte *
                                    b.i2c_bit_ns(I2C1)) *
                (pw::kEepromReadMa - pw::kEepromStandbyMa);
            power_counters_.eeprom_reads = reads;
        }
        // Writes are charged by the chip's own programming time, one write_cycle_ns() for each
        // cycle, not by the bytes sent.
        if (writes > power_counters_.eeprom_writes) {
            power_counters_.eeprom_activity +=
                static_cast<double>((writes - power_counters_.eeprom_writes) *
                                    eeprom_->write_cycle_ns()) *
                (pw::kEepromWriteMa - pw::kEepromStandbyMa);
            power_counters_.eeprom_writes = writes;
        }
        s.eeprom_activity = power_counters_.eeprom_activity;
    }
    if (charger_) {
        s.state_ma[pw::charger] = pw::kChargerMa;
    }
    return s;
}

// Takes a fresh snapshot, so the figures reach up to now and not just to the last loop pass.
// Without a meter the section is an empty object.
nlohmann::ordered_json Watch::power_summary() const
{
    if (!power_) {
        return nlohmann::ordered_json::object();
    }
    return power_->summary(power_snapshot(), scenario_.battery_capacity_mah, App_IdleName());
}

// Hands the meter a last snapshot for the stretch since the latest pass; does nothing if power was
// never started.
void Watch::finish_power() const
{
    if (power_) {
        power_->finish(power_snapshot());
    }
}

} // namespace wristsim
