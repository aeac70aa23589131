/*
 * Lays out a map as the bytes of a chosen format version, and builds simple maps from rectangles
 * in pixels. WriteMap goes through the blocks in file order and tests the version before each
 * block or field that not all versions have; the small writer class appends everything to one
 * buffer, which SaveMap puts on disk. MakeSmallMap fills the grid with open ground, then cuts in
 * the walls, then stamps the objects in list order, so later steps override earlier ones where
 * they overlap. Its result is an ordinary MapFile that can be changed further before it is
 * written.
 */
#include "tools/kit/world/MapWriter.h"

#include <algorithm>
#include <fstream>

namespace mapkit {

namespace {

// Appends little-endian values to a vector it only refers to, so the vector must outlive it. U16
// of 0x1234 gives the bytes 34 12.
class Out {
public:
    explicit Out(std::vector<uint8_t>& bytes) : _bytes(bytes) {}

    void U8(uint8_t v) { _bytes.push_back(v); }
    void U16(uint16_t v)
    {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            U8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Count(size_t n) { U32(static_cast<uint32_t>(n)); }
    // The string's bytes cut at `size`, padded with zeros.
    void Text(const std::string& text, size_t size)
    {
        // A text as long as the field or longer fills it completely and leaves no terminating
        // zero.
        const size_t n = std::min(text.size(), size);
        _bytes.insert(_bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
        _bytes.insert(_bytes.end(), size - n, 0);
    }
    // Records of the obsolete blocks: a recognisable filler.
    void Filler(size_t size)
    {
        // Only the low byte of i counts, so the pattern starts A5, A4, A7, A6, repeats after 256
        // bytes and begins anew with each record.
        for (size_t i = 0; i < size; ++i)
            U8(static_cast<uint8_t>(0xA5 ^ i));
    }

private:
    std::vector<uint8_t>& _bytes;
};

} // namespace

void MapFile::Resize(uint32_t newCols, uint32_t newRows)
{
    cols = newCols;
    rows = newRows;
    // Drops all former words. The product is taken in size_t so that large dimensions don't wrap
    // at 32 bits.
    cells.assign(static_cast<size_t>(newCols) * newRows, 0);
}

std::vector<uint8_t> WriteMap(const MapFile& map, int version)
{
    // v picks the layout while the version byte below keeps the caller's number: 39 is written as
    // 39 but laid out as 38. Only the low byte of larger numbers is kept.
    const int v = (version >= 1 && version <= 38) ? version : 38;
    std::vector<uint8_t> bytes;
    Out out(bytes);
    out.U8('M');
    out.U8('A');
    out.U8('P');
    out.U8(static_cast<uint8_t>(version));
    // Rows come before columns, and height before width.
    out.U32(map.rows);
    out.U32(map.cols);
    out.U32(map.cellHeight);
    out.U32(map.cellWidth);

    const size_t cellCount = static_cast<size_t>(map.rows) * map.cols;
    for (size_t i = 0; i < cellCount; ++i) {
        // The header's dimensions decide how many words follow: a short grid is filled up with
        // zeros and surplus words are ignored.
        const uint32_t word = i < map.cells.size() ? map.cells[i] : 0;
        // The 16-bit words of versions 1 and 2 lose the upper half, which in small maps holds the
        // terrain height, the crossable bit and the area index.
        if (v <= 2)
            out.U16(static_cast<uint16_t>(word));
        else
            out.U32(word);
    }

    if (v >= 2 && v <= 8) {
        out.Count(map.oldStates.size());
        for (uint32_t state : map.oldStates)
            out.U32(state);
    }

    if (v >= 4) {
        out.Count(map.soundAreas.size());
        for (const SoundArea& area : map.soundAreas) {
            out.Text(area.name, 40);
            if (v >= 7) {
                out.U32(area.flags);
                for (const std::string& music : area.music)
                    out.Text(music, 40);
            }
            out.Count(area.rects.size());
            for (const Rect& r : area.rects) {
                out.I32(r.x1);
                out.I32(r.y1);
                out.I32(r.x2);
                out.I32(r.y2);
            }
            out.Count(area.sounds.size());
            for (const AreaSound& sound : area.sounds) {
                out.Text(sound.file, 40);
                if (v >= 6) {
                    out.I32(sound.repeat);
                    out.I32(sound.range);
                }
            }
        }
    }

    if (v >= 5) {
        out.Count(map.spawns.size());
        for (const Spawn& spawn : map.spawns) {
            out.I32(spawn.respawn.x1);
            out.I32(spawn.respawn.y1);
            // Up to version 9 a spawn has a fixed size of 65 bytes: 8 for the position, 40 for the
            // type, 1 for the strategy and 16 for exactly two points, with no point count.
            if (v <= 9) {
                out.Text(spawn.charType, 40);
                out.U8(spawn.strategy);
                for (size_t i = 0; i < 2; ++i) {
                    const Point p = i < spawn.points.size() ? spawn.points[i] : Point{};
                    out.I32(p.x);
                    out.I32(p.y);
                }
                continue;
            }
            out.I32(spawn.respawn.x2);
            out.I32(spawn.respawn.y2);
            out.Text(spawn.charType, 40);
            if (v >= 19) {
                out.Text(spawn.beingName, 40);
                out.U8(spawn.party);
            }
            out.U8(spawn.strategy);
            out.I32(spawn.period);
            out.I32(spawn.percent);
            out.Count(spawn.points.size());
            for (const Point& p : spawn.points) {
                out.I32(p.x);
                out.I32(p.y);
            }
        }
    }

    // Versions 9 to 23 have this block as well as the objects that follow; its records grow by one
    // byte from version 17.
    if (v >= 8 && v <= 23) {
        out.Count(map.oldBlockRecords);
        for (uint32_t i = 0; i < map.oldBlockRecords; ++i)
            out.Filler(v <= 16 ? 283 : 284);
    }

    if (v >= 9) {
        // The link shares this size with the name, so both change together at version 22.
        const size_t nameSize = v >= 22 ? 45 : 30;
        out.Count(map.objects.size());
        for (const Object& o : map.objects) {
            out.U32(o.flags);
            out.U32(o.state);
            if (v >= 23)
                out.U32(o.extra);
            out.Text(o.name, nameSize);
            out.Text(o.script, 30);
            if (v >= 20)
                out.Text(o.link, nameSize);
            if (v >= 11) {
                out.Count(o.points.size());
                for (const Point& p : o.points) {
                    out.I32(p.x);
                    out.I32(p.y);
                }
            }
            if (v >= 31) {
                out.I32(o.x);
                out.I32(o.y);
            }
            const int sounds = v >= 21 ? 4 : (v >= 12 ? 3 : 0);
            for (int i = 0; i < sounds; ++i)
                out.Text(o.sounds[i], 40);
            if (v >= 27) {
                out.I32(o.lives);
                out.I32(o.defence);
                out.I32(o.trapId);
            }
            if (v >= 36)
                out.U16(o.mark);
        }
    }

    if (v >= 14) {
        out.Count(map.items.size());
        for (const Item& item : map.items) {
            if (v >= 29)
                out.U32(item.flags);
            out.I32(item.x);
            out.I32(item.y);
            out.U8(item.count);
            out.U8(item.generator);
            // Version 14 items have no name at all.
            if (v == 15)
                out.Text(item.name, 20);
            else if (v >= 16)
                out.Text(item.name, 50);
        }
    }

    if (v >= 25) {
        out.Count(map.traps.size());
        for (const Trap& trap : map.traps) {
            out.I32(trap.id);
            out.U32(trap.flags);
            out.U16(trap.detection);
            out.U16(trap.removal);
            // Up to version 29 the values take 14 bytes, the filler and three numbers; from
            // version 30 four numbers take 16.
            if (v < 30)
                out.U16(trap.oldFiller);
            for (int i = 0; i < (v >= 30 ? 4 : 3); ++i)
                out.I32(trap.values[i]);
            if (v >= 32) {
                out.I32(trap.startX);
                out.I32(trap.startY);
            }
            if (v >= 33) {
                out.I32(trap.targetX);
                out.I32(trap.targetY);
            }
            out.Text(trap.animation, 40);
            if (v >= 34)
                out.Text(trap.projectile, 40);
            out.Text(trap.sound, 40);
            if (v >= 28)
                out.I32(trap.last);
        }
    }

    if (v >= 26) {
        out.Count(map.polyAreas.size());
        for (const PolyArea& area : map.polyAreas) {
            // The point count opens the record, but the points themselves come last, after the box
            // and centre. Those are written as given, not worked out from the points.
            out.Count(area.points.size());
            if (v >= 35)
                out.I32(area.id);
            out.U32(area.flags);
            out.I32(area.trapId);
            out.I32(area.minX);
            out.I32(area.minY);
            out.I32(area.maxX);
            out.I32(area.maxY);
            out.I32(area.centreX);
            out.I32(area.centreY);
            for (const PolyPoint& p : area.points) {
                out.I32(p.x);
                out.I32(p.y);
                out.U16(p.angle);
            }
        }
    }

    if (v >= 37) {
        out.Count(map.scripts.size());
        for (const Script& script : map.scripts) {
            out.Text(script.name, 30);
            // Counts UTF-16 units, not bytes or characters: each takes two bytes, a surrogate pair
            // counts as two, and no terminator is added.
            out.Count(script.text.size());
            for (char16_t unit : script.text)
                out.U16(static_cast<uint16_t>(unit));
        }
    }

    if (v >= 38) {
        out.Count(map.lastBlockRecords);
        for (uint32_t i = 0; i < map.lastBlockRecords; ++i)
            out.Filler(45);
    }
    return bytes;
}

bool SaveMap(const std::string& path, const MapFile& map, int version)
{
    const std::vector<uint8_t> bytes = WriteMap(map, version);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // If the file can't be opened, the stream is already in a failed state, the write does nothing
    // and the result is false.
    return static_cast<bool>(file);
}

// ---- small level maps -----------------------------------------------------------------------

namespace {

// Layout of a cell word as used here: ground in bits 0 to 3, object index in 4 to 13 (up to 1023),
// blocked 14, see-through 15, terrain height 16 to 23, crossable 24, area index 25 to 30 (up to
// 63).
constexpr uint32_t kBlocked = 0x4000;
constexpr uint32_t kSeeThrough = 0x8000;
constexpr uint32_t kCrossable = 0x01000000;
constexpr uint32_t kObjectMask = 0x3FF0;
constexpr uint32_t kAreaMask = 0x7E000000;

// Applies f to the word of every cell the pixel rectangle (x2, y2 exclusive) covers.
template <class F>
void ForCells(MapFile& map, const Rect& r, uint32_t cell, F f)
{
    // Empty rectangles change nothing, and a zero cell size must not reach the divisions below.
    if (r.x2 <= r.x1 || r.y2 <= r.y1 || !cell)
        return;
    const int64_t c0 = std::max<int64_t>(0, r.x1 / static_cast<int64_t>(cell));
    const int64_t r0 = std::max<int64_t>(0, r.y1 / static_cast<int64_t>(cell));
    // The end column is exclusive: with 16-pixel cells, x2 = 32 gives 2 and x2 = 33 gives 3. The
    // limits keep the indices inside the grid, which Cell doesn't check.
    const int64_t c1 = std::min<int64_t>(map.cols, (static_cast<int64_t>(r.x2) - 1) / cell + 1);
    const int64_t r1 = std::min<int64_t>(map.rows, (static_cast<int64_t>(r.y2) - 1) / cell + 1);
    for (int64_t row = r0; row < r1; ++row)
        for (int64_t col = c0; col < c1; ++col)
            f(map.Cell(static_cast<uint32_t>(col), static_cast<uint32_t>(row)));
}

} // namespace

MapFile MakeSmallMap(const SmallMap& level)
{
    MapFile map;
    const uint32_t cell = level.cellSize ? level.cellSize : 16;
    map.cellWidth = map.cellHeight = cell;
    // Rounded up so that a partly covered edge gets a cell: 650 pixels at 16 make 41 columns.
    map.Resize((level.width + cell - 1) / cell, (level.height + cell - 1) / cell);
    // With the default ground and height this is 0x01008001; a wall turns it into 0x00004001,
    // keeping ground and height.
    const uint32_t open = (level.ground & 0xFu) | kSeeThrough | kCrossable |
                          (static_cast<uint32_t>(level.terrainHeight) << 16);
    std::fill(map.cells.begin(), map.cells.end(), open);
    for (const Rect& wall : level.walls)
        ForCells(map, wall, cell, [](uint32_t& w) { w = (w & ~(kSeeThrough | kCrossable)) | kBlocked; });

    for (size_t i = 0; i < level.objects.size(); ++i) {
        const SmallObject& s = level.objects[i];
        // Indices start at 1 because 0 in a cell's index field means that no object lies there.
        const uint32_t index = static_cast<uint32_t>(i + 1);
        Object o;
        // The kind sits in bits 2 to 5, so a barrel (9) gives 0x24. This replaces the default
        // flags.
        o.flags = static_cast<uint32_t>(s.kind & 0xF) << 2;
        o.state = s.state;
        o.name = s.name;
        o.link = s.link;
        o.sounds[0] = s.sound;
        o.trapId = s.trapId;
        // Without a proper area the object is still added, but it has no points, even if approach
        // is given, and its position stays -1, -1.
        if (s.area.x2 > s.area.x1 && s.area.y2 > s.area.y1) {
            o.points = {{s.area.x1, s.area.y1}, {s.area.x2, s.area.y1}, {s.area.x2, s.area.y2}, {s.area.x1, s.area.y2}};
            if (!s.approach.empty()) {
                o.points.clear();
                for (const Point& p : s.approach)
                    o.points.push_back({p.x, p.y});
            }
            // Summed in 64 bits, as two large coordinates could overflow 32.
            o.x = static_cast<int32_t>((static_cast<int64_t>(s.area.x1) + s.area.x2) / 2);
            o.y = static_cast<int32_t>((static_cast<int64_t>(s.area.y1) + s.area.y2) / 2);
        }
        map.objects.push_back(o);

        const uint32_t objectBits = (index << 4) & kObjectMask;
        switch (s.kind) {
        case 0: // door: the cells block while it is closed; closed doors stop sight
            // Index 1024 would not fit the ten bits and would be masked to 0. Such an object stays
            // in the list, but its cells are left as they were.
            if (index <= 1023)
                ForCells(map, s.area, cell, [&](uint32_t& w) {
                    // Clearing the blocked bit also opens a wall the door is set into; the
                    // crossable bit the wall removed stays off.
                    w = (w & ~(kObjectMask | kBlocked | kSeeThrough)) | objectBits;
                });
            break;
        case 1:
        case 5:
        case 6:
        case 7:
        case 9: {
            // Bridges block where they lie once fallen; barrels until opened.
            const uint32_t blockBit = (s.kind == 5 || s.kind == 9) ? kBlocked : 0;
            // Only kind 6 stops sight. As object 2 on default ground, a chest gives 0x01008021, a
            // barrel 0x0100C021 and a blocker 0x01000021.
            const uint32_t opaque = s.kind == 6 ? kSeeThrough : 0;
            if (index <= 1023)
                ForCells(map, s.area, cell, [&](uint32_t& w) {
                    w = (w & ~(kObjectMask | kBlocked | opaque)) | objectBits | blockBit;
                });
            break;
        }
        case 12:
            // The area field is separate from the object index, so a cell can belong to an area
            // and hold a chest too. Index 64 would spill into bit 31.
            if (index <= 63)
                ForCells(map, s.area, cell, [&](uint32_t& w) { w = (w & ~kAreaMask) | (index << 25); });
            break;
        // Other kinds, such as talking objects, are in the object list but leave no mark on the
        // grid.
        default:
            break;
        }
    }

    map.spawns = level.spawns;
    map.items = level.items;
    if (!level.soundArea.empty()) {
        SoundArea area;
        area.name = level.soundArea;
        // Ends on the last pixel, 639 for a width of 640, unlike the exclusive ends of walls and
        // object areas.
        area.rects.push_back({0, 0, static_cast<int32_t>(level.width) - 1, static_cast<int32_t>(level.height) - 1});
        map.soundAreas.push_back(area);
    }
    return map;
}

} // namespace mapkit
