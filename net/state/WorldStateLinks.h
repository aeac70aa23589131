// What the world-state message reads from and changes in the game: on the
// server the beings, projectiles, map objects and the player's own being it
// describes; on a client the level copy it brings up to date. The running
// game's links are in app/game; tests and the fuzz target install their own.
//
// Every operation checks that what it names exists: the message's reader has
// only checked the ranges the message format fixes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Report.h"
#include "world/items/ItemTypes.h"

struct PlayerItemChange;
struct Projectile;

namespace worldstate {

// The character-graphics status record: move time, speed ratio, automaton
// snapshot and queued input (flags 15).
constexpr uint32_t kStatusFlags = 15;
constexpr size_t kStatusSize = 20;

// The fields of a being effect that travel to the client.
struct EffectRecord {
    uint32_t flags = 0;
    uint8_t kind = 0;
    uint32_t parameter = 0;
    uint8_t sourceSpell = 0;
    uint8_t attribute = 0;
    uint8_t mode = 0;
    float value = 0;
};

// A projectile the client is to create.
struct NewProjectile {
    int64_t id = 0;
    uint32_t flags = 0;
    int32_t shooter = -1; // being index; -1 none
    std::string name;     // plain name of its animation
    int64_t timing = 0;
    float vx = 0, vy = 0;
    float x = 0, y = 0;
};

// The condition values of the player's being, in message order.
struct ConditionValues {
    int32_t health = 0;
    int32_t mana = 0;
    int32_t stamina = 0;
    int32_t money = 0;
    int32_t experience = 0;
};

} // namespace worldstate

class WorldStateLinks {
public:
    virtual ~WorldStateLinks() = default;

    // ---- both sides
    virtual bool BeingExists(int levelSlot, int being) = 0;
    // The being's character-graphics status (kStatusSize bytes, flags
    // kStatusFlags); false when it has no graphics or it cannot be read.
    virtual bool GetBeingStatus(int levelSlot, int being, uint8_t* npStatus) = 0;

    // ---- server
    // The being's character-type name; empty when none.
    virtual std::string BeingTypeName(int levelSlot, int being) = 0;
    // Within 1200 x 900 pixels of the player's being.
    virtual bool IsBeingNearPlayer(int playerSlot, int being) = 0;
    // True, with its event, when the being played a character sound in the
    // current rules step.
    virtual bool BeingSoundThisStep(int levelSlot, int being, uint8_t* npEvent) = 0;
    virtual uint32_t ProjectileCount(int levelSlot) = 0;
    virtual Projectile* GetProjectile(int levelSlot, uint32_t index) = 0;
    virtual uint32_t MapObjectCount(int levelSlot) = 0;
    // The object's flags, state word and trap mark; false when it is missing.
    virtual bool GetMapObject(int levelSlot, uint32_t index, uint32_t* npFlags, uint32_t* npState,
                              uint16_t* npMark) = 0;
    // The player's own being: its effects, its blob (no name, slot or
    // inventory), its condition values and its inventory block; false when
    // the player controls no being or it cannot be written.
    virtual bool PlayerControlsBeing(int playerSlot) = 0;
    virtual bool GetPlayerEffects(int playerSlot, std::vector<worldstate::EffectRecord>* npOut) = 0;
    virtual bool SerializePlayerBeing(int playerSlot, std::vector<uint8_t>* npOut) = 0;
    virtual bool GetConditionValues(int playerSlot, worldstate::ConditionValues* npOut) = 0;
    virtual bool SavePlayerInventory(int playerSlot, std::vector<uint8_t>* npOut) = 0;
    // Appends, for every being of the level, a placing record (kind 5) of
    // every item it carries.
    virtual void ListCarriedItems(int levelSlot, std::vector<PlayerItemChange>* npOut) = 0;
    // The being's party leader byte; -1 when there is no such being.
    virtual int BeingPartyLeader(int levelSlot, int being) = 0;

    // ---- client
    virtual void Log(const char* npLine) = 0;
    // The reader's log lines come once per record or message, as often as a
    // server sends them: each kind is thinned (the reader's LogLine).
    enum LogLineKind { kAddingBeing, kRemovingBeing, kSettingBeingState, kMapObjectChange, kControlChange,
                       kEffectsChange, kConditionsChange, kItemsChange, kLogLineKinds };
    RepeatedLine logThinning[kLogLineKinds];
    // The game operations the client's operations below ran (a being made, a
    // map object operated, an item moved, the controlled being changed...):
    // what the server's messages cost the game.
    uint64_t operationsRun = 0;
    virtual void AddBeing(int levelSlot, int being, const std::string& typeName, bool asPlayer) = 0;
    virtual void RemoveBeing(int levelSlot, int being) = 0;
    virtual void SetBeingStatus(int levelSlot, int being, const uint8_t* npStatus) = 0;
    virtual void PlayBeingSound(int levelSlot, int being, int event) = 0;
    virtual void AddProjectile(int levelSlot, const worldstate::NewProjectile& projectile) = 0;
    // False when no projectile has the id.
    virtual bool ProjectileHit(int levelSlot, int64_t id, float x, float y) = 0;
    virtual void EndProjectile(int levelSlot, int64_t id) = 0;
    // The map object's open state (bit 0) and found trap (bit 1).
    virtual void ChangeMapObject(int levelSlot, int object, uint8_t state) = 0;
    virtual void SetPlayerBeing(int playerSlot, int being) = 0;
    virtual bool IsPlayerActive(int playerSlot) = 0;
    // The being's party leader, as the server has it (its portrait and
    // selection circle follow).
    virtual void SetBeingPartyLeader(int levelSlot, int being, uint8_t leader) = 0;
    // The local player's being; the operations below change nothing without.
    virtual bool HasLocalBeing() = 0;
    // Replaces the local being's effects (nothing when null) and applies
    // them to the local player.
    virtual void SetLocalEffects(const std::vector<worldstate::EffectRecord>* npEffects) = 0;
    virtual void ReadLocalBeingBlob(const uint8_t* npBlob, size_t size) = 0;
    virtual void SetLocalConditionValues(const worldstate::ConditionValues& values) = 0;
    virtual void LoadLocalInventory(const uint8_t* npBlock, size_t size) = 0;
    // Item changes.
    virtual void AddGroundItem(int levelSlot, int x, int y, int container, const ItemRecord& item, int hidden,
                               int64_t id, int value) = 0;
    virtual void RemoveGroundItem(int levelSlot, int64_t id) = 0;
    virtual void PlaceItem(int levelSlot, int being, int place, int index, const ItemRecord& item) = 0;
    virtual void TakeItem(int levelSlot, int being, int place, int index) = 0;
    // Null clears the local player's held item.
    virtual void SetHeldItem(const ItemRecord* npItem) = 0;
    // Queued updates.
    virtual void AddPolyArea(int levelSlot, const uint8_t* npData, size_t size) = 0;
    virtual void SetTrapState(int levelSlot, int32_t trapId, int32_t state) = 0;
    virtual void FireTrap(int levelSlot, int32_t trapId) = 0;
    // The server has the local player's world map opened (its being reached
    // a way onto it); the game checks that it may be.
    virtual void OpenWorldMap() {}
};
