#include "world/level/Daylight.h"

#include "foundation/GameClock.h"
#include "render/device/D3DFramework.h"
#include "render/device/SpriteDraw.h"

namespace {

constexpr int64_t kDay = GameClock::DayLength;
constexpr int64_t kRamp = 300000000;           // length of dawn and dusk
constexpr int64_t kDayLight = 2400000000;      // from the start of dawn to the start of dusk
constexpr int64_t kDawnOffset = 1350000000;    // game time 0 lies this far after the start of dawn
constexpr int64_t kGlowOffset = 1800000000;
constexpr int64_t kGlowCentre = 2850000000;
constexpr int kNightLight = 130;
constexpr int kFullLight = 255;
constexpr int kGlowRed = 40;
constexpr int kGlowDip = 65;

// (time + offset) modulo a day, in [0, day). The clock never runs below 0,
// but a time set from outside (a saved game) may: the cycle then simply
// continues backwards instead of leaving the light range.
int64_t DayPhase(int64_t time, int64_t offset)
{
    int64_t phase = time % kDay + offset % kDay;
    phase %= kDay;
    return phase < 0 ? phase + kDay : phase;
}

int OutdoorBrightness(int64_t time)
{
    int64_t u = DayPhase(time, kDawnOffset);
    int from = kNightLight;
    int to = kFullLight;
    if (u >= kDayLight) {
        u -= kDayLight;
        from = kFullLight;
        to = kNightLight;
    }
    if (u >= kRamp)
        return to;
    return static_cast<int>(from + int64_t(to - from) * u / kRamp);
}

} // namespace

Daylight ComputeDaylight(bool outdoor, uint8_t sceneLight, int64_t gameTime)
{
    Daylight light;
    int brightness = sceneLight;
    if (outdoor) {
        brightness = OutdoorBrightness(gameTime);
        const int64_t phase = DayPhase(gameTime, kGlowOffset);
        const int64_t s = phase > kGlowCentre ? phase - kGlowCentre : kGlowCentre - phase;
        if (s <= kRamp) {
            light.red = static_cast<uint8_t>(kGlowRed - s * kGlowRed / kRamp);
            brightness = static_cast<uint8_t>(brightness + s * kGlowDip / kRamp - kGlowDip);
        }
    }
    light.brightness = static_cast<uint8_t>(brightness);
    light.alpha = static_cast<uint8_t>(kFullLight - (brightness >= kFullLight ? kFullLight - 1 : brightness));
    light.tint = 0xFF000000u | (uint32_t(light.red) << 16);
    return light;
}

void ApplyDaylight(const Daylight& light)
{
    g_GlobalAlpha = light.alpha;
    for (DWORD& corner : g_TintColors)
        corner = light.tint;
}

void UpdateFrameDaylight(bool outdoor, uint8_t sceneLight)
{
    ApplyDaylight(ComputeDaylight(outdoor, sceneLight, GameClock::gameTime.load()));
}
