// The character graphics behind a being's graphics link: a CharacterGfx
// driven through BeingCharacterGfx, and the factory that makes them for the
// beings of the running game.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "world/beings/BeingLinks.h"

class CachedAnimation;
class CharacterGfx;
class CharacterGfxCreator2;

class CharacterGfxLink final : public BeingCharacterGfx {
public:
    // Takes the character over; deleting the link deletes it (and the
    // layers chained behind it).
    explicit CharacterGfxLink(CharacterGfx* npCharacter);
    ~CharacterGfxLink() override;
    CharacterGfxLink(const CharacterGfxLink&) = delete;
    CharacterGfxLink& operator=(const CharacterGfxLink&) = delete;

    // The character, which the scene draws and updates.
    CharacterGfx& Character() { return *_character; }

    bool AddLayer(std::unique_ptr<BeingCharacterGfx> layer) override;
    // The type's callback is the link's, which hands events 1..7 on with the
    // user data and event 8 as an AttachedAnimationEnd.
    bool SetEventCallback(GfxEventCallback callback, void* npUserData) override;
    int GetAutomatState() override;
    bool IsInDeathState() override;
    void RespawnCharacter(int direction, int input) override;
    void GetCentre(int* x, int* y) override;
    void GetBasePos(int* x, int* y) override;
    void SetPosition(int x, int y) override;

    int GetCreatureType() override;
    int GetCurrentMove() override;
    bool HasMoveAnimation(int move) override;
    ActionRecord* GetCurrentAction() override;
    void DoCommand(int input, int dx, int dy) override;
    void SetLastInput(int input) override;
    void PlayUniMoveByIndex(const UniMove* npUniMove, int direction) override;
    void SetSpeedRatio(float ratio) override;

    int64_t GetRemainingMoveTime(bool scaled) override;
    int64_t GetNextStepTime(bool scaled, Being* npBeing, BeingSpeedFunction npSpeed) override;
    int64_t GetTimeTillSAttackEffective(int attack, bool scale, bool started, Being* npBeing,
                                        BeingSpeedFunction npSpeed) override;

    bool ShowDeathAnimation(LevelGfx* npScene) override;
    bool HasLight() override;
    void SetLight(Animation* npLight, bool temporary) override;
    void SetGroundAnimation(Animation* npAnimation) override;

    bool AttachAnimation(Animation* animation, int depth) override;
    void DetachAnimation(Animation* animation) override;
    int GetAttachedAnimationCount() override;
    Animation* GetAttachedAnimation(int index) override;
    void SetAttachedAnimationVisible(int index, bool visible) override;
    void RemoveLayersNamed(const char* npName) override;

private:
    static void OnCharacterEvent(int event, const void* data);

    CharacterGfx* _character;
    GfxEventCallback _callback = nullptr;
    void* _userData = nullptr;
};

// Character graphics from ".chr" files through the CharGfxType cache,
// effect animations from the animation cache, light pictures from their
// files. The layered character builder and the moves databases are not
// part of it: it makes no builder and knows no moves.
class GameCharacterGfxFactory final : public CharacterGfxFactory {
public:
    GameCharacterGfxFactory();
    ~GameCharacterGfxFactory() override;

    std::unique_ptr<BeingCharacterGfx> CreateCharacterGfx(const char* npChrPath, int loadFlags) override;
    std::unique_ptr<CharacterGfxBuilder> CreateCharacterGfxCreator2() override;
    Animation* CreateEffectAnimation(const char* npAniPath) override;
    void ReleaseEffectAnimation(Animation* animation) override;
    std::string GetAbilitySound(const CharType& type, int skillId) override;
    BeingMoves* GetMoves(CharType& type) override;
    Animation* LoadAnimation(const char* npAniPath) override;

private:
    std::map<Animation*, std::unique_ptr<CachedAnimation>> _effectAnimations;
};

// The creator behind a builder the factory made; null for any other builder.
CharacterGfxCreator2* GetBuilderCreator(CharacterGfxBuilder& builder);
