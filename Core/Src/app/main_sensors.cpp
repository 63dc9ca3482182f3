// Application module, the sensors' interrupt lines after a service. Both chips hold their line
// active while something is pending, and the external interrupt sees only the edge: a line left
// active after its branch has run never interrupts again. The pulse sensor keeps its line low
// while a status flag is up; a flag raised while the FIFO is being read falls on a line that is
// already low, and a status read that failed has cleared nothing. The accelerometer keeps INT1
// high while its FIFO holds the watermark, so a burst whose reads failed leaves it high. Here the
// loop looks at the lines itself and serves them again, a failed bus after a pause.
#include "main.h"

#include "MAX30100.h"

namespace {

// A bus that has just failed is given the time of one bus time-out before it is asked again, so
// a fault that lasts does not turn the loop into a stream of failed transfers.
constexpr uint32_t SENSOR_RETRY_MS = 100;

struct Retry {
    bool armed;
    uint32_t since_ms;
};

Retry pulse_status_retry; // the status read failed: the flags are still up
Retry pulse_fifo_retry;   // the status was read but the FIFO was not: it stays full
Retry accel_retry;        // INT1 still high after a burst

void arm(Retry &retry)
{
    retry.armed = true;
    retry.since_ms = HAL_GetTick();
}

bool due(Retry &retry)
{
    if (!retry.armed || HAL_GetTick() - retry.since_ms < SENSOR_RETRY_MS) {
        return false;
    }
    retry.armed = false;
    return true;
}

bool pulse_line_active()
{
    return HAL_GPIO_ReadPin(MAX30101_INT_GPIO_Port, MAX30101_INT_Pin) == GPIO_PIN_RESET;
}

bool accel_line_active()
{
    return HAL_GPIO_ReadPin(ADXL345_INT_GPIO_Port, ADXL345_INT_Pin) == GPIO_PIN_SET;
}

} // namespace

void App_PulseServed(HAL_StatusTypeDef status_read, HAL_StatusTypeDef fifo_read)
{
    if (status_read != HAL_OK) {
        arm(pulse_status_retry);
    } else if (fifo_read != HAL_OK) {
        arm(pulse_fifo_retry);
    } else if (pulse_line_active()) {
        // A new flag came up during the FIFO read: its edge fell while the flag was still set.
        data_ready.max_ready = 1;
    }
}

void App_AccelServed(void)
{
    if (accel_line_active()) {
        arm(accel_retry);
    }
}

bool App_SensorRetries(void)
{
    bool ran = false;
    if (due(pulse_status_retry) && pulse_line_active()) {
        data_ready.max_ready = 1;
        ran = true;
    }
    if (due(pulse_fifo_retry)) {
        max.i2cHandle = &hi2c1;
        App_PulseServed(HAL_OK, MAX30100_ReadHR(&max));
        ran = true;
    }
    if (due(accel_retry) && accel_line_active()) {
        data_ready.adxl_ready = 1;
        ran = true;
    }
    // While a retry waits, a pass is not idle: the next one may act on the time alone, with no
    // interrupt to wake it.
    return ran || pulse_status_retry.armed || pulse_fifo_retry.armed || accel_retry.armed;
}
