// Real-time clock: BCD calendar, prescalers, alarm A and the binary/BCD conversions.
#pragma once

#include "stm32f3xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RTC_HOURFORMAT_24 0x00000000U
#define RTC_HOURFORMAT_12 0x00000040U
#define RTC_OUTPUT_DISABLE 0x00000000U
#define RTC_OUTPUT_POLARITY_HIGH 0x00000000U
#define RTC_OUTPUT_TYPE_OPENDRAIN 0x00000000U

#define RTC_FORMAT_BIN 0x00000000U
#define RTC_FORMAT_BCD 0x00000001U

#define RTC_HOURFORMAT12_AM ((uint8_t)0x00)
#define RTC_HOURFORMAT12_PM ((uint8_t)0x01)
#define RTC_DAYLIGHTSAVING_NONE 0x00000000U
#define RTC_STOREOPERATION_RESET 0x00000000U

#define RTC_WEEKDAY_MONDAY ((uint8_t)0x01)
#define RTC_WEEKDAY_TUESDAY ((uint8_t)0x02)
#define RTC_WEEKDAY_WEDNESDAY ((uint8_t)0x03)
#define RTC_WEEKDAY_THURSDAY ((uint8_t)0x04)
#define RTC_WEEKDAY_FRIDAY ((uint8_t)0x05)
#define RTC_WEEKDAY_SATURDAY ((uint8_t)0x06)
#define RTC_WEEKDAY_SUNDAY ((uint8_t)0x07)

// Months in BCD, as the calendar register holds them.
#define RTC_MONTH_JANUARY ((uint8_t)0x01)
#define RTC_MONTH_FEBRUARY ((uint8_t)0x02)
#define RTC_MONTH_MARCH ((uint8_t)0x03)
#define RTC_MONTH_APRIL ((uint8_t)0x04)
#define RTC_MONTH_MAY ((uint8_t)0x05)
#define RTC_MONTH_JUNE ((uint8_t)0x06)
#define RTC_MONTH_JULY ((uint8_t)0x07)
#define RTC_MONTH_AUGUST ((uint8_t)0x08)
#define RTC_MONTH_SEPTEMBER ((uint8_t)0x09)
#define RTC_MONTH_OCTOBER ((uint8_t)0x10)
#define RTC_MONTH_NOVEMBER ((uint8_t)0x11)
#define RTC_MONTH_DECEMBER ((uint8_t)0x12)

// Alarm masks, the MSK bits of the alarm register: a masked field takes part in no comparison.
#define RTC_ALARMMASK_NONE 0x00000000U
#define RTC_ALARMMASK_DATEWEEKDAY 0x80000000U
#define RTC_ALARMMASK_HOURS 0x00800000U
#define RTC_ALARMMASK_MINUTES 0x00008000U
#define RTC_ALARMMASK_SECONDS 0x00000080U
#define RTC_ALARMMASK_ALL 0x80808080U

// MASKSS field of the alarm sub-second register: 0 compares no sub-second bit.
#define RTC_ALARMSUBSECONDMASK_ALL 0x00000000U
#define RTC_ALARMSUBSECONDMASK_NONE 0x0F000000U

#define RTC_ALARMDATEWEEKDAYSEL_DATE 0x00000000U
#define RTC_ALARMDATEWEEKDAYSEL_WEEKDAY 0x40000000U

#define RTC_ALARM_A 0x00000100U
#define RTC_ALARM_B 0x00000200U

typedef enum {
    HAL_RTC_STATE_RESET = 0x00U,
    HAL_RTC_STATE_READY = 0x01U,
    HAL_RTC_STATE_BUSY = 0x02U,
    HAL_RTC_STATE_TIMEOUT = 0x03U,
    HAL_RTC_STATE_ERROR = 0x04U,
} HAL_RTCStateTypeDef;

typedef struct {
    uint32_t HourFormat;
    uint32_t AsynchPrediv; // 0-127
    uint32_t SynchPrediv;  // 0-32767
    uint32_t OutPut;
    uint32_t OutPutPolarity;
    uint32_t OutPutType;
} RTC_InitTypeDef;

typedef struct {
    uint8_t Hours;
    uint8_t Minutes;
    uint8_t Seconds;
    uint8_t TimeFormat;
    uint32_t SubSeconds;     // the synchronous prescaler's down-counter
    uint32_t SecondFraction; // the synchronous prescaler's reload value
    uint32_t DayLightSaving;
    uint32_t StoreOperation;
} RTC_TimeTypeDef;

typedef struct {
    uint8_t WeekDay;
    uint8_t Month;
    uint8_t Date;
    uint8_t Year;
} RTC_DateTypeDef;

typedef struct {
    RTC_TimeTypeDef AlarmTime;
    uint32_t AlarmMask;
    uint32_t AlarmSubSecondMask;
    uint32_t AlarmDateWeekDaySel;
    uint8_t AlarmDateWeekDay;
    uint32_t Alarm;
} RTC_AlarmTypeDef;

typedef struct {
    RTC_TypeDef *Instance;
    RTC_InitTypeDef Init;
    HAL_LockTypeDef Lock;
    volatile HAL_RTCStateTypeDef State;
} RTC_HandleTypeDef;

HAL_StatusTypeDef HAL_RTC_Init(RTC_HandleTypeDef *hrtc);
void HAL_RTC_MspInit(RTC_HandleTypeDef *hrtc);

HAL_StatusTypeDef HAL_RTC_SetTime(RTC_HandleTypeDef *hrtc, RTC_TimeTypeDef *sTime, uint32_t Format);
// A time read freezes the calendar's shadow registers until the date has been read.
HAL_StatusTypeDef HAL_RTC_GetTime(RTC_HandleTypeDef *hrtc, RTC_TimeTypeDef *sTime, uint32_t Format);
HAL_StatusTypeDef HAL_RTC_SetDate(RTC_HandleTypeDef *hrtc, RTC_DateTypeDef *sDate, uint32_t Format);
HAL_StatusTypeDef HAL_RTC_GetDate(RTC_HandleTypeDef *hrtc, RTC_DateTypeDef *sDate, uint32_t Format);

HAL_StatusTypeDef HAL_RTC_SetAlarm_IT(RTC_HandleTypeDef *hrtc, RTC_AlarmTypeDef *sAlarm,
                                      uint32_t Format);
HAL_StatusTypeDef HAL_RTC_GetAlarm(RTC_HandleTypeDef *hrtc, RTC_AlarmTypeDef *sAlarm,
                                   uint32_t Alarm, uint32_t Format);
HAL_StatusTypeDef HAL_RTC_DeactivateAlarm(RTC_HandleTypeDef *hrtc, uint32_t Alarm);
// Clears the alarm flag and its EXTI line 17 and calls the alarm A callback when alarm A matched.
void HAL_RTC_AlarmIRQHandler(RTC_HandleTypeDef *hrtc);
void HAL_RTC_AlarmAEventCallback(RTC_HandleTypeDef *hrtc);

// Binary 0-99 to two BCD digits. Larger values carry past the tens digit, as on the chip's HAL.
static inline uint8_t RTC_ByteToBcd2(uint8_t Value)
{
    uint32_t bcdhigh = 0U;
    uint8_t rest = Value;
    while (rest >= 10U) {
        bcdhigh++;
        rest = (uint8_t)(rest - 10U);
    }
    return (uint8_t)((bcdhigh << 4U) | rest);
}

static inline uint8_t RTC_Bcd2ToByte(uint8_t Value)
{
    const uint32_t tens = (((uint32_t)Value & 0xF0U) >> 4U) * 10U;
    return (uint8_t)(tens + ((uint32_t)Value & 0x0FU));
}

#ifdef __cplusplus
}
#endif
