#include "watch.h"

#include "ADXL345.h"
#include "accel_csv.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace wristsim {

// The board as the device models see it: virtual time, one-shot events and their pins.
class Watch::BoardEnv : public sim::Adxl345Env {
  public:
    uint64_t now_ns() override { return sim::Board::get().now(); }
    EventId schedule(uint64_t at_ns, std::function<void()> fn) override
    {
        return sim::Board::get().schedule(at_ns, std::move(fn));
    }
    void cancel(EventId id) override { sim::Board::get().cancel(id); }
    void set_int1(bool level) override { sim::Board::get().drive_pin('B', 12, level); }
};

namespace {

constexpr uint8_t kAccelerometerAddress = 0x53;

std::unique_ptr<sim::AccelSource> make_accel_source(const AccelerometerSection &a)
{
    if (!a.csv.empty()) {
        return std::make_unique<sim::CsvAccelSource>(sim::read_accel_csv_file(a.csv),
                                                     a.steps_true);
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

void write_file(const std::filesystem::path &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace

Watch::Watch(const Scenario &scenario) : scenario_(scenario), env_(std::make_unique<BoardEnv>())
{
    accel_source_ = make_accel_source(scenario_.accelerometer);
    const EepromSection &e = scenario_.eeprom;
    if (e.present) {
        sim::EepromChip::Settings settings;
        settings.write_cycle_ns = static_cast<uint64_t>(e.write_cycle_ms * 1e6);
        settings.stuck_busy = e.stuck_busy;
        eeprom_ = std::make_unique<sim::EepromChip>(
            [] { return sim::Board::get().now(); },
            [] { return sim::Board::get().pin_level('A', 12); }, settings);
        if (!e.image.empty()) {
            eeprom_->load(e.image);
        }
    }
}

Watch::~Watch()
{
    // The board outlives the run; it must not keep pointers to this watch's chips.
    sim::Board::get().reset(scenario_.board);
}

void Watch::attach_devices()
{
    const AccelerometerSection &a = scenario_.accelerometer;
    if (a.present) {
        accelerometer_ = std::make_unique<sim::Adxl345>(*env_, accel_source_.get());
        accelerometer_->set_identity(a.identity);
        board().attach_i2c(I2C2, kAccelerometerAddress, accelerometer_.get());
        inject(I2C2, kAccelerometerAddress, a.faults);
    }
    if (eeprom_) {
        for (uint8_t i = 0; i < sim::EepromChip::kAddresses; i++) {
            const auto address7 = static_cast<uint8_t>(sim::EepromChip::kFirstAddress + i);
            board().attach_i2c(I2C1, address7, eeprom_.get());
            inject(I2C1, address7, scenario_.eeprom.faults);
        }
    }
}

void Watch::run() { run_for(scenario_.duration_ns); }

void Watch::power_on()
{
    board().reset(scenario_.board);
    attach_devices();
    started_ = true;
}

void Watch::run_for(uint64_t duration_ns)
{
    if (!started_) {
        power_on();
    }
    board().run(duration_ns);
}

nlohmann::ordered_json Watch::summary() const
{
    const sim::Board &b = board();
    nlohmann::ordered_json s;
    s["virtual_seconds"] = static_cast<double>(b.now()) / 1e9;
    s["halted"] = b.halted();
    s["halt_reason"] = b.halt_reason();
    s["rtc"] = b.rtc_calendar().text();
    s["rtc_ticks"] = b.rtc_alarm_callbacks();
    s["loop_passes"] = b.loop_passes();
    s["steps_true"] = accel_source_ ? accel_source_->true_steps(b.now()) : 0;
    s["steps_counted"] = acc.step_number;
    return s;
}

void Watch::write_outputs(const std::string &dir) const
{
    const std::filesystem::path root(dir);
    std::filesystem::create_directories(root);
    write_file(root / "console.txt", board().console());
    write_file(root / "summary.json", summary().dump(2) + "\n");
    if (eeprom_) {
        eeprom_->save((root / "eeprom.bin").string());
    }
}

} // namespace wristsim
