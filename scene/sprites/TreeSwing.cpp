/*
 * Swings a tree picture by rotating the two top corners of its quad while the bottom corners stay
 * where Init put them. Init measures the first frame, enlarges its quad and stores the top corners
 * relative to a pivot on the bottom edge. Update gets the current angle from the global settings
 * and passes it to Apply, which rebuilds the top corners that Draw uses. The settings are global,
 * while the targets, sign and start time are kept per TreeSwing.
 */
#include "scene/sprites/TreeSwing.h"

#include "foundation/GameClock.h"
#include "platform/core/Random.h"
#include "render/device/RenderStateCache.h"
#include "scene/animation/Animation.h"
#include "scene/GfxIni.h"

TreeSwingSettings g_TreeSwingSettings;

namespace {

constexpr int64_t kUnset = int64_t(0x8000000000000000ull);

float RandomUnit() { return float(GameRand()) / 32767.0f; }

} // namespace

void FillTreeSwingSettings(const GfxSettings& settings)
{
    g_TreeSwingSettings.basicSwing = float(settings.TreeAnimationBasicSwing) / 1000000.0f;
    g_TreeSwingSettings.maxRandomDelta = float(settings.TreeAnimationMaxRndDelta) / 1000000.0f;
    // Widened to 64 bits before the multiplication, so a long period does not overflow: 2500 ms
    // becomes 2500000.
    g_TreeSwingSettings.period = int64_t(settings.TreeAnimationPeriodMs) * 1000;
    g_TreeSwingSettings.maxRandomPeriodDelta = int64_t(settings.TreeAnimationMaxRndPeriodDeltaMS) * 1000;
}

float TreeSwingSettings::RandomAngle() const
{
    const float delta = maxRandomDelta;
    const float r = -delta + RandomUnit() * (delta - (-delta));
    return basicSwing + r;
}

float TreeSwingSettings::Evaluate(float* angleFrom, int64_t* start, int64_t* extra, float* angleTo, float speed,
                                  uint8_t* flip) const
{
    int64_t p = period + *extra;
    // Without a positive period there is no blend: the angle stays on the
    // target reached.
    if (p <= 0) {
        if (double(GameClock::gameTime - *start) * speed > 0.0) {
            *angleFrom = *angleTo;
            *angleTo = *flip ? -RandomAngle() : RandomAngle();
            *flip = *flip ? 0 : 1;
        }
        return *angleFrom;
    }
    int64_t e = GameClock::gameTime - *start;
    // Uses up every period that has passed, not just one, so a long frame does not stall the
    // swing. With a period of 2500000, no extra, speed 1 and 6000000 elapsed, two passes leave e
    // at 1000000 and the blend at 0.4.
    while (double(p) < double(e) * speed) {
        e -= p;
        *start += p;
        *angleFrom = *angleTo;
        const float next = RandomAngle();
        *angleTo = *flip ? -next : next;
        *flip = *flip ? 0 : 1;
        if (maxRandomPeriodDelta > 0) {
            *extra = int64_t(RandomUnit() * float(maxRandomPeriodDelta));
            p = period + *extra;
        }
        if (p <= 0)
            return *angleFrom;
    }
    if (*angleFrom == *angleTo)
        return *angleTo;
    return *angleFrom + (*angleTo - *angleFrom) * float(e) / float(p);
}

void TreeSwing::Init(Animation* anim)
{
    animation = anim;
    Sprite* firstFrame = anim ? anim->GetSprite(0) : nullptr;
    if (!firstFrame)
        return;
    firstFrame->GetQuad(setupQuad);
    quad = setupQuad;
    quad.x1 -= 4, quad.y1 -= 4;
    quad.x2 += 4, quad.y2 -= 4;
    quad.x3 -= 4, quad.y3 += 4;
    quad.x4 += 4, quad.y4 += 4;
    pivotY = quad.y4;
    // The middle of the enlarged bottom edge.
    pivotX = quad.x3 + (quad.x4 - quad.x3) * 0.5f;
    // The half pixel taken off here is added back in Apply, so an angle of 0 gives exactly the
    // enlarged quad.
    topLeftOffset[0] = quad.x1 - (pivotX + 0.5f);
    topLeftOffset[1] = quad.y1 - pivotY;
    topRightOffset[0] = quad.x2 - (pivotX - 0.5f);
    topRightOffset[1] = quad.y2 - pivotY;
}

void TreeSwing::Update(float speed)
{
    if (startTime == kUnset) {
        angleFrom = g_TreeSwingSettings.RandomAngle();
        angleTo = g_TreeSwingSettings.RandomAngle();
        const int k = (2 * GameRand()) / 32768;
        if (k == 1) {
            // flip is the sign of the target after angleTo: with 1 the swing starts negative, goes
            // positive, and Evaluate then negates the next target.
            flip = 1;
            angleFrom = -angleFrom;
        } else {
            flip = 0;
            angleTo = -angleTo;
        }
        startTime = GameClock::gameTime;
    }
    Apply(g_TreeSwingSettings.Evaluate(&angleFrom, &startTime, &extraPeriod, &angleTo, speed, &flip));
}

void TreeSwing::Apply(float a)
{
    // Sine and cosine as Taylor series up to the seventh and sixth power, which is accurate only
    // for small angles like the few thousandths of a radian used here.
    const float a2 = a * a, a3 = a2 * a;
    const float s = a - a3 / 6.0f + a3 * a2 / 120.0f - a3 * a2 * a2 / 5040.0f;
    const float k = 1.0f - a2 / 2.0f + a2 * a2 / 24.0f - a2 * a2 * a2 / 720.0f;
    const float dx1 = topLeftOffset[0], dy1 = topLeftOffset[1];
    const float dx2 = topRightOffset[0], dy2 = topRightOffset[1];
    quad.x1 = k * dx1 - s * dy1 + pivotX + 0.5f;
    quad.y1 = s * dx1 + k * dy1 + pivotY;
    quad.x2 = k * dx2 - s * dy2 + pivotX - 0.5f;
    quad.y2 = s * dx2 + k * dy2 + pivotY;
}

void TreeSwing::Draw(const float offset[2], const CornerColors* colors) const
{
    Sprite* firstFrame = animation ? animation->GetSprite(0) : nullptr;
    if (!firstFrame || !firstFrame->bitmap)
        return;
    SetBestTextureFiltering();
    // The offset goes into a copy, so it does not add up from one draw to the next.
    SpriteQuad moved = quad;
    moved.x1 += offset[0], moved.x2 += offset[0], moved.x3 += offset[0], moved.x4 += offset[0];
    moved.y1 += offset[1], moved.y2 += offset[1], moved.y3 += offset[1], moved.y4 += offset[1];
    firstFrame->bitmap->Draw(&moved, colors, (firstFrame->flags & kSpriteDrawMirror) != 0);
    SetPointTextureFiltering();
}
