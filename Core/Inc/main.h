// Application module: the shared event records, the board's pin names, the HAL handles and the
// start-up and superloop entry points.
#pragma once

#include "stm32f3xx_hal.h"
#include "stm32f3xx_ll_bus.h"
#include "stm32f3xx_ll_gpio.h"
#include "stm32f3xx_ll_spi.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Event flags, each 0 or 1: raised by interrupt callbacks and the per-second tick, cleared by the
// loop. Every field is a single byte, so a raise and a clear never tear.
typedef struct {
    volatile uint8_t max_ready;        // the pulse sensor signalled
    volatile uint8_t adxl_ready;       // the accelerometer's FIFO holds a batch
    volatile uint8_t touch_ready;      // the touch controller recognised a gesture
    volatile uint8_t bluetooth_ready;  // raised by nothing
    volatile uint8_t bat_ready;        // the charger signalled a fault
    volatile uint8_t power_ready;      // raised by nothing; cleared if ever set
    volatile uint8_t eeprom_ready;     // store the hourly record in the sample log
    volatile uint8_t db_ready;         // send the hourly record frame
    volatile uint8_t sync_ready;       // send the live sync frame
    volatile uint8_t eepromSave_ready; // persist the sample log's indices
} Data_ready;

// Display refresh flags, applied only while the home face is shown.
typedef struct {
    volatile uint8_t refresh_status; // some refresh is pending
    volatile uint8_t refresh_time;
    volatile uint8_t refresh_date;
    volatile uint8_t refresh_bpm;
    volatile uint8_t refresh_steps;
    volatile uint8_t refresh_home;
} Refresh;

// State of the phone link.
typedef struct {
    volatile uint8_t conn_status;         // the phone confirmed a live frame in the last window
    volatile uint8_t message_sent;        // an hourly frame awaits its acknowledgement
    volatile uint8_t eeprom_sent;         // a backlog frame has gone out since start-up
    volatile uint8_t db_ack_received;     // the phone acknowledged an hourly frame
    volatile uint8_t sync_ack_received;   // the phone acknowledged a live frame
    volatile uint8_t eeprom_ack_received; // the phone acknowledged the last backlog frame
    volatile uint8_t eeprom_sync_timeout; // a backlog frame has gone out during this tick
    volatile uint16_t last_success_send;  // sample-log position of the next backlog frame
} Bluetooth_Status;

static_assert(sizeof(Data_ready) == 10, "ten one-byte flags");
static_assert(sizeof(Refresh) == 6, "six one-byte flags");
static_assert(offsetof(Bluetooth_Status, last_success_send) == 8,
              "flags, then the 16-bit position");

#define UART_BUFFER_SIZE 64

extern Data_ready data_ready;
extern Refresh RefreshDisplay;
extern Bluetooth_Status bt_status;
extern volatile uint8_t USART1_TXE; // 1 while the phone link's transmitter is free
extern uint8_t bt_uart_tx[UART_BUFFER_SIZE];
extern uint8_t bt_uart_rx[UART_BUFFER_SIZE];
extern uint8_t bt_uart_rxMain[UART_BUFFER_SIZE];
extern volatile uint8_t spi_data; // one-byte mailbox of the panel's SPI2 transmit interrupt

extern ADC_HandleTypeDef hadc1;
extern I2C_HandleTypeDef hi2c1; // EEPROM, charger, pulse sensor
extern I2C_HandleTypeDef hi2c2; // accelerometer, touch controller
extern RTC_HandleTypeDef hrtc;
extern TIM_HandleTypeDef htim3;   // backlight PWM
extern UART_HandleTypeDef huart1; // Bluetooth module
extern UART_HandleTypeDef huart2;
extern DMA_HandleTypeDef hdma_usart1_rx;

// Pin map of the board.
#define HC05_MODE_Pin GPIO_PIN_4
#define HC05_MODE_GPIO_Port GPIOA
#define HC05_RESET_Pin GPIO_PIN_5
#define HC05_RESET_GPIO_Port GPIOA
#define MAX30101_INT_Pin GPIO_PIN_6
#define MAX30101_INT_GPIO_Port GPIOA
#define MAX30101_INT_EXTI_IRQn EXTI9_5_IRQn
#define TP_RST_Pin GPIO_PIN_7
#define TP_RST_GPIO_Port GPIOA
#define BAT_INT_Pin GPIO_PIN_11
#define BAT_INT_GPIO_Port GPIOA
#define BAT_INT_EXTI_IRQn EXTI15_10_IRQn
#define EEPROM_WP_Pin GPIO_PIN_12
#define EEPROM_WP_GPIO_Port GPIOA
#define TP_INT_Pin GPIO_PIN_0
#define TP_INT_GPIO_Port GPIOB
#define TP_INT_EXTI_IRQn EXTI0_IRQn
#define RST_Pin GPIO_PIN_2
#define RST_GPIO_Port GPIOB
#define HC05_STATUS_Pin GPIO_PIN_4
#define HC05_STATUS_GPIO_Port GPIOB
#define HC05_DISC_Pin GPIO_PIN_5
#define HC05_DISC_GPIO_Port GPIOB
#define DC_Pin GPIO_PIN_10
#define DC_GPIO_Port GPIOB
#define CS_Pin GPIO_PIN_11
#define CS_GPIO_Port GPIOB
#define ADXL345_INT_Pin GPIO_PIN_12
#define ADXL345_INT_GPIO_Port GPIOB
#define ADXL345_INT_EXTI_IRQn EXTI15_10_IRQn

// Start-up sequence, run once; then one pass of the superloop, which reports whether any of its
// branches ran. main calls the first once and the second forever.
void App_Start(void);
bool App_RunPass(void);

// Display duties (main_display.cpp): start-up slot 5, the gesture branch and the refresh block;
// the two loop branches report whether they ran.
void App_DisplayStart(void);
bool App_DisplayTouch(void);
bool App_DisplayRefresh(void);

// Masks every maskable interrupt and spins: the watch stops here for good.
void Error_Handler(void);
void clearRefresh(void);
void printBits(size_t size, const void *ptr);
void restartAlarm(void);
int __io_putchar(int ch);

void SystemClock_Config(void);
void MX_GPIO_Init(void);
void MX_DMA_Init(void);
void MX_ADC1_Init(void);
void MX_SPI2_Init(void);
void MX_USART2_UART_Init(void);
void MX_RTC_Init(void);
void MX_I2C2_Init(void);
void MX_USART1_UART_Init(void);
void MX_I2C1_Init(void);
void MX_TIM3_Init(void);
void HAL_TIM_MspPostInit(TIM_HandleTypeDef *htim);
// One HAL_GPIO_Init of the pins named; alternate is 0 for plain lines.
void configure_pins(GPIO_TypeDef *port, uint32_t pins, uint32_t mode, uint32_t pull, uint32_t speed,
                    uint32_t alternate);

#ifdef __cplusplus
}
#endif
