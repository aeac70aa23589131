/*
 * Serialises a projectile description front to back into one buffer. Counts and presence bytes
 * precede what they announce, so nothing has to be patched afterwards. A non-zero marker is still
 * written and then leaves out what it governs: the rest of the file, or one set's animation list.
 */
#include "tools/kit/scene/ProWriter.h"

#include "tools/kit/foundation/ByteBuilder.h"

namespace kit {

std::vector<uint8_t> ProFile(const ProDesc& pro)
{
    ByteBuilder b;
    b.Tag("PROJ").I32(pro.version);
    for (int32_t v : pro.footprint)
        b.I32(v);
    b.I32(pro.listMarker);
    if (pro.listMarker != 0)
        return b.bytes;
    b.I32(int32_t(pro.layerSets.size()));
    for (const std::optional<ProLayerSet>& set : pro.layerSets) {
        b.U8(set ? 1 : 0);
        if (!set)
            continue;
        b.I32(set->animationMarker);
        if (set->animationMarker == 0) {
            b.I32(int32_t(set->animations.size()));
            for (const std::optional<AniDesc>& a : set->animations) {
                b.U8(a ? 1 : 0);
                if (a)
                    b.Raw(PackedAni(*a, pro.aniVersion));
            }
        }
        // Stored even when the marker has left the animation list out.
        b.I32(set->backCount);
    }
    return b.bytes;
}

ProDesc FlyAndHitPro(const std::vector<std::string>& flight, const std::vector<std::string>& hit, int32_t delay,
                     int32_t half)
{
    ProDesc pro;
    pro.footprint = {-half, -half, half, half};
    AniDesc hitAni = LoopAni(hit, delay);
    hitAni.state = 5; // played once
    // The flight set comes first and the hit set second; the trailing zeros are backCount and
    // animationMarker.
    pro.layerSets.push_back(ProLayerSet{{LoopAni(flight, delay)}, 0, 0});
    pro.layerSets.push_back(ProLayerSet{{hitAni}, 0, 0});
    return pro;
}

} // namespace kit
