// The game's world: level objects and their beings, and the link through
// which levels reach the game session and the rules engine.
#include "app/game/GameWorld.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "app/Application.h"
#include "app/DebugLink.h"
#include "app/StartConfig.h"
#include "app/game/Game.h"
#include "app/game/saves/GameSaveFormat.h"
#include "app/game/links/GameBeingSession.h"
#include "app/game/display/GameTextBox.h"
#include "dialogue/journal/Journal.h"
#include "dialogue/script/ScriptVariables.h"
#include "media/Sound/SoundManager.h"
#include "net/NetworkSession.h"
#include "foundation/StrUtil.h"
#include "foundation/Stream/BufferedFile.h"
#include "foundation/Stream/ByteBuffer.h"
#include "rules/RulesEngine.h"
#include "scene/level/LevelGfx.h"
#include "world/beings/Being.h"
#include "world/beings/blob/BeingBlob.h"
#include "world/beings/gfx/CharacterGfxLink.h"
#include "world/chartypes/CharTypeTable.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/CharGfxType.h"
#include "world/level/Level.h"
#include "world/level/LevelLinks.h"
#include "world/level/LevelsInfo.h"
#include "world/level/state/LevelStateFile.h"
#include "world/projectiles/ProjectileTable.h"

namespace {

// TheGame and Rules read theApplication afresh on each call and cache nothing. Before the
// application, the game or the engine exists they give null, so a caller either tests the result
// or has had it tested by a helper such as IsPlayerInUse.
Game* TheGame() { return theApplication ? theApplication->game : nullptr; }
RulesEngine* Rules() { return theApplication ? theApplication->rules : nullptr; }

// The event callback of a map object's first graphics part: a kind-6 object
// hides its picture and arms the pending level change; a chest's opening
// animation opens the chest panel of every player waiting for it.
void OnMapObjectGfxEvent(int event, const void* data)
{
    constexpr int kKindLevelChange = 6;
    constexpr uint8_t kPanelChestOpening = 1;
    auto* object = static_cast<const IAObj*>(data);
    Game* game = TheGame();
    if (!object || !game)
        return;
    const NetworkSession* session = theApplication ? theApplication->network : nullptr;
    // True just for a running session that is not the server. With no session, a stopped one or
    // the server's own it is false, so a single player and the host both carry out the changes
    // below.
    const bool networkClient = session && session->running && !session->server;
    const int kind = object->GetKind();
    if (kind == kKindLevelChange) {
        // The picture part is changed on a network client too. The level change that follows is
        // held back there, so a client shows the event without committing the change itself.
        if (Interactive* part = object->parts[0]) {
            part->DoCommand(22, 0, 0);
            part->Update();
            part->DoCommand(-2, 0, 0);
        }
        if (!networkClient)
            game->CommitLevelChange();
    } else if (kind == IAObj::kChest && !networkClient) {
        // The loop does not stop at the first match, because several players may be waiting for
        // the same chest and each of them needs the panel.
        for (int slot = 0; slot < Game::kPlayerSlots; ++slot) {
            const PlayerSlot& player = game->players[slot];
            if (!player.active || player.panelMode != kPanelChestOpening)
                continue;
            // panelTarget is an index into the map of the player's own level, so the level is
            // looked up per player. A bad level slot or a missing map merely skips that player.
            Level* level = game->GetLevel(player.levelSlot);
            const int32_t target = player.panelTarget;
            // The target is checked against the map's objects before use.
            if (!level || !level->map || target < 0 || uint32_t(target) >= level->map->objects.count)
                continue;
            // The comparison is by address, not by index. Object 12 of another level therefore
            // does not match a player whose target is object 12 of his own level.
            if (&level->map->objects.data[target] == object)
                game->SetPlayerPanel(slot, 2, target, 0);
        }
    }
}

// Joins the two directions between game and levels. As a GameWorld it lets the game reach a
// level's beings, items and state by level and index; as the LevelGameLink it lets level code
// reach the game session and the rules engine. It holds no world data of its own, just the link it
// replaced. A being index that names nobody gives a neutral answer (0, -1, 255, null or false,
// depending on the method) and turns a setter into a no-op.
class LevelWorld final : public GameWorld, public LevelGameLink {
public:
    // Levels find their link through one static pointer, so creating this object is enough to
    // connect them. The link that was set before is kept for the destructor.
    LevelWorld() { _previousLink = Level::SetGameLink(this); }
    ~LevelWorld() override
    {
        // The old link comes back only while this object is still the installed one. If another
        // link has been set since, it stays in place.
        if (Level::GetGameLink() == this)
            Level::SetGameLink(_previousLink);
    }

    // ---- levels
    Level* CreateLevel() override { return new (std::nothrow) Level; }
    bool Load(Level& level, const char* npName, int loadFlags) override
    {
        return level.Load(npName, uint32_t(loadFlags));
    }
    bool SaveState(Level& level, int flags) override { return level.SaveState(flags); }
    void InitPlugin(Level& level, int levelSlot) override
    {
        // A level without an init entry is simply left alone. The entry receives the level's slot,
        // not the Level itself, together with the application and the service function it may
        // call.
        if (level.initEntry)
            level.initEntry(theApplication, levelSlot, 0, LevelDllServices);
    }
    bool AddEvent(Level& level, uint8_t* npRecord) override { return level.AddEvent(npRecord); }
    void ProcessEvents(Level& level) override { level.ProcessEvents(); }
    void UpdateDaylight(Level& level) override { level.UpdateDaylight(); }
    int GetGroundItemCount(Level& level) override { return int(level.groundItems.count); }
    bool GetGroundItem(Level& level, int index, GameGroundItem* npOut) override
    {
        // The negative test comes before the cast: -1 turned unsigned would be a huge number, and
        // testing the sign first keeps the comparison plain. On false nothing has been written to
        // npOut.
        if (index < 0 || uint32_t(index) >= level.groundItems.count || !npOut)
            return false;
        const ItemOnGround& entry = level.groundItems.data[index];
        npOut->x = entry.x;
        npOut->y = entry.y;
        npOut->container = entry.container;
        // An entry without graphics still counts as an item here. It is reported with shown false,
        // so the indices stay the same as those of the level's list.
        npOut->shown = entry.gfx != nullptr;
        npOut->item = entry.item;
        return true;
    }
    const uint8_t* GetRevealMask(Level& level, int* npColumns, int* npRows) override
    {
        // The mask counts as present only when both of its sides are positive. Otherwise the sizes
        // are 0 by 0 and the pointer is null, so a loop over columns and rows does nothing. The
        // buffer returned is the level's own, not a copy.
        const bool has = level.mask && level.maskWidth > 0 && level.maskHeight > 0;
        *npColumns = has ? level.maskWidth : 0;
        *npRows = has ? level.maskHeight : 0;
        return has ? level.mask : nullptr;
    }
    // The leading :: is needed: without it the name would find this member, which hides the free
    // function of the same name. The level argument plays no part because the interface passes
    // none.
    int GetScriptVariable(const char16_t* npName) override { return ::GetScriptVariable(npName, nullptr); }
    void SetScriptVariable(const char16_t* npName, int value) override
    {
        ::SetScriptVariable(npName, value, nullptr);
    }

    // ---- being slots
    int SpawnBeing(Level& level, int spawnEntry, int x, int y) override { return level.SpawnBeing(spawnEntry, x, y); }
    void RemoveBeing(Level& level, int index) override { level.RemoveBeing(index); }
    bool HasBeing(Level& level, int index) override { return level.GetBeing(index) != nullptr; }

    // ---- being values
    int GetAttribute(Level& level, int index, int attribute) override
    {
        Being* being = level.GetBeing(index);
        return being ? being->GetAttribute(attribute) : 0;
    }
    int GetPlayer(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        // -1 stands for no being here, since 0 is a valid player slot and could not tell the two
        // cases apart.
        return being ? being->playerSlot : -1;
    }
    void SetPlayer(Level& level, int index, int player) override
    {
        if (Being* being = level.GetBeing(index))
            being->playerSlot = player;
    }
    int GetSide(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        // The side is read from partyLeader, the same field that GetPartyLeader returns, so the
        // two methods always agree. 255 is the answer when there is no being.
        return being ? being->partyLeader : 255;
    }
    int GetSpawnEntry(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        return being ? being->behaviour.spawnIndex : -1;
    }
    void SetSpawnEntry(Level& level, int index, int spawnEntry) override
    {
        if (Being* being = level.GetBeing(index))
            being->behaviour.spawnIndex = spawnEntry;
    }
    // The larger side of the being's footprint.
    int GetSize(Level& level, int index) override
    {
        CharacterGfx* character = CharacterOf(level, index);
        const Rect* base = character ? character->GetBaseRect() : nullptr;
        // For a base from (10, 20) to (42, 36) the sides are 32 and 16, so the size is 32. A being
        // without a character or without a base rectangle has size 0.
        return base ? std::max(base->right - base->left, base->bottom - base->top) : 0;
    }
    bool GetPosition(Level& level, int index, int* npX, int* npY) override
    {
        Being* being = level.GetBeing(index);
        // A being can exist without graphics and then has no position to give. npX and npY stay as
        // they were, so the caller must test the result before using them.
        if (!being || !being->gfx)
            return false;
        being->gfx->GetBasePos(npX, npY);
        return true;
    }
    bool GetBaseCentre(Level& level, int index, int* npX, int* npY) override
    {
        Being* being = level.GetBeing(index);
        if (!being || !being->gfx)
            return false;
        being->gfx->GetCentre(npX, npY);
        return true;
    }
    int32_t GetActionTarget(Level& level, int index, uint32_t* npFlags) override
    {
        Being* being = level.GetBeing(index);
        // Unlike the position getters, this one writes its output for a missing being too: the
        // flags become 0 and the target -1. A caller who does not want the flags may pass null.
        if (npFlags)
            *npFlags = being ? being->behaviour.conversationState : 0;
        return being ? being->behaviour.conversationPartner : -1;
    }
    int GetGfxState(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        // -1 means that there is no being or no graphics. GetTypeGfxState uses the same value for
        // its own missing cases, so two equal answers say something about death only when they are
        // not -1.
        return being && being->gfx ? being->gfx->GetAutomatState() : -1;
    }
    // The death move of the graphics' creature type: a being in it lies dead.
    int GetTypeGfxState(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        // The creature type leads to the first move of the death action, and that move to its
        // block number, which is comparable with GetGfxState. A negative creature type skips both
        // lookups.
        const int creature = being && being->gfx ? being->gfx->GetCreatureType() : -1;
        return creature >= 0 ? GetMoveBlock(GetFirstMove(creature, kActionDeath)) : -1;
    }
    Interactive* GetGfxObject(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        // The being's graphics are held through an interface, and just the CharacterGfxLink kind
        // wraps a real character. Other graphics yield null. The object returned belongs to the
        // link, so it must not be deleted or kept beyond the being.
        auto* link = being ? dynamic_cast<CharacterGfxLink*>(being->gfx.get()) : nullptr;
        return link ? &link->Character() : nullptr;
    }
    bool HasEffect(Level& level, int index, int effectKind) override
    {
        Being* being = level.GetBeing(index);
        return being && being->HasEffectKind(effectKind);
    }
    int GetAlignment(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        return being ? being->attribs.Alignment : 0;
    }
    void SetAlignment(Level& level, int index, int alignment) override
    {
        // The value is cut to 16 bits on the way in. Anything outside -32768 to 32767 would come
        // back from GetAlignment as a different number.
        if (Being* being = level.GetBeing(index))
            being->attribs.Alignment = int16_t(alignment);
    }
    void SetBlobValue31(Level& level, int index, int32_t value) override
    {
        if (Being* being = level.GetBeing(index))
            being->behaviour.behaviourWord3 = value;
    }
    std::u16string GetDisplayName(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        if (!being)
            return {};
        const char16_t* name = being->attribs.visname;
        // The scan ends at a zero or at kVisibleNameSize, whichever comes first, so a name that
        // fills the whole field without a terminator is copied in full and not read past its end.
        size_t length = 0;
        while (length < size_t(kVisibleNameSize) && name[length])
            ++length;
        return std::u16string(name, length);
    }
    int GetPartyLeader(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        return being ? being->partyLeader : 255;
    }
    bool Perceives(Level& level, int observer, int other) override
    {
        // Both indices go straight into the relations table, so each is checked against
        // kBeingSlots first. The beings themselves are not looked up: an empty slot is answered
        // from whatever the table holds for it.
        if (observer < 0 || observer >= Level::kBeingSlots || other < 0 || other >= Level::kBeingSlots)
            return false;
        // The table is read from observer to other, and the reverse direction may differ.
        // 0x40000000 is the lowest value that counts as perceiving; 0x3FFFFFFF does not yet.
        return level.relations[observer][other] > 0x3FFFFFFFu;
    }
    int GetSkillRank(Level& level, int index, int skill) override
    {
        Being* being = level.GetBeing(index);
        return being ? being->GetSkillRank(skill) : 0;
    }
    int GetSkillLevel(Level& level, int index, int skill) override
    {
        Being* being = level.GetBeing(index);
        // Skills share the id space of GetAttribute. The range test keeps an ordinary attribute id
        // from being answered as if it were a skill level; such an id gives 0.
        return being && IsSkill(skill) ? being->GetAttribute(skill) : 0;
    }
    int GetCharacterLevel(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        return being ? being->attribs.level : 0;
    }
    int GetAttributeLosses(Level& level, int index, int attribute) override
    {
        Being* being = level.GetBeing(index);
        // The two flags narrow the same query that GetAttribute makes: items are left out and just
        // the losses are taken, so the result is the reduction and not the current value.
        return being ? being->GetAttribute(attribute, nullptr, kAttrWithoutItems | kAttrOnlyLosses) : 0;
    }
    int GetEffectCount(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        return being ? being->GetEffectCount() : 0;
    }
    bool GetEffect(Level& level, int index, int effect, GameEffectView* npOut) override
    {
        Being* being = level.GetBeing(index);
        // GetEffectCount is also the bound here, so a caller may loop from 0 up to it. If effects
        // are removed meanwhile, a stale index returns false and leaves npOut untouched.
        if (!being || effect < 0 || effect >= being->GetEffectCount() || !npOut)
            return false;
        const BeingEffect& source = being->GetEffect(effect);
        // The fields are copied one by one, so the view keeps its values even when the being's
        // effect list changes afterwards.
        npOut->kind = source.kind;
        npOut->parameter = source.parameter;
        npOut->value = source.value;
        npOut->endTime = source.endTime;
        return true;
    }
    int GetEstimateTarget(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        return being ? being->behaviour.estimatedBeing : -1;
    }
    void SetEstimateTarget(Level& level, int index, int target) override
    {
        if (Being* being = level.GetBeing(index))
            being->behaviour.estimatedBeing = target;
    }
    bool GetBeltEntry(Level& level, int index, int slot, int* npKind, int* npId) override
    {
        Being* being = level.GetBeing(index);
        if (!being || slot < 0 || slot >= kBeltSlots)
            return false;
        const BeltEntry& entry = being->inventory.belt[slot];
        if (npKind)
            *npKind = entry.kind;
        // Spells and skills are the kinds whose value is reported as an id. Every other kind gives
        // 0, so the caller must look at the kind before reading anything into the id. Both outputs
        // are optional.
        if (npId)
            *npId = entry.kind == kBeltSpell || entry.kind == kBeltSkill ? entry.value : 0;
        return true;
    }

    // ---- being refreshes
    void RestartAnimation(Level& level, int index) override
    {
        if (CharacterGfx* character = CharacterOf(level, index))
            character->ResetCurrentAnimation();
    }
    void RebuildGfxIfPending(Level& level, int index) override
    {
        if (Being* being = level.GetBeing(index))
            being->RebuildGfxIfPending();
    }
    void UpdateLight(Level& level, int index) override
    {
        if (Being* being = level.GetBeing(index))
            being->UpdateLight();
    }
    void UpdateSpeedRatio(Level& level, int index) override
    {
        if (Being* being = level.GetBeing(index))
            being->UpdateSpeedRatio();
    }
    void ScheduleIdleSound(Level& level, int index) override
    {
        if (Being* being = level.GetBeing(index))
            being->ScheduleIdleSound();
    }

    // ---- what the player's interaction reads and changes
    void SetActionTarget(Level& level, int index, int32_t target, uint32_t flags) override
    {
        if (Being* being = level.GetBeing(index)) {
            // Target and flags are written as a pair, the same two fields that GetActionTarget
            // reads. Setting a new target therefore always replaces the old flags as well.
            being->behaviour.conversationPartner = target;
            being->behaviour.conversationState = flags;
        }
    }
    int32_t GetCurrentTarget(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        // Every negative stored target is folded into -1, so callers need to compare with one
        // value only.
        return being && being->behaviour.target >= 0 ? being->behaviour.target : -1;
    }
    bool IsSkillActive(Level& level, int index, int skill) override
    {
        Being* being = level.GetBeing(index);
        return being && being->IsSkillActive(skill);
    }
    void ActivateSkill(Level& level, int index, int skill) override
    {
        if (Being* being = level.GetBeing(index))
            being->ActivateSkill(skill);
    }
    void DeactivateSkill(Level& level, int index, int skill) override
    {
        if (Being* being = level.GetBeing(index))
            being->DeactivateSkill(skill);
    }
    Inventory* GetInventory(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        // This is the being's own inventory, not a copy: changes through the pointer take effect
        // at once, and the pointer is valid no longer than the being is.
        return being ? &being->inventory : nullptr;
    }
    int GetMoney(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        return being ? being->money : 0;
    }
    uint32_t GetFlags(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        return being ? being->flags : 0;
    }
    void SetFlags(Level& level, int index, uint32_t flags) override
    {
        // The whole flag word is replaced. To change a single bit, read the word with GetFlags,
        // alter it and write it back, or the other bits are lost.
        if (Being* being = level.GetBeing(index))
            being->flags = flags;
    }
    void ClearPath(Level& level, int index) override
    {
        // The stored points are released, while pathPosition and the behaviour state are not
        // touched here. FollowNewPath is the method that resets those.
        if (Being* being = level.GetBeing(index))
            being->behaviour.path.Free();
    }
    void SetRunning(Level& level, int index, bool on) override
    {
        if (Being* being = level.GetBeing(index))
            being->SetRunning(on);
    }
    char16_t* GetVisibleName(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        return being ? being->attribs.visname : nullptr;
    }
    bool GetHolyGround(Level& level, int index, const char** npLevelName, int* npX, int* npY) override
    {
        Being* being = level.GetBeing(index);
        // Without a being none of the outputs is written. With one, the level name points into the
        // being's own string and stays valid only until that string changes or the being goes.
        if (!being)
            return false;
        *npLevelName = being->behaviour.holyGroundLevel.c_str();
        *npX = being->behaviour.holyGround.x;
        *npY = being->behaviour.holyGround.y;
        return true;
    }

    // ---- level contents: every ground-item entry with its container (-1 the ground)
    int GetStoredItemCount(Level& level) override { return int(level.groundItems.count); }
    ItemRecord* GetStoredItem(Level& level, int index, int32_t* npContainer) override
    {
        // The index counts the same list as GetGroundItem, contents of containers included. The
        // record returned is the list's own and can be edited in place; after items are added or
        // removed, fetch it again.
        if (index < 0 || uint32_t(index) >= level.groundItems.count)
            return nullptr;
        ItemOnGround& entry = level.groundItems.data[index];
        if (npContainer)
            *npContainer = entry.container;
        return &entry.item;
    }
    int LaunchProjectile(Level& level, const char* npName, int shooter, int x, int y, int targetX, int targetY,
                         int targetObject, int targetBeing, uint32_t flags) override
    {
        // A shooter of 0 or below means that no being fires, and the projectile starts without a
        // source. A positive index whose slot is empty ends the same way.
        Being* source = shooter > 0 ? level.GetBeing(shooter) : nullptr;
        return level.LaunchProjectile(npName, source, float(x), float(y), float(targetX), float(targetY), targetObject,
                                      targetBeing, flags, false);
    }
    void MarkAreaEffect(Level& level, int index, uint32_t flagBits, int owner) override
    {
        if (index < 0 || uint32_t(index) >= level.projectiles.count)
            return;
        // The owner is the number the level's end-of-spell event (kind 5)
        // names when the area effect is withdrawn.
        Projectile& effect = level.projectiles.data[index];
        // The bits are added to those already set, but the owner overwrites the earlier spellId.
        // Marking an effect twice thus gathers flags and keeps just the last owner.
        effect.flags |= flagBits;
        effect.spellId = owner;
    }

    // ---- beings that travel between levels
    const char* GetTypeName(Level& level, int index) override
    {
        Being* being = level.GetBeing(index);
        return being ? being->attribs.name : nullptr;
    }
    void SetHealth(Level& level, int index, int health) override
    {
        // The value is stored as given, without a limit. Writing 0 here does not run KillBeing,
        // which goes through the rules engine.
        if (Being* being = level.GetBeing(index))
            being->health = health;
    }
    bool SerializeBeing(Level& level, int index, int flags, std::vector<uint8_t>& out) override
    {
        Being* being = level.GetBeing(index);
        ByteBuffer blob;
        // A missing being or a failed write leaves out unchanged. On success assign replaces
        // whatever the vector held, and the bytes are copied because the blob ends with this
        // method.
        if (!being || !WriteBeingBlob(*being, flags, blob))
            return false;
        out.assign(blob.GetData(), blob.GetData() + blob.GetSize());
        return true;
    }
    int AddBeing(Level& level, const char* npTypeName, bool asPlayer, int index, const uint8_t* npBlob,
                 size_t size) override
    {
        return level.AddBeing(npTypeName, asPlayer, index, npBlob, size);
    }
    bool AddBeingFromBlob(Level& level, const uint8_t* npBlob, size_t size, int x, int y) override
    {
        // The level answers with the new being's index, where 0 is a success and a negative number
        // a failure. Testing the index itself as a bool would get both wrong.
        return level.AddBeingFromBlob(npBlob, size, x, y) >= 0;
    }
    void RespawnCharacter(Level& level, int index, int direction) override
    {
        if (Being* being = level.GetBeing(index); being && being->gfx)
            being->gfx->RespawnCharacter(direction, -1);
    }
    // A graphics base whose scene or map the data holds.
    static bool HasLevelFiles(const std::string& base)
    {
        // Either file is enough to count as known. ReadLevelFit is stricter, because it cannot
        // work without the map.
        return FileExists(("graphics\\" + base + ".gfx").c_str()) || FileExists(("graphics\\" + base + ".map").c_str());
    }
    bool KnowsLevel(const char* npLevelName) override
    {
        const char* name = npLevelName ? npLevelName : "";
        // The name is checked before anything else because it becomes part of a file path further
        // down. It must also be shorter than kNameSize, which leaves room for the terminator.
        if (!*name || !IsPlainName(name) || std::strlen(name) >= size_t(Level::kNameSize))
            return false;
        Game* game = TheGame();
        // The levels table is asked first, which also saves the file tests. A level absent from it
        // can still be known through its graphics files.
        if (game && game->levelsInfo && game->levelsInfo->FindLevel(name, false) >= 0)
            return true;
        // The graphics base can depend on the player's class, so one class having files is enough
        // for the level to be known.
        for (int playerClass = 0; playerClass < 3; ++playerClass)
            if (HasLevelFiles(Level::FindGraphicsBase(name, playerClass)))
                return true;
        return false;
    }
    bool KnowsLevelState(const char* npFileName) override
    {
        const std::string file = npFileName ? npFileName : "";
        if (!savefile::IsLevelStateEntryName(file.c_str()))
            return false;
        // Drops the first 6 and the last 4 characters, 10 in all. A file name of 20 characters
        // leaves the 10 from position 6 to 15. This relies on the entry-name test above, since a
        // shorter name would make the size wrap around.
        const std::string base = file.substr(6, file.size() - 10);
        if (base.empty())
            return true;
        // Exact files win over the suffix. For "crypt_pal" the files of that base are tried first;
        // failing those, "_pal" is cut off and KnowsLevel is asked for "crypt". A bare "_pal" is
        // refused because nothing would be left as the level's name.
        if (HasLevelFiles(base))
            return true;
        // A level of the table under its name and a class suffix.
        for (const char* suffix : {"_pri", "_pal", "_thi"})
            if (base.size() > 4 && StrCmpI(base.c_str() + base.size() - 4, suffix) == 0 &&
                KnowsLevel(base.substr(0, base.size() - 4).c_str()))
                return true;
        return false;
    }
    bool CheckBeingBlob(const uint8_t* npBlob, size_t size) override
    {
        // Without the being links there is nothing to check a blob against, and the answer is then
        // a refusal.
        const BeingLinks* links = GetBeingLinks();
        return links && ::CheckBeingBlob(*links, npBlob, size);
    }
    // The fit of the level loading the graphics base makes.
    static bool ReadLevelFit(const std::string& base, levelstate::LevelFit* npOut)
    {
        Map map;
        // The map is required: without it there is no fit and npOut stays unwritten. The scene's
        // size is optional and merely decides whether the mask's columns and rows are known.
        if (!map.Load(("graphics\\" + base + ".map").c_str(), false))
            return false;
        int width = 0, height = 0;
        int32_t columns = 0, rows = 0;
        // The && keeps GetMaskSize from running on sizes that could not be read. If either step
        // fails, scene is false and FitOf is told so.
        const bool scene = LevelGfx::ReadRootSize(("graphics\\" + base + ".gfx").c_str(), &width, &height) &&
                           Level::GetMaskSize(width, height, &columns, &rows);
        *npOut = levelstate::FitOf(&map, scene, uint32_t(columns), uint32_t(rows));
        return true;
    }
    bool GetLevelFit(const char* npFileName, int playerClass, levelstate::LevelFit* npOut) override
    {
        const std::string file = npFileName ? npFileName : "";
        if (!savefile::IsLevelStateEntryName(file.c_str()))
            return false;
        const std::string base = file.substr(6, file.size() - 10);
        // A state with no base name has no graphics to compare with, so it succeeds with a default
        // fit. KnowsLevelState accepts the same case.
        if (base.empty()) {
            *npOut = levelstate::LevelFit();
            return true;
        }
        // A state named after a graphics base the data has belongs to it.
        if (HasLevelFiles(base))
            return ReadLevelFit(base, npOut);
        // One named after a level of the table and a class suffix belongs to
        // the graphics base that level loads for the player's class, which
        // takes the states of its own suffix and the priest's.
        const std::string level = base.size() > 4 ? base.substr(0, base.size() - 4) : std::string();
        // The order matters: the position of a suffix is the class number it is compared with
        // below, 0 for priest, 1 for paladin and 2 for thief.
        const char* const suffixes[3] = {"_pri", "_pal", "_thi"};
        // An unknown class is treated as the priest, whose suffix is the one that every class
        // accepts.
        if (playerClass < 0 || playerClass >= 3)
            playerClass = 0;
        for (int suffix = 0; suffix < 3 && !level.empty(); ++suffix)
            if (StrCmpI(base.c_str() + level.size(), suffixes[suffix]) == 0) {
                // For class 2, "_thi" and "_pri" pass and "_pal" is refused. For class 0 only
                // "_pri" passes. A suffix that fits still fails when the level in front of it is
                // unknown.
                if ((suffix != playerClass && suffix != 0) || !KnowsLevel(level.c_str()))
                    return false;
                // The fit is taken from the base of the player's class, even when the state
                // carries the priest's suffix, because that base is the one the level will load.
                return ReadLevelFit(Level::FindGraphicsBase(level.c_str(), playerClass), npOut);
            }
        return false;
    }
    int CountBeingsSpawnedWithLevel(const char* npLevelName, int playerClass) override
    {
        const std::string base = Level::FindGraphicsBase(npLevelName ? npLevelName : "", playerClass);
        Map map;
        // The map is loaded just for counting and is dropped on return, so no running level is
        // affected. No base or no readable map counts as 0 beings.
        if (base.empty() || !map.Load(("graphics\\" + base + ".map").c_str(), false))
            return 0;
        return Game::CountSpawnsWithLevel(map);
    }
    BeingEffect* GetEffects(Level& level, int index, int* npCount) override
    {
        Being* being = level.GetBeing(index);
        *npCount = being ? being->GetEffectCount() : 0;
        // The pointer leads to the being's live effect array, to be read or changed for the count
        // given. Unlike GetEffect it copies nothing, so it must not be kept once effects are added
        // or removed.
        return being ? being->effects.data : nullptr;
    }
    bool GetToolSnapshot(Level& level, int index, BeingToolSnapshot* npOut) override
    {
        Being* being = level.GetBeing(index);
        if (!being || !npOut)
            return false;
        *npOut = BeingToolSnapshot{};
        // The snapshot was cleared just before, so without a character the graphics fields keep
        // their defaults and hasGfx stays false. The behaviour fields and the health are filled in
        // either way.
        if (CharacterGfx* character = CharacterOf(level, index)) {
            npOut->hasGfx = true;
            // The displacement is cut to 16 signed bits and stored as unsigned, so -1 becomes
            // 65535. A reader gets the sign back by casting to int16_t.
            npOut->displacement[0] = uint16_t(int16_t(character->inputDx));
            npOut->displacement[1] = uint16_t(int16_t(character->inputDy));
            npOut->x = character->x;
            npOut->y = character->y;
            npOut->automatState = character->automatState;
        }
        npOut->strategy = being->behaviour.strategyKind;
        npOut->behaviourState = being->behaviour.state;
        npOut->pathPosition = being->behaviour.pathPosition;
        npOut->pathPlanning = being->behaviour.pathPlanning;
        npOut->health = being->health;
        return true;
    }
    void FollowNewPath(Level& level, int index) override
    {
        if (Being* being = level.GetBeing(index)) {
            // The path must already be in place: this resets the position to 0 so that it is
            // followed from its first point. After the call GetCurrentTarget returns 8 for this
            // being.
            being->behaviour.target = 8;
            being->behaviour.pathPosition = 0;
            being->behaviour.strategyFlag = 0;
            being->behaviour.state = 2;
        }
    }
    bool SetGfxPosition(Level& level, int index, int x, int y) override
    {
        Being* being = level.GetBeing(index);
        if (!being || !being->gfx)
            return false;
        being->gfx->SetPosition(x, y);
        return true;
    }

    // ==== LevelGameLink =======================================================================

    const BeingLinks* GetBeingLinks() override
    {
        return theApplication && theApplication->beingLinks ? &theApplication->beingLinks->links : nullptr;
    }
    ItemDatabase* GetItems() override { return theApplication ? theApplication->items : nullptr; }
    LevelsInfo* GetLevelsInfo() override
    {
        Game* game = TheGame();
        return game ? game->levelsInfo : nullptr;
    }
    int GetPlayerClass() override
    {
        Game* game = TheGame();
        return game ? game->playerMainType : 0;
    }
    Being* GetLocalPlayerBeing() override
    {
        Game* game = TheGame();
        Level* level = nullptr;
        int index = -1;
        // The && order guards the level pointer: it is used only after the game has reported
        // success and filled in level and index. Otherwise the answer is null.
        return game && game->GetLocalPlayerBeing(&level, &index) ? level->GetBeing(index) : nullptr;
    }
    bool IsPlayerInUse(int playerSlot) override
    {
        Game* game = TheGame();
        return game && playerSlot >= 0 && playerSlot < Game::kPlayerSlots && game->players[playerSlot].active;
    }
    int GetPlayerLevel(int playerSlot) override
    {
        // IsPlayerInUse has already tested the game pointer and the slot's range, so both can be
        // used here without another check. An inactive slot gives -1, not the level it was last
        // on.
        return IsPlayerInUse(playerSlot) ? TheGame()->players[playerSlot].levelSlot : -1;
    }
    bool IsBeingNearPlayer(int playerSlot, int beingIndex) override
    {
        Game* game = TheGame();
        return game && game->IsBeingNearPlayer(playerSlot, beingIndex);
    }
    void SetPlayerBeing(int playerSlot, int beingIndex) override
    {
        if (Game* game = TheGame())
            game->SetPlayerBeing(playerSlot, beingIndex);
    }
    void RemoveTextBoxes(int beingIndex) override
    {
        Game* game = TheGame();
        if (!game)
            return;
        // The list is walked from the end so that removing box 4 does not shift boxes 0 to 3,
        // which are still to be visited. The count is read again at each step, in case a removal
        // shortens the list by more than one.
        for (int i = int(game->textBoxes.count) - 1; i >= 0; --i)
            if (uint32_t(i) < game->textBoxes.count && game->textBoxes.data[i].target == beingIndex)
                game->RemoveTextBox(i, true);
    }
    bool IsNetworkServer() override
    {
        NetworkSession* network = theApplication ? theApplication->network : nullptr;
        // This is false without a running session, so it is not the opposite of being a client: a
        // single player is neither.
        return network && network->running && network->server;
    }
    void SetUpdateRecord(int playerSlot, bool forLevel17, int beingIndex, int32_t first, int32_t second) override
    {
        Game* game = TheGame();
        // Both indices are checked here because they address fixed arrays in the game and in the
        // player slot. A value out of range is dropped without notice.
        if (!game || playerSlot < 0 || playerSlot >= Game::kPlayerSlots || beingIndex < 0 ||
            beingIndex >= PlayerSlot::kBeings)
            return;
        PlayerSlot& player = game->players[playerSlot];
        // Each being has two separate views per player, and forLevel17 picks the one to change.
        // The other keeps its old pair.
        PlayerBeingView& view = forLevel17 ? player.perBeingB[beingIndex] : player.perBeingA[beingIndex];
        view.a = first;
        view.b = second;
    }
    void CheckQuestConditions() override
    {
        Game* game = TheGame();
        // The two books are checked independently, so a game with only one of them still has that
        // one updated.
        if (game && game->questBook)
            game->questBook->CheckConditions(-1, 0);
        if (game && game->noteBook)
            game->noteBook->CheckConditions(-1, 0);
    }
    bool IsTestMode() override { return StartConfig::testmode; }
    void WriteAllQuests() override
    {
        Game* game = TheGame();
        if (!game || !game->questBook)
            return;
        // WriteQuest takes the quest's id, which need not equal its position in the list, hence
        // the lookup in each round.
        for (uint32_t i = 0; i < game->questBook->quests.count; ++i)
            game->questBook->WriteQuest(game->questBook->quests.data[i].id);
    }
    void SendLevelFolder(const char* npPath) override { DebugLink::SendFullPath(npPath); }
    void SendBeingPath(int beingIndex, Being& being) override
    {
        std::vector<int32_t> points;
        // SendPath receives a bare pointer, so the number of points goes first. Two points (3, 4)
        // and (5, 6) are sent as 2, 3, 4, 5, 6, and an empty path as a single 0.
        points.push_back(int32_t(being.behaviour.path.count));
        for (const BeingPoint& point : being.behaviour.path) {
            points.push_back(point.x);
            points.push_back(point.y);
        }
        DebugLink::SendPath(beingIndex, points.data());
    }
    void SendBeingRect(int beingIndex, Being& being) override
    {
        auto* link = dynamic_cast<CharacterGfxLink*>(being.gfx.get());
        const CharGfxType* type = link ? link->Character().type : nullptr;
        // The footprint comes from the character's graphics type, so beings with other graphics or
        // without a type send nothing. The two corners go out as separate messages.
        if (!type)
            return;
        DebugLink::SendFootprintTopLeft(beingIndex, type->baseLeft, type->baseTop);
        DebugLink::SendFootprintBottomRight(beingIndex, type->baseRight, type->baseBottom);
    }
    void RefreshBeingList() override { DebugLink::SendBeings(); }

    void AddGroundItem(int levelSlot, int x, int y, int container, const ItemRecord& item, int hiddenThreshold,
                       int32_t idLow, int32_t idHigh, int value, int flags) override
    {
        if (RulesEngine* rules = Rules()) {
            // The low half is made unsigned before it is widened. With idHigh 1 and idLow -1 the
            // id is 0x1FFFFFFFF; widening the signed -1 directly would fill the upper half with
            // ones and lose idHigh.
            const int64_t id = int64_t(uint64_t(uint32_t(idHigh)) << 32 | uint32_t(idLow));
            rules->AddGroundItem(levelSlot, x, y, container, item, hiddenThreshold, id, value, flags);
        }
    }
    bool FindFreeChestCell(int levelSlot, int container, const ItemRecord& item, int* npX, int* npY) override
    {
        RulesEngine* rules = Rules();
        return rules && rules->FindFreeChestCell(levelSlot, container, item, npX, npY);
    }
    void SetBeingStrategy(int levelSlot, int beingIndex, int strategy) override
    {
        if (RulesEngine* rules = Rules())
            rules->SetBeingStrategy(levelSlot, beingIndex, strategy);
    }
    void SetBeingPosition(int levelSlot, int beingIndex, int x, int y, bool onlyIfFree, bool stay) override
    {
        if (RulesEngine* rules = Rules())
            rules->SetBeingPosition(levelSlot, beingIndex, x, y, onlyIfFree, stay);
    }
    void SetSinglePatrolPoint(int levelSlot, int beingIndex, int x, int y) override
    {
        if (RulesEngine* rules = Rules())
            rules->SetSinglePatrolPoint(levelSlot, beingIndex, x, y);
    }
    void ResolveBeingOverlaps(int levelSlot, int beingIndex, bool clearOnly) override
    {
        if (RulesEngine* rules = Rules())
            rules->ResolveBeingOverlaps(levelSlot, beingIndex, clearOnly);
    }
    void AddPolyArea(int levelSlot, PolyArea* npArea, int flags) override
    {
        // The engine takes a yes or no here, so any flag bit at all counts as yes and the single
        // bits are not passed on.
        if (RulesEngine* rules = Rules())
            rules->AddPolyArea(levelSlot, npArea, flags != 0);
    }
    GfxEventCallback GetMapObjectEventCallback() override { return &OnMapObjectGfxEvent; }

    void OperateMapObject(int levelSlot, int object, int being) override
    {
        if (RulesEngine* rules = Rules())
            rules->OperateMapObject(levelSlot, object, being);
    }
    void KillBeing(int levelSlot, int being, int killer) override
    {
        if (RulesEngine* rules = Rules())
            rules->KillBeing(levelSlot, being, killer);
    }
    bool TakeItem(int levelSlot, int being, int place, int index, ItemRecord* npOut) override
    {
        RulesEngine* rules = Rules();
        return rules && rules->TakeItem(levelSlot, being, place, index, npOut, false);
    }
    void PlaceItem(int levelSlot, int being, int place, int index, const ItemRecord& item) override
    {
        if (RulesEngine* rules = Rules())
            rules->PlaceItem(levelSlot, being, place, index, item);
    }
    bool MoveBeingAcrossLevels(const char* npFromLevel, const char* npBeingName, const char* npToLevel, int x, int y,
                               bool kill) override
    {
        Game* game = TheGame();
        return game && game->MoveBeingAcrossLevels(npFromLevel, npBeingName, npToLevel, x, y, kill);
    }
    bool RequestLevelChange(int value18, int value22, const char* npLevelName, int x, int y, int direction,
                            int value30, bool armNow, bool flag26, const char* npVideo) override
    {
        Game* game = TheGame();
        return game && game->RequestLevelChange(value18, value22, npLevelName, x, y, direction, value30, armNow,
                                                flag26, npVideo);
    }
    int GetDirection(int dx, int dy) override { return RulesEngine::GetDirection(dx, dy); }
    // A projectile's line: the passability test of things that fly.
    bool IsLineClear(int levelSlot, int x0, int y0, int x1, int y1) override
    {
        RulesEngine* rules = Rules();
        // Without a rules engine nothing can block the line, so it counts as clear. The
        // neighbouring queries answer false in that case.
        return !rules || rules->IsLineClear(levelSlot, x0, y0, x1, y1, true, false);
    }
    // Where a handle's object is, the dead not counted.
    bool GetHandlePosition(int levelSlot, int32_t handle, int* npX, int* npY) override
    {
        RulesEngine* rules = Rules();
        return rules && rules->GetHandlePosition(levelSlot, handle, npX, npY, false);
    }
    const ProjectileDetails* GetProjectileDetails(const char* npBaseName) override
    {
        ProjectileTable* table = theApplication ? theApplication->projectiles : nullptr;
        return table ? table->GetDetails(table->FindDetails(npBaseName)) : nullptr;
    }
    void PlayWave(const char* npName) override
    {
        SoundManager* sound = theApplication ? theApplication->sound : nullptr;
        if (!sound)
            return;
        const int wave = sound->LoadWave(npName, 0);
        // A wave id of 0 means that loading failed. The sound is then skipped without an error.
        if (!wave)
            return;
        SoundPlayRequest request;
        request.waveId = wave;
        request.category = SoundCategory::OtherAction;
        sound->PlayWave(request);
    }
    const char* GetCurrentGameFolder() override
    {
        Game* game = TheGame();
        // An empty folder and the "?" entry both become null, so a caller has a single case to
        // test. Otherwise the pointer leads into the game's own string and ends with the next
        // change of it.
        if (!game || game->currentGameFolder.empty() || game->currentGameFolder == "?")
            return nullptr;
        return game->currentGameFolder.c_str();
    }

private:
    // The range is half open: kFirstSkillId belongs to it, and the last id accepted is
    // kFirstSkillId + kSkillCount - 1.
    static bool IsSkill(int id) { return id >= kFirstSkillId && id < kFirstSkillId + kSkillCount; }
    static CharacterGfx* CharacterOf(Level& level, int index)
    {
        // GetBeing may give null for the index, and the cast gives null for empty or different
        // graphics. One test of the result therefore covers all of these cases.
        Being* being = level.GetBeing(index);
        auto* link = being ? dynamic_cast<CharacterGfxLink*>(being->gfx.get()) : nullptr;
        return link ? &link->Character() : nullptr;
    }

    LevelGameLink* _previousLink = nullptr;
};

} // namespace

// The caller owns the object. Creating it already installs it as the levels' link, so it has to
// exist before level code asks the game for anything, and deleting it hands the link back.
GameWorld* CreateDefaultGameWorld() { return new LevelWorld; }
