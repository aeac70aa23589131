// The level state file ("Level_" + graphics base + ".sta"): what changed in
// a level while it was played, written when the level is unloaded or the
// game saved, and restored when the level is loaded again.
//
// Layout (little-endian, no padding):
//   uint16 version (1; 0 has no dialogue blocks)
//   uint n; n x { uint state, uint extra, int lives, uint16 mark,
//                 version 1: uint L, L bytes of dialogue variables }
//   uint t; t x uint trap flags
//   uint p; p x { uint k, int id, uint flags, int trap id, int min x, min y,
//                 max x, max y, int centre x, centre y, k x {uint16 angle, int x, int y} }
//   uint s; s x int64 next spawn time
//   uint64 projectile counter, uint64 ground-item counter
//   uint 216; per slot: byte present; present: uint B, B bytes of being
//       blob, int x, int y, uint status flags (15), uint 20, 20 status bytes
//   uint g; g x { int x, int y, int container, uint64 id, int hidden
//                 threshold, int value, uint I, I bytes of item }
//   uint q; q x { byte stored; stored: zero-ended file name, float x, y,
//                 vx, vy, uint flags, uint64 serial, int64 time, int target,
//                 shooter, hit, start x, start y, squared range, uint I,
//                 I bytes of item, int spell id, three values, end time }
//   uint e; e x event record (int32 size, int64 due, uint16 kind, payload);
//                 a level's event due never is captured due at 0
//   uint w, uint h; w x h mask bytes
//
// Reading first decodes the whole file, checking every count and size
// against the bytes left, and only then changes the level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class Level;
class Map;

namespace levelstate {

constexpr uint16_t kVersion = 1;
constexpr uint32_t kBeingSlots = 216;
constexpr uint32_t kStatusFlags = 15;
constexpr uint32_t kStatusSize = 20;
constexpr size_t kMaxProjectileName = 99; // characters a stored name may have
// SaveState flag bit 0: the living companions of player characters (and the
// player characters) are left out; they travel with their players.
constexpr int kLeaveOutParty = 1;

struct ObjectState {
    uint32_t state = 0;
    uint32_t extra = 0;
    int32_t lives = 0;
    uint16_t mark = 0;
    std::vector<uint8_t> vars; // the dialogue's variables (version 1)
};

struct AreaPoint {
    uint16_t angle = 0;
    int32_t x = 0, y = 0;
};

struct AreaState {
    int32_t id = 0;
    uint32_t flags = 0;
    int32_t trapId = -1;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    int32_t centreX = 0, centreY = 0;
    std::vector<AreaPoint> points;
};

struct BeingState {
    bool present = false;
    std::vector<uint8_t> blob;
    int32_t x = 0, y = 0;
    bool hasGfx = false; // written as zeros without graphics
    uint32_t statusFlags = kStatusFlags;
    uint8_t status[kStatusSize] = {};
};

struct GroundItemState {
    int32_t x = 0, y = 0;
    int32_t container = -1;
    uint64_t uniqueId = 0;
    int32_t hiddenThreshold = 0;
    int32_t value = 0;
    std::vector<uint8_t> item;
};

struct ProjectileState {
    bool stored = false;
    std::string fileName;
    float x = 0, y = 0, vx = 0, vy = 0;
    uint32_t flags = 0;
    uint64_t serial = 0;
    int64_t time = 0;
    int32_t target = -1, shooter = -1, hit = -1;
    int32_t startX = 0, startY = 0, squaredRange = 0;
    std::vector<uint8_t> item;
    int32_t spellId = 0, value1 = 0, value2 = 0, value3 = 0, endTime = 0;
};

struct LevelState {
    uint16_t version = kVersion;
    std::vector<ObjectState> objects;
    std::vector<uint32_t> traps;
    std::vector<AreaState> areas;
    std::vector<int64_t> spawnTimes;
    uint64_t projectileSerial = 0;
    uint64_t groundItemSerial = 0;
    std::vector<BeingState> beings; // kBeingSlots entries
    std::vector<GroundItemState> items;
    std::vector<ProjectileState> projectiles;
    std::vector<std::vector<uint8_t>> events; // whole records
    uint32_t maskWidth = 0, maskHeight = 0;
    std::vector<uint8_t> mask;
};

// "Level_" + base + ".sta".
std::string FileName(const char* npGraphicsBase);

// The file's bytes; false only when a stored name or size cannot be written.
bool Encode(const LevelState& state, std::vector<uint8_t>& out);
// Decodes a whole file; false, with *npError naming the fault, for a
// version above 1, a cut-short file, a count or size that the bytes left
// cannot hold, a slot count other than 216, a status size other than 20,
// a bad event record or bytes left over.
bool Decode(const uint8_t* npData, size_t size, LevelState& out, std::string* npError);

// What the level holds now (flags: kLeaveOutParty); false when a being's
// blob or an item cannot be encoded.
bool Capture(Level& level, int flags, LevelState& out);
// What a state is restored into: a level as loading it from its files
// makes it, before its state is applied.
struct LevelFit {
    bool hasMap = false;
    uint32_t objects = 0; // the map's objects (entry 0 included); 0 without a map
    uint32_t traps = 0;
    int64_t width = 0, height = 0; // the map's pixels; 0 sets no bounds
    bool hasScene = false;         // projectiles are given graphics only in a scene
    bool hasMask = false; // a level-map mask of maskWidth x maskHeight cells
    uint32_t maskWidth = 0, maskHeight = 0;
};

// The fit of a level just loaded from its files.
LevelFit FitOf(const Level& level);
// The fit of a level loaded with that map (null: none) and, with a scene,
// the level-map mask of that size the scene gives it.
LevelFit FitOf(const Map* npMap, bool hasScene, uint32_t maskWidth, uint32_t maskHeight);

// Whether the state can be restored into a level of that fit: the counts
// of its objects and traps, its polygon areas, where its beings stand and
// its mask match the level, and each of its beings and stored projectiles
// can be made. False with the reason in *npWhy (the line Apply reports;
// npLevel names the level's graphics base in it). Apply checks this first:
// a caller that checks a state before the level is loaded (as a load
// checks a save's states before the running game ends) refuses exactly
// what Apply would. A caller checking many states passes one set of the
// projectile files found to make graphics, so that each is made once.
bool CheckFit(const LevelState& state, const LevelFit& fit, const char* npLevel, std::string* npWhy,
              std::set<std::string>* npMadeProjectiles = nullptr);

// Restores a level just loaded from its files; false (reported) when the
// state does not fit the level (CheckFit; nothing changed then) or a part
// of it cannot be made. The caller then discards the level.
bool Apply(Level& level, const LevelState& state);

// Writes the bytes to a temporary file beside the named one and renames it
// over that one; false (an older file untouched) on failure.
bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace levelstate
