// The protocol on the wire, against the test phone: the three frames of the watch byte for byte,
// acknowledgements and their timeouts, the backlog with its alternation, the set-time frame and
// the frames that must be ignored, and the loop's choice between frames due together.
#include "Display.h"
#include "link_fixture.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

namespace {

using namespace linktest;

class Protocol : public LinkWatch {
  protected:
    void SetUp() override
    {
        wristsim::Scenario s;
        s.pulse_sensor.present = false; // no estimates: the hour's average is the test's
        start(s);
        connect();
    }
    // A record in the log as the loop's store would leave it.
    void store(const EEPROM_DATA &record)
    {
        board().run_task([&] {
            EEPROM_DATA r = record;
            EEPROM_INFO view = info;
            view.read_index = bt_status.last_success_send;
            (void)EEPROM_WriteData(&view, &r);
            info.write_index = view.write_index;
        });
    }
    static std::vector<uint8_t> record_bytes(const EEPROM_DATA &r)
    {
        return {r.month, r.day, r.hour, r.bpm, uint8_t(r.steps & 0xFF), uint8_t(r.steps >> 8)};
    }
    static std::vector<uint8_t> backlog_frame(const EEPROM_DATA &r)
    {
        std::vector<uint8_t> f = {6, 1};
        const std::vector<uint8_t> b = record_bytes(r);
        f.insert(f.end(), b.begin(), b.end());
        return f;
    }
    static bool has_line(const std::string &line)
    {
        return board().console().find(line) != std::string::npos;
    }
};

const EEPROM_DATA kFirst = {6, 15, 10, 72, 0x1234};
const EEPROM_DATA kSecond = {6, 15, 11, 64, 0x0102};

TEST_F(Protocol, LiveFramesEveryThirdTickCarryStepsAndHeartRate)
{
    acc.hourly_step_number = 0x0456;
    max.heart_rate = 81.7f;
    run_seconds(13);
    const std::vector<Frame> live = phone().of_type(DATA_SLAVE_SYNC);
    ASSERT_GE(live.size(), 4u);
    for (size_t i = 0; i < live.size(); i++) {
        EXPECT_EQ(live[i].bytes, (std::vector<uint8_t>{3, 0, 0x56, 0x04, 81})) << i;
        if (i > 0) {
            // A calendar second is 39 936 cycles of the 40 kHz LSI.
            const uint64_t gap = live[i].t_ns - live[i - 1].t_ns;
            EXPECT_NEAR(double(gap), 3 * 0.9984e9, 2e6) << "three ticks apart";
        }
    }
    EXPECT_EQ(bt_status.conn_status, 1) << "acknowledged live frames confirm the connection";
    EXPECT_EQ(phone().frames.size(), live.size()) << "nothing else without a backlog";
}

TEST_F(Protocol, HourlyFrameAtTheFullHourAcknowledgedStoresNothing)
{
    phone().set_time(24, 6, 15, 6, 9, 59, 50);
    run_seconds(5);
    acc.hourly_step_number = 777;
    max.hourly_avg = 7200;
    max.hourly_counter = 100;
    run_seconds(10);
    const std::vector<Frame> hourly = phone().of_type(DATA_SLAVE_DB);
    ASSERT_EQ(hourly.size(), 1u);
    EXPECT_EQ(hourly[0].bytes, (std::vector<uint8_t>{4, 1, 24, 6, 15, 10, 0x09, 0x03, 72}));
    run_seconds(5);
    EXPECT_EQ(info.write_index, DATA_OFFSET) << "an acknowledged hour is not stored";
    EXPECT_EQ(App_LinkPending(), 0);
}

TEST_F(Protocol, UnacknowledgedHourReturnsFromTheBacklogUntilAcknowledged)
{
    int backlog_seen = 0;
    phone().acknowledge = [&](const Frame &f) {
        if (f.type() == DATA_SLAVE_DB) {
            return false; // the hourly acknowledgement is lost
        }
        if (f.type() == DATA_SLAVE_EEPROM_SYNC && f.bytes[1] == 1) {
            return ++backlog_seen > 3; // and those of the first three backlog frames too
        }
        return true;
    };
    phone().set_time(24, 6, 15, 6, 9, 59, 50);
    run_seconds(5);
    acc.hourly_step_number = 0x1234;
    max.hourly_avg = 7200;
    max.hourly_counter = 100;
    run_seconds(60);

    // A frame read while the chip still finishes the store is empty (6, 0) and moves nothing.
    std::vector<Frame> backlog;
    for (const Frame &f : phone().of_type(DATA_SLAVE_EEPROM_SYNC)) {
        if (f.bytes.size() == 2) {
            EXPECT_EQ(f.bytes[1], 0);
        } else {
            backlog.push_back(f);
        }
    }
    ASSERT_EQ(backlog.size(), 4u) << "sent again each tick until acknowledged";
    for (const Frame &f : backlog) {
        EXPECT_EQ(f.bytes, backlog_frame(kFirst)) << "the stored hour, not bytes 10-15";
    }
    for (size_t i = 1; i < backlog.size(); i++) {
        EXPECT_GE(backlog[i].t_ns - backlog[i - 1].t_ns, 900 * kMs) << "one per tick at most";
    }
    EXPECT_EQ(App_LinkPending(), 0);
    EXPECT_EQ(bt_status.last_success_send, DATA_OFFSET + DATA_LENGTH);
    EXPECT_TRUE(has_line("DB SYNC: SENDING 1 SAMPLE FROM EEPROM, RD_INDEX 22, WR_INDEX 22\r\n"));
    const auto &m = watch_->eeprom()->image();
    EXPECT_EQ(m[0] | (m[1] << 8), DATA_OFFSET + DATA_LENGTH) << "acknowledged position saved";
}

TEST_F(Protocol, TwoPendingRecordsGoOnePerTickEachTheNext)
{
    store(kFirst);
    store(kSecond);
    run_seconds(20);
    const std::vector<Frame> backlog = phone().of_type(DATA_SLAVE_EEPROM_SYNC);
    ASSERT_EQ(backlog.size(), 2u);
    EXPECT_EQ(backlog[0].bytes, backlog_frame(kFirst))
        << "the first frame carries the first record";
    EXPECT_EQ(backlog[1].bytes, backlog_frame(kSecond));
    EXPECT_GE(backlog[1].t_ns - backlog[0].t_ns, 900 * kMs);
    EXPECT_EQ(App_LinkPending(), 0) << "the transfer stops at zero";
}

// A tick can fall between a backlog acknowledgement and the loop's index save: the backlog
// branch, which runs before the save in the same pass, then copies the next record and moves the
// read index past it. The save still persists the acknowledged position, so a restart before the
// next acknowledgement sends that record again instead of skipping it.
TEST_F(Protocol, IndexSaveAfterAnAcknowledgementKeepsTheAcknowledgedPositionWhenATickCameFirst)
{
    store(kFirst);
    store(kSecond);
    phone().acknowledge = [](const Frame &f) { return f.type() != DATA_SLAVE_EEPROM_SYNC; };
    for (int i = 0; i < 100 && phone().of_type(DATA_SLAVE_EEPROM_SYNC).empty(); i++) {
        run(100 * kMs);
    }
    ASSERT_FALSE(phone().of_type(DATA_SLAVE_EEPROM_SYNC).empty());
    run(50 * kMs); // the frame has left and the loop is idle
    ASSERT_EQ(phone().of_type(DATA_SLAVE_EEPROM_SYNC).back().bytes, backlog_frame(kFirst));
    ASSERT_EQ(info.read_index, DATA_OFFSET + DATA_LENGTH) << "the first record is in flight";
    const auto &m = watch_->eeprom()->image();
    ASSERT_EQ(le16(m, 0), DATA_OFFSET);

    // With interrupts masked the acknowledgement arrives and a calendar second passes; both
    // handlers run at the unmasking, and the loop's pass comes after them.
    const uint64_t ticks = board().rtc_alarm_callbacks();
    uint16_t after_pass = 0;
    board().run_task([&] {
        __disable_irq();
        ASSERT_TRUE(phone().send({DATA_SLAVE_EEPROM_SYNC}));
        board().advance(1000 * kMs);
        __enable_irq();
        (void)App_RunPass();
        after_pass = info.read_index;
    });
    ASSERT_GT(board().rtc_alarm_callbacks(), ticks) << "a tick came before the pass";
    EXPECT_EQ(bt_status.last_success_send, DATA_OFFSET + DATA_LENGTH) << "acknowledged";
    ASSERT_EQ(after_pass, DATA_OFFSET + 2 * DATA_LENGTH) << "the pass copied the second record";
    EXPECT_EQ(le16(m, 0), DATA_OFFSET + DATA_LENGTH)
        << "the persisted read index is the acknowledged position, not the moved read index";
    EXPECT_EQ(le16(m, 2), DATA_OFFSET + 2 * DATA_LENGTH);

    restart();
    connect();
    run_seconds(12);
    const std::vector<Record> got = phone().records();
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got.front() == (Record{6, 15, 11, 64, 0x0102, true}))
        << "the record not acknowledged comes first after the restart";
}

TEST_F(Protocol, LiveAndBacklogFramesAlternateInThreeTickWindows)
{
    for (uint8_t h = 0; h < 8; h++) {
        store({6, 15, h, 60, h});
    }
    run_seconds(40);
    // The frame types per second of arrival, until the backlog has drained.
    std::string kinds;
    for (const Frame &f : phone().frames) {
        kinds += f.type() == DATA_SLAVE_SYNC ? 'L' : f.type() == DATA_SLAVE_EEPROM_SYNC ? 'B' : '?';
    }
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'B'), 8) << kinds;
    EXPECT_EQ(kinds.find('?'), std::string::npos) << kinds;
    EXPECT_EQ(kinds.substr(0, 1), "L") << "a confirmed connection comes first: " << kinds;
    EXPECT_NE(kinds.find("BBBL"), std::string::npos) << kinds;
    EXPECT_NE(kinds.find("LBBB"), std::string::npos) << kinds;
    EXPECT_EQ(kinds.find("BBBB"), std::string::npos) << "at most one window of three: " << kinds;
    EXPECT_EQ(App_LinkPending(), 0);
}

TEST_F(Protocol, DisconnectNoticeStopsTheBacklogUntilTheConnectionIsConfirmedAgain)
{
    for (uint8_t h = 0; h < 6; h++) {
        store({6, 15, h, 60, h});
    }
    uint64_t notice_at = 0;
    phone().acknowledge = [&](const Frame &f) {
        if (f.type() == DATA_SLAVE_EEPROM_SYNC && notice_at == 0) {
            notice_at = f.t_ns + 100 * kMs;
            phone().send_at(notice_at, {DATA_MASTER_DISCONNECT});
        }
        return true;
    };
    run_seconds(30);
    ASSERT_NE(notice_at, 0u);
    // After the notice the next backlog frame waits for a live frame and its confirmation.
    bool live_since_notice = false;
    for (const Frame &f : phone().frames) {
        if (f.t_ns <= notice_at) {
            continue;
        }
        if (f.type() == DATA_SLAVE_SYNC) {
            live_since_notice = true;
        } else if (f.type() == DATA_SLAVE_EEPROM_SYNC) {
            EXPECT_TRUE(live_since_notice) << "backlog frame at " << f.t_ns << " before a live one";
            break;
        }
    }
    EXPECT_EQ(App_LinkPending(), 0) << "the transfer resumes and completes";
}

TEST_F(Protocol, SetTimeFrameSetsTheClockAndTheTickGoesOn)
{
    std::memset(const_cast<Refresh *>(&RefreshDisplay), 0, sizeof RefreshDisplay);
    // On the status screen the face's refresh flags wait, so the frame's flags stay visible.
    DisplayStatus.status = DISP_STATSCREEN;
    phone().set_time(24, 6, 15, 6, 9, 30, 0);
    run(20 * kMs);
    EXPECT_EQ(board().rtc_calendar().text(), "24-06-15 09:30:00");
    EXPECT_EQ(RefreshDisplay.refresh_time, 1);
    EXPECT_EQ(RefreshDisplay.refresh_date, 1);
    EXPECT_EQ(RefreshDisplay.refresh_status, 1);
    EXPECT_EQ(DisplayData.day, 15);
    EXPECT_EQ(DisplayData.weekday, 6);
    EXPECT_EQ(DisplayData.hour, 9);
    const uint64_t ticks = board().rtc_alarm_callbacks();
    run_seconds(5);
    EXPECT_EQ(board().rtc_alarm_callbacks() - ticks, 5u);
    EXPECT_EQ(board().rtc_calendar().text().substr(0, 16), "24-06-15 09:30:0");
}

struct BadFrame {
    const char *name;
    std::vector<uint8_t> bytes;
};

void PrintTo(const BadFrame &c, std::ostream *os)
{
    *os << c.name;
}

class IgnoredFrames : public Protocol, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(IgnoredFrames, LeaveClockFaceAndFlagsAsTheyWere)
{
    // Stale bytes of a plausible calendar sit in the receive copy from an earlier frame.
    phone().send({DATA_SLAVE_DISCONNECT, 24, 6, 15, 6, 9, 30, 0});
    run(20 * kMs);
    std::memset(const_cast<Refresh *>(&RefreshDisplay), 0, sizeof RefreshDisplay);
    const t_rtc_data clock_before = rtc_data;
    const Display_timeData face_before = {DisplayData.hour,    DisplayData.minute,
                                          DisplayData.day,     DisplayData.month,
                                          DisplayData.weekday, DisplayData.second};
    const std::string calendar_before = board().rtc_calendar().text();
    const uint8_t conn_before = bt_status.conn_status;

    phone().send(GetParam().bytes);
    run(20 * kMs);
    EXPECT_FALSE(board().halted()) << board().halt_reason();
    EXPECT_EQ(board().rtc_calendar().text(), calendar_before);
    EXPECT_EQ(std::memcmp(&rtc_data, &clock_before, sizeof rtc_data), 0);
    EXPECT_EQ(DisplayData.day, face_before.day);
    EXPECT_EQ(DisplayData.hour, face_before.hour);
    EXPECT_EQ(DisplayData.minute, face_before.minute);
    EXPECT_EQ(RefreshDisplay.refresh_status, 0);
    EXPECT_EQ(bt_status.conn_status, conn_before);
    run_seconds(4);
    EXPECT_FALSE(board().halted());
}

INSTANTIATE_TEST_SUITE_P(
    SetTimeAndUnknown, IgnoredFrames,
    ::testing::Values(BadFrame{"type_only", {0}}, BadFrame{"two_bytes", {0, 24}},
                      BadFrame{"seven_bytes", {0, 24, 6, 15, 6, 9, 30}},
                      BadFrame{"year_100", {0, 100, 6, 15, 6, 9, 30, 0}},
                      BadFrame{"month_0", {0, 24, 0, 15, 6, 9, 30, 0}},
                      BadFrame{"month_13", {0, 24, 13, 15, 6, 9, 30, 0}},
                      BadFrame{"day_0", {0, 24, 6, 0, 6, 9, 30, 0}},
                      BadFrame{"april_31", {0, 24, 4, 31, 3, 9, 30, 0}},
                      BadFrame{"june_31", {0, 24, 6, 31, 6, 9, 30, 0}},
                      BadFrame{"september_31", {0, 24, 9, 31, 2, 9, 30, 0}},
                      BadFrame{"november_31", {0, 24, 11, 31, 7, 9, 30, 0}},
                      BadFrame{"february_29_of_23", {0, 23, 2, 29, 3, 9, 30, 0}},
                      BadFrame{"february_30_of_24", {0, 24, 2, 30, 5, 9, 30, 0}},
                      BadFrame{"weekday_0", {0, 24, 6, 15, 0, 9, 30, 0}},
                      BadFrame{"weekday_8", {0, 24, 6, 15, 8, 9, 30, 0}},
                      BadFrame{"hour_24", {0, 24, 6, 15, 6, 24, 30, 0}},
                      BadFrame{"minute_60", {0, 24, 6, 15, 6, 9, 60, 0}},
                      BadFrame{"second_60", {0, 24, 6, 15, 6, 9, 30, 60}},
                      BadFrame{"bcd_looking_255", {0, 255, 255, 255, 255, 255, 255, 255}},
                      BadFrame{"connect_notice", {DATA_MASTER_CONNECT, 1, 2}},
                      BadFrame{"type_5", {DATA_SLAVE_DISCONNECT}}, BadFrame{"type_7", {7, 0, 0}},
                      BadFrame{"type_200", {200}}),
    [](const ::testing::TestParamInfo<BadFrame> &i) { return std::string(i.param.name); });

TEST_F(Protocol, CalendarEdgesThatExistAreTaken)
{
    struct Case {
        std::vector<uint8_t> frame;
        const char *shown;
    };
    const Case cases[] = {
        {{0, 24, 2, 29, 4, 12, 0, 0}, "24-02-29 12:00:00"},
        {{0, 0, 2, 29, 2, 0, 0, 0}, "00-02-29 00:00:00"},
        {{0, 99, 12, 31, 7, 23, 59, 59}, "99-12-31 23:59:59"},
        {{0, 24, 6, 15, 6, 9, 30, 0, 0xEE, 0xEE}, "24-06-15 09:30:00"}, // trailing bytes ignored
    };
    for (const Case &c : cases) {
        phone().send(c.frame);
        run(20 * kMs);
        EXPECT_EQ(board().rtc_calendar().text(), c.shown);
    }
    // The last day of every month of a common year is taken.
    const uint8_t last_day[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (uint8_t month = 1; month <= 12; month++) {
        phone().send({0, 23, month, last_day[month - 1], 1, 8, 0, 0});
        run(20 * kMs);
        char shown[32];
        std::snprintf(shown, sizeof shown, "23-%02u-%02u 08:00:00", unsigned(month),
                      unsigned(last_day[month - 1]));
        EXPECT_EQ(board().rtc_calendar().text(), shown);
    }
}

// Frames due in the same pass: the loop's order decides, and a busy transmitter makes the hourly
// frame wait and the live frame go.
TEST_F(Protocol, FramesDueTogetherFollowTheLoopsOrder)
{
    struct Case {
        const char *name;
        bool backlog, hourly, live, busy;
        std::vector<uint8_t> sent; // types of the frames that go, in order
        uint8_t db_ready_after;    // right after the pass
    };
    const Case cases[] = {
        {"hourly_and_live", false, true, true, false, {DATA_SLAVE_DB}, 0},
        {"backlog_and_live", true, false, true, false, {DATA_SLAVE_EEPROM_SYNC}, 0},
        {"hourly_waits_for_the_backlog_frame",
         true,
         true,
         false,
         false,
         {DATA_SLAVE_EEPROM_SYNC, DATA_SLAVE_DB},
         1},
        {"busy_transmitter_drops_live_keeps_hourly", false, true, true, true, {}, 1},
    };
    store(kFirst);
    db.msg_type = DATA_SLAVE_DB;
    db.samples = 1;
    db.month = 6;
    db.date = 15;
    db.hour = 10;
    for (const Case &c : cases) {
        const size_t frames_before = phone().frames.size();
        board().run_task([&] {
            __disable_irq(); // the pass sees exactly the flags set here
            bt_status.conn_status = c.backlog ? 1 : 0;
            bt_status.eeprom_sync_timeout = 0;
            bt_status.last_success_send = DATA_OFFSET;
            data_ready.db_ready = c.hourly ? 1 : 0;
            data_ready.sync_ready = c.live ? 1 : 0;
            // The hour's first link check has passed before the frame leaves, and cleared the
            // mark of the frame sent.
            bt_status.message_sent = 0;
            USART1_TXE = c.busy ? 0 : 1;
            __enable_irq();
            (void)App_RunPass();
        });
        EXPECT_EQ(data_ready.sync_ready, 0) << c.name;
        EXPECT_EQ(data_ready.db_ready, c.db_ready_after) << c.name;
        run(30 * kMs);
        const std::vector<Frame> got(phone().frames.begin() + long(frames_before),
                                     phone().frames.end());
        std::vector<uint8_t> types;
        for (const Frame &f : got) {
            types.push_back(f.type());
        }
        EXPECT_EQ(types, c.sent) << c.name;
        // An hourly frame that left is marked sent, so the next check stores the hour unless
        // its acknowledgement came.
        const bool hourly_left = std::count(types.begin(), types.end(), DATA_SLAVE_DB) != 0;
        EXPECT_EQ(bt_status.message_sent, hourly_left ? 1 : 0) << c.name;
        USART1_TXE = 1;
        data_ready.db_ready = 0;
    }
}

} // namespace

namespace {

// Whatever the phone sends, the watch keeps running with a calendar that exists.
TEST_F(Protocol, RandomFramesNeverHaltTheWatch)
{
    std::mt19937 rng(12);
    size_t sent = 0;
    const uint8_t types[] = {0, 0, 0, 1, 2, 3, 4, 5, 6, 79, 7, 255};
    for (int i = 0; i < 1500; i++) {
        std::vector<uint8_t> frame(1 + rng() % (i % 10 == 0 ? 64 : 10));
        for (uint8_t &b : frame) {
            b = static_cast<uint8_t>(rng() % (rng() % 2 ? 256 : 32));
        }
        frame[0] = types[rng() % sizeof types];
        ASSERT_TRUE(phone().send(frame));
        sent += frame.size();
        run(frame.size() * 2 * kMs + 5 * kMs);
        ASSERT_FALSE(board().halted()) << board().halt_reason();
        const sim::Calendar c = board().rtc_calendar();
        ASSERT_TRUE(c.month >= 1 && c.month <= 12 && c.date >= 1 && c.date <= 31 &&
                    c.weekday >= 1 && c.weekday <= 7 && c.hour <= 23 && c.minute <= 59 &&
                    c.second <= 59 && c.year <= 99)
            << c.text();
    }
    run_seconds(5);
    EXPECT_FALSE(board().halted());
    EXPECT_TRUE(sim::SerialPort::get().rx_dma_enabled()) << "reception still armed";
    EXPECT_GE(sim::SerialPort::get().stats().bytes_received, sent) << "every byte arrived";
}

} // namespace
