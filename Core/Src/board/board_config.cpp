// Board configuration: the clock tree and every peripheral's set-up, run once by start-up in this
// order: clocks, GPIO, DMA, ADC, SPI2, USART2, RTC, I2C2, USART1, I2C1, TIM3; and the fatal stop,
// Error_Handler, where any failure of them ends. The HAL calls back into stm32f3xx_hal_msp.cpp for
// each peripheral's clock, pins and interrupts.
#include "board_config.h"

namespace {

// The RTC runs from the LSI oscillator, nominally 40 kHz: 128 x 312 = 39 936 cycles make one
// calendar second (the 32 768 Hz crystal's 128 x 256 would make the clock gain about 22 %).
constexpr uint32_t RTC_ASYNCH_PREDIV = 127;
// Each prescaler is stored as divisor minus one, so 127 and 311 divide by 128 and 312; at the
// nominal 40 000 Hz that leaves the calendar about 0.16 % fast.
constexpr uint32_t RTC_SYNCH_PREDIV = 311;

// Start-up calendar, in BCD: Monday 21 May of year 24, 14:40:20.
constexpr uint8_t RTC_START_HOURS = 0x14;
// BCD keeps one decimal digit per nibble, so 0x40 is 40 minutes and not 64; these constants are
// only right with RTC_FORMAT_BCD in the set calls.
constexpr uint8_t RTC_START_MINUTES = 0x40;
constexpr uint8_t RTC_START_SECONDS = 0x20;
constexpr uint8_t RTC_START_DATE = 0x21;
constexpr uint8_t RTC_START_YEAR = 0x24;

// Both timing words are tied to the HSI chosen as I2C kernel clock in SystemClock_Config; a
// different source needs new values. Here the prescaler divides by 3 and the low and high phases
// last 15 and 10 counts, so 75 cycles of 125 ns give 9.4 us, and synchronisation delays bring the
// period near 10 us.
constexpr uint32_t I2C1_TIMING = 0x2000090E; // 100 kHz on the 8 MHz HSI kernel clock
constexpr uint32_t I2C2_TIMING = 0x0000020B; // 400 kHz on the 8 MHz HSI kernel clock
constexpr uint32_t USART1_BAUD = 9600;       // the Bluetooth module's serial rate
constexpr uint32_t USART2_BAUD = 38400;

// TIM3 counts at 64 MHz / 300 with a period of 1000: the backlight compare value is the duty in
// thousandths at about 213 Hz.
constexpr uint32_t TIM3_PRESCALER = 299;
// The counter runs 0 to 999, so a compare value of 250 gives 25 % duty, 0 is dark, and 1000 or
// more is constantly on. Changing the period changes the scale of every duty value.
constexpr uint32_t TIM3_PERIOD = 999;
constexpr uint32_t SPI2_CRC_POLY = 7;

} // namespace

// Never returns, and the set-up functions rely on that: none has a recovery path after calling it.
// With interrupts masked the HAL tick stands still too, so nothing that waits on it can be used
// here.
void Error_Handler(void)
{
    __disable_irq();
    for (;;) {
        __NOP();
    }
}

// The order is fixed: the oscillators must be running and the PLL locked before the system clock
// moves onto it, and the peripheral selections then draw on the SYSCLK, HSI, PLL and LSI set up
// above them.
void SystemClock_Config(void)
{
    RCC_OscInitTypeDef osc = {};
    osc.OscillatorType = RCC_OSCILLATORTYPE_HSI | RCC_OSCILLATORTYPE_LSI;
    osc.HSIState = RCC_HSI_ON;
    osc.HSICalibrationValue = RCC_HSICALIBRATION_DEFAULT;
    osc.LSIState = RCC_LSI_ON;
    osc.PLL.PLLState = RCC_PLL_ON;
    osc.PLL.PLLSource = RCC_PLLSOURCE_HSI;
    // The PLL is fed with the HSI halved: 8 MHz / 2 x 16 = 64 MHz.
    osc.PLL.PLLMUL = RCC_PLL_MUL16;
    if (HAL_RCC_OscConfig(&osc) != HAL_OK) {
        Error_Handler();
    }

    RCC_ClkInitTypeDef clk = {};
    clk.ClockType =
        RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
    clk.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
    clk.AHBCLKDivider = RCC_SYSCLK_DIV1;
    // APB1 may not exceed 36 MHz, so it runs at 32 MHz. Timers on a divided APB bus are clocked at
    // twice the bus rate, which is how TIM3 still gets 64 MHz.
    clk.APB1CLKDivider = RCC_HCLK_DIV2;
    clk.APB2CLKDivider = RCC_HCLK_DIV1;
    // Flash needs two wait states above 48 MHz. The call also updates SystemCoreClock and
    // reprograms the HAL tick for the new rate.
    if (HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_2) != HAL_OK) {
        Error_Handler();
    }

    RCC_PeriphCLKInitTypeDef periph = {};
    periph.PeriphClockSelection = RCC_PERIPHCLK_USART1 | RCC_PERIPHCLK_USART2 | RCC_PERIPHCLK_I2C1 |
                                  RCC_PERIPHCLK_I2C2 | RCC_PERIPHCLK_ADC12 | RCC_PERIPHCLK_RTC;
    // Taking SYSCLK makes the baud rates independent of the APB dividers: 64 MHz / 9600 rounds to
    // a divisor of 6667, an error well under 0.1 %.
    periph.Usart1ClockSelection = RCC_USART1CLKSOURCE_SYSCLK;
    periph.Usart2ClockSelection = RCC_USART2CLKSOURCE_SYSCLK;
    periph.I2c1ClockSelection = RCC_I2C1CLKSOURCE_HSI;
    periph.I2c2ClockSelection = RCC_I2C2CLKSOURCE_HSI;
    periph.Adc12ClockSelection = RCC_ADC12PLLCLK_DIV1;
    // Must agree with the RTC prescalers, which are worked out for the LSI. Making the selection
    // also opens write access to the backup domain, where the RTC registers live.
    periph.RTCClockSelection = RCC_RTCCLKSOURCE_LSI;
    if (HAL_RCCEx_PeriphCLKConfig(&periph) != HAL_OK) {
        Error_Handler();
    }
}

void MX_GPIO_Init(void)
{
    // A port ignores register writes while its clock is off, so both clocks come before the start
    // levels.
    __HAL_RCC_GPIOA_CLK_ENABLE();
    __HAL_RCC_GPIOB_CLK_ENABLE();

    // Start levels go into the output registers before any line becomes an output.
    HAL_GPIO_WritePin(GPIOA, HC05_MODE_Pin | TP_RST_Pin | EEPROM_WP_Pin, GPIO_PIN_RESET);
    HAL_GPIO_WritePin(HC05_RESET_GPIO_Port, HC05_RESET_Pin, GPIO_PIN_SET);
    HAL_GPIO_WritePin(GPIOB, RST_Pin | HC05_DISC_Pin | DC_Pin | CS_Pin, GPIO_PIN_RESET);

    // Set apart from the other port A outputs only because this pin takes a pull-up.
    configure_pins(HC05_MODE_GPIO_Port, HC05_MODE_Pin, GPIO_MODE_OUTPUT_PP, GPIO_PULLUP,
                   GPIO_SPEED_FREQ_LOW, 0);
    configure_pins(GPIOA, HC05_RESET_Pin | TP_RST_Pin | EEPROM_WP_Pin, GPIO_MODE_OUTPUT_PP,
                   GPIO_NOPULL, GPIO_SPEED_FREQ_LOW, 0);
    // The sensor pulls this line low and holds it until its status is read, hence the falling edge
    // and the pull-up that keeps it high at rest.
    configure_pins(MAX30101_INT_GPIO_Port, MAX30101_INT_Pin, GPIO_MODE_IT_FALLING, GPIO_PULLUP,
                   GPIO_SPEED_FREQ_LOW, 0);
    configure_pins(TP_INT_GPIO_Port, TP_INT_Pin, GPIO_MODE_IT_RISING, GPIO_NOPULL,
                   GPIO_SPEED_FREQ_LOW, 0);
    configure_pins(GPIOB, RST_Pin | HC05_DISC_Pin | DC_Pin | CS_Pin, GPIO_MODE_OUTPUT_PP,
                   GPIO_NOPULL, GPIO_SPEED_FREQ_LOW, 0);
    // The ADXL345 is configured for active-high interrupts. Only a rising edge counts, so a line
    // that is already high raises nothing until the chip releases it.
    configure_pins(ADXL345_INT_GPIO_Port, ADXL345_INT_Pin, GPIO_MODE_IT_RISING, GPIO_PULLDOWN,
                   GPIO_SPEED_FREQ_LOW, 0);
    configure_pins(BAT_INT_GPIO_Port, BAT_INT_Pin, GPIO_MODE_IT_FALLING, GPIO_NOPULL,
                   GPIO_SPEED_FREQ_LOW, 0);
    configure_pins(HC05_STATUS_GPIO_Port, HC05_STATUS_Pin, GPIO_MODE_INPUT, GPIO_PULLUP,
                   GPIO_SPEED_FREQ_LOW, 0);

    // A lower number pre-empts a higher one: the RTC alarm has 0, touch, pulse sensor and receive
    // DMA have 1, charger, accelerometer, serial ports and SPI2 have 2, and I2C2 has 3.
    HAL_NVIC_SetPriority(EXTI0_IRQn, 1, 0);
    HAL_NVIC_EnableIRQ(EXTI0_IRQn);
    HAL_NVIC_SetPriority(EXTI9_5_IRQn, 1, 0);
    HAL_NVIC_EnableIRQ(EXTI9_5_IRQn);
    HAL_NVIC_SetPriority(EXTI15_10_IRQn, 2, 0);
    HAL_NVIC_EnableIRQ(EXTI15_10_IRQn);
}

// Has to run before MX_USART1_UART_Init, whose HAL callback programs DMA1 channel 5; without the
// DMA clock those writes would be lost.
void MX_DMA_Init(void)
{
    __HAL_RCC_DMA1_CLK_ENABLE();
    HAL_NVIC_SetPriority(DMA1_Channel5_IRQn, 1, 0);
    HAL_NVIC_EnableIRQ(DMA1_Channel5_IRQn);
}

void MX_ADC1_Init(void)
{
    hadc1.Instance = ADC1;
    hadc1.Init.ClockPrescaler = ADC_CLOCK_ASYNC_DIV1;
    hadc1.Init.Resolution = ADC_RESOLUTION_12B;
    hadc1.Init.ScanConvMode = ADC_SCAN_DISABLE;
    // One conversion per software start: the ADC then stops until it is started again.
    hadc1.Init.ContinuousConvMode = DISABLE;
    hadc1.Init.DiscontinuousConvMode = DISABLE;
    hadc1.Init.ExternalTrigConvEdge = ADC_EXTERNALTRIGCONVEDGE_NONE;
    hadc1.Init.ExternalTrigConv = ADC_SOFTWARE_START;
    hadc1.Init.DataAlign = ADC_DATAALIGN_RIGHT;
    hadc1.Init.NbrOfConversion = 1;
    hadc1.Init.DMAContinuousRequests = DISABLE;
    hadc1.Init.EOCSelection = ADC_EOC_SINGLE_CONV;
    hadc1.Init.LowPowerAutoWait = DISABLE;
    // A result that was not read is replaced by the next one, so a late reader gets the newest
    // value.
    hadc1.Init.Overrun = ADC_OVR_DATA_OVERWRITTEN;
    if (HAL_ADC_Init(&hadc1) != HAL_OK) {
        Error_Handler();
    }

    ADC_MultiModeTypeDef multimode = {};
    multimode.Mode = ADC_MODE_INDEPENDENT;
    if (HAL_ADCEx_MultiModeConfigChannel(&hadc1, &multimode) != HAL_OK) {
        Error_Handler();
    }

    ADC_ChannelConfTypeDef channel = {};
    channel.Channel = ADC_CHANNEL_VBAT;
    channel.Rank = ADC_REGULAR_RANK_1;
    channel.SingleDiff = ADC_SINGLE_ENDED;
    channel.SamplingTime = ADC_SAMPLETIME_1CYCLE_5;
    channel.OffsetNumber = ADC_OFFSET_NONE;
    channel.Offset = 0;
    if (HAL_ADC_ConfigChannel(&hadc1, &channel) != HAL_OK) {
        Error_Handler();
    }
}

// The LL driver has no callback into stm32f3xx_hal_msp.cpp, so clocks, pins and interrupt are set
// here. The SPI is left disabled with its transmit interrupt off; the sending code has to enable
// both.
void MX_SPI2_Init(void)
{
    LL_APB1_GRP1_EnableClock(LL_APB1_GRP1_PERIPH_SPI2);
    LL_AHB1_GRP1_EnableClock(LL_AHB1_GRP1_PERIPH_GPIOB);

    LL_GPIO_InitTypeDef pins = {};
    pins.Pin = LL_GPIO_PIN_13 | LL_GPIO_PIN_14 | LL_GPIO_PIN_15;
    pins.Mode = LL_GPIO_MODE_ALTERNATE;
    pins.Speed = LL_GPIO_SPEED_FREQ_HIGH;
    pins.OutputType = LL_GPIO_OUTPUT_PUSHPULL;
    pins.Pull = LL_GPIO_PULL_NO;
    pins.Alternate = LL_GPIO_AF_5;
    LL_GPIO_Init(GPIOB, &pins);

    NVIC_SetPriority(SPI2_IRQn, NVIC_EncodePriority(NVIC_GetPriorityGrouping(), 2, 0));
    NVIC_EnableIRQ(SPI2_IRQn);

    LL_SPI_InitTypeDef spi = {};
    spi.TransferDirection = LL_SPI_FULL_DUPLEX;
    spi.Mode = LL_SPI_MODE_MASTER;
    spi.DataWidth = LL_SPI_DATAWIDTH_8BIT;
    // Clock idle low and data sampled on the first edge: SPI mode 0.
    spi.ClockPolarity = LL_SPI_POLARITY_LOW;
    spi.ClockPhase = LL_SPI_PHASE_1EDGE;
    // The peripheral drives no select line; CS_Pin is an ordinary output that the sending code
    // must switch itself.
    spi.NSS = LL_SPI_NSS_SOFT;
    // SPI2 hangs on APB1, so the bit clock is 32 MHz / 2 = 16 MHz.
    spi.BaudRate = LL_SPI_BAUDRATEPRESCALER_DIV2;
    spi.BitOrder = LL_SPI_MSB_FIRST;
    spi.CRCCalculation = LL_SPI_CRCCALCULATION_DISABLE;
    spi.CRCPoly = SPI2_CRC_POLY;
    LL_SPI_Init(SPI2, &spi);
    LL_SPI_SetStandard(SPI2, LL_SPI_PROTOCOL_MOTOROLA);
    LL_SPI_EnableNSSPulseMgt(SPI2);
}

// The two serial ports differ only in instance and rate: 8 data bits, no parity, 1 stop bit.
static void init_uart(UART_HandleTypeDef *huart, USART_TypeDef *instance, uint32_t baud)
{
    // Must be set before HAL_UART_Init, because HAL_UART_MspInit compares it to choose pins, clock
    // and DMA.
    huart->Instance = instance;
    huart->Init.BaudRate = baud;
    huart->Init.WordLength = UART_WORDLENGTH_8B;
    huart->Init.StopBits = UART_STOPBITS_1;
    huart->Init.Parity = UART_PARITY_NONE;
    huart->Init.Mode = UART_MODE_TX_RX;
    huart->Init.HwFlowCtl = UART_HWCONTROL_NONE;
    huart->Init.OverSampling = UART_OVERSAMPLING_16;
    huart->Init.OneBitSampling = UART_ONE_BIT_SAMPLE_DISABLE;
    huart->AdvancedInit.AdvFeatureInit = UART_ADVFEATURE_NO_INIT;
    if (HAL_UART_Init(huart) != HAL_OK) {
        Error_Handler();
    }
}

void MX_USART2_UART_Init(void)
{
    init_uart(&huart2, USART2, USART2_BAUD);
}

void MX_USART1_UART_Init(void)
{
    init_uart(&huart1, USART1, USART1_BAUD);
}

// Needs the LSI already selected by SystemClock_Config. Time and date are written on every start,
// so the calendar begins again at the constants above after each restart.
void MX_RTC_Init(void)
{
    hrtc.Instance = RTC;
    hrtc.Init.HourFormat = RTC_HOURFORMAT_24;
    hrtc.Init.AsynchPrediv = RTC_ASYNCH_PREDIV;
    hrtc.Init.SynchPrediv = RTC_SYNCH_PREDIV;
    hrtc.Init.OutPut = RTC_OUTPUT_DISABLE;
    hrtc.Init.OutPutPolarity = RTC_OUTPUT_POLARITY_HIGH;
    hrtc.Init.OutPutType = RTC_OUTPUT_TYPE_OPENDRAIN;
    if (HAL_RTC_Init(&hrtc) != HAL_OK) {
        Error_Handler();
    }

    RTC_TimeTypeDef time = {};
    time.Hours = RTC_START_HOURS;
    time.Minutes = RTC_START_MINUTES;
    time.Seconds = RTC_START_SECONDS;
    time.TimeFormat = RTC_HOURFORMAT12_AM;
    time.SubSeconds = 0;
    time.DayLightSaving = RTC_DAYLIGHTSAVING_NONE;
    time.StoreOperation = RTC_STOREOPERATION_RESET;
    if (HAL_RTC_SetTime(&hrtc, &time, RTC_FORMAT_BCD) != HAL_OK) {
        Error_Handler();
    }

    RTC_DateTypeDef date = {};
    date.WeekDay = RTC_WEEKDAY_MONDAY;
    date.Month = RTC_MONTH_MAY;
    date.Date = RTC_START_DATE;
    date.Year = RTC_START_YEAR;
    if (HAL_RTC_SetDate(&hrtc, &date, RTC_FORMAT_BCD) != HAL_OK) {
        Error_Handler();
    }

    // Every field masked: alarm A matches at each calendar second and drives the tick.
    RTC_AlarmTypeDef alarm = {};
    alarm.AlarmTime.Hours = 0;
    alarm.AlarmTime.Minutes = 0;
    alarm.AlarmTime.Seconds = 0;
    alarm.AlarmTime.SubSeconds = 0;
    alarm.AlarmTime.DayLightSaving = RTC_DAYLIGHTSAVING_NONE;
    alarm.AlarmTime.StoreOperation = RTC_STOREOPERATION_RESET;
    alarm.AlarmMask = RTC_ALARMMASK_ALL;
    alarm.AlarmSubSecondMask = RTC_ALARMSUBSECONDMASK_ALL;
    alarm.AlarmDateWeekDaySel = RTC_ALARMDATEWEEKDAYSEL_DATE;
    // The date is masked out of the comparison but must still be a valid day, 1 to 31.
    alarm.AlarmDateWeekDay = 1;
    alarm.Alarm = RTC_ALARM_A;
    // Comes last, once the calendar is running. HAL_RTC_Init has already enabled the interrupt in
    // the NVIC, so from here on the tick can interrupt the rest of start-up.
    if (HAL_RTC_SetAlarm_IT(&hrtc, &alarm, RTC_FORMAT_BCD) != HAL_OK) {
        Error_Handler();
    }
}

// The two buses differ only in instance and timing; both run blocking transfers.
static void init_i2c(I2C_HandleTypeDef *hi2c, I2C_TypeDef *instance, uint32_t timing)
{
    hi2c->Instance = instance;
    hi2c->Init.Timing = timing;
    // The watch is only ever bus master here, so the own addresses stay 0 and unused.
    hi2c->Init.OwnAddress1 = 0;
    hi2c->Init.AddressingMode = I2C_ADDRESSINGMODE_7BIT;
    hi2c->Init.DualAddressMode = I2C_DUALADDRESS_DISABLE;
    hi2c->Init.OwnAddress2 = 0;
    hi2c->Init.OwnAddress2Masks = I2C_OA2_NOMASK;
    hi2c->Init.GeneralCallMode = I2C_GENERALCALL_DISABLE;
    // Clock stretching stays allowed, as master mode requires.
    hi2c->Init.NoStretchMode = I2C_NOSTRETCH_DISABLE;
    if (HAL_I2C_Init(hi2c) != HAL_OK) {
        Error_Handler();
    }
    // The HAL accepts filter settings only on an initialised, idle handle, so both calls follow
    // HAL_I2C_Init. Filter delays add to the clock period, so changing them shifts the bus rate.
    if (HAL_I2CEx_ConfigAnalogFilter(hi2c, I2C_ANALOGFILTER_ENABLE) != HAL_OK) {
        Error_Handler();
    }
    if (HAL_I2CEx_ConfigDigitalFilter(hi2c, 0) != HAL_OK) {
        Error_Handler();
    }
}

void MX_I2C2_Init(void)
{
    init_i2c(&hi2c2, I2C2, I2C2_TIMING);
}

void MX_I2C1_Init(void)
{
    init_i2c(&hi2c1, I2C1, I2C1_TIMING);
}

void MX_TIM3_Init(void)
{
    htim3.Instance = TIM3;
    htim3.Init.Prescaler = TIM3_PRESCALER;
    htim3.Init.CounterMode = TIM_COUNTERMODE_UP;
    htim3.Init.Period = TIM3_PERIOD;
    htim3.Init.ClockDivision = TIM_CLOCKDIVISION_DIV1;
    htim3.Init.AutoReloadPreload = TIM_AUTORELOAD_PRELOAD_DISABLE;
    // This call triggers HAL_TIM_Base_MspInit, which turns on the timer's clock. HAL_TIM_PWM_Init
    // below finds the handle already initialised and makes no callback of its own, so the clock
    // depends on this step.
    if (HAL_TIM_Base_Init(&htim3) != HAL_OK) {
        Error_Handler();
    }

    TIM_ClockConfigTypeDef source = {};
    source.ClockSource = TIM_CLOCKSOURCE_INTERNAL;
    if (HAL_TIM_ConfigClockSource(&htim3, &source) != HAL_OK) {
        Error_Handler();
    }
    if (HAL_TIM_PWM_Init(&htim3) != HAL_OK) {
        Error_Handler();
    }

    TIM_MasterConfigTypeDef master = {};
    master.MasterOutputTrigger = TIM_TRGO_RESET;
    master.MasterSlaveMode = TIM_MASTERSLAVEMODE_DISABLE;
    if (HAL_TIMEx_MasterConfigSynchronization(&htim3, &master) != HAL_OK) {
        Error_Handler();
    }

    TIM_OC_InitTypeDef oc = {};
    oc.OCMode = TIM_OCMODE_PWM1;
    // The backlight is dark until a compare value is written and the channel started; neither
    // happens here.
    oc.Pulse = 0;
    oc.OCPolarity = TIM_OCPOLARITY_HIGH;
    oc.OCFastMode = TIM_OCFAST_DISABLE;
    if (HAL_TIM_PWM_ConfigChannel(&htim3, &oc, TIM_CHANNEL_4) != HAL_OK) {
        Error_Handler();
    }
    // Called by hand, since the HAL never does so: PB1 passes to the timer only once the channel
    // is configured.
    HAL_TIM_MspPostInit(&htim3);
}
