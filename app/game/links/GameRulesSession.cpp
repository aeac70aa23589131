// The rules engine's links into the running game: see GameRulesSession.h.
#include "app/game/links/GameRulesSession.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "app/Application.h"
#include "app/DebugLink.h"
#include "app/Input.h"
#include "app/StartConfig.h"
#include "app/game/Game.h"
#include "app/game/links/GameNetworkLinks.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "app/game/display/GameTextBox.h"
#include "app/game/pages/GamePages.h"
#include "chargfx/builder/CharacterGfxCreator2.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/moves/MovesDatabase.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/CharGfxType.h"
#include "dialogue/conversation/Dialog.h"
#include "dialogue/journal/Journal.h"
#include "foundation/GameClock.h"
#include "foundation/LocalizedTexts.h"
#include "foundation/Report.h"
#include "foundation/Stream/BufferedFile.h"
#include "platform/threads/Time.h"
#include "media/Sound/SoundManager.h"
#include "net/NetworkSession.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "rules/RulesEngine.h"
#include "rules/interaction/ClickLinks.h"
#include "rules/interaction/ConversationLinks.h"
#include "rules/magic/Spells.h"
#include "rules/pages/PagesLink.h"
#include "scene/Interactive.h"
#include "scene/level/LevelGfx.h"
#include "scene/objects/GroundItemGfx.h"
#include "scene/trees/TileGfx.h"
#include "ui/UI.h"
#include "ui/UICursors.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/beings/gfx/CharacterGfxLink.h"
#include "world/chartypes/CharType.h"
#include "world/inventory/Inventory.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

// The character graphics behind a being's graphics link; null without.
CharacterGfx* CharacterOf(Being& being)
{
    // Graphics links of other kinds have no character behind them, and a missing link gives null
    // here too, since dynamic_cast of null is null. The callers below therefore make one test for
    // both cases.
    auto* link = dynamic_cast<CharacterGfxLink*>(being.gfx.get());
    return link != nullptr ? &link->Character() : nullptr;
}

// The console window of the interface as the engine writes to it.
class WindowConsole final : public RulesConsole {
public:
    // Only refers to the window and does not own it, so a console must not be used once the
    // interface has let the window go.
    explicit WindowConsole(DialogWindow& window) : _window(window) {}
    int GetPartCount() override { return _window.GetTextPartCount(); }
    // The parts are numbered from the top, so part 0 is the oldest line; removing it moves the
    // others down by one number.
    void RemoveFirstPart() override { _window.RemoveTextPart(0, true); }
    void AddLine(const char16_t* npText, uint32_t colour) override
    {
        // Laid out below the last line, in the window's default font.
        if (_window.AddTextPart(npText, 0, 0, 0, 0, nullptr, 1.0f, 1.0f, nullptr))
            _window.SetTextPartColour(_window.GetTextPartCount() - 1, colour);
    }
    void ScrollToLastPart(int64_t durationUs) override
    {
        // The last part has the number count - 1. Its scroll position is asked for at the moment
        // of scrolling, so a line just added is included.
        _window.ScrollToInTime(_window.GetTextPartScrollPos(_window.GetTextPartCount() - 1), durationUs);
    }

private:
    DialogWindow& _window;
};

// The rules engine's single view of the running game, joining the network requests, the
// conversation links and the click links in one object. Most methods fetch the game, its interface
// or a being's graphics and pass the call on; where one is missing they do nothing or give a
// neutral value, so the rules can also run with no window or no game. Of its own it keeps only the
// current console, the pages, the last spell-book click and the source of the acquired spell
// moves.
class GameSession final : public GameNetworkRequests, public RulesConversationLinks, public RulesClickLinks {
public:
    // The base class keeps its reference to the application private, so this class holds a second
    // one to the same object.
    explicit GameSession(Application& app) : GameNetworkRequests(app), _app(app) {}

    // ---- clock and session state
    int64_t GetGameTime() override { return GameClock::gameTime; }
    bool IsPaused() override { return Game_() != nullptr && Game_()->IsPaused(); }
    // No game at all reads as the main menu, so the rules need no separate state for it.
    int GetGameState() override { return Game_() != nullptr ? Game_()->state : Game::kMainMenu; }
    int GetWorldMode() override { return Game_() != nullptr ? Game_()->gameType : 0; }
    // A true answer also proves that _app.network is set. The sending methods below rely on this
    // and use the session without a test of their own after IsNetworkGame or IsServer.
    bool IsNetworkGame() override { return _app.network != nullptr && _app.network->running; }
    bool IsServer() override { return IsNetworkGame() && _app.network->server; }
    ItemDatabase* GetItemDatabase() override { return _app.items; }
    // A server counts as headless even when it has a window.
    bool IsHeadless() override { return IsServer() || g_hMainWindow == nullptr; }

    // ---- levels and players
    Level* GetLevel(int levelSlot) override { return Game_() != nullptr ? Game_()->GetLevel(levelSlot) : nullptr; }
    PlayerSlot* GetPlayer(int playerSlot) override
    {
        // Slots outside 0 to kPlayerSlots - 1 give null, so the local slot -1 of a missing game
        // can be passed in without harm to the array.
        if (Game_() == nullptr || playerSlot < 0 || playerSlot >= Game::kPlayerSlots)
            return nullptr;
        return &Game_()->players[playerSlot];
    }
    int GetLocalPlayerSlot() override { return Game_() != nullptr ? Game_()->localPlayerSlot : -1; }
    bool GetPlayerBeing(int playerSlot, int* npLevelSlot, int* npBeing) override
    {
        Game* game = Game_();
        int being = -1;
        // The being is read into a local first, so that on failure neither output is touched; the
        // level is then taken from the player slot that the game has just accepted.
        if (game == nullptr || !game->GetPlayerBeing(playerSlot, nullptr, &being))
            return false;
        *npLevelSlot = game->players[playerSlot].levelSlot;
        *npBeing = being;
        return true;
    }
    void DeliverLevelEvents() override
    {
        if (Game* game = Game_())
            game->DeliverLevelEvents();
    }
    void ProcessLevelEvents(Level& level) override
    {
        if (Game* game = Game_())
            game->World().ProcessEvents(level);
    }
    void RevealMapAround(Level& level, int x, int y) override { level.RevealMapAround(x, y); }
    void UpdateScene(Level& level) override
    {
        // The scene is absent where a level is kept without graphics, and then there is nothing to
        // update.
        if (level.scene != nullptr)
            level.scene->Update();
    }

    // ---- beings' graphics
    bool GetBeingFrame(Being& being, BeingFrame* npFrame) override
    {
        CharacterGfx* character = CharacterOf(being);
        if (character == nullptr)
            return false;
        npFrame->x = character->x;
        npFrame->y = character->y;
        // The base rectangle can be missing although the graphics exist.
        if (const Rect* base = character->GetBaseRect()) {
            npFrame->left = base->left;
            npFrame->top = base->top;
            npFrame->right = base->right;
            npFrame->bottom = base->bottom;
        } else {
            // Without a base rectangle the being has a position but no extent, and the result is
            // still true; a caller must expect a frame of zero width and height.
            npFrame->left = npFrame->top = npFrame->right = npFrame->bottom = 0;
        }
        return true;
    }
    // Places the graphics' base position; the rules have cleared the spot.
    void MoveBeingGraphics(Being& being, int x, int y) override
    {
        if (CharacterGfx* character = CharacterOf(being))
            character->SetPosition(x, y);
    }
    int GetBeingAlpha(Being& being) override
    {
        CharacterGfx* character = CharacterOf(being);
        // 255 is fully opaque, so a being without graphics does not look faded to the rules.
        return character != nullptr ? character->GetAlpha() : 255;
    }
    void SetBeingAlpha(Being& being, int alpha) override
    {
        // Clamped before narrowing, because the cast alone would wrap: 300 would become 44, while
        // here it becomes 255, and -5 becomes 0.
        if (CharacterGfx* character = CharacterOf(being))
            character->SetAlpha(static_cast<uint8_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha));
    }
    bool IsPlayingDeath(Being& being) override
    {
        if (being.gfx == nullptr)
            return false;
        // Looks up the first move of the death action for this kind of creature and compares it
        // with the block of the move now playing, so any direction of the death move counts.
        const int death = GetFirstMove(being.gfx->GetCreatureType(), kActionDeath);
        // A creature without a death move gives a negative number; testing for that first keeps it
        // from matching the block of a being that plays no move.
        return death >= 0 && GetMoveBlock(being.gfx->GetCurrentMove()) == death;
    }
    int GetBeingAnimation(Being& being) override { return being.gfx != nullptr ? being.gfx->GetCurrentMove() : -1; }
    bool GetBeingMotion(Being& being, BeingMotion* npMotion) override
    {
        CharacterGfx* character = CharacterOf(being);
        if (character == nullptr) {
            // Only the animation is set on failure, to -1; the other fields keep what the caller
            // had in them.
            npMotion->animation = -1;
            return false;
        }
        npMotion->animation = character->currentMove;
        // The row is one-based with 0 for none, the same numbering that HasActionRow takes.
        npMotion->row = RowOf(*character, character->currentMove);
        npMotion->moveState = character->GetMoveState();
        // The input waiting for the move to end: -1 none, -5 a fresh move.
        npMotion->pendingMove = character->lastInput;
        return true;
    }
    bool GetBeingBasePos(Being& being, bool atMoveEnd, int* npX, int* npY) override
    {
        CharacterGfx* character = CharacterOf(being);
        if (character == nullptr)
            return false;
        // Two places are on offer: where the base will be when the current move is over, or where
        // it is now.
        if (atMoveEnd)
            character->GetBasePosAt(npX, npY, 0);
        else
            character->GetBasePos(npX, npY);
        return true;
    }
    // Runs the inputs on a copy of the automaton's state; the copy reports
    // its events to nobody (it has no user data) and goes at the end.
    bool PreviewBeingInput(Being& being, int input, bool fromIdle, bool realign, int advances, int* npX,
                           int* npY) override
    {
        CharacterGfx* character = CharacterOf(being);
        if (character == nullptr)
            return false;
        // All inputs go to this local copy, so the being on the screen neither moves nor changes
        // its waiting input. The answer is the target point the copy has reached in the end.
        CharacterGfx copy;
        copy.CopyState(*character);
        // The copy must not refer to the being's own action records, which still belong to the
        // move really being played.
        copy.actionData = copy.pendingActionData = nullptr;
        // The preview can start from the idle state instead of the current move; input -6 is sent
        // ahead of the wanted one for that.
        if (fromIdle)
            copy.SendInput(-6, 0, 0, nullptr, nullptr, nullptr, nullptr);
        copy.SendInput(input, 0, 0, nullptr, nullptr, nullptr, nullptr);
        if (realign)
            copy.SendInput(-2, 0, 0, nullptr, nullptr, nullptr, nullptr);
        // Each round lets the input chosen so far take effect and asks for the next step. With
        // fromIdle, realign and one advance the copy receives -6, input, -2, -2, input.
        for (int k = 0; k < advances; ++k) {
            // Starts the chosen transition at once, then asks again.
            copy.SendInput(-2, 0, 0, nullptr, nullptr, nullptr, nullptr);
            copy.SendInput(input, 0, 0, nullptr, nullptr, nullptr, nullptr);
        }
        *npX = copy.targetX;
        *npY = copy.targetY;
        return true;
    }
    bool GetBeingStepOffset(Being& being, int direction, int* npDx, int* npDy) override
    {
        CharacterGfx* character = CharacterOf(being);
        // The step tables are indexed by direction, and the eight directions are 0 to 7; anything
        // else is refused before the tables are read.
        if (character == nullptr || character->type == nullptr || direction < 0 || direction > 7)
            return false;
        *npDx = character->type->stepX[direction];
        *npDy = character->type->stepY[direction];
        return true;
    }
    bool HasActionRow(Being& being, int row) override
    {
        CharacterGfx* character = CharacterOf(being);
        // Rows count from 1 and actions from 0, so row 1 asks for action 0. Row 0, which means
        // none, is refused, and a negative first move means that the creature lacks the action.
        return character != nullptr && character->type != nullptr && row >= 1 &&
               GetFirstMove(character->GetCreatureType(), row - 1) >= 0;
    }
    void SendBeingInput(Being& being, int input, int dx, int dy, ActionRecord* npRecord) override
    {
        // The record travels with the input into the character's automaton, so that the action
        // belongs to the move it starts.
        if (CharacterGfx* character = CharacterOf(being))
            character->SendInput(input, dx, dy, nullptr, npRecord, nullptr, nullptr);
    }
    // An entry with a UniMove plays it in the current direction; any other
    // sends its input.
    void PlayMoveEntry(Being& being, const MoveSetEntry& entry, int dx, int dy, ActionRecord* npRecord) override
    {
        CharacterGfx* character = CharacterOf(being);
        if (character == nullptr)
            return;
        if (entry.uniMove != nullptr) {
            // The low three bits of a move number are its direction: move 21 gives 21 & 7 = 5.
            // With no move playing the number is negative and direction 0 is used.
            const int direction = character->currentMove >= 0 ? (character->currentMove & 7) : 0;
            character->PlayUniMoveByIndex(entry.uniMove, direction, dx, dy, npRecord, nullptr, nullptr);
        } else {
            character->SendInput(entry.input, dx, dy, nullptr, npRecord, nullptr, nullptr);
        }
    }
    MoveSet* AcquireSpellMoves(Being& being, uint8_t spell, const ItemRecord* npSeal, int* npError) override
    {
        // The moves come from the being's character type; a being without a type, or a type
        // without a moves database, ends in error 1 below.
        MovesDatabase* moves = being.charType != nullptr ? being.charType->moves.get() : nullptr;
        BMAction* action = moves != nullptr ? moves->FindSpellAction(spell, npSeal, -1) : nullptr;
        // Error 1 means there is no action for this spell, error 2 further down that the action
        // exists but no move set could be had for it. On success *npError is not written, so the
        // caller should go by the returned pointer.
        if (action == nullptr) {
            *npError = 1;
            return nullptr;
        }
        MoveSet* set = moves->AcquireMoveSet(action, CharacterOf(being), nullptr);
        if (set == nullptr) {
            *npError = 2;
            return nullptr;
        }
        // Remembers which database gave the set, because ReleaseSpellMoves is told only the set
        // and has to return it to the same place, whatever the being's type is by then.
        _spellMoves[set] = moves;
        return set;
    }
    void ReleaseSpellMoves(MoveSet* npSet) override
    {
        // Only sets handed out by AcquireSpellMoves are known here; any other pointer, null
        // included, is ignored. The entry stays while the set's refCount is above 0, since the
        // same set may have been acquired more than once.
        auto it = _spellMoves.find(npSet);
        if (it == _spellMoves.end())
            return;
        it->second->ReleaseMoveSet(npSet, false);
        if (npSet->refCount <= 0)
            _spellMoves.erase(it);
    }
    // Starts the next transition now when the move is over.
    void AdvanceBeingGraphics(Being& being) override
    {
        if (CharacterGfx* character = CharacterOf(being))
            character->Update();
    }
    void CreateGroundItemGfx(Level& level, int item) override
    {
        if (Game* game = Game_())
            game->CreateItemOnGroundGfx(level.slot, item);
    }
    // The marker of a player character's holy ground is its area effect:
    // made in the level now, or ended (in its level, once that is loaded)
    // through the level-event queue.
    void SetHolyGroundMarker(Being& being, bool on) override
    {
        Game* game = Game_();
        if (game == nullptr)
            return;
        if (on)
            game->CreateHolyGround(being.levelSlot, being.index);
        else
            game->QueueHolyGroundEvent(being.levelSlot, being.index);
    }
    void ShowGroundItemLabel(Level& level, int item) override
    {
        Game* game = Game_();
        // Labels are text boxes on the local player's screen, so an item on any other level gets
        // none.
        if (game != nullptr && level.slot == game->GetLocalPlayerLevelIndex())
            game->ShowGroundItemLabel(item, GameTextBox::kShortMessage);
    }
    void ShowFloatingNumber(Level& level, int32_t handle, int value) override
    {
        // The null text makes the value itself appear; ShowFloatingText uses the same call the
        // other way round, with a text and the value 0.
        if (Game* game = Game_())
            game->ShowFloatingNumber(level.slot, handle, value, nullptr);
    }
    void ShowFloatingText(Level& level, int32_t handle, const char* npTextId) override
    {
        Game* game = Game_();
        // The text is fetched first, and if the id has none, nothing is shown, since a null text
        // would bring up the number 0 instead.
        const char16_t* text = game != nullptr ? GetLocalizedText(npTextId, true) : nullptr;
        if (text != nullptr)
            game->ShowFloatingNumber(level.slot, handle, 0, text);
    }

    // ---- user interface
    bool IsComponentActive(const char* npComponent) override
    {
        Game* game = Game_();
        return game != nullptr && game->Services().IsComponentActive(npComponent);
    }
    void SetDefaultCursor() override
    {
        if (Game* game = Game_())
            game->Services().SetCursor(UICursors::kDefault);
    }
    RulesConsole* FindConsole(const char* npName) override
    {
        Game* game = Game_();
        DialogWindow* window = game != nullptr && game->ui != nullptr ? game->ui->FindDlgWnd(npName) : nullptr;
        if (window == nullptr)
            return nullptr;
        // Replaces the console made by the call before, so a returned pointer is good only until
        // the next FindConsole. The rules must not hold two consoles at once.
        _console = std::make_unique<WindowConsole>(*window);
        return _console.get();
    }
    const char16_t* GetLocalizedText(const char* npId, bool report) override
    {
        return _app.texts != nullptr ? _app.texts->Get(npId, report) : nullptr;
    }
    void UpdateMapObjectHighlights(Level& level) override
    {
        // Starts at 1, so entry 0 of the object array is passed over, and a map with a count of 0
        // or 1 has nothing to update.
        if (level.map != nullptr)
            for (uint32_t o = 1; o < level.map->objects.count; ++o)
                level.map->objects.data[o].UpdateHighlight();
    }

    // ---- the hover target
    int GetMouseMode() override { return Game_() != nullptr ? Game_()->mouseMode : 0; }
    bool IsCtrlDown() override
    {
        constexpr int kLeftCtrl = 0x1D, kRightCtrl = 0x9D;
        // Either key will do. Without an input device no key counts as held.
        return _app.input != nullptr && (_app.input->IsKeyDown(kLeftCtrl) || _app.input->IsKeyDown(kRightCtrl));
    }
    void GetMouseInLevel(int* npX, int* npY, bool* npCovered) override
    {
        Game* game = Game_();
        Level* level = game != nullptr ? game->GetLevel(game->GetLocalPlayerLevelIndex()) : nullptr;
        *npX = game != nullptr ? game->prevCursorX : -1;
        *npY = game != nullptr ? game->prevCursorY : -1;
        // Turns the screen position into a level position in place. Without a scene it stays in
        // screen coordinates, and without a game it is -1, -1, so the caller has to know that a
        // level is shown before it trusts the point.
        if (level != nullptr && level->scene != nullptr)
            game->Services().ScreenToLevel(*level->scene, npX, npY);
    }
    bool IsModalPageShown() override
    {
        Game* game = Game_();
        return game != nullptr && game->ui != nullptr && game->ui->IsModalPageShown();
    }
    void LevelToMenu(int* npX, int* npY) override
    {
        Game* game = Game_();
        Level* level = game != nullptr ? game->GetLevel(game->GetLocalPlayerLevelIndex()) : nullptr;
        // Without a level scene the point is left as it came in, still in level coordinates.
        if (level == nullptr || level->scene == nullptr)
            return;
        *npX -= level->scene->viewRect.left;
        *npY -= level->scene->viewRect.top;
        // The view's corner has to be subtracted first, because this call expects a screen point:
        // level x 1000 with the view's left edge at 800 is screen x 200, and only that is
        // converted to the menu's scale.
        game->ScreenToMenuCoords(npX, npY);
    }
    bool GetTextBox(int index, RulesTextBox* npBox) override
    {
        Game* game = Game_();
        // The sign is tested before the cast; after it, -1 would be a very large number, and the
        // two tests together keep the index inside the array.
        if (game == nullptr || index < 0 || static_cast<uint32_t>(index) >= game->textBoxes.count)
            return false;
        const GameTextBox& box = game->textBoxes.data[index];
        // The rectangle is asked from the window each time, so the rules see the box where it
        // stands now and not where it was made.
        const Rect r = game->Services().GetWindowRect(box.window);
        npBox->left = r.left;
        npBox->top = r.top;
        npBox->right = r.right;
        npBox->bottom = r.bottom;
        npBox->kind = box.kind;
        npBox->target = box.target;
        return true;
    }
    void SetCursor(RulesCursor cursor) override
    {
        // The order follows the values of RulesCursor, which serve as the index. A cursor added
        // there needs its entry here and a higher limit than the 6 in the test below.
        static constexpr int kCursors[] = {UICursors::kDefault, UICursors::kDialogue, UICursors::kFight,
                                           UICursors::kPickUp,  UICursors::kStairs,   UICursors::kPush};
        const int index = static_cast<int>(cursor);
        // A value outside the table falls back to the default cursor.
        if (Game* game = Game_())
            game->Services().SetCursor(index >= 0 && index < 6 ? kCursors[index] : UICursors::kDefault);
    }
    bool UpdateModeCursor() override { return Game_() != nullptr && Game_()->UpdateMouseCursor(true, true); }
    bool IsInteractiveShown(Level& level, const char* npName) override
    {
        if (level.scene == nullptr || npName == nullptr)
            return false;
        // The visitor is shown only the interactives now on display, so an object that exists in
        // the level but is hidden counts as not shown. CommandInteractive goes through all of them
        // instead.
        FindInteractiveVisitor visitor(npName);
        level.scene->EnumerateShownInteractives(visitor);
        return visitor.result != nullptr;
    }
    bool IsNodeActive(Level& level, TileGfx* npNode) override
    {
        if (level.scene == nullptr || level.scene->root == nullptr || npNode == nullptr)
            return false;
        // The node is looked up by name from the scene's root and the flags of the one found are
        // tested, not those of npNode. A node whose name is not in the tree counts as inactive.
        TileGfx* found = level.scene->root->FindByName(npNode->GetName(), true);
        return found != nullptr && (found->flags & TileGfx::kShown) != 0;
    }
    bool IsInBeingBounds(Being& being, int x, int y) override
    {
        CharacterGfx* character = CharacterOf(being);
        return character != nullptr && character->HitTest(x, y, true);
    }

    // ---- sound and network
    void PlaySoundFile(const char* npName, int volumeCategory, double gain, double dx, double dy) override
    {
        if (_app.sound != nullptr)
            _app.sound->PlaySoundFile(npName, static_cast<SoundCategory>(volumeCategory), gain, dx, dy);
    }
    void SendConsoleText(int playerSlot, int colourKind, const char16_t* npText) override
    {
        // Only a server tells a player's machine to print a line; on a client or in a game without
        // a network the call does nothing.
        if (IsServer())
            _app.network->SendConsoleMessage(playerSlot, colourKind, npText);
    }
    void SendPlaySound(int playerSlot, const char* npName, double gain, double dx, double dy) override
    {
        // Unlike the console text, this goes out from a client as well as from a server.
        if (IsNetworkGame())
            _app.network->SendPlaySound(playerSlot, npName, gain, dx, dy, 0.0);
    }
    void SendPartyCommand(int command, int32_t target) override
    {
        // A client asks and the server decides, so this and the requests that follow are sent by a
        // client only; on a server they fall through without effect.
        if (IsNetworkGame() && !IsServer())
            _app.network->SendPartyCommand(command, target);
    }
    void SendMoveRequest(int kind, int move, int x, int y, uint8_t flags) override
    {
        if (IsNetworkGame() && !IsServer())
            _app.network->SendMovementRequest(kind, move, x, y, flags);
    }
    bool SendCastRequest(int being, int spell, int32_t target, int x, int y) override
    {
        // False means nothing was sent, which in a game without a network is the usual case and
        // leaves the cast to the local rules.
        return IsNetworkGame() && !IsServer() && _app.network->SendCastRequest(being, spell, target, x, y);
    }
    bool SendShootRequest(int being, int32_t target, int x, int y) override
    {
        return IsNetworkGame() && !IsServer() && _app.network->SendShootRequest(being, target, x, y);
    }
    // The selection goes with every action request from the player slot.
    bool SendItemMoveRequest(uint32_t action, int mouseMode, int selected, int place, int index,
                             const char* npArea) override
    {
        // The action word is split in two: its low four bits are sent as the kind and the rest as
        // flags. The action 0x123 goes out as kind 3 with the flags 0x120.
        return IsNetworkGame() && !IsServer() &&
               _app.network->SendActionRequest(int(action & 0xF), action & ~0xFu, mouseMode, place, index, 0,
                                               npArea);
    }
    // Spell and skill numbers do not overlap: a client tells them apart.
    void SendBeltSlot(int playerSlot, int beltSlot, int kind, int number) override
    {
        // Only kinds 2 and 3, the spell and the skill, have a message; the kind itself is not
        // sent, as the number alone settles it.
        if (IsServer() && (kind == 2 || kind == 3))
            _app.network->SendBeltSlotRequest(playerSlot, beltSlot, number);
    }
    void SendEmptyPath(int levelSlot, int being) override
    {
        // The debug link is given the paths of level slot 0 alone; null stands for an empty path.
        if (levelSlot == 0)
            DebugLink::SendPath(being, nullptr);
    }

    int GetFame() override { return Game_() != nullptr ? Game_()->gameShare.fame : 0; }
    void CheckNoteConditions(Being& being) override
    {
        Game* game = Game_();
        // The two books are independent, and either may be absent. The quest book is checked
        // first, so the note book sees what that has changed.
        if (game && game->questBook)
            game->questBook->CheckConditions(being.levelSlot, being.index);
        if (game && game->noteBook)
            game->noteBook->CheckConditions(being.levelSlot, being.index);
    }
    bool IsInvincibleMode() override { return StartConfig::invincible; }
    void RunScript(int levelSlot, int player, int partner, const char16_t* npStatements) override
    {
        if (Game* game = Game_())
            game->Services().RunScript(levelSlot, player, partner, npStatements);
    }
    bool RequestLevelChange(int sourceLevel, int being, const char* npLevelName, int x, int y, int direction,
                            int playerSlot, bool armNow, bool allPlayers, const char* npVideo) override
    {
        Game* game = Game_();
        return game != nullptr && game->RequestLevelChange(sourceLevel, being, npLevelName, x, y, direction,
                                                           playerSlot, armNow, allPlayers, npVideo);
    }

    // ---- the being step's view of the graphics
    const UniMoveEntry* GetBeingUniMoveEntry(Being& being) override
    {
        CharacterGfx* character = CharacterOf(being);
        // Null when no UniMove is playing, or when the being has no character graphics.
        return character != nullptr ? character->uniMoves.currentEntry.Get() : nullptr;
    }
    bool IsBeingPastHalf(Being& being) override
    {
        CharacterGfx* character = CharacterOf(being);
        return character != nullptr && character->IsPastHalf();
    }
    ActionRecord* GetBeingAction(Being& being) override
    {
        return being.gfx != nullptr ? being.gfx->GetCurrentAction() : nullptr;
    }
    void SetBeingLastInput(Being& being, int input) override
    {
        if (being.gfx != nullptr)
            being.gfx->SetLastInput(input);
    }

    // ---- items in places, containers and on the ground
    int GetActiveBeltSlot() override
    {
        Game* game = Game_();
        // A number of kBeltSlots or above in the game means that no slot is active, and the rules
        // get -1 for it.
        return game != nullptr && game->activeBeltSlot < kBeltSlots ? game->activeBeltSlot : -1;
    }
    void DeactivateBeltSlot() override
    {
        if (Game* game = Game_())
            game->DeactivateBeltSlot(game->activeBeltSlot);
    }
    void ActivateBeltSlot(int beltSlot) override
    {
        // The range is tested before the number is narrowed to a byte, since 256 would otherwise
        // turn into slot 0.
        if (Game* game = Game_(); game != nullptr && beltSlot >= 0 && beltSlot < kBeltSlots)
            game->ActivateBeltSlot(uint8_t(beltSlot));
    }
    void SetActiveBeltSpellAndSkill(int spell, int skill) override
    {
        if (Game* game = Game_()) {
            // Both numbers are kept as bytes, so -1 is stored as 255.
            game->activeBeltSpell = uint8_t(spell);
            game->activeBeltSkill = uint8_t(skill);
        }
    }
    bool SelectItemForUse(int place, int index) override
    {
        return Game_() != nullptr && Game_()->SelectItemForUse(place, index);
    }
    bool RequestPanel(int kind, int32_t target) override
    {
        return Game_() != nullptr && Game_()->RequestPanel(uint8_t(kind), target);
    }
    UI* GetUI() override { return Game_() != nullptr ? Game_()->ui : nullptr; }
    int GetPlayerClass() override { return Game_() != nullptr ? Game_()->playerMainType : 0; }
    bool IsQuestCompleted(const char* npQuest) override
    {
        Game* game = Game_();
        // The completion time doubles as the flag: 0 means the quest has not been completed.
        return game != nullptr && game->questBook != nullptr && game->questBook->GetCompletedTime(npQuest) != 0;
    }
    // The value is shared by two kinds of click: 1 is an item move from StoreItemClick, 3 a
    // spell-book click from SetBookClick, and 0 is none.
    int GetItemClickState() override { return Game_() != nullptr ? Game_()->itemMovePending : 0; }
    void StoreItemClick(const ItemMoveRequest& request) override
    {
        if (Game* game = Game_()) {
            // The request is stored before the state says that one is waiting. Only one is held,
            // so a second click replaces the first, and a waiting spell-book click as well.
            game->pendingItemMove = request;
            game->itemMovePending = 1;
        }
    }
    bool IsButtonLocked(const char* npButton) override
    {
        const char* state = Game_() != nullptr ? Game_()->Services().GetButtonState(npButton) : nullptr;
        // The state is compared as text, and a button that is unknown, or a missing game, counts
        // as not locked.
        return state != nullptr && std::strcmp(state, kUIStateLock) == 0;
    }
    void PlayItemSound(int playerSlot, int itemType) override
    {
        if (Game* game = Game_())
            game->PlayItemSound(playerSlot, itemType);
    }
    bool SelectSpell(int playerSlot, int spell) override
    {
        // The slot is tested before it becomes unsigned, because -1 would turn into 4294967295.
        return Game_() != nullptr && playerSlot >= 0 && Game_()->SelectSpell(uint32_t(playerSlot), uint8_t(spell));
    }
    bool SelectSkill(int playerSlot, int skill) override
    {
        return Game_() != nullptr && playerSlot >= 0 && Game_()->SelectSkill(uint32_t(playerSlot), uint8_t(skill));
    }
    UIItemGfx* CreateItemGfx(const char* npPath) override
    {
        Game* game = Game_();
        return game != nullptr && game->ui != nullptr ? game->ui->itemAreas.CreateItemGfx(npPath) : nullptr;
    }
    bool PutItemIntoArea(const char* npPanel, const char* npArea, UIItemGfx* npPicture, const int* npCells) override
    {
        Game* game = Game_();
        if (game == nullptr || game->ui == nullptr)
            return false;
        Rect cells{};
        // The four numbers are packed into a rectangle. A null npCells is passed on as null, which
        // differs from a rectangle of zeros: it says that the caller names no cells.
        if (npCells != nullptr)
            cells = Rect{npCells[0], npCells[1], npCells[2], npCells[3]};
        if (game->ui->PutItemIntoArea(npPicture, npPanel, npArea, npCells != nullptr ? &cells : nullptr))
            return true;
        // When the area refuses the picture it is deleted here, so after false the caller must not
        // touch npPicture again. After true it belongs to the area.
        game->ui->DeleteItemGfx(npPicture);
        return false;
    }
    void RemoveItemFromArea(const char* npPanel, const char* npArea, const int* npCells) override
    {
        Game* game = Game_();
        if (game == nullptr || game->ui == nullptr)
            return;
        Rect cells{};
        if (npCells != nullptr)
            cells = Rect{npCells[0], npCells[1], npCells[2], npCells[3]};
        // Taking the picture out hands it to this method, which then has to delete it. Nothing
        // comes back when no picture lies there.
        if (UIItemGfx* picture = game->ui->TakeItemFromArea(npPanel, npArea, npCells != nullptr ? &cells : nullptr))
            game->ui->DeleteItemGfx(picture);
    }
    void DeleteItemGfx(UIItemGfx* npPicture) override
    {
        Game* game = Game_();
        if (game != nullptr && game->ui != nullptr && npPicture != nullptr)
            game->ui->DeleteItemGfx(npPicture);
    }
    void RemoveTextBox(int index) override
    {
        if (Game* game = Game_())
            game->RemoveTextBox(index, true);
    }
    void SetTextBoxTarget(int index, int32_t target) override
    {
        Game* game = Game_();
        // The index is tested against the present count, as boxes can have been removed since the
        // rules learned the number.
        if (game != nullptr && index >= 0 && uint32_t(index) < game->textBoxes.count)
            game->textBoxes.data[index].target = target;
    }
    void RetargetGroundItemTextBoxes(int32_t removed, int32_t moved) override
    {
        Game* game = Game_();
        // The items on the ground are numbered without gaps: when one is removed, another takes
        // its number. If item 2 goes and item 7 moves into its place, boxes aimed at 2 are removed
        // and boxes aimed at 7 are aimed at 2. A removed value of -1 names no item, and nothing
        // happens.
        if (game == nullptr || removed == -1)
            return;
        // Runs backwards because RemoveTextBox shortens the array; the boxes still to be visited
        // keep their numbers.
        for (int i = int(game->textBoxes.count) - 1; i >= 0; --i) {
            // A removal may take more than one box with it, so the index is checked again against
            // the count as it is now.
            if (uint32_t(i) >= game->textBoxes.count)
                continue;
            GameTextBox& box = game->textBoxes.data[i];
            if (box.target == removed)
                game->RemoveTextBox(i, true);
            else if (box.target == moved)
                box.target = removed;
        }
    }

    // ---- death, casting, potions and traps
    void RunDialogueEvent(Being& being, const char* npEvent) override { RunBeingDialogueEvent(being, npEvent); }
    bool SetDialogueVariable(Being& being, const char* npName, int value) override
    {
        return SetBeingDialogueVariable(being, npName, value);
    }
    bool GetDeathRect(Being& being, int direction, int* npLeft, int* npTop, int* npRight, int* npBottom) override
    {
        CharacterGfx* character = CharacterOf(being);
        Rect rect;
        // The outputs are written only when the character has such a rectangle; on false they keep
        // their old values.
        if (character == nullptr || !character->GetDeathRect(direction, rect))
            return false;
        *npLeft = rect.left;
        *npTop = rect.top;
        *npRight = rect.right;
        *npBottom = rect.bottom;
        return true;
    }
    bool SetMouseMode(int mode, bool testOnly) override
    {
        return Game_() != nullptr && Game_()->SetMouseMode(uint8_t(mode), testOnly);
    }
    // Without a game there is no mode that could stand in the way, so the answer is true, unlike
    // the other tests of the mouse mode.
    bool IsMouseModeInterruptible() override { return Game_() == nullptr || Game_()->IsMouseModeInterruptible(); }
    void SetHeldItem(int playerSlot, const ItemRecord* npItem) override
    {
        if (Game_() != nullptr && playerSlot >= 0)
            Game_()->SetHeldItem(uint32_t(playerSlot), npItem);
    }
    void SetPlayerBeing(int playerSlot, int being) override
    {
        if (Game_() != nullptr)
            Game_()->SetPlayerBeing(playerSlot, being);
    }
    void PlayPlayerSound(int playerSlot, const char* npSound, bool force) override
    {
        if (Game_() != nullptr)
            Game_()->PlayPlayerSound(playerSlot, npSound, force);
    }
    ProjectileTable* GetProjectileTable() override { return _app.projectiles; }
    // The projectile definitions of a shooter that is not layered: the file
    // title of its graphics type ("Animations\\walker.chr" gives "walker").
    std::string GetBeingTypeFileTitle(Being& being) override
    {
        CharacterGfx* character = CharacterOf(being);
        // A missing character, type or name ends in an empty title, which the caller has to treat
        // as no definitions.
        const char* path = character != nullptr && character->type != nullptr ? character->type->GetName() : nullptr;
        if (path == nullptr)
            return {};
        std::string title = path;
        // Both kinds of slash are accepted; without one the whole name is kept.
        if (const size_t slash = title.find_last_of("\\/"); slash != std::string::npos)
            title.erase(0, slash + 1);
        // The dot is looked for only after the folders are cut off, so a dot in a folder name does
        // no harm: "a.b/walker" gives "walker".
        if (const size_t dot = title.find_last_of('.'); dot != std::string::npos)
            title.erase(dot);
        return title;
    }
    // ... and of a layered one: the path of a layer's part as its builder
    // makes it.
    std::string GetLayerPartPath(Being& being, const char* npLayer, int part) override
    {
        // Only a being put together by a builder has layers; for any other, and for a null layer
        // name, the path is empty.
        CharacterGfxCreator2* creator = being.builder != nullptr ? GetBuilderCreator(*being.builder) : nullptr;
        return creator != nullptr && npLayer != nullptr ? creator->GetPartChrPath(npLayer, part) : std::string();
    }
    // A trap's scene object: the interactive of that name in the level's
    // scene (its beings first) takes the command.
    bool CommandInteractive(Level& level, const char* npName, int command) override
    {
        if (level.scene == nullptr || npName == nullptr || npName[0] == '\0')
            return false;
        FindInteractiveVisitor finder(npName);
        level.scene->EnumerateInteractives(finder);
        // False tells the caller that the level has no interactive of that name and no command was
        // given.
        if (finder.result == nullptr)
            return false;
        finder.result->DoCommand(command, 0, 0);
        return true;
    }
    // A trap's sound: played once from the level point, then let go.
    bool PlayWaveAt(const char* npName, int volumeCategory, int x, int y) override
    {
        if (_app.sound == nullptr || npName == nullptr || npName[0] == '\0')
            return false;
        // Wave 0 means that the file could not be loaded. A wave that was loaded has to be
        // released exactly once, which happens below.
        const int wave = _app.sound->LoadWave(npName, 0);
        if (wave == 0)
            return false;
        SoundPlayRequest request;
        request.waveId = wave;
        request.category = static_cast<SoundCategory>(volumeCategory);
        request.sourceX = x;
        request.sourceY = y;
        _app.sound->PlayWave(request);
        // Comes after PlayWave because the request names the wave by its id, so it must still be
        // loaded when playing starts.
        _app.sound->ReleaseWave(wave);
        return true;
    }
    int GetBeingAnimationFrame(Being& being) override
    {
        CharacterGfx* character = CharacterOf(being);
        // -1 says that there is no frame to go by; 0 is a real frame.
        return character != nullptr ? character->currentFrame : -1;
    }
    double GetBeingTypeDiagonal(Being& being) override
    {
        CharacterGfx* character = CharacterOf(being);
        const Rect* base = character != nullptr ? character->GetBaseRect() : nullptr;
        if (base == nullptr)
            return 0.0;
        // The size comes from the base rectangle: 30 wide and 40 high gives a diagonal of 50.
        // Without one the result is 0, so it must not be used as a divisor untested.
        const double w = base->right - base->left, h = base->bottom - base->top;
        return std::sqrt(w * w + h * h);
    }

    RulesPages* GetPages() override
    {
        // Made at the first request and kept for the rest of this object's life, so that the pages
        // keep their state between calls. The pointer returned stays owned here.
        if (!_pages)
            _pages = MakeGamePages(_app);
        return _pages.get();
    }
    bool SetPlayerPanel(int playerSlot, int kind, int32_t target, int parameter) override
    {
        return Game_() != nullptr && Game_()->SetPlayerPanel(playerSlot, uint8_t(kind), target, parameter);
    }
    // ---- conversations: the dialogue box, the autosave, the pause
    bool HasDialogueBox() override { return DialogueBox() != nullptr; }
    void ClearDialogueBox() override
    {
        if (DialogWindow* box = DialogueBox()) {
            // The box is reused by the next conversation, so colours and scroll position are put
            // back together with the lines; otherwise the next one would open scrolled down or
            // with an old highlight.
            box->ResetTextColours();
            SetDialogueBoxScrollOffset(0);
            box->RemoveTextParts();
        }
    }
    int GetDialogueBoxPartCount() override
    {
        DialogWindow* box = DialogueBox();
        return box != nullptr ? box->GetTextPartCount() : 0;
    }
    void AddDialogueBoxPart(const char16_t* npText) override
    {
        if (DialogWindow* box = DialogueBox())
            box->AddTextPart(npText, 2, 0, 2, 0, nullptr, 1.0f, 1.0f, nullptr); // centred, below the last line
    }
    void RemoveDialogueBoxPart(int part) override
    {
        if (DialogWindow* box = DialogueBox())
            box->RemoveTextPart(part, true);
    }
    void HighlightDialogueBoxPart(int part, uint32_t argb) override
    {
        // A box found by DialogueBox proves that the game exists, so Game_() is used here without
        // a test.
        if (DialogWindow* box = DialogueBox())
            Game_()->Services().SetTextColour(box, part, argb);
    }
    int GetDialogueBoxPartScrollPos(int part) override
    {
        DialogWindow* box = DialogueBox();
        return box != nullptr ? box->GetTextPartScrollPos(part) : 0;
    }
    void ScrollDialogueBoxTo(int offset, float speed) override
    {
        if (DialogWindow* box = DialogueBox())
            box->ScrollTo(offset, speed);
    }
    int GetDialogueBoxScrollOffset() override
    {
        DialogWindow* box = DialogueBox();
        return box != nullptr ? box->GetScrollOffset() : 0;
    }
    void SetDialogueBoxScrollOffset(int offset) override
    {
        if (DialogWindow* box = DialogueBox())
            box->SetScrollPos(offset);
    }
    int GetDialogueBoxPartUnderCursor() override
    {
        DialogWindow* box = DialogueBox();
        if (box == nullptr)
            return -1;
        int x = 0, y = 0;
        // The cursor is brought into menu coordinates first, since the box measures its parts in
        // those.
        GetCursorMenuPos(&x, &y);
        return box->GetTextPartAt(x, y);
    }
    bool SaveGame(const char* npSaveName) override { return Game_() != nullptr && Game_()->SaveGame(npSaveName); }

    // ---- the click handler and the menu texts
    bool IsShiftDown() override
    {
        constexpr int kLeftShift = 0x2A, kRightShift = 0x36;
        return _app.input != nullptr && (_app.input->IsKeyDown(kLeftShift) || _app.input->IsKeyDown(kRightShift));
    }
    void GetCursorMenuPos(int* npX, int* npY) override
    {
        // Without an input device the point starts at 0, 0 and is still converted; without a game
        // it stays in screen coordinates.
        int cursor[2] = {0, 0};
        if (_app.input != nullptr)
            _app.input->GetCursorPos(cursor);
        *npX = cursor[0];
        *npY = cursor[1];
        if (Game* game = Game_())
            game->ScreenToMenuCoords(npX, npY);
    }
    void BlockUntilRelease(uint32_t action) override
    {
        if (_app.input != nullptr)
            _app.input->BlockUntilRelease(action);
    }
    void IgnoreUntilRelease(uint32_t action) override
    {
        if (_app.input != nullptr)
            _app.input->IgnoreUntilRelease(action);
    }
    bool HitTestMainPage(int x, int y) override
    {
        Game* game = Game_();
        return game != nullptr && game->ui != nullptr && game->ui->HitTestMainPage(x, y, false);
    }
    int GetPortraitBeing(int levelSlot, int x, int y) override
    {
        Game* game = Game_();
        Level* level = game != nullptr ? game->GetLevel(levelSlot) : nullptr;
        if (level == nullptr)
            return -1;
        // Goes through the being slots in order, and the lowest index wins when portraits overlap.
        // Empty slots are skipped before the interface is asked about them.
        for (int being = 0; being < Level::kBeingSlots; ++being)
            if (level->GetBeing(being) != nullptr && game->Services().IsPortraitUnderPoint(levelSlot, being, x, y))
                return being;
        return -1;
    }
    bool GetItemAreaTarget(int x, int y, std::string* npArea, int* npColumn, int* npRow) override
    {
        Game* game = Game_();
        return game != nullptr && game->Services().GetItemAreaTarget(x, y, npArea, npColumn, npRow);
    }
    bool IsInsideFrame(int x, int y) override
    {
        Game* game = Game_();
        return game != nullptr && game->ui != nullptr && game->ui->IsPointInFrame(x, y);
    }
    int GetBagCellWidth() override
    {
        Game* game = Game_();
        // 0 when there is no interface, so a caller that divides by the cell size has to test it
        // first.
        return game != nullptr && game->ui != nullptr ? game->ui->GetBagCellWidth() : 0;
    }
    int GetBagCellHeight() override
    {
        Game* game = Game_();
        return game != nullptr && game->ui != nullptr ? game->ui->GetBagCellHeight() : 0;
    }
    int GetBookLineAt(int x, int y, const Animation** npIcon) override
    {
        *npIcon = nullptr;
        Game* game = Game_();
        DialogWindow* page = game != nullptr && game->ui != nullptr ? game->ui->FindDlgWnd("ssbookleft_sb") : nullptr;
        if (page == nullptr)
            return -1;
        // A text line has precedence over a picture at the same point. The caller gets a line
        // number with a null icon, or -1 with the picture found there, or -1 and null when the
        // point hits nothing.
        const int line = page->GetTextPartAt(x, y);
        if (line >= 0)
            return line;
        *npIcon = page->GetAnimationAt(x, y, 0);
        return -1;
    }
    bool GetBookClick(int* npX, int* npY, uint32_t* npAgeMs) override
    {
        Game* game = Game_();
        // The stored point and time mean something only while the game's click state is that of a
        // book click; an item move stored since then makes them void.
        if (game == nullptr || game->itemMovePending != kBookClickPending)
            return false;
        *npX = _bookClickX;
        *npY = _bookClickY;
        *npAgeMs = uint32_t(GetTickCount()) - _bookClickTime;
        return true;
    }
    void SetBookClick(bool store, int x, int y) override
    {
        Game* game = Game_();
        if (game == nullptr)
            return;
        // The state is shared with StoreItemClick: storing a book click replaces a waiting item
        // move, and clearing with store false ends either kind.
        game->itemMovePending = store ? kBookClickPending : 0;
        _bookClickX = x;
        _bookClickY = y;
        // The tick count wraps after about 49.7 days, and GetBookClick still gets the right age
        // because it subtracts unsigned: a click at 0xFFFFFFF0 read at 0x10 is 32 ms old.
        _bookClickTime = uint32_t(GetTickCount());
    }
    void SetPlayerAttackMode(int playerSlot, bool on) override
    {
        if (Game* game = Game_())
            game->SetPlayerAttackMode(playerSlot, on);
    }
    void ShowCreatureEstimate(int levelSlot, int being) override
    {
        Game* game = Game_();
        int ls = -1, estimator = -1;
        // The estimate is made by the local player's being, so it is shown only when that being
        // exists and stands on the same level as the creature.
        if (game != nullptr && GetPlayerBeing(GetLocalPlayerSlot(), &ls, &estimator) && ls == levelSlot)
            game->ShowEstimate(levelSlot, estimator, being);
    }
    void LoadMenuPage(const char* npPage) override
    {
        Game* game = Game_();
        if (game != nullptr && game->ui != nullptr)
            game->ui->LoadMenuPage(npPage);
    }
    DialogWindow* FindTextWindow(const char* npName) override
    {
        Game* game = Game_();
        return game != nullptr && game->ui != nullptr ? game->ui->FindDlgWnd(npName) : nullptr;
    }
    bool IsGraphicsWorkaround() override { return nvidiaWorkaround; }
    void Pause(int reason) override
    {
        if (Game* game = Game_())
            game->Pause(reason);
    }
    void Resume(int reason) override
    {
        if (Game* game = Game_())
            game->Resume(reason);
    }
    bool SendDialogueMessage(int playerSlot, const uint8_t* npData, size_t size) override
    {
        constexpr uint32_t kGuaranteed = 8;
        // The slot is turned into a player first, because the message is addressed by that
        // player's network id; an invalid slot gives null and nothing is sent.
        PlayerSlot* player = GetPlayer(playerSlot);
        return IsServer() && player != nullptr
               && _app.network->SendTo(player->networkId, npData, uint32_t(size), 0, kGuaranteed);
    }

private:
    // Read from the application at every use and not kept, because the game can be replaced while
    // this object lives.
    Game* Game_() const { return _app.game; }
    // The dialogue box of the interface; null when there is none.
    DialogWindow* DialogueBox() const
    {
        // Looked up by name for each call, so a reloaded interface cannot leave a stale window
        // behind.
        Game* game = Game_();
        return game != nullptr && game->ui != nullptr ? game->ui->FindDlgWnd("dialogbox_sb") : nullptr;
    }
    // The action row (1..20) of a move of the character's creature type; 0 none.
    static int RowOf(CharacterGfx& character, int move)
    {
        // Every action of a creature has a block of moves, known by its first number. The move's
        // block is compared with the first move of each action in turn, and a match at action 4
        // gives row 5.
        const int block = GetMoveBlock(move);
        if (block < 0)
            return 0;
        const int creature = character.GetCreatureType();
        for (int action = 0; action < kCreatureActionCount; ++action)
            if (GetFirstMove(creature, action) == block)
                return action + 1;
        return 0;
    }

    // The state of the game's click record while a spell-book click is
    // stored, and that click's point and time.
    static constexpr uint8_t kBookClickPending = 3;
    // Meaningful only while the click state is kBookClickPending.
    int _bookClickX = 0, _bookClickY = 0;
    uint32_t _bookClickTime = 0;

    Application& _app;
    // The console of the latest FindConsole; it owns only the wrapper, not the window.
    std::unique_ptr<WindowConsole> _console;
    std::unique_ptr<RulesPages> _pages;
    // The moves database each spell's move set was acquired from.
    std::map<MoveSet*, MovesDatabase*> _spellMoves;
};

// The rules engine as the beings see it: a being names its level slot and
// index.
class EngineBeingRules final : public BeingRules {
public:
    // Holds the application and not the engine, so it can be made before the engine and answers
    // with defaults as long as there is none.
    explicit EngineBeingRules(Application& app) : _app(app) {}

    // Without an engine the game clock stands in, divided by 1000 to fit the coarser unit of the
    // rules: 2500000 gives 2500.
    int64_t GetTime() override { return Rules() != nullptr ? Rules()->GetTime() : GameClock::gameTime / 1000; }
    int GetExperienceForLevel(Being& being, int characterLevel) override
    {
        return Rules() != nullptr ? Rules()->GetExperienceForLevel(being.levelSlot, being.index, characterLevel) : 0;
    }
    void DamageBeing(Being& victim, int attacker, int amount, int damageType, int flags) override
    {
        // The victim is named by its level and index, the attacker by its index alone, so both
        // have to be on the same level.
        if (RulesEngine* rules = Rules())
            rules->DamageBeing(victim.levelSlot, victim.index, attacker, amount, damageType, flags);
    }
    int ApplyResistance(Being& being, int damageType, int amount) override
    {
        // Without rules nothing is resisted and the full amount comes back.
        return Rules() != nullptr ? Rules()->ApplyResistance(being.levelSlot, being.index, damageType, amount)
                                  : amount;
    }
    bool IsHostile(Being& a, Being& b) override
    {
        // An index names a being only within its level, so for beings on different levels the
        // comparison would hit the wrong one; they are never hostile to each other.
        return a.levelSlot == b.levelSlot && Rules() != nullptr && Rules()->IsHostile(a.levelSlot, a.index, b.index);
    }
    bool HasNoticed(Being& observer, Being& target) override
    {
        // The relations are kept per level, so beings on different levels cannot have noticed each
        // other.
        if (observer.levelSlot != target.levelSlot || Rules() == nullptr)
            return false;
        Level* level = Rules()->FindLevel(observer.levelSlot);
        // Both indexes are tested because they address a table of kBeingSlots in each direction.
        if (level == nullptr || observer.index < 0 || observer.index >= Level::kBeingSlots || target.index < 0 ||
            target.index >= Level::kBeingSlots)
            return false;
        // The row is the observer and the column the target, so the answer is one-sided: one being
        // may have noticed another that has not noticed it.
        return (level->relations[observer.index][target.index] & kRelationSeen) != 0;
    }
    void SetBeingState(Being& being, int state) override
    {
        if (RulesEngine* rules = Rules())
            rules->SetBeingState(being.levelSlot, being.index, state);
    }
    void ResolveBeingOverlaps(Being& being, bool clearOnly) override
    {
        if (RulesEngine* rules = Rules())
            rules->ResolveBeingOverlaps(being.levelSlot, being.index, clearOnly);
    }
    void UpdateRunMode(Being& being) override
    {
        if (RulesEngine* rules = Rules())
            rules->UpdateRunMode(being);
    }
    void MessageToPlayer(int playerSlot, int colourKind, const char* npTextId, int number) override
    {
        // The text takes a list of numbers; this link passes exactly one.
        if (RulesEngine* rules = Rules())
            rules->MessageToPlayer(playerSlot, colourKind, npTextId, {number});
    }
    void PlaySoundForPlayer(int playerSlot, const char* npSoundName, int x, int y, int volumeCategory) override
    {
        // The engine wants the volume category before the coordinates, the other way round from
        // this method's parameters. All are integers, so the compiler would not notice a swap.
        if (RulesEngine* rules = Rules())
            rules->PlaySoundForPlayer(playerSlot, npSoundName, volumeCategory, x, y);
    }
    // A positioned sound means nothing to a player on another level.
    void PlaySoundForAllPlayers(int levelSlot, const char* npSoundName, int x, int y, int volumeCategory) override
    {
        Game* game = _app.game;
        RulesEngine* rules = Rules();
        if (game == nullptr || rules == nullptr)
            return;
        // Only slots in use whose player is on that level are served; the engine then sends or
        // plays the sound for each one by itself.
        for (int s = 0; s < Game::kPlayerSlots; ++s)
            if (game->players[s].active && game->players[s].levelSlot == levelSlot)
                rules->PlaySoundForPlayer(s, npSoundName, volumeCategory, x, y);
    }
    bool ReleaseSpell(Being& being, bool fromAnimationEvent) override
    {
        return Rules() != nullptr && Rules()->ReleaseSpell(being, fromAnimationEvent);
    }
    bool ShootMissile(Being& being) override { return Rules() != nullptr && Rules()->ShootMissile(being); }
    void StartAttackRecovery(Being& being) override
    {
        if (RulesEngine* rules = Rules())
            rules->StartAttackRecovery(being.levelSlot, being.index);
    }
    int FindWeaponActionIndex(Being& being) override
    {
        // -1 stands for no action, as index 0 is a valid one.
        return Rules() != nullptr ? Rules()->FindWeaponActionIndex(being.levelSlot, being.index) : -1;
    }
    const ItemRecord* GetWeapon(Being& being, bool* isDefault) override
    {
        // Without rules the result is null and *isDefault is left as it was, so the caller should
        // set it beforehand.
        return Rules() != nullptr ? Rules()->GetWeapon(being.levelSlot, being.index, isDefault) : nullptr;
    }
    const ItemRecord* GetWornItem(Being& being, int equipmentSlot) override
    {
        RulesEngine* rules = Rules();
        if (rules == nullptr)
            return nullptr;
        // Each worn place has its own lookup in the rules. A slot not listed here gives null, the
        // same as an empty one.
        switch (equipmentSlot) {
        case kSlotBody:
            return rules->GetBodyArmour(being.levelSlot, being.index, nullptr);
        case kSlotShield:
            return rules->GetShield(being.levelSlot, being.index, nullptr);
        case kSlotHead:
            return rules->GetHelmet(being.levelSlot, being.index, nullptr);
        case kSlotFeet:
            return rules->GetBoots(being.levelSlot, being.index, nullptr);
        case kSlotHands:
            return rules->GetGloves(being.levelSlot, being.index, nullptr);
        default:
            return nullptr;
        }
    }
    bool CanPlaceItem(Being& being, int place, int index, const ItemRecord& item) override
    {
        return Rules() != nullptr && Rules()->CanPlaceItem(being.levelSlot, being.index, place, index, item, 0);
    }
    bool TakeItem(Being& being, int place, int index, ItemRecord* out, bool lookOnly) override
    {
        // With lookOnly the call is meant as a question, and the flag has to be passed on
        // unchanged; taking the item for real is done by the same path.
        return Rules() != nullptr && Rules()->TakeItem(being.levelSlot, being.index, place, index, out, lookOnly);
    }
    void PlaceItem(Being& being, int place, int index, const ItemRecord& item) override
    {
        if (RulesEngine* rules = Rules())
            rules->PlaceItem(being.levelSlot, being.index, place, index, item);
    }
    void GiveItem(Being& being, const ItemRecord& item, int flags) override
    {
        // The engine is given a copy, so whatever it does to the record while placing it does not
        // reach the caller's item, which is const.
        ItemRecord copy = item;
        if (RulesEngine* rules = Rules())
            rules->GiveItem(being.levelSlot, being.index, copy, flags);
    }
    bool CanUseItem(Being& being, const ItemRecord& item, const char** textId) override
    {
        // Cleared first, so that a refusal for want of an engine does not leave an old reason in
        // the caller's pointer.
        if (textId != nullptr)
            *textId = nullptr;
        return Rules() != nullptr && Rules()->CanUseItem(being.levelSlot, being.index, item, textId);
    }
    void AddItemDurability(Being& owner, ItemRecord& item, int amount) override
    {
        // Works on the caller's own record, unlike GiveItem, because the change of durability has
        // to remain in it.
        if (RulesEngine* rules = Rules())
            rules->AddItemDurability(&owner, item, amount);
    }
    void AddItemLayers(Being& being, const ItemRecord& item, int equipmentSlot, int flag) override
    {
        if (RulesEngine* rules = Rules())
            rules->AddItemLayers(being, item, equipmentSlot, flag);
    }
    void RemoveItemLayers(Being& being, const ItemRecord& item, int equipmentSlot, int flag) override
    {
        if (RulesEngine* rules = Rules())
            rules->RemoveItemLayers(being, item, equipmentSlot, flag);
    }
    void RestockTrader(Being& being) override
    {
        if (RulesEngine* rules = Rules())
            rules->RestockTrader(being.levelSlot, being.index);
    }
    bool AssignSpellToBelt(int playerSlot, int beltSlot, int spellId) override
    {
        return Rules() != nullptr && Rules()->AssignSpellToBelt(playerSlot, beltSlot, spellId, false);
    }
    bool AssignSkillToBelt(int playerSlot, int beltSlot, int skillId) override
    {
        return Rules() != nullptr && Rules()->AssignSkillToBelt(playerSlot, beltSlot, skillId, false);
    }

private:
    RulesEngine* Rules() const { return _app.rules; }

    Application& _app;
};

// The session state the item database reads.
class GameItemLink final : public ItemGameLink {
public:
    explicit GameItemLink(Application& app) : _app(app) {}

    // Without a game the item database reckons with difficulty 1.
    int GetDifficulty() override { return _app.game != nullptr ? _app.game->gameDifficulty : 1; }
    int GetLocalPlayerClass() override { return _app.game != nullptr ? _app.game->playerMainType : 0; }
    // Asks for the being the player now has; HasLocalPlayerCharacter below asks for the player's
    // own character, which is looked up in another way.
    bool HasLocalPlayerBeing() override { return _app.game != nullptr && _app.game->GetLocalPlayerBeing(nullptr, nullptr); }
    bool CanUseItem(const ItemRecord& item, const char** textId) override
    {
        if (textId != nullptr)
            *textId = nullptr;
        int being = -1;
        // Needs a game, an engine and a being of the local player; if one is missing the answer is
        // false with no reason text.
        if (_app.game == nullptr || _app.rules == nullptr || !_app.game->GetLocalPlayerBeing(nullptr, &being))
            return false;
        return _app.rules->CanUseItem(_app.game->GetLocalPlayerLevelIndex(), being, item, textId);
    }
    bool HasLocalPlayerCharacter() override { return Character() != nullptr; }
    int GetSkillRank(int skillId) override
    {
        Being* character = Character();
        // A rank of 0 stands both for a skill not learnt and for the lack of a character.
        return character != nullptr ? character->GetSkillRank(skillId) : 0;
    }
    // Bit 0 of the spell's flag byte: the local character has learnt it.
    bool KnowsSpell(int spellId) override
    {
        Being* character = Character();
        // The spell number is checked against kSpellFlagCount before it indexes the flags, so an
        // unknown spell counts as not learnt.
        return character != nullptr && spellId >= 0 && spellId < kSpellFlagCount &&
               (character->attribs.SpellsFlags[spellId] & 1) != 0;
    }

private:
    // The local player's own character as a being of its level; null.
    Being* Character()
    {
        Game* game = _app.game;
        // A negative index means that the player has no character yet.
        if (game == nullptr || game->GetLocalPlayerCharacterIndex() < 0)
            return nullptr;
        Level* level = game->GetLevel(game->GetLocalPlayerLevelIndex());
        // The being is found by the player's slot number, because a player's own character sits in
        // the being slot of the same number.
        return level != nullptr ? level->GetBeing(game->localPlayerSlot) : nullptr;
    }

    Application& _app;
};

} // namespace

const char* GameSkillTable::GetSkillName(int skillId)
{
    // Skills without a definition have no name, and null is passed on for the caller to deal with.
    const SkillDefinition* definition = GetSkillDefinition(skillId);
    return definition != nullptr ? definition->name : nullptr;
}

int GameSkillTable::GetSkillClass(int skillId)
{
    // Three blocks of seven skills belong to one class each, and every other number, including
    // ones that do not exist, is open to all. Skill 90 gives class 1, and 102 gives 3. Skills
    // added to a class have to lie in its block or the ranges here must grow.
    constexpr int kEveryClass = 3;
    if (skillId >= 81 && skillId <= 87)
        return 0;
    if (skillId >= 88 && skillId <= 94)
        return 1;
    if (skillId >= 95 && skillId <= 101)
        return 2;
    return kEveryClass;
}

// Builds the links and hooks them into the engine and the item database. The parts keep a
// reference to the application, which therefore has to outlive them.
GameRulesLinks::GameRulesLinks(Application& app)
    : session(std::make_unique<GameSession>(app)), beingRules(std::make_unique<EngineBeingRules>(app)),
      skills(std::make_unique<GameSkillTable>()), itemGame(std::make_unique<GameItemLink>(app))
{
    // The spell table needs an engine to read from, so without one spells stays null. The engine
    // gets only a bare pointer to the session, whose owner remains this object.
    if (app.rules != nullptr) {
        spells = std::make_unique<RulesSpellTable>(*app.rules);
        app.rules->SetSession(session.get());
    }
    if (app.items != nullptr) {
        // The present links are read, three of them replaced and the whole set written back, so
        // that links set by others survive. This comes after the block above because spells has to
        // be made first; without an engine the database is given null for it.
        ItemLinks links = app.items->GetLinks();
        links.skills = skills.get();
        links.spells = spells.get();
        links.game = itemGame.get();
        app.items->SetLinks(links);
    }
}

GameRulesLinks::~GameRulesLinks() = default;
