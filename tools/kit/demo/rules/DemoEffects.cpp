// The effect animations of the demo: every spell and skill effect the game
// shows over or behind a being is a ring of light that pulses over four
// frames, in a colour of its own. The lights of beings come with the
// characters (DemoCharacters.cpp).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/kit/demo/DemoGameNames.h"
#include "tools/kit/demo/DemoPictures.h"

namespace demo {

namespace {

using namespace pictures;

constexpr int kSize = 64;
constexpr int kFrames = 4;

uint32_t ColourOf(const std::string& name)
{
    uint32_t seed = 2166136261u;
    for (char c : name)
        seed = (seed ^ static_cast<uint8_t>(std::tolower(static_cast<unsigned char>(c)))) * 16777619u;
    return 0x404040u | (seed & 0xBFBFBFu);
}

} // namespace

bool AddDemoEffects(DemoSet& set, std::string*)
{
    for (const char* effect : GameEffectPictures()) {
        const std::string path = effect;
        if (set.Packed(path))
            continue;
        const std::string base = path.substr(0, path.rfind('.'));
        const uint32_t colour = ColourOf(path);
        std::vector<std::string> frames;
        for (int frame = 0; frame < kFrames; ++frame) {
            const std::string picture = base + "_" + std::to_string(frame) + ".tga";
            const double radius = 12.0 + 5.0 * frame;
            set.Pack(picture, Tga(kSize, kSize, [&](int x, int y) {
                         const double d = std::hypot(x - kSize / 2.0, y - kSize / 2.0);
                         const double glow = std::max(0.0, 1.0 - std::abs(d - radius) / 6.0);
                         return (uint32_t(glow * 160.0) << 24) | colour;
                     }));
            frames.push_back(picture);
        }
        set.Pack(path, AniFile(Ani(frames, -kSize / 2, -kSize, kSize, kSize, 3, 120)));
    }
    return true;
}

} // namespace demo
