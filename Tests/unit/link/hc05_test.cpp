// The Bluetooth module model on its own (a fake board and line), and the firmware's bring-up of
// it in command mode.
#include "link_fixture.h"

#include "fake_device_env.h"
#include "hc05.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace linktest;

// The watch's end of the serial line: what the module sends, with each character's start.
class FakeLine : public sim::SerialLine {
  public:
    explicit FakeLine(FakeDeviceEnv &env) : env_(env) {}
    void send_to_mcu(uint8_t byte, uint64_t ns) override
    {
        bytes.push_back(byte);
        starts.push_back(env_.now);
        rate = ns;
    }
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> starts;
    uint64_t rate = 0;

  private:
    FakeDeviceEnv &env_;
};

class RecordingPhone : public sim::PhoneEnd {
  public:
    void on_byte_from_watch(uint8_t byte) override { bytes.push_back(byte); }
    void on_byte_to_watch_done(bool received) override { done.push_back(received); }
    std::vector<uint8_t> bytes;
    std::vector<bool> done;
};

class Module : public ::testing::Test {
  protected:
    static constexpr uint64_t kChar9600 = 1041667; // 10 bits at 9600 baud

    void SetUp() override { module_.power_on(); }
    void start(bool command_mode)
    {
        module_.set_mode_line(command_mode);
        module_.set_reset_line(true);
    }
    void type(const std::string &text, uint64_t ns = kChar9600)
    {
        for (char c : text) {
            module_.receive_from_mcu(static_cast<uint8_t>(c), ns);
        }
        env_.advance_to(env_.now + 200 * linktest::kMs);
    }
    bool status() const { return !env_.edges.empty() && env_.edges.back().second; }

    FakeDeviceEnv env_;
    FakeLine line_{env_};
    sim::Hc05 module_{env_, line_};
    RecordingPhone phone_;
};

TEST_F(Module, CommandModeAnswersEachLine)
{
    start(true);
    ASSERT_EQ(module_.mode(), sim::Hc05::Mode::command);
    // A phone attached and in range: the module has no radio link in command mode all the same.
    module_.attach(&phone_);
    module_.set_connected(true);
    struct Case {
        const char *line;
        const char *reply;
    };
    const Case cases[] = {
        {"AT\r\n", "OK\r\n"},
        {"AT+NAME=Korvalin\r\n", "OK\r\n"},
        {"AT+NAME?\r\n", "+NAME:Korvalin\r\nOK\r\n"},
        {"AT+ROLE=0\r\n", "OK\r\n"},
        {"AT+ROLE=7\r\n", "ERROR:(1D)\r\n"},
        {"AT+UART=38400,1,0\r\n", "OK\r\n"},
        {"AT+UART=12345,0,0\r\n", "ERROR:(1D)\r\n"},
        {"AT+UART?\r\n", "+UART:38400,1,0\r\nOK\r\n"},
        {"AT+FOO\r\n", "ERROR:(0)\r\n"},
        {"HELLO\r\n", "ERROR:(0)\r\n"},
    };
    for (const Case &c : cases) {
        line_.bytes.clear();
        type(c.line);
        EXPECT_EQ(line_.text(), c.reply) << c.line;
    }
    EXPECT_EQ(module_.stored().name, "Korvalin");
    EXPECT_EQ(module_.stored().baud, 38400u);
    EXPECT_FALSE(module_.connected()) << "no link in command mode";
    EXPECT_FALSE(status()) << "the status line stays low in command mode";
    EXPECT_FALSE(module_.send_to_watch(3)) << "nothing from the phone reaches the parser";
    EXPECT_TRUE(phone_.bytes.empty()) << "the commands do not reach the phone";
}

TEST_F(Module, RepliesLeaveAtTheModulesRateOneCharacterAfterAnother)
{
    start(true);
    type("AT\r\n");
    ASSERT_EQ(line_.starts.size(), 4u);
    for (size_t k = 1; k < 4; k++) {
        EXPECT_EQ(line_.starts[k] - line_.starts[k - 1], kChar9600);
    }
    EXPECT_EQ(line_.rate, kChar9600);
}

TEST_F(Module, DataModePassesBytesOnlyWithAConnectedPhone)
{
    start(false);
    EXPECT_FALSE(status()) << "no phone attached";
    EXPECT_FALSE(module_.send_to_watch(3));
    module_.attach(&phone_);
    EXPECT_FALSE(status()) << "attached but not in range";
    module_.set_connected(true);
    EXPECT_TRUE(status());
    type("\x03\x04");
    EXPECT_EQ(phone_.bytes, (std::vector<uint8_t>{3, 4}));
    EXPECT_TRUE(module_.send_to_watch(6));
    EXPECT_TRUE(module_.send_to_watch(3));
    env_.advance_to(env_.now + 10 * linktest::kMs);
    EXPECT_EQ(line_.bytes, (std::vector<uint8_t>{6, 3}));
    EXPECT_EQ(line_.starts[1] - line_.starts[0], kChar9600);
    type("AT\r\n");
    EXPECT_EQ(line_.bytes.size(), 2u) << "data mode answers no AT command";
}

// A phone that writes more than the buffer holds loses the rest, counted; one that waits for
// room loses nothing. Each byte taken is reported back once it has reached the watch's port.
TEST_F(Module, TheReceiveBufferIsBoundedAndReportsEachByteDelivered)
{
    start(false);
    module_.attach(&phone_);
    module_.set_connected(true);
    constexpr size_t kCap = sim::Hc05::kReceiveBufferBytes;
    ASSERT_EQ(module_.room_to_watch(), kCap);
    size_t taken = 0;
    for (size_t i = 0; i < kCap + 45; i++) {
        taken += module_.send_to_watch(static_cast<uint8_t>(i)) ? 1 : 0;
    }
    // The first byte went onto the wire at once and left room for one more.
    EXPECT_EQ(taken, kCap + 1);
    EXPECT_EQ(module_.lost_buffer_full(), 44u);
    EXPECT_EQ(module_.room_to_watch(), 0u);
    EXPECT_EQ(module_.buffer_peak(), kCap);
    EXPECT_TRUE(phone_.done.empty()) << "nothing has reached the watch yet";
    env_.advance_to(env_.now + 10 * kChar9600 + 10);
    EXPECT_EQ(phone_.done, std::vector<bool>(10, true)) << "one report per character received";
    EXPECT_EQ(module_.room_to_watch(), 10u);
    EXPECT_EQ(line_.bytes.size(), 11u);
    // Reset with bytes still inside: the one on the wire arrives, the rest are lost.
    phone_.done.clear();
    module_.set_reset_line(false);
    EXPECT_EQ(phone_.done.size(), taken - 10);
    EXPECT_TRUE(phone_.done.front());
    EXPECT_EQ(std::count(phone_.done.begin(), phone_.done.end(), false),
              static_cast<long>(taken - 11));
    EXPECT_EQ(module_.lost_in_reset(), taken - 11);
    EXPECT_EQ(module_.delivered_to_watch(), 11u);
}

TEST_F(Module, ResetHeldLowSwitchesItOff)
{
    start(false);
    module_.attach(&phone_);
    module_.set_connected(true);
    ASSERT_TRUE(status());
    EXPECT_TRUE(module_.send_to_watch(1));
    module_.set_reset_line(false);
    EXPECT_EQ(module_.mode(), sim::Hc05::Mode::off);
    EXPECT_FALSE(status());
    EXPECT_FALSE(module_.send_to_watch(2));
    type("\x03");
    EXPECT_TRUE(phone_.bytes.empty());
    module_.set_reset_line(true);
    EXPECT_TRUE(status()) << "the phone reconnects after the restart";
}

TEST_F(Module, StoredRateTakesEffectAtTheNextStartAndSurvivesPowerOn)
{
    start(true);
    type("AT+UART=38400,1,0\r\n");
    EXPECT_EQ(module_.byte_ns(), kChar9600) << "the running rate stays until a restart";
    module_.power_on();
    start(false);
    EXPECT_EQ(module_.stored().baud, 38400u);
    EXPECT_EQ(module_.byte_ns(), 260417u);
    module_.attach(&phone_);
    module_.set_connected(true);
    type("\x03"); // at 9600: the module samples garbage
    EXPECT_TRUE(phone_.bytes.empty());
    EXPECT_EQ(module_.framing_errors(), 1u);
}

// A started watch (its module in data mode) whose module's reset line is recorded on its way to
// the module.
class LinkWatchOk : public LinkWatch {
  protected:
    void SetUp() override
    {
        LinkWatch::SetUp();
        sim::Hc05 *module = watch_->bluetooth();
        board().watch_pin('A', 5, [this, module](bool high) {
            reset_edges_.push_back({board().now(), high});
            module->set_reset_line(high);
        });
    }
    std::vector<std::pair<uint64_t, bool>> reset_edges_;
};

// The bring-up on the watch: the module is put in command mode by the test (nothing in the
// firmware does), then the firmware's sequence runs on the module's replies.
class BringUp : public LinkWatchOk {
  protected:
    void SetUp() override
    {
        LinkWatchOk::SetUp();
        board().run_task([] {
            HAL_GPIO_WritePin(HC05_MODE_GPIO_Port, HC05_MODE_Pin, GPIO_PIN_SET);
            HAL_GPIO_WritePin(HC05_RESET_GPIO_Port, HC05_RESET_Pin, GPIO_PIN_RESET);
            HAL_GPIO_WritePin(HC05_RESET_GPIO_Port, HC05_RESET_Pin, GPIO_PIN_SET);
        });
        ASSERT_EQ(module().mode(), sim::Hc05::Mode::command);
        reset_edges_.clear();
    }
    sim::Hc05 &module() { return *watch_->bluetooth(); }
    void module_says(const std::string &text)
    {
        for (char c : text) {
            sim::SerialPort::get().send_to_mcu(static_cast<uint8_t>(c),
                                               sim::SerialPort::get().byte_ns());
        }
        run(100 * linktest::kMs);
    }
};

TEST_F(BringUp, FourCommandsByteForByteEachOnTheReplyToTheOneBefore)
{
    board().run_in_handler(2, [] { setup(0); });
    run(kSecond);
    EXPECT_EQ(module().commands(), (std::vector<std::string>{"AT", "AT+NAME=Korvalin", "AT+ROLE=0",
                                                             "AT+UART=38400,1,0"}));
    EXPECT_EQ(bt_setupCounter, 4);
    EXPECT_EQ(bt_mode, WIRELESS);
    EXPECT_EQ(bt_sending_length, 19u);
    EXPECT_EQ(module().stored().name, "Korvalin");
    EXPECT_EQ(module().stored().role, 0);
    EXPECT_EQ(module().stored().baud, 38400u);
    // Counter 3 and the reply to the fourth command: counter 4, nothing sent, lines untouched.
    EXPECT_TRUE(reset_edges_.empty());
    EXPECT_TRUE(board().pin_level('A', 4)) << "the mode line is not touched";
    EXPECT_EQ(module().mode(), sim::Hc05::Mode::command);
}

TEST_F(BringUp, CounterAtFourRestartsTheModuleInDataModeWithATenMillisecondReset)
{
    board().run_in_handler(2, [] { setup(0); });
    run(kSecond);
    ASSERT_EQ(bt_setupCounter, 4);
    const uint64_t starts = module().starts();
    module_says("OK\r\n");
    ASSERT_EQ(reset_edges_.size(), 2u);
    EXPECT_FALSE(reset_edges_[0].second);
    EXPECT_TRUE(reset_edges_[1].second);
    const uint64_t held = reset_edges_[1].first - reset_edges_[0].first;
    EXPECT_GE(held, 10 * linktest::kMs);
    EXPECT_LT(held, 12 * linktest::kMs);
    EXPECT_FALSE(board().pin_level('A', 4)) << "mode line low: data mode";
    EXPECT_EQ(bt_setupCounter, 4);
    EXPECT_EQ(bt_mode, WIRELESS);
    EXPECT_EQ(module().starts(), starts + 1);
    EXPECT_EQ(module().mode(), sim::Hc05::Mode::data);
    EXPECT_EQ(module().byte_ns(), 260417u) << "the module now runs at 38400, the watch at 9600";
    EXPECT_FALSE(board().halted());
}

TEST_F(BringUp, RepliesOtherThanOkChangeNothing)
{
    bt_setupCounter = 2;
    for (const char *text : {"O", "OK", "OK\r\n\r\n", "OKAY\r\n", "ERROR:(0)\r\n"}) {
        module_says(text);
        EXPECT_EQ(bt_setupCounter, 2) << text;
        EXPECT_EQ(bt_mode, COMMAND) << text;
        EXPECT_TRUE(reset_edges_.empty()) << text;
        EXPECT_TRUE(module().commands().empty()) << text;
    }
}

// "OK\r\n" from the phone while the module is in data mode, at each point of the sequence, started
// or not: the watch sends no AT command and never touches the module's lines.
TEST_F(LinkWatchOk, AModuleReplyFromThePhoneInDataModeChangesNothing)
{
    connect();
    run(5 * linktest::kSecond);
    ASSERT_EQ(watch_->bluetooth()->mode(), sim::Hc05::Mode::data);
    struct Case {
        uint8_t counter;
        bool started;
    };
    for (const Case c :
         {Case{0, false}, Case{2, false}, Case{4, false}, Case{0, true}, Case{4, true}}) {
        bt_setupCounter = c.counter;
        if (c.started) {
            // The sequence started with the mode line low: its "AT" reaches the phone as data.
            board().run_in_handler(2, [] { setup(0); });
            run(100 * linktest::kMs);
        }
        const size_t frames = phone().frames.size();
        const uint64_t starts = watch_->bluetooth()->starts();
        reset_edges_.clear();
        phone().send({'O', 'K', '\r', '\n'});
        run(3 * linktest::kSecond);
        EXPECT_EQ(bt_setupCounter, c.counter) << int(c.counter) << c.started;
        EXPECT_TRUE(reset_edges_.empty()) << int(c.counter) << c.started;
        EXPECT_EQ(bt_restart_request, 0) << int(c.counter) << c.started;
        EXPECT_EQ(watch_->bluetooth()->starts(), starts) << int(c.counter) << c.started;
        for (size_t i = frames; i < phone().frames.size(); i++) {
            EXPECT_NE(phone().frames[i].type(), 'A') << "an AT command sent to the phone";
        }
        EXPECT_FALSE(board().halted());
    }
    EXPECT_GE(phone().of_type(3).size(), 4u) << "the live frames went on";
}

// The module in command mode with the sequence never started: its replies drive nothing.
TEST_F(BringUp, RepliesBeforeTheSequenceStartsChangeNothing)
{
    for (uint8_t counter : {0, 3, 4}) {
        bt_setupCounter = counter;
        module_says("OK\r\n");
        EXPECT_EQ(bt_setupCounter, counter);
        EXPECT_TRUE(reset_edges_.empty());
        EXPECT_TRUE(module().commands().empty());
    }
}

} // namespace

namespace {

TEST(NoModule, StatusFloatsHighAndTheWatchTalksIntoNothing)
{
    wristsim::Scenario s;
    s.bluetooth.present = false;
    wristsim::Watch watch(s);
    watch.power_on();
    linktest::reset_firmware_ram();
    ASSERT_TRUE(sim::Board::get().run_task(App_Start));
    EXPECT_EQ(watch.phone_link(), nullptr);
    EXPECT_TRUE(sim::Board::get().pin_level('B', 4)) << "the pull-up of the status input";
    sim::Board::get().run(10 * linktest::kSecond);
    EXPECT_FALSE(sim::Board::get().halted());
    EXPECT_GE(sim::SerialPort::get().stats().bytes_sent, 10u) << "live frames go out regardless";
    EXPECT_EQ(bt_status.conn_status, 0) << "nothing acknowledges them";
}

} // namespace
