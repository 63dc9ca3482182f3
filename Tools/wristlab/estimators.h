// The heart-rate estimators that wristlab links, each under its own prefix (see estimator_names.h).
#pragma once

#include "MAX30100.h"

extern "C" {
float *wristlab_hr_default_FilterDC(MAX30100 *dev);
float *wristlab_hr_default_FilterMovMean(float *data);
void wristlab_hr_default_FindBPM(MAX30100 *dev, float *data);
const char *wristlab_hr_default_EstimatorName(void);
float *wristlab_hr_validated_FilterDC(MAX30100 *dev);
float *wristlab_hr_validated_FilterMovMean(float *data);
void wristlab_hr_validated_FindBPM(MAX30100 *dev, float *data);
const char *wristlab_hr_validated_EstimatorName(void);
}

namespace wristlab {

// One estimator as run_hr drives it on a full buffer: filter_dc takes the device, its result goes
// into filter_mov_mean, and that result goes into find_bpm, which gets the device again. The three
// pointers in an entry must come from the same estimator, since each stage consumes the previous
// one's buffer.
struct HeartRateEstimator {
    const char *(*name)();
    float *(*filter_dc)(MAX30100 *dev);
    float *(*filter_mov_mean)(float *data);
    void (*find_bpm)(MAX30100 *dev, float *data);
};

// The first entry is used when no --estimator is given.
inline constexpr HeartRateEstimator kHeartRateEstimators[] = {
    {wristlab_hr_default_EstimatorName, wristlab_hr_default_FilterDC,
     wristlab_hr_default_FilterMovMean, wristlab_hr_default_FindBPM},
    {wristlab_hr_validated_EstimatorName, wristlab_hr_validated_FilterDC,
     wristlab_hr_validated_FilterMovMean, wristlab_hr_validated_FindBPM},
};

} // namespace wristlab
