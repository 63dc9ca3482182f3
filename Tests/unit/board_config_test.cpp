// The board configuration as start-up leaves it: clocks, peripherals, pins and interrupt
// priorities.
#include "firmware_fixture.h"

namespace {

// The recorded peripheral settings are looked up by base address as an integer; taking a const
// void pointer lets one helper serve USART, I2C, DMA and timer instances alike.
uintptr_t addr(const void *instance)
{
    return reinterpret_cast<uintptr_t>(instance);
}

} // namespace

TEST_F(StartedWatch, ClockTreeRunsAt64MHzFromTheHsiPll)
{
    const sim::RccState &rcc = board().rcc();
    EXPECT_EQ(SystemCoreClock, 64000000u);
    EXPECT_EQ(rcc.sysclk_hz(), 64000000u);
    EXPECT_EQ(rcc.hclk_hz(), 64000000u);
    EXPECT_EQ(rcc.pclk1_hz(), 32000000u);
    // The APB1 timers run at twice PCLK1 because that bus is divided: 32 MHz times 2 gives 64 MHz.
    // The TIM3 period depends on this figure.
    EXPECT_EQ(rcc.apb1_timer_hz(), 64000000u);
    EXPECT_EQ(rcc.pclk2_hz(), 64000000u);
    EXPECT_EQ(rcc.usart_kernel_hz(1), 64000000u);
    EXPECT_EQ(rcc.usart_kernel_hz(2), 64000000u);
    // Both I2C kernels stay on the 8 MHz HSI rather than the 64 MHz system clock, so the timing
    // words checked further down hold only while this does.
    EXPECT_EQ(rcc.i2c_kernel_hz(1), 8000000u);
    EXPECT_EQ(rcc.i2c_kernel_hz(2), 8000000u);
    EXPECT_EQ(rcc.adc12_kernel_hz(), 64000000u);
    EXPECT_EQ(rcc.flash_latency, FLASH_LATENCY_2);
    EXPECT_TRUE(rcc.lsi_on);
    EXPECT_EQ(rcc.rtc_sel, RCC_RTCCLKSOURCE_LSI);
}

TEST_F(StartedWatch, TickStaysAtOneMillisecondAfterTheClockChange)
{
    const uint32_t before = HAL_GetTick();
    board().advance(250 * sim::kNsPerMs);
    // A SysTick reload still sized for an 8 MHz core would run eight times too fast at 64 MHz and
    // count about 2000 here instead of 250. The unsigned difference stays right across a wrap of
    // the counter.
    EXPECT_NEAR(static_cast<double>(HAL_GetTick() - before), 250.0, 1.0);
}

TEST_F(StartedWatch, SerialPortsAre8N1AtTheirRates)
{
    const auto &uart = board().peripherals().uart;
    struct Expect {
        USART_TypeDef *instance;
        uint32_t baud;
    };
    for (const Expect &e : {Expect{USART1, 9600}, Expect{USART2, 38400}}) {
        // Checked first because at() throws on a missing key; the assertion ends the test with a
        // readable failure instead.
        ASSERT_EQ(uart.count(addr(e.instance)), 1u);
        const UART_InitTypeDef &init = uart.at(addr(e.instance));
        EXPECT_EQ(init.BaudRate, e.baud);
        EXPECT_EQ(init.WordLength, UART_WORDLENGTH_8B);
        EXPECT_EQ(init.StopBits, UART_STOPBITS_1);
        EXPECT_EQ(init.Parity, UART_PARITY_NONE);
        EXPECT_EQ(init.Mode, UART_MODE_TX_RX);
    }
    // The receive DMA channel is linked to the Bluetooth port both ways.
    EXPECT_EQ(huart1.hdmarx, &hdma_usart1_rx);
    // The HAL's DMA interrupt handling is given only the DMA handle and reaches the UART through
    // Parent, so without this back link a finished reception could not be reported to huart1.
    EXPECT_EQ(hdma_usart1_rx.Parent, &huart1);
    const DMA_InitTypeDef &dma = board().peripherals().dma.at(addr(DMA1_Channel5));
    EXPECT_EQ(dma.Direction, DMA_PERIPH_TO_MEMORY);
    EXPECT_EQ(dma.MemInc, DMA_MINC_ENABLE);
    // In normal mode the channel stops once its count is used up, so the firmware has to start
    // each further reception itself.
    EXPECT_EQ(dma.Mode, DMA_NORMAL);
}

TEST_F(StartedWatch, I2cBusesHaveTheirTimingAndFilters)
{
    const auto &p = board().peripherals();
    EXPECT_EQ(p.i2c.at(addr(I2C1)).Timing, 0x2000090Eu);
    EXPECT_EQ(p.i2c.at(addr(I2C2)).Timing, 0x0000020Bu);
    for (I2C_TypeDef *bus : {I2C1, I2C2}) {
        EXPECT_EQ(p.i2c.at(addr(bus)).AddressingMode, I2C_ADDRESSINGMODE_7BIT);
        EXPECT_EQ(p.i2c_analog_filter.at(addr(bus)), I2C_ANALOGFILTER_ENABLE);
        EXPECT_EQ(p.i2c_digital_filter.at(addr(bus)), 0u);
    }
}

TEST_F(StartedWatch, TimerAdcAndSpiAreConfigured)
{
    const auto &p = board().peripherals();
    const TIM_Base_InitTypeDef &tim = p.tim_base.at(addr(TIM3));
    // Both registers hold one less than the divisor: 64 MHz / 300 / 1000 gives a PWM frequency of
    // about 213 Hz, with the compare value running over 1000 steps.
    EXPECT_EQ(tim.Prescaler, 299u);
    EXPECT_EQ(tim.Period, 999u);
    ASSERT_EQ(p.tim3_channels.count(TIM_CHANNEL_4), 1u);
    EXPECT_EQ(p.tim3_channels.at(TIM_CHANNEL_4).OCMode, TIM_OCMODE_PWM1);
    // In PWM mode 1 a compare value of 0 keeps the output inactive for the whole period, so the
    // channel starts at zero duty.
    EXPECT_EQ(p.tim3_channels.at(TIM_CHANNEL_4).Pulse, 0u);

    EXPECT_TRUE(p.adc1_configured);
    EXPECT_EQ(p.adc1_channel.Channel, ADC_CHANNEL_VBAT);

    EXPECT_TRUE(p.spi2_configured);
    EXPECT_TRUE(p.spi2_enabled) << "the display's start-up enables SPI2 for the panel";
    EXPECT_EQ(p.spi2.Mode, LL_SPI_MODE_MASTER);
    // SPI2 is clocked from PCLK1, so half of 32 MHz gives a 16 MHz bit clock.
    EXPECT_EQ(p.spi2.BaudRate, LL_SPI_BAUDRATEPRESCALER_DIV2);
    EXPECT_EQ(p.spi2.CRCPoly, 7u);
}

TEST_F(StartedWatch, InterruptsHaveTheirPrioritiesAndNothingElseIsEnabled)
{
    struct Expect {
        IRQn_Type irq;
        uint32_t priority;
    };
    // A lower number is more urgent. SysTick at 15 cannot preempt any other handler listed here,
    // so HAL_GetTick stands still inside them and a HAL_Delay there would never end.
    const Expect table[] = {
        {RTC_Alarm_IRQn, 0}, {EXTI0_IRQn, 1},    {EXTI9_5_IRQn, 1}, {DMA1_Channel5_IRQn, 1},
        {EXTI15_10_IRQn, 2}, {USART1_IRQn, 2},   {USART2_IRQn, 2},  {SPI2_IRQn, 2},
        {I2C2_EV_IRQn, 3},   {SysTick_IRQn, 15},
    };
    EXPECT_EQ(board().priority_grouping(), NVIC_PRIORITYGROUP_4);
    int enabled = 0;
    // Counting from 0 leaves out the core exceptions, whose numbers are negative. SysTick is one
    // of them, so the table's ten rows give a count of nine.
    for (int irq = 0; irq < static_cast<int>(NUMBER_OF_IRQS); irq++) {
        enabled += board().is_enabled(static_cast<IRQn_Type>(irq)) ? 1 : 0;
    }
    for (const Expect &e : table) {
        EXPECT_TRUE(board().is_enabled(e.irq)) << e.irq;
        EXPECT_EQ(board().priority(e.irq), e.priority) << e.irq;
    }
    EXPECT_EQ(enabled, 9) << "only the nine device interrupts of the table";
}

TEST_F(StartedWatch, OutputsStartAtTheirLevels)
{
    // The levels the pin configuration leaves, before the display's start-up drives its lines.
    power_on(wristsim::Scenario{});
    // Only the first steps of start-up run on the freshly powered board, so nothing later has
    // moved the pins yet.
    ASSERT_TRUE(board().run_task([] {
        HAL_Init();
        SystemClock_Config();
        MX_GPIO_Init();
    }));
    struct Expect {
        char port;
        int pin;
        bool level;
    };
    const Expect outputs[] = {
        {'A', 4, false}, {'A', 5, true},  {'A', 7, false},  {'A', 12, false},
        {'B', 2, false}, {'B', 5, false}, {'B', 10, false}, {'B', 11, false},
    };
    for (const Expect &e : outputs) {
        // Mode 1 is a general-purpose output; the tests below expect 0 for an input and 2 for an
        // alternate function.
        EXPECT_EQ(board().pin(e.port, e.pin).moder, 1u) << e.port << e.pin;
        EXPECT_EQ(board().pin_level(e.port, e.pin), e.level) << e.port << e.pin;
    }
    EXPECT_EQ(board().pin('A', 4).pull, static_cast<uint32_t>(GPIO_PULLUP));
}

TEST_F(StartedWatch, InputLinesHaveTheirEdgesAndPulls)
{
    struct Expect {
        char port;
        int pin;
        bool rising, falling;
        uint32_t pull;
    };
    // The pin number alone picks the EXTI line, whatever the port: 0 arrives at EXTI0, 6 at
    // EXTI9_5, and 11 and 12 share EXTI15_10. Two interrupt inputs with the same pin number on
    // different ports would clash.
    const Expect lines[] = {
        {'A', 6, false, true, GPIO_PULLUP},
        {'A', 11, false, true, GPIO_NOPULL},
        {'B', 0, true, false, GPIO_NOPULL},
        {'B', 12, true, false, GPIO_PULLDOWN},
    };
    for (const Expect &e : lines) {
        const sim::PinState &pin = board().pin(e.port, e.pin);
        EXPECT_EQ(pin.moder, 0u) << e.port << e.pin;
        EXPECT_TRUE(pin.exti_interrupt) << e.port << e.pin;
        EXPECT_EQ(pin.exti_rising, e.rising) << e.port << e.pin;
        EXPECT_EQ(pin.exti_falling, e.falling) << e.port << e.pin;
        EXPECT_EQ(pin.pull, e.pull) << e.port << e.pin;
    }
    // With the pull-up on, an undriven pin would read high, so the low level checked next shows
    // that the module really drives the line.
    EXPECT_EQ(board().pin('B', 4).pull, uint32_t{GPIO_PULLUP}) << "the link status input";
    EXPECT_FALSE(board().pin_level('B', 4)) << "the module drives its status low without a phone";
}

TEST_F(StartedWatch, AlternateFunctionPinsServeTheirPeripherals)
{
    struct Expect {
        char port;
        int pin;
        uint32_t af;
        bool open_drain;
    };
    // The first four are the I2C lines, open drain because several devices share each wire and may
    // only pull it low. B6, B7, A2 and A3 are the serial ports, B13 to B15 SPI2, and B1 the TIM3
    // channel 4 output.
    const Expect pins[] = {
        {'B', 8, 4, true},   {'B', 9, 4, true},   {'A', 9, 4, true},   {'A', 10, 4, true},
        {'B', 6, 7, false},  {'B', 7, 7, false},  {'A', 2, 7, false},  {'A', 3, 7, false},
        {'B', 13, 5, false}, {'B', 14, 5, false}, {'B', 15, 5, false}, {'B', 1, 2, false},
    };
    for (const Expect &e : pins) {
        const sim::PinState &pin = board().pin(e.port, e.pin);
        EXPECT_EQ(pin.moder, 2u) << e.port << e.pin;
        EXPECT_EQ(pin.alternate, e.af) << e.port << e.pin;
        EXPECT_EQ(pin.open_drain, e.open_drain) << e.port << e.pin;
    }
}

TEST_F(StartedWatch, PllThatDoesNotLockStopsStartUp)
{
    wristsim::Scenario scenario;
    // The fault has to be in the scenario before power_on, which builds the board the start-up
    // then runs on.
    scenario.board.pll_fails_to_lock = true;
    power_on(scenario);
    EXPECT_FALSE(board().run_task(App_Start));
    // The halt reason names the function that called Error_Handler, which ties the stop to the
    // clock set-up and not to a later step.
    EXPECT_NE(board().halt_reason().find("SystemClock_Config"), std::string::npos)
        << board().halt_reason();
    // The alarm interrupt is enabled after a normal start, so finding it off shows that start-up
    // went no further.
    EXPECT_FALSE(board().is_enabled(RTC_Alarm_IRQn));
}
