// Application module: the shared event records, the board's pin names, the HAL handles and the
// start-up and superloop entry points.
#pragma once

#include "eeprom.h"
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

// Message types: the first byte of every frame on the phone link. The phone is the master, the
// watch the slave; an acknowledgement repeats the type it confirms. The backlog frame's type,
// DATA_SLAVE_EEPROM_SYNC (6), comes with the sample log that builds it (eeprom.h).
typedef enum {
    DATA_MASTER_RTC = 0,        // phone: set the clock
    DATA_MASTER_CONNECT = 1,    // phone: connect notice, no action
    DATA_MASTER_DISCONNECT = 2, // phone: disconnect notice
    DATA_SLAVE_SYNC = 3,        // watch: live frame; phone: its acknowledgement
    DATA_SLAVE_DB = 4,          // watch: hourly record frame; phone: its acknowledgement
    DATA_SLAVE_DISCONNECT = 5,  // never sent; ignored when received
    DATA_MODULE_ACK = 79,       // 'O': a reply of the Bluetooth module itself
} Bluetooth_msgType;

// Source of the live frame: type, fill byte, steps (little-endian), heart rate.
typedef struct {
    volatile uint8_t msg_type;
    volatile uint16_t steps;     // the hour's steps from the tick, or the day's after a pass
    volatile uint8_t heart_rate; // beats per minute
    volatile uint8_t sp02;       // written by nothing, not sent
} Bluetooth_sync;

// Source of the hourly record frame: its nine bytes in order, steps little-endian.
typedef struct {
    volatile uint8_t msg_type;
    volatile uint8_t samples; // always 1
    volatile uint8_t year;    // two digits
    volatile uint8_t month;   // 1-12
    volatile uint8_t date;    // day of the month
    volatile uint8_t hour;    // the hour just begun
    volatile uint16_t steps;  // steps of the hour just ended
    volatile uint8_t bpm;     // its average heart rate, 0 without an estimate
} Bluetooth_dbUpdate;

static_assert(offsetof(Bluetooth_sync, steps) == 2 && offsetof(Bluetooth_sync, heart_rate) == 4,
              "live frame: type, fill, steps at 2-3, heart rate at 4");
static_assert(offsetof(Bluetooth_dbUpdate, steps) == 6 && offsetof(Bluetooth_dbUpdate, bpm) == 8,
              "hourly frame: six bytes, steps at 6-7, heart rate at 8");

#define LIVE_FRAME_LENGTH 5U
#define HOURLY_FRAME_LENGTH 9U

// Link module bring-up: the four AT commands, then data mode.
#define SETUP_STEPS 4U
#define COMMAND 0U
#define WIRELESS 1U

extern Data_ready data_ready;
extern Refresh RefreshDisplay;
extern Bluetooth_Status bt_status;
extern volatile uint8_t USART1_TXE; // 1 while the phone link's transmitter is free
extern uint8_t bt_uart_tx[UART_BUFFER_SIZE];
extern uint8_t bt_uart_rx[UART_BUFFER_SIZE];
extern uint8_t bt_uart_rxMain[UART_BUFFER_SIZE];
extern volatile uint8_t spi_data; // one-byte mailbox of the panel's SPI2 transmit interrupt
extern Bluetooth_sync bd;
extern Bluetooth_dbUpdate db;
extern volatile uint8_t trigger_num;     // ticks since the last three-tick link check
extern volatile uint8_t eeprom_counter;  // step of the loop's two-step record store
extern volatile uint8_t bt_setupCounter; // the bring-up command sent last, 4 when done
extern volatile uint8_t bt_mode;         // COMMAND or WIRELESS, as the bring-up last set it
extern volatile uint8_t bt_setupActive;  // 1 from the first bring-up command to the switch
extern volatile unsigned bt_sending_length;
extern volatile uint8_t bt_restart_request; // the loop restarts the module in data mode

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
// What the loop does after a pass in which no branch ran (one source file per choice, in
// Core/Src/idle): the default starts the next pass at once; "wfi" waits for the next interrupt.
// Every flag the loop reads is raised by an interrupt, so the wait delays no duty beyond the next
// interrupt, and the 1 ms tick bounds that. App_IdleName names the choice built in.
void App_Idle(void);
const char *App_IdleName(void);

// Phone link and sample log duties (main_link.cpp): start-up slots 4 and 6, and the loop's
// branches for the backlog frame, the record store, the hourly frame, the index save, the live
// frame and the module's restart into data mode; each branch reports whether it ran.
void App_LinkArm(void);
void App_LogStart(void);
bool App_LinkBacklog(void);
bool App_LogStore(void);
bool App_LinkHourly(void);
bool App_LogSaveIndices(void);
bool App_LinkLive(void);
bool App_LinkModuleRestart(void);
// Records of the sample log not yet acknowledged by the phone: counted from the acknowledged
// backlog position, so a record in flight stays pending until its acknowledgement.
uint16_t App_LinkPending(void);
// Sends the bring-up command of step counter (0-3); any other value finishes the bring-up.
void setup(uint8_t counter);
// The hourly record of the tick (main_tick.cpp); plain binary arguments, not BCD.
void HandleExchange(uint8_t year, uint8_t hour, uint8_t date, uint8_t month);
// Display duties (main_display.cpp): start-up slot 5, the gesture branch and the refresh block;
// the two loop branches report whether they ran.
void App_DisplayStart(void);
bool App_DisplayTouch(void);
bool App_DisplayRefresh(void);

// The sensors' interrupt lines after a service (main_sensors.cpp): a line still active, which
// gives no further edge, raises its flag again, at once after a good service and one bus time-out
// later after a failed transfer. The pulse branch reports its status read and FIFO read, the
// accelerometer branch its burst; the retries run at the start of every pass, and a pass with a
// retry waiting reports itself busy, since the time alone will make a later pass act.
void App_PulseServed(HAL_StatusTypeDef status_read, HAL_StatusTypeDef fifo_read);
void App_AccelServed(void);
bool App_SensorRetries(void);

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
