// The rules engine: applies the game rules to every being of every loaded
// level once per frame, and owns the AI strategies.
//
// Level slots and being indices are those of the game (beings 0..15 the
// player characters, 16..215 the others); targets are object handles (the
// top 4 bits the kind: 0 a being, 1 a map object, 2 a ground item, 3 a
// detected trap area, 4 a text box of the game; the low 28 bits the index;
// -1 nothing). Times are milliseconds of the rules clock.
//
// Source files: RulesEngine.cpp (lifecycle and the frame step),
// Directions.cpp (directions, angles and line tests), Perception.cpp (the
// relation matrix), Behaviour.cpp (behaviour states and party orders),
// magic/Spells.cpp (the spell table), ai/Hostility.cpp,
// items/Messages.cpp (player messages and positioned sounds),
// interaction/Hover.cpp (the hover target and highlights),
// items/ItemUse.cpp (using items, seals, the belt and quick weapons, item
// pictures), pages/StatsPage.cpp (the stats page), actions/Actions.cpp (actions), actions/Walking.cpp (steps, paths and path
// following), actions/Equipment.cpp (equipment and facing),
// actions/AttackMoves.cpp (the choice of an attack move and its reach),
// world/Positions.cpp (obstacles, positions, placement and trap
// discovery), world/MapObjects.cpp (map objects, area overlays and hidden
// ground items), BeingStep.cpp (the being step), ai/StrategyCore.cpp and
// ai/Strategies.cpp (the strategies; SetSinglePatrolPoint), ai/Fight.cpp
// (the fight decision and the ally of a supporting spell),
// ai/StateHandlers.cpp (the behaviour-state handlers),
// items/Placement.cpp (where items fit, who may use them,
// identification, arrows and traders' wares), items/BeingPlaces.cpp (items
// in a being's places and the belt entries), items/GroundItems.cpp (ground
// and chest items, item changes for the other players),
// magic/SpellEffects.cpp and magic/SealEffects.cpp (spell
// and seal effects, the success roll, identification), magic/Missiles.cpp
// (missiles, projectile flight, area bursts),
// magic/Casting.cpp (casting and shooting requests), magic/Potions.cpp
// (potions), combat/Death.cpp (death and giving items), world/Traps.cpp
// (traps and projectile entries), items/Prices.cpp (trade prices and sell
// blockers), items/ItemEffects.cpp (worn item effects and durability),
// items/ItemLayers.cpp (equipment graphics layers),
// interaction/Persuasion.cpp (popularity, persuasion and the steal chance),
// world/SharedAreas.cpp (shared map areas, map-object scripts and transfer
// objects), combat/Ratings.cpp (combat ratings and rolls),
// combat/Damage.cpp (damage, reach and target positions),
// combat/WeaponHits.cpp (weapon hits and the victims' reactions),
// combat/Experience.cpp (experience and levels), items/ItemMoves.cpp (item
// moves by click) and trade/TradeServices.cpp (trade, theft and item
// services).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/Str/CheckedFormat.h"
#include "rules/RulesLinks.h"
#include "rules/magic/Spells.h"
#include "world/items/ItemTypes.h"

class Animation;
class Being;
class Level;
class LevelGfx;
class Interactive;
class Strategy;
class UIItemGfx;
class MoveSet;
class CharacterGfxBuilder;
struct Inventory;
struct ItemRecord;
struct PolyArea;
struct Rect;

// A player's click on an item area (or, with an item held, outside every
// item area), carried out by RulesEngine::HandleItemMove.
struct ItemMoveRequest {
    int32_t levelSlot = -1;
    int32_t playerSlot = -1;
    uint8_t mouseMode = 0;       // the player's mouse mode at the click
    std::string area;            // the item area's name; empty: no item area
    int32_t cellX = 0;           // the cell column or, once translated, the place
    int32_t cellY = 0;           // the cell row or, once translated, the index
    uint32_t inputFlags = 0;     // the click's flag word
    // The deferred single click of the double-click rule: area, flags, place
    // and index are those stored with the click (already translated).
    bool useStoredTarget = false;
};

// The flag word of a click on an item area.
namespace itemclick {
constexpr uint32_t kModeMask = 0xFF0;          // bits 4..11: the mouse mode at the click
constexpr uint32_t kDropModeField = 0x30;      // mode field 3: the drop mode
constexpr uint32_t kButtonMask = 0x3000;
constexpr uint32_t kSecondaryButton = 0x1000;  // (flags & kButtonMask) == kSecondaryButton
constexpr uint32_t kActionItemMove = 7;        // the action kind of an item move request
constexpr int kDoubleClickMs = 250;
// The marker of the other party's container (a shop's wares, a chest).
inline constexpr const char* kPartnerArea = "cokoliv";
} // namespace itemclick

// A player's request that names a point of the level.
struct PointRequest {
    int32_t levelSlot = -1;
    int32_t playerSlot = -1;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t inputFlags = 0;
};

// A player's request to cast a spell or shoot at a target.
struct CastRequest {
    int32_t levelSlot = -1;
    int32_t being = -1;
    uint8_t spell = kSpellNone;
    int32_t target = -1;
    int32_t x = 0;
    int32_t y = 0;
};
struct ShootRequest {
    int32_t levelSlot = -1;
    int32_t being = -1;
    int32_t target = -1;
    int32_t x = 0;
    int32_t y = 0;
};

// An item put on the ground or into a container (RulesEngine::AddGroundItem).
struct GroundItemPlacement {
    static constexpr int kScatter = 1;       // look for a free spot or a free container cell
    static constexpr int kFailWhenFull = 2;  // with kScatter: fail when no free spot is found

    int32_t levelSlot = -1;
    int32_t x = 0;
    int32_t y = 0;
    int32_t container = -1;                  // the container map object; -1 on the ground
    const ItemRecord* item = nullptr;
    int32_t hiddenThreshold = 0;
    // The unique id; (-1, INT_MAX) and (-1, -1) ask for a new one.
    int32_t idLow = -1;
    int32_t idHigh = 0x7FFFFFFF;
    int32_t value = 0;                       // kept with the item
    int32_t flags = 0;
};

// One line of the left page of the spell book or of the journal: a spell
// (0..69) or skill (70..102) id, or a quest or note index, with the icon the
// page owns (null none).
struct BookEntry {
    int32_t id = -1;
    Animation* icon = nullptr;
};

// A quest or note laid out on the journal's pages: its index, its text and
// the game time it was written.
struct JournalEntry {
    int32_t index = -1;
    const char16_t* text = nullptr;
    int64_t time = 0;
};

// Object handles: the top 4 bits the kind, the low 28 the index.
namespace objecthandle {
constexpr int32_t kNone = -1;
constexpr uint32_t kKindMask = 0xF0000000u;
constexpr uint32_t kIndexMask = 0x0FFFFFFFu;
constexpr uint32_t kMapObject = 0x10000000u;
constexpr uint32_t kGroundItem = 0x20000000u;
constexpr uint32_t kTrapArea = 0x30000000u;
constexpr uint32_t kTextBox = 0x40000000u;
} // namespace objecthandle

// Relation words of a level's matrix: the distance and the flags.
constexpr uint32_t kRelationDistance = 0x0FFFFFFFu;
constexpr uint32_t kRelationForced = 0x20000000u;
constexpr uint32_t kRelationSeen = 0x40000000u;
constexpr uint32_t kRelationHeard = 0x80000000u;

constexpr int kRulesLevelSlots = 17;   // slots 0..16 are stepped; 17 is the character-creation level
constexpr int kRulesPlayerSlots = 16;
constexpr int kStrategyCount = 6;

// Whether side a (0..6 of the side table) is hostile to side b; false for
// a number outside the table.
bool IsSideHostile(int sideA, int sideB);

// The colour of a player message's colour kind (0..7; others as 0).
uint32_t GetMessageColour(int colourKind);

class RulesEngine {
public:
    // A 64-bit time that never comes (low word -1, high word INT_MAX).
    static constexpr int64_t kNeverExpires = 0x7FFFFFFFFFFFFFFFLL;
    // The console keeps at most this many lines.
    static constexpr int kConsoleLines = 51;
    // A formatted message is cut to this many UTF-16 characters.
    static constexpr size_t kMessageLimit = 10000;

    RulesEngine();
    ~RulesEngine();
    RulesEngine(const RulesEngine&) = delete;
    RulesEngine& operator=(const RulesEngine&) = delete;

    // The game around the engine (not owned); null: none.
    void SetSession(RulesSession* npSession) { _session = npSession; }
    RulesSession* GetSession() const { return _session; }

    // ---- lifecycle and the frame step
    // Creates the six AI strategies; false when one could not be made.
    bool Init();
    // The frame step.
    void Update();
    // After a change of the local player's level: perception, hidden items
    // and the hover target are refreshed on the next frame step.
    bool ResetLevelState();
    // Before a new or loaded game.
    void ResetForNewGame();
    int64_t GetTime() const { return clock; }
    void SetTime(int64_t time) { clock = time; }
    Strategy* GetStrategy(int index) const;
    // True with no network game or on its server.
    bool IsLocalSimulation() const;
    // The being of a level slot; null when the slot or the level is empty
    // or a number is out of range.
    Being* FindBeing(int levelSlot, int being) const;
    Level* FindLevel(int levelSlot) const;
    // The centre of the being's footprint; false without graphics.
    bool GetBeingCentre(Being& being, int* npX, int* npY) const;
    // Plays the death action, talks, or is changing level.
    bool IsIncapacitated(Being& being) const;

    // ---- actions and move choice
    void SetAction(int levelSlot, int being, int kind, int a, int b, int c, int d, int e);
    void MarkActionSet(int levelSlot, int being);
    void GetActionInterrupt(int levelSlot, int being, int kind, int* npInterrupt, int* npRealign, int flags);
    bool PreviewInputOffset(int levelSlot, int being, int input, int* npX, int* npY, int* npTargetX, int* npTargetY,
                            bool fromIdle, bool realign, int flags);
    void AllowMoveInterrupt(int levelSlot, int being);
    int ChooseAttackMove(int levelSlot, int being);
    int FindCurrentMoveEntry(int levelSlot, int being, MoveSet* npSet);
    int GetLongestReachMove(int levelSlot, int being);
    bool MoveReachesTarget(int levelSlot, int attacker, int target, int move);
    bool CanReach(int levelSlot, int attacker, int target, int dx, int dy, int move);

    // ---- walking, paths and placement
    bool PlanPath(int levelSlot, int being, int target, int x, int y);
    void SmoothPath(int levelSlot, int being);
    bool FollowPathStep(int levelSlot, int being, int mode);
    bool IsNearWaypoint(int levelSlot, int being);
    bool FindWalkDirection(int levelSlot, int being, int kind, int* npDx, int* npDy, int* npColumn, int* npRow,
                           int flags, int ignored);
    bool IsRectMoveClear(int levelSlot, int being, int x, int y, int dx, int dy, int stripLeft, int stripRight,
                         int stripTop, int stripBottom, int* npColumn, int* npRow);
    // Moves beings that overlap others to the nearest free places, the given
    // being first.
    void ResolveBeingOverlaps(int levelSlot, int being, bool clearOnly);
    // -1 when nothing blocks the being's rectangle (null: its own) at (x, y),
    // else the blocking map object or being; -1 without a session.
    int FindObstacle(int levelSlot, int being, const Rect* rect, int x, int y, int flags, int ignore);
    int FindBeingInRect(int levelSlot, int being, int x, int y, int dx, int dy, int left, int right, int top,
                        int bottom, int ignored);
    bool FindFreeCell(int levelSlot, int* npX, int* npY, int ringLimit);
    bool TestPlacement(int levelSlot, int being, int columnOffset, int rowOffset);
    bool PlaceBeingFree(int levelSlot, int being);
    // Moves the being's graphics to (x, y).
    void SetBeingPosition(int levelSlot, int being, int x, int y, bool onlyIfFree, bool stayHere);
    // Gives the being the patrol strategy with the single point (x, y) (the
    // local player's position when negative).
    void SetSinglePatrolPoint(int levelSlot, int being, int x, int y);
    bool CheckPolyAreas(int levelSlot, int being, const Rect* npRect, int x, int y, bool trapMode);
    int GetSegmentDistance(int px, int py, int x1, int y1, int x2, int y2, int* npT);

    // ---- directions, angles and line tests (Directions.cpp)
    static int GetDirection(int64_t dx, int64_t dy);
    static void GetDirectionOffset(int direction, int* npDx, int* npDy, int stepX, int stepY);
    int GetStepToward(int levelSlot, int being, int x, int y, int* npDx, int* npDy, int flags);
    int GetHeightDifference(int levelSlot, int x, int y, int dx, int dy);
    static int GetAngle(int dx, int dy);
    // The facing of the being's current animation (none: direction 0).
    int GetFacingAngle(Being& being) const;
    int GetIsoFacingAngle(Being& being) const;
    static int GetFacingAngleOf(int direction);
    static int GetIsoFacingAngleOf(int direction);
    int GetFacingDifference(int levelSlot, int attacker, int target, int dx, int dy);
    static bool IsInSector(int facing, int angle, int halfWidth);
    // Sight line (passage and strict false), passage line for walkers
    // (strict) or for airborne beings (passage only).
    bool IsLineClear(int levelSlot, int x1, int y1, int x2, int y2, bool passage, bool strict);
    bool IsEdgeSweepClearX(int levelSlot, int x1, int x2, int y1, int x3, int x4, int y2, int* npColumn, int* npRow,
                           uint32_t mask);
    bool IsEdgeSweepClearY(int levelSlot, int y1, int y2, int x1, int y3, int y4, int x2, int* npColumn, int* npRow,
                           uint32_t mask);

    // ---- perception (Perception.cpp)
    void UpdatePerception(bool force);
    uint32_t PerceiveBeing(Level& level, int a, int b);
    // Whether bit 30 or 31 of the relation word [observer][target] is set.
    bool Perceives(int levelSlot, int observer, int target) const;
    void OnBeingAttacked(int levelSlot, int victim, int attacker);
    bool IsAwareOf(int levelSlot, int noticed, int noticing);

    // ---- hostility (ai/Hostility.cpp)
    // Whether being b is an enemy of being a; false when either is missing.
    bool IsHostile(int levelSlot, int a, int b);

    // ---- behaviour states, strategies and party orders (Behaviour.cpp)
    void SetBeingStrategy(int levelSlot, int being, int strategy);
    void SetBeingState(int levelSlot, int being, int state);
    // Run or walk: a being no player controls runs in a party and walks
    // while idle, on a path, using something, picking up or stealing; other
    // beings keep their run flag.
    void UpdateRunMode(Being& being);
    // 0 charge, 1 hold weapons, 2 stay here, 3 attack the target.
    void IssuePartyCommand(int command, int32_t target, int playerSlot);
    void IssuePartyCommandToBeing(int playerSlot, int being, int command, int32_t a, int b, bool ignoreDistance);
    int FindNearestHostile(int levelSlot, int being, bool skipCurrentTarget);
    int FindItemToPickUp(int levelSlot, int being);
    // The being step.
    void StepBeing(int levelSlot, int being);

    // ---- map objects, overlays and hidden items
    bool OperateMapObject(int levelSlot, int object, int being);
    void DamageMapObject(int levelSlot, int object, int attacker, int amount);
    void UpdateAreaOverlays();
    void RevealHiddenGroundItems();
    int AddPolyArea(int levelSlot, PolyArea* npArea, bool replace);
    bool RunMapObjectScript(int levelSlot, int object, int being);
    void UseTransferObject(int levelSlot, int object, int being);
    Interactive* FlashAtObject(LevelGfx* npScene, Interactive* npObject, float fraction, int x, int y);
    // Brings a player up to date with an area polygon and a trap state.
    void SendPolyArea(int levelSlot, int area, int playerSlot);
    void SendAreaState(int levelSlot, int trap, int playerSlot);

    // ---- spells (magic/Spells.cpp and the casting code)
    bool GetSpellInfo(int levelSlot, int being, int spellId, const ItemRecord* npSeal, SpellInfo* npOut);
    // The icon name of a spell (0..69); null for another number.
    const char* GetSpellIconName(int spell);
    bool CanCastSpell(int levelSlot, int being, int spellId, const ItemRecord* npSeal, SpellInfo* npInfo, bool report,
                      bool* npBlockedForATime);
    bool CastSelectedSpell(int32_t target, int x, int y);
    bool RequestCastSpell(CastRequest request);
    bool RequestShoot(ShootRequest request);
    bool ReleaseSpell(Being& being, bool fromAnimationEvent);
    bool PrepareSpellCast(int spellId, bool castAtOnce);
    bool PrepareSeal(Being& being, int place, int index, bool flag);
    bool CastSeal(Being& being, int aimBeing, int x, int y);
    bool GetSealBlock(int levelSlot, int being, bool report, bool* npBlocked);
    bool FindSpellAlly(int levelSlot, int being, int spellId, int* npBeing);
    void ApplySpellEffect(int levelSlot, int caster, int32_t target, int x, int y, int spellId, int level, int rank,
                          int chance, int chain, const ItemRecord* npSeal, int power, bool byProjectile);
    bool RollSpellSuccess(int levelSlot, int caster, int32_t target, int x, int y, int level, int rank, int h,
                          int* npPercent);
    bool CanBeHitBySpell(int levelSlot, int being, int spellId);
    void CastIdentifyAll(int levelSlot, int being);
    void ApplyAreaBurst(int levelSlot, int32_t ignored, int x, int y, int lo, int hi, int seconds, int hi2, int kind);
    bool GetProjectileKey(int spellId, const ItemRecord* npSeal, std::string* npOut);
    bool FindProjectileEntries(Being& being, const char* npKey, int* npCharacterEntry, int* npItemEntry,
                               bool weapon, CharacterGfxBuilder* npBuilder);

    // ---- damage, combat and experience
    // Applies damage (attacker -1: none); amount -1000000 with type 0 and
    // flags 2 kills.
    void DamageBeing(int levelSlot, int being, int attacker, int amount, int type, int flags);
    int ApplyResistance(int levelSlot, int being, int damageType, int amount);
    bool GetHandlePosition(int levelSlot, int32_t handle, int* npX, int* npY, bool includeDead);
    int GetAttackRating(int levelSlot, int attacker, int32_t target, bool noAmbush, const ItemRecord* npWeapon);
    int GetDefenceRating(int levelSlot, int defender, int attacker, int flags, bool aware);
    int GetArmourRating(int levelSlot, int being, int flags);
    int GetHitChance(int levelSlot, int attacker, int victim, int rating, int v);
    int GetMinDamage(int levelSlot, int being, const ItemRecord* npWeapon);
    int GetMaxDamage(int levelSlot, int being, const ItemRecord* npWeapon);
    int RollDamage(int levelSlot, int being, bool aware, const ItemRecord* npWeapon);
    void StartAttackRecovery(int levelSlot, int being);
    void ResolveMeleeBlow(int levelSlot, int being);
    void ResolveWeaponHit(int levelSlot, int attacker, int victim, int rating, int attackerLevel,
                          const ItemRecord* npWeapon, int element, int elementValue, int flags);
    void ApplyMagicWeaponDamage(int levelSlot, int attacker, int victim);
    void ProjectileHitBeing(int levelSlot, int shooter, int victim, int rating, int shooterLevel,
                            const ItemRecord* npWeapon, int element, int elementValue);
    int FindMapObjectInReach(int levelSlot, int being, int move, int facing, int wanted);
    bool CheckArrows(int levelSlot, int being, bool quiet, bool* npNeedsArrows);
    bool WearWeapon(int levelSlot, int being, ItemRecord& weapon, int chance);
    bool ShootMissile(Being& being);
    void UpdateProjectiles();
    int FindWeaponActionIndex(int levelSlot, int being);
    int GetExperienceForLevel(int levelSlot, int being, int characterLevel);
    void AwardExperience(int levelSlot, int killer, int victim, int amount);
    // The death of a being (killer -1: none); false when it did not die.
    bool KillBeing(int levelSlot, int being, int killer);
    void DropBelongings(int levelSlot, int being);

    // ---- potions, popularity and equipped items
    bool DrinkPotion(int levelSlot, int being, const ItemRecord& potion);
    void AddPotionEffect(Being& being, int code, int attribute, int mode, float value, int tickAmount,
                         int64_t tickPeriod, int64_t finalLimit);
    // The being's opinion of the local player.
    int GetPopularity(int levelSlot, int being);
    uint8_t GetPersuasionChance(int levelSlot, int persuader, int persuaded, int kind);
    int GetStealChance(int levelSlot, int thief, int victim, const ItemRecord& item);
    void AddItemEffects(Being& being, const ItemRecord& item, int equipmentSlot);
    void RemoveItemEffects(Being& being, const ItemRecord& item, int equipmentSlot);
    bool ReduceDurability(Being* npBeing, ItemRecord& item, int amount);
    void AddItemDurability(Being* npBeing, ItemRecord& item, int amount);
    // Runs the item type's destroy script, then empties the record.
    bool RunItemScript(int levelSlot, int being, ItemRecord& item);
    void OnItemEquipped(Being& being, const ItemRecord& item, int slot);
    void OnItemUnequipped(Being& being, const ItemRecord& item, int slot);
    const ItemRecord* GetWeapon(int levelSlot, int being, bool* npIsDefault);
    const ItemRecord* GetBodyArmour(int levelSlot, int being, bool* npIsDefault);
    const ItemRecord* GetShield(int levelSlot, int being, bool* npIsDefault);
    const ItemRecord* GetHelmet(int levelSlot, int being, bool* npIsDefault);
    const ItemRecord* GetBoots(int levelSlot, int being, bool* npIsDefault);
    const ItemRecord* GetGloves(int levelSlot, int being, bool* npIsDefault);

    // ---- items: moves, prices, placement and use
    // A click on an item area (items/ItemMoves.cpp); false when the player
    // controls no being, a double click on the other party's container finds
    // no open chest or no item there, or a remote player's request names
    // something out of its reach; a double click that uses something answers
    // the use's result.
    bool HandleItemMove(ItemMoveRequest request);
    // Puts the item a player holds on the cursor back where it was picked
    // up, else into the bag, else on the ground at the being's feet, and
    // empties the cursor (before a save, which does not hold the cursor).
    // False when nothing was held.
    bool ReturnHeldItem(int playerSlot);
    float GetTradePrice(int playerSlot, float price, int popularity, bool selling);
    int GetItemPrice(int playerSlot, const ItemRecord& item, int popularity, uint8_t selling, bool ignoreQuantity);
    int GetRepairPrice(int playerSlot, const ItemRecord& item);
    int GetSellBlocker(const ItemRecord& item);
    bool ReportSellBlocker(int playerSlot, int blocker);
    bool CanUseItem(int levelSlot, int being, const ItemRecord& item, const char** npReason);
    // Flags: 1 a partial merge will do, 2 what lies there is not looked at,
    // 4 a swap with one item will do. The outs (each may be null) say
    // whether the item merges with a stack or swaps with an item, and where
    // that stack or item lies.
    bool CanPlaceItem(int levelSlot, int being, int place, int index, const ItemRecord& item, int flags,
                      bool* npMerge = nullptr, bool* npSwap = nullptr, int* npPlace = nullptr,
                      int* npIndex = nullptr);
    // The same for a cell of a container; *npStoredItem names the ground-item
    // entry merged with or swapped out (-1 none).
    bool CanPlaceInChest(int levelSlot, int chest, const ItemRecord& item, int x, int y, int flags,
                         bool* npMerge = nullptr, bool* npSwap = nullptr, int* npStoredItem = nullptr);
    bool UseItem(Being& being, int place, int index, ItemRecord* npItem, int32_t target, int x, int y);
    bool UseBeltSlot(int playerSlot, int beltSlot, bool activate);
    bool SelectQuickWeapons(int playerSlot, int set, int flags);
    bool DestroyItem(int playerSlot, int sourceKind, int place, int index, bool checkOnly);
    // Marks an unidentified item identified when the being's skill allows;
    // true when it did.
    bool AutoIdentify(int levelSlot, int being, ItemRecord& item);
    bool RestockTrader(int levelSlot, int being);
    bool AddTraderWare(int levelSlot, int trader, bool potionsOnly);
    bool EnterRepairMode();
    // Places: a bag cell (place x, index y), -1 equipment, -2 extra
    // records, -3 the belt. TakeItem tells whether an item is there and,
    // unless lookOnly, removes it; for a bag cell *npPlace and *npIndex get
    // the top-left cell of the item covering it. A place outside its range
    // holds nothing and takes nothing.
    bool TakeItem(int levelSlot, int being, int place, int index, ItemRecord* npOut, bool lookOnly,
                  int* npPlace = nullptr, int* npIndex = nullptr);
    // Puts the item into the place, stacking it with what lies there; false
    // when nothing could be placed. The pointer form leaves in *npItem what
    // did not fit (empty when all of it was placed).
    bool PlaceItem(int levelSlot, int being, int place, int index, const ItemRecord& item);
    bool PlaceItem(int levelSlot, int being, int place, int index, ItemRecord* npItem);
    bool GiveItem(int levelSlot, int being, ItemRecord& item, int flags);
    int GetBagPageCount(int levelSlot, int being);
    void FindDropPosition(int levelSlot, int* npX, int* npY);
    bool GetItemLayerName(const ItemRecord& item, std::string* npLayer, bool* npKeepSkirt, bool* npKeepSleeves,
                          bool* npKeepHood);
    void AddItemLayers(Being& being, const ItemRecord& item, int equipmentSlot, int flag);
    void RemoveItemLayers(Being& being, const ItemRecord& item, int equipmentSlot, int flag);
    // Puts an item on the ground (container -1) or into a container; an item
    // with a known unique id replaces the entry of that id. False when it
    // was not added.
    bool AddGroundItem(GroundItemPlacement placement);
    // The same with the unique id as one number (kNeverExpires: a new one)
    // and the flags of GroundItemPlacement.
    bool AddGroundItem(int levelSlot, int x, int y, int container, const ItemRecord& item, int hiddenThreshold,
                       int64_t uniqueId, int value, int flags);
    bool RemoveGroundItem(int levelSlot, int item, ItemRecord* npOut);
    int FindChestItemAt(int levelSlot, int32_t container, int column, int row);
    bool FindFreeChestCell(int levelSlot, int32_t container, const ItemRecord& item, int* npColumn, int* npRow);
    bool ShowChestItem(int levelSlot, int storedItem);
    bool HideChestItem(int levelSlot, int storedItem);
    // On a server, queues an item change for the other players of the level
    // (kinds whose low two bits are 2 only for playerSlot; filter -1 every
    // player, else only that one). Kinds: 0 a ground item removed, 1 an item
    // taken from a being's place, 2 a held item or chosen spell cleared, 4 a
    // ground item added, 5 an item placed into a being's place, 6 a held
    // item set. a..g are the values of the record at offsets 8 to 32 (see
    // WriteItemChangeRecord).
    void QueueItemChange(int levelSlot, int playerSlot, int kind, int a, int b, int c, int d,
                         const ItemRecord* npItem, int e, int f, int g, int filter);
    // A new item picture of the item's icon; null when none.
    UIItemGfx* LoadItemIcon(const ItemRecord& item, bool active);
    UIItemGfx* LoadItemInfoPicture(const ItemRecord& item);

    // ---- the player's requests and the interface
    // The local player's click on the world or a panel (level coordinates,
    // the input event code with its flags).
    void HandleMouseClick(int levelSlot, int playerSlot, int x, int y, uint32_t code);
    int GetBeingClickAction(int levelSlot, int playerSlot, int mouseMode, int target, bool useCache);
    int RequestBeingAction(int levelSlot, int playerSlot, int mouseMode, int target, uint32_t inputFlags);
    bool RequestWalkTo(PointRequest request);
    void RequestDropHeldItem(PointRequest request);
    void RequestPickUp(int levelSlot, int playerSlot, int item, uint32_t inputFlags);
    bool RequestUseObject(int levelSlot, int playerSlot, int mouseMode, int object, int x, int y, int useMode,
                          uint32_t inputFlags);
    void RequestDisarmTrap(int levelSlot, int playerSlot, int mouseMode, int trapArea, uint32_t inputFlags);
    bool ShowItemInfo(int sourceKind, int place, int index);
    // Whether the item-info box's source still holds the item the box shows.
    bool IsShownItemInPlace();
    // Shows the named "_uic" panel with its sounds; CheckSkillModePanel's answer.
    bool ShowPanel(const char* npPanel);
    void ShowCurrentBasePanel();
    void ToggleInventoryPanel(bool close);
    bool CheckSkillModePanel();
    bool ShowItemInSlot(int levelSlot, int being, const ItemRecord& item, int place, int index, bool shop);
    bool ShowBeltSpellIcon(int levelSlot, int being, int beltSlot, bool active);
    bool ShowBeltSkillIcon(int levelSlot, int being, int beltSlot, bool active);
    void ClearBeltSlot(int playerSlot, int beltSlot);
    bool AssignSpellToBelt(int playerSlot, int beltSlot, int spell, bool active);
    bool AssignSkillToBelt(int playerSlot, int beltSlot, int skill, bool active);
    // Sets the state ("normal", "lock", ...) of a named interface object.
    void SetButtonState(const char* npObjectName, const char* npState, int flags, bool skipIfSame);
    // Fills the titles of the menu pages and the version text.
    void SetMenuTexts();

    // ---- player messages and positioned sounds (items/Messages.cpp)
    // The localized text of the id formatted with the arguments; false, with
    // the output empty and the missing id logged, when the id is missing.
    bool FormatLocalizedText(std::u16string& out, const char* npTextId, std::initializer_list<FormatArg> args = {});
    // Shows a localized text to a player as a console line.
    bool MessageToPlayer(int playerSlot, int colourKind, const char* npTextId,
                         std::initializer_list<FormatArg> args = {});
    bool MessageToAllPlayers(int colourKind, const char* npTextId, std::initializer_list<FormatArg> args = {});
    // Appends a line to a player's console box in the colour of the kind.
    bool ShowConsoleMessage(int playerSlot, int colourKind, const char16_t* npText);
    // A sound emitted at (x, y) as heard by a player's controlled being.
    bool PlaySoundForPlayer(int playerSlot, const char* npSound, int volumeCategory, int x, int y);
    bool PlaySoundForAllPlayers(const char* npSound, int volumeCategory, int x, int y);

    // ---- trade, theft and conversations
    bool CanTalk(int levelSlot, int playerBeing, int being, bool force);
    bool CanTalkTo(int levelSlot, int playerSlot, int32_t target, bool useCache);
    bool StartConversation(int levelSlot, int playerSlot, int32_t partner, bool partnerFirst);
    bool BeginConversation(int levelSlot, int playerSlot, int32_t partner);
    bool AdvanceConversation(int levelSlot, int playerSlot, int32_t partner);
    bool LinkConversationPartners(int levelSlot, int playerSlot, int32_t partner);
    bool ShowDialogueAnswers(int levelSlot, int playerSlot, int32_t partner, const char16_t* const* npLines,
                             int lineCount, int answerCount);
    bool SubmitDialogueAnswer(int levelSlot, int playerSlot, int32_t partner, int answer);
    bool ChooseDialogueAnswer(int levelSlot, int playerCharacter, int answer, uint32_t inputFlags);
    void KeepChosenAnswer(int answer);
    void ColourDialogueLines(int partUnderMouse);
    bool CloseConversationPanel(int levelSlot, int playerSlot, int32_t partner);
    // Ends the being's conversation with its partner.
    void EndConversation(int levelSlot, int being, int32_t partner);
    void UpdateDialogueBox();

    // ---- the hover target and highlights (interaction/Hover.cpp)
    // Finds what lies under the mouse for the local player (x -1: the mouse
    // position); covered: the pointer is over the interface.
    void UpdateHoverTarget(int x, int y, int useCache, bool force, bool covered);
    bool SetHighlightedObject(int levelSlot, int playerSlot, int32_t object, int kind);

    // ---- traps
    void TriggerTrap(int levelSlot, int being, int trap);
    void DisarmTrap(int levelSlot, int trap);
    void DetectAreaTrap(int levelSlot, int trapArea);
    void DetectObjectTrap(int levelSlot, int object);

    // ---- books, journal, stats and menus
    void ShowQuestBookPage(int entry, int backwards);
    void ShowNoteBookPage(int entry, int backwards);
    void ShowProofBookPage(int entry, int backwards);
    void ShowSkillBookPage();
    void ShowSpellBookPage(int school);
    void ShowSkillInfoPage(int skill);
    void ShowSpellInfoPage(int spell, int playerSlot);
    // Lays the entries out on double pages and shows the one of the anchor
    // (an entry's index; -1 the last double page); false when nothing shows.
    bool FillJournalPages(std::vector<JournalEntry>& entries, int anchor, bool backwards);
    void RefreshStatsPage(bool onlyWhenDirty);
    bool SpendPoints(int playerSlot, int attribute, int skill, int amount);
    void ConfirmPointSpending(int playerSlot);

    // ---- the engine's fields
    int64_t clock = 0;                 // the rules clock (ms), stored at the end of each frame step
    // The object handle under the mouse for the local player; -1 none.
    int32_t hoverHandle = -1;
    int64_t nextHoverUpdate = 0;
    int32_t receivedAnswerList = 0;
    uint8_t statsPageDirty = 0;
    // The lines of the spell book's or journal's left page, for the clicks.
    std::vector<BookEntry> bookEntries;
    // The item the item-info box shows: its source kind (-1 none), place and index.
    int32_t itemInfoSource = -1;
    int32_t itemInfoPlace = 0;
    int32_t itemInfoIndex = 0;
    ItemRecord itemInfoItem; // as the box shows it (identified where the player can)
    Strategy* strategies[kStrategyCount] = {};
    int64_t secondTimer = 0;
    int64_t perceptionTimer = 0;
    int64_t hiddenItemTimer = 0;
    int64_t answerScrollTime = 0;
    int32_t firstSelectableAnswer = 0;
    int32_t shownLineCount = 0;
    int32_t answerCount = 0;
    // The lines shown last wait for the local player's answer: another
    // showing replaces them, and they are answered once.
    bool answersPending = false;
    // The dialogue box keeps at most this many text parts: the history of
    // the conversation gives way from its oldest lines.
    static constexpr int kMaxDialogueBoxParts = 200;

    // Placement scratch of ResolveBeingOverlaps, one record per being slot.
    struct PlacementRecord {
        uint8_t queued = 0;
        uint8_t fixed = 0;
        int32_t left = 0, top = 0, right = 0, bottom = 0; // the footprint in level pixels
        int32_t x = 0, y = 0;
    };
    PlacementRecord placement[216];

    // Items: tests stand in for GiveItem when a trader receives a ware.
    using WareReceiver = bool (*)(void* npContext, int levelSlot, int trader, ItemRecord& item);
    void SetWareReceiverForTesting(WareReceiver npReceiver, void* npContext)
    {
        _wareReceiver = npReceiver;
        _wareReceiverContext = npContext;
    }

private:
    void UpdateHighlights(); // the highlight upkeep of the frame step
    void FadeBeings();       // the local player's view fades
    void MeasureDistances(Level& level, int observer, bool client);
    void PerceiveRow(Level& level, int observer);
    void ClearHighlightLook(Level& level, int32_t handle);
    // Shows a found ground item (threshold 0) within r of (px, py) in sight.
    void ShowFoundItem(Level& level, int levelSlot, int item, int px, int py, int64_t r);
    void GiveHighlightLook(Level& level, int32_t handle, int kind);

    RulesSession* _session = nullptr;
    // The observer's party perception during one row of a perception pass
    // (-1: not known); it takes a walk over the whole party.
    Level* _rowLevel = nullptr;
    int _rowObserver = -1;
    int _rowPerception = -1;

    // The being step (BeingStep.cpp): the start or facing of a conversation
    // of an incapacitated being, and the clockwork of a capable one (false:
    // the step ends there).
    void StepConversationStart(int levelSlot, int being, const BeingMotion& motion);
    bool StepOwnClockwork(int levelSlot, int being, const BeingFrame& frame);

    // Items in places, containers and on the ground (items/).
    bool IsBeingShownLocally(int levelSlot, int being, bool* npAsTradePartner);
    bool CanMerge(const ItemRecord& there, const ItemRecord& item, int flags);
    bool FindBagOverlap(const Inventory& inventory, const ItemRecord& item, int column, int row, int flags,
                        bool* npMerge, int* npColumn, int* npRow, int* npCount);
    bool IsChestCellFree(Level& level, int32_t container, int column, int row, int width, int height);
    bool GiveWare(int levelSlot, int trader, ItemRecord& item);
    void RemoveItemPicture(int levelSlot, int being, int place, int index, const ItemRecord& item);
    WareReceiver _wareReceiver = nullptr;
    void* _wareReceiverContext = nullptr;
    // Projectile flight (magic/Missiles.cpp): one projectile's step, and
    // what its hit does.
    void UpdateProjectile(Level& level, int levelSlot, int index, float dt, int64_t now, bool authoritative,
                          bool server);
    void ResolveProjectileHit(Level& level, int levelSlot, int index);

    // Casting: the projectiles a seal launches at the current frame of the
    // caster's move; false when the seal's projectile data is missing.
    bool LaunchSealProjectiles(Being& being, const ItemRecord& seal, const SpellInfo& info, int32_t target,
                               int targetX, int targetY);

    // ---- combat (combat/*.cpp)
    void ApplyDefencePenalty(Being& victim, int health, int64_t damage);
    void BleedOnHit(Being& victim, int64_t damage);
    void ReactToHit(Level& level, Being& victim, Being& attacker);
    void ApplyWeaponProperties(int levelSlot, Being* npAttacker, Being& victim, const ItemRecord* npWeapon,
                               int64_t* npDamage);
    void ApplySpecialAttack(int levelSlot, Being& attacker, Being& victim);
    void FollowUpHit(int levelSlot, Being* npAttacker, Being& victim, const ItemRecord* npWeapon, int damage);
    void JoinFriendsDefence(int levelSlot, Being& being);
    void SpendLevelPoints(Being& being);
    // A dialogue variable of the being's dialogue; false when none.
    bool GetDialogueVariable(Being& being, const char* npName, int* npValue);

    // ---- item moves by click (items/ItemMoves.cpp) and the trade, theft
    // and item services they lead to (trade/TradeServices.cpp)
    struct ItemClick;
    bool IsItemMoveInReach(const ItemClick& click);
    bool UseItemByDoubleClick(const ItemClick& click);
    void DropAtFeet(const ItemClick& click, const ItemRecord& item);
    void PlaceHeldItem(const ItemClick& click);
    void AssignBeltByClick(const ItemClick& click);
    void TakeItemByClick(const ItemClick& click);
    // After a placement: money that came onto the cursor goes to the purse,
    // the put-away sound of the held type plays and the cursor is set.
    void FinishPlacement(const ItemClick& click, int heldType, const ItemRecord& cursor);
    void ReceiveItem(const ItemClick& click, ItemRecord& item, bool intoBag);
    // Where the item on each player's cursor was picked up (by a click on
    // an own place or a chest cell): the item as held then, so that a
    // different item held since is not taken for it.
    struct HeldItemOrigin {
        bool known = false;
        int levelSlot = -1;
        int32_t chest = -1; // -1: the being's own place
        int place = 0, index = 0;
        ItemRecord item;
    };
    HeldItemOrigin _heldOrigins[kRulesPlayerSlots];
    void NoteHeldItemOrigin(const ItemClick& click, int32_t chest, int place, int index);
    // The services: each true when it handled the click.
    bool RunWareService(const ItemClick& click);
    bool RunOwnItemService(const ItemClick& click);
    bool MixHeldPotion(const ItemClick& click);
    void SellHeldItem(const ItemClick& click);
    void SellOwnItem(const ItemClick& click);
    void BuyWare(const ItemClick& click);
    void IdentifyForMoney(const ItemClick& click);
    void RepairForMoney(const ItemClick& click);
    void RepairBySmith(const ItemClick& click);
    void IdentifyByPrevision(const ItemClick& click);
    void StealWare(const ItemClick& click);
    bool HasPartyThief(int levelSlot, int playerSlot);
};

// The 80-byte item-change record sent to a player's client, written field
// by field (little-endian) into a zero-filled buffer.
constexpr int kItemChangeRecordSize = 80;
struct PlayerItemChange;
void WriteItemChangeRecord(const PlayerItemChange& change, uint8_t (&out)[kItemChangeRecordSize]);
