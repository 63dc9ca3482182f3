// The application's shared records: the event flags, the display refresh flags and the phone
// link's state, raised by interrupt callbacks and the tick and cleared by the loop, with the link's
// buffers and bring-up state. Each has one global instance, defined by the application (main.cpp).
#pragma once

#include "link_frames.h"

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
extern Bluetooth_sync bd;
extern Bluetooth_dbUpdate db;
extern volatile uint8_t trigger_num;     // ticks since the last three-tick link check
extern volatile uint8_t eeprom_counter;  // step of the loop's two-step record store
extern volatile uint8_t bt_setupCounter; // the bring-up command sent last, 4 when done
extern volatile uint8_t bt_mode;         // COMMAND or WIRELESS, as the bring-up last set it
extern volatile uint8_t bt_setupActive;  // 1 from the first bring-up command to the switch
extern volatile unsigned bt_sending_length;
extern volatile uint8_t bt_restart_request; // the loop restarts the module in data mode

#ifdef __cplusplus
}
#endif
