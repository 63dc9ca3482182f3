// The per-second tick: the full hour and midnight, the hourly record's average, the phone away
// at the full hour, and the three-tick link check with its postponement at second 0.
#include "link_fixture.h"

namespace {

using namespace linktest;

// SetUp leaves the phone connected, so a test that needs it away calls connect(false) itself. The
// tests plant values in the firmware's globals, call tick() and read the result from the same
// globals.
class Tick : public LinkWatch {
  protected:
    void SetUp() override
    {
        LinkWatch::SetUp();
        connect();
    }
    static void clear_flags()
    {
        // memset takes a plain pointer, so the casts strip the qualifier from the firmware's
        // globals.
        std::memset(const_cast<Data_ready *>(&data_ready), 0, sizeof data_ready);
        std::memset(const_cast<Refresh *>(&RefreshDisplay), 0, sizeof RefreshDisplay);
        std::memset(const_cast<Bluetooth_Status *>(&bt_status), 0, sizeof bt_status);
        // This field is a position in the sample log, not a flag. Zero would lie below
        // DATA_OFFSET, where the first record starts, so the memset's result has to be corrected
        // here.
        bt_status.last_success_send = DATA_OFFSET;
    }
};

struct HourCase {
    const char *name;
    uint8_t day_before, weekday_before; // the face's date before the tick
    uint8_t date, weekday, hour;        // the calendar at the tick (minute and second 0)
    uint16_t hour_steps;
    uint32_t hr_sum;
    uint16_t hr_count;
    bool phone;
    // expected
    uint8_t bpm;
    bool new_day;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// a dump of its bytes.
void PrintTo(const HourCase &c, std::ostream *os)
{
    *os << c.name;
}

class FullHour : public Tick, public ::testing::WithParamInterface<HourCase> {};

TEST_P(FullHour, ClosesTheHoursRecord)
{
    const HourCase &c = GetParam();
    connect(c.phone);
    set_clock(24, 5, c.day_before, c.weekday_before, 23, 30, 0); // the face shows the old day
    set_clock(24, 5, c.date, c.weekday, c.hour, 0, 0);
    // The face's date is put back after the calendar has moved, so that the two differ in the
    // midnight row alone: 21 on the face against 22 in the calendar.
    DisplayData.day = c.day_before;
    DisplayData.weekday = c.weekday_before;
    // Cleared after the clock is set, so the refresh and ready flags checked below are those
    // raised by the tick.
    clear_flags();
    acc.step_number = 5000;
    acc.hourly_step_number = c.hour_steps;
    max.hourly_avg = c.hr_sum;
    max.hourly_counter = c.hr_count;
    // Two ticks are already counted. At any other second the next one would run the link check and
    // return the counter to 0; at second 0 it only counts on to 3.
    trigger_num = 2;
    tick();

    EXPECT_EQ(trigger_num, 3) << "no link check on a tick at second 0";
    EXPECT_EQ(DisplayData.hour, c.hour);
    EXPECT_EQ(DisplayData.minute, 0);
    EXPECT_EQ(RefreshDisplay.refresh_time, 1);
    EXPECT_EQ(RefreshDisplay.refresh_status, 1);
    EXPECT_EQ(RefreshDisplay.refresh_date, c.new_day ? 1 : 0);
    EXPECT_EQ(DisplayData.day, c.new_day ? c.date : c.day_before);
    // The day's total is reset at midnight only, while the hourly count below restarts at every
    // full hour.
    EXPECT_EQ(acc.step_number, c.new_day ? 0u : 5000u);
    EXPECT_EQ(acc.hourly_step_number, 0);
    EXPECT_EQ(max.hourly_avg, 0u) << "the next hour's average starts afresh";
    EXPECT_EQ(max.hourly_counter, 0);

    EXPECT_EQ(eepromData.month, 5);
    // The record carries the date and hour that begin at the tick, not those it covers: the steps
    // made from 23:00 to midnight on the 21st are filed under the 22nd, hour 0.
    EXPECT_EQ(eepromData.day, c.new_day ? c.date : c.day_before);
    EXPECT_EQ(eepromData.hour, c.hour);
    EXPECT_EQ(eepromData.bpm, c.bpm);
    EXPECT_EQ(eepromData.steps, c.hour_steps);
    // The record is filled in eepromData in both branches. With the phone there it is not marked
    // for storing yet, because a later link check does that if the hourly frame stays
    // unacknowledged.
    if (c.phone) {
        EXPECT_EQ(data_ready.db_ready, 1);
        EXPECT_EQ(bt_status.message_sent, 1);
        EXPECT_EQ(data_ready.eeprom_ready, 0);
        EXPECT_EQ(db.msg_type, DATA_SLAVE_DB);
        EXPECT_EQ(db.samples, 1);
        EXPECT_EQ(db.year, 24);
        EXPECT_EQ(db.month, 5);
        EXPECT_EQ(db.date, c.date);
        EXPECT_EQ(db.hour, c.hour);
        EXPECT_EQ(db.steps, c.hour_steps);
        EXPECT_EQ(db.bpm, c.bpm);
    } else {
        EXPECT_EQ(data_ready.db_ready, 0) << "no frame without the phone";
        EXPECT_EQ(bt_status.message_sent, 0);
        EXPECT_EQ(data_ready.eeprom_ready, 1) << "the hour waits in the sample log";
    }
}

// The average is an integer division of sum by count: 7200 / 100 gives 72, and 7299 / 100 is cut
// to 72 as well. A count of 0 must give 0 bpm instead of dividing.
INSTANTIATE_TEST_SUITE_P(
    Cases, FullHour,
    ::testing::Values(
        HourCase{"noon", 21, 1, 21, 1, 12, 1234, 7200, 100, true, 72, false},
        HourCase{"midnight_labels_the_new_day", 21, 1, 22, 2, 0, 321, 6000, 100, true, 60, true},
        HourCase{"no_estimates", 21, 1, 21, 1, 15, 10, 0, 0, true, 0, false},
        HourCase{"average_truncates", 21, 1, 21, 1, 16, 10, 7299, 100, true, 72, false},
        HourCase{"phone_away_stores_the_hour", 21, 1, 21, 1, 13, 99, 7200, 100, false, 72, false}),
    [](const ::testing::TestParamInfo<HourCase> &i) { return std::string(i.param.name); });

// The sum and count must be cleared even when no frame can go out. If the hour without the phone
// were carried over, the second tick would give (9000 + 6000) / 200 = 75 instead of 60.
TEST_F(Tick, PhoneAwayHourDoesNotLeakIntoTheNext)
{
    connect(false);
    set_clock(24, 5, 21, 1, 13, 0, 0);
    max.hourly_avg = 9000; // 100 estimates of 90 in the hour without the phone
    max.hourly_counter = 100;
    tick();
    connect(true);
    max.hourly_avg = 6000; // then 100 of 60
    max.hourly_counter = 100;
    set_clock(24, 5, 21, 1, 14, 0, 0);
    tick();
    EXPECT_EQ(db.bpm, 60);
}

TEST_F(Tick, LinkCheckIsPostponedByATickAtSecondZero)
{
    set_clock(24, 5, 21, 1, 10, 4, 59);
    clear_flags();
    // The counter goes 1 to 2 at second 59 and 2 to 3 at second 0, where the due check is held
    // back but not lost. The tick at second 1 runs it and sets the counter to 0.
    trigger_num = 1;
    tick();
    EXPECT_EQ(trigger_num, 2);
    set_clock(24, 5, 21, 1, 10, 5, 0);
    tick();
    EXPECT_EQ(trigger_num, 3);
    EXPECT_EQ(data_ready.sync_ready, 0) << "no check at second 0";
    set_clock(24, 5, 21, 1, 10, 5, 1);
    tick();
    EXPECT_EQ(trigger_num, 0);
    EXPECT_EQ(data_ready.sync_ready, 1);
}

TEST_F(Tick, LinkCheckFillsTheLiveFrameAndJudgesTheWindow)
{
    set_clock(24, 5, 21, 1, 10, 5, 10);
    struct Case {
        const char *name;
        uint8_t message_sent, db_ack, sync_ack, eeprom_sent, eeprom_ack;
        bool phone;
        // expected
        uint8_t eeprom_ready, sync_ready, conn_status;
    };
    // An hourly frame sent without its acknowledgement asks for the hour to be stored, and the
    // live acknowledgement alone decides conn_status. A missing confirmation does not stop the
    // next live frame, but a missing phone does.
    const Case cases[] = {
        {"hourly_frame_acknowledged", 1, 1, 1, 0, 0, true, 0, 1, 1},
        {"hourly_frame_unacknowledged", 1, 0, 1, 0, 0, true, 1, 1, 1},
        {"no_live_acknowledgement", 0, 0, 0, 0, 0, true, 0, 1, 0},
        {"phone_away", 0, 0, 0, 0, 0, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        connect(c.phone);
        // Each row starts from zeroed flags, so a conn_status of 1 from the row before cannot pass
        // for this row's result.
        clear_flags();
        bt_status.message_sent = c.message_sent;
        bt_status.db_ack_received = c.db_ack;
        bt_status.sync_ack_received = c.sync_ack;
        // The fraction is cut, not rounded, so 72.9 goes out as 72. The step count below needs
        // both of its bytes, so a loss of the upper one would show.
        max.heart_rate = 72.9f;
        acc.hourly_step_number = 0x1234;
        trigger_num = 2;
        tick();
        EXPECT_EQ(data_ready.eeprom_ready, c.eeprom_ready) << c.name;
        EXPECT_EQ(data_ready.sync_ready, c.sync_ready) << c.name;
        EXPECT_EQ(bt_status.conn_status, c.conn_status) << c.name;
        // The check consumes the marks it has judged. Left set, an old acknowledgement would
        // confirm the next window too.
        EXPECT_EQ(bt_status.message_sent, 0) << c.name;
        EXPECT_EQ(bt_status.db_ack_received, 0) << c.name;
        EXPECT_EQ(bt_status.sync_ack_received, 0) << c.name;
        if (c.phone) {
            EXPECT_EQ(bd.msg_type, DATA_SLAVE_SYNC) << c.name;
            EXPECT_EQ(bd.heart_rate, 72) << c.name;
            EXPECT_EQ(bd.steps, 0x1234) << c.name;
        }
    }
}

TEST_F(Tick, PendingBacklogAndAConfirmedConnectionHoldTheLiveFrame)
{
    set_clock(24, 5, 21, 1, 10, 5, 10);
    clear_flags();
    // The log's start is still the acknowledged position, so the write index lies 12 bytes ahead,
    // which is two records of 6.
    info.write_index = DATA_OFFSET + 2 * DATA_LENGTH; // two records waiting
    bt_status.sync_ack_received = 1;
    trigger_num = 2;
    tick();
    EXPECT_EQ(bt_status.conn_status, 1);
    EXPECT_EQ(data_ready.sync_ready, 0) << "the next three ticks go to the backlog";
    // Sets up the next check without the two ticks between. The first check has used up
    // sync_ack_received and nothing new arrived, so this one drops the connection and lets the
    // live frame go.
    trigger_num = 2;
    tick();
    EXPECT_EQ(bt_status.conn_status, 0) << "no live frame went, so none was acknowledged";
    EXPECT_EQ(data_ready.sync_ready, 1) << "and the live frame goes again";
}

TEST_F(Tick, BacklogTimeoutWrapsAtTheRingsEnd)
{
    set_clock(24, 5, 21, 1, 10, 5, 10);
    // Records of 6 bytes fill the ring from 16 up to 1024. From 16 the index goes to 22 and from
    // 1012 to 1018, the last slot; from 1018 it would reach 1024, so it returns to 16.
    for (uint16_t acknowledged : {uint16_t(16), uint16_t(1012), uint16_t(1018)}) {
        clear_flags();
        bt_status.last_success_send = acknowledged;
        // A backlog frame is marked as sent and no acknowledgement is set, so the check takes it
        // as timed out and places the read index one record past the acknowledged position.
        bt_status.eeprom_sent = 1;
        trigger_num = 2;
        tick();
        const uint16_t expected = acknowledged + 6 >= 1024 ? 16 : acknowledged + 6;
        EXPECT_EQ(info.read_index, expected) << acknowledged;
    }
}

} // namespace
