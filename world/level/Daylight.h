// The light a level's frame is drawn with: the global alpha byte every
// sprite carries and the four tint colours the screen-tint pass blends over
// the frame, weighted by that alpha.
//
// Indoor levels keep the fixed light their scene stores. Outdoor levels
// follow the game clock through a day of 3,600,000,000 microseconds:
// 2,400,000,000 of daylight and 1,200,000,000 of night, each beginning with
// a ramp of 300,000,000 between brightness 130 and 255, and a red evening
// glow of up to 40 with a dip in brightness of up to 65 centred on the
// start of dusk. Game time 0 is full day.
#pragma once

#include <cstdint>

struct Daylight {
    uint8_t brightness = 255; // the light level, 0 to 255
    uint8_t red = 0;          // the evening glow, 0 to 40
    uint8_t alpha = 1;        // the global alpha byte: 255 - brightness, at least 1
    uint32_t tint = 0xFF000000; // the colour of all four screen corners
};

// The light for a level at the game time; sceneLight is the indoor light
// its scene stores (unused outdoors).
Daylight ComputeDaylight(bool outdoor, uint8_t sceneLight, int64_t gameTime);
// Writes the light into the drawing globals (alpha byte and tint colours).
void ApplyDaylight(const Daylight& light);
// ComputeDaylight at the current game time, applied.
void UpdateFrameDaylight(bool outdoor, uint8_t sceneLight);
