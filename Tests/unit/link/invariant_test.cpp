// The sample log across restarts, and the link's invariant: a record leaves the log only when the
// phone has acknowledged it, through lost acknowledgements, the phone going away and restarts of
// the watch with its memory chip kept; once a healthy phone has drained the backlog, every full
// hour the watch passed is with the phone.
#include "link_fixture.h"

#include <set>
#include <tuple>

namespace {

using namespace linktest;

constexpr uint16_t kRing = EEPROM_SIZE - DATA_OFFSET;

struct ImageCase {
    const char *name;
    uint16_t read, write;
    bool kept;
};

void PrintTo(const ImageCase &c, std::ostream *os)
{
    *os << c.name;
}

class StartUp : public LinkWatch, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(StartUp, KeepsTheLogOnlyWhenItsIndicesAreSound)
{
    const ImageCase &c = GetParam();
    auto &m = watch_->eeprom()->image();
    m[0] = uint8_t(c.read & 0xFF);
    m[1] = uint8_t(c.read >> 8);
    m[2] = uint8_t(c.write & 0xFF);
    m[3] = uint8_t(c.write >> 8);
    for (size_t i = DATA_OFFSET; i < 64; i++) {
        m[i] = uint8_t(i); // records the phone has not had yet
    }
    restart();
    if (c.kept) {
        EXPECT_EQ(info.read_index, c.read);
        EXPECT_EQ(info.write_index, c.write);
        EXPECT_EQ(bt_status.last_success_send, c.read) << "the backlog resumes at the read index";
        EXPECT_EQ(m[DATA_OFFSET], DATA_OFFSET) << "records kept";
    } else {
        EXPECT_EQ(info.read_index, DATA_OFFSET);
        EXPECT_EQ(info.write_index, DATA_OFFSET);
        EXPECT_EQ(bt_status.last_success_send, DATA_OFFSET);
        EXPECT_EQ(m[DATA_OFFSET], 0) << "a new or damaged chip is erased";
        EXPECT_EQ(le16(m, 0), DATA_OFFSET);
        EXPECT_EQ(le16(m, 2), DATA_OFFSET);
    }
    const std::string line = "DEBUG: EEPROM INITIALIZED, READ: " + std::to_string(info.read_index) +
                             ", WRITE: " + std::to_string(info.write_index) + " \r\n";
    EXPECT_NE(board().console().find(line), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Images, StartUp,
                         ::testing::Values(ImageCase{"two_records", 16, 28, true},
                                           ImageCase{"resumes_mid_ring", 46, 58, true},
                                           ImageCase{"wrapped", 1018, 22, true},
                                           ImageCase{"empty", 40, 40, true},
                                           ImageCase{"read_off_grid", 17, 28, false},
                                           ImageCase{"write_off_grid", 16, 27, false},
                                           ImageCase{"below_the_ring", 10, 16, false},
                                           ImageCase{"beyond_the_chip", 16, 1030, false},
                                           ImageCase{"factory_blank", 0xFFFF, 0xFFFF, false}),
                         [](const ::testing::TestParamInfo<ImageCase> &i) {
                             return std::string(i.param.name);
                         });

// A record stored while a backlog frame waits for its acknowledgement must not persist the read
// position past the record in flight: a restart then would drop it unacknowledged.
TEST_F(LinkWatch, StoreDuringAnUnacknowledgedBacklogFramePersistsTheAcknowledgedPosition)
{
    connect();
    phone().acknowledge = [](const Frame &f) { return f.type() != DATA_SLAVE_EEPROM_SYNC; };
    const EEPROM_DATA first = {6, 15, 10, 72, 0x1234}, second = {6, 15, 11, 64, 0x0102};
    eepromData = first;
    data_ready.eeprom_ready = 1;
    run_seconds(12);
    ASSERT_FALSE(phone().of_type(DATA_SLAVE_EEPROM_SYNC).empty());
    ASSERT_EQ(info.read_index, DATA_OFFSET + DATA_LENGTH) << "a frame is in flight";
    eepromData = second;
    data_ready.eeprom_ready = 1;
    run(200 * kMs);
    ASSERT_EQ(info.write_index, DATA_OFFSET + 2 * DATA_LENGTH);
    const auto &m = watch_->eeprom()->image();
    EXPECT_EQ(le16(m, 0), DATA_OFFSET) << "the persisted read index stays at the first record";

    restart();
    connect();
    run_seconds(12);
    const std::vector<Record> got = phone().records();
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got.front() == (Record{6, 15, 10, 72, 0x1234, true}))
        << "the unacknowledged record comes first after the restart";
}

// A long life of the watch: the phone loses acknowledgements, goes away, the watch restarts.
class Invariant : public LinkWatch {
  protected:
    using Hour = std::tuple<uint8_t, uint8_t, uint8_t>; // month, day, hour

    void SetUp() override
    {
        wristsim::Scenario s;
        // Line errors now and then over the first hours of each power-on.
        for (uint64_t at : {600u, 4000u, 7300u, 9000u}) {
            s.bluetooth.line_errors.push_back(
                {at * kSecond, at % 3 == 0 ? sim::LineError::framing : sim::LineError::noise});
        }
        start(s);
        prepare_phone();
        connect();
    }

    // Every third frame of each kind goes unacknowledged while the phone is lossy.
    void prepare_phone()
    {
        phone().acknowledge = [this](const Frame &f) {
            if (!lossy_) {
                return true;
            }
            return ++seen_[f.type()] % 3 != 0;
        };
    }

    void restart_watch()
    {
        const sim::Calendar was = board().rtc_calendar();
        kept_.insert(kept_.end(), phone().kept.begin(), phone().kept.end());
        received_ += phone().records().size();
        restart();
        prepare_phone();
        restarts_++;
        EXPECT_EQ(bt_status.last_success_send, last_lss_) << "resumed at the acknowledged record";
        if (watch_->phone_link()->connected()) {
            // The phone sets the clock again; the hour in progress goes on.
            phone().set_time(was.year, was.month, was.date, was.weekday, was.hour, was.minute,
                             was.second);
            run(50 * kMs);
        }
        last_ = board().rtc_calendar();
    }

    // Runs, noting each full hour the calendar passes and checking the log at every step.
    void run_for(uint64_t ns)
    {
        const uint64_t step = 30 * kSecond;
        for (uint64_t done = 0; done < ns; done += step) {
            run(std::min(step, ns - done));
            const sim::Calendar now = board().rtc_calendar();
            if (now.hour != last_.hour) {
                hours_.insert({now.month, now.date, now.hour});
            }
            last_ = now;
            check_log();
            ASSERT_FALSE(board().halted()) << board().halt_reason();
        }
    }

    // Nothing leaves the log unacknowledged: the acknowledged position never runs ahead of the
    // backlog records the phone acknowledged, and the persisted read index is never ahead of it.
    void check_log()
    {
        const uint16_t lss = bt_status.last_success_send;
        advanced_ += ((lss - last_lss_ + kRing) % kRing) / DATA_LENGTH;
        last_lss_ = lss;
        size_t acked_backlog = 0;
        for (const std::vector<Record> *list : {&kept_, &phone().kept}) {
            for (const Record &r : *list) {
                acked_backlog += r.from_backlog ? 1 : 0;
            }
        }
        EXPECT_LE(advanced_, acked_backlog);
        const auto &m = watch_->eeprom()->image();
        const uint16_t persisted = le16(m, 0);
        EXPECT_EQ((persisted - DATA_OFFSET) % DATA_LENGTH, 0) << persisted;
        EINFO_pending(persisted);
    }
    void EINFO_pending(uint16_t persisted)
    {
        EEPROM_INFO from_persisted = {persisted, info.write_index, info.i2c_handle};
        EXPECT_GE(EEPROM_GetSampleNumber(&from_persisted), App_LinkPending())
            << "the persisted read index is ahead of the acknowledged position";
    }

    std::set<Hour> kept_hours()
    {
        std::set<Hour> out;
        for (const std::vector<Record> *list : {&kept_, &phone().kept}) {
            for (const Record &r : *list) {
                out.insert({r.month, r.day, r.hour});
            }
        }
        return out;
    }

    bool lossy_ = false;
    std::map<uint8_t, unsigned> seen_;
    std::vector<Record> kept_; // acknowledged by the phones of earlier power-ons
    size_t received_ = 0;
    std::set<Hour> hours_;
    sim::Calendar last_{};
    uint16_t last_lss_ = DATA_OFFSET;
    size_t advanced_ = 0;
    unsigned restarts_ = 0;
};

TEST_F(Invariant, EveryHourReachesThePhoneAndLeavesTheLogOnlyWhenAcknowledged)
{
    phone().set_time(24, 6, 15, 6, 8, 59, 30);
    run(50 * kMs);
    last_ = board().rtc_calendar();

    lossy_ = true;
    run_for(3 * 3600 * kSecond); // a third of the acknowledgements lost
    connect(false);
    run_for(3 * 3600 * kSecond); // the phone away: three hours wait in the log
    connect(true);
    run_for(4 * kSecond);
    restart_watch(); // in the middle of the backlog transfer
    run_for(3600 * kSecond);
    restart_watch();
    connect(false);
    run_for(2 * 3600 * kSecond);
    restart_watch(); // away: nobody sets the clock, the watch runs from its start-up date
    run_for(1800 * kSecond);
    connect(true);
    phone().set_time(24, 6, 16, 7, 2, 10, 0);
    run(50 * kMs);
    last_ = board().rtc_calendar();
    run_for(2 * 3600 * kSecond);
    lossy_ = false;
    run_for(3600 * kSecond); // a healthy phone drains the backlog

    EXPECT_EQ(restarts_, 3u);
    EXPECT_EQ(App_LinkPending(), 0) << "the backlog is drained";
    const std::set<Hour> kept = kept_hours();
    std::vector<Hour> missing;
    for (const Hour &h : hours_) {
        if (kept.count(h) == 0) {
            missing.push_back(h);
        }
    }
    EXPECT_GE(hours_.size(), 14u);
    EXPECT_TRUE(missing.empty()) << missing.size() << " hours missing, the first "
                                 << int(std::get<0>(missing.front())) << "-"
                                 << int(std::get<1>(missing.front())) << " "
                                 << int(std::get<2>(missing.front()));
    EXPECT_GT(sim::SerialPort::get().stats().noise_errors +
                  sim::SerialPort::get().stats().framing_errors,
              0u)
        << "line errors met the traffic";
}

} // namespace
