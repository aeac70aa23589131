// A world behind the world-state message for tests: a few beings per level
// slot, projectiles and map objects on the server side, and a call log of
// every change a client makes.
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "net/state/WorldStateLinks.h"
#include "rules/PlayerSlot.h"
#include "world/level/Level.h"

// One being, stored in FakeWorld::beings under its level slot and index. The server-side getters
// read it and the client-side setters write it, so a test may fill it by hand or let AddBeing
// create it.
struct FakeBeing {
    std::string type;
    bool near = false;
    // When false, GetBeingStatus fails although BeingExists still answers true, which gives a test
    // a being whose status cannot be read.
    bool hasStatus = true;
    uint8_t status[worldstate::kStatusSize] = {};
    int sound = -1; // the event played in this step; -1 none
    int partyLeader = -1; // -1: the world gives none
};

// A map object, known by its position in FakeWorld::objects. The client's ChangeMapObject just
// logs its call and leaves these fields alone.
struct FakeMapObject {
    uint32_t flags = 0;
    uint32_t state = 0;
    uint16_t mark = 0;
};

// The state is kept in public fields that a test sets before it runs a side. Client calls end up
// in calls as text lines that tests can compare word for word, so changing a format string changes
// what they must expect.
class FakeWorld : public WorldStateLinks {
public:
    // ---- both sides
    bool BeingExists(int levelSlot, int being) override { return beings.count({levelSlot, being}) != 0; }
    // A missing being and a being without a status give the same answer, false, and leave npStatus
    // untouched.
    bool GetBeingStatus(int levelSlot, int being, uint8_t* npStatus) override
    {
        auto it = beings.find({levelSlot, being});
        if (it == beings.end() || !it->second.hasStatus)
            return false;
        std::memcpy(npStatus, it->second.status, worldstate::kStatusSize);
        return true;
    }

    // ---- server
    std::string BeingTypeName(int levelSlot, int being) override { return beings.at({levelSlot, being}).type; }
    // Looks in level slot 0 and ignores the player slot, so a being is near for all players or for
    // none.
    bool IsBeingNearPlayer(int playerSlot, int being) override
    {
        auto it = beings.find({0, being});
        return it != beings.end() && it->second.near;
    }
    // The being must exist, since at() throws otherwise. Reading does not clear the sound: a test
    // that moves on to the next step sets it back to -1 itself.
    bool BeingSoundThisStep(int levelSlot, int being, uint8_t* npEvent) override
    {
        const FakeBeing& b = beings.at({levelSlot, being});
        if (b.sound < 0)
            return false;
        *npEvent = uint8_t(b.sound);
        return true;
    }
    // The level slot is ignored here and in the next three getters: projectiles and map objects
    // form one list shared by all levels.
    uint32_t ProjectileCount(int levelSlot) override { return uint32_t(projectiles.size()); }
    // The pointer goes into the vector, so it is valid until projectiles grows or shrinks. The
    // index is not checked and must be below ProjectileCount.
    Projectile* GetProjectile(int levelSlot, uint32_t index) override { return &projectiles[index]; }
    uint32_t MapObjectCount(int levelSlot) override { return uint32_t(objects.size()); }
    bool GetMapObject(int levelSlot, uint32_t index, uint32_t* npFlags, uint32_t* npState, uint16_t* npMark) override
    {
        *npFlags = objects[index].flags;
        *npState = objects[index].state;
        *npMark = objects[index].mark;
        return true;
    }
    bool PlayerControlsBeing(int playerSlot) override { return controls; }
    // Replaces the content of npOut, as the blob and inventory getters below do; ListCarriedItems
    // appends instead.
    bool GetPlayerEffects(int playerSlot, std::vector<worldstate::EffectRecord>* npOut) override
    {
        *npOut = effects;
        return true;
    }
    bool SerializePlayerBeing(int playerSlot, std::vector<uint8_t>* npOut) override
    {
        *npOut = blob;
        return true;
    }
    bool GetConditionValues(int playerSlot, worldstate::ConditionValues* npOut) override
    {
        *npOut = values;
        return true;
    }
    bool SavePlayerInventory(int playerSlot, std::vector<uint8_t>* npOut) override
    {
        *npOut = inventory;
        return true;
    }
    // Appends, so entries the caller has already gathered stay in front.
    void ListCarriedItems(int levelSlot, std::vector<PlayerItemChange>* npOut) override
    {
        npOut->insert(npOut->end(), carried.begin(), carried.end());
    }
    // An unknown being and a being without a leader both give -1.
    int BeingPartyLeader(int levelSlot, int being) override
    {
        auto it = beings.find({levelSlot, being});
        return it != beings.end() ? it->second.partyLeader : -1;
    }

    // ---- client: every change is logged as one line
    void Log(const char* npLine) override { logLines.push_back(npLine); }
    // The map's operator[] creates the being if it is new. Adding an existing one changes its type
    // and keeps its status and other fields, but is logged again.
    void AddBeing(int levelSlot, int being, const std::string& typeName, bool asPlayer) override
    {
        beings[{levelSlot, being}].type = typeName;
        Call("add %d %d %s %d", levelSlot, being, typeName.c_str(), int(asPlayer));
    }
    // Removing an unknown being changes nothing in the map, yet the call is still logged.
    void RemoveBeing(int levelSlot, int being) override
    {
        beings.erase({levelSlot, being});
        Call("remove %d %d", levelSlot, being);
    }
    // The being must have been added first, since at() throws for an unknown one. npStatus must
    // hold kStatusSize bytes.
    void SetBeingStatus(int levelSlot, int being, const uint8_t* npStatus) override
    {
        std::memcpy(beings.at({levelSlot, being}).status, npStatus, worldstate::kStatusSize);
        Call("status %d %d", levelSlot, being);
    }
    void PlayBeingSound(int levelSlot, int being, int event) override { Call("sound %d %d %d", levelSlot, being, event); }
    // The 64-bit values are cast to long long to match %lld. %g drops trailing zeros, so 1.50 is
    // logged as 1.5.
    void AddProjectile(int levelSlot, const worldstate::NewProjectile& p) override
    {
        Call("projectile %lld %u %d %s %lld %g %g %g %g", (long long)p.id, p.flags, p.shooter, p.name.c_str(),
             (long long)p.timing, p.vx, p.vy, p.x, p.y);
    }
    bool ProjectileHit(int levelSlot, int64_t id, float x, float y) override
    {
        Call("hit %lld %g %g", (long long)id, x, y);
        return true;
    }
    void EndProjectile(int levelSlot, int64_t id) override { Call("end %lld", (long long)id); }
    void ChangeMapObject(int levelSlot, int object, uint8_t state) override { Call("object %d %d", object, state); }
    void SetPlayerBeing(int playerSlot, int being) override { Call("control %d %d", playerSlot, being); }
    // Slots 0 and 1 count as active; slot 2 and above do not.
    bool IsPlayerActive(int playerSlot) override { return playerSlot < 2; }
    void SetBeingPartyLeader(int levelSlot, int being, uint8_t leader) override
    {
        beings.at({levelSlot, being}).partyLeader = leader;
        Call("party %d %d %d", levelSlot, being, int(leader));
    }
    bool HasLocalBeing() override { return localBeing; }
    // Null and an empty list differ: null logs -1 and keeps the stored effects, while an empty
    // list logs 0 and clears them.
    void SetLocalEffects(const std::vector<worldstate::EffectRecord>* npEffects) override
    {
        if (npEffects)
            effects = *npEffects;
        Call("effects %d", npEffects ? int(npEffects->size()) : -1);
    }
    // The bytes are logged as text through %s, which stops at the first zero byte, so test blobs
    // should be plain characters. LoadLocalInventory works the same way.
    void ReadLocalBeingBlob(const uint8_t* npBlob, size_t size) override
    {
        Call("blob %s", std::string(npBlob, npBlob + size).c_str());
    }
    void SetLocalConditionValues(const worldstate::ConditionValues& v) override
    {
        Call("values %d %d %d %d %d", v.health, v.mana, v.stamina, v.money, v.experience);
    }
    void LoadLocalInventory(const uint8_t* npBlock, size_t size) override
    {
        Call("inventory %s", std::string(npBlock, npBlock + size).c_str());
    }
    // Of the item record just the type is logged; a difference in its other fields does not show
    // in the line.
    void AddGroundItem(int levelSlot, int x, int y, int container, const ItemRecord& item, int hidden, int64_t id,
                       int value) override
    {
        Call("ground+ %d %d %d type%d %d id%lld %d", x, y, container, item.type, hidden, (long long)id, value);
    }
    void RemoveGroundItem(int levelSlot, int64_t id) override { Call("ground- id%lld", (long long)id); }
    void PlaceItem(int levelSlot, int being, int place, int index, const ItemRecord& item) override
    {
        Call("place %d %d %d type%d", being, place, index, item.type);
    }
    void TakeItem(int levelSlot, int being, int place, int index) override
    {
        Call("take %d %d %d", being, place, index);
    }
    // Null, meaning an empty hand, is logged as -1.
    void SetHeldItem(const ItemRecord* npItem) override { Call("held %d", npItem ? npItem->type : -1); }
    void AddPolyArea(int levelSlot, const uint8_t* npData, size_t size) override
    {
        Call("poly %d", int(size));
    }
    void SetTrapState(int levelSlot, int32_t trapId, int32_t state) override { Call("trap %d %d", trapId, state); }
    void FireTrap(int levelSlot, int32_t trapId) override { Call("fire %d", trapId); }
    void OpenWorldMap() override { calls.push_back("world map"); }

    // The key is {level slot, being index}, so the same index in two levels is two beings.
    std::map<std::pair<int, int>, FakeBeing> beings;
    std::vector<Projectile> projectiles;
    std::vector<FakeMapObject> objects;
    bool controls = false;
    bool localBeing = true;
    std::vector<worldstate::EffectRecord> effects;
    std::vector<uint8_t> blob, inventory;
    worldstate::ConditionValues values;
    std::vector<PlayerItemChange> carried;
    // Log lines are kept apart from the calls, so a logged message does not disturb a comparison
    // of calls.
    std::vector<std::string> calls, logLines;

private:
    // The arguments go to snprintf unchecked and must match the format as for printf; a
    // std::string has to be passed as c_str(). A line longer than 255 characters is cut.
    template <typename... Args>
    void Call(const char* npFormat, Args... args)
    {
        char line[256];
        std::snprintf(line, sizeof line, npFormat, args...);
        calls.push_back(line);
    }
};
