// The client's side of the world-state message: a bounded reader that
// applies every section to the local copy of the level. Every count and size
// is checked against the bytes left, every being index, place and shooter
// against its range, and names that become paths must be plain names; the
// reading stops at the first field that fails. A thing named again is
// changed once (Key).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "net/NetworkMessage.h"
#include "net/state/WorldState.h"
#include "net/state/WorldStateLinks.h"

namespace worldstate {
namespace {

constexpr uint32_t kProjectileStateMask = 7;
constexpr int kPutBit = 4;
// The map-object state bit of a found trap.
constexpr uint8_t kFoundTrap = 2;
constexpr uint8_t kUpdatePolyArea = 0;
constexpr uint8_t kUpdateWorld = 1;
constexpr uint8_t kUpdateTrapState = 2;
constexpr uint8_t kUpdateTrapFired = 3;
// The party leader bytes of the sides of the hostility table.
constexpr uint8_t kFirstSide = 240;
constexpr uint8_t kLastSide = 246;

bool F32(MessageReader& in, float* v)
{
    int32_t bits;
    if (!in.I32(&bits))
        return false;
    std::memcpy(v, &bits, 4);
    return true;
}

// Map coordinates a server sends lie well inside this: the rules take
// differences of them in ints.
constexpr int32_t kCoordinateBound = 1000000000;

// A finite coordinate that fits the integers it becomes.
bool Coordinate(MessageReader& in, float* v)
{
    return F32(in, v) && std::isfinite(*v) && std::fabs(*v) < float(kCoordinateBound);
}

bool IsCoordinate(int32_t v) { return v > -kCoordinateBound && v < kCoordinateBound; }

int32_t Get32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

ItemRecord ReadItem(const uint8_t* p)
{
    ItemRecord item;
    item.type = Get32(p);
    item.count = Get32(p + 4);
    item.maximum = Get32(p + 8);
    item.flags = p[12];
    for (int i = 0; i < kItemAttributeSlots; ++i) {
        item.attributes[i].id = p[13 + 5 * i];
        item.attributes[i].value = Get32(p + 14 + 5 * i);
    }
    return item;
}

// The flag groups of a status record differ (float compared as a float).
bool StatusDiffers(const uint8_t* a, const uint8_t* b)
{
    float fa, fb;
    std::memcpy(&fa, a + 4, 4);
    std::memcpy(&fb, b + 4, 4);
    return std::memcmp(a, b, 4) != 0 || !(fa == fb) || std::memcmp(a + 8, b + 8, kStatusSize - 8) != 0;
}

// What a record names: the thing whose state it sets. Records of one key
// in the messages read together are one thing said again: only the last of
// them is applied (for the places of a being's items, see Carried), so that
// the messages cost the game one operation for each thing they name however
// often they name it. An honest server names each thing once per message.
struct Key {
    uint32_t what = 0;  // the kind of thing (Thing) << 16, with the pass or the being it takes
    uint64_t which = 0; // the thing of that kind
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    size_t operator()(const Key& key) const { return std::hash<uint64_t>()(key.which * 0x9E3779B97F4A7C15ull ^ key.what); }
};

enum Thing : uint32_t {
    kBeingThing,       // a being slot's existence (added, removed), by pass and index
    kBeingStatusThing, // a being's status, and its sound
    kBeingSoundThing,
    kProjectileNew,   // a projectile's creation, hit and end, by its id
    kProjectileHit,
    kProjectileEnd,
    kMapObjectThing,  // a map object's open state and found trap
    kControlThing,    // the being a player slot controls
    kEffectsThing,    // the local being's whole effect list, blob, values, inventory
    kBlobThing,
    kConditionsThing,
    kInventoryThing,
    kGroundThing,     // a ground or chest item by its id
    kCarriedThing,    // a place of a being's items, by being, place and index
    kHeldThing,       // the local player's held item
    kTrapStateThing,  // a trap's state, and its firing, by its id
    kTrapFiredThing,
    kLeaderThing,     // a being's party leader
    kWorldMapThing,   // the world map's opening
    kAreaThing,       // a polygon area, by its bytes' fingerprint
};

// FNV-1a of the bytes.
uint64_t Fingerprint(const uint8_t* npData, uint32_t size)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint32_t i = 0; i < size; ++i)
        hash = (hash ^ npData[i]) * 0x100000001B3ull;
    return hash;
}

// Where a key's records are among the messages: the ordinals of its first,
// last and last taking record (-1 none), and the found-trap bits of all.
struct Occurrences {
    int64_t first = -1, last = -1, lastTake = -1;
    uint8_t bits = 0;
};

// Reads the messages twice: the first pass checks them and finds the last
// record of each key, the second applies the records the first pass kept,
// in the messages' order. Both passes read the same bytes the same way, so
// a record's ordinal is the same in both.
class Reader {
public:
    Reader(WorldStateLinks& world, int levelSlot) : _world(world), _level(levelSlot) {}

    void Run(std::vector<Received>& messages, int64_t* npNewest)
    {
        // Where each message's sections start, and whether its being
        // statuses are current (its header time the newest so far).
        std::vector<std::pair<MessageReader, bool>> starts;
        for (Received& received : messages) {
            int64_t time = 0;
            received.whole = false;
            if (!received.message.I64(&time)) {
                starts.emplace_back(MessageReader(nullptr, 0), false);
                continue;
            }
            if (time > *npNewest)
                *npNewest = time;
            starts.emplace_back(received.message, time == *npNewest);
        }
        for (const bool applying : {false, true}) {
            _applying = applying;
            _ordinal = 0;
            for (size_t i = 0; i < messages.size(); ++i) {
                if (!starts[i].first.Size())
                    continue;
                MessageReader in = starts[i].first;
                _in = &in;
                _current = starts[i].second;
                messages[i].whole = Read();
                messages[i].message = in;
            }
        }
    }

private:
    bool Read()
    {
        bool whole = true;
        while (whole && !_in->AtEnd()) {
            uint8_t code = 0;
            whole = _in->U8(&code) && Section(code);
        }
        return whole;
    }

    // The record of the key read now: false while finding the keys; then
    // true when this is the record of its key to apply (the last one).
    bool Apply(Thing what, uint32_t detail, uint64_t which, uint8_t bits = 0, uint8_t* npBits = nullptr)
    {
        const int64_t n = _ordinal++;
        const Key key{uint32_t(what) << 16 | detail, which};
        if (!_applying) {
            Occurrences& o = _keys[key];
            if (o.first < 0)
                o.first = n;
            o.last = n;
            o.bits |= bits;
            return false;
        }
        const Occurrences& o = _keys[key];
        if (npBits)
            *npBits = o.bits;
        return o.last == n;
    }

    // A place of a being's items: a taking record empties it whatever was
    // put there before, and what is put after it stacks. The first record,
    // the last taking one and every one after it are applied.
    bool Carried(int being, int32_t place, int32_t index, bool take)
    {
        const int64_t n = _ordinal++;
        const Key key{uint32_t(kCarriedThing) << 16 | uint32_t(being), uint64_t(uint32_t(place)) << 32 | uint32_t(index)};
        Occurrences& o = _keys[key];
        if (!_applying) {
            if (o.first < 0)
                o.first = n;
            o.last = n;
            if (take)
                o.lastTake = n;
            return false;
        }
        return n == o.first || n >= o.lastTake;
    }

    bool Section(uint8_t code)
    {
        if (!IsSection(code))
            return false;
        switch (code) {
        case kBeingsAdded:
        case kBeingsRemoved:
        case kBeingStates: return Beings(code);
        case kProjectiles: return Projectiles();
        case kMapObjects: return MapObjects();
        case kPlayerControl: return Control();
        case kEffects: return Effects();
        case kBeingBlob: return Block(kBlobThing, &WorldStateLinks::ReadLocalBeingBlob);
        case kConditionValues: return Conditions();
        case kInventory: return Block(kInventoryThing, &WorldStateLinks::LoadLocalInventory);
        case kItemChanges: return ItemChanges();
        case kQueuedUpdate: return Update();
        default: return false;
        }
    }

    // An index record head: false at a bad index or pass, *npEnd at the
    // section's end mark.
    bool Head(int16_t* npIndex, int* npLevel, int* npPass, bool* npEnd)
    {
        *npEnd = false;
        if (!_in->I16(npIndex))
            return false;
        if (*npIndex == -1) {
            *npEnd = true;
            return true;
        }
        uint8_t pass = 0;
        if (*npIndex < 0 || *npIndex >= kBeingSlots || !_in->U8(&pass) || pass > 1)
            return false;
        *npPass = pass;
        *npLevel = pass == 0 ? _level : kHoldingLevel;
        return true;
    }

    bool Beings(uint8_t code)
    {
        for (;;) {
            int16_t index;
            int level = 0, pass = 0;
            bool end;
            if (!Head(&index, &level, &pass, &end))
                return false;
            if (end)
                return true;
            if (code == kBeingsAdded) {
                std::string name;
                if (!_in->AnsiText(&name, kMaxTypeName) || !IsPlainName(name))
                    return false;
                if (!Apply(kBeingThing, uint32_t(pass), uint64_t(index)))
                    continue;
                LogLine(WorldStateLinks::kAddingBeing, "\tAdding being");
                _world.AddBeing(level, index, name, index < kPlayerSlots);
            } else if (code == kBeingsRemoved) {
                if (!Apply(kBeingThing, uint32_t(pass), uint64_t(index)))
                    continue;
                LogLine(WorldStateLinks::kRemovingBeing, "\tRemoving being");
                _world.RemoveBeing(level, index);
            } else if (!State(level, index, pass)) {
                return false;
            }
        }
    }

    bool State(int level, int index, int pass)
    {
        uint8_t parts = 0;
        if (!_in->U8(&parts))
            return false;
        uint8_t flags = 0, event = 0;
        uint8_t status[kStatusSize];
        if ((parts & kStatusPart) && (!_in->U8(&flags) || flags != kStatusFlags || _in->Left() < kStatusSize))
            return false;
        if (parts & kStatusPart)
            for (uint8_t& byte : status)
                _in->U8(&byte);
        if ((parts & kSoundPart) && !_in->U8(&event))
            return false;
        // A status of an older message is not applied, so it does not
        // count as one said again either.
        uint8_t mine[kStatusSize];
        if ((parts & kStatusPart) && _current && Apply(kBeingStatusThing, uint32_t(pass), uint64_t(index)) &&
            _world.BeingExists(level, index) && _world.GetBeingStatus(level, index, mine) &&
            StatusDiffers(mine, status)) {
            char line[64];
            std::snprintf(line, sizeof line, "\tSetting being state (pos [%d, %d])", int(status[11] | status[12] << 8),
                          int(status[13] | status[14] << 8));
            LogLine(WorldStateLinks::kSettingBeingState, line);
            _world.SetBeingStatus(level, index, status);
        }
        if ((parts & kSoundPart) && Apply(kBeingSoundThing, uint32_t(pass), uint64_t(index)) && pass == 0 &&
            _world.BeingExists(level, index))
            _world.PlayBeingSound(level, index, event);
        return true;
    }

    bool Projectiles()
    {
        for (;;) {
            int64_t id = 0;
            int32_t flags = 0;
            if (!_in->I64(&id))
                return false;
            if (id == -1)
                return true;
            if (!_in->I32(&flags))
                return false;
            const ProjectileRecord record = ProjectileRecordOf(uint32_t(flags));
            if (record == ProjectileRecord::kMade) {
                NewProjectile p;
                p.id = id;
                p.flags = uint32_t(flags);
                if (!_in->I32(&p.shooter) || p.shooter < -1 || p.shooter >= kBeingSlots ||
                    !_in->AnsiText(&p.name, kMaxProjectileName) || !IsPlainName(p.name) || !_in->I64(&p.timing) ||
                    !F32(*_in, &p.vx) || !F32(*_in, &p.vy) || !Coordinate(*_in, &p.x) || !Coordinate(*_in, &p.y) ||
                    !std::isfinite(p.vx) || !std::isfinite(p.vy))
                    return false;
                if (Apply(kProjectileNew, 0, uint64_t(id)))
                    _world.AddProjectile(_level, p);
            } else if (record == ProjectileRecord::kHit) {
                float x, y;
                if (!Coordinate(*_in, &x) || !Coordinate(*_in, &y))
                    return false;
                if (Apply(kProjectileHit, 0, uint64_t(id)))
                    _world.ProjectileHit(_level, id, x, y);
            } else if (Apply(kProjectileEnd, 0, uint64_t(id))) {
                _world.EndProjectile(_level, id);
            }
        }
    }

    bool MapObjects()
    {
        for (;;) {
            int16_t index;
            uint8_t state = 0;
            if (!_in->I16(&index))
                return false;
            if (index == -1)
                return true;
            if (index < 0 || !_in->U8(&state))
                return false;
            // The last open state counts; a trap found by any record stays found.
            uint8_t found = 0;
            if (!Apply(kMapObjectThing, 0, uint64_t(index), state & kFoundTrap, &found))
                continue;
            LogLine(WorldStateLinks::kMapObjectChange, "\tIAObj change");
            _world.ChangeMapObject(_level, index, uint8_t((state & ~kFoundTrap) | found));
        }
    }

    bool Control()
    {
        int16_t count = 0;
        if (!_in->I16(&count) || count < 0 || uint32_t(count) * 2 > _in->Left())
            return false;
        if (_applying)
            LogLine(WorldStateLinks::kControlChange, "\tPlayer control change");
        for (int slot = 0; slot < count; ++slot) {
            int16_t being = -1;
            _in->I16(&being);
            if (slot < kPlayerSlots && being >= 0 && being < kBeingSlots &&
                Apply(kControlThing, 0, uint64_t(slot)) && _world.IsPlayerActive(slot))
                _world.SetPlayerBeing(slot, being);
        }
        return true;
    }

    bool Effects()
    {
        int16_t count = 0;
        if (!_in->I16(&count) || count < 0 || uint32_t(count) * kEffectSize > _in->Left())
            return false;
        if (!Apply(kEffectsThing, 0, 0)) {
            _in->Skip(uint32_t(count) * kEffectSize);
            return true;
        }
        LogLine(WorldStateLinks::kEffectsChange, "\tModif change");
        std::vector<EffectRecord> effects(static_cast<size_t>(count));
        for (EffectRecord& e : effects) {
            int32_t flags = 0, parameter = 0;
            _in->I32(&flags);
            _in->U8(&e.kind);
            _in->I32(&parameter);
            _in->U8(&e.sourceSpell);
            _in->U8(&e.attribute);
            _in->U8(&e.mode);
            F32(*_in, &e.value);
            e.flags = uint32_t(flags);
            e.parameter = uint32_t(parameter);
        }
        _world.SetLocalEffects(_world.HasLocalBeing() ? &effects : nullptr);
        return true;
    }

    bool Block(Thing what, void (WorldStateLinks::*apply)(const uint8_t*, size_t))
    {
        int32_t size = 0;
        if (!_in->I32(&size) || size < 0 || uint32_t(size) > _in->Left())
            return false;
        const uint8_t* data = _in->Here();
        _in->Skip(uint32_t(size));
        if (Apply(what, 0, 0) && _world.HasLocalBeing())
            (_world.*apply)(data, size_t(size));
        return true;
    }

    bool Conditions()
    {
        ConditionValues v;
        if (!_in->I32(&v.health) || !_in->I32(&v.mana) || !_in->I32(&v.stamina) || !_in->I32(&v.money) ||
            !_in->I32(&v.experience))
            return false;
        if (!Apply(kConditionsThing, 0, 0))
            return true;
        LogLine(WorldStateLinks::kConditionsChange, "\tControlled being states");
        if (_world.HasLocalBeing())
            _world.SetLocalConditionValues(v);
        return true;
    }

    bool ItemChanges()
    {
        uint16_t count = 0;
        if (!_in->U16(&count) || uint32_t(count) * kItemChangeSize > _in->Left())
            return false;
        // A ground item put where no map reaches is no change a server
        // sends: the reading stops before any change of the section.
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = _in->Here() + i * kItemChangeSize;
            if ((p[0] & 3) == 0 && (p[0] & kPutBit) && (!IsCoordinate(Get32(p + 9)) || !IsCoordinate(Get32(p + 13))))
                return false;
        }
        if (_applying)
            LogLine(WorldStateLinks::kItemsChange, "\tItems change");
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = _in->Here();
            _in->Skip(kItemChangeSize);
            const uint8_t kind = p[0];
            int64_t id = 0;
            for (int b = 0; b < 8; ++b)
                id |= int64_t(uint64_t(p[1 + b]) << (8 * b));
            const int32_t a = Get32(p + 9), b = Get32(p + 13), c = Get32(p + 17), d = Get32(p + 21),
                          e = Get32(p + 25);
            const ItemChange change = ItemChangeOf(kind);
            switch (change) {
            case ItemChange::kGroundPut:
            case ItemChange::kGroundTaken:
                if (!Apply(kGroundThing, 0, uint64_t(id)))
                    break;
                if (change == ItemChange::kGroundPut)
                    _world.AddGroundItem(_level, a, b, c, ReadItem(p + 29), d < 0 ? 0 : d, id, e);
                else
                    _world.RemoveGroundItem(_level, id);
                break;
            case ItemChange::kCarriedPut:
            case ItemChange::kCarriedTaken:
                if (c < 0 || c >= kBeingSlots || !Carried(c, a, b, change == ItemChange::kCarriedTaken))
                    break;
                if (change == ItemChange::kCarriedPut)
                    _world.PlaceItem(_level, c, a, b, ReadItem(p + 29));
                else
                    _world.TakeItem(_level, c, a, b);
                break;
            case ItemChange::kHeldSet:
            case ItemChange::kHeldCleared:
                if (!Apply(kHeldThing, 0, 0))
                    break;
                if (change == ItemChange::kHeldSet) {
                    const ItemRecord item = ReadItem(p + 29);
                    _world.SetHeldItem(&item);
                } else {
                    _world.SetHeldItem(nullptr);
                }
                break;
            case ItemChange::kNothing: break;
            }
        }
        return true;
    }

    bool Update()
    {
        uint8_t kind = 0, subkind = 0;
        int32_t size = 0;
        if (!_in->U8(&kind) || !_in->U8(&subkind) || !_in->I32(&size) || size < 0 || uint32_t(size) > _in->Left())
            return false;
        const uint8_t* data = _in->Here();
        _in->Skip(uint32_t(size));
        switch (QueuedUpdateOf(kind, subkind)) {
        case QueuedUpdate::kPolyArea:
            // The client numbers the areas: an area is known by all it says.
            if (Apply(kAreaThing, 0, Fingerprint(data, uint32_t(size))))
                _world.AddPolyArea(_level, data, size_t(size));
            break;
        case QueuedUpdate::kTrapState:
            if (size >= 8 && Apply(kTrapStateThing, 0, uint32_t(Get32(data))))
                _world.SetTrapState(_level, Get32(data), Get32(data + 4));
            break;
        case QueuedUpdate::kTrapFired:
            if (size >= 4 && Apply(kTrapFiredThing, 0, uint32_t(Get32(data))))
                _world.FireTrap(_level, Get32(data));
            break;
        case QueuedUpdate::kPartyLeaders: return PartyLeaders(data, uint32_t(size));
        case QueuedUpdate::kOpenWorldMap:
            if (Apply(kWorldMapThing, 0, 0))
                _world.OpenWorldMap();
            break;
        case QueuedUpdate::kNothing: break;
        }
        return true;
    }

    // Whole records of a being index and a party leader the rules know (a
    // player slot or a side), all of them or none.
    bool PartyLeaders(const uint8_t* npData, uint32_t size)
    {
        if (size % kPartyLeaderRecordSize != 0)
            return false;
        for (uint32_t at = 0; at < size; at += kPartyLeaderRecordSize) {
            const int being = int16_t(uint16_t(npData[at] | npData[at + 1] << 8));
            if (being < 0 || being >= kBeingSlots || !IsPartyLeader(npData[at + 2]))
                return false;
        }
        for (uint32_t at = 0; at < size; at += kPartyLeaderRecordSize) {
            const int being = npData[at] | npData[at + 1] << 8;
            if (Apply(kLeaderThing, 0, uint64_t(being)) && _world.BeingExists(_level, being))
                _world.SetBeingPartyLeader(_level, being, npData[at + 2]);
        }
        return true;
    }

    // A player slot, or one of the seven sides of the hostility table.
    static bool IsPartyLeader(uint8_t leader)
    {
        return leader < kPlayerSlots || (leader >= kFirstSide && leader <= kLastSide);
    }

    void LogLine(WorldStateLinks::LogLineKind kind, const char* npLine)
    {
        if (const uint64_t n = _world.logThinning[kind].Count())
            _world.Log(RepeatedLine::Text(npLine, n).c_str());
    }

    WorldStateLinks& _world;
    MessageReader* _in = nullptr;
    int _level;
    bool _current = false;
    bool _applying = false;
    int64_t _ordinal = 0;
    std::unordered_map<Key, Occurrences, KeyHash> _keys;
};

} // namespace

bool IsSection(uint8_t code)
{
    switch (code) {
    case kBeingsAdded:
    case kBeingsRemoved:
    case kBeingStates:
    case kProjectiles:
    case kEffects:
    case kPlayerControl:
    case kItemChanges:
    case kMapObjects:
    case kConditionValues:
    case kBeingBlob:
    case kQueuedUpdate:
    case kInventory: return true;
    default: return false;
    }
}

ProjectileRecord ProjectileRecordOf(uint32_t flags)
{
    const uint32_t state = flags & kProjectileStateMask;
    return state == 0 ? ProjectileRecord::kMade : state <= 2 ? ProjectileRecord::kHit : ProjectileRecord::kEnded;
}

ItemChange ItemChangeOf(uint8_t kind)
{
    const bool put = (kind & kPutBit) != 0;
    switch (kind & 3) {
    case 0: return put ? ItemChange::kGroundPut : ItemChange::kGroundTaken;
    case 1: return put ? ItemChange::kCarriedPut : ItemChange::kCarriedTaken;
    case 2: return put ? ItemChange::kHeldSet : ItemChange::kHeldCleared;
    default: return ItemChange::kNothing;
    }
}

QueuedUpdate QueuedUpdateOf(uint8_t kind, uint8_t subkind)
{
    if (kind == kUpdatePolyArea && (subkind == 0 || subkind == 2))
        return QueuedUpdate::kPolyArea;
    if (kind == kUpdateWorld && subkind == kUpdateTrapState)
        return QueuedUpdate::kTrapState;
    if (kind == kUpdateWorld && subkind == kUpdateTrapFired)
        return QueuedUpdate::kTrapFired;
    if (kind == kUpdateBeings && subkind == kUpdatePartyLeaders)
        return QueuedUpdate::kPartyLeaders;
    if (kind == kUpdatePlayer && subkind == kUpdateOpenWorldMap)
        return QueuedUpdate::kOpenWorldMap;
    return QueuedUpdate::kNothing;
}

bool IsPlainName(const std::string& name)
{
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

void Apply(WorldStateLinks& world, std::vector<Received>& messages, int levelSlot, int64_t* npNewest)
{
    Reader reader(world, levelSlot);
    reader.Run(messages, npNewest);
}

bool Apply(WorldStateLinks& world, MessageReader& message, int levelSlot, int64_t* npNewest)
{
    std::vector<Received> one{{message}};
    Apply(world, one, levelSlot, npNewest);
    message = one[0].message;
    return one[0].whole;
}

} // namespace worldstate
