// The step detectors that wristlab links, each under its own prefix (see detector_names.h).
#pragma once

#include "ADXL345.h"

extern "C" {
uint8_t wristlab_default_ProcessData(ADXL345 *dev, UART_HandleTypeDef huart2, uint8_t mode);
const char *wristlab_default_DetectorName(void);
uint8_t wristlab_validated_ProcessData(ADXL345 *dev, UART_HandleTypeDef huart2, uint8_t mode);
const char *wristlab_validated_DetectorName(void);
}

namespace wristlab {

struct StepDetector {
    const char *(*name)();
    uint8_t (*process)(ADXL345 *dev, UART_HandleTypeDef huart2, uint8_t mode);
};

inline constexpr StepDetector kStepDetectors[] = {
    {wristlab_default_DetectorName, wristlab_default_ProcessData},
    {wristlab_validated_DetectorName, wristlab_validated_ProcessData},
};

} // namespace wristlab
