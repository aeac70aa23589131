// The world-state message (type 6): the server's per-client delta of the
// beings, projectiles and map objects of the player's level and of the
// player's own state, and the client's bounded reader of it.
//
// Layout: type byte, int64 game time, then sections, each a code byte and its
// body, until the end of the message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/NetworkMessage.h"

class NetworkLinks;
class WorldStateLinks;
struct PlayerSlot;

namespace worldstate {

constexpr uint8_t kMessageType = 6;
// Mode bits of a snapshot.
constexpr int kOwnBeingOnly = 1;
constexpr int kNoProjectiles = 2;
// The level slot that holds the beings waiting to enter the game.
constexpr int kHoldingLevel = 17;
constexpr int kBeingSlots = 216;
constexpr int kPlayerSlots = 16;
// A being's state goes out again after this long (microseconds).
constexpr int64_t kStateResendPeriod = 300000;

// Being-table markers.
constexpr int64_t kNew = 0x7FFFFFFFFFFFFFFF;
constexpr int64_t kRemoved = 0x7FFFFFFFFFFFFFFE;
constexpr int64_t kRemovalTold = 0x7FFFFFFFFFFFFFFD;
constexpr int64_t kDue = 0x7FFFFFFFFFFFFFFC;

// Section codes.
enum Section : uint8_t {
    kBeingsAdded = 0,
    kBeingsRemoved = 1,
    kBeingStates = 2,
    kProjectiles = 3,
    kEffects = 5,
    kPlayerControl = 6,
    kItemChanges = 8,
    kMapObjects = 9,
    kConditionValues = 10,
    kBeingBlob = 11,
    kQueuedUpdate = 12,
    kInventory = 13,
};

// A section code the reader takes (each of Section); any other stops it.
bool IsSection(uint8_t code);

// The kinds of record of the sections that hold more than one kind, as the
// reader tells them apart.
// Section 2: a being-state record's parts.
constexpr uint8_t kStatusPart = 1;
constexpr uint8_t kSoundPart = 2;
// Section 3: by bits 0..2 of a projectile record's flags.
enum class ProjectileRecord : uint8_t { kMade, kHit, kEnded };
ProjectileRecord ProjectileRecordOf(uint32_t flags);
// Section 8: by an item change's kind byte.
enum class ItemChange : uint8_t { kGroundPut, kGroundTaken, kCarriedPut, kCarriedTaken, kHeldSet, kHeldCleared,
                                  kNothing };
ItemChange ItemChangeOf(uint8_t kind);
// Section 12: by a queued update's kind and subkind (kNothing: passed over
// by its size).
enum class QueuedUpdate : uint8_t { kPolyArea, kTrapState, kTrapFired, kPartyLeaders, kOpenWorldMap, kNothing };
QueuedUpdate QueuedUpdateOf(uint8_t kind, uint8_t subkind);

// Queued updates (section 12) by kind and subkind. Kind 2 is this game's
// own: the party leader bytes of the beings of the player's level (int16
// being index, uint8 party leader, repeated); a client that does not know
// the kind passes the record over by its size.
constexpr uint8_t kUpdateBeings = 2;
constexpr uint8_t kUpdatePartyLeaders = 0;
constexpr uint32_t kPartyLeaderRecordSize = 3;
// Kind 3 is this game's own too: the player's world map opens (no data), as
// a local player's does when its being reaches a way onto the map.
constexpr uint8_t kUpdatePlayer = 3;
constexpr uint8_t kUpdateOpenWorldMap = 0;

// Update flags of a player slot, one per player section.
constexpr uint32_t kEffectsUpdate = 0x1;
constexpr uint32_t kControlUpdate = 0x2;
constexpr uint32_t kConditionUpdate = 0x8;
constexpr uint32_t kBlobUpdate = 0x10;
constexpr uint32_t kInventoryUpdate = 0x20;

// Sizes on the wire.
constexpr uint32_t kItemRecordSize = 38;
constexpr uint32_t kItemChangeSize = 67;
constexpr uint32_t kEffectSize = 16;
// The longest type name and projectile name taken.
constexpr size_t kMaxTypeName = 63;
constexpr size_t kMaxProjectileName = 49;

// A player's being-table entry as one value.
int64_t GetBeingEntry(const PlayerSlot& player, int pass, int being);
void SetBeingEntry(PlayerSlot& player, int pass, int being, int64_t value);

enum class BuildResult {
    kFailed,  // nothing to send: a status could not be read or memory ran out
    kNothing, // nothing changed for the player
    kSend,
};

// Builds the snapshot for the player into npOut (emptied first), updating
// the player's tables, flags and lists as the records go in. *npGuaranteed
// tells whether the message must be delivered.
BuildResult Build(NetworkLinks& net, WorldStateLinks& world, int playerSlot, int mode, int64_t now,
                  std::vector<uint8_t>* npOut, bool* npGuaranteed);

// Applies a snapshot (the reader past the type byte) to the client's level
// in levelSlot. *npNewest is the newest header time received; a being status
// of an older message is not applied. True when the whole message was read;
// false when it stopped at a bound (an index out of range, an unknown
// section, a count or size past the end, a name that is not a plain name),
// the records before it applied.
//
// What the records name (a being slot, a projectile, a map object, a player
// slot, a ground item's id, a place of a being's items, the held item, a
// trap, the local being's effects, blob, values and inventory) is changed
// once for each time the message names it last: the records are applied in
// their order, each only when no later record of the message names the same
// thing (a place of a being's items also at its first record and from its
// last taking on; a map object's found trap from any of its records). The
// state is the one every record applied in order gives, and the game's work,
// and all a record sets off, is bounded by the things the message names,
// however often it names them. An honest server names each once.
bool Apply(WorldStateLinks& world, MessageReader& message, int levelSlot, int64_t* npNewest);

// A world state as a client received it: its reader past the type byte, and
// whether it was read whole.
struct Received {
    MessageReader message;
    bool whole = false;
};
// Applies the world states received one after another (a frame's), as Apply
// applied to each in turn does, with the records of all of them taken
// together: a thing a later message names again changes once, at its last
// record; the game's work is bounded by the things the messages name,
// however many messages name them.
void Apply(WorldStateLinks& world, std::vector<Received>& messages, int levelSlot, int64_t* npNewest);

// A name that may become part of a path: no folders, drives or control
// characters.
bool IsPlainName(const std::string& name);

} // namespace worldstate
