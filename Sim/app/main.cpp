// wristsim: runs the watch's firmware on the simulated board in virtual time.
#include "progress.h"
#include "pty_phone.h"
#include "report.h"
#include "scenario.h"
#include "test_card.h"
#include "watch.h"
#include "window.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Turns the command line into one simulated run and its output files. Options are kept as text,
// then a scenario is loaded and overridden by them, and a watch is built from it. Optional peers,
// a pseudo-terminal phone and a live window, are attached before the run. With a peer the run is
// paced to real time and can be stopped by a signal; otherwise it goes at full speed. Outputs are
// written after the run, then the report. Bad arguments or a failed setup end with status 2,
// output failures with 1.
const char kUsage[] =
    "usage: wristsim [--scenario FILE] [--duration D] [--seed N] [--out DIR] [--screenshots]\n"
    "                [--console] [--pty] [--window] [--speed N]\n"
    "       wristsim --test-card FILE.png\n"
    "  --scenario FILE  JSON scenario (board settings, faults, device sections)\n"
    "  --duration D     virtual time to run, e.g. 90s, 15m, 2h, 1h30m, 2d12h (default 60s, or\n"
    "                   the scenario's)\n"
    "  --seed N         sets every seed of the scenario to N\n"
    "  --out DIR        where console.txt, summary.json, screen.png and phone.jsonl go\n"
    "                   (default: out)\n"
    "  --screenshots    also DIR/screens/<virtual ms>.png after each burst of drawing that\n"
    "                   changed the picture\n"
    "  --console        print the watch's console on standard output as it is written (it\n"
    "                   always goes to DIR/console.txt); the report follows it\n"
    "  --pty            the phone's end of the Bluetooth module on a pseudo-terminal, in place of\n"
    "                   the scenario's phone: its path is printed as \"phone link: PATH\" on\n"
    "                   standard error; a program that opens it is a connected phone. The run is\n"
    "                   paced to real time\n"
    "  --window         a live window: the glass, the run's state, the mouse as the finger and\n"
    "                   keys for the wearer, the phone and the run (docs/simulator.md). Paced to\n"
    "                   real time; without --duration the run lasts until the window closes\n"
    "  --speed N        with --pty or --window, run at N times real time (default 1)\n"
    "  --test-card PNG  bring the panel up, draw the test card through the paint library and the\n"
    "                   byte path, write it (and its glyph pages beside it) and print the panel's\n"
    "                   report\n";

// Values stay as the text that was typed and an empty string means not given, so a default or the
// scenario's own setting applies. Their format is checked later, in main.
struct Options {
    std::string scenario;
    std::string duration;
    std::string seed;
    std::string out = "out";
    std::string test_card;
    bool screenshots = false;
    bool console = false;
    bool pty = false;
    bool window = false;
    std::string speed;
};

// Returns false after printing the reason and the usage to err. When an option is repeated, the
// last value wins.
bool parse_args(int argc, char **argv, Options &options, FILE *err)
{
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // Stores the next argument and advances the loop's index past it. The argument is taken as
        // it is, even if it looks like an option: in "--seed --pty" the seed becomes "--pty" and
        // no pseudo-terminal is asked for.
        auto value = [&](std::string &into) {
            if (i + 1 >= argc) {
                std::fprintf(err, "wristsim: %s needs a value\n%s", arg.c_str(), kUsage);
                return false;
            }
            into = argv[++i];
            return true;
        };
        if (arg == "--scenario") {
            if (!value(options.scenario)) {
                return false;
            }
        } else if (arg == "--duration") {
            if (!value(options.duration)) {
                return false;
            }
        } else if (arg == "--seed") {
            if (!value(options.seed)) {
                return false;
            }
        } else if (arg == "--test-card") {
            if (!value(options.test_card)) {
                return false;
            }
        } else if (arg == "--out") {
            if (!value(options.out)) {
                return false;
            }
        } else if (arg == "--screenshots") {
            options.screenshots = true;
        } else if (arg == "--console") {
            options.console = true;
        } else if (arg == "--pty") {
            options.pty = true;
        } else if (arg == "--window") {
            options.window = true;
        } else if (arg == "--speed") {
            if (!value(options.speed)) {
                return false;
            }
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            // Ends the process at once, so arguments after --help are not examined, while a bad
            // one before it has already been reported.
            std::exit(0);
        } else {
            std::fprintf(err, "wristsim: unknown argument '%s'\n%s", arg.c_str(), kUsage);
            return false;
        }
    }
    // Checked after the loop so that --speed may come before or after the option it belongs to.
    if (!options.speed.empty() && !options.pty && !options.window) {
        std::fprintf(err, "wristsim: --speed paces a --pty or --window run\n%s", kUsage);
        return false;
    }
    return true;
}

// Set by SIGINT and SIGTERM during a paced run: the run ends and writes its outputs.
volatile std::sig_atomic_t stop_requested = 0;
void request_stop(int)
{
    // A handler may interrupt code at nearly any point, so it does no more than set a flag of the
    // one type meant for this. The paced loop is given the flag and ends the run in its normal
    // flow.
    stop_requested = 1;
}

// Leaves speed at 1.0 for empty text and returns false for text that is not a number in range. On
// false, speed may have been changed and is not to be used.
bool parse_speed(const std::string &text, double &speed)
{
    if (text.empty()) {
        speed = 1.0;
        return true;
    }
    try {
        size_t used = 0;
        speed = std::stod(text, &used);
        // Comparing used with the length rejects trailing text: "2x" parses as 2 but uses one of
        // two characters. The range test also turns away "inf" and "nan", which std::stod accepts.
        return used == text.size() && speed >= 0.01 && speed <= 1e6;
    } catch (const std::exception &) {
        // std::stod throws when there is no number at all or when it does not fit a double.
        return false;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // A reader that stops early (wristsim | head) must not cost the run its output files.
    std::signal(SIGPIPE, SIG_IGN);
    // The firmware's standard output is the watch's console; the simulator reports on its own
    // streams: the report on standard output, the progress line and the messages on standard error.
    FILE *out = sim::host_stdout();
    FILE *err = sim::host_stderr();

    Options options;
    if (!parse_args(argc, argv, options, err)) {
        return 2;
    }
    // Comes before the scenario and speed are looked at, so with --test-card the other options
    // have no effect.
    if (!options.test_card.empty()) {
        return sim::run_test_card(options.test_card, out);
    }

    double speed = 1.0;
    if (!parse_speed(options.speed, speed)) {
        std::fprintf(err, "wristsim: --speed needs a factor in 0.01..1000000, not '%s'\n",
                     options.speed.c_str());
        return 2;
    }
    wristsim::Scenario scenario;
    // The phone and the window are built from parts of the watch. Being declared after it, they
    // are destroyed before it on every return path.
    std::unique_ptr<wristsim::Watch> watch;
    std::unique_ptr<wristsim::PtyPhone> pty;
    std::unique_ptr<wristsim::LiveWindow> window;
    wristsim::Pacing pacing;
    pacing.speed = speed;
    try {
        // Without a file the default-constructed scenario is used. The file is loaded first so
        // that --duration and --seed below override what it says.
        if (!options.scenario.empty()) {
            scenario = wristsim::load_scenario(options.scenario);
        }
        if (!options.duration.empty()) {
            scenario.duration_ns = wristsim::parse_run_duration(options.duration);
        }
        if (!options.seed.empty()) {
            scenario.set_all_seeds(wristsim::parse_seed(options.seed));
        }
        // Recordings and images named by the scenario are read here, before the run.
        watch = std::make_unique<wristsim::Watch>(scenario);
        if (options.screenshots) {
            watch->set_screenshot_dir(options.out + "/screens");
        }
        // The phone's log streams while the run goes. An output folder that cannot be made is
        // an output that cannot be written (status 1), not a bad argument.
        std::error_code out_error;
        // The error-code form does not throw, which keeps this failure out of the catch below and
        // its status 2. A folder that already exists is not an error.
        std::filesystem::create_directories(options.out, out_error);
        if (out_error) {
            std::fprintf(err, "wristsim: cannot create %s: %s\n", options.out.c_str(),
                         out_error.message().c_str());
            return 1;
        }
        watch->stream_phone_log((std::filesystem::path(options.out) / "phone.jsonl").string());
        watch->stream_timeline(options.out);
        if (options.pty) {
            // A scenario can leave the Bluetooth module out, and then there is no link to attach
            // to. The exception is caught below and ends the program with status 2.
            if (watch->phone_link() == nullptr) {
                throw std::runtime_error("--pty needs the Bluetooth module (bluetooth present)");
            }
            // The pseudo-terminal takes the scripted phone's place, so that two phones do not talk
            // on one link.
            watch->set_scripted_phone(false);
            // Ctrl-C or a kill ends the paced run, which then writes its outputs.
            std::signal(SIGINT, request_stop);
            std::signal(SIGTERM, request_stop);
            pty = std::make_unique<wristsim::PtyPhone>(*watch->phone_link(), watch->phone_log(),
                                                       [] { return sim::Board::get().now(); });
            std::fprintf(err, "phone link: %s\n", pty->path().c_str());
            // Another program may be waiting for this path, so it is pushed out before the run
            // begins.
            std::fflush(err);
        }
        if (options.window) {
            std::signal(SIGINT, request_stop);
            std::signal(SIGTERM, request_stop);
            // The window shows the watch from power-on, with the scripted phone in place.
            watch->power_on();
            window = std::make_unique<wristsim::LiveWindow>(
                *watch, pacing, wristsim::LiveWindow::Options{options.out, 2, options.pty});
        }
    } catch (const std::exception &e) {
        std::fprintf(err, "wristsim: %s\n", e.what());
        return 2;
    }

    // The board belongs to the watch, so this reference is valid as long as the watch is.
    sim::Board &board = watch->board();
    try {
        // The console goes to its file as it is written, so a long run's memory stays flat.
        // With --console also to standard output: line by line on a terminal, in blocks into a
        // pipe or file.
        std::function<void(char)> echo;
        // Without --console the function stays empty and the console goes to its file alone.
        if (options.console) {
            const bool terminal = isatty(fileno(out)) != 0;
            echo = [out, terminal](char c) {
                putc_unlocked(c, out); // the simulator runs on one thread
                if (c == '\n' && terminal) {
                    std::fflush(out);
                }
            };
        }
        watch->stream_console(options.out, std::move(echo));
    } catch (const std::exception &e) {
        std::fprintf(err, "wristsim: %s\n", e.what());
        return 1;
    }
    wristsim::RunFacts facts;
    facts.out_dir = options.out;
    // Taken after setup, so the reported host time covers the run and not the loading of the
    // scenario. The steady clock is unaffected by changes to the host's time of day.
    const auto host_start = std::chrono::steady_clock::now();
    if (pty || window) {
        const std::string pty_peer = "a peer on the phone's pseudo-terminal";
        facts.paced_for = window && pty ? "the window and " + pty_peer
                          : window      ? "the window"
                                        : pty_peer;
        // With a window the watch was already powered on before the window was made; this covers
        // the run with a pseudo-terminal alone and avoids a second power-on.
        if (!window) {
            watch->power_on();
        }
        // Plain pointers that do not own: pty and window keep the objects alive until the paced
        // run has returned.
        std::vector<wristsim::PacedPeer *> peers;
        if (pty) {
            pty->start();
            peers.push_back(pty.get());
        }
        if (window) {
            peers.push_back(window.get());
        }
        // A window without a duration runs until it is closed.
        constexpr uint64_t kUntilClosedNs = 1000ULL * 24 * 3600 * sim::kNsPerSecond;
        const uint64_t duration =
            window && options.duration.empty() ? kUntilClosedNs : scenario.duration_ns;
        // The progress line where no window shows the run's state, and only on a terminal.
        const bool drawn = !window && isatty(fileno(err)) != 0;
        wristsim::Progress progress(err, duration, drawn);
        progress.set_requested_speed(pacing.speed);
        if (drawn) {
            // The observer holds a reference to progress, a local of this block, so it is removed
            // after the run and before progress goes out of scope.
            board.set_pass_observer([&] { progress.update(board.now()); });
        }
        // Drives the watch in steps through these callbacks until the duration is reached, the
        // board halts, a peer ends it or a signal sets stop_requested.
        facts.paced = wristsim::run_paced(
            [&](uint64_t step) { watch->run_for(step); }, [&] { return board.now(); },
            [&] { return board.halted(); }, peers, duration, pacing, stop_requested);
        board.set_pass_observer({});
        progress.finish();
        if (window) {
            // A window error is reported but does not end the program, so the outputs of the run
            // are still written.
            window->finish();
            if (!window->error().empty()) {
                std::fprintf(err, "wristsim: %s\n", window->error().c_str());
            }
            window.reset();
        }
    } else {
        wristsim::Progress progress(err, scenario.duration_ns, isatty(fileno(err)) != 0);
        // The observer is set even when standard error is no terminal; the flag given to progress
        // carries that fact. It is removed after the run for the same lifetime reason as in the
        // paced branch.
        board.set_pass_observer([&] { progress.update(board.now()); });
        watch->run();
        board.set_pass_observer({});
    }
    facts.host_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start).count();
    // Pushes out console text still buffered by the echo before the report follows on the same
    // stream.
    std::fflush(out);

    try {
        watch->write_outputs(options.out);
    } catch (const std::exception &e) {
        std::fprintf(err, "wristsim: %s\n", e.what());
        return 1;
    }
    // A halt is a result of the simulation, not a failure of the program: the outputs are written
    // and the status stays 0. The board's time is in nanoseconds, hence the division by 1e9.
    if (board.halted()) {
        std::fprintf(err, "wristsim: the watch halted at %.6f s: %s\n",
                     static_cast<double>(board.now()) / 1e9, board.halt_reason().c_str());
    }
    // Listed after write_outputs, so the report can name the files just written.
    facts.outputs = wristsim::list_outputs(options.out);
    std::fputs(wristsim::format_report(watch->summary(), facts).c_str(), out);
    std::fflush(out);
    return 0;
}
