// Small helpers of the rules engine's position code: a being's footprint
// and the map's extent.
#pragma once

#include "render/device/SpriteDraw.h"
#include "rules/RulesLinks.h"
#include "world/beings/Being.h"
#include "world/map/Map.h"

namespace rulesworld {

// Mask of Map::IsCellBlocked for a being: airborne beings cross low cells.
inline uint32_t BlockMask(const Being* npBeing) { return npBeing != nullptr && npBeing->IsImmobile() ? Map::kCrossable : 0; }

// The being's frame through the session; false without graphics.
inline bool GetFrame(RulesSession* npSession, Being& being, BeingFrame* npFrame)
{
    return npSession != nullptr && npSession->GetBeingFrame(being, npFrame);
}

// The base rectangle of a frame placed at (x, y).
inline Rect PlaceRect(const BeingFrame& frame, int x, int y)
{
    return Rect{x + frame.left, y + frame.top, x + frame.right, y + frame.bottom};
}

// Edges inclusive.
inline bool Overlaps(const Rect& a, const Rect& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

inline int MapWidth(const Map& map) { return int(map.cols * map.cellWidth); }
inline int MapHeight(const Map& map) { return int(map.rows * map.cellHeight); }

// Whether the rectangle lies on the map.
inline bool OnMap(const Map& map, const Rect& r)
{
    return r.left >= 0 && r.top >= 0 && r.right <= MapWidth(map) && r.bottom <= MapHeight(map);
}

// The object index a cell names (0 none).
inline uint32_t CellObject(uint32_t cell)
{
    return cell == Map::kOutsideGrid ? 0 : (cell & Map::kObjectMask) >> Map::kObjectShift;
}

// Map object kinds as the rules test them (the kind bits of the flags).
constexpr uint32_t kKindDoor = 0;
constexpr uint32_t kKindChest = 4;
constexpr uint32_t kKindToggle = 8;
constexpr uint32_t kKindOverlay = 12;
constexpr uint32_t kKindLinked = 16;
constexpr uint32_t kKindPlate = 20;
constexpr uint32_t kKindDamageFloor = 28;
constexpr uint32_t kKindBarrel = 36;

constexpr int kAttrHealthId = 5; // the attribute id of health (0: dead)

inline uint32_t KindOf(const IAObj& object) { return object.GetFlags() & IAObj::kKindMask; }

} // namespace rulesworld
