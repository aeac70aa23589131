// Being links that do nothing: rules with a settable clock that refuse every
// item move, a session without players or graphics, character graphics that
// draw nothing and a factory that makes none. Tests, benchmarks and fuzz
// targets derive from them and override what they need.
#pragma once

#include <memory>
#include <string>

#include "world/beings/Being.h"

// Gives being code the quietest answers its links can return: null pointers, false, zero or -1
// where something would be looked up, and empty bodies where something would change. The few true
// answers let a caller carry on as if a step had worked, as when a layer is added or a callback is
// set. The only state is the clock field of the rules, so the other calls can come in any order
// and as often as wanted. A derived class replaces single answers and inherits the rest.
class NullBeingRules : public BeingRules {
public:
    // Time stands still between writes to now, so a test decides exactly when a delay has run out.
    int64_t GetTime() override { return now; }
    // Thresholds grow by an even 100 a level: level 3 needs 300 and level 0 needs 0, which keeps
    // expected values easy to work out by hand.
    int GetExperienceForLevel(Being&, int level) override { return level * 100; }
    void DamageBeing(Being&, int, int, int, int) override {}
    // No resistance at all: an amount of 25 comes back as 25, so damage checks need no correction.
    int ApplyResistance(Being&, int, int amount) override { return amount; }
    bool IsHostile(Being&, Being&) override { return false; }
    bool HasNoticed(Being&, Being&) override { return false; }
    void SetBeingState(Being&, int) override {}
    void ResolveBeingOverlaps(Being&, bool) override {}
    void MessageToPlayer(int, int, const char*, int) override {}
    void PlaySoundForPlayer(int, const char*, int, int, int) override {}
    void PlaySoundForAllPlayers(int, const char*, int, int, int) override {}
    bool ReleaseSpell(Being&, bool) override { return false; }
    bool ShootMissile(Being&) override { return false; }
    void StartAttackRecovery(Being&) override {}
    int FindWeaponActionIndex(Being&) override { return -1; }
    const ItemRecord* GetWeapon(Being&, bool* isDefault) override
    {
        // The flag is optional. It is written whenever it is given, so a caller that reads it
        // after a null weapon does not see an unset value.
        if (isDefault != nullptr)
            *isDefault = false;
        return nullptr;
    }
    const ItemRecord* GetWornItem(Being&, int) override { return nullptr; }
    bool CanPlaceItem(Being&, int, int, const ItemRecord&) override { return false; }
    // The output record is left untouched, so a caller must go by the false result and not read
    // the record.
    bool TakeItem(Being&, int, int, ItemRecord*, bool) override { return false; }
    void PlaceItem(Being&, int, int, const ItemRecord&) override {}
    void GiveItem(Being&, const ItemRecord&, int) override {}
    // Items can be used even though none can be placed or taken. The reason text is not written,
    // so it has no meaning after this call.
    bool CanUseItem(Being&, const ItemRecord&, const char**) override { return true; }
    void AddItemDurability(Being&, ItemRecord&, int) override {}
    void AddItemLayers(Being&, const ItemRecord&, int, int) override {}
    void RemoveItemLayers(Being&, const ItemRecord&, int, int) override {}
    void RestockTrader(Being&) override {}
    bool AssignSpellToBelt(int, int, int) override { return false; }
    bool AssignSkillToBelt(int, int, int) override { return false; }

    // Public so that a test can set or advance it directly. It starts well above zero, which
    // leaves room for times that lie before now.
    int64_t now = 1000000;
};

class NullBeingSession : public BeingSession {
public:
    int GetDifficulty() override { return 1; }
    int GetPlayerClass() override { return 0; }
    int GetLocalPlayerSlot() override { return 0; }
    // Null although the local slot is 0: the slot number alone does not prove that a player being
    // exists.
    Being* GetLocalPlayerBeing() override { return nullptr; }
    bool IsNetworkClient() override { return false; }
    void SetPlayerUpdateFlags(int, uint32_t) override {}
    void ApplyLocalPlayerEffects() override {}
    int GetMouseMode() override { return 0; }
    void SetMouseMode(int) override {}
    void PlayPlayerSound(int, const char*, bool) override {}
    void UpdateMoneyCounters(int) override {}
    Being* GetBeing(int, int) override { return nullptr; }
    // Agrees with GetScene, which has no scene to hand out for any level.
    bool IsLoadedWithoutGraphics(int) override { return true; }
    void AddToScene(int, BeingCharacterGfx&) override {}
    void RemoveFromScene(int, BeingCharacterGfx&) override {}
    void AddLevelEvent(int, int, int) override {}
    const Map* GetMap(int) override { return nullptr; }
    LevelGfx* GetScene(int) override { return nullptr; }
    bool IsCameraFollowing(BeingCharacterGfx&) override { return false; }
    void SetCameraFollowing(BeingCharacterGfx&) override {}
    Being* GetLocalPlayerCharacter() override { return nullptr; }
    bool HasDisplayWorkaround() override { return false; }
    bool IsComponentActive(const char*) override { return false; }
    Animation* GetSelectionCircle(SelectionCircle) override { return nullptr; }
    PortraitList* GetPortraits() override { return nullptr; }
    int GetPortraitOption() override { return 0; }
    Portrait* GetPlayerPortrait(bool*) override { return nullptr; }
    void SetPlayerPortrait(Portrait*, bool) override {}
    // The null pointer becomes an empty unique_ptr, so the caller owns nothing and has to test the
    // result before using it.
    std::unique_ptr<BeingDialog> CreateDialog() override { return nullptr; }
};

// A character that draws nothing (what a level loaded without graphics makes).
class NullCharacterGfx : public BeingCharacterGfx {
public:
    // The layer is taken over by value and destroyed when the call ends, so a raw pointer kept to
    // it dangles afterwards, even though the result is true.
    bool AddLayer(std::unique_ptr<BeingCharacterGfx>) override { return true; }
    // Reports success but keeps neither the callback nor its data, so no event ever arrives
    // through this class.
    bool SetEventCallback(GfxEventCallback, void*) override { return true; }
    int GetAutomatState() override { return 0; }
    bool IsInDeathState() override { return false; }
    void RespawnCharacter(int, int) override {}
    // Both pointers are written without a test, so the caller must pass two valid ones.
    void GetCentre(int* x, int* y) override { *x = *y = 0; }
    void GetBasePos(int* x, int* y) override { *x = *y = 0; }
    void SetPosition(int, int) override {}
    int GetCreatureType() override { return 0; }
    int GetCurrentMove() override { return -1; }
    bool HasMoveAnimation(int) override { return false; }
    ActionRecord* GetCurrentAction() override { return nullptr; }
    void DoCommand(int, int, int) override {}
    void SetLastInput(int) override {}
    void PlayUniMoveByIndex(const UniMove*, int) override {}
    void SetSpeedRatio(float) override {}
    // Nothing is left to wait for: a move counts as finished at once.
    int64_t GetRemainingMoveTime(bool) override { return 0; }
    int64_t GetNextStepTime(bool, Being*, BeingSpeedFunction) override { return 0; }
    int64_t GetTimeTillSAttackEffective(int, bool, bool, Being*, BeingSpeedFunction) override { return 0; }
    bool ShowDeathAnimation(LevelGfx*) override { return false; }
    bool HasLight() override { return false; }
    void SetLight(Animation*, bool) override {}
    void SetGroundAnimation(Animation*) override {}
    bool AttachAnimation(Animation*, int) override { return false; }
    void DetachAnimation(Animation*) override {}
    int GetAttachedAnimationCount() override { return 0; }
    Animation* GetAttachedAnimation(int) override { return nullptr; }
    void SetAttachedAnimationVisible(int, bool) override {}
};

// Makes nothing, so code under test has to cope with empty results. A test that needs a character
// overrides CreateCharacterGfx and can return a NullCharacterGfx.
class NullCharacterGfxFactory : public CharacterGfxFactory {
public:
    std::unique_ptr<BeingCharacterGfx> CreateCharacterGfx(const char*, int) override { return nullptr; }
    std::unique_ptr<CharacterGfxBuilder> CreateCharacterGfxCreator2() override { return nullptr; }
    Animation* CreateEffectAnimation(const char*) override { return nullptr; }
    void ReleaseEffectAnimation(Animation*) override {}
    std::string GetAbilitySound(const CharType&, int) override { return {}; }
    BeingMoves* GetMoves(CharType&) override { return nullptr; }
    Animation* LoadAnimation(const char*) override { return nullptr; }
};
