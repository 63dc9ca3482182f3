// The face's 24 x 24 RGB565 icons, row by row from the top left, every pixel drawn as stored; the
// background is the screen's own colour, so the icons blend with the face.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HEART_WIDTH 24
#define HEART_HEIGHT 24
#define STEP_WIDTH 24
#define STEP_HEIGHT 24

typedef struct {
    const uint16_t *table;
    uint16_t width;
    uint16_t height;
} Display_icon;

extern const uint16_t heart_icon[HEART_WIDTH * HEART_HEIGHT];
extern const uint16_t step_icon[STEP_WIDTH * STEP_HEIGHT];

extern Display_icon Heart; // a heart outline with a pulse trace across its middle
extern Display_icon Step;  // a footprint, toes at the top

#ifdef __cplusplus
}
#endif
