// Forced in front of a step detector's source when wristlab builds it (-include), with
// WRISTLAB_DETECTOR set to a prefix: the detector's functions, and their declarations in
// ADXL345.h, take names of their own (PREFIX_ProcessData, ...), so that one wristlab program links
// every detector beside the one accelerometer driver. The detector's source is not changed.
#pragma once

#define WRISTLAB_GLUE2(prefix, name) prefix##_##name
#define WRISTLAB_GLUE(prefix, name) WRISTLAB_GLUE2(prefix, name)

#define ADXL345_ProcessData WRISTLAB_GLUE(WRISTLAB_DETECTOR, ProcessData)
#define ADXL345_SmoothData WRISTLAB_GLUE(WRISTLAB_DETECTOR, SmoothData)
#define ADXL345_HandlePrint WRISTLAB_GLUE(WRISTLAB_DETECTOR, HandlePrint)
#define ADXL345_DetectorName WRISTLAB_GLUE(WRISTLAB_DETECTOR, DetectorName)
#define ADXL345_FindMin WRISTLAB_GLUE(WRISTLAB_DETECTOR, FindMin)
