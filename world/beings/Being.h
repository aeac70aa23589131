// One character of a level: a player character or any other creature.
//
// A being holds its copy of its character type's attribute block, its
// inventory, its current health, stamina and mana, its effects, its money
// and point pools, the behaviour state the rules engine and the strategies
// keep in it, its dialogue and its graphics. The level owns its beings
// (slots 0..15 the player characters, 16..215 all others).
//
// Every being number goes through GetAttribute (attributes 0..69, skills
// 70..102): the stored values, the derived formulas, the skill bonuses and
// the modifiers of the effect list. Times of effects, skills and
// regeneration are milliseconds of the rules clock.
//
// Source files: BeingLifecycle.cpp (construction, creation from a character
// type, release, resurrection), BeingAttributes.cpp (attributes, skills and
// their ranks), BeingEffects.cpp (effects, their ticks and animations,
// regeneration), BeingHarmfulEffects.cpp (the harmful effects and their
// resistance rolls), BeingItems.cpp (item searches, money, points, repair),
// BeingSkills.cpp (skill actions), BeingGraphics.cpp (graphics events,
// speed, moves, rebuilds), BeingSounds.cpp (character sounds), BeingLight.cpp
// (light and selection circle), BeingPortraits.cpp (portraits); the blob
// codec lies in blob/.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Containers/DynArray.h"
#include "world/beings/BeingLinks.h"
#include "world/chartypes/CharAttributes.h"
#include "world/inventory/InventoryManager.h"

class Animation;
class MoveSet;
class Portrait;

// A time that never comes: an effect or skill without end (-1 in the low
// word, 0x7FFFFFFF in the high one).
constexpr int64_t kNever = INT64_MAX;

constexpr int kPlayerCharacters = 16; // being indices 0..15
constexpr int kBeingSlots = 216;

// Attribute ids of GetAttribute (skills are 70..102, SkillDefinitions.h).
enum BeingAttribute : int {
    kAttrStrength = 0,
    kAttrDexterity = 1,
    kAttrConstitution = 2,
    kAttrIntelligence = 3,
    kAttrSpeed = 4,
    kAttrHealth = 5,
    kAttrStamina = 6,
    kAttrMana = 7,
    kAttrResistance = 8, // 8..12: physical, fire, cold, lightning, poison damage
    kAttrPoisonResistance = 12,
    kAttrSpellDefence = 13,
    kAttrMaxHealth = 14,
    kAttrMaxStamina = 15,
    kAttrMaxMana = 16,
    kAttrStaminaRegeneration = 19, // percent
    kAttrManaRegeneration = 20,    // points per 10 seconds
    kAttrFearSpeed = 40,           // percent, halved by fear
    kAttrCowardice = 43,
    kAttrStealth = 45,
    kAttrPerception = 46,
    kAttrResistBlindness = 47, // 47..57: chances in percent to resist harmful effects
    kAttrResistParalysis = 48,
    kAttrResistInsanity = 49,
    kAttrResistDisease = 50,
    kAttrResistFear = 51,
    kAttrResistCurse = 52,
    kAttrResistWeakness = 53,
    kAttrResistPoison = 54,
    kAttrResistFuzziness = 55,
    kAttrResistSlowing = 56,
    kAttrResistEffect13 = 57,
    kAttrAllSkills = 114,       // a modifier of every skill
    kAttrActivatedSkills = 115, // a modifier of every skill that must be activated
    kAttrNone = 255,
};

// GetAttribute flags.
constexpr int kAttrAlignmentScaled = 1; // the magic schools scaled by the alignment
constexpr int kAttrWithoutItems = 2;    // only modifiers not from items; no lower bound
constexpr int kAttrOnlyLosses = 4;      // base 0, only negative modifiers; no lower bound

// Being flags word.
constexpr uint32_t kBeingPlayerCharacter = 2;
constexpr int kPortraitNumberShift = 12; // bits 12..16: the portrait number - 1

// Player slot values besides 0..15.
constexpr int kNoPlayer = -1;
constexpr int kUncontrolledCharacter = -2;
constexpr int kChangingLevel = -3;

// Party leaders 240 and above are none.
constexpr uint8_t kNoPartyLeader = 240;
constexpr uint8_t kNewBeingPartyLeader = 241;

// ---- effects ---------------------------------------------------------------------------------

enum EffectKind : uint8_t {
    kEffectGeneral = 0, // skill markers, mana restore, visual effects
    kEffectBlindness = 2,
    kEffectParalysis = 3,
    kEffectInsanity = 4,
    kEffectDisease = 5,
    kEffectFear = 6,
    kEffectCurse = 7,
    kEffectWeakness = 8,
    kEffectPoison = 9,
    kEffectDrunkenness = 11,
    kEffectFuzziness = 12,
    kEffect13 = 13,
    kEffectInvisibility = 14,
    kEffectDisorientation = 15,
    kEffectSpeedChange = 16,
    kEffectBleeding = 23,
    kEffectLight = 26,
    kEffectAnnouncedEnd = 30, // its end is announced to the level
    kEffectHeld = 31,
};

enum EffectMode : uint8_t {
    kModeAdd = 0,
    kModeMultiply = 1,
    kModeRaiseTo = 2,
};

// Effect flags.
constexpr uint32_t kEffectFlagsLowBits = 0xFF; // always set
constexpr uint32_t kEffectPotion = 0x20000000;
constexpr uint32_t kEffectVisualOnly = 0x40000000;

// Source slot of an effect that does not come from an item.
constexpr uint8_t kNotFromItem = 255;
constexpr uint8_t kNoSource = 255; // source spell, source skill

// Animation flags of an effect.
constexpr uint32_t kAnimNoFront = 1;
constexpr uint32_t kAnimNoBack = 2;
constexpr uint32_t kAnimPlayOnce = 4 | 8;
constexpr uint32_t kAnimFrontFinished = 0x10;
constexpr uint32_t kAnimBackFinished = 0x20;
constexpr uint32_t kAnimGroupB = 0x40; // one member of each group shows at a time
constexpr uint32_t kAnimGroupA = 0x80;
constexpr int kMinEffectDepth = 100;
constexpr int kEffectDepthBias = 1000000;

// The front and back animations of an effect, attached to the being's graphics.
struct EffectAnimations {
    std::string backPath;
    std::string frontPath;
    Animation* back = nullptr;
    Animation* front = nullptr;
    int depth = kMinEffectDepth; // unique among the being's effects
    uint32_t flags = 0;
};

// One effect of the being's effect list.
struct BeingEffect {
    uint32_t flags = 0; // the caller's flags with the low eight bits set; kEffectVisualOnly
    uint8_t kind = 0;
    // Strength or sub-kind; a disease: its type in the low byte, its strength in the top byte.
    int32_t parameter = 0;
    uint8_t sourceSlot = kNotFromItem; // the equipment slot of the item that gave it
    uint8_t sourceSpell = kNoSource;
    uint8_t sourceSkill = kNoSource; // the activated skill that made it
    int32_t sourceBeing = -1;
    uint8_t attribute = kAttrNone; // the attribute modified
    uint8_t mode = kModeAdd;
    float value = 0;
    uint8_t chance = 100; // percent
    int64_t endTime = kNever;
    int64_t tickEnd = 0; // 0: no ticking; kNever: without end
    int64_t nextTick = 0;
    int64_t tickPeriod = 0;
    int32_t tickAmount = 0;
    int64_t periodChange = 0; // added to the period at every tick
    int32_t reserved = 0;
    EffectAnimations* animations = nullptr; // owned by the being; null when none
};

// ---- character sounds ------------------------------------------------------------------------

// The events of Being::PlaySound, in rising order of how far they carry
// (their priority) except where noted; each plays a sound kind of the type.
enum BeingSoundEvent : int {
    kSoundEventReset = 0,          // priority 0, no sound; always recorded
    kSoundEventStep = 1,           // the footstep of the ground
    kSoundEventCallHelp = 2,
    kSoundEventCallTrap = 3,
    kSoundEventHit = 4,
    kSoundEventDying = 5,          // the death sound
    kSoundEventDeath = 6,          // the death sound
    kSoundEventActionFinished = 7, // the weapon's sound, else an attack sound
    kSoundEventCast = 8,           // the spell's sound
    kSoundEventIdle = 9,
    kSoundEventEnemySeen = 10,
};
constexpr int kSoundEventCount = 11;

// ---- behaviour -------------------------------------------------------------------------------

struct BeingPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// The rules engine gives one with every input of an action; the graphics
// hand it back while its move plays.
struct ActionRecord {
    uint8_t type = 255; // 255 none; 1 a weapon blow, 2 a cast
    int64_t startTime = 0;
    int32_t value = 0;
    uint8_t option = 0;
    int32_t target = -1;
    ItemRecord weapon;        // a blow: the weapon it is struck with
    uint8_t spell = 255;      // a cast: the spell id, 254 a seal; 255 none
    int32_t moveIndex = 0;    // the entry of the move set played
    uint8_t finished = 0;     // set when the move's end was announced

    // Kept by the being step.
    uint8_t resolved = 0;     // set once the blow or cast took effect past the middle of its move
};

constexpr uint8_t kActionBlow = 1;
constexpr uint8_t kActionCast = 2;

constexpr int kActionRecords = 4;

// What the rules' actions and walking keep of a being: the action phase and
// the timing of its steps, blows and casts.
struct BeingWalk {
    uint8_t phase = 1;                // action phase: 1 ready, 2 stopping, others of the being step
    uint8_t moveClass = 1;            // 0 running, 1 walking, 2 weapon blow, 3 cast
    int64_t moveClassTime = 0;        // when the move class began
    int64_t nextStepDue = 0;
    int64_t lastActionStart = 0;
    int64_t nextAttack = 0;           // the earliest time of the next blow
    int32_t targetX = 0, targetY = 0; // the target point of a blow or cast
    int64_t failedTime = -1;          // rules clock of the last failed plan; -1 none
    int32_t failedX = 0, failedY = 0; // its goal
    int32_t stepKind = -1;            // the last step started and where it started
    int32_t stepX = 0, stepY = 0;
    int32_t lastStep = 0;             // the direction of the last completed step
};

// The behaviour state the rules engine and the strategies keep in a being;
// its meaning is theirs. The blob tag of each field is given where it has one.
struct BeingBehaviour {
    uint8_t strategyKind = 0;     // 19: 0 Freelance, 1 Guard, 2 Trap1, 3 Trap2, 4 Patrol, 5 FollowPlayer
    uint8_t state = 0;            // 20: 0 idle ... 3 flee ... 9 none
    int32_t strategyTarget = -1;  // 21
    uint8_t strategyFlag = 0;     // 22
    uint8_t flag = 1;             // 9: 1 after construction and creation
    int32_t behaviourWord = 0;    // 10
    int64_t lastStepTime = 0;     // 11
    DynArray<BeingPoint> path;    // 15
    int32_t target = -1;          // 16
    int32_t pathPlanning = 0;     // 17
    int32_t pathPosition = 0;     // 18
    DynArray<BeingPoint> patrol;  // 23
    int32_t behaviourWord2 = 0;   // 24
    int64_t behaviourTime = -10000000; // 25
    int32_t usedObject = -1;      // 26: the object being used or picked up
    int64_t stateStartTime = 0;   // 27: start of the current idle or flight state
    int32_t fleeEnd = 0;          // 28: low 32 bits of the rules clock
    int32_t wanderWord = 0;       // 29
    int64_t wanderTime = 0;       // 30
    int32_t behaviourWord3 = 0;   // 31
    int32_t behaviourWord4 = 0;   // 41
    int32_t killedWord = 0;       // 47: set when the being is killed
    BeingPoint fleePoint;         // 8
    std::string spellRuleText;    // 42: at most 254 characters
    int64_t spellRuleTime = 0;    // 43
    int64_t stepTime = 0;
    uint8_t selectedSpell = 255;  // 255 none
    int32_t conversationPartner = -1;
    uint8_t movementFlag = 1;
    ActionRecord actions[kActionRecords];
    int actionIndex = 0;

    // Kept by the rules engine's behaviour states, perception and frame step.
    int32_t targetBeing = -1;   // the being attacked or followed; -1 none
    int32_t subState = 0;
    uint32_t stateParam = 0;    // the state's parameter word
    uint8_t pathGoal = 8;       // 8: none or a point
    uint8_t interruptible = 0;
    int32_t patrolIndex = -1;   // the next patrol point; the player slot followed
    int64_t patrolWait = 0;
    int32_t patrolWord = -1;
    BeingPoint lastKnownTarget; // where the target being was last perceived
    int32_t noise = 0;          // how far its steps carry (with the hearer's range / 500)
    uint8_t footstep = 0;       // set while its steps can be heard
    int64_t lastFootstepTime = 0;
    int64_t fadeStart = 0;      // game clock (microseconds) of the last fade step; 0 none
    uint8_t actionSetThisFrame = 0;
    BeingWalk walk;

    // Kept by the being step: its timers and what the conversations leave for it.
    int64_t delayedSoundTime = 0;  // 0 none: plays sound event 1 once the clock passes it
    int64_t damageFloorTimer = 0;  // 0 off a damaging floor
    int64_t stuckTimer = 0;        // 0 not stuck, -1 gave up until the being moves
    BeingPoint stuckPosition;      // the graphics position the stuck timer was measured at
    int64_t lastEnemySeen = 0;     // when a candidate enemy was last found
    uint32_t conversationState = 0; // bit 31 begun; bits 31 and 30 a trade
    int32_t objectStartState = -1;  // a map-object partner's automaton state when the talk started

    // The behaviour state handlers.
    int32_t stealAttempts = 0;  // how often someone tried to steal from the being
    std::string groupName;      // beings of a group help each other (empty: none)
    // Kept by the spell effects.
    int32_t estimatedBeing = -1;      // the being last estimated (skill 91); -1 none
    std::string holyGroundLevel;      // the level of the holy ground; empty none
    BeingPoint holyGround;            // its point

    // Kept by casting and death: the seal a seal cast uses (type -1 none),
    // and the map spawn record the being came from (-1 none).
    ItemRecord castSeal;
    // Where the readied seal lay when it was readied (a cast compares it).
    int32_t castSealPlace = 0;
    int32_t castSealIndex = 0;
    int32_t spawnIndex = -1;

    // Kept by the combat rules.
    int32_t lastDamage = 0;      // the last damage taken
    int32_t fleeThreshold = 0;   // the health percentage below which it fled
};

// ---- the being -------------------------------------------------------------------------------

class Being final : public InventoryTarget {
public:
    // An empty being.
    explicit Being(const BeingLinks& links);
    ~Being() override;
    Being(const Being&) = delete;
    Being& operator=(const Being&) = delete;

    const BeingLinks& GetLinks() const { return *_links; }

    // ---- record and lifecycle (BeingLifecycle.cpp)

    // Initialises a constructed being from a character type; flags bit 1
    // (value 2) leaves out the starting items. False, with the reason
    // logged, when the type or its graphics are missing.
    bool Create(int levelSlotIn, int beingIndex, const char* npCharTypeName, bool playerCharacter, int flagsIn);
    bool InitFromCharType(const char* npCharTypeName, bool playerCharacter, int flagsIn);
    // Releases what the being holds: moves, portrait, effect animations,
    // graphics, path and dialogue.
    void Release();
    // Brings a dead being back with full health, mana and stamina.
    void Resurrect();
    // The next idle sound comes 10 to 20 seconds from now.
    void ScheduleIdleSound();
    void SetRunning(bool on);
    void SetPartyLeader(uint8_t leader);
    // Held in place: the type may cross blocked cells (abils bit 1) or an
    // effect of kind 31 holds it.
    bool IsImmobile() const;
    // The next record of the ring of four action records, reset.
    ActionRecord& NextActionRecord();

    bool IsPlayerCharacter() const { return (flags & kBeingPlayerCharacter) != 0; }
    // Controlled by a player (player slot 0..15).
    bool IsPlayerControlled() const { return playerSlot >= 0 && playerSlot < kPlayerCharacters; }
    bool IsAlive() const { return health > 0; }

    // ---- attributes and skills (BeingAttributes.cpp)

    // The attribute (0..69) or the level of a skill (70..102); *npBase gets
    // the value before modifiers, clamped to the attribute's bounds.
    int GetAttribute(int id, int* npBase = nullptr, int attrFlags = 0);
    int GetSkillRank(int skill);
    int GetClassMaxSkillLevel(int skill);
    // The raw points the class maximum level costs: 15, 30 or 50.
    int GetMaxSkillPoints(int skill);
    // The raw points a skill level costs: 1 a level up to 5, 2 up to 10, 3
    // up to 15, 4 beyond.
    static int SkillPointsForLevel(int level);
    void AddSkillPoints(int skill, int delta);
    // Passive skills are active from rank 1; activated ones while in state
    // 2 since at least minimumTime ms.
    bool IsSkillActive(int skill, int64_t minimumTime = 0);
    int GetPartyPerception();
    float GetArmourSpeedFactor();
    int GetAttackStaminaCost(const ItemRecord* npWeapon);
    // How hurt the being looks by the share of health left, from its
    // constitution: 4 lightly, then 1, 2 and 3 ever worse.
    int GetWoundLevel();

    // ---- effects (BeingEffects.cpp)

    // Adds an effect; multipliers are appended, every other effect is put
    // first. Durations are ms or kNever. The index, -1 when the list cannot grow.
    int AddEffect(int kind, int parameter, int sourceSlot, int attribute, int mode, int sourceBeing, float value,
                  int64_t duration, int tickAmount, int64_t tickPeriod, int64_t tickDuration, uint32_t effectFlags);
    bool RemoveEffect(int index);
    // Replaces the whole list with a copy of the count effects (their
    // animations are not copied), with one notice of the change however long
    // the lists are; false (the list left empty) when it cannot grow.
    bool ReplaceEffects(const BeingEffect* npEffects, int count);
    bool HasEffectKind(int kind) const;
    int FindEffectKind(int kind, int start = 0) const;
    int FindEffectByAttribute(int attribute) const;
    bool HasSpellEffect(int spellId) const;
    bool IsAffectedBySpell(int spellId) const { return HasSpellEffect(spellId); }
    void RemoveSpellEffects(int spellId);
    bool IsEffectHarmful(int index) const;
    int GetEffectCount() const { return static_cast<int>(effects.count); }
    BeingEffect& GetEffect(int index) { return effects.data[index]; }
    const BeingEffect& GetEffect(int index) const { return effects.data[index]; }

    bool AttachEffectAnimations(int index, uint32_t animFlags, const char* npFront, const char* npBack, int offset);
    void DetachEffectAnimations(int index);
    void OnEffectAnimationFinished(int attachedIndex);
    void CycleEffectAnimations();
    int AddVisualEffect(const char* npFront, const char* npBack, int offset, int kind);
    // 1 fire, 2 ice, 3 lightning, 4 poison.
    int ShowMagicHitEffect(int element);

    // Once per frame: ends skills and effects whose time has come, runs the
    // ticks and regenerates stamina and mana.
    bool UpdateEffects();
    // With apply false only tells whether a loss can be paid.
    bool ChangeStamina(int delta, bool apply);
    bool ChangeMana(int delta, bool apply);

    // The harmful effects (BeingHarmfulEffects.cpp): each returns the index
    // of the effect it added last, -1 when refused.
    int GainDisease(int type, int strength, int source, int spell);
    int GainInsanity(int strength, int64_t duration, int source, int spell);
    int GainPoison(int strength, int source, int spell);
    void AdjustPoisonPeriod(int index, int64_t delta);
    int GainCurse(int strength, int source, int spell, int64_t duration);
    // Refused by an effect on attribute 53: its index.
    int GainWeakness(int64_t duration, int source);
    int GainFear(int strength, int fleeX, int fleeY, int source, int spell, int64_t duration);
    // With drunkenness already there: its first effect, made stronger.
    int GainDrunkenness(int strength, int source, int spell);
    int GainBlindness(int strength, int64_t duration, int source, int spell);
    int GainParalysis(int strength, int source, int64_t duration, bool resist);
    int GainFuzziness(int strength, int64_t duration, int source, int spell);
    int GainSpeedChange(float factor, int64_t duration);
    // Resisted: the value of attribute 57 that resisted it.
    int GainEffect13(int64_t duration);
    int GainInvisibility(int64_t duration, int strength);

    // ---- item searches, money, points, repair (BeingItems.cpp)

    // The outs of the searches are written only when both are given.
    bool FindItem(const ItemRecord* npItem, int type, int itemClass, int* npPlace, int* npIndex, int findFlags);
    bool FindHealthPotion(int* npPlace, int* npIndex);
    bool FindManaPotion(int* npPlace, int* npIndex);
    bool FindStaminaPotion(int* npPlace, int* npIndex);
    // A potion made of exactly the listed attribute ids (ended by 255).
    bool FindPotion(const uint8_t* ids, int* npPlace, int* npIndex, bool includeBelt, bool checkUsable);
    bool FindSeal(int* npPlace, int* npIndex, bool includeBelt, int sealType);
    bool ChangeMoney(int delta, bool failWhenTooLittle);
    bool AddAbilityPoints(int count);
    bool AddAttributePoints(int count);
    bool ChangePopularity(int delta);
    bool RepairItem(ItemRecord& item, Being& owner);

    // ---- skill actions (BeingSkills.cpp)

    // 1 when the skill went on, 0 when nothing was done.
    uint8_t ActivateSkill(int skill);
    void DeactivateSkill(int skill);
    void OnDiscreetDiscovered();

    // ---- graphics, moves, sounds and light (BeingGraphics.cpp, BeingSounds.cpp)

    // The event callback registered with the graphics: events 1..7 carry the
    // being, event 8 an AttachedAnimationEnd.
    static void OnGfxEvent(int event, const void* data);
    // The speed ratio of a move for a being (1 without one): the speed
    // callback of the graphics' timing queries.
    static float GetSpeedRatio(int32_t move, Being* npBeing);
    // Sets the ratio of the current move on the graphics.
    void UpdateSpeedRatio();
    // Acquires the move sets of the held weapon (and, with a builder, of the
    // spell-casting moves); false, with the reason reported, when the weapon
    // or its moves are missing.
    bool PrepareMoves(CharacterGfxBuilder* npBuilder);
    void ReleaseMoves();
    // Milliseconds: what is left of the current move at the being's speed,
    // until an attack move of the weapon set takes effect, until the next
    // walking step.
    int64_t GetRemainingMoveTime();
    int64_t GetTimeTillAttackEffective(int moveIndex, bool started);
    int64_t GetNextStepTime();
    // Whether the graphics have the moves an action type needs.
    bool HasMoveForAction(int actionType);

    // Character sounds of events 0..10; true when nothing was played.
    bool PlaySound(int event);
    // The weapon move's or the spell's sound; false when there is none.
    bool PlayWeaponSound();
    bool PlaySpellSound();

    void UpdateLight();
    // A short flash when the graphics have no light.
    void FlashLight();
    void UpdateSelectionCircle();
    // The kind with which a player targets the being (-1 none), and the hover.
    void SetTargetHighlight(int kind);
    void SetHoverHighlight(bool on);

    // Rebuilds a layered being's graphics through its builder when its
    // layers changed; with defer, postponed for the local player's being
    // while the inventory, shop or chest panel is open.
    bool RebuildGfx(bool defer);
    bool RebuildGfxIfPending();

    // ---- portraits (BeingPortraits.cpp)

    void CreatePortrait();
    void UpdatePortraits();
    void ReleasePortrait();
    // Once a frame, at its end, for a being whose portrait is due: a being
    // whose party leader changed gets or loses its party portrait when the
    // portrait it should have now differs from the one it has (a leader
    // changed and changed back costs nothing); the local player's own
    // portrait turns to the harmful picture or back as its effects are now.
    void RefreshPortrait();

    // ---- InventoryTarget
    int GetPlayerSlot() override { return playerSlot; }
    void TakeItem(int place, int index) override;
    void PlaceItem(int place, int index, const ItemRecord& item) override;
    bool AssignSpellToBelt(int beltSlot, int spellId) override;
    bool AssignSkillToBelt(int beltSlot, int skillId) override;

    // ---- the record

    // Identity.
    std::unique_ptr<BeingCharacterGfx> gfx; // null while none
    CharType* charType = nullptr;
    int32_t levelSlot = 0; // slot 17 is the character-creation level
    int32_t index = 0;
    int32_t playerSlot = kNoPlayer;
    uint32_t flags = 0;
    char name[kCharNameSize] = {}; // the being's own name

    // The copy of the character type's attribute block. The Cowardice byte
    // is attribute 43; the strength of skill 98's entry is the stealth the
    // being keeps while Discreetness is active.
    CharAttributes attribs;
    Inventory inventory;

    // Values.
    int32_t health = 0;
    int32_t stamina = 0;
    int32_t mana = 0;
    int32_t abilityPoints = 0;
    int32_t attributePoints = 0;
    int32_t popularity = 50;
    int32_t money = 0;
    // Points spent since the last confirmation.
    int32_t spentAttributePoints[kBaseAttributeCount] = {};
    int32_t spentSkillPoints[kSkillCount] = {};

    // Effects and regeneration.
    DynArray<BeingEffect> effects;
    int64_t staminaCheckTime = 0; // the last Discreetness drain
    int64_t staminaGainTime = 1;  // the last stamina gain; 1 or less: not started
    int64_t manaTime = 0;

    BeingBehaviour behaviour;

    // Sound bookkeeping.
    int64_t nextIdleSound = 0; // game clock / 1000
    uint8_t lastSoundKind = 0;
    int32_t lastSoundPriority = 0;
    int64_t lastSoundTime = 0;
    uint8_t footstepCounter = 0;

    // Moves and graphics.
    MoveSet* weaponMoves = nullptr;
    MoveSet* spellMoves = nullptr;
    std::unique_ptr<CharacterGfxBuilder> builder; // layered types only
    bool rebuildPending = false;
    bool rebuildDeferred = false;
    uint8_t running = 1;
    uint8_t fastRun = 1;
    uint8_t partyLeader = kNewBeingPartyLeader;
    int32_t highlight = -1; // the kind with which a player targets the being
    bool hover = false;
    Portrait* portrait = nullptr;
    bool portraitDue = false; // the party leader or the own picture changed: RefreshPortrait looks again

    // Dialogue; null when the type has none.
    std::unique_ptr<BeingDialog> dialog;

private:
    // Health, not lying dead, not talking and not changing level: effect
    // ticks and regeneration act only then.
    bool CanBeAffected();
    int64_t Now() const;
    void Message(const char* npTextId, int colourKind, int number = 0);
    bool IsLocalPlayerBeing();
    void NotifyEffectsChanged(int kind);
    void ClearEffects();
    void DropGfx();
    bool FailInit(); // releases and fails
    bool Resisted(int attribute);
    int AddMarkerEffect(int skill, int attribute, const char* npBackAnimation);
    void RegenerateStaminaAndMana();
    bool IsRangedWeaponHeld();
    // The speed ratio of a move; followLeader lets a player character keep
    // up with its leader.
    double ComputeSpeedRatio(int32_t move, bool followLeader);
    bool PlayCharacterSound(int kind);
    int WeaponRangeByte(const ItemRecord* npWeapon) const;
    bool SearchPotion(bool (*matches)(const ItemRecord&), int* npPlace, int* npIndex);
    // The local player's own portrait: loaded when the game has none, turned
    // to the harmful picture or back when the effects ask for the other one,
    // now or (portraitDue) at the frame's end.
    void ShowOwnPortrait(bool now);

    const BeingLinks* _links;
    bool _gfxInScene = false;
    // Counts the changes of the effect list, so that a tick whose action
    // changed the list does not go on with a stale index.
    uint32_t _effectChanges = 0;
};
