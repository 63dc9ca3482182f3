// Application module, the phone link and the sample log: the frames of the watch, the receive
// path with its dispatch, the link module's bring-up, and the start-up and loop duties that arm
// the reception, start the log, send the frames, store unacknowledged records and persist the
// log's indices.
//
// What leaves the log: a record counts as delivered only once the phone has acknowledged the
// backlog frame that carried it. The pending count, the resumption after a restart and every
// persisted read index are therefore taken from the acknowledged position,
// bt_status.last_success_send, never from the read index a copy has moved past a record in
// flight.
#include "main.h"

#include "ADXL345.h"
#include "Display.h"
#include "clockkeep.h"
#include "eeprom.h"

#include <stdio.h>
#include <string.h>

Bluetooth_sync bd;
Bluetooth_dbUpdate db;
volatile uint8_t eeprom_counter;
volatile uint8_t bt_setupCounter;
volatile uint8_t bt_mode = COMMAND;
volatile uint8_t bt_setupActive;
volatile unsigned bt_sending_length;
volatile uint8_t bt_restart_request;

namespace {

constexpr uint8_t EEPROM_PROBE_TRIALS = 1;
constexpr uint32_t EEPROM_PROBE_TIMEOUT_MS = 1;
constexpr uint32_t MODULE_RESET_HOLD_MS = 10;

// The bring-up commands, sent whole without their terminating zero.
constexpr const char *SETUP_COMMANDS[SETUP_STEPS] = {
    "AT\r\n",
    "AT+NAME=Korvalin\r\n",
    "AT+ROLE=0\r\n",
    "AT+UART=38400,1,0\r\n",
};

// The module's acknowledgement of a command.
constexpr char MODULE_OK[] = "OK\r\n";
constexpr uint16_t MODULE_OK_LENGTH = sizeof MODULE_OK - 1;

// The set-time frame: the type byte, then year, month, day, weekday, hour, minute, second.
constexpr uint16_t SET_TIME_FRAME_LENGTH = 1 + RTC_SET_TIME_PAYLOAD_SIZE;
constexpr uint8_t MAX_YEAR = 99, MAX_HOUR = 23, MAX_MINUTE = 59, MAX_SECOND = 59;
constexpr uint8_t MONTHS = 12, WEEKDAYS = 7, FEBRUARY = 2, LEAP_YEAR_EVERY = 4;
constexpr uint8_t DAYS_IN_MONTH[MONTHS] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The sample log as it stands, read from the acknowledged backlog position.
EEPROM_INFO acknowledged_view()
{
    EEPROM_INFO view;
    view.read_index = bt_status.last_success_send;
    view.write_index = info.write_index;
    view.i2c_handle = info.i2c_handle;
    return view;
}

// Persisted indices are usable when both lie on the ring's 6-byte grid inside its area.
bool on_ring_grid(uint16_t index)
{
    return index >= DATA_OFFSET && index < EEPROM_SIZE && (index - DATA_OFFSET) % DATA_LENGTH == 0;
}

bool eeprom_ready_now()
{
    return HAL_I2C_IsDeviceReady(info.i2c_handle, EEPROM_ADDR, EEPROM_PROBE_TRIALS,
                                 EEPROM_PROBE_TIMEOUT_MS) == HAL_OK;
}

void arm_reception()
{
    (void)HAL_UARTEx_ReceiveToIdle_DMA(&huart1, bt_uart_rx, UART_BUFFER_SIZE);
    // Events only at the idle line or the full buffer, not at 32 bytes.
    __HAL_DMA_DISABLE_IT(&hdma_usart1_rx, DMA_IT_HT);
}

void put_u16(uint8_t *at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value & 0xFFU);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// A calendar the clock can hold; anything else would reach the RTC as a nonsense date.
bool valid_set_time(const uint8_t *frame, uint16_t length)
{
    if (length < SET_TIME_FRAME_LENGTH) {
        return false;
    }
    const uint8_t year = frame[1], month = frame[2], date = frame[3], weekday = frame[4];
    const uint8_t hour = frame[5], minute = frame[6], second = frame[7];
    if (year > MAX_YEAR || month < 1 || month > MONTHS || weekday < 1 || weekday > WEEKDAYS ||
        hour > MAX_HOUR || minute > MAX_MINUTE || second > MAX_SECOND) {
        return false;
    }
    uint8_t days = DAYS_IN_MONTH[month - 1];
    if (month == FEBRUARY && year % LEAP_YEAR_EVERY == 0) {
        days++;
    }
    return date >= 1 && date <= days;
}

void set_time(const uint8_t *frame, uint16_t length)
{
    if (!valid_set_time(frame, length)) {
        return; // ignored whole: clock, face and flags stay as they are
    }
    rtc_data.year = 0;
    rtc_data.month = 0;
    rtc_data.date = 0;
    rtc_data.weekday = 0;
    rtc_data.hour = 0;
    rtc_data.minute = 0;
    rtc_data.second = 0;
    rtc_data.year = frame[1];
    rtc_data.month = frame[2];
    rtc_data.date = frame[3];
    rtc_data.weekday = frame[4];
    rtc_data.hour = frame[5];
    rtc_data.minute = frame[6];
    rtc_data.second = frame[7];
    RTC_setTime(&rtc_data);
    RefreshDisplay.refresh_status = 1;
    RefreshDisplay.refresh_time = 1;
    RefreshDisplay.refresh_date = 1;
    Display_dataInit(&DisplayData, &rtc_data);
}

// The module answers only in command mode, which it enters when it restarts with the mode line
// high; in data mode the same bytes come from the phone and must not drive the sequence, which
// writes the transmit buffer from this interrupt and may reset the module.
bool bring_up_running()
{
    return bt_setupActive != 0 &&
           HAL_GPIO_ReadPin(HC05_MODE_GPIO_Port, HC05_MODE_Pin) == GPIO_PIN_SET;
}

void module_reply(const uint8_t *frame, uint16_t length)
{
    if (!bring_up_running()) {
        return; // a frame of the phone's, ignored like any unknown type
    }
    if (length != MODULE_OK_LENGTH || memcmp(frame, MODULE_OK, MODULE_OK_LENGTH) != 0) {
        return; // an error text or anything else is not an acknowledgement
    }
    if (bt_setupCounter != SETUP_STEPS) {
        bt_setupCounter = static_cast<uint8_t>(bt_setupCounter + 1);
        setup(bt_setupCounter);
        return;
    }
    // The millisecond tick cannot advance inside this interrupt: the loop drives the lines
    // and times the reset.
    bt_mode = WIRELESS;
    bt_setupActive = 0;
    bt_restart_request = 1;
}

void dispatch(const uint8_t *frame, uint16_t length)
{
    switch (frame[0]) {
    case DATA_MASTER_RTC:
        set_time(frame, length);
        break;
    case DATA_MASTER_DISCONNECT:
        bt_status.conn_status = 0;
        break;
    case DATA_SLAVE_SYNC:
        bt_status.sync_ack_received = 1;
        break;
    case DATA_SLAVE_DB:
        bt_status.db_ack_received = 1;
        break;
    case DATA_SLAVE_EEPROM_SYNC:
        bt_status.eeprom_ack_received = 1;
        data_ready.eepromSave_ready = 1;
        bt_status.last_success_send = info.read_index; // just past the record that was sent
        break;
    case DATA_MODULE_ACK:
        module_reply(frame, length);
        break;
    default: // connect notices, type 5 and unknown types
        break;
    }
}

} // namespace

uint16_t App_LinkPending(void)
{
    EEPROM_INFO view = acknowledged_view();
    return EEPROM_GetSampleNumber(&view);
}

void App_LinkArm(void)
{
    arm_reception();
}

void App_LogStart(void)
{
    EEPROM_Init(&info, &hi2c1);
    // A log whose persisted indices are sound is kept across the restart: records the phone has
    // not acknowledged are still owed to it. A new or damaged chip is erased.
    const bool kept = EEPROM_Status(&info) == HAL_OK && on_ring_grid(info.read_index) &&
                      on_ring_grid(info.write_index);
    if (!kept) {
        EEPROM_Init(&info, &hi2c1);
        (void)EEPROM_EraseAll(&info);
        EEPROM_Init(&info, &hi2c1);
        (void)EEPROM_SaveIndices(&info);
    }
    // The backlog starts at the first record not acknowledged.
    bt_status.last_success_send = info.read_index;
    if (EEPROM_Status(&info) == HAL_OK) {
        printf("DEBUG: EEPROM INITIALIZED, READ: %d, WRITE: %d \r\n", (int)info.read_index,
               (int)info.write_index);
    }
}

bool App_LinkBacklog(void)
{
    if (bt_status.conn_status == 0 || App_LinkPending() == 0 ||
        bt_status.eeprom_sync_timeout != 0 || USART1_TXE != 1) {
        return false;
    }
    bt_status.eeprom_sync_timeout = 1;
    memset(bt_uart_tx, 0, sizeof bt_uart_tx);
    USART1_TXE = 0;
    info.read_index = bt_status.last_success_send;
    const uint8_t n = EEPROM_CopySaved(&info, bt_uart_tx);
    if (n == 0) {
        // A failed read leaves the index inside the record: an acknowledgement of this empty
        // frame must not move the acknowledged position off the grid.
        info.read_index = bt_status.last_success_send;
    }
    printf("DB SYNC: SENDING %hu SAMPLE FROM EEPROM, RD_INDEX %d, WR_INDEX %d\r\n",
           (unsigned short)n, (int)info.read_index, (int)info.write_index);
    (void)HAL_UART_Transmit_IT(&huart1, bt_uart_tx,
                               static_cast<uint16_t>(EEPROM_FRAME_HEADER + n * DATA_LENGTH));
    bt_status.eeprom_sent = 1;
    bt_status.eeprom_ack_received = 0;
    data_ready.sync_ready = 0;
    return true;
}

bool App_LogStore(void)
{
    if (data_ready.eeprom_ready == 0) {
        return false;
    }
    switch (eeprom_counter) {
    case 0:
        if (eeprom_ready_now()) {
            // Written through the acknowledged view, so the indices it persists never pass a
            // record the phone has not acknowledged; only the write index comes back.
            EEPROM_INFO view = acknowledged_view();
            (void)EEPROM_WriteData(&view, &eepromData);
            info.write_index = view.write_index;
            eeprom_counter = 1;
        }
        break;
    case 1:
        if (eeprom_ready_now()) {
            EEPROM_INFO view = acknowledged_view();
            (void)EEPROM_SaveIndices(&view);
            eeprom_counter = 2;
        }
        break;
    default:
        eeprom_counter = 0;
        data_ready.eeprom_ready = 0;
        break;
    }
    return true;
}

bool App_LinkHourly(void)
{
    if (data_ready.db_ready == 0 || USART1_TXE != 1) {
        return false;
    }
    USART1_TXE = 0;
    bt_uart_tx[0] = db.msg_type;
    bt_uart_tx[1] = db.samples;
    bt_uart_tx[2] = db.year;
    bt_uart_tx[3] = db.month;
    bt_uart_tx[4] = db.date;
    bt_uart_tx[5] = db.hour;
    put_u16(&bt_uart_tx[6], db.steps);
    bt_uart_tx[8] = db.bpm;
    (void)HAL_UART_Transmit_IT(&huart1, bt_uart_tx, HOURLY_FRAME_LENGTH);
    bt_status.message_sent = 1;
    data_ready.sync_ready = 0;
    data_ready.db_ready = 0;
    return true;
}

bool App_LogSaveIndices(void)
{
    if (data_ready.eepromSave_ready == 0) {
        return false;
    }
    if (eeprom_ready_now()) {
        EEPROM_INFO view = acknowledged_view();
        (void)EEPROM_SaveIndices(&view);
    }
    data_ready.eepromSave_ready = 0;
    return true;
}

bool App_LinkLive(void)
{
    if (data_ready.sync_ready == 0) {
        return false;
    }
    data_ready.sync_ready = 0;
    if (USART1_TXE != 1) {
        return true; // the transmitter is busy: this live frame is dropped
    }
    USART1_TXE = 0;
    memset(bt_uart_tx, 0, sizeof bt_uart_tx);
    bt_uart_tx[0] = bd.msg_type;
    bt_uart_tx[1] = 0;
    put_u16(&bt_uart_tx[2], bd.steps);
    bt_uart_tx[4] = bd.heart_rate;
    (void)HAL_UART_Transmit_IT(&huart1, bt_uart_tx, LIVE_FRAME_LENGTH);
    return true;
}

bool App_LinkModuleRestart(void)
{
    if (bt_restart_request == 0) {
        return false;
    }
    bt_restart_request = 0;
    HAL_GPIO_WritePin(HC05_MODE_GPIO_Port, HC05_MODE_Pin, GPIO_PIN_RESET);
    HAL_GPIO_WritePin(HC05_RESET_GPIO_Port, HC05_RESET_Pin, GPIO_PIN_RESET);
    HAL_Delay(MODULE_RESET_HOLD_MS);
    HAL_GPIO_WritePin(HC05_RESET_GPIO_Port, HC05_RESET_Pin, GPIO_PIN_SET);
    return true;
}

void setup(uint8_t counter)
{
    if (counter >= SETUP_STEPS) {
        bt_mode = WIRELESS;
        return;
    }
    if (counter == 0) {
        bt_setupActive = 1;
    }
    const size_t length = strlen(SETUP_COMMANDS[counter]);
    memcpy(bt_uart_tx, SETUP_COMMANDS[counter], length);
    bt_sending_length = static_cast<unsigned>(length);
    (void)HAL_UART_Transmit_IT(&huart1, bt_uart_tx, static_cast<uint16_t>(length));
}

void HAL_UARTEx_RxEventCallback(UART_HandleTypeDef *huart, uint16_t Size)
{
    if (huart != &huart1) {
        return;
    }
    arm_reception();
    const uint16_t length = Size < UART_BUFFER_SIZE ? Size : UART_BUFFER_SIZE;
    memcpy(bt_uart_rxMain, bt_uart_rx, length);
    if (length == 0) {
        return;
    }
    dispatch(bt_uart_rxMain, length);
}

void HAL_UART_ErrorCallback(UART_HandleTypeDef *huart)
{
    if (huart != &huart1) {
        return;
    }
    // The HAL has stopped the reception at the error; without a new one the link stays deaf.
    huart->ErrorCode = HAL_UART_ERROR_NONE;
    arm_reception();
}
