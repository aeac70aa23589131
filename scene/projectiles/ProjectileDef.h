// Projectile graphics definitions: the picture of an arrow, a fireball or a
// bolt, stored in a .PRO file and shared by every projectile of that file
// through ProjectileDefCache. A definition holds a footprint rectangle
// (relative to the projectile's position) and a list of layer sets; set 0
// shows the projectile in flight, set 1 its hit. Each layer set is an
// ordered list of animations: the first `backCount` are drawn behind the
// projectile's place in the scene, the rest above it.
//
// .PRO file (little-endian):
//   "PROJ", int32 version 0, int32 footprint min x, min y, max x, max y,
//   int32 list marker (0: a layer-set list follows; else no layer sets and
//   the file ends), int32 set count (below 1: none), then per set a present
//   byte (0: an empty slot, nothing follows) and otherwise: int32 animation
//   marker (0: an animation list follows; else no animations), when 0 an
//   int32 animation count (below 1: none) and per animation a present byte
//   followed, when set, by a packed "ANIM" record; then int32 back count.
#pragma once

#include <cstdint>
#include <vector>

#include "render/device/SpriteDraw.h"
#include "scene/caches/ResourceCache.h"

class Animation;
class Interactive;
class SerialReader;
class SerialWriter;

class LayerSet {
public:
    LayerSet() = default;
    ~LayerSet();
    LayerSet(const LayerSet&) = delete;
    LayerSet& operator=(const LayerSet&) = delete;

    int GetCount() const { return int(animations.size()); }
    Animation* GetAnimation(int index) const;

    // Animations [0, back count) behind, [back count, count) above; a back
    // count outside 0..count draws as its nearest bound.
    void DrawBack(int x, int y, Interactive* owner, const Rect* clip);
    void DrawFront(int x, int y, Interactive* owner, const Rect* clip);
    void UpdateAll(float factor);
    // Coordinates relative to the projectile's position.
    bool HitTest(int x, int y, int flags) const;
    bool IntersectsRect(const Rect* rect) const;
    // Every animation's start time (a particle system's in milliseconds;
    // unset stays unset), passed on to its vertex colours.
    void SetStartTime(int64_t time);

    // The set's body after its present byte. Read fails for an animation
    // marker other than 0 and keeps what it read; Write writes marker 0.
    bool Read(SerialReader& reader);
    bool Write(SerialWriter& writer) const;

    std::vector<Animation*> animations; // owned; entries may be null
    int32_t backCount = 0;

private:
    friend class ProjectileDef;
    bool ReadAnimations(SerialReader& reader);
    template <class Fn>
    void ForRange(int from, int to, Fn&& fn) const;
};

class ProjectileDef : public CachedResource {
public:
    static constexpr uint32_t kMagic = 0x4A4F5250; // "PROJ"

    // A copy of the name (null stays null), one reference, the empty
    // footprint and no layer sets.
    explicit ProjectileDef(const char* name);
    ~ProjectileDef() override;

    // A definition loaded from the named file, or null.
    static ProjectileDef* Create(const char* name);

    bool LoadFromFile(const char* fileName);
    bool SaveToFile(const char* fileName) const;
    // False without a message for another magic or a short file; "Unknown
    // version of .PRO file" for a version other than 0. What was read before
    // a failure stays.
    bool Read(SerialReader& reader);
    bool Write(SerialWriter& writer) const;
    // The layer-set list after its marker (count and sets), and the list
    // with marker 0 in front. ReadLayerSetList fails for a marker other than 0.
    bool ReadLayerSets(SerialReader& reader);
    bool ReadLayerSetList(SerialReader& reader);
    bool WriteLayerSetList(SerialWriter& writer) const;

    int GetLayerSetCount() const { return int(layerSets.size()); }
    // Null for an index outside the list or an empty slot.
    LayerSet* GetLayerSet(int index) const;
    const Rect& GetFootprint() const { return footprint; }

    void DrawLayerSetBack(int x, int y, int index, Interactive* owner);
    void DrawLayerSetFront(int x, int y, int index, Interactive* owner);

    Rect footprint = Rect::Empty(); // min x, min y, max x, max y
    std::vector<LayerSet*> layerSets; // owned; entries may be null
};
