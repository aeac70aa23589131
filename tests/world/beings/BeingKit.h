// Test kit of the being tests: test doubles of the rules engine, the game
// session, the dialogues and the character graphics, character types built
// in memory, and a fixture that links them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "scene/animation/Animation.h"
#include "scene/sprites/Sprite.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/world/chartypes/CharTypeKit.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/beings/portraits/PortraitList.h"
#include "world/inventory/InventoryManager.h"
#include "world/map/Map.h"

namespace beingkit {

// One entry is stored per DamageBeing call. The amount is the signed value passed in, before
// health is clamped, so it can be larger than the health really lost.
struct Damage {
    int victim;
    int attacker;
    int amount;
    int type;
    int flags;
};

// The text is copied into a string, so an entry stays valid after the caller's buffer is gone. It
// also means that the text handed to MessageToPlayer must not be null.
struct PlayerMessage {
    int slot;
    int colour;
    std::string text;
    int number;
};

struct SoundForPlayer {
    int slot;
    std::string name;
    int x, y, category;
};

// Item classes go to their equipment slots; items given without a place
// go to the bag. The clock is `now`.
class FakeRules : public BeingRules {
public:
    // Keeps a reference only, so the database must outlive the rules. CanPlaceItem looks up item
    // classes in it.
    explicit FakeRules(ItemDatabase& items) : _items(items) {}

    int64_t GetTime() override { return now; }
    int GetExperienceForLevel(Being&, int level) override { return level * 100; }
    // The amount is signed and added to health. Without flag 8 a negative amount hurts and health
    // stops at 0: from 50, an amount of -20 leaves 30 and -80 leaves 0. With flag 8 the sum is
    // capped at the maximum health instead, and no lower bound is applied.
    void DamageBeing(Being& victim, int attacker, int amount, int type, int flags) override
    {
        // Recorded before health changes and before the hook runs, so damage dealt from inside
        // onDamage is listed after the damage that caused it.
        damage.push_back({victim.index, attacker, amount, type, flags});
        if (flags & 8)
            victim.health = std::min(victim.health + amount, victim.GetAttribute(kAttrMaxHealth));
        else
            victim.health = std::max(0, victim.health + amount);
        // The hook runs last and therefore sees the victim with its new health, 0 included.
        if (onDamage)
            onDamage(victim);
    }
    int ApplyResistance(Being& being, int type, int amount) override
    {
        // Resistance is a percentage. An amount of -40 against 25 gives -40 * 75 / 100 = -30, and
        // a resistance of 100 gives 0. The division is on integers and drops the fraction towards
        // zero.
        return amount * (100 - being.GetAttribute(kAttrResistance + type)) / 100;
    }
    // The pair is ordered: {1, 2} makes being 1 hostile to being 2 but not the reverse. A test
    // that wants mutual hostility inserts both pairs. Beings are told apart by index alone,
    // without their level.
    bool IsHostile(Being& a, Being& b) override { return hostile.count({a.index, b.index}) != 0; }
    bool HasNoticed(Being& a, Being& b) override { return noticed.count({a.index, b.index}) != 0; }
    // The state is narrowed to eight bits, so a value outside 0 to 255 would not be read back as
    // it was given.
    void SetBeingState(Being& being, int state) override { being.behaviour.state = static_cast<uint8_t>(state); }
    void ResolveBeingOverlaps(Being&, bool) override { ++overlapResolutions; }
    void MessageToPlayer(int slot, int colour, const char* text, int number) override
    {
        messages.push_back({slot, colour, text, number});
    }
    void PlaySoundForPlayer(int slot, const char* name, int x, int y, int category) override
    {
        sounds.push_back({slot, name, x, y, category});
    }
    void PlaySoundForAllPlayers(int level, const char* name, int x, int y, int category) override
    {
        soundsForAll.push_back({level, name, x, y, category});
    }
    bool ReleaseSpell(Being& being, bool fromEvent) override
    {
        // The prefix tells the two ways of releasing apart. Being 20 gives "release-spell-event
        // 20" when called from an event and "release-spell 20" otherwise. Shots and recoveries go
        // to the same list, which keeps the order between the three kinds of call.
        attackCalls.push_back(std::string(fromEvent ? "release-spell-event " : "release-spell ") +
                              std::to_string(being.index));
        return true;
    }
    bool ShootMissile(Being& being) override
    {
        attackCalls.push_back("shoot " + std::to_string(being.index));
        return true;
    }
    void StartAttackRecovery(Being& being) override { attackCalls.push_back("recover " + std::to_string(being.index)); }
    int FindWeaponActionIndex(Being&) override { return weaponActionIndex; }
    // The weapon in hand wins; the type's default weapon is used only when the slot is empty and
    // the type has one. With neither, the result is null. The pointer leads into the being or its
    // type, so it shows later changes to that record and must not be kept longer than its owner.
    const ItemRecord* GetWeapon(Being& being, bool* isDefault) override
    {
        const ItemRecord& held = being.inventory.equipment[kSlotWeapon];
        bool useDefault = held.IsEmpty() && being.charType != nullptr && !being.charType->DefaultWeapon.IsEmpty();
        // Written on every path, also when there is no weapon at all, so the caller need not set
        // it beforehand.
        if (isDefault != nullptr)
            *isDefault = useDefault;
        if (useDefault)
            return &being.charType->DefaultWeapon;
        return held.IsEmpty() ? nullptr : &held;
    }
    const ItemRecord* GetWornItem(Being& being, int slot) override
    {
        const ItemRecord& item = being.inventory.equipment[slot];
        return item.IsEmpty() ? nullptr : &item;
    }
    // Only equipment places can accept an item. The bag and other places are refused, as are items
    // whose type is not in the database. A ring fits either ring slot; the other listed classes
    // have one slot each.
    bool CanPlaceItem(Being&, int place, int index, const ItemRecord& item) override
    {
        const ItemType* type = _items.GetType(item.type);
        if (place != kPlaceEquipment || type == nullptr)
            return false;
        switch (type->itemClass) {
        case kItemWeapon: return index == kSlotWeapon;
        case kItemArmour: return index == kSlotBody;
        case kItemHelmet: return index == kSlotHead;
        case kItemArrows: return index == kSlotQuiver;
        case kItemRing: return index == kSlotRing1 || index == kSlotRing2;
        default: return false;
        }
    }
    bool TakeItem(Being& being, int place, int index, ItemRecord* out, bool lookOnly) override
    {
        // The request is noted first, so calls that only look and calls for other places are
        // listed as well. An entry here does not prove that an item left its slot.
        taken.push_back({place, index});
        if (place != kPlaceEquipment)
            return false;
        ItemRecord& slot = being.inventory.equipment[index];
        const bool any = !slot.IsEmpty();
        // Copied before the slot is emptied, or the caller would receive an empty record. An empty
        // slot is copied too, with a false result; for places other than equipment, out is not
        // written.
        if (out != nullptr)
            *out = slot;
        if (!lookOnly)
            slot.MakeEmpty();
        return any;
    }
    // Puts the item in without asking CanPlaceItem and overwrites what the slot held. For a place
    // other than equipment the call is only recorded and the item is stored nowhere.
    void PlaceItem(Being& being, int place, int index, const ItemRecord& item) override
    {
        placed.push_back({place, index});
        if (place == kPlaceEquipment)
            being.inventory.equipment[index] = item;
    }
    void GiveItem(Being& being, const ItemRecord& item, int flags) override
    {
        given.push_back(item);
        giveFlags.push_back(flags);
        // The old count is the position of the new item, so it is read before the bag grows. With
        // two items in the bag, at is 2, the count becomes 3 and the item goes to data[2] with 2
        // as its position. If Grow fails, the item is in `given` but not in the bag.
        const uint32_t at = being.inventory.bag.count;
        if (being.inventory.bag.Grow(1)) {
            ++being.inventory.bag.count;
            being.inventory.bag.data[at] = {item, static_cast<int32_t>(at), 0};
        }
    }
    bool CanUseItem(Being&, const ItemRecord& item, const char** textId) override
    {
        // The refusal goes by item type, so it holds for every being. The text id is written in
        // both cases, null when the item may be used, and textId itself must not be null.
        const bool refused = unusableTypes.count(item.type) != 0;
        *textId = refused ? "CantUse" : nullptr;
        return !refused;
    }
    void AddItemDurability(Being& owner, ItemRecord& item, int amount) override
    {
        repairs.push_back({owner.index, amount});
        // The amount is added to the item's count field without an upper or lower limit.
        item.count += amount;
    }
    // Only the slot number is kept. Adds and removes share one list, so a test can check that old
    // layers go before new ones come, for example "remove 3" and then "add 3".
    void AddItemLayers(Being&, const ItemRecord&, int slot, int) override { layerCalls.push_back("add " + std::to_string(slot)); }
    void RemoveItemLayers(Being&, const ItemRecord&, int slot, int) override
    {
        layerCalls.push_back("remove " + std::to_string(slot));
    }
    void RestockTrader(Being&) override { ++restocks; }
    bool AssignSpellToBelt(int, int, int) override { return true; }
    bool AssignSkillToBelt(int, int, int) override { return true; }

    // Drops slot, colour and number and keeps the order of sending, for tests that compare only
    // the wording.
    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> out;
        for (const PlayerMessage& m : messages)
            out.push_back(m.text);
        return out;
    }

    // Nothing in this class moves the clock. A test advances time by changing the value.
    int64_t now = 1000000;
    std::function<void(Being&)> onDamage; // what the rules do after a damage
    std::vector<Damage> damage;
    std::set<std::pair<int, int>> hostile;
    std::set<std::pair<int, int>> noticed;
    int overlapResolutions = 0;
    std::vector<PlayerMessage> messages;
    std::vector<SoundForPlayer> sounds;
    std::vector<SoundForPlayer> soundsForAll; // slot: the level
    std::vector<std::string> attackCalls;
    int weaponActionIndex = -1;
    // Pairs of place and index, in call order; `placed` has the same layout.
    std::vector<std::pair<int, int>> taken;
    std::vector<std::pair<int, int>> placed;
    std::vector<ItemRecord> given;
    std::vector<int> giveFlags;
    std::set<int> unusableTypes;
    std::vector<std::pair<int, int>> repairs;
    std::vector<std::string> layerCalls;
    int restocks = 0;

private:
    ItemDatabase& _items;
};

class FakeDialog : public BeingDialog {
public:
    // Paths in `broken` are there and cannot be read.
    FakeDialog(std::vector<std::string>& tried, const std::set<std::string>& loadable,
               const std::set<std::string>* broken = nullptr)
        : _tried(tried), _loadable(loadable), _broken(broken)
    {
    }
    // The path is noted whether or not it loads. The failure text is set anew on each call, so a
    // reason from an earlier path does not linger. A path in neither set fails with an empty
    // reason, which tells a missing dialogue from a broken one.
    bool Load(const char* path, const char16_t*) override
    {
        _tried.push_back(path);
        _failure = _broken && _broken->count(path) ? "it is broken" : "";
        return _loadable.count(path) != 0;
    }
    std::string GetLoadFailure() const override { return _failure; }
    int GetVarsSaveSize() override { return static_cast<int>(vars.size()); }
    bool SaveVars(uint8_t* out, size_t size) override
    {
        // A buffer that is too small is left untouched. A larger one is accepted, and only the
        // first vars.size() bytes are written.
        if (size < vars.size())
            return false;
        std::copy(vars.begin(), vars.end(), out);
        return true;
    }
    bool LoadVars(const uint8_t* data, size_t size) override
    {
        // Replaces the whole block, so after a load SaveVars gives back exactly these bytes.
        vars.assign(data, data + size);
        return true;
    }

    std::vector<uint8_t> vars; // the saved block as it is

private:
    std::vector<std::string>& _tried;
    const std::set<std::string>& _loadable;
    const std::set<std::string>* _broken;
    std::string _failure;
};

// Answers the beings' questions from plain fields that a test sets, and collects what they ask for
// in lists. It owns none of the beings, graphics, portraits or maps it points to, so they must
// live as long as they can still be asked for.
class FakeSession : public BeingSession {
public:
    int GetDifficulty() override { return difficulty; }
    int GetPlayerClass() override { return playerClass; }
    int GetLocalPlayerSlot() override { return localSlot; }
    Being* GetLocalPlayerBeing() override { return localBeing; }
    bool IsNetworkClient() override { return networkClient; }
    // Bits add up over the calls: 1 and then 4 for the same slot leaves 5. The first call for a
    // slot starts from 0. A test that checks a single step has to clear the map first.
    void SetPlayerUpdateFlags(int slot, uint32_t bits) override { updateFlags[slot] |= bits; }
    void ApplyLocalPlayerEffects() override { ++localEffectUpdates; }
    int GetMouseMode() override { return mouseMode; }
    void SetMouseMode(int mode) override
    {
        mouseMode = mode;
        // Setting the mode that is already active is listed too, so the list counts calls, not
        // changes.
        mouseModes.push_back(mode);
    }
    void PlayPlayerSound(int slot, const char* name, bool) override { playerSounds.push_back({slot, name}); }
    void UpdateMoneyCounters(int amount) override { moneyShown.push_back(amount); }
    Being* GetBeing(int level, int index) override
    {
        // Uses find and not the index operator, which would add a null entry for each being that
        // is asked for and not there.
        auto it = beings.find({level, index});
        return it == beings.end() ? nullptr : it->second;
    }
    bool IsLoadedWithoutGraphics(int level) override { return withoutGraphics.count(level) != 0; }
    // The scene is one set for all levels. Adding the same graphics twice leaves one entry, and
    // removing graphics that are not in it does nothing.
    void AddToScene(int, BeingCharacterGfx& gfx) override { scene.insert(&gfx); }
    void RemoveFromScene(int, BeingCharacterGfx& gfx) override { scene.erase(&gfx); }
    void AddLevelEvent(int level, int kind, int index) override { levelEvents.push_back({level, kind, index}); }
    const Map* GetMap(int) override { return map; }
    LevelGfx* GetScene(int level) override
    {
        // The scene is only a token, the address of an int. Code under test may compare it with
        // null or pass it on, but must not use it as a real scene. A level gives null if it is in
        // either of the two sets.
        return withoutScene.count(level) || withoutGraphics.count(level) ? nullptr : reinterpret_cast<LevelGfx*>(&sceneToken);
    }
    bool IsCameraFollowing(BeingCharacterGfx& gfx) override { return followed == &gfx; }
    void SetCameraFollowing(BeingCharacterGfx& gfx) override { followed = &gfx; }
    Being* GetLocalPlayerCharacter() override { return localCharacter; }
    bool HasDisplayWorkaround() override { return displayWorkaround; }
    bool IsComponentActive(const char* name) override { return activePanels.count(name) != 0; }
    // The enum value is the index into the three circles, so its order must match that of the
    // array.
    Animation* GetSelectionCircle(SelectionCircle circle) override { return &circles[static_cast<int>(circle)]; }
    PortraitList* GetPortraits() override { return portraits; }
    int GetPortraitOption() override { return portraitOption; }
    Portrait* GetPlayerPortrait(bool* harmful) override
    {
        if (harmful != nullptr)
            *harmful = playerPortraitHarmful;
        return playerPortrait;
    }
    void SetPlayerPortrait(Portrait* portrait, bool harmful) override
    {
        playerPortrait = portrait;
        playerPortraitHarmful = harmful;
    }
    std::unique_ptr<BeingDialog> CreateDialog() override
    {
        if (!dialogsAvailable)
            return nullptr;
        // Every dialogue made here writes to the same dialogPaths and reads the session's own
        // sets. Paths added to those sets after creation still count, and the session must outlive
        // its dialogues.
        return std::make_unique<FakeDialog>(dialogPaths, loadableDialogs, &brokenDialogs);
    }

    // The key is taken from the being at this moment. If its level or index changes later, it has
    // to be put in again to be found under the new one.
    void Put(Being& being) { beings[{being.levelSlot, being.index}] = &being; }

    int difficulty = 1;
    int playerClass = 0;
    int localSlot = 0;
    Being* localBeing = nullptr;
    bool networkClient = false;
    std::map<int, uint32_t> updateFlags;
    int localEffectUpdates = 0;
    int mouseMode = 0;
    std::vector<int> mouseModes;
    std::vector<std::pair<int, std::string>> playerSounds;
    std::vector<int> moneyShown;
    std::map<std::pair<int, int>, Being*> beings;
    std::set<int> withoutGraphics;
    std::set<BeingCharacterGfx*> scene;
    std::vector<std::vector<int>> levelEvents;
    bool dialogsAvailable = true;
    std::vector<std::string> dialogPaths;
    std::set<std::string> loadableDialogs;
    std::set<std::string> brokenDialogs;
    const Map* map = nullptr;
    std::set<int> withoutScene;
    int sceneToken = 0;
    BeingCharacterGfx* followed = nullptr;
    Being* localCharacter = nullptr;
    bool displayWorkaround = false;
    std::set<std::string> activePanels;
    Animation circles[3]; // company, friend, enemy
    PortraitList* portraits = nullptr;
    int portraitOption = 0;
    Portrait* playerPortrait = nullptr;
    bool playerPortraitHarmful = false;
};

// Character graphics that remember what was done to them.
class FakeGfx : public BeingCharacterGfx {
public:
    // Notes an attachment without owning the animation.
    struct Attached {
        Animation* animation;
        int depth;
        bool visible;
    };

    explicit FakeGfx(std::string pathIn, int flagsIn) : path(std::move(pathIn)), loadFlags(flagsIn) {}

    bool AddLayer(std::unique_ptr<BeingCharacterGfx> layer) override
    {
        if (refuseLayers)
            return false;
        // The cast requires the layer to be a FakeGfx as well. The layer is destroyed when the
        // call returns, taken or refused, and only the path of one that was taken is kept.
        layers.push_back(static_cast<FakeGfx*>(layer.get())->path);
        return true;
    }
    bool SetEventCallback(GfxEventCallback cb, void* data) override
    {
        // Stored even when the call reports a refusal, so a test can still see what was offered.
        callback = cb;
        userData = data;
        return !refuseCallback;
    }
    int GetAutomatState() override { return state; }
    bool IsInDeathState() override { return dead; }
    void RespawnCharacter(int direction, int input) override { respawns.push_back({direction, input}); }
    void GetCentre(int* x, int* y) override
    {
        *x = centreX;
        *y = centreY;
    }
    void GetBasePos(int* x, int* y) override
    {
        *x = baseX;
        *y = baseY;
    }
    void SetPosition(int x, int y) override
    {
        // Only the base position moves. The centre keeps its own values until a test changes them.
        baseX = x;
        baseY = y;
    }
    int GetCreatureType() override { return creatureType; }
    int GetCurrentMove() override { return move; }
    // Each move counts as present unless it is listed as missing.
    bool HasMoveAnimation(int m) override { return missingMoves.count(m) == 0; }
    ActionRecord* GetCurrentAction() override { return action; }
    void DoCommand(int input, int, int) override { inputs.push_back("command " + std::to_string(input)); }
    void SetLastInput(int input) override { inputs.push_back("last " + std::to_string(input)); }
    void PlayUniMoveByIndex(const UniMove* uniMove, int direction) override
    {
        // The pointer is written as a number and not followed, so a test may pass a small number
        // cast to a pointer and find it again in the text.
        inputs.push_back("unimove " + std::to_string(reinterpret_cast<intptr_t>(uniMove)) + " " +
                         std::to_string(direction));
    }
    void SetSpeedRatio(float ratio) override { speedRatios.push_back(ratio); }
    // Only the unscaled question gets the prepared time; the scaled one gets -1. GetNextStepTime
    // does the reverse, so code that asks with the wrong flag shows up by the -1.
    int64_t GetRemainingMoveTime(bool scaled) override { return scaled ? -1 : remainingMoveTime; }
    int64_t GetNextStepTime(bool scaled, Being* being, BeingSpeedFunction speed) override
    {
        // Being and function are stored, not called, so the prepared time comes back unchanged by
        // any speed.
        speedCallbacks.push_back({being, speed});
        return scaled ? nextStepTime : -1;
    }
    int64_t GetTimeTillSAttackEffective(int attack, bool, bool started, Being* being, BeingSpeedFunction speed) override
    {
        speedCallbacks.push_back({being, speed});
        inputs.push_back("attack " + std::to_string(attack) + (started ? " started" : ""));
        return attackTime;
    }
    bool ShowDeathAnimation(LevelGfx* scene) override
    {
        deathShownIn.push_back(scene);
        return true;
    }
    bool HasLight() override { return light != nullptr; }
    void SetLight(Animation* animation, bool temporary) override
    {
        // Takes ownership and deletes the light held before; null removes the light. The animation
        // must come from new and must not be the one already held, which would be deleted here.
        // The ground and attached animations, in contrast, are not owned.
        light.reset(animation);
        lightTemporary = temporary;
        ++lightChanges;
    }
    void SetGroundAnimation(Animation* animation) override { ground = animation; }
    bool AttachAnimation(Animation* animation, int depth) override
    {
        attached.push_back({animation, depth, true});
        return true;
    }
    void DetachAnimation(Animation* animation) override
    {
        // Removes each entry of this animation, also when it was attached more than once. The
        // indices of later entries move down, so a loop that detaches by index must allow for
        // that.
        attached.erase(std::remove_if(attached.begin(), attached.end(),
                                      [&](const Attached& a) { return a.animation == animation; }),
                       attached.end());
    }
    int GetAttachedAnimationCount() override { return static_cast<int>(attached.size()); }
    // The index is not checked and must be below GetAttachedAnimationCount.
    Animation* GetAttachedAnimation(int index) override { return attached[index].animation; }
    void SetAttachedAnimationVisible(int index, bool visible) override { attached[index].visible = visible; }

    std::string path;
    int loadFlags;
    std::vector<std::string> layers;
    bool refuseLayers = false;
    bool refuseCallback = false;
    GfxEventCallback callback = nullptr;
    void* userData = nullptr;
    int state = 3;
    bool dead = false;
    std::vector<std::pair<int, int>> respawns;
    std::vector<Attached> attached;
    int centreX = 300, centreY = 400;
    int baseX = 0, baseY = 0;
    int creatureType = 0;
    int move = -1;
    std::set<int> missingMoves;
    ActionRecord* action = nullptr;
    std::vector<std::string> inputs;
    std::vector<float> speedRatios;
    int64_t remainingMoveTime = 0;
    int64_t nextStepTime = 0;
    int64_t attackTime = 0;
    std::vector<std::pair<Being*, BeingSpeedFunction>> speedCallbacks;
    std::vector<LevelGfx*> deathShownIn;
    std::unique_ptr<Animation> light;
    bool lightTemporary = false;
    int lightChanges = 0;
    Animation* ground = nullptr;
};

class FakeBuilder : public CharacterGfxBuilder {
public:
    void SetCharType(const char* base) override { calls.push_back(std::string("base ") + base); }
    void AddLayer(const char* layer) override { calls.push_back(layer); }
    bool IsChanged() override { return changed; }
    // The call is listed before a failure is decided, so failed attempts appear too. A failure
    // returns null and leaves `changed` set; a success clears it, and only a test sets it again.
    // The old graphics are not touched.
    std::unique_ptr<BeingCharacterGfx> Build(BeingCharacterGfx* old) override
    {
        calls.push_back(old != nullptr ? "build from old" : "build");
        if (failBuild)
            return nullptr;
        changed = false;
        auto built = std::make_unique<FakeGfx>("built " + std::to_string(++builds), kGfxFullLoad);
        built->refuseCallback = refuseCallback;
        // The caller owns the result. This pointer is valid only as long as the caller keeps it.
        lastBuilt = built.get();
        return built;
    }

    std::vector<std::string> calls;
    bool changed = true;
    bool failBuild = false;
    bool refuseCallback = false;
    int builds = 0;
    FakeGfx* lastBuilt = nullptr;
};

// A moves database whose weapon actions are named by item type; every
// action has one move set of the entries given, made on first acquisition.
class FakeMoves : public BeingMoves {
public:
    struct Entry {
        int kind = 1;
        const UniMove* uniMove = nullptr;
        std::string sound;
    };
    // The count goes up with AcquireMoveSet and down with ReleaseMoveSet, so 0 at the end of a
    // test means that they were balanced.
    struct Set {
        std::vector<Entry> entries;
        int references = 0;
    };

    BMAction* FindWeaponAction(int weaponType, BeingCharacterGfx*) override
    {
        // Asks with count first, because the index operator would add the type with action name 0.
        return weaponActions.count(weaponType) ? Action(weaponActions[weaponType]) : nullptr;
    }
    BMAction* FindSpellAction(int spell, const ItemRecord*, int) override
    {
        return spellActions.count(spell) ? Action(spellActions[spell]) : nullptr;
    }
    MoveSet* AcquireMoveSet(BMAction* action, BeingCharacterGfx*, CharacterGfxBuilder* builder) override
    {
        const auto name = reinterpret_cast<intptr_t>(action);
        // Logged before the failure check, so an action in failingSets shows that it was tried
        // although no set came back.
        calls.push_back(std::string("acquire ") + std::to_string(name) + (builder ? " with builder" : ""));
        if (failingSets.count(static_cast<int>(name)))
            return nullptr;
        // Map entries stay at their address when others are added, so the pointer handed out as a
        // MoveSet remains good while further sets are made.
        Set& set = sets[static_cast<int>(name)];
        ++set.references;
        return reinterpret_cast<MoveSet*>(&set);
    }
    void ReleaseMoveSet(MoveSet* set, bool) override
    {
        // Null is accepted. The set stays in the map at 0 references with its entries, and
        // acquiring it again gives the same one.
        if (set != nullptr)
            --reinterpret_cast<Set*>(set)->references;
    }
    void ReleaseSealMoves(int seal) override { calls.push_back("release seal " + std::to_string(seal)); }
    void FreeUnusedMoveSets() override { calls.push_back("free unused"); }
    // This and the other questions about moves cast the pointer back to a Set, so they accept only
    // pointers that came from AcquireMoveSet. The move index is not checked.
    int GetMoveCount(MoveSet* set) override { return static_cast<int>(reinterpret_cast<Set*>(set)->entries.size()); }
    int GetMoveKind(MoveSet* set, int i) override { return reinterpret_cast<Set*>(set)->entries[size_t(i)].kind; }
    const UniMove* GetUniMove(MoveSet* set, int i) override
    {
        return reinterpret_cast<Set*>(set)->entries[size_t(i)].uniMove;
    }
    std::string GetMoveSound(MoveSet* set, int i) override { return reinterpret_cast<Set*>(set)->entries[size_t(i)].sound; }
    std::string GetSpellSound(int spell, const ItemRecord*, BeingCharacterGfx*, CharacterGfxBuilder*, int move) override
    {
        calls.push_back("spell sound " + std::to_string(spell) + " " + std::to_string(move));
        return spellSound;
    }

    // Actions are named by small numbers (the key of `sets`).
    static BMAction* Action(int name) { return reinterpret_cast<BMAction*>(static_cast<intptr_t>(name)); }
    // Creates the set if needed without adding a reference, so a test can fill in the entries
    // before the code under test acquires it.
    Set& SetOf(int name) { return sets[name]; }

    std::map<int, int> weaponActions; // item type -> action name
    std::map<int, int> spellActions;  // spell -> action name
    std::map<int, Set> sets;
    std::set<int> failingSets;
    std::vector<std::string> calls;
    std::string spellSound;
};

// Every path loads except the missing ones; effect animations have two
// frames without pictures and are counted until released.
class FakeGfxFactory : public CharacterGfxFactory {
public:
    std::unique_ptr<BeingCharacterGfx> CreateCharacterGfx(const char* path, int flags) override
    {
        requests.push_back(path);
        if (missing.count(path))
            return nullptr;
        auto gfx = std::make_unique<FakeGfx>(path, flags);
        // The refusals are copied at creation. Changing them on the factory later affects only
        // graphics made after that.
        gfx->refuseLayers = refuseLayers;
        gfx->refuseCallback = refuseCallback;
        return gfx;
    }
    std::unique_ptr<CharacterGfxBuilder> CreateCharacterGfxCreator2() override
    {
        auto builder = std::make_unique<FakeBuilder>();
        // Belongs to the caller; the pointer is valid only while the builder exists.
        lastBuilder = builder.get();
        return builder;
    }
    Animation* CreateEffectAnimation(const char* path) override
    {
        if (missing.count(path))
            return nullptr;
        auto* animation = new Animation();
        animation->AddSprite(new Sprite(100));
        animation->AddSprite(new Sprite(100));
        // Registers the animation as live. ReleaseEffectAnimation takes it out again, so an empty
        // map shows that each effect was given back.
        animationPaths[animation] = path;
        return animation;
    }
    void ReleaseEffectAnimation(Animation* animation) override
    {
        // Null does no harm here: there is no such key, and deleting null does nothing.
        animationPaths.erase(animation);
        delete animation;
    }
    std::string GetAbilitySound(const CharType&, int skill) override { return "Abil" + std::to_string(skill); }
    BeingMoves* GetMoves(CharType&) override { return withoutMoves ? nullptr : &moves; }
    // An animation of one frame of the size the path was given (100 x 60 when
    // not), its picture's top-left at (0, 0).
    Animation* LoadAnimation(const char* path) override
    {
        // Noted before the check for missing paths. The result is not entered in animationPaths,
        // which follows effect animations only.
        loadedAnimations.push_back(path);
        if (missing.count(path))
            return nullptr;
        auto size = animationSizes.count(path) ? animationSizes[path] : std::pair<int, int>{100, 60};
        auto* animation = new Animation();
        auto* bitmap = new scenekit::FakeBitmap(path, size.first, size.second);
        auto* sprite = new Sprite(100);
        sprite->SetBitmap(bitmap);
        // Gives up the local hold only after the sprite has been given the bitmap. In the reverse
        // order the sprite could receive a bitmap that is already gone.
        bitmap->Release();
        animation->AddSprite(sprite);
        animation->width = size.first;
        animation->height = size.second;
        return animation;
    }

    std::vector<std::string> requests;
    std::set<std::string> missing;
    bool refuseLayers = false;
    bool refuseCallback = false;
    FakeBuilder* lastBuilder = nullptr;
    std::map<Animation*, std::string> animationPaths; // the live ones
    FakeMoves moves;
    bool withoutMoves = false;
    std::vector<std::string> loadedAnimations;
    std::map<std::string, std::pair<int, int>> animationSizes;
};

// Works only for a being whose graphics were made by these doubles. The cast is unchecked, and a
// being without graphics must not be passed.
inline FakeGfx& GfxOf(Being& being) { return *static_cast<FakeGfx*>(being.gfx.get()); }

// Character types made in memory, the doubles and beings linked to them.
class BeingFixture : public chtkit::CharTypeFixture {
protected:
    void SetUp() override
    {
        // The base class goes first, because the table and the database linked below come from it.
        // Beings receive these links when they are made, so both have to be in place before Create
        // or Plain is called.
        CharTypeFixture::SetUp();
        inventoryManager.SetItemDatabase(&db);
        links.charTypes = &table;
        links.items = &db;
        links.inventory = &inventoryManager;
        links.rules = &rules;
        links.session = &session;
        links.gfx = &gfx;
    }

    // A type with the default values of the table and the given name.
    CharType& AddType(const char* name, const char* mainLayer = "orc")
    {
        // An ASSERT cannot be used in a method that returns a value. A failure is therefore
        // reported and the method goes on with the last entry of the table.
        EXPECT_TRUE(table.AddEntry());
        CharType& type = *table.GetType(table.GetCount() - 1);
        // A name too long for the field is cut and still ends in a zero, so a test would then have
        // to look the type up by the cut name.
        std::snprintf(type.attribs.name, sizeof type.attribs.name, "%s", name);
        std::snprintf(type.MainLayer, sizeof type.MainLayer, "%s", mainLayer);
        return type;
    }
    void AddItemEntry(CharType& type, const char* itemName, int chtFlags)
    {
        const uint32_t at = type.items.count;
        // If this fails, only this helper ends and not the calling test. The count is raised after
        // the growth, so it never covers an entry without storage.
        ASSERT_TRUE(type.items.Grow(1));
        ++type.items.count;
        // The flag for no attributes is added to whatever the test passes, so an entry made here
        // cannot be without it.
        type.items.data[at].cht_flags = chtFlags | kChtNoAttributes;
        type.items.data[at].item.type = db.FindType(itemName);
    }

    // A being created on level 1 from a type.
    std::unique_ptr<Being> Create(const char* typeName, int index = 20, bool player = false, int flags = 0)
    {
        auto being = std::make_unique<Being>(links);
        // The being is returned even if its creation failed; `created` holds the result of the
        // latest call. This helper does not put the being into the session, unlike Plain, so a
        // test that looks it up there has to call Put.
        created = being->Create(1, index, typeName, player, flags);
        return being;
    }

    // A being made by hand: the attribute block's defaults, full pools.
    std::unique_ptr<Being> Plain(int index = 20)
    {
        auto being = std::make_unique<Being>(links);
        being->index = index;
        being->levelSlot = 1;
        // Skills that must be activated start with state 0, all others as active. The loop counts
        // from 0, while IsActivatedSkill expects an id, hence the added first id.
        for (int s = 0; s < kSkillCount; ++s)
            being->attribs.skills[s].state = IsActivatedSkill(kFirstSkillId + s) ? 0 : kSkillStateActive;
        being->health = 50;
        being->stamina = being->GetAttribute(kAttrMaxStamina);
        being->mana = being->GetAttribute(kAttrMaxMana);
        // Comes after index and level are set, since they form the key: Plain(20) is found as
        // level 1, index 20.
        session.Put(*being);
        return being;
    }

    // Takes a skill id, not an array index: kFirstSkillId itself is entry 0. An id below it or
    // past the last skill would fall outside the array.
    static void SetSkill(Being& being, int skill, int points) { being.attribs.skills[skill - kFirstSkillId].points = points; }
    static void SetAtts(Being& being, std::initializer_list<int> atts)
    {
        // Fills the attributes from the first on and leaves the rest as they were: {30, 20} sets
        // entries 0 and 1. The list must not be longer than the array.
        int i = 0;
        for (int a : atts)
            being.attribs.atts[i++] = a;
    }

    InventoryManager inventoryManager;
    FakeRules rules{db};
    FakeSession session;
    FakeGfxFactory gfx;
    // Holds addresses of the members above and of the base class, so beings made from it must be
    // destroyed before the fixture is.
    BeingLinks links;
    bool created = false;
};

} // namespace beingkit
