// Application module, the per-second tick: alarm A's callback keeps the face's time fields, rolls
// the hour's and the day's counters over, closes each hour's record, and every third tick keeps
// the phone link's timeouts and connection state. It touches no bus and never transmits: what
// needs either is left to the loop as a flag.
#include "main.h"

#include "ADXL345.h"
#include "Display.h"
#include "MAX30100.h"
#include "critical_section.h"
#include "eeprom.h"

volatile uint8_t trigger_num;

namespace {

constexpr uint8_t LINK_CHECK_TICKS = 3;

// The running heart rate as a byte: truncated toward zero, cut to its low 8 bits.
uint8_t heart_rate_byte(float bpm)
{
    if (!(bpm >= 0.0f) || bpm >= 4294967296.0f) {
        return 0;
    }
    return static_cast<uint8_t>(static_cast<uint32_t>(bpm));
}

bool phone_connected()
{
    return HAL_GPIO_ReadPin(HC05_STATUS_GPIO_Port, HC05_STATUS_Pin) == GPIO_PIN_SET;
}

// The three-tick link check: hourly frame timeout, live frame, backlog timeout, connection state.
void link_check()
{
    trigger_num = 0;

    if (bt_status.message_sent != 0 && bt_status.db_ack_received == 0) {
        data_ready.eeprom_ready = 1; // the loop stores the hour's record instead
        bt_status.message_sent = 0;
    }

    if (phone_connected()) {
        bd.heart_rate = heart_rate_byte(max.heart_rate);
        bd.msg_type = DATA_SLAVE_SYNC;
        bd.steps = acc.hourly_step_number;
        data_ready.sync_ready = 1;
    }

    if (bt_status.eeprom_ack_received == 0 && bt_status.eeprom_sent != 0) {
        // The position past the unacknowledged record, wrapped like every ring index.
        uint32_t past = bt_status.last_success_send + DATA_LENGTH;
        if (past >= EEPROM_SIZE) {
            past = DATA_OFFSET;
        }
        info.read_index = static_cast<uint16_t>(past);
    }

    if (bt_status.db_ack_received != 0 || bt_status.message_sent != 0) {
        bt_status.db_ack_received = 0;
        bt_status.message_sent = 0;
    }

    if (bt_status.sync_ack_received != 0) {
        bt_status.conn_status = 1;
        bt_status.sync_ack_received = 0;
        // A confirmed connection spends the next three ticks on the backlog.
        if (App_LinkPending() != 0) {
            data_ready.sync_ready = 0;
        }
    } else {
        bt_status.conn_status = 0;
    }
}

} // namespace

void HAL_RTC_AlarmAEventCallback(RTC_HandleTypeDef *hrtc_alarm)
{
    bt_status.eeprom_sync_timeout = 0; // one more backlog frame may go in this tick
    trigger_num = static_cast<uint8_t>(trigger_num + 1);

    RTC_TimeTypeDef time = {};
    RTC_DateTypeDef date = {};
    if (HAL_RTC_GetTime(hrtc_alarm, &time, RTC_FORMAT_BCD) != HAL_OK) {
        Error_Handler();
    }
    if (HAL_RTC_GetDate(hrtc_alarm, &date, RTC_FORMAT_BCD) != HAL_OK) {
        Error_Handler();
    }

    if (RTC_Bcd2ToByte(time.Seconds) != 0) {
        if (trigger_num >= LINK_CHECK_TICKS) {
            link_check();
        }
        return;
    }

    // A new minute; the link check waits for the next tick.
    const uint8_t minutes = RTC_Bcd2ToByte(time.Minutes);
    DisplayData.minute = minutes;
    if (minutes == 0) {
        const uint8_t hours = RTC_Bcd2ToByte(time.Hours);
        DisplayData.hour = hours;
        if (hours == 0) {
            DisplayData.day = RTC_Bcd2ToByte(date.Date);
            DisplayData.weekday = RTC_Bcd2ToByte(date.WeekDay);
            DisplayData.month = RTC_Bcd2ToByte(date.Month);
            RefreshDisplay.refresh_date = 1;
            RefreshDisplay.refresh_status = 1;
            CriticalSection masked;
            acc.step_number = 0;
        }
        HandleExchange(RTC_Bcd2ToByte(date.Year), hours, RTC_Bcd2ToByte(date.Date),
                       RTC_Bcd2ToByte(date.Month));
        CriticalSection masked;
        acc.hourly_step_number = 0;
    }
    RefreshDisplay.refresh_time = 1;
    RefreshDisplay.refresh_status = 1;
}

void HandleExchange(uint8_t year, uint8_t hour, uint8_t date, uint8_t month)
{
    uint32_t sum = 0;
    uint16_t count = 0;
    {
        CriticalSection masked;
        sum = max.hourly_avg;
        count = max.hourly_counter;
        // The next hour's average starts afresh whether or not the phone is there, so an hour
        // without the phone does not leak into the next one.
        max.hourly_counter = 0;
        max.hourly_avg = 0;
    }
    const uint8_t avg = count != 0 ? static_cast<uint8_t>(sum / count) : 0;

    eepromData.bpm = avg;
    eepromData.day = DisplayData.day;
    eepromData.hour = DisplayData.hour;
    eepromData.month = DisplayData.month;
    eepromData.steps = acc.hourly_step_number;

    if (!phone_connected()) {
        // No frame can go: the record waits in the sample log like an unacknowledged one.
        data_ready.eeprom_ready = 1;
        return;
    }
    data_ready.db_ready = 1;
    bt_status.message_sent = 1;
    bt_status.db_ack_received = 0;
    db.msg_type = DATA_SLAVE_DB;
    db.samples = 1;
    db.year = year;
    db.month = month;
    db.date = date;
    db.hour = hour;
    db.bpm = avg;
    CriticalSection masked;
    db.steps = acc.hourly_step_number;
    acc.hourly_step_number = 0;
}
