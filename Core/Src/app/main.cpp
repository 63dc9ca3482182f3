// Application module: the start-up sequence, the superloop, the interrupt callbacks that raise the
// loop's flags and the debug console. The board's clock and peripheral set-up that start-up runs,
// and the fatal stop, are in the board room (board_config.cpp).
#include "main.h"

#include "ADXL345.h"
#include "MAX30100.h"
#include "clockkeep.h"
#include "eeprom.h"
#include "power.h"

#include <stdio.h>
#include <string.h>

ADC_HandleTypeDef hadc1;
I2C_HandleTypeDef hi2c1;
I2C_HandleTypeDef hi2c2;
RTC_HandleTypeDef hrtc;
TIM_HandleTypeDef htim3;
UART_HandleTypeDef huart1;
UART_HandleTypeDef huart2;
DMA_HandleTypeDef hdma_usart1_rx;

Data_ready data_ready;
Refresh RefreshDisplay;
Bluetooth_Status bt_status;
volatile uint8_t USART1_TXE = 1;
uint8_t bt_uart_tx[UART_BUFFER_SIZE];
uint8_t bt_uart_rx[UART_BUFFER_SIZE];
uint8_t bt_uart_rxMain[UART_BUFFER_SIZE];
volatile uint8_t spi_data;
ADXL345 acc;
MAX30100 max;
POWER pwr;
EEPROM_INFO info;
EEPROM_DATA eepromData;

namespace {

// The pulse sensor's status when only its FIFO-almost-full interrupt is pending.
constexpr uint8_t PULSE_STATUS_FIFO_ALMOST_FULL = 0x80;

// A detection pass reads 30 positions and smooths 7 beyond them, so it waits for 38.
constexpr uint8_t STEP_PASS_MIN_WAITING = 38;
constexpr uint8_t STEP_PASS_MODE_SILENT = 0;

// Zeroes a shared record whose fields are volatile: none of them is read while start-up clears it.
template <typename T> void clear_record(T &record)
{
    memset(const_cast<void *>(static_cast<volatile void *>(&record)), 0, sizeof record);
}

} // namespace

int main(void)
{
    App_Start();
    for (;;) {
        (void)App_RunPass();
    }
}

void App_Start(void)
{
    memset(bt_uart_rx, 0, sizeof bt_uart_rx);
    memset(bt_uart_rxMain, 0, sizeof bt_uart_rxMain);
    memset(bt_uart_tx, 0, sizeof bt_uart_tx);
    clear_record(RefreshDisplay);
    clear_record(data_ready);
    clear_record(bt_status);

    HAL_Init();
    SystemClock_Config();
    MX_GPIO_Init();
    MX_DMA_Init();
    MX_ADC1_Init();
    MX_SPI2_Init();
    MX_USART2_UART_Init();
    MX_RTC_Init();
    MX_I2C2_Init();
    MX_USART1_UART_Init();
    MX_I2C1_Init();
    MX_TIM3_Init();

    RTC_Init(&rtc_data, &hrtc);

    App_LinkArm();
    // Read the clock, bring the display and touch up, draw the home face.
    App_DisplayStart();
    App_LogStart();

    (void)POWER_Init(&pwr, &hi2c1);
    if (ADXL345_Init(&acc, &hi2c2) != 0) {
        Error_Handler();
    }
    printf("DEBUG: ACCELEROMETER INITIALIZED\r\n");
    // Without its pulse sensor the watch still counts steps and keeps time.
    const uint8_t pulse_failures = MAX30100_Init(&max, &hi2c1);
    if (pulse_failures != 0) {
        printf("ERROR: PULSE SENSOR INIT FAILED (%u)\r\n", (unsigned)pulse_failures);
    }
}

// One pass of the superloop. The branches run in a fixed order, after the sensors' retries: pulse
// sensor, backlog frame, accelerometer FIFO, touch, power flag, charger fault, record store, hourly
// frame, index save, live frame, step detection, heart-rate estimate, display refresh. Each
// device's branch joins the pass with its driver.
bool App_RunPass(void)
{
    bool ran = App_SensorRetries();

    if (data_ready.max_ready) {
        max.i2cHandle = &hi2c1;
        uint8_t regData = 0;
        const HAL_StatusTypeDef status_read =
            MAX30100_ReadRegister(&max, MAX30100_REG_INT, &regData);
        if (status_read != HAL_OK) {
            printf("ERROR: Cannot read from MAX Sensor.\r\n");
        }
        // Only the almost-full status alone means a FIFO batch; any other bit skips the read.
        HAL_StatusTypeDef fifo_read = HAL_OK;
        if (regData == PULSE_STATUS_FIFO_ALMOST_FULL) {
            fifo_read = MAX30100_ReadHR(&max);
        }
        data_ready.max_ready = 0;
        App_PulseServed(status_read, fifo_read);
        ran = true;
    }

    ran = App_LinkBacklog() || ran;

    if (data_ready.adxl_ready) {
        for (uint8_t i = 0; i < FIFO_SAMPLES; i++) {
            (void)ADXL345_ReadAccelerations(&acc);
        }
        data_ready.adxl_ready = 0;
        App_AccelServed();
        printf("DEBUG: STEP NUM %lu\r\n", (unsigned long)acc.step_number);
        ran = true;
    }

    ran = App_DisplayTouch() || ran;

    if (data_ready.power_ready) {
        data_ready.power_ready = 0;
        ran = true;
    }

    if (data_ready.bat_ready) {
        uint8_t fault = 0;
        (void)POWER_ReadFault(&pwr, &fault);
        data_ready.bat_ready = 0;
        ran = true;
    }

    ran = App_LogStore() || ran;
    ran = App_LinkHourly() || ran;
    ran = App_LogSaveIndices() || ran;
    ran = App_LinkLive() || ran;
    ran = App_LinkModuleRestart() || ran;

    if (acc.length >= STEP_PASS_MIN_WAITING) {
        (void)ADXL345_ProcessData(&acc, huart2, STEP_PASS_MODE_SILENT);
        bd.steps = static_cast<uint16_t>(acc.step_number);
        RefreshDisplay.refresh_steps = 1;
        RefreshDisplay.refresh_status = 1;
        ran = true;
    }

    if (max.of == 1) {
        // Each step of the chain frees the buffer it is given.
        float *data = MAX30100_FilterDC(&max);
        float *new_data = MAX30100_FilterMovMean(data);
        MAX30100_FindBPM(&max, new_data);
        RefreshDisplay.refresh_status = 1;
        RefreshDisplay.refresh_bpm = 1;
        max.of = 0;
        ran = true;
    }

    ran = App_DisplayRefresh() || ran;

    if (!ran) {
        App_Idle();
    }
    return ran;
}

void HAL_GPIO_EXTI_Callback(uint16_t GPIO_Pin)
{
    if (GPIO_Pin == ADXL345_INT_Pin) {
        data_ready.adxl_ready = 1;
    } else if (GPIO_Pin == MAX30101_INT_Pin) {
        data_ready.max_ready = 1;
    } else if (GPIO_Pin == TP_INT_Pin) {
        data_ready.touch_ready = 1;
    } else if (GPIO_Pin == BAT_INT_Pin) {
        data_ready.bat_ready = 1;
    }
}

void HAL_UART_TxCpltCallback(UART_HandleTypeDef *huart)
{
    (void)huart;
    USART1_TXE = 1;
}

void clearRefresh(void)
{
    RefreshDisplay.refresh_date = 0;
    RefreshDisplay.refresh_bpm = 0;
    RefreshDisplay.refresh_steps = 0;
    RefreshDisplay.refresh_time = 0;
    RefreshDisplay.refresh_home = 0;
}

int __io_putchar(int ch)
{
    ITM_SendChar((uint32_t)ch);
    return ch;
}
