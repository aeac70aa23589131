// The world-state message's links to the application's running game: the
// server reads its levels and players, a client changes its copy of them.
#include "app/game/links/GameWorldStateLinks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameWorld.h"
#include "chargfx/character/CharacterGfx.h"
#include "foundation/Report.h"
#include "net/state/WorldStateLinks.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "scene/Interactive.h"
#include "ui/UI.h"
#include "world/beings/Being.h"
#include "world/beings/BeingLinks.h"
#include "world/beings/gfx/CharacterGfxLink.h"
#include "world/inventory/InventoryManager.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/level/LevelLinks.h"
#include "world/map/Map.h"

namespace {

// The low three bits of a projectile's flags hold its state as one number. EndProjectile swaps
// that number and keeps the higher bits, so flags 0x1D become 0x1A.
constexpr uint32_t kProjectileStateMask = 7;
constexpr uint32_t kProjectileEnded = 2;
constexpr uint32_t kBlobWithoutNameSlotInventory = 0x20;
constexpr int32_t kChangePlaced = 5;
// The head is ten 32-bit values: nine fields of the area at offsets 0 to 35, then the point count
// at 36.
constexpr size_t kPolyHeadSize = 40;
// Two 32-bit coordinates and one 16-bit value, packed without padding. A PolyPoint in memory may
// be laid out differently, so points are read field by field and not copied as a block.
constexpr size_t kPolyPointSize = 10;

// Reads a little-endian value from any alignment, one byte at a time. The top byte is made
// unsigned before its shift, as a set high bit would not fit a signed int. The bytes FE FF FF FF
// give -2.
int32_t Get32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// Turns each request of the world-state message into a call on the running game. No pointer to the
// game, a level or a being is kept: the private lookups below start afresh from the application or
// the level's game link and give null when a step of the way is missing, which the methods answer
// with false, zero, an empty value or no action. Client calls such as RemoveBeing raise
// operationsRun once they have found what they act on.
class RunningGameWorld final : public WorldStateLinks {
public:
    bool BeingExists(int levelSlot, int being) override { return BeingOf(levelSlot, being) != nullptr; }
    // SetBeingStatus uses the same flags and size, so what is read here can be written there
    // unchanged. npStatus must have room for kStatusSize bytes. A being whose graphics carry no
    // character gives false.
    bool GetBeingStatus(int levelSlot, int being, uint8_t* npStatus) override
    {
        CharacterGfx* character = CharacterOf(levelSlot, being);
        return character && character->GetStatus(worldstate::kStatusFlags, npStatus, worldstate::kStatusSize);
    }

    // ---- server
    std::string BeingTypeName(int levelSlot, int being) override
    {
        Being* b = BeingOf(levelSlot, being);
        // The name is a fixed array that may be full with no terminator, so the length is bounded
        // by the array's size. A missing being gives an empty string.
        return b ? std::string(b->attribs.name, strnlen(b->attribs.name, sizeof b->attribs.name)) : std::string();
    }
    bool IsBeingNearPlayer(int playerSlot, int being) override
    {
        Game* game = TheGame();
        return game && game->IsBeingNearPlayer(playerSlot, being);
    }
    // Reports a sound only while the engine's clock still shows the time at which it was made, so
    // this has to be asked before the clock moves on. On false, npEvent is left untouched.
    bool BeingSoundThisStep(int levelSlot, int being, uint8_t* npEvent) override
    {
        Being* b = BeingOf(levelSlot, being);
        RulesEngine* rules = Rules();
        if (!b || !rules || b->lastSoundKind == 0 || b->lastSoundTime != rules->GetTime())
            return false;
        *npEvent = b->lastSoundKind;
        return true;
    }
    uint32_t ProjectileCount(int levelSlot) override
    {
        Level* level = LevelOf(levelSlot);
        return level ? level->projectiles.count : 0;
    }
    // The result points into the level's own array and is not a copy, so it must not be kept while
    // projectiles are added or removed. An index at or past the count gives null.
    Projectile* GetProjectile(int levelSlot, uint32_t index) override
    {
        Level* level = LevelOf(levelSlot);
        return level && index < level->projectiles.count ? &level->projectiles.data[index] : nullptr;
    }
    uint32_t MapObjectCount(int levelSlot) override
    {
        Level* level = LevelOf(levelSlot);
        return level && level->map ? level->map->objects.count : 0;
    }
    // The three outputs are written only on success. A level can be present without a map, so both
    // are tested before the index.
    bool GetMapObject(int levelSlot, uint32_t index, uint32_t* npFlags, uint32_t* npState, uint16_t* npMark) override
    {
        Level* level = LevelOf(levelSlot);
        if (!level || !level->map || index >= level->map->objects.count)
            return false;
        const IAObj& object = level->map->objects.data[index];
        *npFlags = object.GetFlags();
        *npState = object.GetState();
        *npMark = object.mark;
        return true;
    }
    bool PlayerControlsBeing(int playerSlot) override { return PlayerBeing(playerSlot) != nullptr; }
    // Records are appended, so the caller has to pass an empty list to get just this player's
    // effects. A player without a being gives false, while a being without effects gives true and
    // adds nothing.
    bool GetPlayerEffects(int playerSlot, std::vector<worldstate::EffectRecord>* npOut) override
    {
        Being* being = PlayerBeing(playerSlot);
        if (!being)
            return false;
        for (int i = 0; i < being->GetEffectCount(); ++i) {
            const BeingEffect& e = being->GetEffect(i);
            // The signed parameter travels as unsigned and SetLocalEffects turns it back: -5 goes
            // out as 4294967291 and arrives as -5.
            npOut->push_back({e.flags, e.kind, uint32_t(e.parameter), e.sourceSpell, e.attribute, e.mode, e.value});
        }
        return true;
    }
    bool SerializePlayerBeing(int playerSlot, std::vector<uint8_t>* npOut) override
    {
        Game* game = TheGame();
        Level* level = nullptr;
        int index = -1;
        // The order of the tests matters: level is null until GetPlayerBeing succeeds, and it is
        // dereferenced right after.
        return game && game->GetPlayerBeing(playerSlot, &level, &index) &&
               game->World().SerializeBeing(*level, index, kBlobWithoutNameSlotInventory, *npOut);
    }
    bool GetConditionValues(int playerSlot, worldstate::ConditionValues* npOut) override
    {
        Being* being = PlayerBeing(playerSlot);
        if (!being)
            return false;
        *npOut = {being->health, being->mana, being->stamina, being->money, being->attribs.experience};
        return true;
    }
    // Works in three steps: ask for the size, save into a buffer of that size, then cut the buffer
    // to the bytes written. With a size of 300 and 280 bytes written, 280 remain. On false, the
    // content of npOut is not to be used.
    bool SavePlayerInventory(int playerSlot, std::vector<uint8_t>* npOut) override
    {
        Being* being = PlayerBeing(playerSlot);
        const InventoryManager* manager = Inventories();
        if (!being || !manager)
            return false;
        const int size = manager->GetInventorySize(being->inventory, 0);
        // A negative size has to stop here, since the cast to size_t below would turn it into a
        // huge allocation.
        if (size < 0)
            return false;
        npOut->assign(size_t(size), 0);
        size_t written = 0;
        if (!manager->SaveInventory(being->inventory, npOut->data(), npOut->size(), 0, &written))
            return false;
        npOut->resize(written);
        return true;
    }
    // Describes what the level's beings carry as a list of placements, one record for each item
    // that is not empty. Records are appended to npOut.
    void ListCarriedItems(int levelSlot, std::vector<PlayerItemChange>* npOut) override
    {
        Level* level = LevelOf(levelSlot);
        if (!level)
            return;
        // A placement is given by three numbers: the being's slot in extra[0], the place in
        // values[2] and the index within it in values[3].
        auto add = [&](int being, int place, int index, const ItemRecord& item) {
            if (item.IsEmpty())
                return;
            PlayerItemChange change;
            change.kind = kChangePlaced;
            change.values[2] = place;
            change.values[3] = index;
            change.extra[0] = being;
            change.item = item;
            npOut->push_back(change);
        };
        for (int b = 0; b < Level::kBeingSlots; ++b) {
            const Being* being = level->GetBeing(b);
            if (!being)
                continue;
            const Inventory& inventory = being->inventory;
            // A bag item has no place constant: its cell is sent instead, x as the place and y as
            // the index. An entry at x 3, y 1 gives values[2] = 3 and values[3] = 1.
            for (const BagEntry& entry : inventory.bag)
                add(b, entry.x, entry.y, entry.item);
            for (int i = 0; i < kEquipmentSlots; ++i)
                add(b, kPlaceEquipment, i, inventory.equipment[i]);
            for (int i = 0; i < kStoredWeaponRecords; ++i)
                add(b, kPlaceStoredWeapons, i, inventory.stored[i]);
            for (int i = 0; i < kBeltSlots; ++i)
                if (inventory.belt[i].kind == kBeltItem)
                    add(b, kPlaceBelt, i, inventory.belt[i].item);
        }
    }

    int BeingPartyLeader(int levelSlot, int being) override
    {
        const Being* b = BeingOf(levelSlot, being);
        return b ? b->partyLeader : -1;
    }

    // ---- client
    void Log(const char* npLine) override { ErrorLog::WriteLine(npLine); }
    void AddBeing(int levelSlot, int being, const std::string& typeName, bool asPlayer) override
    {
        Level* level = LevelOf(levelSlot);
        if (!level)
            return;
        ++operationsRun;
        // The steps below use the slot AddBeing returns, not the one asked for, and the naming is
        // skipped when that is negative.
        const int index = level->AddBeing(typeName.c_str(), asPlayer, being, nullptr, 0);
        if (Being* added = level->GetBeing(index); added && added->gfx)
            added->gfx->RespawnCharacter(-1, -1);
        // A player's character is known by its visible name, as the server's is.
        if (Game* game = TheGame(); game && asPlayer && index >= 0)
            game->World().NameAfterVisibleName(*level, index);
    }
    void RemoveBeing(int levelSlot, int being) override
    {
        if (Level* level = LevelOf(levelSlot)) {
            ++operationsRun;
            level->RemoveBeing(being);
        }
    }
    void SetBeingStatus(int levelSlot, int being, const uint8_t* npStatus) override
    {
        if (CharacterGfx* character = CharacterOf(levelSlot, being)) {
            ++operationsRun;
            character->SetStatus(worldstate::kStatusFlags, npStatus, worldstate::kStatusSize);
        }
    }
    void PlayBeingSound(int levelSlot, int being, int event) override
    {
        if (Being* b = BeingOf(levelSlot, being)) {
            ++operationsRun;
            b->PlaySound(event);
        }
    }
    // Builds the client's copy of a server projectile. Room is made first, then the graphics, and
    // the count rises only once both are there, so a failure leaves no half-filled entry in the
    // list.
    void AddProjectile(int levelSlot, const worldstate::NewProjectile& p) override
    {
        Level* level = LevelOf(levelSlot);
        if (!level || !level->projectiles.Grow(1))
            return;
        ++operationsRun;
        // These are the coordinates for the graphics only. They stay in level coordinates without
        // a shooter's graphics and become an offset from the shooter's base position with them: a
        // projectile at 420, 310 and a base at 400, 300 give 20, 10. The entry itself keeps p.x
        // and p.y as sent.
        int x = int(p.x), y = int(p.y), direction = -1;
        Being* shooter = level->GetBeing(p.shooter);
        BeingCharacterGfx* shooterGfx = shooter ? shooter->gfx.get() : nullptr;
        if (shooterGfx) {
            int sx = 0, sy = 0;
            shooterGfx->GetBasePos(&sx, &sy);
            x -= sx;
            y -= sy;
            const int state = shooterGfx->GetAutomatState();
            // The direction is the low three bits of the automaton state, so 0 to 7: state 21
            // gives 5. A negative state keeps -1, which the mask would otherwise turn into a false
            // direction (-1 & 7 is 7).
            direction = state >= 0 ? (state & 7) : -1;
        }
        char baseName[Projectile::kNameSize] = {};
        Interactive* gfx = level->CreateProjectileGfx(p.name.c_str(), x, y, direction, shooterGfx, baseName);
        if (!gfx)
            return;
        Projectile& added = level->projectiles.data[level->projectiles.count++];
        // Resets the whole slot first, so that fields not set below start from their defaults and
        // not from whatever the array held there.
        added = Projectile();
        added.item.type = -1;
        // Cuts a name that is too long for the field and still ends it with a zero.
        std::snprintf(added.fileName, sizeof added.fileName, "%s", p.name.c_str());
        std::memcpy(added.baseName, baseName, sizeof baseName);
        added.flags = p.flags;
        // The server's id is kept as the serial. ProjectileHit and EndProjectile find the entry by
        // it, since list positions need not match the server's.
        added.serial = uint64_t(p.id);
        // The shooter's slot is kept only if this level has a being there.
        added.shooter = shooter ? p.shooter : -1;
        added.vx = p.vx;
        added.vy = p.vy;
        added.x = p.x;
        added.y = p.y;
        added.startX = int(p.x);
        added.startY = int(p.y);
        added.time = p.timing;
        added.gfx = gfx;
        added.target = -1;
    }
    // Moves the projectile to the place the server gives before the hit is run, so that the hit
    // happens there and not where the client's own copy had got to. An unknown id gives false and
    // changes nothing.
    bool ProjectileHit(int levelSlot, int64_t id, float x, float y) override
    {
        Level* level = LevelOf(levelSlot);
        const int index = FindProjectile(level, id);
        // This also covers a missing level, for which FindProjectile gives -1, so level can be
        // used below.
        if (index < 0)
            return false;
        ++operationsRun;
        Projectile& p = level->projectiles.data[index];
        p.x = x;
        p.y = y;
        if (Movable* movable = dynamic_cast<Movable*>(p.gfx)) {
            Rect box{};
            const bool sized = movable->GetBoundingRect(box);
            // The position is the corner of the bounding box, so half the box is taken off to
            // centre it on the hit: x 100 with a box 30 wide gives 85. Without a known box the
            // point itself is used.
            movable->SetPosition(int(x) - (sized ? (box.right - box.left) / 2 : 0),
                                 int(y) - (sized ? (box.bottom - box.top) / 2 : 0));
        }
        level->ProjectileHit(index, -1, false);
        return true;
    }
    // Only marks the projectile as ended. The entry and its graphics stay in the list.
    void EndProjectile(int levelSlot, int64_t id) override
    {
        Level* level = LevelOf(levelSlot);
        const int index = FindProjectile(level, id);
        if (index >= 0) {
            uint32_t& flags = level->projectiles.data[index].flags;
            flags = (flags & ~kProjectileStateMask) | kProjectileEnded;
        }
    }
    // Bit 0 of state is whether the object should be open, bit 1 whether its trap is detected.
    // State 3 for a closed object first operates it, then detects the trap if the mark allows.
    void ChangeMapObject(int levelSlot, int object, uint8_t state) override
    {
        Level* level = LevelOf(levelSlot);
        RulesEngine* rules = Rules();
        // The negative test must come before the cast, after which object is compared as unsigned.
        if (!level || !level->map || !rules || object < 0 || uint32_t(object) >= level->map->objects.count)
            return;
        // Operates the object only when it differs from the wanted state, so a state that already
        // holds causes no second operation.
        if (bool(state & 1) != level->map->objects.data[object].IsOpen()) {
            ++operationsRun;
            rules->OperateMapObject(levelSlot, object, -1);
        }
        // Read after the operation above, so that a mark changed by it is the one tested. Marks 0
        // and 0xFFFF lead to no detection.
        const uint16_t mark = level->map->objects.data[object].mark;
        if ((state & 2) && mark != 0 && mark != 0xFFFF) {
            ++operationsRun;
            rules->DetectObjectTrap(levelSlot, object);
        }
    }
    void SetPlayerBeing(int playerSlot, int being) override
    {
        if (Game* game = TheGame()) {
            ++operationsRun;
            game->SetPlayerBeing(playerSlot, being);
        }
    }
    bool IsPlayerActive(int playerSlot) override
    {
        Game* game = TheGame();
        // The slot is checked against both ends of the array before it is used as an index.
        return game && playerSlot >= 0 && playerSlot < Game::kPlayerSlots && game->players[playerSlot].active;
    }
    void SetBeingPartyLeader(int levelSlot, int being, uint8_t leader) override
    {
        Being* b = BeingOf(levelSlot, being);
        if (b && b->partyLeader != leader) {
            ++operationsRun;
            b->SetPartyLeader(leader);
        }
    }
    bool HasLocalBeing() override { return LocalBeing() != nullptr; }
    // A null list means the effects stay as they are, and an empty one removes them all. In both
    // cases the follow-up steps at the end still run.
    void SetLocalEffects(const std::vector<worldstate::EffectRecord>* npEffects) override
    {
        Game* game = TheGame();
        Being* being = LocalBeing();
        ++operationsRun;
        if (npEffects && being) {
            // The list is replaced whole: emptied and refilled one effect at
            // a time, each change would be told to the being and the HUD.
            std::vector<BeingEffect> list(npEffects->size());
            for (size_t i = 0; i < list.size(); ++i) {
                const worldstate::EffectRecord& e = (*npEffects)[i];
                BeingEffect& effect = list[i];
                effect.flags = e.flags;
                effect.kind = e.kind;
                effect.parameter = int32_t(e.parameter);
                effect.sourceSpell = e.sourceSpell;
                effect.attribute = e.attribute;
                effect.mode = e.mode;
                effect.value = e.value;
            }
            being->ReplaceEffects(list.data(), int(list.size()));
        }
        // Both follow-ups come after the replacement, so they work with the new effects. The
        // game's step runs even if the local player has no being.
        if (game)
            game->ApplyLocalPlayerEffects();
        if (being)
            being->UpdateSpeedRatio();
    }
    void ReadLocalBeingBlob(const uint8_t* npBlob, size_t size) override
    {
        if (Being* being = LocalBeing()) {
            ++operationsRun;
            Game::ReadBeingBlob(*being, npBlob, size);
        }
    }
    void SetLocalConditionValues(const worldstate::ConditionValues& v) override
    {
        Being* being = LocalBeing();
        if (!being)
            return;
        ++operationsRun;
        being->health = v.health;
        being->mana = v.mana;
        being->stamina = v.stamina;
        being->money = v.money;
        being->attribs.experience = v.experience;
        // The fields above are plain assignments that tell nobody, so the money display has to be
        // updated by hand.
        if (Game* game = TheGame(); game && game->ui)
            game->ui->UpdateMoneyCounters(v.money);
    }
    void LoadLocalInventory(const uint8_t* npBlock, size_t size) override
    {
        Being* being = LocalBeing();
        if (const InventoryManager* manager = Inventories(); being && manager) {
            ++operationsRun;
            manager->LoadInventory(being->inventory, npBlock, size, being);
        }
    }
    void AddGroundItem(int levelSlot, int x, int y, int container, const ItemRecord& item, int hidden, int64_t id,
                       int value) override
    {
        // An empty record, or a type this client's database lacks, is dropped here before it
        // reaches the engine.
        if (RulesEngine* rules = Rules(); rules && KnownItem(item)) {
            ++operationsRun;
            rules->AddGroundItem(levelSlot, x, y, container, item, hidden, id, value, 0);
        }
    }
    void RemoveGroundItem(int levelSlot, int64_t id) override
    {
        Level* level = LevelOf(levelSlot);
        RulesEngine* rules = Rules();
        if (!level || !rules)
            return;
        // The server's id is turned into the level's own index, which is what the engine takes. An
        // id that is not on the ground here is ignored.
        if (const int stored = level->FindGroundItem(uint64_t(id)); stored >= 0) {
            ++operationsRun;
            rules->RemoveGroundItem(levelSlot, stored, nullptr);
        }
    }
    void PlaceItem(int levelSlot, int being, int place, int index, const ItemRecord& item) override
    {
        // Counted only when the engine reports that the item was placed. TakeItem counts in the
        // same way.
        if (RulesEngine* rules = Rules(); rules && BeingOf(levelSlot, being) && KnownItem(item))
            operationsRun += rules->PlaceItem(levelSlot, being, place, index, item) ? 1 : 0;
    }
    void TakeItem(int levelSlot, int being, int place, int index) override
    {
        if (RulesEngine* rules = Rules(); rules && BeingOf(levelSlot, being))
            operationsRun += rules->TakeItem(levelSlot, being, place, index, nullptr, false) ? 1 : 0;
    }
    void SetHeldItem(const ItemRecord* npItem) override
    {
        Game* game = TheGame();
        // A null item is passed on without the item check, while a record that is empty or of an
        // unknown type is dropped and the held item stays. The slot must be tested for a negative
        // value before it is cast to unsigned below.
        if (game && game->localPlayerSlot >= 0 && (!npItem || KnownItem(*npItem))) {
            ++operationsRun;
            game->SetHeldItem(uint32_t(game->localPlayerSlot), npItem);
        }
    }
    // Reads an area from a block of a head and then its points. The sizes are checked before
    // anything is allocated, because the count comes from the message.
    void AddPolyArea(int levelSlot, const uint8_t* npData, size_t size) override
    {
        RulesEngine* rules = Rules();
        Level* level = LevelOf(levelSlot);
        if (!rules || !level || !level->map || size < kPolyHeadSize)
            return;
        const uint32_t count = uint32_t(Get32(npData + 36));
        // Dividing the space left avoids the overflow that multiplying a large count could cause:
        // 75 bytes leave 35 after the head, room for 3 points, so a count of 4 is refused. A count
        // sent as negative reads as a very large one and fails too. The head check above keeps the
        // subtraction from wrapping.
        if (count > (size - kPolyHeadSize) / kPolyPointSize)
            return;
        if (!level->map->CountReceivedPolyArea(count)) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "WARNING: A polygon area from the server is not kept: the level holds %u of them, or "
                          "%llu points, already",
                          unsigned(Map::kMaxReceivedPolyAreas),
                          static_cast<unsigned long long>(Map::kMaxReceivedPolyPoints));
            Report(line);
            return;
        }
        PolyArea* area = new PolyArea();
        area->id = Get32(npData);
        area->flags = uint32_t(Get32(npData + 4));
        area->trapId = Get32(npData + 8);
        area->minX = Get32(npData + 12);
        area->minY = Get32(npData + 16);
        area->maxX = Get32(npData + 20);
        area->maxY = Get32(npData + 24);
        area->centreX = Get32(npData + 28);
        area->centreY = Get32(npData + 32);
        // Room for all points is made before the first is written. Until the engine is given the
        // area it belongs to this method, which therefore deletes it on failure.
        if (!area->points.Grow(count)) {
            delete area;
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = npData + kPolyHeadSize + i * kPolyPointSize;
            area->points.data[area->points.count++] = PolyPoint{Get32(p), Get32(p + 4), uint16_t(p[8] | p[9] << 8)};
        }
        ++operationsRun;
        // The pointer is handed to the engine here and must not be used or freed by this method
        // afterwards.
        rules->AddPolyArea(levelSlot, area, false);
    }
    void SetTrapState(int levelSlot, int32_t trapId, int32_t state) override
    {
        Level* level = LevelOf(levelSlot);
        RulesEngine* rules = Rules();
        // The message names a trap by its id, while the trap array and the engine calls take its
        // index. An id not on this map gives -1.
        const int trap = level && level->map ? level->map->FindTrap(trapId) : -1;
        if (trap < 0 || !rules)
            return;
        ++operationsRun;
        // The state replaces the whole flags word, with no bits kept from the old one. It is set
        // before SendAreaState so that the call finds the new value.
        level->map->traps.data[trap].flags = uint32_t(state);
        rules->SendAreaState(levelSlot, trap, -1);
    }
    void FireTrap(int levelSlot, int32_t trapId) override
    {
        Level* level = LevelOf(levelSlot);
        RulesEngine* rules = Rules();
        const int trap = level && level->map ? level->map->FindTrap(trapId) : -1;
        if (trap >= 0 && rules) {
            ++operationsRun;
            rules->TriggerTrap(levelSlot, -1, trap);
        }
    }
    void OpenWorldMap() override
    {
        if (Game* game = TheGame()) {
            ++operationsRun;
            game->OpenWorldMapForServer();
        }
    }

private:
    // Read again at each call, so a game made or replaced later is the one used.
    static Game* TheGame() { return theApplication ? theApplication->game : nullptr; }
    static RulesEngine* Rules() { return theApplication ? theApplication->rules : nullptr; }
    static Level* LevelOf(int levelSlot)
    {
        Game* game = TheGame();
        return game ? game->GetLevel(levelSlot) : nullptr;
    }
    static Being* BeingOf(int levelSlot, int being)
    {
        Level* level = LevelOf(levelSlot);
        return level ? level->GetBeing(being) : nullptr;
    }
    static CharacterGfx* CharacterOf(int levelSlot, int being)
    {
        Being* b = BeingOf(levelSlot, being);
        // The graphics may be of a class that has no character behind it, which the cast turns
        // into null.
        CharacterGfxLink* link = b ? dynamic_cast<CharacterGfxLink*>(b->gfx.get()) : nullptr;
        return link ? &link->Character() : nullptr;
    }
    static Being* PlayerBeing(int playerSlot)
    {
        Game* game = TheGame();
        Level* level = nullptr;
        int index = -1;
        // level and index are filled by GetPlayerBeing and are used only if it succeeds.
        return game && game->GetPlayerBeing(playerSlot, &level, &index) ? level->GetBeing(index) : nullptr;
    }
    static Being* LocalBeing()
    {
        Game* game = TheGame();
        Level* level = nullptr;
        int index = -1;
        return game && game->GetLocalPlayerBeing(&level, &index) ? level->GetBeing(index) : nullptr;
    }
    // The manager is reached through the link the level code uses, not through the application,
    // and is null as long as a link on the way is not set.
    static const InventoryManager* Inventories()
    {
        LevelGameLink* link = Level::GetGameLink();
        const BeingLinks* links = link ? link->GetBeingLinks() : nullptr;
        return links ? links->inventory : nullptr;
    }
    // An item the database holds: a peer's record may name any type.
    static bool KnownItem(const ItemRecord& item)
    {
        const ItemDatabase* items = theApplication ? theApplication->items : nullptr;
        // Until the application has its item database, no item counts as known.
        return !item.IsEmpty() && items && items->GetType(item.type) != nullptr;
    }
    static int FindProjectile(Level* level, int64_t id)
    {
        // The level is tested in the loop condition, so a null one gives -1 without a separate
        // check. The id is cast to unsigned just as AddProjectile stored it, so negative ids match
        // as well.
        for (uint32_t i = 0; level && i < level->projectiles.count; ++i)
            if (level->projectiles.data[i].serial == uint64_t(id))
                return int(i);
        return -1;
    }
};

} // namespace

WorldStateLinks* GameWorldStateLinks()
{
    // Made at the first call and kept until the program ends. Callers share this one object, and
    // its operationsRun with it, and must not delete it.
    static RunningGameWorld links;
    return &links;
}
