/*
 * Turns a scenario into a running simulated watch: it builds the device models, wires them to the
 * one shared board, lets the firmware run in virtual time and writes down what happened. The
 * constructor makes what lasts across power cycles (signal sources, phone log, Bluetooth module,
 * EEPROM), while power_on() resets the board and has attach_devices() build the remaining chips
 * and connect everything. run_for() powers on when needed and then runs the board, whose events
 * call back to sample the heart-rate trace. The summary sets the firmware's global variables
 * beside the sources' true values. Because the board outlives a Watch, the destructor has to take
 * back the callbacks and pointers left there.
 */
#include "watch.h"

#include "ADXL345.h"
#include "Display.h"
#include "MAX30100.h"
#include "board/heap_count.h"
#include "board/buses/spi_tim.h"
#include "accel_csv.h"
#include "ppg_csv.h"
#include "board/buses/usart.h"
#include "board/wiring.h"

#include <algorithm>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace wristsim {

// The board as a device model sees it: virtual time, one-shot events and the pin its interrupt
// line is wired to.
class Watch::BoardEnv : public sim::DeviceEnv {
  public:
    explicit BoardEnv(sim::BoardPin line) : port_(line.port), pin_(line.pin) {}
    uint64_t now_ns() override { return sim::Board::get().now(); }
    const uint64_t *clock() const override { return sim::Board::get().clock(); }
    // `at_ns` is a point on the board's clock, not a delay: an event 5 ms from now needs now_ns()
    // + 5000000.
    EventId schedule(uint64_t at_ns, std::function<void()> fn) override
    {
        return sim::Board::get().schedule(at_ns, std::move(fn));
    }
    void cancel(EventId id) override { sim::Board::get().cancel(id); }
    EventId reschedule(EventId id, uint64_t at_ns) override
    {
        return sim::Board::get().reschedule(id, at_ns);
    }
    void set_line(bool level) override { sim::Board::get().drive_pin(port_, pin_, level); }

  private:
    char port_;
    int pin_;
};

namespace {

using sim::kWiring;
// The chips answer at the addresses the board wires them for.
static_assert(kWiring.accelerometer.address7 == sim::Adxl345::kAddress);
static_assert(kWiring.pulse_sensor.address7 == sim::Max30100::kAddress);
static_assert(kWiring.charger.address7 == sim::Charger::kAddress);
static_assert(kWiring.touch.address7 == sim::Cst816t::kAddress);
// The EEPROM answers at a run of addresses, so both the first address and the count must agree
// with the wiring; attach_chip() walks that same run.
static_assert(kWiring.eeprom.address7 == sim::EepromChip::kFirstAddress &&
              kWiring.eeprom.addresses == sim::EepromChip::kAddresses);

// A recording takes precedence: with a CSV file the profile, level, amplitude, noise, motion and
// seed of the section have no effect. The reference rate in turn is used only with a recording.
std::unique_ptr<sim::PpgSource> make_ppg_source(const PulseSensorSection &p)
{
    if (!p.csv.empty()) {
        return std::make_unique<sim::CsvPpgSource>(sim::read_ppg_csv_file(p.csv), p.ref_bpm);
    }
    sim::PulseConfig config;
    // Leaves only the scenario's points in the profile, whatever a fresh PulseConfig holds.
    config.profile.clear();
    for (const HeartRatePoint &point : p.heart_rate) {
        config.profile.push_back({point.at_ns, point.bpm});
    }
    config.dc_level = p.dc_level;
    config.pulse_amplitude = p.pulse_amplitude;
    config.noise = p.noise;
    config.seed = p.seed;
    for (const MotionWindow &m : p.motion) {
        config.motion.push_back({m.from_ns, m.to_ns, m.amplitude, m.frequency});
    }
    return std::make_unique<sim::SyntheticPulse>(config);
}

// Chooses as make_ppg_source() does: a CSV file replaces the synthetic wearer, and `steps_true`
// counts only with the file. Rest adds no segment, so a walk to 60 s, rest to 120 s and a run to
// 180 s become two segments with a gap between them.
std::unique_ptr<sim::AccelSource> make_accel_source(const AccelerometerSection &a)
{
    if (!a.csv.empty()) {
        return std::make_unique<sim::CsvAccelSource>(sim::read_accel_csv_file(a.csv), a.steps_true);
    }
    sim::WalkerConfig config;
    config.up = {a.up[0], a.up[1], a.up[2]};
    config.noise_ms2 = a.noise;
    config.seed = a.seed;
    for (const Activity &act : a.activity) {
        switch (act.kind) {
        case Activity::Kind::walk:
            config.segments.push_back(sim::walking(act.from_ns, act.to_ns, act.cadence));
            break;
        case Activity::Kind::run:
            config.segments.push_back(sim::running(act.from_ns, act.to_ns, act.cadence));
            break;
        case Activity::Kind::rest:
            break; // the wearer rests outside the segments anyway
        }
    }
    return std::make_unique<sim::SyntheticWalker>(config);
}

// Registers one board fault for each window, tied to this bus and 7-bit address. A window without
// an end keeps UINT64_MAX and so lasts for the whole run.
void inject(I2C_TypeDef *bus, uint8_t address7, const std::vector<BusFaultWindow> &faults)
{
    for (const BusFaultWindow &w : faults) {
        sim::I2cFault fault;
        fault.kind = w.kind;
        fault.from_ns = w.from_ns;
        fault.to_ns = w.to_ns;
        fault.address7 = address7;
        sim::Board::get().inject_i2c_fault(bus, fault);
    }
}

// Puts a chip on its bus at each address its seat answers at, with the scenario's faults there.
void attach_chip(const sim::I2cSeat &seat, sim::I2cDevice *chip,
                 const std::vector<BusFaultWindow> &faults)
{
    I2C_TypeDef *const bus = sim::i2c_instance(seat.bus);
    // A seat with address7 0x50 and 4 addresses puts the same chip at 0x50 to 0x53. The faults are
    // repeated for each address, since a fault matches one address only and would otherwise miss
    // accesses through the others.
    for (uint8_t i = 0; i < seat.addresses; i++) {
        const auto address7 = static_cast<uint8_t>(seat.address7 + i);
        sim::Board::get().attach_i2c(bus, address7, chip);
        inject(bus, address7, faults);
    }
}

// Writes the content byte for byte and throws if that fails. The check follows the flush because
// buffered output may meet a full disk only then; a file that could not be opened fails the same
// check.
void write_file(const std::filesystem::path &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace

// The environments are made before the models, which take them by reference. The I2C sensors, the
// charger, the touch chip and the panel are left to attach_devices(), which needs a freshly reset
// board.
Watch::Watch(const Scenario &scenario)
    : scenario_(scenario),
      accelerometer_env_(std::make_unique<BoardEnv>(kWiring.accelerometer.interrupt)),
      pulse_env_(std::make_unique<BoardEnv>(kWiring.pulse_sensor.interrupt)),
      charger_env_(std::make_unique<BoardEnv>(kWiring.charger.interrupt)),
      bluetooth_env_(std::make_unique<BoardEnv>(kWiring.bluetooth_status)),
      touch_env_(std::make_unique<BoardEnv>(kWiring.touch.interrupt)),
      phone_log_(std::make_unique<PhoneLog>([] { return sim::Board::get().now(); }))
{
    if (scenario_.bluetooth.present) {
        bluetooth_ = std::make_unique<sim::Hc05>(*bluetooth_env_, sim::SerialPort::get());
    }
    if (!scenario_.phone.store.empty()) {
        phone_log_->load_store(scenario_.phone.store);
    }
    // Both sources are built even when their chip is absent, so the true steps and true rate can
    // still be reported.
    accel_source_ = make_accel_source(scenario_.accelerometer);
    ppg_source_ = make_ppg_source(scenario_.pulse_sensor);
    const EepromSection &e = scenario_.eeprom;
    if (e.present) {
        sim::EepromChip::Settings settings;
        // Milliseconds to nanoseconds: the default 5.0 becomes 5000000.
        settings.write_cycle_ns = static_cast<uint64_t>(e.write_cycle_ms * 1e6);
        settings.stuck_busy = e.stuck_busy;
        // The chip gets functions instead of values, so it can ask for the time and the
        // write-protect level at the moment it needs them. It is made here and not in
        // attach_devices(), so the same chip object stays through a further power_on().
        eeprom_ = std::make_unique<sim::EepromChip>(
            [] { return sim::Board::get().now(); },
            [] {
                const sim::BoardPin wp = kWiring.eeprom_write_protect;
                return sim::Board::get().pin_level(wp.port, wp.pin);
            },
            settings);
        if (!e.image.empty()) {
            eeprom_->load(e.image);
        }
    }
}

Watch::~Watch()
{
    // The board outlives the run; it must not keep pointers to this watch's chips.
    sim::Board::get().set_power_observer({});
    sim::Board::get().reset(scenario_.board);
    // The sink set by stream_console() captures this Watch and its file's buffer, which are about
    // to go, so the earlier sink and limit are put back.
    if (console_file_) {
        sim::Board::get().set_console_sink(saved_sink_);
        sim::Board::get().set_console_limit(saved_limit_);
    }
}

// Sends the console to console.txt as it is printed, and to `echo` if one is given. May be called
// again to move to another directory. Throws if the file cannot be opened.
void Watch::stream_console(const std::string &dir, std::function<void(char)> echo)
{
    const std::filesystem::path root(dir);
    std::error_code error;
    // An error here is not examined, because a missing directory shows up when the file is opened
    // below.
    std::filesystem::create_directories(root, error);
    const std::filesystem::path path = root / "console.txt";
    auto file = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    if (!*file) {
        throw std::runtime_error("cannot write " + path.string());
    }
    sim::Board &b = board();
    // Only the first call saves the board's sink. A second one would save this class's own sink,
    // and the destructor would then restore a callback into a destroyed object.
    if (!console_file_) {
        saved_sink_ = b.console_sink();
        saved_limit_ = b.console_limit();
    }
    // Closes any previous file while the old sink still points into its buffer, so the new sink
    // has to be set before the board prints again.
    console_file_ = std::move(file);
    console_path_ = path.string();
    std::streambuf *out = console_file_->rdbuf();
    console_streamed_ = 0;
    // Counts each character whether or not the buffer took it; write_outputs() compares the count
    // with the file's length to find lost output.
    b.set_console_sink([this, out, echo = std::move(echo)](char c) {
        out->sputc(c);
        console_streamed_++;
        observe_console(c);
        if (echo) {
            echo(c);
        }
    });
    // The file now holds the full text, so the board keeps a limited amount; write_outputs()
    // therefore relies on the file, not on board().console(), while streaming.
    b.set_console_limit(kConsoleTail);
}

// Builds the models anew and connects them, using the scenario's settings. power_on() calls it
// right after the board reset, and the pin levels read here are those of the reset board.
void Watch::attach_devices()
{
    const AccelerometerSection &a = scenario_.accelerometer;
    if (a.present) {
        accelerometer_ = std::make_unique<sim::Adxl345>(*accelerometer_env_, accel_source_.get());
        accelerometer_->set_identity(a.identity);
        attach_chip(kWiring.accelerometer, accelerometer_.get(), a.faults);
    }
    const PulseSensorSection &p = scenario_.pulse_sensor;
    if (p.present) {
        pulse_sensor_ = std::make_unique<sim::Max30100>(*pulse_env_, ppg_source_.get());
        pulse_sensor_->set_identity(p.identity);
        attach_chip(kWiring.pulse_sensor, pulse_sensor_.get(), p.faults);
    }
    const ChargerSection &c = scenario_.charger;
    if (c.present) {
        charger_ = std::make_unique<sim::Charger>(*charger_env_);
        for (const ChargerFault &f : c.events) {
            charger_->inject_fault(f.at_ns, f.bits);
        }
        attach_chip(kWiring.charger, charger_.get(), c.faults);
    }
    if (bluetooth_) {
        // The module belongs to the Watch and is kept across power cycles, so the pin callbacks
        // can hold a plain pointer to it; the destructor resets the board before the module goes.
        sim::Hc05 *module = bluetooth_.get();
        module->power_on();
        sim::SerialPort::get().attach(module);
        const sim::BoardPin reset = kWiring.bluetooth_reset, mode = kWiring.bluetooth_mode;
        board().watch_pin(reset.port, reset.pin,
                          [module](bool high) { module->set_reset_line(high); });
        board().watch_pin(mode.port, mode.pin,
                          [module](bool high) { module->set_mode_line(high); });
        // Hands over the levels the pins have now, as the callbacks serve later changes. The mode
        // goes first, so the module already has it when the reset level arrives.
        module->set_mode_line(board().pin_level(mode.port, mode.pin));
        module->set_reset_line(board().pin_level(reset.port, reset.pin));
    }
    // These errors belong to the serial port and not to the module, so they are injected even when
    // the Bluetooth section is marked absent.
    for (const LineErrorAt &e : scenario_.bluetooth.line_errors) {
        sim::SerialPort::get().inject_error(e.at_ns, e.kind);
    }
    const TouchSection &t = scenario_.touch;
    touch_.reset();
    if (t.present) {
        touch_ = std::make_unique<sim::Cst816t>(*touch_env_);
        touch_->set_identity(t.identity);
        touch_->set_revision(t.revision);
        const sim::BoardPin reset = kWiring.touch_reset;
        touch_->set_reset_line(board().pin_level(reset.port, reset.pin));
        // The callback looks up touch_ on each call, so it acts on the current chip; touch_ must
        // not be null while the board can still call it.
        board().watch_pin(reset.port, reset.pin,
                          [this](bool level) { touch_->set_reset_line(level); });
        for (const TouchGesture &g : t.gestures) {
            sim::Cst816t::Touch touch;
            touch.at_ns = g.at_ns;
            // The scenario's gesture kinds carry the chip's own code numbers (double_click is
            // 0x0B), so the cast keeps the number. A new kind must have the same value in both
            // enums.
            touch.gesture = static_cast<sim::Cst816t::Gesture>(g.kind);
            touch.x = g.x;
            touch.y = g.y;
            touch_->schedule_touch(touch);
        }
        attach_chip(kWiring.touch, touch_.get(), t.faults);
    }
    panel_.reset();
    const auto panel_section = scenario_.devices.find("panel");
    // The panel has no section type of its own, only an entry in the `devices` map; without an
    // entry it counts as present.
    if (panel_section == scenario_.devices.end() || panel_section->second.present) {
        panel_ = std::make_unique<PanelWatch>();
        panel_->set_screenshot_dir(screenshot_dir_);
        sim::PanelBus::get().attach(panel_.get());
    }
    attach_phone();
    // Unlike the sensors the EEPROM is not rebuilt: the existing chip is powered on again and put
    // back on the bus.
    if (eeprom_) {
        eeprom_->power_on();
        attach_chip(kWiring.eeprom, eeprom_.get(), scenario_.eeprom.faults);
    }
}

void Watch::run()
{
    run_for(scenario_.duration_ns);
}

// Starts a fresh power cycle, also in the middle of a run. The board is reset before the devices
// are attached, and the trace, screens and record count start over because they describe one cycle
// only.
void Watch::power_on()
{
    if (power_ && started_) {
        power_->observe(power_snapshot()); // up to the reset
    }
    board().reset(scenario_.board);
    sim::heap_reset();
    attach_devices();
    trace_.clear();
    screens_.clear();
    log_seen_ = false;
    records_stored_ = 0;
    // About kTracePoints points over the run, at least 5 s apart.
    trace_period_ns_ =
        std::max<uint64_t>(5 * sim::kNsPerSecond, scenario_.duration_ns / kTracePoints);
    // The first point falls one period after the reset; from then on sample_trace() schedules its
    // own successor.
    board().schedule(trace_period_ns_, [this] { sample_trace(); });
    start_timeline();
    start_power();
    // From here on run_for() continues the run instead of powering on again.
    started_ = true;
}

// Records the rate the firmware shows beside the source's true rate, with the time in seconds.
void Watch::sample_trace()
{
    const uint64_t now = board().now();
    trace_.push_back({static_cast<double>(now) / 1e9, max.heart_rate,
                      ppg_source_ ? ppg_source_->true_rate_bpm(now) : 0.0});
    // A run continued past the scenario's length keeps the trace bounded: every second point
    // goes and the period doubles, so the points stay evenly spread over the whole run.
    if (trace_.size() >= 2 * kTracePoints) {
        size_t kept = 0;
        // Starts at index 1 because the size is even here, so the newest point has an odd index
        // and stays. Points at 5, 10, 15 and 20 s shrink to 10 and 20 s, and with the doubled
        // period the next falls at 30 s. Moving them in place works since `kept` is always behind
        // `i`.
        for (size_t i = 1; i < trace_.size(); i += 2) {
            trace_[kept++] = trace_[i];
        }
        trace_.resize(kept);
        trace_period_ns_ *= 2;
    }
    board().schedule(now + trace_period_ns_, [this] { sample_trace(); });
}

// Powers the watch on at the first call; later calls carry on from the state the last one left.
void Watch::run_for(uint64_t duration_ns)
{
    if (!started_) {
        power_on();
    }
    board().run(duration_ns);
}

// Null when the accelerometer replays a recording, so callers must check before steering the
// wearer.
sim::SyntheticWalker *Watch::walker()
{
    return dynamic_cast<sim::SyntheticWalker *>(accel_source_.get());
}

// Null when the pulse sensor replays a recording, as with walker().
sim::SyntheticPulse *Watch::pulse()
{
    return dynamic_cast<sim::SyntheticPulse *>(ppg_source_.get());
}

uint64_t Watch::true_steps() const
{
    return accel_source_ ? accel_source_->true_steps(board().now()) : 0;
}

double Watch::true_rate_bpm() const
{
    return ppg_source_ ? ppg_source_->true_rate_bpm(board().now()) : 0.0;
}

// Gathers the figures from the board, the models and the firmware's globals without advancing
// time. Absent chips give zeros, so those keys stay in place; `halt_state`, `phone` and
// `bluetooth` appear only when they apply.
nlohmann::ordered_json Watch::summary() const
{
    const sim::Board &b = board();
    nlohmann::ordered_json s;
    s["virtual_seconds"] = static_cast<double>(b.now()) / 1e9;
    s["halted"] = b.halted();
    s["halt_reason"] = b.halt_reason();
    if (b.halted()) {
        // The core as the stop left it: the interrupt mask and the handlers still active.
        nlohmann::ordered_json active = nlohmann::ordered_json::array();
        // Cortex-M system exceptions have negative numbers in CMSIS (SysTick is -1, HardFault -13)
        // and device interrupts start at 0, so the scan begins at -15 to include fault handlers.
        for (int irq = -15; irq < static_cast<int>(NUMBER_OF_IRQS); irq++) {
            if (b.is_active(static_cast<IRQn_Type>(irq))) {
                active.push_back(irq);
            }
        }
        s["halt_state"] = {{"primask", b.primask()},
                           {"execution_priority", b.execution_priority()},
                           {"active_irqs", active}};
    }
    s["rtc"] = b.rtc_calendar().text();
    s["rtc_ticks"] = b.rtc_alarm_callbacks();
    s["loop_passes"] = b.loop_passes();
    s["steps_true"] = accel_source_ ? accel_source_->true_steps(b.now()) : 0;
    s["steps_counted"] = acc.step_number;
    s["step_detector"] = ADXL345_DetectorName();
    s["face"] = Display_FaceName();
    s["heart_rate_estimator"] = MAX30100_EstimatorName();
    s["heart_rate_true"] = ppg_source_ ? ppg_source_->true_rate_bpm(b.now()) : 0.0;
    s["heart_rate_shown"] = max.heart_rate;
    s["charger_fault_reads"] = charger_ ? charger_->fault_reads() : 0;
    nlohmann::ordered_json trace = nlohmann::ordered_json::array();
    for (const TracePoint &p : trace_) {
        trace.push_back(
            {{"t", p.t_s}, {"heart_rate_shown", p.shown}, {"heart_rate_true", p.truth}});
    }
    s["heart_rate_trace"] = trace;
    // Merges the observed figures at the top level; a key with the same name as one set above
    // would replace it.
    s.update(observed_summary());
    s["display"] = display_summary();
    // Samples the chips' FIFOs dropped because the firmware read them too late.
    s["samples_lost"] = {{"pulse_sensor", pulse_sensor_ ? pulse_sensor_->samples_lost() : 0},
                         {"accelerometer", accelerometer_ ? accelerometer_->samples_lost() : 0}};
    const sim::HeapFigures heap = sim::heap_figures();
    s["heap"] = {{"allocations", heap.allocations},
                 {"frees", heap.frees},
                 {"in_use_bytes", heap.in_use_bytes},
                 {"peak_bytes", heap.peak_bytes},
                 {"allocating_passes", heap.allocating_passes},
                 {"passes_left_in_use", heap.passes_left_in_use},
                 {"worst_after_pass_bytes", heap.worst_after_pass_bytes}};
    if (bluetooth_) {
        s["phone"] = phone_log_->summary();
        // The phone's bytes through the module's receive buffer towards the watch.
        s["bluetooth"] = {{"buffer_bytes", sim::Hc05::kReceiveBufferBytes},
                          {"buffer_peak", bluetooth_->buffer_peak()},
                          {"phone_bytes_delivered", bluetooth_->delivered_to_watch()},
                          {"phone_bytes_lost_buffer_full", bluetooth_->lost_buffer_full()},
                          {"phone_bytes_lost_in_reset", bluetooth_->lost_in_reset()}};
    }
    s["power"] = power_summary();
    return s;
}

std::string Watch::screen() const
{
    return screen_name(DisplayStatus.status);
}

// Combines what the firmware believes (screen, backlight level) with what the hardware models saw
// (duty, gestures, panel bytes), so the two can be compared.
nlohmann::ordered_json Watch::display_summary() const
{
    nlohmann::ordered_json d;
    d["screen"] = screen();
    d["backlight_level"] = DisplayStatus.bl;
    d["backlight_duty"] = sim::PanelBus::get().backlight_duty();
    d["touch_initialised"] = touch_ != nullptr && touch_->initialised();
    d["gestures_delivered"] = touch_ ? touch_->pulses() : 0;
    d["redraws"] = panel_ ? panel_->redraws() : 0;
    d["panel_bytes"] = panel_ ? panel_->panel().report().bytes : 0;
    d["longest_block_ms"] = static_cast<double>(board().longest_pass_ns()) / 1e6;
    d["screens_visited"] = screens_visited();
    return d;
}

// Writes the results into `dir`, creating it if needed. Throws at the first failure, which leaves
// the files written up to then.
void Watch::write_outputs(const std::string &dir) const
{
    const std::filesystem::path root(dir);
    std::filesystem::create_directories(root);
    const std::filesystem::path console = root / "console.txt";
    if (!console_file_) {
        write_file(console, board().console());
    } else {
        // A character the file did not take shows as a shorter file than the console.
        if (!console_file_->flush() ||
            static_cast<uint64_t>(console_file_->tellp()) != console_streamed_) {
            throw std::runtime_error("cannot write " + console_path_);
        }
        std::error_code error;
        // When the run streamed into this same directory the file is already in place, and copying
        // a file onto itself would be an error. If the target does not exist the comparison is
        // false and the copy is made.
        if (!std::filesystem::equivalent(console, console_path_, error)) {
            std::filesystem::copy_file(console_path_, console,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
    // Must come before summary(), which includes the phone log's own summary.
    phone_log_->end_of_run();
    write_file(root / "summary.json", summary().dump(2) + "\n");
    // Goes back to the path the constructor read, so the next run with this scenario starts from
    // these records.
    if (!scenario_.phone.store.empty()) {
        phone_log_->save_store(scenario_.phone.store);
    }
    if (eeprom_) {
        eeprom_->save((root / "eeprom.bin").string());
    }
    finish_power(); // the timeline's power lane reads its rows
    write_timeline(dir);
    if (panel_) {
        // An error the panel recorded during the run is raised only here, after the other outputs
        // have been written.
        if (!panel_->error().empty()) {
            throw std::runtime_error(panel_->error());
        }
        std::string error;
        if (!panel_->panel().write_png((root / "screen.png").string(),
                                       sim::PanelBus::get().backlight_duty(), &error)) {
            throw std::runtime_error(error);
        }
    }
}

} // namespace wristsim
