// The application frame: event flags from the external lines, the refresh flags, the fatal stop,
// the console path and the heap limit.
#include "firmware_fixture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

// A call returns the heap end from before the change, so an increment of 0 only queries it. A
// refusal returns the pointer value -1 and sets errno to ENOMEM.
extern "C" void *_sbrk(ptrdiff_t incr);
// Only the address of this symbol matters: &_estack marks the top of the stack, and its contents
// are never read here.
extern "C" uint8_t _estack;

namespace {

struct PinFlag {
    uint16_t pin;
    // A pointer to member, so one loop can pick a different flag of the struct for each pin.
    volatile uint8_t Data_ready::*flag;
};

const PinFlag kPinFlags[] = {
    {GPIO_PIN_12, &Data_ready::adxl_ready},
    {GPIO_PIN_6, &Data_ready::max_ready},
    {GPIO_PIN_0, &Data_ready::touch_ready},
    {GPIO_PIN_11, &Data_ready::bat_ready},
};

// Copies the whole struct byte by byte through a volatile pointer. Comparing all bytes also
// exposes a wrongly raised flag that kPinFlags does not list.
std::vector<uint8_t> flag_bytes()
{
    const auto *bytes = reinterpret_cast<const volatile uint8_t *>(&data_ready);
    return std::vector<uint8_t>(bytes, bytes + sizeof data_ready);
}

} // namespace

TEST_F(StartedWatch, EachInterruptPinRaisesExactlyItsFlag)
{
    for (const PinFlag &entry : kPinFlags) {
        // Cleared for each entry, since the flag raised by the previous pin would otherwise still
        // be set. The cast drops volatile, which memset does not accept.
        memset(const_cast<Data_ready *>(&data_ready), 0, sizeof data_ready);
        HAL_GPIO_EXTI_Callback(entry.pin);
        std::vector<uint8_t> expected(sizeof data_ready, 0);
        Data_ready want{};
        want.*(entry.flag) = 1;
        memcpy(expected.data(), const_cast<Data_ready *>(&want), sizeof want);
        EXPECT_EQ(flag_bytes(), expected) << "pin mask 0x" << std::hex << entry.pin;
    }
}

TEST_F(StartedWatch, OtherPinsRaiseNothing)
{
    // The combined mask 0x0041 holds two pins that each have a flag, yet must raise neither: the
    // callback has to match the whole mask, not test single bits.
    const uint16_t others[] = {GPIO_PIN_1,
                               GPIO_PIN_4,
                               GPIO_PIN_5,
                               GPIO_PIN_7,
                               GPIO_PIN_10,
                               GPIO_PIN_13,
                               GPIO_PIN_15,
                               GPIO_PIN_0 | GPIO_PIN_6,
                               0};
    memset(const_cast<Data_ready *>(&data_ready), 0, sizeof data_ready);
    // The flags are not cleared between pins, so the single comparison after the loop covers the
    // whole list.
    for (uint16_t pin : others) {
        HAL_GPIO_EXTI_Callback(pin);
    }
    EXPECT_EQ(flag_bytes(), std::vector<uint8_t>(sizeof data_ready, 0));
}

TEST_F(StartedWatch, ClearRefreshLeavesTheStatusFlag)
{
    RefreshDisplay.refresh_status = 1;
    RefreshDisplay.refresh_time = 1;
    RefreshDisplay.refresh_date = 1;
    RefreshDisplay.refresh_bpm = 1;
    RefreshDisplay.refresh_steps = 1;
    RefreshDisplay.refresh_home = 1;
    clearRefresh();
    EXPECT_EQ(RefreshDisplay.refresh_status, 1);
    EXPECT_EQ(RefreshDisplay.refresh_time + RefreshDisplay.refresh_date +
                  RefreshDisplay.refresh_bpm + RefreshDisplay.refresh_steps +
                  RefreshDisplay.refresh_home,
              0);
}

TEST_F(StartedWatch, TransmitCompleteFreesTheTransmitter)
{
    // Starts at 0 so that the 1 can only come from the callback, which has to manage with a null
    // handle.
    USART1_TXE = 0;
    HAL_UART_TxCpltCallback(nullptr);
    EXPECT_EQ(USART1_TXE, 1);
}

TEST_F(StartedWatch, ErrorHandlerHaltsWithInterruptsMasked)
{
    const uint64_t ticks = board().rtc_alarm_callbacks();
    // run_task returns false when the board halts inside the task, so a handler that returned
    // would fail here.
    EXPECT_FALSE(board().run_task(Error_Handler));
    EXPECT_TRUE(board().halted());
    EXPECT_EQ(board().primask(), 1u);
    EXPECT_NE(board().halt_reason().find("Error_Handler"), std::string::npos)
        << board().halt_reason();
    // Nothing runs after the stop: the calendar's ticks are not delivered any more.
    board().run(3 * sim::kNsPerSecond);
    EXPECT_EQ(board().rtc_alarm_callbacks(), ticks);
}

TEST_F(StartedWatch, ConsoleTextGoesThroughTheItmPort)
{
    printf("DEBUG: console %d\r\n", 42);
    // stdout may hold text back in its buffer; the flush pushes it out before the console is read.
    fflush(stdout);
    const std::string &console = board().console();
    EXPECT_NE(console.find("DEBUG: console 42\r\n"), std::string::npos) << console;
}

TEST_F(StartedWatch, DetachedDebuggerDropsText)
{
    wristsim::Scenario scenario;
    scenario.board.debugger_attached = false;
    // Starts the watch again with the debugger detached. The console must then be entirely empty,
    // so text printed during this start counts too.
    start(scenario);
    printf("DEBUG: nobody listens\r\n");
    fflush(stdout);
    EXPECT_EQ(board().console(), "");
}

TEST(Sbrk, HeapStopsAtTheStackReserveBelowTheTopOfSram)
{
    uint8_t *const start = static_cast<uint8_t *>(_sbrk(0));
    uint8_t *const limit = &_estack - 0xA00; // the 2.5 KB stack reserve
    // Keeps room positive; otherwise the requests below would not probe the limit.
    ASSERT_LT(start, limit);
    const ptrdiff_t room = limit - start;

    errno = 0;
    // One byte too many: the smallest request that must be refused.
    EXPECT_EQ(_sbrk(room + 1), reinterpret_cast<void *>(-1));
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(_sbrk(0), start) << "a refused request leaves the heap end alone";

    EXPECT_EQ(_sbrk(room), start) << "a request ending exactly at the limit succeeds";
    EXPECT_EQ(_sbrk(0), limit);
    // Successful calls need not reset errno, so the ENOMEM of the first refusal could pass for
    // this one.
    errno = 0;
    EXPECT_EQ(_sbrk(1), reinterpret_cast<void *>(-1));
    EXPECT_EQ(errno, ENOMEM);
    // Hands the space back, because the heap end outlives this test.
    _sbrk(-room);
    EXPECT_EQ(_sbrk(0), start);
}

TEST(SystemStart, ResetPathGrantsTheFpuAndLeavesTheClockAlone)
{
    sim::Board::get().reset();
    EXPECT_FALSE(sim::Board::get().fpu_enabled());
    SystemInit();
    EXPECT_TRUE(sim::Board::get().fpu_enabled());
    EXPECT_EQ(sim::Board::get().rcc().sysclk_hz(), 8000000u) << "SystemInit changes no clock";
}
