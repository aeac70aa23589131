// The lists a level designer places on a map besides its grid and objects:
// sound areas, being spawns, item placements, traps, polygon areas and named
// scripts.
#pragma once

#include <cstdint>

#include "foundation/Containers/DynArray.h"
#include "media/Sound/AmbientAudioInfo.h"

struct MapPoint {
    int32_t x;
    int32_t y;
};

struct MapRect {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};

// Where ambient music and sounds play: a set of level-pixel rectangles.
struct SoundArea {
    static constexpr int kNameSize = 40;

    SoundArea();

    // The bounding box of all rectangles; (INT_MAX, INT_MAX, -2147483647,
    // -2147483647) without rectangles.
    void ComputeBoundingBox();
    // Whether the point lies in one of the rectangles (edges included).
    bool Contains(int x, int y) const;

    char name[kNameSize + 1]; // also the key into the ambient table
    DynArray<MapRect> rectangles;
    AmbientInfo ambient;
    uint8_t bound;            // 1: the ambient description came from the table
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
    int32_t distance;         // from the local player's being; -1 without one
};

// A path-sector rectangle overlapping a spawn's respawn rectangle, clipped
// to it.
struct SpawnSector {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
    int32_t area;
};

// A being the level starts with, and where and how often it comes back.
struct BeingSpawn {
    static constexpr int kNameSize = 40;
    static constexpr int32_t kNoRespawn = -1; // in x2

    BeingSpawn();
    BeingSpawn(const BeingSpawn& other);
    BeingSpawn& operator=(const BeingSpawn& other);
    BeingSpawn(BeingSpawn&&) noexcept = default;
    BeingSpawn& operator=(BeingSpawn&&) noexcept = default;

    // Takes every field and copies both lists; false when memory runs out.
    bool CopyFrom(const BeingSpawn& other);

    MapRect respawn;              // x2 = -1: no respawn
    char charType[kNameSize + 1];
    char beingName[kNameSize + 1];
    uint8_t party;                // the spawned being's party is 0xF0 | (party & 7)
    uint8_t strategy;             // 0..5
    int32_t period;               // s
    int32_t percent;              // share of the period that is fixed
    DynArray<MapPoint> points;
    // Runtime.
    DynArray<SpawnSector> sectors;
    int32_t totalArea;
    int64_t nextSpawn;            // game clock (µs)
    // Set when the loader put a copy of the first point in front of the
    // list (strategy 3); the copy is not written back.
    uint8_t firstPointCopied;
};

// An item created into a container or onto the ground when the level loads.
struct MapItem {
    static constexpr int kNameSize = 50;
    static constexpr uint32_t kIntoContainer = 1; // flags bit 0

    uint32_t flags;
    int32_t x;
    int32_t y;
    uint8_t count;     // 0: one item named by the name; else that many generated items
    uint8_t generator; // which item generator the level loader uses
    char name[kNameSize + 1];
};

struct MapTrap {
    static constexpr int kNameSize = 40;
    static constexpr uint32_t kEffectMask = 0xF;
    static constexpr uint32_t kDetected = 0x40000000;
    static constexpr uint32_t kFired = 0x80000000;

    int32_t id;
    uint32_t flags;    // bits 0-3 effect kind; bit 30 detected; bit 31 fired
    uint16_t detection;
    uint16_t removal;
    int32_t values[4];
    int32_t startX;    // (0, 0): at the triggering being, with no target point
    int32_t startY;
    int32_t targetX;
    int32_t targetY;
    char animation[kNameSize + 1];
    char projectile[kNameSize + 1];
    char sound[kNameSize + 1];
    int32_t last;
};

struct PolyPoint {
    int32_t x;
    int32_t y;
    uint16_t angle;
};

// A polygon area; the map owns each one as a block of its own.
struct PolyArea {
    PolyArea();

    int32_t id;
    uint32_t flags;  // bits 0 and 1 exempt kinds of beings from the effect
    int32_t trapId;  // -1 none
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
    int32_t centreX;
    int32_t centreY;
    DynArray<PolyPoint> points;
};

// The angle (AngleFromVector, whole degrees) of a point seen from an area's
// centre, for any two 32-bit points: a vector too long for AngleFromVector
// is halved until it fits, which keeps its direction.
int PolyAreaAngle(int64_t dx, int64_t dy);

struct MapScript {
    static constexpr int kNameSize = 30;

    MapScript();

    char name[kNameSize + 1];
    DynArray<char16_t> text; // UTF-16 code units, not terminated
};
