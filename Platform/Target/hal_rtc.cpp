// Real-time clock: initialisation mode and prescalers, the BCD calendar through its shadow
// registers, alarm A with its EXTI line 17 interrupt. Every register write happens with the
// backup domain open and the RTC write protection lifted, and both are restored after.
#include "target_internal.h"

namespace {

constexpr uint32_t RTC_TIMEOUT_MS = 1000;

// Fields of TR/DR/ALRMAR as the handle's byte fields map onto them.
constexpr uint32_t HOURS_POS = 16;
constexpr uint32_t MINUTES_POS = 8;
constexpr uint32_t TIME_FORMAT_POS = 22;
constexpr uint32_t YEAR_POS = 16;
constexpr uint32_t MONTH_POS = 8;
constexpr uint32_t ALARM_DAY_POS = 24;
constexpr uint32_t HOURS_MASK = 0x3FU;
constexpr uint32_t MINUTES_MASK = 0x7FU;
constexpr uint32_t SECONDS_MASK = 0x7FU;
constexpr uint32_t YEAR_MASK = 0xFFU;
constexpr uint32_t MONTH_MASK = 0x1FU;
constexpr uint32_t DATE_MASK = 0x3FU;
constexpr uint32_t WEEKDAY_MASK = 0x7U;
constexpr uint32_t SUBSECONDS_MASK = 0xFFFFU;
// In binary, a month written with the BCD month names (October = 0x10) is taken as that month.
constexpr uint8_t MONTH_BCD_TENS = 0x10U;
constexpr uint8_t MONTH_BCD_TO_BIN = 0x0AU;

void unprotect(RTC_TypeDef *rtc)
{
    rtc->WPR = RTC_WPR_KEY1;
    rtc->WPR = RTC_WPR_KEY2;
}

void protect(RTC_TypeDef *rtc)
{
    rtc->WPR = RTC_WPR_LOCK;
}

HAL_StatusTypeDef enter_init_mode(RTC_TypeDef *rtc)
{
    if ((rtc->ISR & RTC_ISR_INITF) != 0U) {
        return HAL_OK;
    }
    rtc->ISR = RTC_ISR_KEEP_FLAGS | RTC_ISR_INIT;
    return wait_for([rtc] { return (rtc->ISR & RTC_ISR_INITF) != 0U; }, RTC_TIMEOUT_MS);
}

void exit_init_mode(RTC_TypeDef *rtc)
{
    rtc->ISR = RTC_ISR_KEEP_FLAGS;
}

// After a calendar write the shadow registers hold stale values until the next RTCCLK sync.
HAL_StatusTypeDef wait_for_synchro(RTC_TypeDef *rtc)
{
    if ((rtc->CR & RTC_CR_BYPSHAD) != 0U) {
        return HAL_OK;
    }
    rtc->ISR = RTC_ISR_KEEP_FLAGS & ~RTC_ISR_RSF;
    return wait_for([rtc] { return (rtc->ISR & RTC_ISR_RSF) != 0U; }, RTC_TIMEOUT_MS);
}

uint8_t to_bcd(uint8_t value, uint32_t format)
{
    return (format == RTC_FORMAT_BIN) ? RTC_ByteToBcd2(value) : value;
}

uint8_t from_bcd(uint32_t value, uint32_t format)
{
    return (format == RTC_FORMAT_BIN) ? RTC_Bcd2ToByte((uint8_t)value) : (uint8_t)value;
}

bool lock(RTC_HandleTypeDef *hrtc)
{
    return hal_state::rtc_lock(hrtc);
}

HAL_StatusTypeDef finish(RTC_HandleTypeDef *hrtc, HAL_StatusTypeDef status)
{
    protect(hrtc->Instance);
    return hal_state::rtc_unlock(hrtc, status);
}

uint32_t time_word(const RTC_TimeTypeDef &t, uint32_t format)
{
    return ((uint32_t)to_bcd(t.Hours, format) << HOURS_POS) |
           ((uint32_t)to_bcd(t.Minutes, format) << MINUTES_POS) | to_bcd(t.Seconds, format) |
           ((uint32_t)t.TimeFormat << TIME_FORMAT_POS);
}

} // namespace

HAL_StatusTypeDef HAL_RTC_Init(RTC_HandleTypeDef *hrtc)
{
    if (hrtc == nullptr) {
        return HAL_ERROR;
    }
    hal_state::open_init(hrtc, hrtc->State == HAL_RTC_STATE_RESET, HAL_RTC_MspInit);
    hrtc->State = HAL_RTC_STATE_BUSY;
    RTC_TypeDef *const rtc = hrtc->Instance;
    if (target_backup_domain_access() != HAL_OK) {
        hrtc->State = HAL_RTC_STATE_ERROR;
        return HAL_ERROR;
    }
    unprotect(rtc);
    if (enter_init_mode(rtc) != HAL_OK) {
        protect(rtc);
        hrtc->State = HAL_RTC_STATE_ERROR;
        return HAL_ERROR;
    }
    modify_reg(rtc->CR, RTC_CR_FMT | RTC_CR_OSEL | RTC_CR_POL,
               hrtc->Init.HourFormat | hrtc->Init.OutPut | hrtc->Init.OutPutPolarity);
    // The prescaler register takes its two fields in two separate writes, synchronous first.
    rtc->PRER = hrtc->Init.SynchPrediv & RTC_PRER_PREDIV_S;
    rtc->PRER |= hrtc->Init.AsynchPrediv << RTC_PRER_PREDIV_A_Pos;
    exit_init_mode(rtc);
    modify_reg(rtc->TAFCR, RTC_TAFCR_ALARMOUTTYPE, hrtc->Init.OutPutType);
    if (wait_for_synchro(rtc) != HAL_OK) {
        protect(rtc);
        hrtc->State = HAL_RTC_STATE_ERROR;
        return HAL_ERROR;
    }
    protect(rtc);
    hrtc->State = HAL_RTC_STATE_READY;
    return HAL_OK;
}

__attribute__((weak)) void HAL_RTC_MspInit(RTC_HandleTypeDef *hrtc)
{
    (void)hrtc;
}

HAL_StatusTypeDef HAL_RTC_SetTime(RTC_HandleTypeDef *hrtc, RTC_TimeTypeDef *sTime, uint32_t Format)
{
    if (!lock(hrtc)) {
        return HAL_BUSY;
    }
    RTC_TypeDef *const rtc = hrtc->Instance;
    if ((rtc->CR & RTC_CR_FMT) == 0U) {
        sTime->TimeFormat = RTC_HOURFORMAT12_AM; // no PM in 24-hour mode
    }
    const uint32_t word = time_word(*sTime, Format) & RTC_TR_RESERVED_MASK;

    unprotect(rtc);
    if (enter_init_mode(rtc) != HAL_OK) {
        return finish(hrtc, HAL_ERROR);
    }
    rtc->TR = word;
    modify_reg(rtc->CR, RTC_CR_BKP, sTime->DayLightSaving | sTime->StoreOperation);
    exit_init_mode(rtc);
    return finish(hrtc, wait_for_synchro(rtc) == HAL_OK ? HAL_OK : HAL_ERROR);
}

HAL_StatusTypeDef HAL_RTC_GetTime(RTC_HandleTypeDef *hrtc, RTC_TimeTypeDef *sTime, uint32_t Format)
{
    RTC_TypeDef *const rtc = hrtc->Instance;
    // Reading SSR and then TR freezes the date shadow register until DR is read, so the caller
    // reads the date next.
    sTime->SubSeconds = rtc->SSR & SUBSECONDS_MASK;
    sTime->SecondFraction = rtc->PRER & RTC_PRER_PREDIV_S;
    const uint32_t tr = rtc->TR & RTC_TR_RESERVED_MASK;
    sTime->Hours = from_bcd((tr >> HOURS_POS) & HOURS_MASK, Format);
    sTime->Minutes = from_bcd((tr >> MINUTES_POS) & MINUTES_MASK, Format);
    sTime->Seconds = from_bcd(tr & SECONDS_MASK, Format);
    sTime->TimeFormat = (uint8_t)((tr & RTC_TR_PM) >> TIME_FORMAT_POS);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RTC_SetDate(RTC_HandleTypeDef *hrtc, RTC_DateTypeDef *sDate, uint32_t Format)
{
    if (!lock(hrtc)) {
        return HAL_BUSY;
    }
    if ((Format == RTC_FORMAT_BIN) && ((sDate->Month & MONTH_BCD_TENS) != 0U)) {
        sDate->Month = (uint8_t)((sDate->Month & (uint8_t)~MONTH_BCD_TENS) + MONTH_BCD_TO_BIN);
    }
    const uint32_t word =
        (((uint32_t)to_bcd(sDate->Year, Format) << YEAR_POS) |
         ((uint32_t)to_bcd(sDate->Month, Format) << MONTH_POS) | to_bcd(sDate->Date, Format) |
         ((uint32_t)sDate->WeekDay << RTC_DR_WDU_Pos)) &
        RTC_DR_RESERVED_MASK;
    RTC_TypeDef *const rtc = hrtc->Instance;
    unprotect(rtc);
    if (enter_init_mode(rtc) != HAL_OK) {
        return finish(hrtc, HAL_ERROR);
    }
    rtc->DR = word;
    exit_init_mode(rtc);
    return finish(hrtc, wait_for_synchro(rtc) == HAL_OK ? HAL_OK : HAL_ERROR);
}

HAL_StatusTypeDef HAL_RTC_GetDate(RTC_HandleTypeDef *hrtc, RTC_DateTypeDef *sDate, uint32_t Format)
{
    const uint32_t dr = hrtc->Instance->DR & RTC_DR_RESERVED_MASK; // releases the frozen TR
    sDate->Year = from_bcd((dr >> YEAR_POS) & YEAR_MASK, Format);
    sDate->Month = from_bcd((dr >> MONTH_POS) & MONTH_MASK, Format);
    sDate->Date = from_bcd(dr & DATE_MASK, Format);
    sDate->WeekDay = (uint8_t)((dr >> RTC_DR_WDU_Pos) & WEEKDAY_MASK);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RTC_SetAlarm_IT(RTC_HandleTypeDef *hrtc, RTC_AlarmTypeDef *sAlarm,
                                      uint32_t Format)
{
    // Only alarm A has its interrupt line routed in this firmware.
    if (sAlarm->Alarm != RTC_ALARM_A) {
        return HAL_ERROR;
    }
    if (!lock(hrtc)) {
        return HAL_BUSY;
    }
    RTC_TypeDef *const rtc = hrtc->Instance;
    if ((rtc->CR & RTC_CR_FMT) == 0U) {
        sAlarm->AlarmTime.TimeFormat = RTC_HOURFORMAT12_AM;
    }
    const uint32_t alrmar = time_word(sAlarm->AlarmTime, Format) |
                            ((uint32_t)to_bcd(sAlarm->AlarmDateWeekDay, Format) << ALARM_DAY_POS) |
                            (sAlarm->AlarmDateWeekDaySel & RTC_ALRMAR_WDSEL) |
                            (sAlarm->AlarmMask & RTC_ALARMMASK_ALL);
    const uint32_t alrmassr = (sAlarm->AlarmTime.SubSeconds & RTC_ALRMASSR_SS) |
                              (sAlarm->AlarmSubSecondMask & RTC_ALRMASSR_MASKSS);

    unprotect(rtc);
    // The alarm registers take writes only while the alarm is off and ALRAWF says so.
    rtc->CR &= ~RTC_CR_ALRAE;
    rtc->ISR = RTC_ISR_KEEP_FLAGS & ~RTC_ISR_ALRAF;
    if (wait_for([rtc] { return (rtc->ISR & RTC_ISR_ALRAWF) != 0U; }, RTC_TIMEOUT_MS) != HAL_OK) {
        return finish(hrtc, HAL_TIMEOUT);
    }
    rtc->ALRMAR = alrmar;
    rtc->ALRMASSR = alrmassr;
    rtc->CR |= RTC_CR_ALRAE;
    rtc->CR |= RTC_CR_ALRAIE;
    // The alarm reaches the NVIC through EXTI line 17, on its rising edge.
    EXTI->IMR |= EXTI_LINE_RTC_ALARM;
    EXTI->RTSR |= EXTI_LINE_RTC_ALARM;
    return finish(hrtc, HAL_OK);
}

HAL_StatusTypeDef HAL_RTC_GetAlarm(RTC_HandleTypeDef *hrtc, RTC_AlarmTypeDef *sAlarm,
                                   uint32_t Alarm, uint32_t Format)
{
    if (Alarm != RTC_ALARM_A) {
        return HAL_ERROR;
    }
    const uint32_t alrmar = hrtc->Instance->ALRMAR;
    const uint32_t alrmassr = hrtc->Instance->ALRMASSR;
    sAlarm->Alarm = RTC_ALARM_A;
    sAlarm->AlarmTime.Hours = from_bcd((alrmar >> HOURS_POS) & HOURS_MASK, Format);
    sAlarm->AlarmTime.Minutes = from_bcd((alrmar >> MINUTES_POS) & MINUTES_MASK, Format);
    sAlarm->AlarmTime.Seconds = from_bcd(alrmar & SECONDS_MASK, Format);
    sAlarm->AlarmTime.TimeFormat = (uint8_t)((alrmar & RTC_TR_PM) >> TIME_FORMAT_POS);
    sAlarm->AlarmTime.SubSeconds = alrmassr & RTC_ALRMASSR_SS;
    sAlarm->AlarmDateWeekDay = from_bcd((alrmar >> ALARM_DAY_POS) & DATE_MASK, Format);
    sAlarm->AlarmDateWeekDaySel = alrmar & RTC_ALRMAR_WDSEL;
    sAlarm->AlarmMask = alrmar & RTC_ALARMMASK_ALL;
    sAlarm->AlarmSubSecondMask = alrmassr & RTC_ALRMASSR_MASKSS;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RTC_DeactivateAlarm(RTC_HandleTypeDef *hrtc, uint32_t Alarm)
{
    if (Alarm != RTC_ALARM_A) {
        return HAL_ERROR;
    }
    if (!lock(hrtc)) {
        return HAL_BUSY;
    }
    RTC_TypeDef *const rtc = hrtc->Instance;
    unprotect(rtc);
    rtc->CR &= ~(RTC_CR_ALRAE | RTC_CR_ALRAIE);
    const HAL_StatusTypeDef status =
        wait_for([rtc] { return (rtc->ISR & RTC_ISR_ALRAWF) != 0U; }, RTC_TIMEOUT_MS);
    return finish(hrtc, status);
}

void HAL_RTC_AlarmIRQHandler(RTC_HandleTypeDef *hrtc)
{
    RTC_TypeDef *const rtc = hrtc->Instance;
    const bool matched = ((rtc->CR & RTC_CR_ALRAIE) != 0U) && ((rtc->ISR & RTC_ISR_ALRAF) != 0U);
    if (matched) {
        // The flag is cleared first so that a match during the callback is not lost. The alarm
        // pre-empts everything, also a clock setting that holds the calendar in initialisation
        // mode: INIT is written back as it is.
        rtc->ISR = (RTC_ISR_KEEP_FLAGS & ~RTC_ISR_ALRAF) | (rtc->ISR & RTC_ISR_INIT);
    }
    EXTI->PR = EXTI_LINE_RTC_ALARM;
    if (matched) {
        HAL_RTC_AlarmAEventCallback(hrtc);
    }
    hrtc->State = HAL_RTC_STATE_READY;
}

__attribute__((weak)) void HAL_RTC_AlarmAEventCallback(RTC_HandleTypeDef *hrtc)
{
    (void)hrtc;
}
