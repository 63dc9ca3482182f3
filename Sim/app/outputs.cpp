/*
 * Serialises a board's state at the moment of the call as indented JSON and writes it, beside the
 * console text, into a directory made on demand.
 */
#include "outputs.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace wristsim {

std::string summary_json(const sim::Board &board)
{
    nlohmann::ordered_json summary;
    // The board's clock counts nanoseconds, so 1500000000 becomes 1.5.
    summary["virtual_seconds"] = static_cast<double>(board.now()) / 1e9;
    summary["halted"] = board.halted();
    summary["halt_reason"] = board.halt_reason();
    summary["rtc"] = board.rtc_calendar().text();
    summary["rtc_ticks"] = board.rtc_alarm_callbacks();
    summary["loop_passes"] = board.loop_passes();
    return summary.dump(2) + "\n";
}

namespace {

void write_file(const std::filesystem::path &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
    // Flushing here makes a failed open or a full disk show in the stream's state; the destructor
    // would swallow the error.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace

void write_outputs(const std::string &dir, const sim::Board &board)
{
    const std::filesystem::path root(dir);
    std::filesystem::create_directories(root);
    write_file(root / "console.txt", board.console());
    write_file(root / "summary.json", summary_json(board));
}

} // namespace wristsim
