// The beings' links into the running game: see GameBeingSession.h.
#include "app/game/links/GameBeingSession.h"

#include <string>
#include <unordered_map>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/links/GameRulesSession.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/moves/MovesDatabase.h"
#include "dialogue/conversation/Dialog.h"
#include "net/NetworkSession.h"
#include "render/device/D3DParams.h"
#include "world/beings/Being.h"
#include "world/beings/gfx/CharacterGfxLink.h"
#include "world/chartypes/CharType.h"
#include "world/level/Level.h"
#include "world/level/events/LevelEvents.h"
#include "ui/UI.h"

namespace {

// The character graphics behind a being's graphics; null for graphics of
// another kind.
CharacterGfx* CharacterOf(BeingCharacterGfx& gfx)
{
    // The cast is checked at run time because a being's graphics may be of another class; callers
    // have to handle the null.
    auto* link = dynamic_cast<CharacterGfxLink*>(&gfx);
    return link != nullptr ? &link->Character() : nullptr;
}

// Looks the game, its levels and its interface up through the application on each call and keeps
// no pointer to them. The exception is _sceneOf, which holds scene pointers from AddToScene until
// RemoveFromScene.
class GameBeingSession final : public BeingSession {
public:
    explicit GameBeingSession(Application& app) : _app(app) {}

    // Without a game the difficulty is 1, while the player class falls back to 0 and the player
    // slot to -1.
    int GetDifficulty() override { return TheGame() != nullptr ? TheGame()->gameDifficulty : 1; }
    int GetPlayerClass() override { return TheGame() != nullptr ? TheGame()->playerMainType : 0; }
    int GetLocalPlayerSlot() override { return TheGame() != nullptr ? TheGame()->localPlayerSlot : -1; }
    // Level and index are read only after the game reports success, so the null level is not
    // followed.
    Being* GetLocalPlayerBeing() override
    {
        Game* game = TheGame();
        Level* level = nullptr;
        int index = -1;
        return game != nullptr && game->GetLocalPlayerBeing(&level, &index) ? level->GetBeing(index) : nullptr;
    }
    // False on the server, and also while no network session is running.
    bool IsNetworkClient() override
    {
        return _app.network != nullptr && _app.network->running && !_app.network->server;
    }

    // Adds the given bits to those already set and clears none. A slot out of range is ignored.
    void SetPlayerUpdateFlags(int playerSlot, uint32_t bits) override
    {
        Game* game = TheGame();
        if (game != nullptr && playerSlot >= 0 && playerSlot < Game::kPlayerSlots)
            game->players[playerSlot].flags |= bits;
    }
    void ApplyLocalPlayerEffects() override
    {
        if (Game* game = TheGame())
            game->ApplyLocalPlayerEffects();
    }
    int GetMouseMode() override { return TheGame() != nullptr ? TheGame()->mouseMode : 0; }
    // The range is checked before the value is narrowed to a byte; otherwise 256 would arrive as
    // mode 0.
    void SetMouseMode(int mode) override
    {
        if (Game* game = TheGame(); game != nullptr && mode >= 0 && mode <= 255)
            game->SetMouseMode(uint8_t(mode));
    }
    void PlayPlayerSound(int playerSlot, const char* npSoundName, bool force) override
    {
        if (Game* game = TheGame(); game != nullptr && npSoundName != nullptr)
            game->PlayPlayerSound(playerSlot, npSoundName, force);
    }
    void UpdateMoneyCounters(int amount) override
    {
        if (Game* game = TheGame())
            game->Services().UpdateMoneyCounters(amount);
    }

    Being* GetBeing(int levelSlot, int beingIndex) override
    {
        Level* level = LevelOf(levelSlot);
        return level != nullptr ? level->GetBeing(beingIndex) : nullptr;
    }
    // Also true for an empty slot, so a true answer does not mean that a level is there.
    bool IsLoadedWithoutGraphics(int levelSlot) override
    {
        Level* level = LevelOf(levelSlot);
        return level == nullptr || (level->loadFlags & Level::kNoGraphics) != 0 || level->scene == nullptr;
    }
    void AddToScene(int levelSlot, BeingCharacterGfx& gfx) override
    {
        LevelGfx* scene = GetScene(levelSlot);
        CharacterGfx* character = CharacterOf(gfx);
        if (scene == nullptr || character == nullptr)
            return;
        scene->AddInteractive(character);
        // Remembers the scene for RemoveFromScene, which may run when the slot no longer leads to
        // it. Adding the character again replaces the remembered scene with the latest one.
        _sceneOf[character] = scene;
    }
    // The graphics leave the scene they were added to: a level being
    // unloaded has left its slot already when its beings go.
    void RemoveFromScene(int levelSlot, BeingCharacterGfx& gfx) override
    {
        CharacterGfx* character = CharacterOf(gfx);
        if (character == nullptr)
            return;
        // The slot's scene is only the fallback for a character that AddToScene did not record; a
        // remembered scene takes its place.
        LevelGfx* scene = GetScene(levelSlot);
        if (auto it = _sceneOf.find(character); it != _sceneOf.end()) {
            scene = it->second;
            // The entry must go with the character, because the key is an address and a later
            // character could be created at the same one.
            _sceneOf.erase(it);
        }
        if (scene != nullptr)
            scene->RemoveInteractive(character, true);
    }
    // Builds the record by hand and passes it to the world. Bytes 0 to 3 hold the size, 4 to 11
    // the time, 12 and 13 the kind, and the four bytes after the header the being's index. Without
    // a game or a level no record is made.
    void AddLevelEvent(int levelSlot, int kind, int beingIndex) override
    {
        Game* game = TheGame();
        Level* level = LevelOf(levelSlot);
        if (game == nullptr || level == nullptr)
            return;
        // The kinds a being queues name it by its slot.
        constexpr int32_t kSize = levelevent::kHeaderSize + 4;
        auto* record = new uint8_t[kSize];
        levelevent::PutI32(record, kSize);
        // The stamp is the rules engine's time, or 0 when there are no rules links.
        levelevent::PutI64(record + 4, Now());
        // The kind is stored low byte first in two bytes, so 300 becomes 44 and 1. Higher bits are
        // dropped.
        record[12] = uint8_t(kind);
        record[13] = uint8_t(kind >> 8);
        levelevent::PutI32(record + levelevent::kHeaderSize, beingIndex);
        game->World().AddEvent(*level, record);
    }
    const Map* GetMap(int levelSlot) override
    {
        Level* level = LevelOf(levelSlot);
        return level != nullptr ? level->map : nullptr;
    }
    LevelGfx* GetScene(int levelSlot) override
    {
        Level* level = LevelOf(levelSlot);
        return level != nullptr ? level->scene : nullptr;
    }
    // Asks only the scene of the local player's level, so a character shown in another level's
    // scene is not reported as followed.
    bool IsCameraFollowing(BeingCharacterGfx& gfx) override
    {
        LevelGfx* scene = LocalScene();
        CharacterGfx* character = CharacterOf(gfx);
        return scene != nullptr && character != nullptr && scene->GetFollowedInteractive() == character;
    }
    void SetCameraFollowing(BeingCharacterGfx& gfx) override
    {
        LevelGfx* scene = LocalScene();
        CharacterGfx* character = CharacterOf(gfx);
        if (scene != nullptr && character != nullptr)
            scene->SetFollowedInteractive(character);
    }

    // Uses the game's character index, where GetLocalPlayerBeing asks the game for a level and an
    // index together. A negative index gives null.
    Being* GetLocalPlayerCharacter() override
    {
        Game* game = TheGame();
        if (game == nullptr)
            return nullptr;
        const int index = game->GetLocalPlayerCharacterIndex();
        Level* level = game->GetLevel(game->GetLocalPlayerLevelIndex());
        return level != nullptr && index >= 0 ? level->GetBeing(index) : nullptr;
    }
    bool HasDisplayWorkaround() override { return nvidiaWorkaround; }
    bool IsComponentActive(const char* npComponentName) override
    {
        Game* game = TheGame();
        return game != nullptr && npComponentName != nullptr && game->Services().IsComponentActive(npComponentName);
    }
    Animation* GetSelectionCircle(SelectionCircle circle) override
    {
        Game* game = TheGame();
        if (game == nullptr)
            return nullptr;
        switch (circle) {
        case SelectionCircle::Company: return game->partyCircle;
        case SelectionCircle::Friend: return game->friendCircle;
        case SelectionCircle::Enemy: return game->enemyCircle;
        }
        // Reached only by a value outside the three circles.
        return nullptr;
    }

    // The HUD's portraits; their option is the UI class.
    PortraitList* GetPortraits() override
    {
        Game* game = TheGame();
        return game != nullptr && game->ui != nullptr ? &game->ui->portraits : nullptr;
    }
    int GetPortraitOption() override
    {
        Game* game = TheGame();
        return game != nullptr && game->ui != nullptr ? game->ui->playerClass : 0;
    }
    Portrait* GetPlayerPortrait(bool* npHarmful) override
    {
        Game* game = TheGame();
        UIPortraitList* list = game != nullptr && game->ui != nullptr ? &game->ui->portraits : nullptr;
        // Written whenever the caller passes a pointer, and set to false when there is no
        // interface, so the caller need not preset it.
        if (npHarmful != nullptr)
            *npHarmful = list != nullptr && list->playerPortraitHarmful;
        return list != nullptr ? list->playerPortrait : nullptr;
    }
    void SetPlayerPortrait(Portrait* npPortrait, bool harmful) override
    {
        Game* game = TheGame();
        if (game == nullptr || game->ui == nullptr)
            return;
        // Only the pointer is replaced; the portrait that was there before is not freed here. The
        // harmful flag is set with it so that GetPlayerPortrait returns a matching pair.
        game->ui->portraits.playerPortrait = npPortrait;
        game->ui->portraits.playerPortraitHarmful = harmful;
    }

    std::unique_ptr<BeingDialog> CreateDialog() override { return std::make_unique<Dialog>(); }

private:
    Game* TheGame() { return _app.game; }
    Level* LevelOf(int levelSlot) { return TheGame() != nullptr ? TheGame()->GetLevel(levelSlot) : nullptr; }
    // Null when there is no game, when the player's level is not loaded or when that level has no
    // scene; the camera methods test for it.
    LevelGfx* LocalScene()
    {
        Game* game = TheGame();
        return game != nullptr ? GetScene(game->GetLocalPlayerLevelIndex()) : nullptr;
    }
    // Looks the rules up on each call, so it follows a change of the rules links. Events queued
    // without them carry the time 0.
    int64_t Now()
    {
        BeingRules* rules = _app.rulesLinks != nullptr ? _app.rulesLinks->beingRules.get() : nullptr;
        return rules != nullptr ? rules->GetTime() : 0;
    }

    // Held by reference, so the application must outlive the session.
    Application& _app;
    // The scene each character in a scene was added to.
    std::unordered_map<CharacterGfx*, LevelGfx*> _sceneOf;
};

// A character type's moves database as the beings use it.
class DatabaseMoves final : public BeingMoves {
public:
    // Keeps a reference and does not own the database, which must therefore outlive every call
    // made through this view.
    explicit DatabaseMoves(MovesDatabase& moves) : _moves(moves) {}

    BMAction* FindWeaponAction(int weaponType, BeingCharacterGfx* npGfx) override
    {
        // Missing graphics and graphics that are not a character's both reach the database as
        // null.
        return _moves.FindWeaponAction(weaponType, npGfx != nullptr ? CharacterOf(*npGfx) : nullptr);
    }
    BMAction* FindSpellAction(int spell, const ItemRecord* npItem, int seal) override
    {
        // The range is checked before the cast to a byte, which would otherwise turn 256 into
        // spell 0 and find the wrong action.
        return spell >= 0 && spell <= 255 ? _moves.FindSpellAction(uint8_t(spell), npItem, seal) : nullptr;
    }
    // A layered character's casting moves are cut from its builder's last
    // build, so they show its current equipment.
    MoveSet* AcquireMoveSet(BMAction* npAction, BeingCharacterGfx* npGfx, CharacterGfxBuilder* npBuilder) override
    {
        // Each optional argument is tested before it is dereferenced and goes on to the database
        // as null when it is missing.
        return _moves.AcquireMoveSet(npAction, npGfx != nullptr ? CharacterOf(*npGfx) : nullptr,
                                     npBuilder != nullptr ? GetBuilderCreator(*npBuilder) : nullptr);
    }
    void ReleaseMoveSet(MoveSet* npSet, bool free) override { _moves.ReleaseMoveSet(npSet, free); }
    // Finds the seal's action under kSealSpell, with no item, and releases its move set if it has
    // one. Nothing happens for a seal without an action or without an acquired set.
    void ReleaseSealMoves(int seal) override
    {
        BMAction* action = _moves.FindSpellAction(kSealSpell, nullptr, seal);
        if (action != nullptr && action->moveSet != nullptr)
            _moves.ReleaseMoveSet(action->moveSet, false);
    }
    void FreeUnusedMoveSets() override { _moves.FreeUnusedMoveSets(); }
    int GetMoveCount(MoveSet* npSet) override { return npSet != nullptr ? int(npSet->entries.count) : 0; }
    // An index out of range and an entry without a move definition both give 1, so the caller
    // cannot tell these from a move whose index is 1. GetMoveCount gives the valid range.
    int GetMoveKind(MoveSet* npSet, int index) override
    {
        const MoveSetEntry* entry = EntryOf(npSet, index);
        return entry != nullptr && entry->moveDef != nullptr ? entry->moveDef->index : 1;
    }
    const UniMove* GetUniMove(MoveSet* npSet, int index) override
    {
        const MoveSetEntry* entry = EntryOf(npSet, index);
        return entry != nullptr ? entry->uniMove : nullptr;
    }
    std::string GetMoveSound(MoveSet* npSet, int index) override
    {
        const MoveSetEntry* entry = EntryOf(npSet, index);
        return entry != nullptr && entry->moveDef != nullptr ? entry->moveDef->sound : std::string();
    }
    // The builder is not used: the database gets null in its place. The text is returned only if
    // the database reports success, so anything it left behind after a failure is not passed on.
    std::string GetSpellSound(int spell, const ItemRecord* npItem, BeingCharacterGfx* npGfx, CharacterGfxBuilder*,
                              int moveIndex) override
    {
        std::string sound;
        if (spell < 0 || spell > 255 ||
            !_moves.GetSpellSound(uint8_t(spell), npItem, npGfx != nullptr ? CharacterOf(*npGfx) : nullptr, nullptr,
                                  moveIndex, sound))
            return std::string();
        return sound;
    }

private:
    // Lies inside the byte range that FindSpellAction accepts; the seal number passed with it
    // tells the actions apart.
    static constexpr uint8_t kSealSpell = 254;
    // The one bounds check behind the getters for single moves. Valid indices run from 0 to count
    // - 1, and a null set or any other index gives null, which each getter turns into its own
    // neutral value.
    static const MoveSetEntry* EntryOf(MoveSet* npSet, int index)
    {
        return npSet != nullptr && index >= 0 && uint32_t(index) < npSet->entries.count ? &npSet->entries.data[index]
                                                                                          : nullptr;
    }

    MovesDatabase& _moves;
};

// The game's character graphics, with the moves databases of the
// character types.
class GameGfxFactory final : public CharacterGfxFactory {
public:
    std::unique_ptr<BeingCharacterGfx> CreateCharacterGfx(const char* npChrPath, int loadFlags) override
    {
        return _graphics.CreateCharacterGfx(npChrPath, loadFlags);
    }
    std::unique_ptr<CharacterGfxBuilder> CreateCharacterGfxCreator2() override
    {
        return _graphics.CreateCharacterGfxCreator2();
    }
    Animation* CreateEffectAnimation(const char* npAniPath) override
    {
        return _graphics.CreateEffectAnimation(npAniPath);
    }
    void ReleaseEffectAnimation(Animation* animation) override { _graphics.ReleaseEffectAnimation(animation); }
    std::string GetAbilitySound(const CharType& type, int skillId) override
    {
        std::string sound;
        // A type without a moves database gives an empty string, the same answer as a skill
        // without a sound.
        if (type.moves == nullptr || !type.moves->GetAbilitySound(skillId, sound))
            return std::string();
        return sound;
    }
    // One view per database: a table read again makes new databases.
    BeingMoves* GetMoves(CharType& type) override
    {
        MovesDatabase* moves = type.moves.get();
        if (moves == nullptr)
            return nullptr;
        // The lookup itself inserts an empty pointer the first time a database is asked for, and
        // the test below fills it. Later calls for the same database return the same view.
        std::unique_ptr<DatabaseMoves>& view = _views[moves];
        if (view == nullptr)
            view = std::make_unique<DatabaseMoves>(*moves);
        // The view stays owned by the factory. It is a separate object behind a pointer, so its
        // address holds when the map grows.
        return view.get();
    }
    Animation* LoadAnimation(const char* npAniPath) override { return _graphics.LoadAnimation(npAniPath); }

private:
    GameCharacterGfxFactory _graphics;
    // Keyed by the database's address. Views are not taken out one by one; they go with the
    // factory.
    std::unordered_map<MovesDatabase*, std::unique_ptr<DatabaseMoves>> _views;
};

} // namespace

std::unique_ptr<BeingSession> CreateGameBeingSession(Application& app)
{
    return std::make_unique<GameBeingSession>(app);
}

// The session and the graphics factory are made first because the links take plain pointers to
// them. The links own neither, which is why this object must live as long as any being that uses
// them.
GameBeingLinks::GameBeingLinks(Application& app)
    : session(CreateGameBeingSession(app)), gfx(std::make_unique<GameGfxFactory>())
{
    // These pointers are copied once, so the application must have set its managers before it
    // makes this object. The session differs: it looks the game up on each call.
    links.charTypes = app.charTypes;
    links.items = app.items;
    links.inventory = app.invman;
    // Null when the rules links do not exist yet, and not filled in later by this object.
    links.rules = app.rulesLinks != nullptr ? app.rulesLinks->beingRules.get() : nullptr;
    links.session = session.get();
    links.gfx = gfx.get();
}

// Members are destroyed in reverse order of declaration, so the links go before the graphics and
// the session they point to.
GameBeingLinks::~GameBeingLinks() = default;
