// Writing ".map" files of the current version (38); the layout is described
// in MapLoad.cpp. Text fields are written with all their stored bytes, so a
// loaded map saves back the bytes it was read from.
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Stream/BufferedFileWrite.h"
#include "foundation/Stream/SerialWriter.h"
#include "platform/files/Files.h"
#include "platform/window/MessageBox.h"
#include "render/device/D3DFramework.h"
#include "world/map/Map.h"

namespace {

// One section's bytes, written to the file in one call.
class Section {
public:
    void U8(uint8_t v) { _bytes.push_back(v); }
    // Low byte first, whatever the machine's own order: 0x1234 becomes 34 12.
    void U16(uint16_t v)
    {
        _bytes.push_back(static_cast<uint8_t>(v));
        _bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            _bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // The conversion keeps the bit pattern, so -1 is stored as FF FF FF FF.
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // Copies exactly the given number of bytes and adds no terminator or length.
    void Bytes(const void* npData, size_t size)
    {
        const uint8_t* p = static_cast<const uint8_t*>(npData);
        _bytes.insert(_bytes.end(), p, p + size);
    }
    void Zeros(size_t size) { _bytes.insert(_bytes.end(), size, 0); }
    // An empty section counts as written. The bytes are cleared even on failure, so one Section
    // can serve the next part of the file, but a failed one cannot be retried.
    bool WriteTo(SerialWriter& writer)
    {
        const bool ok = _bytes.empty() || writer.Write(_bytes.data(), static_cast<DWORD>(_bytes.size()));
        _bytes.clear();
        return ok;
    }

private:
    std::vector<uint8_t> _bytes;
};

bool MayStandInCells(int kind)
{
    return kind == IAObj::kDoor || kind == IAObj::kChest || kind == IAObj::kFallingBridge ||
           kind == IAObj::kBlocker || kind == IAObj::kDangerField || kind == IAObj::kBarrel;
}

} // namespace

// The order of the writes is the file layout, and each list is preceded by its count. The first
// failed write ends the save with false, leaving a partial file for the caller to deal with.
bool Map::Save(SerialWriter& writer)
{
    // Cells that name a missing object or one of a kind that may not stand
    // in cells are shown (the last row's first such cell) and saved as they are.
    std::string problem;
    for (uint32_t r = 0; cells && r < rows; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            // The index sits in bits 4-13, so a cell word of 0x50 names object 5; 0 means the cell
            // names none.
            const uint32_t index = (cells[r][c] & kObjectMask) >> kObjectShift;
            if (index == 0 || (index < objects.count && MayStandInCells(objects.data[index].GetKind())))
                continue;
            char text[200];
            std::snprintf(text, sizeof(text),
                          "Cell [%d, %d] (pos [%d, %d]): Incorrect door/falling bridge/danger field/barrel/chest "
                          "index: %d (Saving anyway)",
                          static_cast<int>(c), static_cast<int>(r), static_cast<int>(c * cellWidth),
                          static_cast<int>(r * cellHeight), static_cast<int>(index));
            problem = text;
            break;
        }
    }
    if (!problem.empty()) {
        // Full screen is left first because the box is an ordinary window. The save waits until
        // the box is closed.
        if (g_pD3DDevice && !g_Windowed)
            ToggleFullscreen();
        MessageBoxA(nullptr, problem.c_str(), "Map error", MB_OK);
    }

    Section s;
    s.Bytes("MAP", 3);
    s.U8(static_cast<uint8_t>(kVersion));
    s.U32(rows);
    s.U32(cols);
    // Height goes before width, matching rows before columns above.
    s.U32(cellHeight);
    s.U32(cellWidth);
    // The header has to be flushed here, since the grid rows below go straight to the writer and
    // would otherwise land before it.
    if (!s.WriteTo(writer))
        return false;

    // A map whose grid was freed still writes the rows its header names.
    std::vector<uint32_t> swapped;
    // Only a missing grid needs this row of zeros; it is then written once for each row.
    const std::vector<uint32_t> zeros(cells ? 0 : cols);
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t* row = cells ? cells[r] : zeros.data();
        if constexpr (std::endian::native == std::endian::big) {
            // The file holds little-endian words. Swapping is done in a copy so that the map's own
            // cells stay usable.
            swapped.assign(row, row + cols);
            for (uint32_t& word : swapped)
                word = __builtin_bswap32(word);
            row = swapped.data();
        }
        if (cols && !writer.Write(row, cols * 4))
            return false;
    }

    s.U32(soundAreas.count);
    for (const SoundArea& area : soundAreas) {
        s.Bytes(area.name, SoundArea::kNameSize);
        // Both branches write the same number of bytes, a flags word and three names, so a reader
        // finds the rectangles at the same place. The sounds further down are written either way.
        if (area.bound) {
            s.U32(0);
            s.Zeros(3 * AmbientInfo::kNameSize);
        } else {
            s.U32(area.ambient.flags);
            s.Bytes(area.ambient.music, AmbientInfo::kNameSize);
            s.Bytes(area.ambient.music2, AmbientInfo::kNameSize);
            s.Bytes(area.ambient.music3, AmbientInfo::kNameSize);
        }
        s.U32(area.rectangles.count);
        for (const MapRect& r : area.rectangles) {
            s.I32(r.x1);
            s.I32(r.y1);
            s.I32(r.x2);
            s.I32(r.y2);
        }
        s.U32(area.ambient.sounds.count);
        for (const AmbientSound& sound : area.ambient.sounds) {
            s.Bytes(sound.file, AmbientSound::kFileSize);
            s.I32(sound.mode);
            s.I32(sound.repeatRange);
        }
    }
    if (!s.WriteTo(writer))
        return false;

    s.U32(spawns.count);
    for (const BeingSpawn& spawn : spawns) {
        s.I32(spawn.respawn.x1);
        s.I32(spawn.respawn.y1);
        s.I32(spawn.respawn.x2);
        s.I32(spawn.respawn.y2);
        s.Bytes(spawn.charType, BeingSpawn::kNameSize);
        s.Bytes(spawn.beingName, BeingSpawn::kNameSize);
        s.U8(spawn.party);
        s.U8(spawn.strategy);
        s.I32(spawn.period);
        s.I32(spawn.percent);
        // The copy of the first point that loading put in front stays out.
        const uint32_t first = (spawn.firstPointCopied && spawn.points.count) ? 1 : 0;
        // The count must match the points that follow: with four points of which the first is the
        // copy, it is 3 and writing starts at index 1. Storing the copy would lengthen the route.
        s.U32(spawn.points.count - first);
        for (uint32_t i = first; i < spawn.points.count; ++i) {
            s.I32(spawn.points.data[i].x);
            s.I32(spawn.points.data[i].y);
        }
    }
    if (!s.WriteTo(writer))
        return false;

    // Entry 0 is not stored, so five objects give a count of 4 and entries 1 to 4. The test keeps
    // an empty list from wrapping 0 - 1 to 4294967295.
    s.U32(objects.count ? objects.count - 1 : 0);
    for (uint32_t i = 1; i < objects.count; ++i) {
        const IAObj& o = objects.data[i];
        s.U32(o.flags);
        s.U32(o.state);
        s.U32(o.extra);
        // Writes the 45 stored bytes of the 46-byte array; the closing zero stays out of the file.
        s.Bytes(o.name, IAObj::kNameSize);
        s.Bytes(o.scriptName, IAObj::kScriptNameSize);
        s.Bytes(o.linkName, IAObj::kNameSize);
        s.U32(o.points.count);
        for (const MapPoint& p : o.points) {
            s.I32(p.x);
            s.I32(p.y);
        }
        s.I32(o.x);
        s.I32(o.y);
        // Unused sound names are written too, so this block is a fixed 4 * 40 = 160 bytes.
        for (const auto& sound : o.sounds)
            s.Bytes(sound, IAObj::kSoundNameSize);
        s.I32(o.lives);
        s.I32(o.defence);
        s.I32(o.trapId);
        // The mark is the last stored field. Graphics parts, tints, dialogue, hover and target
        // state belong to the running game and are not saved.
        s.U16(o.mark);
    }
    if (!s.WriteTo(writer))
        return false;

    s.U32(items.count);
    for (const MapItem& item : items) {
        s.U32(item.flags);
        s.I32(item.x);
        s.I32(item.y);
        s.U8(item.count);
        s.U8(item.generator);
        s.Bytes(item.name, MapItem::kNameSize);
    }
    if (!s.WriteTo(writer))
        return false;

    s.U32(traps.count);
    for (const MapTrap& trap : traps) {
        s.I32(trap.id);
        s.U32(trap.flags);
        s.U16(trap.detection);
        s.U16(trap.removal);
        // No count is written for the values, as their number is fixed by the array.
        for (int32_t value : trap.values)
            s.I32(value);
        s.I32(trap.startX);
        s.I32(trap.startY);
        s.I32(trap.targetX);
        s.I32(trap.targetY);
        s.Bytes(trap.animation, MapTrap::kNameSize);
        s.Bytes(trap.projectile, MapTrap::kNameSize);
        s.Bytes(trap.sound, MapTrap::kNameSize);
        s.I32(trap.last);
    }
    if (!s.WriteTo(writer))
        return false;

    s.U32(polyAreas.count);
    for (const PolyArea* area : polyAreas) {
        static const PolyArea empty;
        // A null entry is saved as a default area instead of being skipped, so the areas after it
        // keep their indices and the count above stays true.
        const PolyArea& a = area ? *area : empty;
        // The point count leads the record, while the points themselves come after the fixed
        // fields.
        s.U32(a.points.count);
        s.I32(a.id);
        s.U32(a.flags);
        s.I32(a.trapId);
        s.I32(a.minX);
        s.I32(a.minY);
        s.I32(a.maxX);
        s.I32(a.maxY);
        s.I32(a.centreX);
        s.I32(a.centreY);
        for (const PolyPoint& p : a.points) {
            s.I32(p.x);
            s.I32(p.y);
            s.U16(p.angle);
        }
    }
    if (!s.WriteTo(writer))
        return false;

    s.U32(scripts.count);
    for (const MapScript& script : scripts) {
        s.Bytes(script.name, MapScript::kNameSize);
        // The length is in 16-bit units, not bytes: a text of 10 units takes 20 bytes after it.
        s.U32(script.text.count);
        for (char16_t unit : script.text)
            s.U16(static_cast<uint16_t>(unit));
    }
    s.U32(0); // the obsolete block stays empty
    return s.WriteTo(writer);
}

// Writes to a temporary file beside the target and renames it at the end, so a failed save leaves
// the earlier map file in place.
bool Map::SaveFile(const char* npFileName)
{
    if (!npFileName || !npFileName[0])
        return false;
    const std::string temporary = std::string(npFileName) + ".tmp";
    BufferedFileWrite file;
    if (!file.Open(temporary.c_str()))
        return false;
    bool ok = Save(file);
    // Close stands first so that it runs even when Save failed; the file must be closed before it
    // is renamed or deleted.
    ok = file.Close() && ok;
    if (ok)
        ok = std::rename(ResolvePath(temporary.c_str()).c_str(), ResolvePath(npFileName).c_str()) == 0;
    // Covers a failed write, close or rename, so no temporary file is meant to stay behind.
    if (!ok)
        DeleteFileA(temporary.c_str());
    return ok;
}
