// Forced in front of a heart-rate estimator's source when wristlab builds it (-include), with
// WRISTLAB_ESTIMATOR set to a prefix: the estimator's functions, and their declarations in
// MAX30100.h, take names of their own (PREFIX_FilterDC, ...), so that one wristlab program links
// every estimator beside the one pulse-sensor driver. The estimator's source is not changed.
#pragma once

#define WRISTLAB_HR_GLUE2(prefix, name) prefix##_##name
#define WRISTLAB_HR_GLUE(prefix, name) WRISTLAB_HR_GLUE2(prefix, name)

#define MAX30100_FilterDC WRISTLAB_HR_GLUE(WRISTLAB_ESTIMATOR, FilterDC)
#define MAX30100_FilterMovMean WRISTLAB_HR_GLUE(WRISTLAB_ESTIMATOR, FilterMovMean)
#define MAX30100_FindBPM WRISTLAB_HR_GLUE(WRISTLAB_ESTIMATOR, FindBPM)
#define MAX30100_EstimatorName WRISTLAB_HR_GLUE(WRISTLAB_ESTIMATOR, EstimatorName)
