// Reading ".map" files of every version from 1 to 38.
//
// The file is little-endian without padding; a char[n] field is n bytes of
// 8-bit text ending inside the field (the bytes after the terminator are kept
// for saving). Sections in file order, with the versions that have them:
//   header (20 bytes): "MAP", version byte, rows, cols, cell height, cell width
//   cells: rows x cols words, row by row (16-bit words up to version 2)
//   old object states (2..8): count, then the state word of objects 1..n
//   sound areas (4+): name, flags and three music names (7+), rectangles,
//       sounds (name only up to 5; name, repeat word and range from 6)
//   being spawns (5..9: short records; 10+: rectangle, names (19+), party
//       (19+), strategy, period, percent, points)
//   obsolete block (8..23): records of 283 (..16) or 284 bytes, skipped
//   map objects (9+): flags, state, extra word (23+), name (45 bytes from
//       22, else 30), script name, link name (20+), points (11+), position
//       (31+), sound names (three from 12, four from 21), lives, defence and
//       trap id (27+), mark (36+)
//   item placements (14+): flags (29+), x, y, count, generator, name (20
//       bytes in 15, 50 from 16)
//   traps (25+), polygon areas (26+; ids from 35), scripts (37+), obsolete
//       block of 45-byte records (38+, skipped)
// Every count is checked against the bytes left in the file before anything
// is allocated for it, so a damaged or hostile file fails with a message in
// the log instead of asking for more memory than it could fill.
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/Report.h"
#include "foundation/Stream/BufferedFile.h"
#include "world/map/Map.h"
#include "world/map/MapGameLink.h"

namespace {

constexpr uint32_t kHeaderSize = 20;
// Both trap id limits work on the id taken as unsigned. Everything from 0xAAAAAAAA up becomes -1
// in BindObjects; as signed numbers that is -1431655766 to -1, so -1 itself stays as it is.
constexpr uint32_t kDeadTrapId = 0xDEADBEEFu;
constexpr uint32_t kFirstBadTrapId = 0xAAAAAAAAu;

// Stored sizes of the records, or the smallest size of the variable ones.
uint64_t SoundAreaSize(int v)
{
    // The last two 4s are the rectangle count and the sound count, which are there even when both
    // are 0. The smallest record is therefore 48 bytes up to version 6 and 172 from version 7. The
    // size must match the reads in LoadSections field by field, because Count rejects a file by
    // it.
    return 40 + (v >= 7 ? 4 + 3 * 40 : 0) + 4 + 4;
}
uint32_t AreaSoundSize(int v)
{
    return v >= 6 ? 48 : 40;
}
uint64_t SpawnSize(int v)
{
    // 65 is the whole old record: a position (8), the type name (40), the strategy (1) and two
    // points (16). The newer form ends with the point count, giving 69 bytes from version 10 and
    // 110 from version 19, before any points.
    return v <= 9 ? 65 : 16 + 40 + (v >= 19 ? 40 + 1 : 0) + 1 + 4 + 4 + 4;
}
uint32_t OldBlockSize(int v)
{
    return v <= 16 ? 283 : 284;
}
uint32_t ObjectNameSize(int v)
{
    return v >= 22 ? 45 : 30;
}
uint32_t LinkNameSize(int v)
{
    return v >= 22 ? 45 : (v >= 20 ? 30 : 0);
}
int ObjectSoundCount(int v)
{
    return v >= 21 ? 4 : (v >= 12 ? 3 : 0);
}
uint64_t ObjectSize(int v)
{
    // The 4 for version 11 and later is the point count only; the points themselves come on top.
    // Version 9 gives 4 + 4 + 30 + 30 = 68 bytes, version 38 gives 318. A size set too large here
    // would turn away good files, since Count multiplies it by the number of objects.
    return 4 + 4 + (v >= 23 ? 4 : 0) + ObjectNameSize(v) + 30 + LinkNameSize(v) + (v >= 11 ? 4 : 0) +
           (v >= 31 ? 8 : 0) + 40 * ObjectSoundCount(v) + (v >= 27 ? 12 : 0) + (v >= 36 ? 2 : 0);
}
uint32_t ItemNameSize(int v)
{
    return v >= 16 ? 50 : (v == 15 ? 20 : 0);
}
uint64_t ItemSize(int v)
{
    return (v >= 29 ? 4 : 0) + 4 + 4 + 1 + 1 + ItemNameSize(v);
}
uint64_t TrapSize(int v)
{
    // The 2 bytes before version 30 are a field the loader skips, and the 12 are the first three
    // values. Version 25 comes to 106 bytes and version 38 to 168.
    return 4 + 4 + 2 + 2 + (v < 30 ? 2 : 0) + 12 + (v >= 30 ? 4 : 0) + (v >= 32 ? 8 : 0) + (v >= 33 ? 8 : 0) + 40 +
           (v >= 34 ? 40 : 0) + 40 + (v >= 28 ? 4 : 0);
}
uint64_t PolyAreaSize(int v)
{
    return 4 + (v >= 35 ? 4 : 0) + 4 + 4 + 16 + 8;
}
// Two 32-bit coordinates and a 16-bit angle as stored. This is not sizeof(PolyPoint), which may
// include padding, so the points are read field by field and not as a block.
constexpr uint64_t kPolyPointSize = 10;
constexpr uint64_t kScriptSize = 30 + 4;
constexpr uint64_t kLastBlockSize = 45;

} // namespace

// Reads the fields of one map file and tells the log what went wrong.
class MapFileReader {
public:
    // Only the reference and the name pointer are kept, so the file and the name string must
    // outlive the reader. The size is taken once, here.
    MapFileReader(BufferedFile& file, const char* npName) : _file(file), _size(file.GetSize()), _name(npName) {}

    uint64_t Remaining() const
    {
        // A position at or past the end gives 0; without the test the unsigned subtraction would
        // wrap to a huge number and let every size check pass.
        const uint64_t position = _file.GetPosition();
        return position < _size ? _size - position : 0;
    }

    // Logs "ERROR: Map::Load: <file>: <text>" once and answers false.
    bool Fail(const char* format, ...)
    {
        // The first failure is the one nearest the cause, so later ones add nothing to the log.
        // Because the answer is always false, callers can write "return in.Fail(...)" in one step.
        if (_failed)
            return false;
        _failed = true;
        // vsnprintf cuts a longer message to 255 characters and still terminates it. The file name
        // is added outside this buffer, so its length does not matter here.
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        std::string line = std::string("ERROR: Map::Load: ") + _name + ": " + text;
        ErrorLog::WriteLine(line.c_str());
        return false;
    }

    bool Bytes(void* npData, uint64_t size)
    {
        // An empty read succeeds before the pointer is used, so callers may pass the data() of an
        // empty vector, and a text field that a version does not store needs no special case.
        if (size == 0)
            return true;
        // The size is compared in 64 bits before it is narrowed to DWORD; the other order could
        // let a large size shrink to a small one and pass.
        if (size > Remaining() || !_file.Read(npData, static_cast<DWORD>(size)))
            return Short();
        return true;
    }
    bool U8(uint8_t& value) { return Bytes(&value, 1); }
    bool U16(uint16_t& value)
    {
        uint8_t b[2];
        if (!Bytes(b, 2))
            return false;
        // Built from single bytes, so the result does not depend on the byte order of the machine:
        // 0x34 0x12 in the file gives 0x1234. On a short file the caller's value is left
        // unchanged.
        value = static_cast<uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(uint32_t& value)
    {
        uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
        // more would be shifted into the sign bit.
        value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
        return true;
    }
    bool I32(int32_t& value)
    {
        uint32_t u = 0;
        if (!U32(u))
            return false;
        value = static_cast<int32_t>(u);
        return true;
    }
    // `stored` bytes of text into a field of `fieldSize` bytes (more than
    // stored); the rest of the field becomes 0.
    bool Text(char* npField, size_t fieldSize, uint32_t stored)
    {
        // Clearing first is what guarantees a terminator. A 40-byte name in a 41-byte field keeps
        // its last byte 0 even when the file has no 0 among the 40.
        std::memset(npField, 0, fieldSize);
        return Bytes(npField, stored);
    }
    bool Skip(uint64_t size)
    {
        if (size > Remaining())
            return Short();
        // Moves relative to the current position, and only after the check that the target lies
        // within the file. A size of 0 makes no seek at all.
        if (size && !_file.Seek(static_cast<DWORD>(_file.GetPosition() + size)))
            return Short();
        return true;
    }
    // A count of records of at least `recordSize` bytes each; false when the
    // file cannot hold that many.
    bool Count(uint32_t& n, uint64_t recordSize, const char* npWhat)
    {
        if (!U32(n))
            return false;
        // The product is formed in 64 bits, so a count near 2^32 cannot wrap to something small.
        // With 3999 bytes left, 100 records of 40 bytes are refused and 99 pass. For records with
        // lists inside, this is only a lower bound; each inner list has its own count and goes
        // through here again.
        if (static_cast<uint64_t>(n) * recordSize > Remaining())
            return Fail("the %s count (%u) is larger than the rest of the file can hold", npWhat, n);
        return true;
    }
    bool NoMemory(const char* npWhat) { return Fail("no memory for the %s", npWhat); }

    void SetSection(const char* npSection) { _section = npSection; }

private:
    // The message names the section set last, so LoadSections calls SetSection before the first
    // read of each section; otherwise the log would blame the one before.
    bool Short() { return Fail("the file ends inside the %s", _section); }

    BufferedFile& _file;
    uint64_t _size;
    const char* _name;
    const char* _section = "header";
    bool _failed = false;
};

namespace {

// Appends one constructed element to a list whose room was made before.
template <class T>
T& Next(DynArray<T>& list)
{
    // There is no bounds check, so a Grow for at least this many elements must have succeeded. The
    // element counts as part of the list before its fields are read, so after a failed read the
    // list ends with a partly filled element.
    return list.data[list.count++];
}

bool ReadPoints(MapFileReader& in, DynArray<MapPoint>& points, const char* npWhat)
{
    uint32_t n = 0;
    // 8 bytes are two 32-bit coordinates. Points are appended to what the list already holds, and
    // those read before a failure stay in it.
    if (!in.Count(n, 8, npWhat))
        return false;
    if (n && !points.Grow(n))
        return in.NoMemory(npWhat);
    for (uint32_t i = 0; i < n; ++i) {
        MapPoint& p = Next(points);
        if (!in.I32(p.x) || !in.I32(p.y))
            return false;
    }
    return true;
}

// A dialogue name taken from the map must stay a plain file name inside the
// dialogue folder.
bool IsPlainName(const char* npName)
{
    bool onlyDots = true;
    for (const char* p = npName; *p; ++p) {
        // Without the unsigned cast, letters above 0x7F could be negative and would be refused as
        // control characters.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '\\' || c == '/' || c == ':')
            return false;
        if (c != '.')
            onlyDots = false;
    }
    // The empty name and names made only of dots, such as "." and "..", are refused, while
    // "gate.old" passes because one other character is enough.
    return *npName && !onlyDots;
}

} // namespace

// Reads the sections strictly in file order, each one starting where the last ended, so a wrong
// size or a missed field shifts everything after it. It stops at the first failure and leaves what
// was read so far in the lists; Load then reports the failure to its caller.
bool Map::LoadSections(MapFileReader& in, int v)
{
    // Old object states.
    if (v >= 2 && v <= 8) {
        in.SetSection("old object states");
        uint32_t n = 0;
        if (!in.Count(n, 4, "object state"))
            return false;
        if (n && !objects.Grow(n))
            return in.NoMemory("map objects");
        for (uint32_t i = 0; i < n; ++i) {
            // This section and the later map objects both append to the same list, but no version
            // has both: this one ends with version 8 and the other starts with 9.
            IAObj& o = Next(objects);
            o.flags = 1;
            if (!in.U32(o.state))
                return false;
        }
    }

    // Sound areas.
    if (v >= 4) {
        in.SetSection("sound areas");
        uint32_t n = 0;
        if (!in.Count(n, SoundAreaSize(v), "sound area"))
            return false;
        if (n && !soundAreas.Grow(n))
            return in.NoMemory("sound areas");
        const AmbientAudioInfo* table = s_link ? s_link->GetAmbientAudioInfo() : nullptr;
        for (uint32_t i = 0; i < n; ++i) {
            SoundArea& area = Next(soundAreas);
            if (!in.Text(area.name, sizeof(area.name), SoundArea::kNameSize))
                return false;
            if (v >= 7) {
                AmbientInfo& a = area.ambient;
                if (!in.U32(a.flags) || !in.Text(a.music, sizeof(a.music), AmbientInfo::kNameSize) ||
                    !in.Text(a.music2, sizeof(a.music2), AmbientInfo::kNameSize) ||
                    !in.Text(a.music3, sizeof(a.music3), AmbientInfo::kNameSize))
                    return false;
            }
            uint32_t r = 0;
            if (!in.Count(r, 16, "sound-area rectangle"))
                return false;
            if (r && !area.rectangles.Grow(r))
                return in.NoMemory("sound-area rectangles");
            for (uint32_t k = 0; k < r; ++k) {
                MapRect& rect = Next(area.rectangles);
                if (!in.I32(rect.x1) || !in.I32(rect.y1) || !in.I32(rect.x2) || !in.I32(rect.y2))
                    return false;
            }
            uint32_t s = 0;
            if (!in.Count(s, AreaSoundSize(v), "sound-area sound"))
                return false;
            if (s && !area.ambient.sounds.Grow(s))
                return in.NoMemory("sound-area sounds");
            for (uint32_t k = 0; k < s; ++k) {
                AmbientSound& sound = Next(area.ambient.sounds);
                if (!in.Text(sound.file, sizeof(sound.file), AmbientSound::kFileSize))
                    return false;
                if (v >= 6) {
                    if (!in.I32(sound.mode) || !in.I32(sound.repeatRange))
                        return false;
                } else {
                    sound.mode = 5000;
                    sound.repeatRange = 1000;
                }
            }
            // Needs the complete rectangle list, so it comes after the loop that reads it.
            area.ComputeBoundingBox();
            area.distance = 0;
            // The lookup waits until the area's own ambient data has been read, since those bytes
            // must be consumed in any case. An entry of the same name then replaces what the file
            // said; without a link, a table or an entry, the file's description stays and bound is
            // not set here.
            if (const AmbientInfo* entry = table ? table->Find(area.name) : nullptr) {
                if (!area.ambient.CopyFrom(*entry))
                    return in.NoMemory("sound-area sounds");
                area.bound = 1;
            }
        }
    }

    // Being spawns.
    if (v >= 5) {
        in.SetSection("being spawns");
        uint32_t n = 0;
        if (!in.Count(n, SpawnSize(v), "being spawn"))
            return false;
        if (n && !spawns.Grow(n))
            return in.NoMemory("being spawns");
        for (uint32_t i = 0; i < n; ++i) {
            BeingSpawn& spawn = Next(spawns);
            if (v <= 9) {
                MapPoint first{}, second{};
                if (!in.I32(spawn.respawn.x1) || !in.I32(spawn.respawn.y1) ||
                    !in.Text(spawn.charType, sizeof(spawn.charType), BeingSpawn::kNameSize) ||
                    !in.U8(spawn.strategy) || !in.I32(first.x) || !in.I32(first.y) || !in.I32(second.x) ||
                    !in.I32(second.y))
                    return false;
                // Old records give a position but no rectangle, so the point goes into x1 and y1,
                // and -1 in x2 marks the spawn as one that does not come back.
                spawn.respawn.x2 = spawn.respawn.y2 = BeingSpawn::kNoRespawn;
                spawn.party = 0xF1;
                spawn.period = 0;
                spawn.percent = 100;
                // Both points are stored for every strategy, but not all are used: strategy 1
                // keeps only the second, 2 and 3 keep both in file order, and the others keep
                // none. All four coordinates have been read by now, so the next record starts in
                // the right place.
                const uint32_t keep = spawn.strategy == 1 ? 1 : (spawn.strategy == 2 || spawn.strategy == 3 ? 2 : 0);
                if (keep && !spawn.points.Grow(keep))
                    return in.NoMemory("spawn points");
                if (keep == 2)
                    Next(spawn.points) = first;
                if (keep)
                    Next(spawn.points) = second;
            } else {
                if (!in.I32(spawn.respawn.x1) || !in.I32(spawn.respawn.y1) || !in.I32(spawn.respawn.x2) ||
                    !in.I32(spawn.respawn.y2) || !in.Text(spawn.charType, sizeof(spawn.charType), BeingSpawn::kNameSize))
                    return false;
                if (v >= 19) {
                    if (!in.Text(spawn.beingName, sizeof(spawn.beingName), BeingSpawn::kNameSize) || !in.U8(spawn.party))
                        return false;
                } else {
                    spawn.party = 0xF1;
                }
                if (!in.U8(spawn.strategy) || !in.I32(spawn.period) || !in.I32(spawn.percent) ||
                    !ReadPoints(in, spawn.points, "spawn point"))
                    return false;
                // Points A, B become A, A, B. The flag records the extra entry so that saving can
                // leave it out. An empty list has nothing to copy, and records up to version 9 do
                // not get the copy.
                if (spawn.strategy == 3 && spawn.points.count) {
                    if (!spawn.points.InsertRange(0, 1))
                        return in.NoMemory("spawn points");
                    spawn.points.data[0] = spawn.points.data[1];
                    spawn.firstPointCopied = 1;
                }
            }
            // Drops points from the end while both coordinates are 0 or less. (10,10), (0,0),
            // (5,5), (0,0) keeps the first three: the (0,0) in the middle stays, because the
            // search stops at the first usable point from the back.
            uint32_t keep = spawn.points.count;
            while (keep && spawn.points.data[keep - 1].x <= 0 && spawn.points.data[keep - 1].y <= 0)
                --keep;
            spawn.points.RemoveRange(keep, spawn.points.count - keep);
            // When all points go, the copy made for strategy 3 goes with them, and a flag left set
            // would describe an entry that no longer exists.
            if (keep == 0)
                spawn.firstPointCopied = 0;
        }
    }

    // Obsolete block.
    if (v >= 8 && v <= 23) {
        in.SetSection("obsolete block");
        uint32_t n = 0;
        // The count check has to come first: it shows that the whole block lies within the file
        // before it is skipped in one move.
        if (!in.Count(n, OldBlockSize(v), "obsolete record") ||
            !in.Skip(static_cast<uint64_t>(n) * OldBlockSize(v)))
            return false;
    }

    // Map objects.
    if (v >= 9) {
        in.SetSection("map objects");
        uint32_t n = 0;
        if (!in.Count(n, ObjectSize(v), "map object"))
            return false;
        if (n && !objects.Grow(n))
            return in.NoMemory("map objects");
        for (uint32_t i = 0; i < n; ++i) {
            IAObj& o = Next(objects);
            if (!in.U32(o.flags) || !in.U32(o.state))
                return false;
            if (v >= 23 && !in.U32(o.extra))
                return false;
            if (!in.Text(o.name, sizeof(o.name), ObjectNameSize(v)) ||
                !in.Text(o.scriptName, sizeof(o.scriptName), IAObj::kScriptNameSize))
                return false;
            if (LinkNameSize(v) && !in.Text(o.linkName, sizeof(o.linkName), LinkNameSize(v)))
                return false;
            if (v >= 11 && !ReadPoints(in, o.points, "object point"))
                return false;
            if (v >= 31 && (!in.I32(o.x) || !in.I32(o.y)))
                return false;
            for (int k = 0; k < ObjectSoundCount(v); ++k)
                if (!in.Text(o.sounds[k], sizeof(o.sounds[k]), IAObj::kSoundNameSize))
                    return false;
            if (v >= 27) {
                if (!in.I32(o.lives) || !in.I32(o.defence) || !in.I32(o.trapId))
                    return false;
                if (static_cast<uint32_t>(o.trapId) == kDeadTrapId)
                    o.trapId = -1;
            }
            if (v >= 36 && !in.U16(o.mark))
                return false;
        }
    }

    // Item placements.
    if (v >= 14) {
        in.SetSection("item placements");
        uint32_t n = 0;
        if (!in.Count(n, ItemSize(v), "item placement"))
            return false;
        if (n && !items.Grow(n))
            return in.NoMemory("item placements");
        for (uint32_t i = 0; i < n; ++i) {
            MapItem& item = Next(items);
            // Fields that the file's version does not store, such as the flags before version 29,
            // must read as 0.
            std::memset(&item, 0, sizeof(item));
            if (v >= 29 && !in.U32(item.flags))
                return false;
            if (!in.I32(item.x) || !in.I32(item.y) || !in.U8(item.count) || !in.U8(item.generator) ||
                !in.Text(item.name, sizeof(item.name), ItemNameSize(v)))
                return false;
            // The name only has a meaning when count is 0. With a count of 3 the items are
            // generated, so whatever name was stored is dropped.
            if (v < 15 || item.count != 0)
                std::memset(item.name, 0, sizeof(item.name));
        }
    }

    // Traps.
    if (v >= 25) {
        in.SetSection("traps");
        uint32_t n = 0;
        if (!in.Count(n, TrapSize(v), "trap"))
            return false;
        if (n && !traps.Grow(n))
            return in.NoMemory("traps");
        for (uint32_t i = 0; i < n; ++i) {
            MapTrap& trap = Next(traps);
            std::memset(&trap, 0, sizeof(trap));
            if (!in.I32(trap.id) || !in.U32(trap.flags) || !in.U16(trap.detection) || !in.U16(trap.removal))
                return false;
            // Bits 4 to 6 are cleared for files before version 34, so nothing stored there reaches
            // the map; the effect kind in bits 0 to 3 and the two state bits 30 and 31 are kept.
            if (v < 34)
                trap.flags &= ~0x70u;
            if (v < 30 && !in.Skip(2))
                return false;
            if (!in.I32(trap.values[0]) || !in.I32(trap.values[1]) || !in.I32(trap.values[2]))
                return false;
            if (v >= 30 && !in.I32(trap.values[3]))
                return false;
            if (v >= 32 && (!in.I32(trap.startX) || !in.I32(trap.startY)))
                return false;
            if (v >= 33) {
                if (!in.I32(trap.targetX) || !in.I32(trap.targetY))
                    return false;
            } else {
                // Without a stored target the trap aims at its own start. Before version 32 the
                // start is not stored either, so both remain (0, 0) from the memset.
                trap.targetX = trap.startX;
                trap.targetY = trap.startY;
            }
            if (!in.Text(trap.animation, sizeof(trap.animation), MapTrap::kNameSize))
                return false;
            if (v >= 34 && !in.Text(trap.projectile, sizeof(trap.projectile), MapTrap::kNameSize))
                return false;
            if (!in.Text(trap.sound, sizeof(trap.sound), MapTrap::kNameSize))
                return false;
            if (v >= 28 && !in.I32(trap.last))
                return false;
        }
    }

    // Polygon areas.
    if (v >= 26) {
        in.SetSection("polygon areas");
        uint32_t n = 0;
        if (!in.Count(n, PolyAreaSize(v), "polygon area"))
            return false;
        if (n && !polyAreas.Grow(n))
            return in.NoMemory("polygon areas");
        for (uint32_t i = 0; i < n; ++i) {
            PolyArea* area = new (std::nothrow) PolyArea;
            if (!area)
                return in.NoMemory("polygon areas");
            if (v < 35) {
                // Files without ids number their areas in file order.
                BumpNextPolyAreaId(SyncPolyAreaIndex());
                area->id = nextPolyAreaId;
            }
            // The area is handed to the map before the first read that can fail, so an early
            // return does not lose the block.
            Next(polyAreas) = area;
            // The point count opens the record, but the points come last, after the id, flags, box
            // and centre. The count is therefore held in p until those fixed fields have been
            // read.
            uint32_t p = 0;
            if (!in.Count(p, kPolyPointSize, "polygon point"))
                return false;
            if (v >= 35 && !in.I32(area->id))
                return false;
            if (!in.U32(area->flags) || !in.I32(area->trapId) || !in.I32(area->minX) || !in.I32(area->minY) ||
                !in.I32(area->maxX) || !in.I32(area->maxY) || !in.I32(area->centreX) || !in.I32(area->centreY))
                return false;
            if (p && !area->points.Grow(p))
                return in.NoMemory("polygon points");
            for (uint32_t k = 0; k < p; ++k) {
                PolyPoint& point = Next(area->points);
                if (!in.I32(point.x) || !in.I32(point.y) || !in.U16(point.angle))
                    return false;
            }
        }
    }

    // Scripts.
    if (v >= 37) {
        in.SetSection("scripts");
        uint32_t n = 0;
        if (!in.Count(n, kScriptSize, "script"))
            return false;
        if (n && !scripts.Grow(n))
            return in.NoMemory("scripts");
        // One buffer serves all scripts, so later texts can reuse its memory.
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < n; ++i) {
            MapScript& script = Next(scripts);
            uint32_t length = 0;
            if (!in.Text(script.name, sizeof(script.name), MapScript::kNameSize) ||
                !in.Count(length, 2, "script text length"))
                return false;
            if (length && !script.text.Grow(length))
                return in.NoMemory("script texts");
            // The length counts 16-bit units, so the text takes twice as many bytes. They are read
            // in one go and then joined low byte first: 0x41 0x00 becomes the letter A. A length
            // of 0 reads nothing.
            bytes.resize(static_cast<size_t>(length) * 2);
            if (!in.Bytes(bytes.data(), bytes.size()))
                return false;
            for (uint32_t k = 0; k < length; ++k)
                Next(script.text) = static_cast<char16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
        }
    }

    // Obsolete block.
    if (v >= 38) {
        in.SetSection("last obsolete block");
        uint32_t n = 0;
        if (!in.Count(n, kLastBlockSize, "obsolete record") || !in.Skip(static_cast<uint64_t>(n) * kLastBlockSize))
            return false;
    }
    return true;
}

// Back pointers, trap ids, and the dialogues of talking objects.
void Map::BindObjects()
{
    // Runs after a failed LoadSections too, so even the objects of a partly read map point back to
    // it. Trap ids are checked here for objects of every version.
    for (IAObj& o : objects) {
        o.map = this;
        if (static_cast<uint32_t>(o.trapId) >= kFirstBadTrapId)
            o.trapId = -1;
    }
}

// Empties the map, checks the header, then reads cells, sections and dialogues. After a false
// result the map may be empty or partly filled, so callers must look at the result. Dialogues do
// not decide it: a map whose dialogues fail to load still counts as loaded.
bool Map::Load(const char* npFileName, bool withDialogues)
{
    Reset();
    const char* name = npFileName ? npFileName : "";
    BufferedFile file;
    if (!npFileName || !file.Open(npFileName)) {
        std::string line = std::string("ERROR: Map::Load: can't open ") + name;
        ErrorLog::WriteLine(line.c_str());
        return false;
    }
    MapFileReader in(file, name);
    if (file.GetSize() < kHeaderSize)
        return in.Fail("the file is shorter than the map header");
    uint8_t magic[4] = {};
    uint32_t fileRows = 0, fileCols = 0, fileCellHeight = 0, fileCellWidth = 0;
    if (!in.Bytes(magic, 4))
        return false;
    // Only three bytes are compared, because the fourth is the version number.
    if (std::memcmp(magic, "MAP", 3) != 0)
        return in.Fail("not a map file");
    const int version = magic[3];
    if (version == 0 || version > kVersion) {
        if (ErrorLog::GetFlags() & ErrorLog::kWriteFile)
            ErrorLog::WriteLine("Unsupported map format");
        ErrorLog::ShowErrorBox("Unsupported map format", false);
        return false;
    }
    if (!in.U32(fileRows) || !in.U32(fileCols) || !in.U32(fileCellHeight) || !in.U32(fileCellWidth))
        return false;
    if (fileRows > kMaxRows)
        return in.Fail("%u rows; maps of more than 65535 rows are not supported", fileRows);
    const uint32_t cellSize = version <= 2 ? 2 : 4;
    // The limit on rows above keeps this product below 2^50, so it cannot overflow. With 0 rows it
    // is 0 whatever the column count, and the column count is then not bounded by the file.
    if (static_cast<uint64_t>(fileRows) * fileCols * cellSize > in.Remaining())
        return in.Fail("a grid of %u x %u cells does not fit in the file", fileCols, fileRows);
    if (fileCellWidth == 0 || fileCellHeight == 0)
        return in.Fail("a cell size of %u x %u pixels", fileCellWidth, fileCellHeight);
    // The map takes over the sizes only once all of them have passed. AllocateCells has no
    // parameters, so they must be in place before the call.
    rows = fileRows;
    cols = fileCols;
    cellHeight = fileCellHeight;
    cellWidth = fileCellWidth;
    if (!AllocateCells())
        return in.NoMemory("grid");

    in.SetSection("cells");
    // Sized only with rows to read: the grid check bounds a row by the file
    // only then.
    std::vector<uint8_t> narrow(version <= 2 && rows ? static_cast<size_t>(cols) * 2 : 0);
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t* row = cells[r];
        if (version >= 3) {
            if (!in.Bytes(row, static_cast<uint64_t>(cols) * 4))
                return false;
            if constexpr (std::endian::native == std::endian::big)
                for (uint32_t c = 0; c < cols; ++c)
                    row[c] = __builtin_bswap32(row[c]);
        } else {
            if (!in.Bytes(narrow.data(), narrow.size()))
                return false;
            // The 16-bit cells of versions 1 and 2 fill the lower half of the word and leave the
            // upper half 0.
            for (uint32_t c = 0; c < cols; ++c)
                row[c] = static_cast<uint32_t>(narrow[2 * c] | (narrow[2 * c + 1] << 8));
        }
    }

    // The result is held back rather than tested at once, so that BindObjects runs in both cases.
    const bool complete = LoadSections(in, version);
    BindObjects();
    if (!complete)
        return false;

    // Before version 18 the crossable bit is not taken from the file but made equal to the
    // see-through bit: a cell that is see-through gains it, and one that is not loses it even if
    // it was set.
    if (version < 18)
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < cols; ++c)
                cells[r][c] = (cells[r][c] & ~kCrossable) | ((cells[r][c] & kSeeThrough) ? kCrossable : 0);

    if (!s_link || !withDialogues)
        return true;
    const int playerClass = s_link->GetLocalPlayerClass();
    // Class 0 gives "_pri", 1 gives "_pal", and every other value, negative ones included, gives
    // "_thi".
    const char* suffix = playerClass == 0 ? "_pri" : (playerClass == 1 ? "_pal" : "_thi");
    for (uint32_t i = 0; i < objects.count; ++i) {
        IAObj& o = objects.data[i];
        if ((o.flags & IAObj::kKindMask) != (static_cast<uint32_t>(IAObj::kTalking) << 2) || !o.linkName[0])
            continue;
        // Tested before the name is built into a path, since separators or dots in it could lead
        // out of the dialogue folder. Only this object goes without a dialogue; the loop carries
        // on.
        if (!IsPlainName(o.linkName)) {
            std::string line = std::string("ERROR: Map::Load: ") + name + ": the dialogue name of object " +
                               std::to_string(i) + " is not a plain file name (" + o.linkName +
                               "); the object gets no dialogue.";
            ErrorLog::WriteLine(line.c_str());
            continue;
        }
        MapDialogue* dialogue = s_link->CreateDialogue();
        if (!dialogue)
            continue;
        // For link name "gate" and class 1 the first try is Local\dlg\gate_pal.dlg and the second
        // Local\dlg\gate_pri.dlg. For class 0 both are the same file, so it is tried only once.
        const std::string first = std::string("Local\\dlg\\") + o.linkName + suffix + ".dlg";
        if (!dialogue->Load(first.c_str(), "")) {
            const std::string second = std::string("Local\\dlg\\") + o.linkName + "_pri.dlg";
            // The class's own file, when it is there and cannot be read, is
            // named before the priest's is taken.
            if (const std::string why = dialogue->GetLoadFailure(); second != first && !why.empty())
                ErrorLog::WriteLine(("Error loading dialog file (" + first + ") [Talking object dialog]: " + why).c_str());
            if (second == first || !dialogue->Load(second.c_str(), "")) {
                // The reason is fetched while the dialogue still exists, as it is deleted below.
                // At most 200 characters of it go into the message.
                const std::string why = dialogue->GetLoadFailure();
                char text[400];
                std::snprintf(text, sizeof(text), "Error loading dialog file (%s) [Talking object dialog]%s%.200s",
                              second.c_str(), why.empty() ? "" : ": ", why.c_str());
                Report(text);
                delete dialogue;
                dialogue = nullptr;
            }
        }
        // The object gets the loaded dialogue, or null when both tries failed and the dialogue has
        // been deleted.
        o.dialogue = dialogue;
    }
    return true;
}
