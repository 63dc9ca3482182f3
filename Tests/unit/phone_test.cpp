// The scripted phone and its log against a fake Bluetooth module: acknowledgements by kind with
// their probabilities and delay, presence windows, the script's own frames, frames cut short,
// the records received and the hours the phone holds no record for.
#include "phone.h"

#include "fake_device_env.h"
#include "fake_phone_link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using nlohmann::json;
using wristsim::PhoneLog;
using wristsim::PhoneSection;
using wristsim::ScriptedPhone;

namespace {

using Bytes = std::vector<uint8_t>;
// Builds a phone already started, with its clock, link and log, for one test. The log's clock is a
// lambda holding this object's address, so a copied or moved Rig would have a log that still reads
// the time of the one it came from.
struct Rig {
    explicit Rig(const PhoneSection &section = PhoneSection{})
        : link(env), log([this] { return env.now; }), phone(section, env, link, log)
    {
        // Starting reports the phone's presence at once: the tests find an entry for time 0 before
        // any wait.
        phone.start();
    }
    // The wait is relative, while advance_to takes an absolute time in nanoseconds.
    void wait_ms(uint64_t ms) { env.advance_to(env.now + ms * kMs); }

    // Members are built in this order and destroyed in reverse. The phone is handed the three
    // above it and the link is handed env, so both orders depend on the phone staying last and env
    // first.
    FakeDeviceEnv env;
    FakeLink link;
    PhoneLog log;
    ScriptedPhone phone;
};

// The first byte is the kind, and the acknowledgement is that same byte sent back alone.
const Bytes kLive{3, 0, 0x34, 0x12, 72};
// Year, month, day, hour, steps with the low byte first, then bpm: 0xE8 + 0x03 * 256 = 1000 steps.
const Bytes kHourly{4, 1, 24, 5, 21, 15, 0xE8, 0x03, 81};
// A backlog record carries no year and puts the bpm before the steps: 21 May, 14 h, 70 bpm, 16
// steps.
const Bytes kBacklog{6, 1, 5, 21, 14, 70, 0x10, 0x00};

} // namespace

TEST(ScriptedPhone, AcknowledgesEachKindAfterItsDelayAndKeepsTheRecords)
{
    Rig rig;
    ASSERT_EQ(rig.link.presence.size(), 1u) << "connected from the start by default";
    EXPECT_TRUE(rig.link.presence[0].second);

    rig.link.watch_sends(kLive);
    // Taken after the send returns, because the delay is counted from there and not from the start
    // of the frame.
    const uint64_t live_end = rig.env.now;
    rig.wait_ms(49);
    EXPECT_TRUE(rig.link.to_watch.empty()) << "the acknowledgement waits for its delay";
    rig.wait_ms(1);
    ASSERT_EQ(rig.link.to_watch.size(), 1u);
    EXPECT_EQ(rig.link.to_watch[0], std::make_pair(live_end + 50 * kMs, uint8_t{3}));

    rig.link.watch_sends(kHourly);
    rig.link.watch_sends(kBacklog);
    // A backlog frame of two bytes, with 0 in the second, is acknowledged and counted like the
    // others but brings no record.
    rig.link.watch_sends({6, 0});
    rig.wait_ms(100);
    EXPECT_EQ(rig.link.bytes_to_watch(), (Bytes{3, 4, 6, 6}));

    const json s = rig.log.summary();
    EXPECT_EQ(s["frames"]["watch_to_phone"], json({{"backlog", 2}, {"hourly", 1}, {"live", 1}}));
    EXPECT_EQ(s["frames"]["phone_to_watch"],
              json({{"ack_backlog", 2}, {"ack_hourly", 1}, {"ack_live", 1}}));
    // Four frames arrived but only two left a record: the live frame and the two-byte backlog
    // frame add none.
    ASSERT_EQ(s["records"].size(), 2u);
    EXPECT_EQ(s["records"][0]["via"], "live");
    EXPECT_EQ(s["records"][0]["hour"], 15);
    EXPECT_EQ(s["records"][0]["steps"], 1000);
    EXPECT_EQ(s["records"][0]["bpm"], 81);
    EXPECT_EQ(s["records"][1]["via"], "backlog");
    EXPECT_EQ(s["records"][1]["month"], 5);
    EXPECT_EQ(s["records"][1]["day"], 21);
    EXPECT_EQ(s["records"][1]["hour"], 14);
    EXPECT_EQ(s["records"][1]["steps"], 16);
    EXPECT_EQ(s["records"][1]["bpm"], 70);
}

TEST(ScriptedPhone, AcknowledgesWithTheGivenProbabilities)
{
    struct Case {
        double live, hourly;
        double expect_live, expect_hourly; // share of frames acknowledged
    };
    const Case cases[] = {
        {0.0, 1.0, 0.0, 1.0}, {1.0, 0.0, 1.0, 0.0}, {2.0 / 3, 1.0 / 3, 0.667, 0.333}};
    for (const Case &c : cases) {
        PhoneSection section;
        section.ack_live = c.live;
        section.ack_hourly = c.hourly;
        // With no delay, the short wait after the loop is enough to collect the last
        // acknowledgements.
        section.ack_delay_ms = 0;
        Rig rig(section);
        constexpr int kFrames = 600;
        for (int i = 0; i < kFrames; i++) {
            rig.link.watch_sends(kLive);
            rig.link.watch_sends(kHourly);
        }
        rig.wait_ms(10);
        const Bytes acks = rig.link.bytes_to_watch();
        const auto lives = std::count(acks.begin(), acks.end(), 3);
        const auto hourlies = std::count(acks.begin(), acks.end(), 4);
        // With 600 frames at a probability of 1/3 the standard deviation is about 0.019, so 0.06
        // allows roughly three of them. Fewer frames would need a wider margin.
        EXPECT_NEAR(static_cast<double>(lives) / kFrames, c.expect_live, 0.06) << c.live;
        EXPECT_NEAR(static_cast<double>(hourlies) / kFrames, c.expect_hourly, 0.06) << c.hourly;
    }
}

TEST(ScriptedPhone, TheSameSeedLosesTheSameAcknowledgements)
{
    // Each run has its own Rig, so the clocks start alike and absolute times can be compared. The
    // times show which of the 64 frames were answered, where a count could match by chance.
    auto run = [](uint64_t seed) {
        PhoneSection section;
        section.ack_live = 0.5;
        section.seed = seed;
        Rig rig(section);
        for (int i = 0; i < 64; i++) {
            rig.link.watch_sends(kLive);
            // Longer than the default 50 ms delay, so each answer is in before the next frame goes
            // out.
            rig.wait_ms(100);
        }
        std::vector<uint64_t> times;
        for (const auto &p : rig.link.to_watch) {
            times.push_back(p.first);
        }
        return times;
    };
    EXPECT_EQ(run(3), run(3));
    EXPECT_NE(run(3), run(4));
}

TEST(ScriptedPhone, ComesAndGoesInItsWindowsAndSendsItsScript)
{
    PhoneSection section;
    // Away until 1 s and again from 2 s to 3 s; the second window has no end.
    section.connected = {{1000 * kMs, 2000 * kMs}, {3000 * kMs, UINT64_MAX}};
    section.set_time = {{1500 * kMs, {24, 6, 15, 6, 9, 30, 0}}};
    section.disconnect_notice = {1600 * kMs, 2500 * kMs};
    // Raw bytes go out as they stand. These start with 0, so the log counts them as a second
    // set_time although the frame is incomplete.
    section.send = {{1700 * kMs, {0, 24, 13}}};
    Rig rig(section);
    rig.wait_ms(4000);
    EXPECT_EQ(rig.link.presence,
              (std::vector<std::pair<uint64_t, bool>>{
                  {0, false}, {1000 * kMs, true}, {2000 * kMs, false}, {3000 * kMs, true}}));
    // The notice at 2.5 s finds the phone away: the module refuses it.
    EXPECT_EQ(rig.link.bytes_to_watch(), (Bytes{0, 24, 6, 15, 6, 9, 30, 0, 2, 0, 24, 13}));
    const json s = rig.log.summary();
    // Both notices are counted here, the refused one too; frames_refused tells them apart.
    EXPECT_EQ(s["frames"]["phone_to_watch"], json({{"disconnect", 2}, {"set_time", 2}}));
    EXPECT_EQ(s["frames_refused"], 1);
}

TEST(ScriptedPhone, AFrameCutShortIsGarbageAndNotAnswered)
{
    Rig rig;
    rig.link.watch_sends({4, 1, 24, 5}); // the rest never comes
    // The four bytes sent and the five of kLive would add up to nine, the length of a whole hourly
    // frame, so a pause keeps them apart.
    rig.wait_ms(20);
    rig.link.watch_sends(kLive);
    rig.wait_ms(100);
    EXPECT_EQ(rig.link.bytes_to_watch(), (Bytes{3}));
    const json s = rig.log.summary();
    EXPECT_EQ(s["frames"]["watch_to_phone"], json({{"garbage", 1}, {"live", 1}}));
    EXPECT_TRUE(s["records"].empty());
}

TEST(PhoneLog, HoursMissingAreTheFullHoursWithoutARecord)
{
    FakeDeviceEnv env;
    PhoneLog log([&] { return env.now; });
    log.full_hour(24, 5, 21, 15);
    log.full_hour(24, 5, 21, 16);
    log.full_hour(24, 5, 22, 0);
    log.from_watch({false, {4, 1, 24, 5, 21, 15, 1, 0, 60}});
    log.from_watch({false, {6, 1, 5, 22, 0, 61, 2, 0}});
    log.from_watch({false, {6, 1, 5, 22, 0, 61, 2, 0}}); // received twice, held once
    const json s = log.summary();
    EXPECT_EQ(s["hours_passed"].size(), 3u);
    // The hourly record covers 15 h and the backlog record covers midnight of the 22nd, even
    // though it has no year, which leaves 16 h.
    EXPECT_EQ(s["hours_missing"], json::parse(R"([{"year":24,"month":5,"day":21,"hour":16}])"));
    // The list keeps both copies of the repeated frame: one hourly and two backlog.
    EXPECT_EQ(s["records"].size(), 3u);
}

TEST(PhoneLog, StreamsOneJsonObjectPerFrame)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "phone_log_XXXXXX").string();
    // mkdtemp writes the final name over the X's in tmpl, so the path can only be built from it
    // afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir(tmpl);
    {
        // The inner block closes the log and the reader before the directory is removed.
        FakeDeviceEnv env;
        env.now = 2'500'000'000;
        PhoneLog log([&] { return env.now; });
        log.open((dir / "phone.jsonl").string());
        log.from_watch({false, kHourly});
        // The set-time frame is logged when its last byte reaches the watch, 8 characters on.
        log.from_phone({0, 24, 6, 15, 6, 9, 30, 0}, 8);
        for (int i = 0; i < 8; i++) {
            // The clock moves before each byte is reported, so the eighth report falls 8 * kCharNs
            // after the frame was handed over.
            env.now += kCharNs;
            log.byte_to_watch_done(true);
        }
        // Month 13 makes the fields invalid, but the frame is still sent and logged.
        log.from_phone({0, 24, 13, 15, 6, 9, 30, 0}, 8);
        for (int i = 0; i < 8; i++) {
            log.byte_to_watch_done(i < 5); // the module lost the last three in a reset
        }
        // The second argument is how many bytes the module accepted. With none accepted there is
        // no byte to wait for, so the line is written at once and both bytes count as lost.
        log.from_phone({0, 24}, 0);
        log.from_watch({true, {0xFF}});
        // Streamed: the lines are there before the log closes.
        std::ifstream in(dir / "phone.jsonl");
        std::vector<json> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(json::parse(line));
        }
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_DOUBLE_EQ(lines[0]["t"].get<double>(), 2.5);
        EXPECT_EQ(lines[0]["dir"], "watch_to_phone");
        EXPECT_EQ(lines[0]["type"], "hourly");
        EXPECT_EQ(lines[0]["fields"], json({{"year", 24},
                                            {"month", 5},
                                            {"day", 21},
                                            {"hour", 15},
                                            {"steps", 1000},
                                            {"bpm", 81}}));
        EXPECT_EQ(lines[0]["hex"], "04011805150fe80351");
        EXPECT_EQ(lines[1]["type"], "set_time");
        EXPECT_EQ(lines[1]["fields"]["valid"], true);
        EXPECT_EQ(lines[1]["fields"]["minute"], 30);
        // "t" is when the last byte arrived, "sent" when the phone handed the frame over.
        EXPECT_DOUBLE_EQ(lines[1]["t"].get<double>(), (2'500'000'000 + 8 * kCharNs) / 1e9);
        EXPECT_DOUBLE_EQ(lines[1]["sent"].get<double>(), 2.5);
        EXPECT_EQ(lines[1]["delivered"], true);
        EXPECT_EQ(lines[2]["fields"]["valid"], false);
        EXPECT_EQ(lines[2]["delivered"], false);
        EXPECT_EQ(lines[2]["lost"], 3);
        EXPECT_EQ(lines[3]["fields"]["short"], true);
        EXPECT_EQ(lines[3]["delivered"], false);
        EXPECT_EQ(lines[3]["lost"], 2);
        EXPECT_EQ(lines[4]["type"], "garbage");
        EXPECT_EQ(lines[4]["hex"], "ff");
    }
    std::filesystem::remove_all(dir);
}

// A frame still inside the module when the run ends is logged then: not delivered, with what of
// it the watch received, what the module still holds and what it refused.
TEST(PhoneLog, AFrameOnItsWayAtTheEndIsLoggedAsStillInTheModule)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "phone_end_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir(tmpl);
    {
        FakeDeviceEnv env;
        PhoneLog log([&] { return env.now; });
        log.open((dir / "phone.jsonl").string());
        // Four of the five bytes are accepted. One then arrives, three stay in the module and the
        // refused one is lost: 1 + 3 + 1 = 5.
        log.from_phone({0xA5, 0xA5, 0xA5, 0xA5, 0xA5}, 4);
        env.now += kCharNs;
        log.byte_to_watch_done(true);
        // Without this call the frame would have no line yet, since three of its accepted bytes
        // are still unreported.
        log.end_of_run();
        std::ifstream in(dir / "phone.jsonl");
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        const json e = json::parse(line);
        EXPECT_EQ(e["delivered"], false);
        EXPECT_EQ(e["in_module"], 3);
        EXPECT_EQ(e["lost"], 1);
        EXPECT_DOUBLE_EQ(e["sent"].get<double>(), 0.0);
        EXPECT_FALSE(std::getline(in, line)) << "one line";
    }
    std::filesystem::remove_all(dir);
}
