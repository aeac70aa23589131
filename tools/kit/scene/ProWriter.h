// Writer of projectile graphics files (.PRO) from a plain description, byte
// by byte and independent of the game's own writer: the footprint, the
// layer-set list (empty slots allowed) and per set its packed animations
// (empty slots allowed) and back count. Fixtures for tests, fuzz seeds and
// the demo data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/kit/scene/AniWriter.h"

namespace kit {

struct ProLayerSet {
    std::vector<std::optional<AniDesc>> animations; // nullopt: an empty slot
    int32_t backCount = 0;
    int32_t animationMarker = 0; // 0: the animation list follows; else none is written
};

struct ProDesc {
    int32_t version = 0;
    std::array<int32_t, 4> footprint{0, 0, 0, 0}; // min x, min y, max x, max y
    int32_t listMarker = 0;                        // 0: the layer-set list follows; else the file ends
    std::vector<std::optional<ProLayerSet>> layerSets;
    int32_t aniVersion = 1; // the packed "ANIM" version of the animations
};

std::vector<uint8_t> ProFile(const ProDesc& pro);

// A projectile that flies on a loop of the flight pictures (drawn above its
// place) and hits with the hit pictures played once, `delay` milliseconds
// a frame, with the footprint {-half, -half, half, half}.
ProDesc FlyAndHitPro(const std::vector<std::string>& flight, const std::vector<std::string>& hit, int32_t delay,
                     int32_t half);

} // namespace kit
