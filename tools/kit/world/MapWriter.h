// Writer of ".map" files in the layout of any version from 1 to 38.
//
// A MapFile describes a map field by field, independently of the game's Map
// class; WriteMap lays it out as a given version stores it, leaving out what
// that version does not have. Text fields are written as the string's bytes
// (embedded zeros included, so bytes after a terminator can be written on
// purpose), cut at the field size and padded with zeros.
//
// MakeSmallMap builds the logical map of a small level from a plain
// description: the level's size in pixels (the scene's size), walls, and map
// objects named as their graphics are named in the scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mapkit {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

struct Rect {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;
};

struct AreaSound {
    std::string file;       // 40 bytes
    int32_t repeat = 5000;  // versions 6 and later
    int32_t range = 1000;
};

struct SoundArea {
    std::string name;       // 40 bytes
    uint32_t flags = 0;     // versions 7 and later, with the music names
    std::string music[3];
    std::vector<Rect> rects;
    std::vector<AreaSound> sounds;
};

struct Spawn {
    Rect respawn{0, 0, -1, -1}; // versions 5..9 store x1 and y1 only
    std::string charType;
    std::string beingName;      // versions 19 and later, with the party
    uint8_t party = 0xF1;
    uint8_t strategy = 0;
    int32_t period = 0;         // versions 10 and later, with percent and points
    int32_t percent = 100;
    std::vector<Point> points;  // versions 5..9 store the first two (0, 0 when missing)
};

struct Object {
    uint32_t flags = 1;
    uint32_t state = 0;
    uint32_t extra = 0;         // 23+
    std::string name;           // 30 bytes up to 21, then 45
    std::string script;         // 30 bytes
    std::string link;           // 20+: 30 bytes up to 21, then 45
    std::vector<Point> points;  // 11+
    int32_t x = -1;             // 31+
    int32_t y = -1;
    std::string sounds[4];      // 12+ three, 21+ four
    int32_t lives = 0;          // 27+, with defence and trap id
    int32_t defence = 0;
    int32_t trapId = -1;
    uint16_t mark = 0;          // 36+
};

struct Item {
    uint32_t flags = 0;         // 29+
    int32_t x = 0;
    int32_t y = 0;
    uint8_t count = 0;
    uint8_t generator = 0;
    std::string name;           // 15: 20 bytes; 16+: 50 bytes
};

struct Trap {
    int32_t id = 0;
    uint32_t flags = 0;
    uint16_t detection = 0;
    uint16_t removal = 0;
    uint16_t oldFiller = 0;     // the two bytes before the values up to version 29
    int32_t values[4] = {};     // the fourth from version 30
    int32_t startX = 0;         // 32+
    int32_t startY = 0;
    int32_t targetX = 0;        // 33+
    int32_t targetY = 0;
    std::string animation;
    std::string projectile;     // 34+
    std::string sound;
    int32_t last = 0;           // 28+
};

struct PolyPoint {
    int32_t x = 0;
    int32_t y = 0;
    uint16_t angle = 0;
};

struct PolyArea {
    int32_t id = 0;             // 35+
    uint32_t flags = 0;
    int32_t trapId = -1;
    int32_t minX = 0;
    int32_t minY = 0;
    int32_t maxX = 0;
    int32_t maxY = 0;
    int32_t centreX = 0;
    int32_t centreY = 0;
    std::vector<PolyPoint> points;
};

struct Script {
    std::string name;           // 30 bytes
    std::u16string text;
};

struct MapFile {
    uint32_t rows = 0;
    uint32_t cols = 0;
    uint32_t cellWidth = 32;
    uint32_t cellHeight = 32;
    std::vector<uint32_t> cells;       // row by row; missing words are written as 0
    std::vector<uint32_t> oldStates;   // 2..8: the states of objects 1..n
    std::vector<SoundArea> soundAreas; // 4+
    std::vector<Spawn> spawns;         // 5+
    uint32_t oldBlockRecords = 0;      // 8..23: records of the obsolete block
    std::vector<Object> objects;       // 9+: objects 1 and up
    std::vector<Item> items;           // 14+
    std::vector<Trap> traps;           // 25+
    std::vector<PolyArea> polyAreas;   // 26+
    std::vector<Script> scripts;       // 37+
    uint32_t lastBlockRecords = 0;     // 38: records of the last obsolete block

    // The grid of cols x rows zero words.
    void Resize(uint32_t newCols, uint32_t newRows);
    uint32_t& Cell(uint32_t col, uint32_t row) { return cells[static_cast<size_t>(row) * cols + col]; }
};

// The bytes of the file as `version` stores it. Versions outside 1..38 get
// the version-38 layout under their own version byte.
std::vector<uint8_t> WriteMap(const MapFile& map, int version = 38);
bool SaveMap(const std::string& path, const MapFile& map, int version = 38);

// ---- small level maps --------------------------------------------------------------

struct SmallObject {
    std::string name;           // the name of its graphics in the scene
    int kind = 1;               // 0 door, 1 chest, 5 falling bridge, 6 blocker, 7 danger field,
                                // 9 barrel, 10 talking object, 12 area object
    uint32_t state = 0;
    Rect area;                  // level pixels (x2, y2 exclusive) its cells cover
    std::string link;           // linked object, or a talking object's dialogue name
    std::string sound;          // first sound name (an area object's sound area)
    int32_t trapId = -1;
    std::vector<Point> approach; // where a being stands to use it; empty: the area's corners
};

struct SmallMap {
    uint32_t width = 640;       // level pixels, as the scene's
    uint32_t height = 480;
    uint32_t cellSize = 16;
    uint8_t ground = 1;         // ground type of every cell
    uint8_t terrainHeight = 0;
    std::vector<Rect> walls;    // blocked, not see-through
    std::vector<SmallObject> objects;
    std::vector<Spawn> spawns;
    std::vector<Item> items;
    std::string soundArea;      // a sound area over the whole level when not empty
};

// The map of the level: every cell of the given ground, see-through and
// crossable; walls blocked and opaque. The cells of a door hold its index and
// block while it is closed; chests, blockers, danger fields and falling
// bridges hold their index (bridges block once fallen); barrel cells block
// until the barrel opens; an area object's index goes into the area field.
// Each object gets its approach points (else its rectangle's corners) as
// points and its rectangle's centre as position.
MapFile MakeSmallMap(const SmallMap& level);

} // namespace mapkit
