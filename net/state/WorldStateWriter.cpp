// The server's side of the world-state message: one snapshot per client, a
// delta against the tables, flags and lists kept in its player slot.
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "net/NetworkLinks.h"
#include "net/state/WorldState.h"
#include "net/state/WorldStateLinks.h"
#include "rules/PlayerSlot.h"
#include "world/level/Level.h"

namespace worldstate {
namespace {

// A new projectile with this flag goes out as two records: first one with this bit and the state
// bits cleared, which the reader takes as a creation, then one with the full flags and a position.
constexpr uint32_t kSplitFlag = 0x20000000;
constexpr uint32_t kProjectileStateMask = 7;
// Per-player projectile bytes.
constexpr uint8_t kProjectileNew = 0;
// The next record for this player is id, flags and position; WriteProjectiles then moves the byte
// to kProjectileTold.
constexpr uint8_t kProjectilePosition = 1;
constexpr uint8_t kProjectileEnd = 2;
// Set once the flags-only record has gone out; like kProjectileTold, it makes WriteProjectiles
// pass over the projectile for this player.
constexpr uint8_t kProjectileEnded = 254;
constexpr uint8_t kProjectileTold = 255;
// Map objects of this kind (bits 2..5 of the flags) are never sent.
constexpr uint32_t kObjectKindMask = 0x3C;
// Compared after the masked flags are shifted right by two, so flags with 0x18 in bits 2..5 give 6
// and match.
constexpr uint32_t kUnsentKind = 6;
constexpr uint32_t kObjectOpen = 0x4000;
// The connection state of a player's first snapshot.
constexpr uint8_t kFirstSnapshotState = 3;
// Item-change kinds of the full listing.
constexpr int32_t kChangePlaced = 5;
// Queued update of a fired trap: the trap id rides in the record's head.
constexpr uint8_t kUpdateWorld = 1;
constexpr uint8_t kUpdateTrapFired = 3;

// Appends values to a byte vector it only refers to, so the vector must outlive it. It also
// remembers which int16-terminated section is open, so that neighbouring records of one kind share
// a single section code. Sections that write their code with U8 bypass this, so Close must come
// before them.
class Out {
public:
    explicit Out(std::vector<uint8_t>& bytes) : _bytes(bytes) {}
    void U8(uint8_t v) { _bytes.push_back(v); }
    void I16(int16_t v) { Put(uint16_t(v), 2); }
    void U16(uint16_t v) { Put(v, 2); }
    void I32(int32_t v) { Put(uint32_t(v), 4); }
    void U32(uint32_t v) { Put(v, 4); }
    void I64(int64_t v) { Put(uint64_t(v), 8); }
    void F32(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        Put(u, 4);
    }
    // Copies up to the first zero or maxChars characters, whichever comes first, then adds the
    // terminator, so the text takes at most maxChars + 1 bytes.
    void Text(const char* npText, size_t maxChars)
    {
        const size_t length = strnlen(npText, maxChars);
        _bytes.insert(_bytes.end(), npText, npText + length);
        _bytes.push_back(0);
    }
    void Bytes(const uint8_t* npData, size_t size) { _bytes.insert(_bytes.end(), npData, npData + size); }
    size_t Size() const { return _bytes.size(); }
    // Overwrites two bytes already written, low byte first as in Put; it never grows the vector,
    // so the place must have been reserved.
    void Patch16(size_t at, uint16_t v)
    {
        _bytes[at] = uint8_t(v);
        _bytes[at + 1] = uint8_t(v >> 8);
    }

    // Opens the section unless it is the open one, closing the open one.
    void Open(int code)
    {
        if (_open == code)
            return;
        // The reader takes an index of -1 as the section's end, and only then reads the next byte
        // as a section code.
        if (_open >= 0)
            I16(-1);
        U8(uint8_t(code));
        _open = code;
    }
    // Closes the open section of int16-terminated records.
    void Close()
    {
        if (_open >= 0)
            I16(-1);
        // Forgetting the code makes a later Open write it again, and makes a second Close write
        // nothing.
        _open = -1;
    }

private:
    void Put(uint64_t v, int n)
    {
        // Low byte first whatever the machine's own order: 0x1234 with n = 2 becomes 34 12, which
        // is how Get32 on the reading side puts bytes together.
        for (int i = 0; i < n; ++i)
            _bytes.push_back(uint8_t(v >> (8 * i)));
    }

    std::vector<uint8_t>& _bytes;
    int _open = -1;
};

// The layout must stay in step with ReadItem: three int32s and the flags byte fill bytes 0 to 12,
// then each attribute takes five bytes, its id and its value.
void WriteItem(Out& out, const ItemRecord& item)
{
    out.I32(item.type);
    out.I32(item.count);
    out.I32(item.maximum);
    out.U8(item.flags);
    for (const ItemAttribute& attribute : item.attributes) {
        out.U8(attribute.id);
        out.I32(attribute.value);
    }
}

void WriteItemChange(Out& out, const PlayerItemChange& change)
{
    out.U8(uint8_t(change.kind));
    // The id is kept as two 32-bit halves, low half first. Going through uint32_t stops a negative
    // low half from spreading its sign over the high one: halves -1 and 0 give 4294967295, not -1.
    out.I64(int64_t(uint64_t(uint32_t(change.values[1])) << 32 | uint32_t(change.values[0])));
    out.I32(change.values[2]);
    out.I32(change.values[3]);
    out.I32(change.extra[0]);
    out.I32(change.extra[1]);
    out.I32(change.extra[2]);
    WriteItem(out, change.item);
}

// The beings of one pass; false when a status could not be read.
bool WriteBeings(Out& out, NetworkLinks& net, WorldStateLinks& world, PlayerSlot& player, int playerSlot, int pass,
                 int mode, int64_t now, bool* npGuaranteed)
{
    // Pass 0 is the player's own level and pass 1 the holding level; the pass byte in each record
    // lets the reader's Head make the same choice.
    const int levelSlot = pass == 0 ? player.levelSlot : kHoldingLevel;
    for (int b = 0; b < kBeingSlots; ++b) {
        if ((mode & kOwnBeingOnly) && b != playerSlot)
            continue;
        // An entry is either one of the markers (kNew, kDue, kRemoved, kRemovalTold) or the time
        // the being's status was last written for this player.
        int64_t entry = GetBeingEntry(player, pass, b);
        const bool exists = world.BeingExists(levelSlot, b);
        // A being that is gone still gets through when its removal has yet to be told.
        if (entry != kRemoved && !exists)
            continue;
        bool near = false;
        if (entry == kNew) {
            const std::string name = world.BeingTypeName(levelSlot, b);
            // The added record comes before any state record of the same being, because the reader
            // applies records in message order and sets states only on beings that exist.
            out.Open(kBeingsAdded);
            out.I16(int16_t(b));
            out.U8(uint8_t(pass));
            out.Text(name.c_str(), kMaxTypeName);
            *npGuaranteed = true;
            near = world.IsBeingNearPlayer(playerSlot, b);
        } else if (entry == kRemoved) {
            out.Open(kBeingsRemoved);
            out.I16(int16_t(b));
            out.U8(uint8_t(pass));
            // Moving to kRemovalTold keeps the removal from being written again in the next
            // snapshot.
            entry = kRemovalTold;
        } else if (entry == kDue) {
            near = world.IsBeingNearPlayer(playerSlot, b);
        } else if (entry != kRemovalTold && now - entry >= kStateResendPeriod) {
            near = world.IsBeingNearPlayer(playerSlot, b);
            // A being out of range when its resend falls due drops its old time and waits as kDue,
            // so its status goes out in the first snapshot that finds it near.
            if (!near)
                entry = kDue;
        }
        // Beings of the holding level get added, removed and sound records, but no status.
        if (pass == 1)
            near = false;
        uint8_t event = 0;
        const bool sound = exists && world.BeingSoundThisStep(levelSlot, b, &event);
        if (near || sound) {
            uint8_t status[kStatusSize];
            if (near && !world.GetBeingStatus(levelSlot, b, status)) {
                // The entry is put back before giving up. A new being is still kNew here, so its
                // added record, lost when Build clears the output, is written again next time.
                SetBeingEntry(player, pass, b, entry);
                return false;
            }
            out.Open(kBeingStates);
            out.I16(int16_t(b));
            out.U8(uint8_t(pass));
            // Bit 0 announces a status and bit 1 a sound event; a value of 3 means both follow,
            // status first, the order in which the reader's State takes them.
            out.U8(uint8_t((near ? 1 : 0) | (sound ? 2 : 0)));
            if (near) {
                out.U8(uint8_t(kStatusFlags));
                out.Bytes(status, kStatusSize);
                // Storing the time starts a new resend period for this being.
                entry = now;
            }
            if (sound)
                out.U8(event);
        }
        // Its added record has gone out: from now on it is known.
        if (entry == kNew)
            entry = kDue;
        SetBeingEntry(player, pass, b, entry);
    }
    return true;
}

void WriteProjectiles(Out& out, WorldStateLinks& world, int levelSlot, int playerSlot, bool* npGuaranteed)
{
    bool any = false;
    const uint32_t count = world.ProjectileCount(levelSlot);
    for (uint32_t i = 0; i < count; ++i) {
        Projectile* p = world.GetProjectile(levelSlot, i);
        if (!p)
            continue;
        // A reference into the projectile itself, so each assignment below records this player's
        // progress and leaves the other players' bytes alone.
        uint8_t& told = p->networkBytes[playerSlot];
        if (told == kProjectileEnded || told == kProjectileTold)
            continue;
        if (!any)
            out.U8(kProjectiles);
        any = true;
        out.I64(int64_t(p->serial));
        if (told == kProjectileNew) {
            const bool split = (p->flags & kSplitFlag) != 0;
            // With flags 0x20000001 the first record carries 0, read as a creation, and the second
            // carries 0x20000001, whose low bits of 1 are read as a hit with coordinates.
            out.U32(split ? p->flags & ~(kSplitFlag | kProjectileStateMask) : p->flags);
            out.I32(p->shooter);
            // The file the server made, its direction's suffix with it: a
            // client makes the same graphics, whether the direction came
            // from the shooter's facing, from the projectile's way or (a
            // trap's) from no shooter at all.
            out.Text(p->fileName, std::min(sizeof p->fileName - 1, kMaxProjectileName));
            out.I64(p->time);
            out.F32(p->vx);
            out.F32(p->vy);
            out.F32(p->x);
            out.F32(p->y);
            told = split ? kProjectilePosition : kProjectileTold;
            if (!split)
                continue;
            // The reader expects an id at the head of every record, so the second half of a split
            // projectile repeats it.
            out.I64(int64_t(p->serial));
        }
        out.U32(p->flags);
        // The reader decides from the low three flag bits whether coordinates follow, taking them
        // for 1 and 2, so this byte and those bits have to agree or the rest of the message is
        // misread.
        if (told == kProjectilePosition) {
            out.F32(p->x);
            out.F32(p->y);
            told = kProjectileTold;
        } else {
            told = kProjectileEnded;
        }
    }
    if (any) {
        // This section ends with a 64-bit -1 in the place of an id, which is why it does not go
        // through Open and Close, whose end mark is 16 bits.
        out.I64(-1);
        *npGuaranteed = true;
    }
}

void WriteMapObjects(Out& out, WorldStateLinks& world, PlayerSlot& player, int levelSlot)
{
    const uint32_t count = std::min(world.MapObjectCount(levelSlot), uint32_t(PlayerSlot::kLevelMarks));
    for (uint32_t i = 1; i < count; ++i) {
        if (!player.levelMarks[i])
            continue;
        // The mark is used up before the object is looked at, so an object that cannot be read or
        // is of the unsent kind is not tried again until it is marked anew.
        player.levelMarks[i] = 0;
        uint32_t flags = 0, state = 0;
        uint16_t mark = 0;
        if (!world.GetMapObject(levelSlot, i, &flags, &state, &mark) ||
            (flags & kObjectKindMask) >> 2 == kUnsentKind)
            continue;
        out.Open(kMapObjects);
        out.I16(int16_t(i));
        // Bit 0 is the open state and bit 1 a trap mark other than 0 and 0xFFFF: an open object
        // with mark 5 sends 3, a closed one with mark 0xFFFF sends 0.
        out.U8(uint8_t(((state & kObjectOpen) ? 1 : 0) | (mark != 0 && mark != 0xFFFF ? 2 : 0)));
    }
    out.Close();
}

void WritePlayerSections(Out& out, NetworkLinks& net, WorldStateLinks& world, PlayerSlot& player, int playerSlot,
                         bool* npGuaranteed)
{
    const size_t start = out.Size();
    // While the player controls no being, the update flags stay set and these sections wait for a
    // later snapshot.
    if (world.PlayerControlsBeing(playerSlot)) {
        if ((player.flags & kEffectsUpdate) && (player.flags & kBlobUpdate))
            player.flags &= ~kEffectsUpdate; // the blob carries the effects
        if (player.flags & kControlUpdate) {
            player.flags &= ~kControlUpdate;
            out.U8(kPlayerControl);
            out.I16(kPlayerSlots);
            for (int s = 0; s < kPlayerSlots; ++s) {
                const PlayerSlot* other = net.Player(s);
                // An empty or inactive slot sends -1, which the reader passes over, leaving that
                // slot's being as it was.
                out.I16(int16_t(other && other->active ? other->beingIndex : -1));
            }
        }
        std::vector<EffectRecord> effects;
        // As with the blob, conditions and inventory below, the flag is cleared only when the data
        // could be fetched; otherwise the section stays pending.
        if ((player.flags & kEffectsUpdate) && world.GetPlayerEffects(playerSlot, &effects)) {
            player.flags &= ~kEffectsUpdate;
            const size_t count = std::min(effects.size(), size_t(INT16_MAX));
            out.U8(kEffects);
            out.I16(int16_t(count));
            for (size_t i = 0; i < count; ++i) {
                const EffectRecord& e = effects[i];
                out.U32(e.flags);
                out.U8(e.kind);
                out.U32(e.parameter);
                out.U8(e.sourceSpell);
                out.U8(e.attribute);
                out.U8(e.mode);
                out.F32(e.value);
            }
        }
        std::vector<uint8_t> block;
        if ((player.flags & kBlobUpdate) && world.SerializePlayerBeing(playerSlot, &block)) {
            player.flags &= ~kBlobUpdate;
            out.U8(kBeingBlob);
            out.I32(int32_t(block.size()));
            out.Bytes(block.data(), block.size());
        }
        ConditionValues values;
        if ((player.flags & kConditionUpdate) && world.GetConditionValues(playerSlot, &values)) {
            player.flags &= ~kConditionUpdate;
            out.U8(kConditionValues);
            out.I32(values.health);
            out.I32(values.mana);
            out.I32(values.stamina);
            out.I32(values.money);
            out.I32(values.experience);
        }
        // The vector may still hold the blob from above, which must not end up in front of the
        // inventory.
        block.clear();
        if ((player.flags & kInventoryUpdate) && world.SavePlayerInventory(playerSlot, &block)) {
            player.flags &= ~kInventoryUpdate;
            out.U8(kInventory);
            out.I32(int32_t(block.size()));
            out.Bytes(block.data(), block.size());
        }
    }

    if (player.itemChanges.count > 0) {
        const uint32_t queued = player.itemChanges.count;
        std::vector<PlayerItemChange> listing;
        const bool first = player.connectionState == kFirstSnapshotState;
        if (first)
            world.ListCarriedItems(player.levelSlot, &listing);
        out.U8(kItemChanges);
        const size_t countAt = out.Size();
        // Holds the place of the count, which is known only after the filtering and the cap below;
        // Patch16 fills it in.
        out.U16(0);
        uint32_t written = 0;
        auto write = [&](const PlayerItemChange& change) {
            // The count field is 16 bits wide, so changes past 65535 are left out rather than
            // letting the count wrap.
            if (written == UINT16_MAX)
                return;
            WriteItemChange(out, change);
            ++written;
        };
        // In a first snapshot the listing states what is carried, so queued changes with bit 0
        // set, which include the carried puts and takes, are left out to avoid placing an item
        // twice.
        for (uint32_t i = 0; i < queued; ++i)
            if (!first || !(player.itemChanges.data[i].kind & 1))
                write(player.itemChanges.data[i]);
        for (const PlayerItemChange& change : listing)
            write(change);
        out.Patch16(countAt, uint16_t(written));
        player.itemChanges.RemoveRange(0, player.itemChanges.count);
    }

    for (uint32_t i = 0; i < player.updates.count; ++i) {
        const PlayerUpdate& update = player.updates.data[i];
        out.U8(kQueuedUpdate);
        out.U8(update.bytes[0]);
        out.U8(update.bytes[1]);
        // Such an update has no data block: the four id bytes in its head are sent as a block of
        // size 4, where the reader looks for the trap id.
        if (update.data.count == 0 && update.bytes[0] == kUpdateWorld && update.bytes[1] == kUpdateTrapFired) {
            out.I32(4);
            out.Bytes(update.bytes + 2, 4);
        } else {
            out.I32(int32_t(update.data.count));
            out.Bytes(update.data.data, update.data.count);
        }
    }
    player.updates.RemoveRange(0, player.updates.count);

    if (out.Size() != start)
        *npGuaranteed = true;
}

using BeingSet = std::bitset<kBeingSlots>;

// The beings of the player's level the client is to be told of anew: those
// that exist get their added records in this snapshot.
BeingSet BeingsToAdd(const PlayerSlot& player)
{
    BeingSet added;
    for (int b = 0; b < kBeingSlots; ++b)
        added[size_t(b)] = GetBeingEntry(player, 0, b) == kNew;
    return added;
}

// A queued update of kind 2: the party leader of every being of the level the
// client has, where it differs from the one the client was last told or the
// being was added by this snapshot (the client's own copy of a being starts
// with none of the server's parties).
void WritePartyLeaders(Out& out, WorldStateLinks& world, PlayerSlot& player, int playerSlot, int mode,
                       const BeingSet& added, bool* npGuaranteed)
{
    std::vector<uint8_t> records;
    for (int b = 0; b < kBeingSlots; ++b) {
        if ((mode & kOwnBeingOnly) && b != playerSlot)
            continue;
        const int64_t entry = GetBeingEntry(player, 0, b);
        // The client does not have these beings. An entry can still be kNew after WriteBeings when
        // the being does not exist or was skipped in own-being mode.
        if (entry == kNew || entry == kRemoved || entry == kRemovalTold)
            continue;
        const int leader = world.BeingPartyLeader(player.levelSlot, b);
        // A leader must fit the single byte it is sent in. For a being added just now the
        // remembered leader is ignored, so it is told even when unchanged.
        if (leader < 0 || leader > UINT8_MAX || (!added[size_t(b)] && player.partyLeaders[b] == leader))
            continue;
        player.partyLeaders[b] = uint8_t(leader);
        records.push_back(uint8_t(b));
        records.push_back(uint8_t(b >> 8));
        records.push_back(uint8_t(leader));
    }
    if (records.empty())
        return;
    out.U8(kQueuedUpdate);
    out.U8(kUpdateBeings);
    out.U8(kUpdatePartyLeaders);
    out.I32(int32_t(records.size()));
    out.Bytes(records.data(), records.size());
    *npGuaranteed = true;
}

} // namespace

// Joins the two 32-bit halves, a low and b high, into the marker or time; SetBeingEntry splits it
// the same way, so negative values survive the round trip.
int64_t GetBeingEntry(const PlayerSlot& player, int pass, int being)
{
    const PlayerBeingView& view = pass == 0 ? player.perBeingA[being] : player.perBeingB[being];
    return int64_t(uint64_t(uint32_t(view.b)) << 32 | uint32_t(view.a));
}

void SetBeingEntry(PlayerSlot& player, int pass, int being, int64_t value)
{
    PlayerBeingView& view = pass == 0 ? player.perBeingA[being] : player.perBeingB[being];
    view.a = int32_t(uint32_t(uint64_t(value)));
    view.b = int32_t(uint32_t(uint64_t(value) >> 32));
}

// Writes type and time, then beings, projectiles, map objects, the player's own sections and party
// leaders. Writing also advances the player's entries, marks, flags and queues, so each call uses
// up what it reports and cannot be repeated for the same result.
BuildResult Build(NetworkLinks& net, WorldStateLinks& world, int playerSlot, int mode, int64_t now,
                  std::vector<uint8_t>* npOut, bool* npGuaranteed)
{
    PlayerSlot* player = net.Player(playerSlot);
    *npGuaranteed = false;
    npOut->clear();
    if (!player || player->levelSlot < 0 || playerSlot < 0 || playerSlot >= kPlayerSlots)
        return BuildResult::kNothing;
    try {
        Out out(*npOut);
        out.U8(kMessageType);
        // The reader compares this time with the newest it has seen and ignores being statuses
        // from older messages.
        out.I64(now);
        const size_t headerSize = out.Size();
        // Has to be taken before WriteBeings, which turns kNew into kDue as it writes the added
        // records.
        const BeingSet added = BeingsToAdd(*player);
        for (int pass = 0; pass < ((mode & kOwnBeingOnly) ? 1 : 2); ++pass)
            if (!WriteBeings(out, net, world, *player, playerSlot, pass, mode, now, npGuaranteed)) {
                npOut->clear();
                return BuildResult::kFailed;
            }
        // The sections that follow write their codes directly, so a being section left open would
        // have them read as further being records.
        out.Close();
        if (!(mode & kNoProjectiles))
            WriteProjectiles(out, world, player->levelSlot, playerSlot, npGuaranteed);
        WriteMapObjects(out, world, *player, player->levelSlot);
        WritePlayerSections(out, net, world, *player, playerSlot, npGuaranteed);
        // Comes after the being sections because the reader sets a leader only on a being that
        // already exists.
        WritePartyLeaders(out, world, *player, playerSlot, mode, added, npGuaranteed);
        // Nothing was added after the type and time, so there is no message to send.
        if (out.Size() == headerSize) {
            npOut->clear();
            return BuildResult::kNothing;
        }
        if (mode & kOwnBeingOnly)
            *npGuaranteed = true;
        return BuildResult::kSend;
    } catch (const std::bad_alloc&) {
        npOut->clear();
        return BuildResult::kFailed;
    }
}

} // namespace worldstate
