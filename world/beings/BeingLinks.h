// What a being uses of the rest of the game: the rules engine, the game
// session (with its levels, user interface and network), the dialogues and
// the character graphics.
//
// The application hands one BeingLinks to every being it creates; every link
// must be set. Level slots and being indices are those of the level's being
// slots (0..15 the player characters, 16..215 all others).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "scene/objects/GfxEvents.h"

class Animation;
struct BMAction;
class Being;
class CharTypeTable;
class InventoryManager;
class ItemDatabase;
class LevelGfx;
class Map;
class MoveSet;
class PortraitList;
class Portrait;
class UniMove;
struct ActionRecord;
struct CharType;
struct ItemRecord;

// The time multiplier of a move for a being: the speed callback the
// character graphics' timing queries take.
using BeingSpeedFunction = float (*)(int32_t move, Being* being);

// ---- the rules engine ---------------------------------------------------------------------

class BeingRules {
public:
    virtual ~BeingRules() = default;

    // The rules clock in milliseconds; every being time is on it.
    virtual int64_t GetTime() = 0;
    // The experience a being needs for a character level.
    virtual int GetExperienceForLevel(Being& being, int characterLevel) = 0;

    // Damages the victim by a negative amount or heals it by a positive one;
    // flag 8 lets it act on a victim without health (a resurrection's
    // healing); attacker -1 for none.
    virtual void DamageBeing(Being& victim, int attacker, int amount, int damageType, int flags) = 0;
    // The amount lessened by the being's resistance to the damage type.
    virtual int ApplyResistance(Being& being, int damageType, int amount) = 0;
    // Whether b is an enemy of a.
    virtual bool IsHostile(Being& a, Being& b) = 0;
    // Whether the observer has noticed the target (bit 30 of the level's
    // relation word of the observer towards the target).
    virtual bool HasNoticed(Being& observer, Being& target) = 0;
    // Puts the being into a behaviour state (3: flight).
    virtual void SetBeingState(Being& being, int state) = 0;
    // Moves beings that overlap the being apart.
    virtual void ResolveBeingOverlaps(Being& being, bool clearOnly) = 0;
    // Sets the being's run flag from its behaviour as the rules engine's
    // strategies do; a being read back from a blob runs or walks as it did.
    // Without a rules engine the flag stays as it is.
    virtual void UpdateRunMode(Being& being) {}

    // Shows the localized text to a player; the number fills the text's
    // number field (texts without one ignore it).
    virtual void MessageToPlayer(int playerSlot, int colourKind, const char* npTextId, int number) = 0;
    // A sound heard by one player at a point; volume category 2 own, 3 others.
    virtual void PlaySoundForPlayer(int playerSlot, const char* npSoundName, int x, int y, int volumeCategory) = 0;
    // The same for every player on the level.
    virtual void PlaySoundForAllPlayers(int levelSlot, const char* npSoundName, int x, int y, int volumeCategory) = 0;

    // The graphics events of an attack: a spell released at its moment
    // (fromAnimationEvent set), a missile shot, the recovery after a blow.
    virtual bool ReleaseSpell(Being& being, bool fromAnimationEvent) = 0;
    virtual bool ShootMissile(Being& being) = 0;
    virtual void StartAttackRecovery(Being& being) = 0;
    // The entry of the being's weapon move set that the graphics play; -1 none.
    virtual int FindWeaponActionIndex(Being& being) = 0;

    // The weapon the being fights with (equipment slot 9, else the character
    // type's default weapon; *isDefault, when given, tells which) or null.
    virtual const ItemRecord* GetWeapon(Being& being, bool* isDefault) = 0;
    // The item the being wears in an equipment slot as the rules count it
    // (body armour, shield, boots, helmet, gloves); null when none.
    virtual const ItemRecord* GetWornItem(Being& being, int equipmentSlot) = 0;
    // Places (Inventory.h): a bag cell (place x, index y), -1 an equipment
    // slot, -2 a stored weapon-set record, -3 a belt slot.
    virtual bool CanPlaceItem(Being& being, int place, int index, const ItemRecord& item) = 0;
    // Takes the item of a place out of the being (into *out when given);
    // with lookOnly it only tells whether there is one.
    virtual bool TakeItem(Being& being, int place, int index, ItemRecord* out, bool lookOnly) = 0;
    virtual void PlaceItem(Being& being, int place, int index, const ItemRecord& item) = 0;
    // Puts the item wherever it fits (flag 2: a starting item).
    virtual void GiveItem(Being& being, const ItemRecord& item, int flags) = 0;
    // False, with the id of the text that says why (or null), when the being
    // may not use the item.
    virtual bool CanUseItem(Being& being, const ItemRecord& item, const char** textId) = 0;
    // Adds to the durability of an item the owner holds.
    virtual void AddItemDurability(Being& owner, ItemRecord& item, int amount) = 0;
    // The graphics layers of an item worn in an equipment slot.
    virtual void AddItemLayers(Being& being, const ItemRecord& item, int equipmentSlot, int flag) = 0;
    virtual void RemoveItemLayers(Being& being, const ItemRecord& item, int equipmentSlot, int flag) = 0;
    // Fills a trader's wares.
    virtual void RestockTrader(Being& being) = 0;
    // A spell or skill put on a player's belt slot; false when refused.
    virtual bool AssignSpellToBelt(int playerSlot, int beltSlot, int spellId) = 0;
    virtual bool AssignSkillToBelt(int playerSlot, int beltSlot, int skillId) = 0;
};

// ---- the dialogues ------------------------------------------------------------------------

// A being's dialogue.
class BeingDialog {
public:
    virtual ~BeingDialog() = default;
    // Loads the ".dlg" file and its string table; false when it cannot.
    virtual bool Load(const char* npDlgPath, const char16_t* npDefaultNpcName) = 0;
    // What kept the last Load from reading a file that is there; empty when
    // it loaded or there was no file.
    virtual std::string GetLoadFailure() const { return std::string(); }
    // The dialogue's variables as saved (Dialog::SaveVars): a byte 0, an int
    // count, then per variable its zero-ended UTF-16 name and an int value.
    // Its size is 5 plus, per variable, twice its name length plus 6.
    virtual int GetVarsSaveSize() = 0;
    // Writes the block into size bytes; false when they are too few.
    virtual bool SaveVars(uint8_t* out, size_t size) = 0;
    // Reads a block of size bytes back into the variables.
    virtual bool LoadVars(const uint8_t* data, size_t size) = 0;
};

// ---- the character graphics ---------------------------------------------------------------

// The character graphics (a CharacterGfx) of one being as the being drives
// them. Deleting the object drops the graphics.
class BeingCharacterGfx {
public:
    virtual ~BeingCharacterGfx() = default;

    // Adds an extra layer (graphics made with load flag 1); false, with the
    // layer dropped, when a layer of the same type part is there already.
    virtual bool AddLayer(std::unique_ptr<BeingCharacterGfx> layer) = 0;
    // The graphics report their events to the callback: events 1..7 with
    // the user data, event 8 with an AttachedAnimationEnd.
    virtual bool SetEventCallback(GfxEventCallback callback, void* npUserData) = 0;
    // The current automaton state (bits 0-2 the direction); -1 none.
    virtual int GetAutomatState() = 0;
    // Whether the character lies dead (its state is the death state of its
    // graphics type).
    virtual bool IsInDeathState() = 0;
    // Restarts the character in its automaton's start state facing the direction.
    virtual void RespawnCharacter(int direction, int input) = 0;
    // The centre of the base rectangle at the graphics' position.
    virtual void GetCentre(int* x, int* y) = 0;
    // The base position (the point on the ground the rules work with), and
    // placing it.
    virtual void GetBasePos(int* x, int* y) = 0;
    virtual void SetPosition(int x, int y) = 0;

    // ---- moves
    // The creature type of the graphics (the column of the animation-type
    // table); -1 without one.
    virtual int GetCreatureType() = 0;
    // The move being played (its low three bits the direction); -1 none.
    virtual int GetCurrentMove() = 0;
    // Whether the graphics have an animation for the move.
    virtual bool HasMoveAnimation(int move) = 0;
    // The action record the rules engine gave with the input whose move is
    // being played; null when none.
    virtual ActionRecord* GetCurrentAction() = 0;
    // An input: -1 the automaton's default, -2 re-align at once.
    virtual void DoCommand(int input, int dx, int dy) = 0;
    virtual void SetLastInput(int input) = 0;
    // Plays the UniMove's animation of the direction (nothing without one).
    virtual void PlayUniMoveByIndex(const UniMove* npUniMove, int direction) = 0;
    virtual void SetSpeedRatio(float ratio) = 0;

    // ---- timing (milliseconds)
    virtual int64_t GetRemainingMoveTime(bool scaled) = 0;
    virtual int64_t GetNextStepTime(bool scaled, Being* npBeing, BeingSpeedFunction npSpeed) = 0;
    // Until attack 1 or 2 takes effect; 0xFFFFFFFF when it never does.
    virtual int64_t GetTimeTillSAttackEffective(int attack, bool scale, bool started, Being* npBeing,
                                                BeingSpeedFunction npSpeed) = 0;

    // ---- pictures drawn with the character
    // Puts the type's death animation, played once, into the scene at the
    // graphics' position; false when the type has none.
    virtual bool ShowDeathAnimation(LevelGfx* npScene) = 0;
    // The light drawn above the character (owned by the graphics; a
    // temporary one is deleted once played); null removes it.
    virtual bool HasLight() = 0;
    virtual void SetLight(Animation* npLight, bool temporary) = 0;
    // The marker drawn under the character (not owned); null none.
    virtual void SetGroundAnimation(Animation* npAnimation) = 0;

    // The attached animations, drawn with the character (a positive depth
    // in front of it, a negative one behind it); the character reports the
    // end of one with event 8.
    virtual bool AttachAnimation(Animation* animation, int depth) = 0;
    virtual void DetachAnimation(Animation* animation) = 0;
    virtual int GetAttachedAnimationCount() = 0;
    virtual Animation* GetAttachedAnimation(int index) = 0;
    virtual void SetAttachedAnimationVisible(int index, bool visible) = 0;

    // ---- equipment graphics
    // Deletes every extra layer of the chain made from the named ".chr" file.
    virtual void RemoveLayersNamed(const char* npName) {}
};

// The data of event 8: an attached animation of the being's graphics ended.
struct AttachedAnimationEnd {
    Being* being;
    int index; // in the graphics' attached-animation list
};

// The layered character builder (CharacterGfxCreator2) that draws a layered
// being from its equipment.
class CharacterGfxBuilder {
public:
    virtual ~CharacterGfxBuilder() = default;
    // The base: "knez", "paladin" or "zlodej".
    virtual void SetCharType(const char* npBaseName) = 0;
    virtual void AddLayer(const char* npLayerName) = 0;
    virtual void RemoveLayer(const char* npLayerName) {}
    // Whether the layers changed since the graphics were last built.
    virtual bool IsChanged() = 0;
    // Starts the worker thread and waits for the graphics it builds from the
    // old ones (null for none); null when it fails.
    virtual std::unique_ptr<BeingCharacterGfx> Build(BeingCharacterGfx* npOld) = 0;
};

// The moves database of a character type (MovesDatabase) as a being uses
// it: the actions of weapons and spells and their move sets, shared by the
// beings of the type and counted.
class BeingMoves {
public:
    virtual ~BeingMoves() = default;
    // The action of the weapon (an item type index); null when none.
    virtual BMAction* FindWeaponAction(int weaponType, BeingCharacterGfx* npGfx) = 0;
    // The action of a spell (254 the seal: the seal number, or the item's);
    // null when none.
    virtual BMAction* FindSpellAction(int spell, const ItemRecord* npItem, int seal) = 0;
    // The action's move set with one more reference; null when it cannot be made.
    virtual MoveSet* AcquireMoveSet(BMAction* npAction, BeingCharacterGfx* npGfx, CharacterGfxBuilder* npBuilder) = 0;
    // Drops one reference (a null set does nothing); with free, a set no one
    // holds is deleted.
    virtual void ReleaseMoveSet(MoveSet* npSet, bool free) = 0;
    // Drops one reference of the move set of a seal's casting moves, if made.
    virtual void ReleaseSealMoves(int seal) = 0;
    // Deletes every move set no one holds.
    virtual void FreeUnusedMoveSets() = 0;
    // The entries of a move set: their number, the move kind (1..6), the
    // UniMove that plays it (null: the character's own animations) and the
    // sound name (empty: none).
    virtual int GetMoveCount(MoveSet* npSet) = 0;
    virtual int GetMoveKind(MoveSet* npSet, int index) = 0;
    virtual const UniMove* GetUniMove(MoveSet* npSet, int index) = 0;
    virtual std::string GetMoveSound(MoveSet* npSet, int index) = 0;
    // The sound of a spell's casting move ("Spells\..."); empty when none.
    virtual std::string GetSpellSound(int spell, const ItemRecord* npItem, BeingCharacterGfx* npGfx,
                                      CharacterGfxBuilder* npBuilder, int moveIndex) = 0;
};

// Load flags of CreateCharacterGfx.
constexpr int kGfxWithoutBitmaps = 0;
constexpr int kGfxExtraLayer = 1;
constexpr int kGfxFullLoad = 2;

// The character-graphics factory.
class CharacterGfxFactory {
public:
    virtual ~CharacterGfxFactory() = default;
    // A character from a ".chr" file; null when it cannot be loaded.
    virtual std::unique_ptr<BeingCharacterGfx> CreateCharacterGfx(const char* npChrPath, int loadFlags) = 0;
    // A new layered character builder; null when none can be made.
    virtual std::unique_ptr<CharacterGfxBuilder> CreateCharacterGfxCreator2() = 0;
    // An instance of a cached ".ANI" file; null when it does not load.
    // Released with ReleaseEffectAnimation (which drops its cache reference).
    virtual Animation* CreateEffectAnimation(const char* npAniPath) = 0;
    virtual void ReleaseEffectAnimation(Animation* animation) = 0;
    // The sound of an activated skill from the type's moves database ("Abil%d");
    // empty when it has none.
    virtual std::string GetAbilitySound(const CharType& type, int skillId) = 0;
    // The type's moves database; null when it has none.
    virtual BeingMoves* GetMoves(CharType& type) = 0;
    // A new animation loaded from an ".ani" file, owned by the caller; null
    // when it does not load.
    virtual Animation* LoadAnimation(const char* npAniPath) = 0;
};

// ---- the game session ---------------------------------------------------------------------

enum class SelectionCircle { Company = 0, Friend = 1, Enemy = 2 };

class BeingSession {
public:
    virtual ~BeingSession() = default;

    // The game difficulty 0..2.
    virtual int GetDifficulty() = 0;
    // The local player's class: 0 priest, 1 paladin, 2 thief.
    virtual int GetPlayerClass() = 0;
    // The local player's slot (0..15); -1 none.
    virtual int GetLocalPlayerSlot() = 0;
    // The being the local player controls in the local player's level; null.
    virtual Being* GetLocalPlayerBeing() = 0;
    // Whether this machine is a client of a networked game.
    virtual bool IsNetworkClient() = 0;

    // Sets bits of a player slot's update flags (1 effects, 8 pools, 0x10 skills).
    virtual void SetPlayerUpdateFlags(int playerSlot, uint32_t bits) = 0;
    // Copies the local player's active effects to the controls.
    virtual void ApplyLocalPlayerEffects() = 0;
    virtual int GetMouseMode() = 0;
    virtual void SetMouseMode(int mode) = 0;
    // A user-interface sound for one player.
    virtual void PlayPlayerSound(int playerSlot, const char* npSoundName, bool force) = 0;
    // Shows the local player's money.
    virtual void UpdateMoneyCounters(int amount) = 0;

    // The being of a level's slot; null when the slot is empty or the level
    // is not loaded.
    virtual Being* GetBeing(int levelSlot, int beingIndex) = 0;
    // Whether the level was loaded without graphics (no bitmaps, no scene).
    virtual bool IsLoadedWithoutGraphics(int levelSlot) = 0;
    // Adds graphics to, or removes them from, the level's scene.
    virtual void AddToScene(int levelSlot, BeingCharacterGfx& gfx) = 0;
    virtual void RemoveFromScene(int levelSlot, BeingCharacterGfx& gfx) = 0;
    // Queues a level event of the kind naming the being, due at once.
    virtual void AddLevelEvent(int levelSlot, int kind, int beingIndex) = 0;
    // The level's map and scene; null when the level has none.
    virtual const Map* GetMap(int levelSlot) = 0;
    virtual LevelGfx* GetScene(int levelSlot) = 0;
    // Whether the camera of the local player's level follows the graphics,
    // and making it follow them.
    virtual bool IsCameraFollowing(BeingCharacterGfx& gfx) = 0;
    virtual void SetCameraFollowing(BeingCharacterGfx& gfx) = 0;

    // The local player's own character (being index = local player slot); null.
    virtual Being* GetLocalPlayerCharacter() = 0;
    // The display workaround flag set at start-up.
    virtual bool HasDisplayWorkaround() = 0;
    // UI::IsComponentActive: the "_uic" panel and all its parents are shown.
    virtual bool IsComponentActive(const char* npComponentName) = 0;
    // The selection circles the game holds; null when not loaded.
    virtual Animation* GetSelectionCircle(SelectionCircle circle) = 0;

    // The HUD's portrait list (null without a user interface), the option
    // byte the user interface gives its portraits, and the local player's
    // own portrait with whether it shows the harmful picture.
    virtual PortraitList* GetPortraits() = 0;
    virtual int GetPortraitOption() = 0;
    virtual Portrait* GetPlayerPortrait(bool* npHarmful) = 0;
    virtual void SetPlayerPortrait(Portrait* npPortrait, bool harmful) = 0;

    // A new, empty dialogue; null when none can be made.
    virtual std::unique_ptr<BeingDialog> CreateDialog() = 0;
};

struct BeingLinks {
    CharTypeTable* charTypes = nullptr;
    ItemDatabase* items = nullptr;
    InventoryManager* inventory = nullptr;
    BeingRules* rules = nullptr;
    BeingSession* session = nullptr;
    CharacterGfxFactory* gfx = nullptr;
};
