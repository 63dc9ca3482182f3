// Frames of the phone link: the message types and the records the live and hourly frames are sent
// from, with the byte layout the phone reads checked at compile time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif
