// The part of a move's displacement a character has not travelled yet.
//
// Init takes the move's (scaled) duration in milliseconds and the whole
// displacement and keeps the speed per millisecond; Evaluate, given the time
// left in the move, sets (dx, dy) to the speed times that time, rounded to
// the nearest integer with halves away from zero, and to (0, 0) once no time
// is left. (dx, dy) are left alone by Init.
#pragma once

#include <cstdint>

class FrameInterpolator {
public:
    void Init(int64_t duration, int32_t moveX, int32_t moveY);
    void Evaluate(int64_t remaining);

    int32_t dx = 0, dy = 0;
    float vx = 0.0f, vy = 0.0f; // pixels per millisecond
};
