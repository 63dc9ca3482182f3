// The calendar's BCD conversions over every byte value: "bcd n ByteToBcd2(n) Bcd2ToByte(n)".
#include "crosscheck.h"

#include "stm32f3xx_hal_rtc.h"

namespace crosscheck {

void run_bcd_vectors()
{
    constexpr uint32_t kLargestTwoDigits = 99;
    for (uint32_t n = 0; n <= 0xFFU; n++) {
        const uint8_t bcd = RTC_ByteToBcd2((uint8_t)n);
        const uint8_t bin = RTC_Bcd2ToByte((uint8_t)n);
        (Line("bcd", n) << bcd << bin).end();
        if (n <= kLargestTwoDigits) {
            check(bcd == (((n / 10U) << 4) | (n % 10U)), "bcd", n, "two decimal digits");
            check(RTC_Bcd2ToByte(bcd) == n, "bcd", n, "round trip");
        }
    }
}

} // namespace crosscheck
