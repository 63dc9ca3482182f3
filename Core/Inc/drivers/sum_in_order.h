// The sum of consecutive float samples, added one after the other from the first, as the plain
// loop `sum = sum + samples[j]` adds them, so every filter that uses it keeps its results to the
// bit. The loop is written out eight and four additions at a time: for the sensors' moving
// averages (15 and 31 terms) its own compare, branch and index step per addition cost more than
// the addition does.
#pragma once

[[gnu::always_inline]] inline float sum_in_order(const float *samples, int count)
{
    float sum = 0.0f;
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        const float *s = &samples[j];
        sum = sum + s[0];
        sum = sum + s[1];
        sum = sum + s[2];
        sum = sum + s[3];
        sum = sum + s[4];
        sum = sum + s[5];
        sum = sum + s[6];
        sum = sum + s[7];
    }
    if (j + 4 <= count) {
        const float *s = &samples[j];
        sum = sum + s[0];
        sum = sum + s[1];
        sum = sum + s[2];
        sum = sum + s[3];
        j += 4;
    }
    for (; j < count; j++) {
        sum = sum + samples[j];
    }
    return sum;
}
