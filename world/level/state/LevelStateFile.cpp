// Encoding, decoding, capturing and restoring level state files.
#include "world/level/state/LevelStateFile.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>

#include "chargfx/character/CharacterGfx.h"
#include "foundation/Report.h"
#include "foundation/Stream/BufferedFileWrite.h"
#include "foundation/Stream/ByteBuffer.h"
#include "platform/files/Files.h"
#include "scene/Interactive.h"
#include "world/beings/Being.h"
#include "world/beings/blob/BeingBlob.h"
#include "world/beings/gfx/CharacterGfxLink.h"
#include "world/chartypes/CharType.h"
#include "world/inventory/InventoryManager.h"
#include "world/level/Level.h"
#include "world/level/LevelLinks.h"
#include "world/level/events/LevelEvents.h"
#include "world/map/MapGameLink.h"
#include "world/map/MapObject.h"

namespace levelstate {

namespace {

// Items are stored with their type names.
constexpr int kItemWithNames = 1;
// The largest item record EncodeItem can take; it is the size of the stack buffer handed to
// SaveItem.
constexpr size_t kItemBufferSize = 512;
// Capture stores a projectile only if its flags masked with kProjectileKindMask equal this value.
// The ball lightning's 0x230 gives 0x200, so it is not stored.
constexpr uint32_t kStoredProjectileKind = 0x400;
constexpr uint32_t kProjectileKindMask = 0xF00;
constexpr int kShow = 21;
constexpr int kHide = 22;
constexpr int kFinish = -2;
// Apply only logs a warning for a being beyond this limit and still places it there.
constexpr int kPositionLimit = 30000;

// ---- writing

class Out {
public:
    // Keeps a reference and appends to the caller's vector, which must outlive this object.
    // Numbers go out lowest byte first whatever the machine's own order, so U16(0x1234) writes 34
    // 12 in hex.
    explicit Out(std::vector<uint8_t>& bytes) : _bytes(bytes) {}
    void U8(uint8_t v) { _bytes.push_back(v); }
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            U8(uint8_t(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void U64(uint64_t v)
    {
        // The low half goes first, which keeps the whole eight bytes in lowest-first order and
        // matches In::U64.
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
    void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
    void Bytes(const void* npData, size_t size)
    {
        const uint8_t* p = static_cast<const uint8_t*>(npData);
        _bytes.insert(_bytes.end(), p, p + size);
    }
    // A count or size field; false when it does not fit 32 bits.
    bool Count(size_t n)
    {
        if (n > 0xFFFFFFFFu)
            return false;
        U32(uint32_t(n));
        return true;
    }
    bool Block(const std::vector<uint8_t>& block)
    {
        // The size precedes the bytes, so In::Block can check it against the rest of the file
        // before it copies anything.
        if (!Count(block.size()))
            return false;
        Bytes(block.data(), block.size());
        return true;
    }

private:
    std::vector<uint8_t>& _bytes;
};

// ---- reading

class In {
public:
    // Reads from the caller's bytes without copying them, so they must stay alive during the read.
    // The first failure is sticky: every later read takes nothing and the number readers answer 0.
    // That is why Decode can read a run of fields and test Failed() once afterwards.
    In(const uint8_t* data, size_t size) : _data(data), _size(size) {}

    size_t Left() const { return _size - _pos; }
    bool Failed() const { return _failed; }
    const std::string& Error() const { return _error; }

    // Fails the read (keeping the first fault) and answers false.
    bool Fail(const std::string& why)
    {
        // Later faults are mostly results of the first one, so only the first text is kept.
        if (!_failed)
            _error = why;
        _failed = true;
        return false;
    }
    void Section(const char* npName) { _section = npName; }

    bool Take(void* npOut, size_t n)
    {
        if (_failed)
            return false;
        // The position never passes the size, so Left() cannot wrap, and a read that does not fit
        // leaves the position where it was.
        if (n > Left())
            return Fail(std::string("the file ends inside ") + _section);
        // An empty vector may hand over a null pointer, which memcpy must not get even for a
        // length of 0.
        if (n)
            std::memcpy(npOut, _data + _pos, n);
        _pos += n;
        return true;
    }
    uint8_t U8()
    {
        uint8_t v = 0;
        Take(&v, 1);
        return v;
    }
    uint16_t U16()
    {
        uint8_t b[2] = {};
        Take(b, 2);
        return uint16_t(b[0] | b[1] << 8);
    }
    uint32_t U32()
    {
        uint8_t b[4] = {};
        Take(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    int32_t I32() { return int32_t(U32()); }
    uint64_t U64()
    {
        // The low half is read in its own statement because the operands of | have no fixed order
        // of evaluation.
        const uint64_t low = U32();
        return low | uint64_t(U32()) << 32;
    }
    float F32() { return std::bit_cast<float>(U32()); }

    // A count of entries of at least `minimum` bytes each that the bytes
    // left can hold.
    uint32_t Count(size_t minimum)
    {
        const uint32_t n = U32();
        // Dividing the bytes left avoids an overflow in n * minimum. It also bounds the resize
        // that follows: with 100 bytes left and entries of at least 18, a count of 5 passes and 6
        // fails.
        if (!_failed && minimum && n > Left() / minimum) {
            Fail(std::string("a count in ") + _section + " is larger than the file");
            return 0;
        }
        return _failed ? 0 : n;
    }
    // A 32-bit size and that many bytes.
    bool Block(std::vector<uint8_t>& out)
    {
        const uint32_t n = U32();
        if (_failed)
            return false;
        if (n > Left())
            return Fail(std::string("a size in ") + _section + " is larger than the file");
        out.assign(_data + _pos, _data + _pos + n);
        _pos += n;
        return true;
    }
    // A zero-ended text of at most `maximum` characters.
    bool Text(std::string& out, size_t maximum)
    {
        if (_failed)
            return false;
        // One more than the maximum is searched, to make room for the closing zero, but never
        // beyond the end of the data.
        const size_t limit = std::min(Left(), maximum + 1);
        const void* zero = std::memchr(_data + _pos, 0, limit);
        if (!zero)
            return Fail(std::string("a name in ") + _section + " is too long or cut short");
        const size_t n = size_t(static_cast<const uint8_t*>(zero) - (_data + _pos));
        out.assign(reinterpret_cast<const char*>(_data + _pos), n);
        // The closing zero is consumed too, so the next read starts behind it.
        _pos += n + 1;
        return true;
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _pos = 0;
    bool _failed = false;
    std::string _error;
    const char* _section = "the header";
};

void ReportLine(const char* npFormat, const char* npText)
{
    // The format must take exactly one text. A longer result is cut to the buffer.
    char line[600];
    std::snprintf(line, sizeof line, npFormat, npText);
    Report(line);
}

// Null when there is no game link, no being links or no manager in them; EncodeItem and DecodeItem
// both take that null and answer false.
InventoryManager* GetInventoryManager()
{
    LevelGameLink* link = Level::GetGameLink();
    const BeingLinks* links = link ? link->GetBeingLinks() : nullptr;
    return links ? links->inventory : nullptr;
}

bool EncodeItem(const InventoryManager* manager, const ItemRecord& item, std::vector<uint8_t>& out)
{
    if (!manager)
        return false;
    uint8_t buffer[kItemBufferSize];
    size_t position = 0;
    if (!manager->SaveItem(buffer, sizeof buffer, &position, item, kItemWithNames))
        return false;
    // SaveItem moves the position to the end of what it wrote, so only the used part of the buffer
    // is kept.
    out.assign(buffer, buffer + position);
    return true;
}

// An item record as it was stored; false when it cannot be rebuilt (the
// item then empty).
bool DecodeItem(const InventoryManager* manager, const std::vector<uint8_t>& bytes, ItemRecord& item)
{
    item.MakeEmpty();
    size_t length = 0;
    // The item must use up exactly the stored bytes. A record with bytes left over counts as
    // unreadable, just like one that fails to load.
    if (!manager || !manager->LoadItem(bytes.data(), bytes.size(), item, kItemWithNames, &length) ||
        length != bytes.size()) {
        item.MakeEmpty();
        return false;
    }
    return true;
}

// Null for a being without graphics, and for one whose graphics are not a CharacterGfxLink.
CharacterGfx* CharacterOf(Being& being)
{
    auto* link = dynamic_cast<CharacterGfxLink*>(being.gfx.get());
    return link ? &link->Character() : nullptr;
}

// Gives the command, lets the part act on it in one update and then sends kFinish, so that Apply
// leaves each part already shown or hidden.
void RunCommand(Interactive* part, int command)
{
    part->DoCommand(command, 0, 0);
    part->Update();
    part->DoCommand(kFinish, 0, 0);
}

} // namespace

// The base "forest" gives "Level_forest.sta"; a null base gives "Level_.sta".
std::string FileName(const char* npGraphicsBase)
{
    return std::string("Level_") + (npGraphicsBase ? npGraphicsBase : "") + ".sta";
}

// The order and width of the fields are the file format, and Decode reads them in the same order,
// so a change here needs the same change there. On false the vector may hold a part of the file
// and must not be written out.
bool Encode(const LevelState& state, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    Out out(bytes);
    out.U16(state.version);
    if (!out.Count(state.objects.size()))
        return false;
    for (const ObjectState& o : state.objects) {
        out.U32(o.state);
        out.U32(o.extra);
        out.I32(o.lives);
        out.U16(o.mark);
        // Dialogue variables exist from version 1 on; a state of version 0 is written without
        // them.
        if (state.version >= 1 && !out.Block(o.vars))
            return false;
    }
    if (!out.Count(state.traps.size()))
        return false;
    for (uint32_t flags : state.traps)
        out.U32(flags);
    if (!out.Count(state.areas.size()))
        return false;
    for (const AreaState& a : state.areas) {
        // The point count stands in front of the area's own fields, while the points themselves
        // come after them.
        if (!out.Count(a.points.size()))
            return false;
        out.I32(a.id);
        out.U32(a.flags);
        out.I32(a.trapId);
        out.I32(a.minX);
        out.I32(a.minY);
        out.I32(a.maxX);
        out.I32(a.maxY);
        out.I32(a.centreX);
        out.I32(a.centreY);
        for (const AreaPoint& p : a.points) {
            out.U16(p.angle);
            out.I32(p.x);
            out.I32(p.y);
        }
    }
    if (!out.Count(state.spawnTimes.size()))
        return false;
    for (int64_t t : state.spawnTimes)
        out.U64(uint64_t(t));
    out.U64(state.projectileSerial);
    out.U64(state.groundItemSerial);
    if (!out.Count(state.beings.size()))
        return false;
    for (const BeingState& b : state.beings) {
        // An empty slot takes just this byte, so a being's place in the list is its slot number.
        out.U8(b.present ? 1 : 0);
        if (!b.present)
            continue;
        if (!out.Block(b.blob))
            return false;
        // The file has no field for hasGfx. A being without graphics gets the position 0:0 and a
        // status of zeros, which keeps the record's layout the same.
        out.I32(b.hasGfx ? b.x : 0);
        out.I32(b.hasGfx ? b.y : 0);
        out.U32(b.statusFlags);
        out.U32(kStatusSize);
        if (b.hasGfx)
            out.Bytes(b.status, kStatusSize);
        else
            for (uint32_t i = 0; i < kStatusSize; ++i)
                out.U8(0);
    }
    if (!out.Count(state.items.size()))
        return false;
    for (const GroundItemState& g : state.items) {
        out.I32(g.x);
        out.I32(g.y);
        out.I32(g.container);
        out.U64(g.uniqueId);
        out.I32(g.hiddenThreshold);
        out.I32(g.value);
        if (!out.Block(g.item))
            return false;
    }
    if (!out.Count(state.projectiles.size()))
        return false;
    for (const ProjectileState& p : state.projectiles) {
        out.U8(p.stored ? 1 : 0);
        if (!p.stored)
            continue;
        // The name is stored zero-ended, so a zero inside it would cut it short on reading and
        // shift the fields behind it.
        if (p.fileName.size() > kMaxProjectileName || p.fileName.find('\0') != std::string::npos)
            return false;
        out.Bytes(p.fileName.c_str(), p.fileName.size() + 1);
        out.F32(p.x);
        out.F32(p.y);
        out.F32(p.vx);
        out.F32(p.vy);
        out.U32(p.flags);
        out.U64(p.serial);
        out.U64(uint64_t(p.time));
        out.I32(p.target);
        out.I32(p.shooter);
        out.I32(p.hit);
        out.I32(p.startX);
        out.I32(p.startY);
        out.I32(p.squaredRange);
        if (!out.Block(p.item))
            return false;
        out.I32(p.spellId);
        out.I32(p.value1);
        out.I32(p.value2);
        out.I32(p.value3);
        out.I32(p.endTime);
    }
    if (!out.Count(state.events.size()))
        return false;
    for (const std::vector<uint8_t>& e : state.events) {
        // Each event record begins with its own size, which is the only thing that separates
        // records in the file. It therefore has to agree with the vector's length.
        if (e.size() < size_t(levelevent::kHeaderSize) || size_t(levelevent::GetSize(e.data())) != e.size())
            return false;
        out.Bytes(e.data(), e.size());
    }
    // The file holds no separate byte count for the mask, only width and height. The product is
    // taken in 64 bits so that it cannot overflow.
    if (uint64_t(state.maskWidth) * state.maskHeight != state.mask.size())
        return false;
    out.U32(state.maskWidth);
    out.U32(state.maskHeight);
    out.Bytes(state.mask.data(), state.mask.size());
    return true;
}

// Rebuilds a state from untrusted lengths: each count or size is compared with the bytes left
// before memory is taken for it. On false the state may be partly filled, and npError, if given,
// gets the first fault. It does not compare the state with a level; CheckFit does that.
bool Decode(const uint8_t* npData, size_t size, LevelState& state, std::string* npError)
{
    state = LevelState();
    // Null data is read as an empty file and fails in the header.
    In in(npData ? npData : reinterpret_cast<const uint8_t*>(""), npData ? size : 0);
    auto fail = [&](const std::string& why) {
        in.Fail(why);
        if (npError)
            *npError = in.Error();
        return false;
    };
    auto finish = [&]() {
        if (in.Failed()) {
            if (npError)
                *npError = in.Error();
            return false;
        }
        return true;
    };

    in.Section("the header");
    state.version = in.U16();
    if (!in.Failed() && state.version > kVersion)
        return fail("version " + std::to_string(state.version) + " is newer than this program reads");

    in.Section("the map objects");
    // The smallest object is 4 + 4 + 4 + 2 = 14 bytes, plus 4 for the size of its variables from
    // version 1 on.
    const uint32_t objects = in.Count(state.version >= 1 ? 18 : 14);
    state.objects.resize(objects);
    for (ObjectState& o : state.objects) {
        o.state = in.U32();
        o.extra = in.U32();
        o.lives = in.I32();
        o.mark = in.U16();
        if (state.version >= 1)
            in.Block(o.vars);
    }

    in.Section("the traps");
    state.traps.resize(in.Count(4));
    for (uint32_t& flags : state.traps)
        flags = in.U32();

    in.Section("the polygon areas");
    // 40 bytes are the point count and nine 32-bit fields, that is, an area without points.
    state.areas.resize(in.Count(40));
    for (AreaState& a : state.areas) {
        const uint32_t points = in.U32();
        a.id = in.I32();
        a.flags = in.U32();
        a.trapId = in.I32();
        a.minX = in.I32();
        a.minY = in.I32();
        a.maxX = in.I32();
        a.maxY = in.I32();
        a.centreX = in.I32();
        a.centreY = in.I32();
        if (in.Failed())
            break;
        // A point takes 2 + 4 + 4 = 10 bytes. The count was read before the area's fields, so it
        // can only be compared with the bytes left once those are read.
        if (points > in.Left() / 10)
            return fail("a point count in the polygon areas is larger than the file");
        a.points.resize(points);
        for (AreaPoint& p : a.points) {
            p.angle = in.U16();
            p.x = in.I32();
            p.y = in.I32();
        }
    }

    in.Section("the spawn times");
    state.spawnTimes.resize(in.Count(8));
    for (int64_t& t : state.spawnTimes)
        t = int64_t(in.U64());

    in.Section("the counters");
    state.projectileSerial = in.U64();
    state.groundItemSerial = in.U64();

    in.Section("the beings");
    const uint32_t slots = in.U32();
    // Slots are stored by position, so a file made for another number of slots cannot be matched
    // to this level's.
    if (!in.Failed() && slots != kBeingSlots)
        return fail("ERROR when loading level state: Max. number of beings is incorrect");
    state.beings.resize(in.Failed() ? 0 : kBeingSlots);
    for (BeingState& b : state.beings) {
        const uint8_t present = in.U8();
        if (in.Failed())
            break;
        if (present > 1)
            return fail("a being's presence byte is neither 0 nor 1");
        b.present = present == 1;
        if (!b.present)
            continue;
        in.Block(b.blob);
        b.x = in.I32();
        b.y = in.I32();
        b.statusFlags = in.U32();
        const uint32_t statusSize = in.U32();
        if (!in.Failed() && statusSize != kStatusSize)
            return fail("ERROR when loading level state: Stored CharGfxStatus size is incorrect");
        in.Take(b.status, kStatusSize);
        // Set for each present being, since the file does not say which ones had graphics when
        // they were captured.
        b.hasGfx = true;
    }

    in.Section("the ground items");
    state.items.resize(in.Count(36));
    for (GroundItemState& g : state.items) {
        g.x = in.I32();
        g.y = in.I32();
        g.container = in.I32();
        g.uniqueId = in.U64();
        g.hiddenThreshold = in.I32();
        g.value = in.I32();
        in.Block(g.item);
    }

    in.Section("the projectiles");
    // A projectile that was not stored takes a single byte, so 1 is the smallest entry.
    state.projectiles.resize(in.Count(1));
    for (ProjectileState& p : state.projectiles) {
        const uint8_t stored = in.U8();
        if (in.Failed())
            break;
        if (stored > 1)
            return fail("a projectile's stored byte is neither 0 nor 1");
        p.stored = stored == 1;
        if (!p.stored)
            continue;
        in.Text(p.fileName, kMaxProjectileName);
        // Apply copies the name into the projectile's fixed array, so it must leave room there for
        // the closing zero.
        if (!in.Failed() && p.fileName.size() >= size_t(Projectile::kNameSize))
            return fail("the projectile file name \"" + p.fileName + "\" is too long");
        p.x = in.F32();
        p.y = in.F32();
        p.vx = in.F32();
        p.vy = in.F32();
        p.flags = in.U32();
        p.serial = in.U64();
        p.time = int64_t(in.U64());
        p.target = in.I32();
        p.shooter = in.I32();
        p.hit = in.I32();
        p.startX = in.I32();
        p.startY = in.I32();
        p.squaredRange = in.I32();
        in.Block(p.item);
        p.spellId = in.I32();
        p.value1 = in.I32();
        p.value2 = in.I32();
        p.value3 = in.I32();
        p.endTime = in.I32();
    }

    in.Section("the events");
    state.events.resize(in.Count(size_t(levelevent::kHeaderSize)));
    for (std::vector<uint8_t>& e : state.events) {
        uint8_t sizeField[4] = {};
        if (!in.Take(sizeField, 4))
            break;
        const int32_t total = levelevent::GetI32(sizeField);
        // The size counts its own four bytes. Too small and negative values are refused first,
        // before the value is cast to an unsigned type and compared with the bytes left.
        if (total < levelevent::kHeaderSize || size_t(total) - 4 > in.Left())
            return fail("an event's size does not match the file");
        e.resize(size_t(total));
        // The size field was already taken from the input but belongs to the record, so it is put
        // back in front of the rest.
        std::memcpy(e.data(), sizeField, 4);
        in.Take(e.data() + 4, size_t(total) - 4);
        const char* why = nullptr;
        if (!levelevent::Check(e.data(), e.size(), &why))
            return fail(std::string("an event record is bad: ") + why);
    }

    in.Section("the level-map mask");
    state.maskWidth = in.U32();
    state.maskHeight = in.U32();
    if (!in.Failed()) {
        const uint64_t cells = uint64_t(state.maskWidth) * state.maskHeight;
        if (cells > in.Left())
            return fail("the level-map mask is larger than the file");
        state.mask.resize(size_t(cells));
        in.Take(state.mask.data(), state.mask.size());
    }
    // A file longer than its contents is refused as well, since that means the fields were not
    // read as they were written.
    if (!in.Failed() && in.Left() != 0)
        return fail("bytes follow the level-map mask");
    return finish();
}

// Copies the level into a state without changing the level. It answers false when dialogue
// variables, a being or an item cannot be saved, and the state is then incomplete.
bool Capture(Level& level, int flags, LevelState& state)
{
    state = LevelState();
    if (Map* map = level.map) {
        state.objects.resize(map->objects.count);
        for (uint32_t i = 0; i < map->objects.count; ++i) {
            const IAObj& object = map->objects.data[i];
            ObjectState& o = state.objects[i];
            o.state = object.state;
            o.extra = object.extra;
            o.lives = object.lives;
            o.mark = object.mark;
            // Objects without a dialogue keep an empty block, which Apply skips.
            if (object.dialogue) {
                const int size = object.dialogue->GetVarsSaveSize();
                if (size < 0)
                    return false;
                o.vars.resize(size_t(size));
                if (!object.dialogue->SaveVars(o.vars.data(), o.vars.size()))
                    return false;
            }
        }
        for (const MapTrap& trap : map->traps)
            state.traps.push_back(trap.flags);
        for (PolyArea* area : map->polyAreas) {
            if (!area)
                continue;
            AreaState a;
            a.id = area->id;
            a.flags = area->flags;
            a.trapId = area->trapId;
            a.minX = area->minX;
            a.minY = area->minY;
            a.maxX = area->maxX;
            a.maxY = area->maxY;
            a.centreX = area->centreX;
            a.centreY = area->centreY;
            for (const PolyPoint& p : area->points)
                a.points.push_back({p.angle, p.x, p.y});
            state.areas.push_back(std::move(a));
        }
        for (const BeingSpawn& spawn : map->spawns)
            state.spawnTimes.push_back(spawn.nextSpawn);
    }
    state.projectileSerial = level.projectileSerial;
    state.groundItemSerial = level.groundItemSerial;

    state.beings.resize(kBeingSlots);
    for (uint32_t slot = 0; slot < kBeingSlots; ++slot) {
        Being* being = level.beings[slot];
        BeingState& b = state.beings[slot];
        if (!being)
            continue;
        // Living beings led by a player's slot are left out when the flag asks for it, and their
        // slots stay empty. Dead ones are still stored.
        if ((flags & kLeaveOutParty) && being->IsAlive() && being->partyLeader < Level::kPlayerSlots)
            continue;
        ByteBuffer blob;
        if (!WriteBeingBlob(*being, 0, blob))
            return false;
        b.present = true;
        b.blob.assign(blob.GetData(), blob.GetData() + blob.GetSize());
        if (being->gfx) {
            b.hasGfx = true;
            being->gfx->GetBasePos(&b.x, &b.y);
            CharacterGfx* character = CharacterOf(*being);
            // A status that cannot be read is stored as zeros, so that the being itself is not
            // lost.
            if (!character || !character->GetStatus(kStatusFlags, b.status, kStatusSize))
                std::memset(b.status, 0, kStatusSize);
        }
    }

    const InventoryManager* manager = GetInventoryManager();
    for (const ItemOnGround& ground : level.groundItems) {
        GroundItemState g;
        g.x = ground.x;
        g.y = ground.y;
        g.container = ground.container;
        g.uniqueId = ground.uniqueId;
        g.hiddenThreshold = ground.hiddenThreshold;
        g.value = ground.value;
        if (!EncodeItem(manager, ground.item, g.item))
            return false;
        state.items.push_back(std::move(g));
    }

    for (const Projectile& projectile : level.projectiles) {
        ProjectileState p;
        // The other projectiles still get an entry, holding only the mark that they are not
        // stored.
        p.stored = (projectile.flags & kProjectileKindMask) == kStoredProjectileKind;
        if (p.stored) {
            // The length is bounded by the array, so a name that fills it completely is not read
            // past its end.
            p.fileName.assign(projectile.fileName, strnlen(projectile.fileName, sizeof projectile.fileName));
            p.x = projectile.x;
            p.y = projectile.y;
            p.vx = projectile.vx;
            p.vy = projectile.vy;
            p.flags = projectile.flags;
            p.serial = projectile.serial;
            p.time = projectile.time;
            p.target = projectile.target;
            p.shooter = projectile.shooter;
            p.hit = projectile.hit;
            p.startX = projectile.startX;
            p.startY = projectile.startY;
            p.squaredRange = projectile.squaredRange;
            if (!EncodeItem(manager, projectile.item, p.item))
                return false;
            p.spellId = projectile.spellId;
            p.value1 = projectile.value1;
            p.value2 = projectile.value2;
            p.value3 = projectile.value3;
            p.endTime = projectile.endTime;
        }
        state.projectiles.push_back(std::move(p));
    }

    // An event due never is stored due at 0: read back, it runs at the
    // first event pass, which is how a graphics-group choice (an event that
    // keeps itself due never) is made again in the level's new scene. The
    // file's own values are read and written as they are, so a due time of
    // never that a file holds stays never there.
    for (const uint8_t* record : level.events) {
        const int32_t size = levelevent::GetSize(record);
        std::vector<uint8_t>& stored = state.events.emplace_back(record, record + size);
        if (levelevent::GetDue(stored.data()) == levelevent::kNever)
            levelevent::SetDue(stored.data(), 0);
    }

    // Without a mask the width and height stay 0 and the mask empty, which satisfies Encode's
    // product check.
    if (level.mask && level.maskWidth > 0 && level.maskHeight > 0) {
        state.maskWidth = uint32_t(level.maskWidth);
        state.maskHeight = uint32_t(level.maskHeight);
        state.mask.assign(level.mask, level.mask + size_t(level.maskWidth) * size_t(level.maskHeight));
    }
    return true;
}

// Collects what CheckFit compares from a map and mask sizes alone, so no Level is needed. A null
// map gives counts of its own defaults and no bounds.
LevelFit FitOf(const Map* npMap, bool hasScene, uint32_t maskWidth, uint32_t maskHeight)
{
    LevelFit fit;
    if (npMap) {
        fit.hasMap = true;
        fit.objects = npMap->objects.count;
        fit.traps = npMap->traps.count;
        // A map without cells sets no bounds.
        if (npMap->cols != 0 && npMap->rows != 0) {
            // Cells times cell size: 100 columns of 40 give a width of 4000. The cast comes first
            // so that the product is taken in 64 bits.
            fit.width = int64_t(npMap->cols) * npMap->cellWidth;
            fit.height = int64_t(npMap->rows) * npMap->cellHeight;
        }
    }
    // Loading a scene makes the mask (of 0 x 0 cells for an empty scene).
    fit.hasScene = fit.hasMask = hasScene;
    if (hasScene) {
        fit.maskWidth = maskWidth;
        fit.maskHeight = maskHeight;
    }
    return fit;
}

LevelFit FitOf(const Level& level)
{
    LevelFit fit = FitOf(level.map, level.scene != nullptr, 0, 0);
    // The level's real mask replaces the assumption that a scene implies one, so a level without a
    // mask accepts any stored dimensions.
    fit.hasMask = level.mask != nullptr;
    fit.maskWidth = fit.hasMask ? uint32_t(level.maskWidth) : 0;
    fit.maskHeight = fit.hasMask ? uint32_t(level.maskHeight) : 0;
    return fit;
}

// Changes nothing in a level, so it can run before anything is restored. The comparisons of
// numbers come first and the costly trials of beings and graphics last. The first mismatch ends
// the check, with its text in npWhy if that is given.
bool CheckFit(const LevelState& state, const LevelFit& fit, const char* npLevel, std::string* npWhy,
              std::set<std::string>* npMadeProjectiles)
{
    const char* levelName = npLevel ? npLevel : "";
    char line[600];
    const auto fail = [&](const char* npText) {
        if (npWhy)
            *npWhy = npText;
        return false;
    };
    if (state.objects.size() != fit.objects) {
        std::snprintf(line, sizeof line,
                      "ERROR when loading level state: Number of IAObjs doesn't match (level: %.300s)", levelName);
        return fail(line);
    }
    if (state.traps.size() != fit.traps)
        return fail("Error when loading level state: Number of traps doesn't match");
    if (!fit.hasMap && !state.areas.empty()) {
        std::snprintf(line, sizeof line,
                      "ERROR when loading level state: polygon areas for a level without a map (level: %.300s)",
                      levelName);
        return fail(line);
    }
    // A being stands inside the level's map.
    if (fit.width > 0 && fit.height > 0) {
        for (uint32_t slot = 0; slot < state.beings.size(); ++slot) {
            const BeingState& b = state.beings[slot];
            // The far edges count as inside: in a level 4000 wide, x = 4000 passes and 4001 fails.
            if (b.present && (b.x < 0 || b.x > fit.width || b.y < 0 || b.y > fit.height)) {
                std::snprintf(line, sizeof line,
                              "ERROR when loading level state: the being of slot %u stands outside the level "
                              "(%d:%d; level: %.100s)",
                              slot, b.x, b.y, levelName);
                return fail(line);
            }
        }
    }
    const bool maskStored = state.maskWidth != 0 && state.maskHeight != 0;
    // Sizes are compared only when both sides have a mask. If the level has none, Apply makes one
    // of the stored size.
    if (maskStored && fit.hasMask &&
        (fit.maskWidth != state.maskWidth || fit.maskHeight != state.maskHeight)) {
        std::snprintf(line, sizeof line,
                      "ERROR LOADING LEVEL STATE: Stored level dimensions don't match the ones in the Graphics "
                      "directory (%.300s)",
                      levelName);
        return fail(line);
    }
    // Each being is one the level would make.
    LevelGameLink* link = Level::GetGameLink();
    const BeingLinks* links = link ? link->GetBeingLinks() : nullptr;
    for (uint32_t slot = 0; slot < state.beings.size(); ++slot) {
        const BeingState& b = state.beings[slot];
        // Without being links no blob can be checked, so a state with any present being is
        // refused.
        if (b.present && (!links || !CheckBeingBlob(*links, b.blob.data(), b.blob.size()))) {
            std::snprintf(line, sizeof line, "ERROR when loading level state: the being of slot %u cannot be made",
                          slot);
            return fail(line);
        }
    }
    // Each stored projectile's graphics, in a level with a scene (each file
    // tried once).
    if (fit.hasScene) {
        std::set<std::string> own;
        // A caller that checks several states can pass one set to all the calls, and a file that
        // was made once is not tried again. Without it a local set serves this call alone.
        std::set<std::string>& made = npMadeProjectiles ? *npMadeProjectiles : own;
        for (const ProjectileState& p : state.projectiles) {
            if (!p.stored || made.count(p.fileName))
                continue;
            if (!Level::CanMakeProjectileGfx(p.fileName.c_str())) {
                std::snprintf(line, sizeof line,
                              "ERROR when loading level state: the projectile \"%.300s\" cannot be made",
                              p.fileName.c_str());
                return fail(line);
            }
            made.insert(p.fileName);
        }
    }
    return true;
}

// Restores in the order map, counters, beings, ground items, projectiles, events, mask. A false
// after the check, for example when memory runs out, leaves the level partly restored.
bool Apply(Level& level, const LevelState& state)
{
    Map* map = level.map;
    LevelGameLink* link = Level::GetGameLink();

    // Everything that must match the level is checked before it changes.
    std::string why;
    // The loops below index the state's objects and traps by the map's counts and copy the mask by
    // the stored size. This check is what makes those sizes agree.
    if (!CheckFit(state, FitOf(level), level.graphicsBase, &why)) {
        Report(why.c_str());
        return false;
    }
    const uint32_t objectCount = map ? map->objects.count : 0;
    const uint32_t trapCount = map ? map->traps.count : 0;
    const bool maskStored = state.maskWidth != 0 && state.maskHeight != 0;

    // Map objects.
    for (uint32_t i = 0; i < objectCount; ++i) {
        IAObj& object = map->objects.data[i];
        const ObjectState& o = state.objects[i];
        object.state = o.state;
        object.extra = o.extra;
        object.lives = o.lives;
        object.mark = o.mark;
        // The parts follow the restored state, so this has to come after object.state is set.
        for (Interactive* part : object.parts)
            if (part)
                RunCommand(part, (object.state & IAObj::kOpen) ? kShow : kHide);
        // An empty block, as in a file of version 0, leaves the dialogue's variables as they are.
        if (!o.vars.empty() && object.dialogue)
            object.dialogue->LoadVars(o.vars.data(), o.vars.size());
    }
    for (uint32_t i = 0; i < trapCount; ++i)
        map->traps.data[i].flags = state.traps[i];

    if (map) {
        // The stored areas replace the map's own rather than being added to them.
        map->FreePolyAreas();
        for (const AreaState& a : state.areas) {
            PolyArea* area = new (std::nothrow) PolyArea;
            // Room for all the points is made here, so the loop below can write to data directly
            // and raise count itself. Until AppendPolyArea succeeds the area belongs to this
            // method and is deleted on failure.
            if (!area || !area->points.Grow(uint32_t(a.points.size()))) {
                delete area;
                Report("ERROR when loading level state: out of memory for the polygon areas");
                return false;
            }
            area->id = a.id;
            area->flags = a.flags;
            area->trapId = a.trapId;
            area->minX = a.minX;
            area->minY = a.minY;
            area->maxX = a.maxX;
            area->maxY = a.maxY;
            area->centreX = a.centreX;
            area->centreY = a.centreY;
            for (const AreaPoint& p : a.points)
                area->points.data[area->points.count++] = {p.x, p.y, p.angle};
            if (!map->AppendPolyArea(area)) {
                delete area;
                Report("ERROR when loading level state: out of memory for the polygon areas");
                return false;
            }
        }
        // Every spawn is first scheduled afresh, then the stored times are laid over as far as
        // they reach. With 3 stored times and 5 spawns, the last two keep the fresh schedule.
        for (uint32_t e = 0; e < map->spawns.count; ++e)
            map->ScheduleRespawn(e);
        for (size_t e = 0; e < state.spawnTimes.size() && e < map->spawns.count; ++e)
            map->spawns.data[e].nextSpawn = state.spawnTimes[e];
    }

    level.projectileSerial = state.projectileSerial;
    level.groundItemSerial = state.groundItemSerial;

    // Beings.
    for (uint32_t slot = 0; slot < state.beings.size(); ++slot) {
        const BeingState& b = state.beings[slot];
        if (!b.present)
            continue;
        // The being must land in its stored slot, because other records refer to slots by number.
        if (level.AddBeing(nullptr, false, int(slot), b.blob.data(), b.blob.size()) != int(slot) ||
            !level.beings[slot]) {
            char line[120];
            std::snprintf(line, sizeof line, "ERROR when loading level state: the being of slot %u cannot be made",
                          slot);
            Report(line);
            return false;
        }
        Being& being = *level.beings[slot];
        // A being made without graphics has nowhere to put the status and position, so both are
        // dropped.
        if (!being.gfx)
            continue;
        if (CharacterGfx* character = CharacterOf(being))
            character->SetStatus(b.statusFlags, b.status, kStatusSize);
        if (b.x < 0 || b.x > kPositionLimit || b.y < 0 || b.y > kPositionLimit) {
            char line[200];
            std::snprintf(line, sizeof line, "WARNING: LoadLevel ... being[%u]->SetPosition (%d:%d)...CharType: %s",
                          slot, b.x, b.y, being.charType ? being.charType->GetName() : "");
            ErrorLog::WriteLine(line);
        }
        being.gfx->SetPosition(b.x, b.y);
    }

    // Ground items.
    const InventoryManager* manager = GetInventoryManager();
    for (const GroundItemState& g : state.items) {
        ItemRecord item;
        // An unreadable ground item is logged and skipped; the rest of the level is still
        // restored.
        if (!DecodeItem(manager, g.item, item)) {
            ErrorLog::WriteLine("ERROR: LoadLevel: invman->LoadItem() failed");
            continue;
        }
        if (link)
            link->AddGroundItem(level.slot, g.x, g.y, g.container, item, g.hiddenThreshold,
                                int32_t(uint32_t(g.uniqueId)), int32_t(uint32_t(g.uniqueId >> 32)), g.value, 0);
    }

    // Projectiles.
    for (const ProjectileState& p : state.projectiles) {
        if (!p.stored)
            continue;
        Interactive* gfx = nullptr;
        char baseName[Projectile::kNameSize] = {};
        if (level.scene) {
            gfx = level.CreateProjectileGfx(p.fileName.c_str(), int(p.x), int(p.y), 0, nullptr, baseName);
            if (!gfx) {
                ReportLine("ERROR when loading level state: the projectile \"%s\" cannot be made", p.fileName.c_str());
                return false;
            }
        } else {
            // Without a scene no graphics are made, so the base name is cut here by the same rule
            // as in MakeProjectileGfx: "arrow_r.pro" gives "arrow".
            const size_t bar = p.fileName.rfind('_');
            std::snprintf(baseName, sizeof baseName, "%s",
                          p.fileName.substr(0, bar == std::string::npos ? p.fileName.size() : bar).c_str());
        }
        if (!level.projectiles.InsertRange(level.projectiles.count, 1)) {
            delete gfx;
            Report("ERROR when loading level state: out of memory for the projectiles");
            return false;
        }
        Projectile& r = level.projectiles.data[level.projectiles.count - 1];
        // Starts from the defaults because the file does not hold every field; pointBlankTarget
        // and networkBytes, for example, keep their default values.
        r = Projectile();
        std::snprintf(r.fileName, sizeof r.fileName, "%s", p.fileName.c_str());
        std::memcpy(r.baseName, baseName, sizeof baseName);
        r.gfx = gfx;
        r.x = p.x;
        r.y = p.y;
        r.vx = p.vx;
        r.vy = p.vy;
        r.flags = p.flags;
        r.serial = p.serial;
        r.time = p.time;
        r.target = p.target;
        r.shooter = p.shooter;
        r.hit = p.hit;
        r.startX = p.startX;
        r.startY = p.startY;
        r.squaredRange = p.squaredRange;
        if (!DecodeItem(manager, p.item, r.item))
            r.item.MakeEmpty();
        r.spellId = p.spellId;
        r.value1 = p.value1;
        r.value2 = p.value2;
        r.value3 = p.value3;
        r.endTime = p.endTime;
    }

    // Events.
    for (const std::vector<uint8_t>& e : state.events) {
        // The level gets its own copy of the record, so the events do not depend on the state,
        // which the caller may discard.
        uint8_t* record = new (std::nothrow) uint8_t[e.size()];
        if (!record) {
            Report("ERROR when loading level state: out of memory for the events");
            return false;
        }
        std::memcpy(record, e.data(), e.size());
        if (!level.AddEvent(record)) {
            Report("ERROR when loading level state: an event was refused");
            return false;
        }
    }

    // The level-map mask.
    if (maskStored) {
        // A mask that already exists has the stored size, as CheckFit compared the two, so the
        // copy below fits it. A new one takes its dimensions from the state.
        if (!level.mask) {
            level.mask = new (std::nothrow) uint8_t[state.mask.size()];
            if (!level.mask) {
                Report("Error while allocating memory for levelmap mask.");
                return false;
            }
            level.maskWidth = int32_t(state.maskWidth);
            level.maskHeight = int32_t(state.maskHeight);
        }
        std::memcpy(level.mask, state.mask.data(), state.mask.size());
    }
    return true;
}

// Writes to a ".tmp" file beside the target and renames it only after a complete write and close.
// A write that fails midway therefore leaves an earlier file under the real name as it was.
bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (path.empty())
        return false;
    const std::string temporary = path + ".tmp";
    BufferedFileWrite file;
    if (!file.Open(temporary.c_str()))
        return false;
    bool ok = bytes.empty() || file.Write(bytes.data(), DWORD(bytes.size()));
    // Close comes first in the expression so that it runs even after a failed write, and its own
    // failure counts too.
    ok = file.Close() && ok;
    if (ok)
        ok = std::rename(ResolvePath(temporary.c_str()).c_str(), ResolvePath(path.c_str()).c_str()) == 0;
    // Removes the unfinished or unrenamed temporary file.
    if (!ok)
        DeleteFileA(temporary.c_str());
    return ok;
}

} // namespace levelstate

bool Level::SaveState(int flags)
{
    using namespace levelstate;
    const char* folder = s_link ? s_link->GetCurrentGameFolder() : nullptr;
    std::vector<uint8_t> bytes;
    LevelState state;
    // Each step runs only if the one before it succeeded, so no file is touched unless the whole
    // state was captured and encoded. The folder and file name are joined directly, so the folder
    // has to end with its own separator.
    if (!folder || !Capture(*this, flags, state) || !Encode(state, bytes) ||
        !WriteFileReplacing(std::string(folder) + FileName(graphicsBase), bytes)) {
        Report("ERROR : Error saving level state!!!");
        return false;
    }
    return true;
}
