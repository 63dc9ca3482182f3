// Pins and EXTI edges, the clock tree, the PLL that does not lock, the ITM port, the peripheral
// init checks and the simulated SRAM.
#include "board_fixture.h"

#include "board/buses/spi_tim.h"

#include <functional>
#include <ostream>
#include <vector>

namespace {

void configure(GPIO_TypeDef *port, uint16_t pin, uint32_t mode, uint32_t pull)
{
    GPIO_InitTypeDef init{};
    init.Pin = pin;
    init.Mode = mode;
    init.Pull = pull;
    HAL_GPIO_Init(port, &init);
}

HAL_StatusTypeDef configure_clocks(uint32_t pll_mul, uint32_t sysclk, uint32_t ahb, uint32_t apb1)
{
    RCC_OscInitTypeDef osc{};
    osc.OscillatorType = RCC_OSCILLATORTYPE_HSI;
    osc.HSIState = RCC_HSI_ON;
    osc.PLL.PLLState = RCC_PLL_ON;
    osc.PLL.PLLSource = RCC_PLLSOURCE_HSI;
    osc.PLL.PLLMUL = pll_mul;
    const HAL_StatusTypeDef status = HAL_RCC_OscConfig(&osc);
    if (status != HAL_OK) {
        return status;
    }
    RCC_ClkInitTypeDef clk{};
    clk.ClockType =
        RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
    clk.SYSCLKSource = sysclk;
    clk.AHBCLKDivider = ahb;
    clk.APB1CLKDivider = apb1;
    clk.APB2CLKDivider = RCC_HCLK_DIV1;
    return HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_2);
}

// SPI2 enabled as the panel's bus, its SCK and MOSI on their alternate function, with `device`
// attached.
bool start_spi2(sim::SpiDevice *device, uint32_t baud_rate)
{
    GPIO_InitTypeDef pins{};
    pins.Pin = GPIO_PIN_13 | GPIO_PIN_15;
    pins.Mode = GPIO_MODE_AF_PP;
    pins.Alternate = 5; // SCK and MOSI of SPI2
    HAL_GPIO_Init(GPIOB, &pins);
    LL_SPI_InitTypeDef init{};
    init.Mode = LL_SPI_MODE_MASTER;
    init.DataWidth = LL_SPI_DATAWIDTH_8BIT;
    init.BaudRate = baud_rate;
    if (LL_SPI_Init(SPI2, &init) != SUCCESS) {
        return false;
    }
    sim::PanelBus::get().attach(device);
    LL_SPI_Enable(SPI2);
    return true;
}

} // namespace

TEST_F(BoardTest, ExtiPendsOnlyOnTheConfiguredEdge)
{
    struct Case {
        uint32_t mode;
        bool rising_pends, falling_pends;
    };
    const Case cases[] = {
        {GPIO_MODE_IT_RISING, true, false},
        {GPIO_MODE_IT_FALLING, false, true},
        {GPIO_MODE_IT_RISING_FALLING, true, true},
        {GPIO_MODE_INPUT, false, false},
    };
    for (const Case &c : cases) {
        board().reset();
        configure(GPIOA, GPIO_PIN_1, c.mode, GPIO_NOPULL);
        board().drive_pin('B', 1, true); // same line number on the other port: not routed
        EXPECT_FALSE(board().exti_pending(1));
        board().drive_pin('A', 1, true);
        EXPECT_EQ(board().exti_pending(1), c.rising_pends) << std::hex << c.mode;
        EXPECT_EQ(board().is_pending(EXTI1_IRQn), c.rising_pends) << std::hex << c.mode;
        HAL_GPIO_EXTI_IRQHandler(GPIO_PIN_1);
        EXPECT_FALSE(board().exti_pending(1));
        board().drive_pin('A', 1, false);
        EXPECT_EQ(board().exti_pending(1), c.falling_pends) << std::hex << c.mode;
        const size_t served = board().exti_served().size();
        HAL_GPIO_EXTI_IRQHandler(GPIO_PIN_1);
        HAL_GPIO_EXTI_IRQHandler(GPIO_PIN_1); // nothing pending any more: no callback
        EXPECT_EQ(board().exti_served().size() - served, c.falling_pends ? 1u : 0u);
    }
}

TEST_F(BoardTest, SharedLinesRouteToTheirNvicInterrupt)
{
    struct Case {
        int line;
        IRQn_Type irq;
    };
    for (const Case &c :
         {Case{0, EXTI0_IRQn}, Case{4, EXTI4_IRQn}, Case{5, EXTI9_5_IRQn}, Case{9, EXTI9_5_IRQn},
          Case{10, EXTI15_10_IRQn}, Case{15, EXTI15_10_IRQn}}) {
        board().reset();
        configure(GPIOB, uint16_t(1u << c.line), GPIO_MODE_IT_RISING, GPIO_PULLDOWN);
        board().drive_pin('B', c.line, true);
        EXPECT_TRUE(board().is_pending(c.irq)) << c.line;
    }
}

TEST_F(BoardTest, PinLevelsFollowModeOutputAndPulls)
{
    struct Case {
        uint32_t mode, pull;
        bool odr;
        int external; // -1 undriven, else the level a device drives
        bool level;
    };
    const Case cases[] = {
        {GPIO_MODE_OUTPUT_PP, GPIO_NOPULL, true, -1, true},
        {GPIO_MODE_OUTPUT_PP, GPIO_NOPULL, false, 1, false},
        {GPIO_MODE_OUTPUT_OD, GPIO_PULLUP, true, -1, true},
        {GPIO_MODE_OUTPUT_OD, GPIO_NOPULL, true, -1, false},
        {GPIO_MODE_OUTPUT_OD, GPIO_PULLUP, true, 0, false},
        {GPIO_MODE_OUTPUT_OD, GPIO_PULLUP, false, 1, false},
        {GPIO_MODE_INPUT, GPIO_PULLUP, false, -1, true},
        {GPIO_MODE_INPUT, GPIO_PULLDOWN, true, -1, false},
        {GPIO_MODE_INPUT, GPIO_PULLDOWN, false, 1, true},
        {GPIO_MODE_ANALOG, GPIO_NOPULL, false, 1, false},
    };
    for (const Case &c : cases) {
        board().reset();
        // The output register is written first, so the level appears as the pin turns output.
        HAL_GPIO_WritePin(GPIOB, GPIO_PIN_5, c.odr ? GPIO_PIN_SET : GPIO_PIN_RESET);
        if (c.external >= 0) {
            board().drive_pin('B', 5, c.external != 0);
        }
        configure(GPIOB, GPIO_PIN_5, c.mode, c.pull);
        EXPECT_EQ(HAL_GPIO_ReadPin(GPIOB, GPIO_PIN_5) == GPIO_PIN_SET, c.level)
            << std::hex << c.mode << " pull " << c.pull << " odr " << c.odr << " ext "
            << c.external;
    }
    HAL_GPIO_TogglePin(GPIOB, GPIO_PIN_5);
    EXPECT_TRUE(board().gpio().output_data('B', 5));
}

// The one-pin write of an output nobody listens to takes a short path; a watcher added once the
// pin is an output must still see every change after it.
TEST_F(BoardTest, OutputWritesReachAWatcherAddedAfterThePinBecameAnOutput)
{
    configure(GPIOB, GPIO_PIN_5, GPIO_MODE_OUTPUT_PP, GPIO_NOPULL);
    HAL_GPIO_WritePin(GPIOB, GPIO_PIN_5, GPIO_PIN_SET);
    std::vector<bool> seen;
    board().watch_pin('B', 5, [&seen](bool level) { seen.push_back(level); });
    HAL_GPIO_WritePin(GPIOB, GPIO_PIN_5, GPIO_PIN_RESET);
    HAL_GPIO_WritePin(GPIOB, GPIO_PIN_5, GPIO_PIN_RESET);
    HAL_GPIO_WritePin(GPIOB, GPIO_PIN_5, GPIO_PIN_SET);
    board().watch_pin('B', 5, {});
    HAL_GPIO_WritePin(GPIOB, GPIO_PIN_5, GPIO_PIN_RESET);
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    EXPECT_FALSE(board().pin_level('B', 5));
}

// One write to several pins sets each of them, whether or not anyone listens to some; a write
// naming no pin, or a port other than A and B, changes nothing.
TEST_F(BoardTest, WriteToSeveralPinsSetsEachOfThem)
{
    configure(GPIOB, GPIO_PIN_5 | GPIO_PIN_6 | GPIO_PIN_7, GPIO_MODE_OUTPUT_PP, GPIO_NOPULL);
    configure(GPIOA, GPIO_PIN_8, GPIO_MODE_OUTPUT_OD, GPIO_PULLUP);
    std::vector<bool> seen;
    board().watch_pin('B', 7, [&seen](bool level) { seen.push_back(level); });
    const auto levels = [this] {
        return std::vector<bool>{board().pin_level('B', 5), board().pin_level('B', 6),
                                 board().pin_level('B', 7), board().pin_level('A', 8)};
    };
    HAL_GPIO_WritePin(GPIOB, GPIO_PIN_5 | GPIO_PIN_6, GPIO_PIN_SET);
    EXPECT_EQ(levels(), (std::vector<bool>{true, true, false, false}));
    HAL_GPIO_WritePin(GPIOB, GPIO_PIN_6 | GPIO_PIN_7, GPIO_PIN_SET);
    EXPECT_EQ(levels(), (std::vector<bool>{true, true, true, false}));
    HAL_GPIO_WritePin(GPIOA, GPIO_PIN_8, GPIO_PIN_SET); // open drain: lets the pull-up have it
    HAL_GPIO_WritePin(GPIOB, GPIO_PIN_5 | GPIO_PIN_7, GPIO_PIN_RESET);
    EXPECT_EQ(levels(), (std::vector<bool>{false, true, false, true}));
    HAL_GPIO_WritePin(GPIOB, 0, GPIO_PIN_SET);
    HAL_GPIO_WritePin(reinterpret_cast<GPIO_TypeDef *>(GPIOB_BASE + 0x400), GPIO_PIN_6,
                      GPIO_PIN_RESET); // port C: no pin of it is wired
    EXPECT_EQ(levels(), (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_TRUE(board().gpio().output_data('B', 6));
    EXPECT_TRUE(board().gpio().output_data('A', 8));
}

TEST_F(BoardTest, ClockTreeFrequencies)
{
    struct Case {
        uint32_t pll_mul, sysclk, ahb, apb1;
        uint32_t sys, hclk, pclk1, tim, adc;
    };
    const Case cases[] = {
        {RCC_PLL_MUL16, RCC_SYSCLKSOURCE_PLLCLK, RCC_SYSCLK_DIV1, RCC_HCLK_DIV2, 64000000, 64000000,
         32000000, 64000000, 64000000},
        {0x001C0000 /* x9 */, RCC_SYSCLKSOURCE_PLLCLK, RCC_SYSCLK_DIV2, RCC_HCLK_DIV1, 36000000,
         18000000, 18000000, 18000000, 36000000},
        {RCC_PLL_MUL16, RCC_SYSCLKSOURCE_HSI, RCC_SYSCLK_DIV1, RCC_HCLK_DIV4, 8000000, 8000000,
         2000000, 4000000, 64000000},
    };
    for (const Case &c : cases) {
        board().reset();
        ASSERT_EQ(configure_clocks(c.pll_mul, c.sysclk, c.ahb, c.apb1), HAL_OK);
        RCC_PeriphCLKInitTypeDef periph{};
        periph.PeriphClockSelection = RCC_PERIPHCLK_ADC12 | RCC_PERIPHCLK_USART1;
        periph.Adc12ClockSelection = RCC_ADC12PLLCLK_DIV1;
        periph.Usart1ClockSelection = RCC_USART1CLKSOURCE_SYSCLK;
        ASSERT_EQ(HAL_RCCEx_PeriphCLKConfig(&periph), HAL_OK);
        const sim::RccState &r = board().rcc();
        EXPECT_EQ(r.sysclk_hz(), c.sys);
        EXPECT_EQ(r.hclk_hz(), c.hclk);
        EXPECT_EQ(SystemCoreClock, c.hclk);
        EXPECT_EQ(r.pclk1_hz(), c.pclk1);
        EXPECT_EQ(r.apb1_timer_hz(), c.tim);
        EXPECT_EQ(r.adc12_kernel_hz(), c.adc);
        EXPECT_EQ(r.usart_kernel_hz(1), c.sys);
        EXPECT_EQ(r.usart_kernel_hz(2), c.pclk1) << "USART2 stays on PCLK1";
        EXPECT_EQ(r.i2c_kernel_hz(1), 8000000u) << "I2C on HSI";
    }
}

TEST_F(BoardTest, PllThatDoesNotLockTimesOutAndCannotClockTheCore)
{
    sim::BoardConfig config;
    config.pll_fails_to_lock = true;
    board().reset(config);
    const uint64_t t0 = board().now();
    EXPECT_EQ(
        configure_clocks(RCC_PLL_MUL16, RCC_SYSCLKSOURCE_PLLCLK, RCC_SYSCLK_DIV1, RCC_HCLK_DIV2),
        HAL_TIMEOUT);
    EXPECT_GE(board().now() - t0, 2 * sim::kNsPerMs) << "the HAL's lock time-out passed";
    EXPECT_FALSE(board().rcc().pll_on);
    RCC_ClkInitTypeDef clk{};
    clk.ClockType = RCC_CLOCKTYPE_SYSCLK;
    clk.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
    EXPECT_EQ(HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_2), HAL_ERROR);
    EXPECT_EQ(SystemCoreClock, 8000000u);
}

TEST_F(BoardTest, ItmCostsTimeOnlyWithADebugger)
{
    for (bool attached : {true, false}) {
        sim::BoardConfig config;
        config.debugger_attached = attached;
        board().reset(config);
        const uint64_t t0 = board().now();
        for (char ch : std::string("hello")) {
            EXPECT_EQ(ITM_SendChar(uint32_t(ch)), uint32_t(ch));
        }
        EXPECT_EQ(board().console(), attached ? "hello" : "");
        EXPECT_EQ(board().now() - t0, attached ? 5 * 5 * sim::kNsPerUs : 0u);
    }
}

TEST_F(BoardTest, InitCallsRefuseBadHandlesAndParameters)
{
    UART_HandleTypeDef uart{};
    uart.Instance = USART2;
    uart.Init.BaudRate = 8000000; // beyond the 8 MHz kernel clock over 16
    I2C_HandleTypeDef i2c{};
    i2c.Instance = I2C1;
    i2c.Init.AddressingMode = 0;
    TIM_HandleTypeDef tim{};
    tim.Instance = TIM3;
    const std::function<HAL_StatusTypeDef()> refused[] = {
        [] { return HAL_UART_Init(nullptr); },
        [] { return HAL_I2C_Init(nullptr); },
        [] { return HAL_DMA_Init(nullptr); },
        [] { return HAL_TIM_Base_Init(nullptr); },
        [] { return HAL_TIM_PWM_Init(nullptr); },
        [] { return HAL_ADC_Init(nullptr); },
        [] { return HAL_RCC_OscConfig(nullptr); },
        [] { return HAL_RCC_ClockConfig(nullptr, FLASH_LATENCY_0); },
        [&] { return HAL_UART_Init(&uart); },
        [&] { return HAL_I2C_Init(&i2c); },
        [&] {
            TIM_OC_InitTypeDef oc{};
            return HAL_TIM_PWM_ConfigChannel(&tim, &oc, 0x10);
        },
    };
    for (size_t i = 0; i < std::size(refused); i++) {
        EXPECT_EQ(refused[i](), HAL_ERROR) << "case " << i;
    }
    uart.Init.BaudRate = 9600;
    EXPECT_EQ(HAL_UART_Init(&uart), HAL_OK);
    EXPECT_EQ(uart.gState, HAL_UART_STATE_READY);
    EXPECT_EQ(board().peripherals().uart.at(reinterpret_cast<uintptr_t>(USART2)).BaudRate, 9600u);
}

TEST_F(BoardTest, I2cTransferToAnAbsentChipIsNotAcknowledged)
{
    I2C_HandleTypeDef i2c{};
    i2c.Instance = I2C1;
    i2c.Init.Timing = 0x2000090E;
    i2c.Init.AddressingMode = I2C_ADDRESSINGMODE_7BIT;
    ASSERT_EQ(HAL_I2C_Init(&i2c), HAL_OK);
    uint8_t byte = 0;
    const uint64_t t0 = board().now();
    EXPECT_EQ(HAL_I2C_Mem_Read(&i2c, 0x50 << 1, 0, I2C_MEMADD_SIZE_8BIT, &byte, 1, 10), HAL_ERROR);
    EXPECT_EQ(i2c.ErrorCode, HAL_I2C_ERROR_AF);
    EXPECT_EQ(i2c.State, HAL_I2C_STATE_READY);
    // START, address byte and STOP at (15 + 10) x 3 + 4 cycles of 8 MHz per bit.
    EXPECT_EQ(board().now() - t0, 11 * 9875u);
}

TEST_F(BoardTest, SramRegionIsFortyKilobytes)
{
    EXPECT_EQ(sim::sram_end() - sim::sram_begin(), sim::kSramBytes);
    EXPECT_EQ(sim::sram_begin() % 16, 0u);
}

// A bounded console keeps the newest text and counts all of it; the sink still sees every byte.
TEST_F(BoardTest, BoundedConsoleKeepsItsTailAndCountsEverything)
{
    std::string seen;
    auto saved_sink = board().console_sink();
    board().set_console_sink([&](char c) { seen.push_back(c); });
    board().set_console_limit(100);
    std::string all;
    for (int i = 0; i < 20000; i++) {
        const char ch = static_cast<char>('a' + i % 26);
        all.push_back(ch);
        ITM_SendChar(uint32_t(ch));
        ASSERT_LE(board().console().size(), 100u + 4096u);
    }
    const std::string tail = board().console();
    board().set_console_limit(SIZE_MAX);
    board().set_console_sink(saved_sink);
    EXPECT_EQ(seen, all);
    EXPECT_EQ(board().console_bytes(), all.size());
    ASSERT_GE(tail.size(), 100u);
    EXPECT_EQ(tail, all.substr(all.size() - tail.size()));
    board().reset();
    EXPECT_EQ(board().console_bytes(), 0u);
}

TEST(RecentLog, KeepsTheNewestEntriesAndCountsAll)
{
    sim::RecentLog<int> log(4);
    for (int i = 0; i < 8; i++) {
        log.push_back(i);
    }
    EXPECT_EQ(log.size(), 8u);
    EXPECT_EQ(std::vector<int>(log.begin(), log.end()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    log.push_back(8); // over twice the kept number: the oldest give way
    EXPECT_EQ(log.size(), 9u);
    EXPECT_EQ(log.dropped(), 4u);
    EXPECT_EQ(std::vector<int>(log.begin(), log.end()), (std::vector<int>{4, 5, 6, 7, 8}));
    log.clear();
    EXPECT_EQ(log.size(), 0u);
    EXPECT_EQ(log.begin(), log.end());
}

// SPI2's frame time follows PCLK1: bytes written back to back leave the shifter one frame time
// apart, whatever the bus clock was when the previous bytes went out.
TEST_F(BoardTest, Spi2FrameTimeFollowsTheBusClock)
{
    struct Recorder : sim::SpiDevice {
        std::vector<uint64_t> at;
        void on_spi_byte(uint8_t, bool, bool) override { at.push_back(sim::Board::get().now()); }
    } recorder;
    ASSERT_TRUE(start_spi2(&recorder, 3u << 3)); // BR[2:0] = 3: PCLK1 / 16

    // PCLK1 at 8 MHz (HSI), then 32 MHz and 16 MHz (PLL at 64 MHz, APB1 divided by 2, then 4).
    ASSERT_EQ(configure_clocks(RCC_PLL_MUL16, RCC_SYSCLKSOURCE_HSI, RCC_SYSCLK_DIV1, RCC_HCLK_DIV1),
              HAL_OK);
    struct Case {
        uint32_t sysclk, apb1;
        uint64_t frame_ns;
    };
    const Case cases[] = {{RCC_SYSCLKSOURCE_HSI, RCC_HCLK_DIV1, 16000},
                          {RCC_SYSCLKSOURCE_PLLCLK, RCC_HCLK_DIV2, 4000},
                          {RCC_SYSCLKSOURCE_PLLCLK, RCC_HCLK_DIV4, 8000}};
    for (const Case &c : cases) {
        RCC_ClkInitTypeDef clk{};
        clk.ClockType =
            RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
        clk.SYSCLKSource = c.sysclk;
        clk.AHBCLKDivider = RCC_SYSCLK_DIV1;
        clk.APB1CLKDivider = c.apb1;
        clk.APB2CLKDivider = RCC_HCLK_DIV1;
        ASSERT_EQ(HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_2), HAL_OK) << c.frame_ns;
        recorder.at.clear();
        LL_SPI_TransmitData8(SPI2, 0x5A);
        LL_SPI_TransmitData8(SPI2, 0xA5);
        board().advance(100 * sim::kNsPerUs);
        ASSERT_EQ(recorder.at.size(), 2u) << c.frame_ns;
        EXPECT_EQ(recorder.at[1] - recorder.at[0], c.frame_ns);
        EXPECT_EQ(sim::PanelBus::get().byte_ns(), c.frame_ns);
    }
    sim::PanelBus::get().attach(nullptr);
}

// TXE's request is a level, sampled again once a data write leaves the FIFO at most half full:
// with TXEIE still set, the next pre-emption point that runs events raises it again (a handler
// that leaves TXEIE set is entered again); cleared before that point, the sample is withdrawn
// and raises nothing. SPI2's NVIC line stays disabled, so nothing is taken and the requests show
// in their count. The bytes reach the device either way.
TEST_F(BoardTest, Spi2DataWriteSamplesTheRequestAgainUnlessTxeieIsClearedFirst)
{
    struct Recorder : sim::SpiDevice {
        std::vector<uint8_t> bytes;
        void on_spi_byte(uint8_t byte, bool, bool) override { bytes.push_back(byte); }
    } recorder;
    ASSERT_TRUE(start_spi2(&recorder, 0));
    struct Case {
        const char *name;
        bool cleared_first;
        uint64_t requests; // raised by the data write's sample
    };
    // Each case twice: the first byte after the configuration and one written after others.
    const Case cases[] = {{"TXEIE still set", false, 1},
                          {"TXEIE still set", false, 1},
                          {"TXEIE cleared first", true, 0},
                          {"TXEIE cleared first", true, 0},
                          {"TXEIE still set", false, 1}};
    uint8_t byte = 0x40;
    for (const Case &c : cases) {
        LL_SPI_EnableIT_TXE(SPI2);
        EXPECT_TRUE(board().is_pending(SPI2_IRQn)) << c.name;
        const uint64_t before = sim::PanelBus::get().stats().txe_requests;
        LL_SPI_TransmitData8(SPI2, byte++);
        if (c.cleared_first) {
            LL_SPI_DisableIT_TXE(SPI2);
        }
        board().advance(0);
        EXPECT_EQ(sim::PanelBus::get().stats().txe_requests - before, c.requests) << c.name;
        LL_SPI_DisableIT_TXE(SPI2);
        board().advance(10 * sim::kNsPerUs);
        EXPECT_EQ(sim::PanelBus::get().stats().txe_requests - before, c.requests) << c.name;
    }
    EXPECT_EQ(recorder.bytes, (std::vector<uint8_t>{0x40, 0x41, 0x42, 0x43, 0x44}));
    sim::PanelBus::get().attach(nullptr);
}

// SPI2's calls charge their part of the byte's path at the core clock in force (the durations
// are worked out again for every clock it is set to), and after a reset they read the
// peripheral made anew, not the one a frame was still leaving.
TEST_F(BoardTest, Spi2CallsChargeAtTheCoreClockAndSeeThePeripheralAfterAReset)
{
    struct Case {
        uint32_t sysclk, ahb;
        uint64_t flag_ns, enable_ns; // 33 and 21 cycles, rounded up
    };
    const Case cases[] = {{RCC_SYSCLKSOURCE_HSI, RCC_SYSCLK_DIV1, 4125, 2625},
                          {RCC_SYSCLKSOURCE_PLLCLK, RCC_SYSCLK_DIV1, 516, 329},
                          {RCC_SYSCLKSOURCE_PLLCLK, RCC_SYSCLK_DIV2, 1032, 657},
                          {RCC_SYSCLKSOURCE_HSI, RCC_SYSCLK_DIV1, 4125, 2625}};
    // The PLL at 64 MHz, the core on HSI until the first case.
    ASSERT_EQ(configure_clocks(RCC_PLL_MUL16, RCC_SYSCLKSOURCE_HSI, RCC_SYSCLK_DIV1, RCC_HCLK_DIV1),
              HAL_OK);
    for (const Case &c : cases) {
        RCC_ClkInitTypeDef clk{};
        clk.ClockType = RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1;
        clk.SYSCLKSource = c.sysclk;
        clk.AHBCLKDivider = c.ahb;
        clk.APB1CLKDivider = RCC_HCLK_DIV2;
        ASSERT_EQ(HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_2), HAL_OK);
        uint64_t t0 = board().now();
        EXPECT_EQ(LL_SPI_IsActiveFlag_TXE(SPI2), 1u);
        EXPECT_EQ(board().now() - t0, c.flag_ns) << SystemCoreClock;
        t0 = board().now();
        LL_SPI_EnableIT_TXE(SPI2); // SPE clear: no request
        EXPECT_EQ(board().now() - t0, c.enable_ns) << SystemCoreClock;
        LL_SPI_DisableIT_TXE(SPI2);
    }

    ASSERT_TRUE(start_spi2(nullptr, 7u << 3)); // PCLK1 / 256: a frame takes a while
    LL_SPI_TransmitData8(SPI2, 0x5A);
    LL_SPI_TransmitData8(SPI2, 0xA5);
    ASSERT_EQ(LL_SPI_IsActiveFlag_BSY(SPI2), 1u);
    ASSERT_NE(LL_SPI_GetTxFIFOLevel(SPI2), uint32_t{LL_SPI_TX_FIFO_EMPTY});
    board().reset();
    EXPECT_EQ(LL_SPI_IsEnabled(SPI2), 0u);
    EXPECT_EQ(LL_SPI_IsActiveFlag_BSY(SPI2), 0u);
    EXPECT_EQ(LL_SPI_GetTxFIFOLevel(SPI2), uint32_t{LL_SPI_TX_FIFO_EMPTY});
    EXPECT_EQ(LL_SPI_IsActiveFlag_TXE(SPI2), 1u);
}

namespace {

// What a chip on SPI2 got, for the test below.
struct SpiSeen {
    uint8_t byte; // 0xEE: an event ran
    bool cs_low, dc;
    uint64_t at; // since the start of the script
    bool operator==(const SpiSeen &o) const
    {
        return byte == o.byte && cs_low == o.cs_low && dc == o.dc && at == o.at;
    }
    friend std::ostream &operator<<(std::ostream &os, const SpiSeen &s)
    {
        return os << std::hex << int{s.byte} << std::dec << (s.cs_low ? " selected" : "")
                  << (s.dc ? " data" : "") << " at " << s.at;
    }
};

} // namespace

// A frame goes to the chip at its last bit with the select and data/command levels the lines have
// then, and with the clock at that instant, whichever way its delivery is kept: as the bus's own
// frame in flight (written into an idle shifter with the select low and nothing waiting on the
// board) or as the board's deferred instant (here forced by an instant of the test's own waiting
// before every write). The lines as push-pull outputs, and as open-drain ones with pull-ups,
// which the delivery reads the long way. An event queued at a frame's last bit before the frame
// was written runs before the chip gets it; one queued after, after it.
TEST_F(BoardTest, Spi2FrameReachesTheChipAtItsLastBitWhicheverWayItsDeliveryIsKept)
{
    struct Recorder : sim::SpiDevice {
        std::vector<SpiSeen> *log = nullptr;
        uint64_t t0 = 0;
        void on_spi_byte(uint8_t byte, bool cs_low, bool dc) override
        {
            log->push_back({byte, cs_low, dc, sim::Board::get().now() - t0});
        }
    };
    constexpr uint64_t kFrame = 2000; // 8 bits at PCLK1 (8 MHz) / 2
    // The data write's part of the byte path at the core's 8 MHz, before the frame starts.
    constexpr uint64_t kToData = sim::PanelPathCycles::kToData * 125;
    // poll_first: before a line changes, the writer flushes as the firmware does, looking at BSY
    // until the shifter is free (each look that finds it busy moves the clock without stopping
    // it); a frame in flight that is out by then is handed over by that look rather than by the
    // pin write. polled_over counts those.
    int polled_over = 0;
    const auto run = [&](uint32_t line_mode, bool keep_board_busy, std::vector<bool> *in_flight,
                         bool poll_first = false) {
        board().reset();
        std::vector<SpiSeen> log;
        Recorder recorder;
        recorder.log = &log;
        configure(GPIOB, GPIO_PIN_10 | GPIO_PIN_11, line_mode, GPIO_PULLUP);
        HAL_GPIO_WritePin(GPIOB, GPIO_PIN_11, GPIO_PIN_SET); // select high, data/command low
        HAL_GPIO_WritePin(GPIOB, GPIO_PIN_10, GPIO_PIN_RESET);
        EXPECT_TRUE(start_spi2(&recorder, 0));
        recorder.t0 = board().now();
        const auto flush = [&] {
            if (!poll_first) {
                return;
            }
            sim::PanelBus &bus = sim::PanelBus::get();
            const bool kept = bus.in_flight_end() != sim::PanelBus::kNoFrame;
            while (LL_SPI_IsActiveFlag_BSY(SPI2) != 0u) {
            }
            polled_over += kept && bus.in_flight_end() == sim::PanelBus::kNoFrame ? 1 : 0;
        };
        const auto select = [&](bool low) {
            flush();
            HAL_GPIO_WritePin(GPIOB, GPIO_PIN_11, low ? GPIO_PIN_RESET : GPIO_PIN_SET);
        };
        const auto data = [&](bool on) {
            flush();
            HAL_GPIO_WritePin(GPIOB, GPIO_PIN_10, on ? GPIO_PIN_SET : GPIO_PIN_RESET);
        };
        const auto write = [&](uint8_t byte) {
            if (keep_board_busy) {
                board().post_deferred(
                    board().now() + sim::kNsPerSecond, [](void *, uint64_t) {}, nullptr, 0);
            }
            LL_SPI_TransmitData8(SPI2, byte);
            in_flight->push_back(sim::PanelBus::get().in_flight_end() != sim::PanelBus::kNoFrame);
        };
        const auto mark_at = [&](uint64_t at) {
            board().schedule(at, [&] {
                log.push_back({0xEE, false, false, board().now() - recorder.t0});
            });
        };
        // Data at the select's rise, long after its last bit.
        data(true);
        select(true);
        write(0xA1);
        board().advance(3 * kFrame);
        select(false);
        // The data/command line changes before the last bit: the chip reads the new level.
        select(true);
        data(false);
        write(0xB2);
        board().advance(kFrame / 4);
        data(true);
        board().advance(2 * kFrame);
        select(false);
        // Two bytes in a row: the first goes when the second is written.
        select(true);
        write(0xC3);
        board().advance(kFrame + kFrame / 4);
        write(0xC4);
        board().advance(2 * kFrame);
        select(false);
        const uint64_t shifted_after_pair = sim::PanelBus::get().stats().bytes_shifted;
        // The select high at the first bit: not selected, whatever the line does after it.
        write(0xD5);
        board().advance(kFrame / 2);
        select(true);
        board().advance(2 * kFrame);
        // Events at the last bit, one queued before the write and one after it.
        mark_at(board().now() + kToData + kFrame);
        write(0xE6);
        mark_at(board().now() + kFrame);
        board().advance(3 * kFrame);
        select(false);
        // A last byte, handed over at the select's rise.
        select(true);
        write(0xF7);
        board().advance(2 * kFrame);
        select(false);
        // Every frame counts as shifted once, whichever way it went: read while the chip is
        // attached (after the pair) and after detaching it, with the last byte handed over since.
        EXPECT_EQ(shifted_after_pair, 4u);
        sim::PanelBus::get().attach(nullptr);
        EXPECT_EQ(sim::PanelBus::get().stats().bytes_shifted, 7u);
        return log;
    };
    std::vector<bool> fast, slow, fast_od, slow_od;
    const std::vector<SpiSeen> plain = run(GPIO_MODE_OUTPUT_PP, false, &fast);
    EXPECT_EQ(run(GPIO_MODE_OUTPUT_PP, true, &slow), plain);
    EXPECT_EQ(run(GPIO_MODE_OUTPUT_OD, false, &fast_od), plain);
    EXPECT_EQ(run(GPIO_MODE_OUTPUT_OD, true, &slow_od), plain);
    // Flushed before every line change: the 0xB2 frame is still on its way when the data/command
    // line is to rise, so the flush waits for it and the chip reads the line low. The same bytes,
    // levels and instants whichever way the frames go, and the frame in flight handed over by
    // the flush's look in both runs that keep it.
    std::vector<bool> polled, polled_slow, polled_od, polled_slow_od;
    const std::vector<SpiSeen> flushed = run(GPIO_MODE_OUTPUT_PP, false, &polled, true);
    EXPECT_EQ(run(GPIO_MODE_OUTPUT_PP, true, &polled_slow, true), flushed);
    EXPECT_EQ(run(GPIO_MODE_OUTPUT_OD, false, &polled_od, true), flushed);
    EXPECT_EQ(run(GPIO_MODE_OUTPUT_OD, true, &polled_slow_od, true), flushed);
    EXPECT_EQ(polled, fast);
    EXPECT_EQ(polled_od, fast);
    EXPECT_EQ(polled_over, 2);
    ASSERT_EQ(flushed.size(), plain.size());
    EXPECT_EQ(flushed[1].byte, 0xB2);
    EXPECT_FALSE(flushed[1].dc);
    // The first way taken on its own: for every frame but the first after the configuration
    // (its frame time still to be worked out), the one written with the select high and the one
    // with an event queued at its last bit.
    EXPECT_EQ(fast, (std::vector<bool>{false, true, true, true, false, false, true}));
    EXPECT_EQ(fast_od, fast);
    EXPECT_EQ(slow, std::vector<bool>(7, false));
    // Each frame at its write's end plus the frame time (the writes at 0, 8250, 15000 and 19750,
    // 26000, 33250 and 41500).
    constexpr uint64_t kLast = kToData + kFrame;
    const std::vector<SpiSeen> expected = {
        {0xA1, true, true, kLast},          {0xB2, true, true, 8250 + kLast},
        {0xC3, true, true, 15000 + kLast},  {0xC4, true, true, 19750 + kLast},
        {0xD5, false, true, 26000 + kLast}, {0xEE, false, false, 33250 + kLast},
        {0xE6, true, true, 33250 + kLast},  {0xEE, false, false, 33250 + kLast},
        {0xF7, true, true, 41500 + kLast},
    };
    EXPECT_EQ(plain, expected);
}
