// The client's side of the world-state message: a bounded reader that
// applies every section to the local copy of the level. Every count and size
// is checked against the bytes left, every being index, place and shooter
// against its range, and names that become paths must be plain names; the
// reading stops at the first field that fails.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "net/NetworkMessage.h"
#include "net/state/WorldState.h"
#include "net/state/WorldStateLinks.h"

namespace worldstate {
namespace {

constexpr uint8_t kStatusPart = 1;
constexpr uint8_t kSoundPart = 2;
constexpr uint32_t kProjectileStateMask = 7;
constexpr int kPutBit = 4;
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

void ReadItem(const uint8_t* p, ItemRecord* item)
{
    item->type = Get32(p);
    item->count = Get32(p + 4);
    item->maximum = Get32(p + 8);
    item->flags = p[12];
    for (int i = 0; i < kItemAttributeSlots; ++i) {
        item->attributes[i].id = p[13 + 5 * i];
        item->attributes[i].value = Get32(p + 14 + 5 * i);
    }
}

// The flag groups of a status record differ (float compared as a float).
bool StatusDiffers(const uint8_t* a, const uint8_t* b)
{
    float fa, fb;
    std::memcpy(&fa, a + 4, 4);
    std::memcpy(&fb, b + 4, 4);
    return std::memcmp(a, b, 4) != 0 || !(fa == fb) || std::memcmp(a + 8, b + 8, kStatusSize - 8) != 0;
}

class Reader {
public:
    Reader(WorldStateLinks& world, MessageReader& in, int levelSlot, bool current)
        : _world(world), _in(in), _level(levelSlot), _current(current)
    {
    }

    bool Run()
    {
        std::fill(std::begin(_partyLeaders), std::end(_partyLeaders), -1);
        bool whole = true;
        while (whole && !_in.AtEnd()) {
            uint8_t code = 0;
            whole = _in.U8(&code) && Section(code);
        }
        // The party leaders read, each being's last one, once per message:
        // a message of many such records changes a being at most once.
        for (int being = 0; being < kBeingSlots; ++being)
            if (_partyLeaders[being] >= 0 && _world.BeingExists(_level, being))
                _world.SetBeingPartyLeader(_level, being, uint8_t(_partyLeaders[being]));
        return whole;
    }

private:
    bool Section(uint8_t code)
    {
        switch (code) {
        case kBeingsAdded:
        case kBeingsRemoved:
        case kBeingStates: return Beings(code);
        case kProjectiles: return Projectiles();
        case kMapObjects: return MapObjects();
        case kPlayerControl: return Control();
        case kEffects: return Effects();
        case kBeingBlob: return Block(&WorldStateLinks::ReadLocalBeingBlob);
        case kConditionValues: return Conditions();
        case kInventory: return Block(&WorldStateLinks::LoadLocalInventory);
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
        if (!_in.I16(npIndex))
            return false;
        if (*npIndex == -1) {
            *npEnd = true;
            return true;
        }
        uint8_t pass = 0;
        if (*npIndex < 0 || *npIndex >= kBeingSlots || !_in.U8(&pass) || pass > 1)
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
                if (!_in.AnsiText(&name, kMaxTypeName) || !IsPlainName(name))
                    return false;
                LogLine(WorldStateLinks::kAddingBeing, "\tAdding being");
                _world.AddBeing(level, index, name, index < kPlayerSlots);
            } else if (code == kBeingsRemoved) {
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
        if (!_in.U8(&parts))
            return false;
        if (parts & kStatusPart) {
            uint8_t flags = 0;
            uint8_t status[kStatusSize];
            if (!_in.U8(&flags) || flags != kStatusFlags || _in.Left() < kStatusSize)
                return false;
            for (uint8_t& byte : status)
                _in.U8(&byte);
            uint8_t mine[kStatusSize];
            if (_current && _world.BeingExists(level, index) && _world.GetBeingStatus(level, index, mine) &&
                StatusDiffers(mine, status)) {
                char line[64];
                std::snprintf(line, sizeof line, "\tSetting being state (pos [%d, %d])",
                              int(status[11] | status[12] << 8), int(status[13] | status[14] << 8));
                LogLine(WorldStateLinks::kSettingBeingState, line);
                _world.SetBeingStatus(level, index, status);
            }
        }
        if (parts & kSoundPart) {
            uint8_t event = 0;
            if (!_in.U8(&event))
                return false;
            if (pass == 0 && _world.BeingExists(level, index))
                _world.PlayBeingSound(level, index, event);
        }
        return true;
    }

    bool Projectiles()
    {
        for (;;) {
            int64_t id = 0;
            int32_t flags = 0;
            if (!_in.I64(&id))
                return false;
            if (id == -1)
                return true;
            if (!_in.I32(&flags))
                return false;
            const uint32_t state = uint32_t(flags) & kProjectileStateMask;
            if (state == 0) {
                NewProjectile p;
                p.id = id;
                p.flags = uint32_t(flags);
                if (!_in.I32(&p.shooter) || p.shooter < -1 || p.shooter >= kBeingSlots ||
                    !_in.AnsiText(&p.name, kMaxProjectileName) || !IsPlainName(p.name) || !_in.I64(&p.timing) ||
                    !F32(_in, &p.vx) || !F32(_in, &p.vy) || !Coordinate(_in, &p.x) || !Coordinate(_in, &p.y) ||
                    !std::isfinite(p.vx) || !std::isfinite(p.vy))
                    return false;
                _world.AddProjectile(_level, p);
            } else if (state <= 2) {
                float x, y;
                if (!Coordinate(_in, &x) || !Coordinate(_in, &y))
                    return false;
                _world.ProjectileHit(_level, id, x, y);
            } else {
                _world.EndProjectile(_level, id);
            }
        }
    }

    bool MapObjects()
    {
        for (;;) {
            int16_t index;
            uint8_t state = 0;
            if (!_in.I16(&index))
                return false;
            if (index == -1)
                return true;
            if (index < 0 || !_in.U8(&state))
                return false;
            LogLine(WorldStateLinks::kMapObjectChange, "\tIAObj change");
            _world.ChangeMapObject(_level, index, state);
        }
    }

    bool Control()
    {
        int16_t count = 0;
        if (!_in.I16(&count) || count < 0 || uint32_t(count) * 2 > _in.Left())
            return false;
        LogLine(WorldStateLinks::kControlChange, "\tPlayer control change");
        for (int slot = 0; slot < count; ++slot) {
            int16_t being = -1;
            _in.I16(&being);
            if (slot < kPlayerSlots && being >= 0 && being < kBeingSlots && _world.IsPlayerActive(slot))
                _world.SetPlayerBeing(slot, being);
        }
        return true;
    }

    bool Effects()
    {
        int16_t count = 0;
        if (!_in.I16(&count) || count < 0 || uint32_t(count) * kEffectSize > _in.Left())
            return false;
        LogLine(WorldStateLinks::kEffectsChange, "\tModif change");
        std::vector<EffectRecord> effects(static_cast<size_t>(count));
        for (EffectRecord& e : effects) {
            int32_t flags = 0, parameter = 0;
            _in.I32(&flags);
            _in.U8(&e.kind);
            _in.I32(&parameter);
            _in.U8(&e.sourceSpell);
            _in.U8(&e.attribute);
            _in.U8(&e.mode);
            F32(_in, &e.value);
            e.flags = uint32_t(flags);
            e.parameter = uint32_t(parameter);
        }
        _world.SetLocalEffects(_world.HasLocalBeing() ? &effects : nullptr);
        return true;
    }

    bool Block(void (WorldStateLinks::*apply)(const uint8_t*, size_t))
    {
        int32_t size = 0;
        if (!_in.I32(&size) || size < 0 || uint32_t(size) > _in.Left())
            return false;
        const uint8_t* data = _in.Here();
        _in.Skip(uint32_t(size));
        if (_world.HasLocalBeing())
            (_world.*apply)(data, size_t(size));
        return true;
    }

    bool Conditions()
    {
        ConditionValues v;
        if (!_in.I32(&v.health) || !_in.I32(&v.mana) || !_in.I32(&v.stamina) || !_in.I32(&v.money) ||
            !_in.I32(&v.experience))
            return false;
        LogLine(WorldStateLinks::kConditionsChange, "\tControlled being states");
        if (_world.HasLocalBeing())
            _world.SetLocalConditionValues(v);
        return true;
    }

    bool ItemChanges()
    {
        uint16_t count = 0;
        if (!_in.U16(&count) || uint32_t(count) * kItemChangeSize > _in.Left())
            return false;
        // A ground item put where no map reaches is no change a server
        // sends: the reading stops before any change of the section.
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = _in.Here() + i * kItemChangeSize;
            if ((p[0] & 3) == 0 && (p[0] & kPutBit) && (!IsCoordinate(Get32(p + 9)) || !IsCoordinate(Get32(p + 13))))
                return false;
        }
        LogLine(WorldStateLinks::kItemsChange, "\tItems change");
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = _in.Here();
            _in.Skip(kItemChangeSize);
            const uint8_t kind = p[0];
            int64_t id = 0;
            for (int b = 0; b < 8; ++b)
                id |= int64_t(uint64_t(p[1 + b]) << (8 * b));
            const int32_t a = Get32(p + 9), b = Get32(p + 13), c = Get32(p + 17), d = Get32(p + 21),
                          e = Get32(p + 25);
            ItemRecord item;
            ReadItem(p + 29, &item);
            const bool put = (kind & kPutBit) != 0;
            switch (kind & 3) {
            case 0:
                if (put)
                    _world.AddGroundItem(_level, a, b, c, item, d < 0 ? 0 : d, id, e);
                else
                    _world.RemoveGroundItem(_level, id);
                break;
            case 1:
                if (c < 0 || c >= kBeingSlots)
                    break;
                if (put)
                    _world.PlaceItem(_level, c, a, b, item);
                else
                    _world.TakeItem(_level, c, a, b);
                break;
            case 2: _world.SetHeldItem(put ? &item : nullptr); break;
            default: break;
            }
        }
        return true;
    }

    bool Update()
    {
        uint8_t kind = 0, subkind = 0;
        int32_t size = 0;
        if (!_in.U8(&kind) || !_in.U8(&subkind) || !_in.I32(&size) || size < 0 || uint32_t(size) > _in.Left())
            return false;
        const uint8_t* data = _in.Here();
        _in.Skip(uint32_t(size));
        if (kind == kUpdatePolyArea && (subkind == 0 || subkind == 2))
            _world.AddPolyArea(_level, data, size_t(size));
        else if (kind == kUpdateWorld && subkind == kUpdateTrapState && size >= 8)
            _world.SetTrapState(_level, Get32(data), Get32(data + 4));
        else if (kind == kUpdateWorld && subkind == kUpdateTrapFired && size >= 4)
            _world.FireTrap(_level, Get32(data));
        else if (kind == kUpdateBeings && subkind == kUpdatePartyLeaders)
            return PartyLeaders(data, uint32_t(size));
        else if (kind == kUpdatePlayer && subkind == kUpdateOpenWorldMap)
            _world.OpenWorldMap();
        return true;
    }

    // Whole records of a being index and a party leader the rules know (a
    // player slot or a side), all of them or none; they are applied when the
    // reading ends (Run).
    bool PartyLeaders(const uint8_t* npData, uint32_t size)
    {
        if (size % kPartyLeaderRecordSize != 0)
            return false;
        for (uint32_t at = 0; at < size; at += kPartyLeaderRecordSize) {
            const int being = int16_t(uint16_t(npData[at] | npData[at + 1] << 8));
            if (being < 0 || being >= kBeingSlots || !IsPartyLeader(npData[at + 2]))
                return false;
        }
        for (uint32_t at = 0; at < size; at += kPartyLeaderRecordSize)
            _partyLeaders[npData[at] | npData[at + 1] << 8] = npData[at + 2];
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
    MessageReader& _in;
    int _level;
    bool _current;
    int _partyLeaders[kBeingSlots]; // -1: none read
};

} // namespace

bool IsPlainName(const std::string& name)
{
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

bool Apply(WorldStateLinks& world, MessageReader& message, int levelSlot, int64_t* npNewest)
{
    int64_t time = 0;
    if (!message.I64(&time))
        return false;
    if (time > *npNewest)
        *npNewest = time;
    Reader reader(world, message, levelSlot, time == *npNewest);
    return reader.Run();
}

} // namespace worldstate
