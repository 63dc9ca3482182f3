// USART1 and its receive DMA channel under the firmware's own receive path: character timing,
// the idle event, the buffer-full event, the byte-by-byte count-down, transmit pacing, and the
// recovery after line errors.
#include "link_fixture.h"

#include <vector>

namespace {

using namespace linktest;

// A chip on USART1 that records what the watch sends and when.
class LineProbe : public sim::SerialDevice {
  public:
    // The byte is handed over at the end of its character, so the board's time noted here is that
    // of arrival. The second argument is the length of one character and goes into rates.
    void receive_from_mcu(uint8_t byte, uint64_t ns) override
    {
        bytes.push_back(byte);
        times.push_back(sim::Board::get().now());
        rates.push_back(ns);
    }
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> times, rates;
};

class SerialLine : public LinkWatch {
  protected:
    void SetUp() override
    {
        LinkWatch::SetUp();
        port().attach(&probe_); // the module is off the line: the test is the chip
        // Notes the time of each entry into the two reception interrupts, so a test can tell an
        // idle event (USART1) from a full buffer (DMA channel 5) and check when it came.
        board().set_interrupt_observer([this](IRQn_Type irq, size_t) {
            if (irq == USART1_IRQn || irq == DMA1_Channel5_IRQn) {
                entries_.push_back({irq, board().now()});
            }
        });
        // Read after the base SetUp, because the character time follows from the baud register
        // that the firmware has programmed.
        bn_ = port().byte_ns();
    }
    // The observer holds a pointer to this fixture, so it is removed before the fixture is
    // destroyed.
    void TearDown() override { board().set_interrupt_observer(nullptr); }

    static sim::SerialPort &port() { return sim::SerialPort::get(); }
    // Queues the bytes back to back without advancing time, so byte k ends k characters after the
    // call. An ns of 0 stands for the watch's own rate.
    void send(const std::vector<uint8_t> &bytes, uint64_t ns = 0)
    {
        for (uint8_t b : bytes) {
            port().send_to_mcu(b, ns == 0 ? bn_ : ns);
        }
    }
    std::vector<uint64_t> entry_times(IRQn_Type irq) const
    {
        std::vector<uint64_t> out;
        for (const auto &e : entries_) {
            if (e.first == irq) {
                out.push_back(e.second);
            }
        }
        return out;
    }
    // Takes an absolute time, which must not lie in the past: the unsigned difference would wrap
    // to an enormous run.
    void run_to(uint64_t t) { run(t - board().now()); }

    LineProbe probe_;
    std::vector<std::pair<IRQn_Type, uint64_t>> entries_;
    uint64_t bn_ = 0;
};

// The exact value is 1041718.75 ns, and the port rounds it to whole nanoseconds.
TEST_F(SerialLine, CharacterIsTenBitTimesOfTheBaudRegister)
{
    // 64 MHz / 9600 rounds to BRR 6667: 10 x 6667 / 64 MHz = 1041.71875 us.
    EXPECT_EQ(bn_, 1041719u);
}

TEST_F(SerialLine, IdleLineEndsAFrameOneCharacterAfterItsLastByte)
{
    const uint64_t t0 = board().now();
    send({DATA_SLAVE_SYNC, 0x77, 0x78}); // an acknowledgement with trailing bytes
    // Three characters and one idle character make four, and this stops one nanosecond short of
    // that. The DMA has already counted 64 down to 61, but the firmware has not been told.
    run_to(t0 + 4 * bn_ - 1);
    EXPECT_EQ(bt_status.sync_ack_received, 0) << "no event before the idle character";
    EXPECT_EQ(sim::SerialPort::get().rx_dma_remaining(), 61) << "three bytes counted down";
    run_to(t0 + 4 * bn_ + kMs);
    ASSERT_EQ(entry_times(USART1_IRQn), std::vector<uint64_t>{t0 + 4 * bn_});
    EXPECT_TRUE(entry_times(DMA1_Channel5_IRQn).empty());
    EXPECT_EQ(bt_status.sync_ack_received, 1) << "trailing bytes are ignored";
    EXPECT_EQ(std::vector<uint8_t>(bt_uart_rxMain, bt_uart_rxMain + 3),
              (std::vector<uint8_t>{3, 0x77, 0x78}));
    EXPECT_EQ(sim::SerialPort::get().rx_dma_remaining(), 64) << "re-armed";
}

TEST_F(SerialLine, DmaWritesByteByByteWithoutAHalfTransferEvent)
{
    EXPECT_FALSE(port().rx_dma_half_interrupt_enabled());
    const uint64_t t0 = board().now();
    std::vector<uint8_t> burst(40);
    // Every byte gets a different value, so one written to the wrong place in the buffer would
    // show.
    for (size_t i = 0; i < burst.size(); i++) {
        burst[i] = static_cast<uint8_t>(0x80 + i);
    }
    send(burst);
    // 32 and 33 lie on both sides of the buffer's middle, where a half-transfer event would fall.
    for (unsigned k : {1u, 10u, 32u, 33u, 40u}) {
        run_to(t0 + k * bn_ + 1);
        EXPECT_EQ(port().rx_dma_remaining(), 64 - k) << k << " bytes in";
        EXPECT_EQ(bt_uart_rx[k - 1], burst[k - 1]);
    }
    // The idle event is due at 41 characters, 40 bytes and one idle, so it has happened by 42.
    run_to(t0 + 42 * bn_);
    EXPECT_TRUE(entry_times(DMA1_Channel5_IRQn).empty()) << "no event at 32 bytes";
    EXPECT_EQ(entry_times(USART1_IRQn), std::vector<uint64_t>{t0 + 41 * bn_});
}

TEST_F(SerialLine, SixtyFourByteBurstGivesOneBufferFullEventAndTheNextByteANewFrame)
{
    const uint64_t t0 = board().now();
    // The filler is a type the watch ignores, so sync_ack_received can only be set by the last
    // byte. The 64 bytes fill the buffer exactly, and the 65th needs a reception that was re-armed
    // in time.
    std::vector<uint8_t> burst(64, DATA_SLAVE_DISCONNECT);
    burst.push_back(DATA_SLAVE_SYNC);
    send(burst);
    run_to(t0 + 64 * bn_ + bn_ / 2);
    EXPECT_EQ(entry_times(DMA1_Channel5_IRQn), std::vector<uint64_t>{t0 + 64 * bn_});
    EXPECT_TRUE(entry_times(USART1_IRQn).empty()) << "no idle line inside the burst";
    EXPECT_EQ(std::vector<uint8_t>(bt_uart_rxMain, bt_uart_rxMain + 64),
              std::vector<uint8_t>(64, DATA_SLAVE_DISCONNECT))
        << "the whole buffer reached the dispatch";
    EXPECT_EQ(bt_status.sync_ack_received, 0);
    // Byte 65 ends at 65 characters and its idle event comes at 66, so one more character leaves
    // the handler time to finish.
    run_to(t0 + 67 * bn_);
    EXPECT_EQ(entry_times(DMA1_Channel5_IRQn).size(), 1u);
    EXPECT_EQ(bt_status.sync_ack_received, 1) << "the 65th byte is a frame of its own";
    EXPECT_EQ(bt_uart_rxMain[1], DATA_SLAVE_DISCONNECT) << "bytes past Size keep the old frame";
    EXPECT_FALSE(board().halted());
}

TEST_F(SerialLine, TransmitterShiftsAtTheSameRateAndCompletesAfterTheLastStopBit)
{
    // HAL_UART_Transmit_IT keeps the pointer and fetches the bytes from its interrupts, so the
    // array has to outlive the call.
    static const uint8_t frame[5] = {3, 0, 0x34, 0x12, 72};
    // This is the firmware's own transmitter flag, 0 while a frame is leaving. The test calls the
    // HAL directly, so it clears the flag itself and then waits for the completion callback to set
    // it.
    USART1_TXE = 0;
    const uint64_t t0 = board().now();
    ASSERT_EQ(HAL_UART_Transmit_IT(&huart1, frame, 5), HAL_OK);
    // A second call during the transfer is refused and must not disturb the first: the probe later
    // holds exactly five bytes.
    EXPECT_EQ(HAL_UART_Transmit_IT(&huart1, frame, 5), HAL_BUSY);
    run_to(t0 + 5 * bn_ - 1);
    EXPECT_EQ(USART1_TXE, 0);
    run_to(t0 + 5 * bn_ + 1);
    EXPECT_EQ(USART1_TXE, 1) << "HAL_UART_TxCpltCallback after the last byte";
    EXPECT_EQ(probe_.bytes, std::vector<uint8_t>(frame, frame + 5));
    ASSERT_EQ(probe_.times.size(), 5u);
    for (size_t k = 0; k < 5; k++) {
        // A byte counts as received when its last bit is over, so byte 0 arrives one character
        // after the start and byte 4 after five.
        EXPECT_EQ(probe_.times[k], t0 + (k + 1) * bn_) << "byte " << k;
        EXPECT_EQ(probe_.rates[k], bn_);
    }
}

struct ErrorCase {
    const char *name;
    sim::LineError kind;
    // A pointer to member lets each row name the statistic that its error must raise, read through
    // .* in the test.
    uint64_t sim::SerialStats::*counter;
};

void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << c.name;
}

class LineErrors : public SerialLine, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(LineErrors, AbortTheFrameAndReceptionIsArmedAgain)
{
    const ErrorCase &c = GetParam();
    // The error is placed before the byte is queued, so it strikes the frame that follows. That
    // frame and the next have different types, so their acknowledgement flags tell which of them
    // got through.
    port().inject_error(board().now(), c.kind);
    send({DATA_SLAVE_DB});
    run(20 * kMs);
    EXPECT_EQ(port().stats().*c.counter, 1u);
    EXPECT_EQ(bt_status.db_ack_received, 0) << "the frame with the error is dropped";
    EXPECT_TRUE(port().rx_dma_enabled()) << "the error callback re-armed the reception";
    send({DATA_SLAVE_SYNC});
    run(20 * kMs);
    EXPECT_EQ(bt_status.sync_ack_received, 1) << "the next frame gets through";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LineErrors,
    ::testing::Values(
        ErrorCase{"framing", sim::LineError::framing, &sim::SerialStats::framing_errors},
        ErrorCase{"noise", sim::LineError::noise, &sim::SerialStats::noise_errors},
        ErrorCase{"overrun", sim::LineError::overrun, &sim::SerialStats::overrun_errors}),
    [](const ::testing::TestParamInfo<ErrorCase> &i) { return std::string(i.param.name); });

TEST_F(SerialLine, ASenderAtAnotherRateIsAFramingError)
{
    // A quarter of the character time is four times the rate. Adding 2 before dividing by 4 rounds
    // to the nearest nanosecond: 1041721 / 4 gives 260430.
    send({DATA_SLAVE_SYNC}, (bn_ + 2) / 4); // 38400 baud against 9600
    run(20 * kMs);
    EXPECT_EQ(port().stats().framing_errors, 1u);
    EXPECT_EQ(bt_status.sync_ack_received, 0);
    // The same frame at the right rate must be taken, which shows that reception was armed again
    // after the framing error.
    send({DATA_SLAVE_SYNC});
    run(20 * kMs);
    EXPECT_EQ(bt_status.sync_ack_received, 1);
}

} // namespace
