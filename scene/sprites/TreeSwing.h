// Tree swing: an animation whose picture is a tree draws its first frame
// through a quad whose two top corners rotate back and forth about a point at
// the bottom of the picture. The angle moves linearly from one target to the
// next; each new target has the opposite sign of the one before and a random
// size around a basic swing; a target is reached after a period plus an
// optional random extra.
#pragma once

#include <cstdint>

#include "render/device/SpriteDraw.h"

class Animation;
struct GfxSettings;

struct TreeSwingSettings {
    float basicSwing = 0.001f;       // radians: centre of the target angles
    float maxRandomDelta = 0.005f;   // radians: half width of the random part
    int64_t period = 2500000;        // microseconds from one target to the next
    int64_t maxRandomPeriodDelta = 0; // microseconds: largest random extra period

    float RandomAngle() const;
    // The current angle; moves the blend on by whole periods.
    float Evaluate(float* angleFrom, int64_t* start, int64_t* extra, float* angleTo, float speed,
                   uint8_t* flip) const;
};

extern TreeSwingSettings g_TreeSwingSettings;

// Fills the global settings from the four tree values of gfx.ini.
void FillTreeSwingSettings(const GfxSettings& settings);

class TreeSwing {
public:
    void Init(Animation* animation);
    void Update(float speed);
    void Apply(float angle);
    void Draw(const float offset[2], const CornerColors* colors) const;

    Animation* animation = nullptr;
    SpriteQuad quad{};
    SpriteQuad setupQuad{};
    float pivotX = 0, pivotY = 0;
    float topLeftOffset[2] = {0, 0};
    float topRightOffset[2] = {0, 0};
    float angleFrom = 0, angleTo = 0;
    uint8_t flip = 0;
    int64_t startTime = int64_t(0x8000000000000000ull);
    int64_t extraPeriod = 0;
};
