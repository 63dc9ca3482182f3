// Fuzz target: what the board's chips answer on their buses. The watch runs with the real chip
// models, but every byte the touch controller, the accelerometer, the pulse sensor or the charger
// puts on the bus is taken from the input instead (the model still sees the transfer, so its
// interrupt lines keep their timing), until the input runs out. The first byte's low bit chooses
// when that begins: at 0 once the start-up is done, at 1 from power-on, identity reads included.
// Touches and charger faults make the firmware read the chips that only answer on an event. After
// a few seconds, which take the pulse sensor's buffer through a heart-rate window, the watch must
// still run and the drivers' indices and counts must lie inside their buffers. The one halt
// allowed is the start-up's own on an accelerometer that does not answer as one.
#include "watch_harness.h"

#include "ADXL345.h"
#include "MAX30100.h"
#include "main.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using fuzzwatch::fail;

constexpr uint64_t kRun = 7 * sim::kNsPerSecond;
// The start-up stops the watch when the accelerometer is not found or refuses its set-up.
const std::string kAccelerometerRefused =
    "Error_Handler: interrupts masked, spinning; called from App_Start";

// The input's bytes, handed out one per byte read from a chip. With `record`, the chips' own
// answers are kept instead: the seed corpus is such a run's answers.
struct Answers {
    const uint8_t *data = nullptr;
    size_t size = 0, used = 0;
    std::vector<uint8_t> *record = nullptr;
    uint8_t next(uint8_t real)
    {
        if (record != nullptr) {
            record->push_back(real);
            return real;
        }
        return used < size ? data[used++] : real;
    }
};

// Stands on the bus in a chip model's place and answers its reads from the input.
class Answering : public sim::I2cDevice {
  public:
    Answering(sim::I2cDevice &chip, Answers &answers) : chip_(chip), answers_(answers) {}
    bool on_address(uint8_t address7, bool read) override
    {
        return chip_.on_address(address7, read);
    }
    bool on_write(uint8_t byte) override { return chip_.on_write(byte); }
    uint8_t on_read(bool last) override { return answers_.next(chip_.on_read(last)); }
    void on_stop() override { chip_.on_stop(); }

  private:
    sim::I2cDevice &chip_;
    Answers &answers_;
};

struct Chip {
    I2C_TypeDef *bus;
    uint8_t address7;
};
const Chip kChips[] = {
    {I2C2, 0x15}, // touch controller
    {I2C2, 0x53}, // accelerometer
    {I2C1, 0x57}, // pulse sensor
    {I2C1, 0x09}, // charger
};

wristsim::Scenario events_scenario()
{
    wristsim::Scenario s = fuzzwatch::short_scenario(false);
    using Kind = wristsim::TouchGesture::Kind;
    const Kind kinds[] = {Kind::click, Kind::left, Kind::up, Kind::long_press, Kind::right};
    uint64_t at = sim::kNsPerSecond;
    for (Kind kind : kinds) {
        wristsim::TouchGesture g;
        g.at_ns = at;
        g.kind = kind;
        s.touch.gestures.push_back(g);
        at += sim::kNsPerSecond;
    }
    s.charger.events.push_back({1500 * sim::kNsPerMs, 0x02});
    s.charger.events.push_back({3500 * sim::kNsPerMs, 0x01});
    return s;
}

void check_drivers()
{
    std::string bad;
    if (acc.write_index >= NUMBER_OF_SAMPLES || acc.read_index >= NUMBER_OF_SAMPLES ||
        acc.length > NUMBER_OF_SAMPLES) {
        bad += " accelerometer ring write " + std::to_string(acc.write_index) + " read " +
               std::to_string(acc.read_index) + " length " + std::to_string(acc.length);
    }
    if (acc.maxima_index >= NUMBER_OF_SAMPLES && acc.maxima_index != ADXL345_NO_MAXIMUM) {
        bad += " reference maximum " + std::to_string(acc.maxima_index);
    }
    if (max.write_index >= SAMPLE_SIZE || max.peaks_found > MAX_PEAKS ||
        max.mins_found > MAX_MINS) {
        bad += " pulse buffer write " + std::to_string(max.write_index) + " peaks " +
               std::to_string(max.peaks_found) + " troughs " + std::to_string(max.mins_found);
    }
    if (!std::isfinite(max.heart_rate)) {
        bad += " heart rate " + std::to_string(max.heart_rate);
    }
    if (!bad.empty()) {
        fail("driver state out of bounds:", bad);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzwatch::firmware_memory_snapshot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const wristsim::Scenario scenario = events_scenario();
    const bool from_power_on = size > 0 && (data[0] & 1U) != 0;
    // FUZZ_RECORD_ANSWERS=FILE: run the chips' own answers and write them to FILE.
    static const char *const record_path = std::getenv("FUZZ_RECORD_ANSWERS");
    std::vector<uint8_t> recorded;
    Answers answers{size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0, 0,
                    record_path != nullptr ? &recorded : nullptr};

    const auto watch = fuzzwatch::power_on(scenario);
    sim::Board &board = watch->board();
    std::vector<std::unique_ptr<Answering>> stand_ins;
    auto stand_in = [&] {
        for (const Chip &c : kChips) {
            sim::I2cDevice *chip = board.i2c_target(c.bus, c.address7);
            if (chip == nullptr) {
                fail("a chip of the watch is missing on its bus");
            }
            stand_ins.push_back(std::make_unique<Answering>(*chip, answers));
            board.attach_i2c(c.bus, c.address7, stand_ins.back().get());
        }
    };
    if (from_power_on) {
        stand_in();
    }
    if (!board.run_task(App_Start)) {
        if (from_power_on && board.halt_reason() == kAccelerometerRefused) {
            return 0;
        }
        fail("the watch halted in its start-up:", board.halt_reason());
    }
    if (!from_power_on) {
        stand_in();
    }
    board.run(kRun);
    if (board.halted()) {
        fail("the watch halted:", board.halt_reason());
    }
    check_drivers();
    if (record_path != nullptr) {
        std::ofstream(record_path, std::ios::binary)
            .write(reinterpret_cast<const char *>(recorded.data()),
                   static_cast<std::streamsize>(recorded.size()));
    }
    return 0;
}
