// Headless scenario kit of the rules tests: levels built in memory (a map
// drawn as ASCII art with its path sectors, beings of character types made
// in memory), a game session double with a fixed clock and an event trace,
// and a fixture that links them to a RulesEngine.
//
// Map pictures: one character per cell.
//   '.'  open ground that lets sight through
//   '#'  wall: blocked, stops sight
//   'o'  low obstacle: blocked but crossable by airborne beings, lets sight through
//   '~'  blocked, lets sight through (a fence, water)
//   'A'..'Z', 'a'..'z'  a cell of map object (letter - 'a' + 1, case-insensitive);
//        uppercase cells have the blocked bit set, lowercase cells not
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Random.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "tests/common/TempFolder.h"
#include "tests/scene/KitLog.h"
#include "tests/world/beings/BeingKit.h"
#include "tools/kit/world/SectorLayout.h"
#include "world/level/Level.h"
#include "world/map/Map.h"
#include "world/path/PathSectorMap.h"

namespace ruleskit {

class FakeConsole : public RulesConsole {
public:
    int GetPartCount() override { return static_cast<int>(lines.size()); }
    void RemoveFirstPart() override
    {
        if (!lines.empty())
            lines.erase(lines.begin());
    }
    void AddLine(const char16_t* text, uint32_t colour) override { lines.push_back({text, colour}); }
    void ScrollToLastPart(int64_t durationUs) override { scrolls.push_back(durationUs); }

    std::vector<std::pair<std::u16string, uint32_t>> lines;
    std::vector<int64_t> scrolls;
};

// The game session double. Every call a test may want to see in order is
// written to `trace`.
class FakeRulesSession : public RulesSession {
public:
    int64_t GetGameTime() override { return gameTime; }
    bool IsPaused() override { return paused; }
    int GetGameState() override { return gameState; }
    int GetWorldMode() override { return worldMode; }
    bool IsNetworkGame() override { return network; }
    bool IsServer() override { return server; }
    ItemDatabase* GetItemDatabase() override { return items; }
    bool IsHeadless() override { return true; }

    Level* GetLevel(int slot) override { return slot >= 0 && slot < 18 ? levels[slot] : nullptr; }
    PlayerSlot* GetPlayer(int slot) override { return slot >= 0 && slot < 16 ? &players[slot] : nullptr; }
    int GetLocalPlayerSlot() override { return localSlot; }
    bool GetPlayerBeing(int slot, int* level, int* being) override
    {
        if (slot < 0 || slot >= 16 || !players[slot].active || players[slot].levelSlot < 0 ||
            players[slot].beingIndex < 0)
            return false;
        Level* l = GetLevel(players[slot].levelSlot);
        if (l == nullptr || l->GetBeing(players[slot].beingIndex) == nullptr)
            return false;
        *level = players[slot].levelSlot;
        *being = players[slot].beingIndex;
        return true;
    }
    void DeliverLevelEvents() override { trace.push_back("deliver events"); }
    void ProcessLevelEvents(Level& level) override { trace.push_back("events " + std::to_string(level.slot)); }
    void RevealMapAround(Level& level, int x, int y) override
    {
        trace.push_back("reveal " + std::to_string(level.slot) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void UpdateScene(Level& level) override { trace.push_back("scene " + std::to_string(level.slot)); }

    bool GetBeingFrame(Being& being, BeingFrame* frame) override
    {
        auto it = frames.find(&being);
        if (it == frames.end())
            return false;
        *frame = it->second;
        return true;
    }
    // A walker's feet between its whole-step graphics places; the graphics
    // position when none is set.
    bool GetBeingBasePos(Being& being, bool atMoveEnd, int* x, int* y) override
    {
        auto it = basePositions.find(&being);
        if (atMoveEnd || it == basePositions.end())
            return RulesSession::GetBeingBasePos(being, atMoveEnd, x, y);
        *x = it->second.first;
        *y = it->second.second;
        return true;
    }
    int GetBeingAlpha(Being& being) override { return alphas.count(&being) ? alphas[&being] : 255; }
    void SetBeingAlpha(Being& being, int alpha) override { alphas[&being] = alpha; }
    bool IsPlayingDeath(Being& being) override { return dying.count(&being) != 0; }
    int GetBeingAnimation(Being& being) override { return animations.count(&being) ? animations[&being] : -1; }
    const UniMoveEntry* GetBeingUniMoveEntry(Being& being) override
    {
        auto it = uniMoveEntries.find(&being);
        return it != uniMoveEntries.end() ? it->second : nullptr;
    }
    bool GetBeingMotion(Being& being, BeingMotion* motion) override
    {
        auto it = motions.find(&being);
        if (it != motions.end())
            *motion = it->second;
        motion->animation = GetBeingAnimation(being);
        return motion->animation >= 0 || it != motions.end();
    }
    void MoveBeingGraphics(Being& being, int x, int y) override
    {
        frames[&being].x = x;
        frames[&being].y = y;
        trace.push_back("move " + std::to_string(being.index) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    // Graphics that walk `stepX` x `stepY` pixels per step: a step input in
    // another direction than the facing turns first, one in the facing
    // direction moves at once.
    bool GetBeingStepOffset(Being&, int direction, int* dx, int* dy) override
    {
        RulesEngine::GetDirectionOffset(direction, dx, dy, stepX, stepY);
        return true;
    }
    int FacingOf(Being& being) { return animations.count(&being) ? (animations[&being] & 7) : 0; }
    bool PreviewBeingInput(Being& being, int input, bool, bool, int advances, int* x, int* y) override
    {
        auto it = frames.find(&being);
        if (it == frames.end())
            return false;
        *x = it->second.x;
        *y = it->second.y;
        if (input < 0 || input > 7)
            return true;
        const int steps = (FacingOf(being) == input ? 1 : 0) + advances;
        int dx = 0, dy = 0;
        RulesEngine::GetDirectionOffset(input, &dx, &dy, stepX, stepY);
        *x += dx * steps;
        *y += dy * steps;
        return true;
    }
    bool HasActionRow(Being&, int row) override { return missingRows.count(row) == 0; }
    void SendBeingInput(Being& being, int input, int dx, int dy, ActionRecord*) override
    {
        inputs.push_back({being.index, input, dx, dy});
        if (playMoves && input == 13 && moveAges.count(&being) == 0)
            motions[&being] = BeingMotion{-1, 10, 0, -1};
        if (playMoves && input == 19) {
            // Standing (the hit reaction among others) plays the one-shot
            // of row 13 through, then the idle row, as the graphics do.
            motions[&being] = BeingMotion{-1, 13, 5, -1};
            currentActions.erase(&being);
            pastHalf.erase(&being);
            moveAges[&being] = 0;
        }
        if (playMoves && input == 20)
            dying.insert(&being);
        if (input < 0 || input > 7)
            return;
        if (FacingOf(being) != input) {
            animations[&being] = (animations.count(&being) ? animations[&being] & ~7 : 0) | input;
            return;
        }
        int sx = 0, sy = 0;
        RulesEngine::GetDirectionOffset(input, &sx, &sy, stepX, stepY);
        frames[&being].x += sx + dx;
        frames[&being].y += sy + dy;
    }
    void PlayMoveEntry(Being& being, const MoveSetEntry& entry, int dx, int dy, ActionRecord* record) override
    {
        inputs.push_back({being.index, 1000, dx, dy});
        if (playMoves)
            StartMove(being, entry, record);
    }
    void SendMoveRequest(int kind, int move, int x, int y, uint8_t flags) override
    {
        moveRequests.push_back({kind, move, x, y, flags});
    }
    void AdvanceBeingGraphics(Being& being) override { trace.push_back("advance " + std::to_string(being.index)); }
    void CallObjectHook(Level&, uint32_t code) override { hookCodes.push_back(code); }
    void CreateGroundItemGfx(Level& level, int item) override
    {
        trace.push_back("item gfx " + std::to_string(level.slot) + " " + std::to_string(item));
    }
    void ShowGroundItemLabel(Level& level, int item) override
    {
        trace.push_back("item label " + std::to_string(level.slot) + " " + std::to_string(item));
    }
    void ShowFloatingNumber(Level&, int32_t handle, int value) override { floating.push_back({handle, value}); }

    bool IsComponentActive(const char* name) override { return activeComponents.count(name) != 0; }
    void SetDefaultCursor() override { trace.push_back("default cursor"); }
    RulesConsole* FindConsole(const char* name) override
    {
        return hasConsole && std::string(name) == "consoleinfobox_sb" ? &console : nullptr;
    }
    const char16_t* GetLocalizedText(const char* id, bool) override
    {
        auto it = texts.find(id);
        return it == texts.end() ? nullptr : it->second.c_str();
    }
    void UpdateMapObjectHighlights(Level& level) override
    {
        trace.push_back("object highlights " + std::to_string(level.slot));
    }

    int GetMouseMode() override { return mouseMode; }
    bool IsCtrlDown() override { return ctrl; }
    void GetMouseInLevel(int* x, int* y, bool* covered) override
    {
        *x = mouseX;
        *y = mouseY;
        if (mouseOverHud)
            *covered = true;
    }
    bool IsModalPageShown() override { return modal; }
    void LevelToMenu(int*, int*) override {}
    bool GetTextBox(int index, RulesTextBox* box) override
    {
        if (index < 0 || index >= static_cast<int>(textBoxes.size()))
            return false;
        *box = textBoxes[index];
        return true;
    }
    void SetCursor(RulesCursor cursor) override { cursors.push_back(cursor); }
    bool UpdateModeCursor() override { return modeCursor; }
    bool IsInteractiveShown(Level&, const char* name) override { return shownNames.count(name) != 0; }
    bool IsNodeActive(Level&, TileGfx*) override { return true; }
    bool IsInBeingBounds(Being& being, int x, int y) override
    {
        BeingFrame f;
        return GetBeingFrame(being, &f) && x >= f.x + f.left && x <= f.x + f.right && y >= f.y + f.top - 80 &&
               y <= f.y + f.bottom;
    }

    void PlaySoundFile(const char* name, int category, double gain, double dx, double dy) override
    {
        played.push_back({-1, name, category, gain, dx, dy});
    }
    void SendConsoleText(int slot, int kind, const char16_t* text) override { sentTexts.push_back({slot, kind, text}); }
    void SendPlaySound(int slot, const char* name, double gain, double dx, double dy) override
    {
        played.push_back({slot, name, -1, gain, dx, dy});
    }
    void SendPartyCommand(int command, int32_t target) override
    {
        trace.push_back("send party command " + std::to_string(command) + " " + std::to_string(target));
    }
    void SendEmptyPath(int, int being) override { emptyPaths.push_back(being); }

    struct Sound {
        int slot; // -1 played here
        std::string name;
        int category;
        double gain, dx, dy;
    };
    struct SentText {
        int slot;
        int kind;
        std::u16string text;
    };

    int64_t gameTime = 0;
    bool paused = false;
    int gameState = 2;
    int worldMode = 0;
    bool network = false;
    bool server = false;
    ItemDatabase* items = nullptr;
    Level* levels[18] = {};
    PlayerSlot players[16];
    int localSlot = -1;
    std::vector<std::string> trace;
    std::map<const Being*, BeingFrame> frames;
    std::map<const Being*, std::pair<int, int>> basePositions;
    std::map<const Being*, int> alphas;
    std::set<const Being*> dying;
    std::map<const Being*, int> animations;
    std::map<const Being*, BeingMotion> motions; // the animation comes from `animations`
    std::map<const Being*, const UniMoveEntry*> uniMoveEntries; // none: the being plays its own moves
    struct Input {
        int being, input, dx, dy; // input 1000: a move-set entry played
        bool operator==(const Input&) const = default;
    };
    std::vector<Input> inputs;
    std::vector<std::array<int, 5>> moveRequests;
    std::set<int> missingRows;
    int stepX = 10, stepY = 5;
    std::vector<uint32_t> hookCodes;
    std::vector<std::pair<int32_t, int>> floating;
    std::set<std::string> activeComponents;
    FakeConsole console;
    bool hasConsole = true;
    std::map<std::string, std::u16string> texts;
    int mouseMode = 0;
    bool ctrl = false;
    int mouseX = 0, mouseY = 0;
    bool mouseOverHud = false;
    bool modal = false;
    std::vector<RulesTextBox> textBoxes;
    std::vector<RulesCursor> cursors;
    bool modeCursor = false;
    std::set<std::string> shownNames;
    std::vector<Sound> played;
    std::vector<SentText> sentTexts;
    std::vector<int> emptyPaths;

    // The being step's view of the graphics: the current move is past its
    // middle for the beings in `pastHalf`; `actions` holds each being's
    // current action record; last inputs go to the trace.
    bool IsBeingPastHalf(Being& being) override { return pastHalf.count(&being) != 0; }
    ActionRecord* GetBeingAction(Being& being) override
    {
        auto it = actions.find(&being);
        return it == actions.end() ? nullptr : &it->second;
    }
    void SetBeingLastInput(Being& being, int input) override
    {
        trace.push_back("last input " + std::to_string(being.index) + " " + std::to_string(input));
    }
    std::set<const Being*> pastHalf;
    std::map<const Being*, ActionRecord> actions;
    // The behaviour state handlers' calls into the game.
    bool SetMouseMode(int mode, bool testOnly) override
    {
        if (refuseMouseModes)
            return false;
        if (testOnly)
            return mouseModeAllowed;
        mouseMode = mode;
        trace.push_back("mouse mode " + std::to_string(mode));
        return true;
    }
    void SetHeldItem(int slot, const ItemRecord* item) override
    {
        if (slot >= 0 && slot < 16)
            players[slot].heldItem = item != nullptr ? *item : ItemRecord();
        trace.push_back("held item " + std::to_string(slot));
    }
    bool SetPlayerPanel(int slot, int kind, int32_t target, int) override
    {
        panels.push_back({slot, kind, target});
        return true;
    }
    bool GetViewRect(Level&, int* left, int* top, int* right, int* bottom) override
    {
        if (viewWidth <= 0)
            return false;
        *left = 0, *top = 0, *right = viewWidth, *bottom = viewHeight;
        return true;
    }
    bool IsObjectGfxStill(Level&, int object) override { return animatingObjects.count(object) == 0; }
    void NotifyObjectGfxEnd(Level&, int object) override { trace.push_back("notify end " + std::to_string(object)); }
    bool SetDialogueVariable(Being& being, const char* name, int value) override
    {
        trace.push_back("variable " + std::to_string(being.index) + " " + name + "=" + std::to_string(value));
        return true;
    }

    bool mouseModeAllowed = true;
    std::vector<std::array<int, 3>> panels; // slot, kind, target
    int viewWidth = 0, viewHeight = 0;      // 0: no view rectangle
    std::set<int> animatingObjects;
    // Items: item pictures, the active belt slot, note checks, text boxes.
    int GetActiveBeltSlot() override { return activeBeltSlot; }
    void DeactivateBeltSlot() override
    {
        trace.push_back("deactivate belt " + std::to_string(activeBeltSlot));
        activeBeltSlot = -1;
    }
    UIItemGfx* CreateItemGfx(const char* path) override
    {
        trace.push_back(std::string("picture ") + path);
        return reinterpret_cast<UIItemGfx*>(&pictureToken);
    }
    bool PutItemIntoArea(const char* panel, const char* area, UIItemGfx*, const int* cells) override
    {
        trace.push_back(std::string("put ") + panel + " " + area + CellText(cells));
        return true;
    }
    void RemoveItemFromArea(const char* panel, const char* area, const int* cells) override
    {
        trace.push_back(std::string("remove ") + panel + " " + area + CellText(cells));
    }
    void CheckNoteConditions(Being& being) override { trace.push_back("notes " + std::to_string(being.index)); }
    void RemoveTextBox(int index) override { textBoxes.erase(textBoxes.begin() + index); }
    void SetTextBoxTarget(int index, int32_t target) override { textBoxes[size_t(index)].target = target; }
    void SendBeltSlot(int slot, int beltSlot, int kind, int number) override
    {
        trace.push_back("send belt " + std::to_string(slot) + " " + std::to_string(beltSlot) + " " +
                        std::to_string(kind) + " " + std::to_string(number));
    }
    static std::string CellText(const int* cells)
    {
        if (cells == nullptr)
            return "";
        return " " + std::to_string(cells[0]) + "," + std::to_string(cells[1]) + "-" + std::to_string(cells[2]) +
               "," + std::to_string(cells[3]);
    }
    int activeBeltSlot = -1;
    char pictureToken = 0;
    // Projectile removals told to players: {player slot, level slot, serial}.
    void SendProjectileRemoved(int slot, int level, uint64_t serial) override
    {
        removedProjectiles.push_back({slot, level, int(serial)});
    }
    std::vector<std::array<int, 3>> removedProjectiles;
    // Level events queued: the level name, the kind and the values.
    bool QueueLevelEvent(const char* level, int kind, const int32_t* values, int count) override
    {
        std::string line = std::string(level) + " " + std::to_string(kind);
        for (int i = 0; i < count; ++i)
            line += ' ' + std::to_string(values[i]);
        queuedEvents.push_back(line);
        return true;
    }
    std::vector<std::string> queuedEvents;
    int GetBeingAnimationFrame(Being& being) override
    {
        return animationFrames.count(&being) ? animationFrames[&being] : -1;
    }
    std::map<const Being*, int> animationFrames;

    // ---- death, casting, potions and traps
    // Dialogue events are traced as "dialogue <being> <event>"; the hook may
    // act like a death script.
    void RunDialogueEvent(Being& being, const char* event) override
    {
        trace.push_back("dialogue " + std::to_string(being.index) + " " + event);
        if (onDialogueEvent)
            onDialogueEvent(being, event);
    }
    bool GetDeathRect(Being& being, int direction, int* l, int* t, int* r, int* b) override
    {
        auto it = deathRects.find(direction);
        if (it == deathRects.end())
            return false;
        *l = it->second[0];
        *t = it->second[1];
        *r = it->second[2];
        *b = it->second[3];
        return true;
    }
    void SetPlayerBeing(int slot, int being) override
    {
        trace.push_back("player being " + std::to_string(slot) + " " + std::to_string(being));
    }
    void PlayPlayerSound(int slot, const char* name, bool) override { played.push_back({slot, name, -2, 1, 0, 0}); }
    bool SendCastRequest(int being, int spell, int32_t target, int x, int y) override
    {
        castRequests.push_back({being, spell, target, x, y});
        return true;
    }
    // A client's player requests and point spending, recorded as text.
    bool SendActionRequest(int kind, uint32_t flags, int mode, int32_t a, int32_t b, int32_t c, const char*) override
    {
        char line[96];
        std::snprintf(line, sizeof line, "action %d %08X %d %d %d %d", kind, flags, mode, a, b, c);
        sentRequests.push_back(line);
        return true;
    }
    bool SendSpendPointsRequest(int32_t attribute, int32_t skill, int32_t amount) override
    {
        sentRequests.push_back("spend " + std::to_string(attribute) + " " + std::to_string(skill) + " " +
                               std::to_string(amount));
        return true;
    }
    std::vector<std::string> sentRequests;
    bool CommandInteractive(Level&, const char* name, int command) override
    {
        trace.push_back("command " + std::string(name) + " " + std::to_string(command));
        return true;
    }
    bool PlayWaveAt(const char* name, int category, int x, int y) override
    {
        played.push_back({-1, name, category, 1, double(x), double(y)});
        return true;
    }
    ActionRecord* GetCurrentAction(Being& being) override
    {
        auto it = currentActions.find(&being);
        return it == currentActions.end() ? nullptr : it->second;
    }

    MoveSet* AcquireSpellMoves(Being&, uint8_t spell, const ItemRecord*, int* error) override
    {
        acquiredSpells.push_back(spell);
        *error = spellMoves != nullptr ? 0 : 1;
        return spellMoves;
    }
    ProjectileTable* GetProjectileTable() override { return projectileTable; }
    std::string GetBeingTypeFileTitle(Being&) override { return typeFileTitle; }
    std::string GetLayerPartPath(Being&, const char* layer, int part) override
    {
        return layerPaths.count({layer, part}) ? layerPaths[{layer, part}] : std::string();
    }

    std::function<void(Being&, const char*)> onDialogueEvent;
    MoveSet* spellMoves = nullptr;
    std::vector<int> acquiredSpells;
    ProjectileTable* projectileTable = nullptr;
    std::string typeFileTitle;
    std::map<std::pair<std::string, int>, std::string> layerPaths;
    std::map<int, std::array<int, 4>> deathRects; // by direction
    bool refuseMouseModes = false;
    std::vector<std::array<int, 5>> castRequests;
    std::map<const Being*, ActionRecord*> currentActions;
    void ShowFloatingText(Level&, int32_t handle, const char* id) override
    {
        trace.push_back("floating text " + std::to_string(handle) + " " + id);
    }

    // Fame, scripts and level changes: scripts and
    // level changes go to the trace.
    int GetFame() override { return fame; }
    bool IsInvincibleMode() override { return invincible; }
    void RunScript(int levelSlot, int player, int partner, const char16_t* statements) override
    {
        std::string text;
        for (const char16_t* c = statements; c != nullptr && *c != 0; ++c)
            text += static_cast<char>(*c);
        trace.push_back("script " + std::to_string(levelSlot) + " " + std::to_string(player) + " " +
                        std::to_string(partner) + " " + text);
    }
    bool RequestLevelChange(int sourceLevel, int being, const char* levelName, int x, int y, int direction,
                            int playerSlot, bool armNow, bool allPlayers, const char* video) override
    {
        trace.push_back("level change " + std::to_string(sourceLevel) + " " + std::to_string(being) + " " +
                        levelName + " " + std::to_string(x) + "," + std::to_string(y) + " facing " +
                        std::to_string(direction) + " player " + std::to_string(playerSlot) +
                        (armNow ? " armed" : " waiting") + (allPlayers ? " all" : "") + (video ? " video" : ""));
        return true;
    }
    int fame = 1;
    bool invincible = false;

    // ---- moves played through: with `playMoves` set, an attack or cast
    // move started by a move-set entry takes the strike row of its kind
    // with a copy of its action record (also the current action), passes its middle after
    // `movePastHalf` ticks and ends (back to the idle row) after `moveLength`
    // ticks; the fighting stance (input 13) takes its row at once, standing
    // (input 19) plays row 13 as long as a move and the death input (20)
    // starts the death animation. A test
    // calls TickMoves once a frame.
    void StartMove(Being& being, const MoveSetEntry&, ActionRecord* record)
    {
        const int row = record != nullptr && record->type == kActionCast ? 15 : 11;
        motions[&being] = BeingMotion{-1, row, 5, -1};
        actions[&being] = record != nullptr ? *record : ActionRecord();
        currentActions[&being] = &actions[&being];
        moveAges[&being] = 0;
        pastHalf.erase(&being);
    }
    void TickMoves()
    {
        for (auto it = moveAges.begin(); it != moveAges.end();) {
            const Being* being = it->first;
            const int age = ++it->second;
            if (age >= movePastHalf)
                pastHalf.insert(being);
            if (age >= moveLength) {
                pastHalf.erase(being);
                motions[being] = BeingMotion{-1, 19, 0, -1};
                currentActions.erase(being);
                it = moveAges.erase(it);
            } else {
                ++it;
            }
        }
    }
    bool playMoves = false;
    int movePastHalf = 2, moveLength = 4;
    std::map<const Being*, int> moveAges;

    // ---- item moves by click: the click record, the selection, item
    // sounds (in `played` with category -3) and a client's requests.
    int GetItemClickState() override { return itemClickState; }
    void StoreItemClick(const ItemMoveRequest& request) override
    {
        storedClick = request;
        itemClickState = 1;
    }
    bool IsButtonLocked(const char* name) override { return lockedButtons.count(name) != 0; }
    void PlayItemSound(int slot, int type) override { played.push_back({slot, "item " + std::to_string(type), -3, 1, 0, 0}); }
    bool SelectSpell(int slot, int spell) override
    {
        trace.push_back("select spell " + std::to_string(slot) + " " + std::to_string(spell));
        return true;
    }
    bool SelectSkill(int slot, int skill) override
    {
        trace.push_back("select skill " + std::to_string(slot) + " " + std::to_string(skill));
        return true;
    }
    bool SendItemMoveRequest(uint32_t action, int mode, int selected, int place, int index, const char* area) override
    {
        trace.push_back("send item move " + std::to_string(action) + " " + std::to_string(mode) + " " +
                        std::to_string(selected) + " " + std::to_string(place) + "," + std::to_string(index) + " " +
                        area);
        return true;
    }
    int itemClickState = 0;
    ItemMoveRequest storedClick;
    std::set<std::string> lockedButtons;

    // ---- using items: the active belt slot with its spell or skill, the
    // item chosen for use, the local player's panel requests and the item
    // messages a client or server sends (all traced).
    void ActivateBeltSlot(int beltSlot) override
    {
        activeBeltSlot = beltSlot;
        trace.push_back("activate belt " + std::to_string(beltSlot));
    }
    void SetActiveBeltSpellAndSkill(int spell, int skill) override
    {
        beltSpell = spell;
        beltSkill = skill;
    }
    bool SelectItemForUse(int place, int index) override
    {
        trace.push_back("chosen for use " + std::to_string(place) + "," + std::to_string(index));
        return true;
    }
    bool RequestPanel(int kind, int32_t target) override
    {
        panels.push_back({localSlot, kind, target});
        return true;
    }
    bool SendUseItemRequest(int32_t place, int32_t index, int32_t target, int32_t x, int32_t y) override
    {
        trace.push_back("send use " + std::to_string(place) + "," + std::to_string(index) + " " +
                        std::to_string(target) + " " + std::to_string(x) + "," + std::to_string(y));
        return true;
    }
    bool SendDestroyItemRequest(int kind, int32_t place, int32_t index) override
    {
        trace.push_back("send destroy " + std::to_string(kind) + " " + std::to_string(place) + "," +
                        std::to_string(index));
        return true;
    }
    bool SendQuickWeaponsRequest(int set) override
    {
        trace.push_back("send quick weapons " + std::to_string(set));
        return true;
    }
    bool SendQuickWeapons(int slot, int set) override
    {
        trace.push_back("send quick weapons to " + std::to_string(slot) + " " + std::to_string(set));
        return true;
    }
    bool SendWorldState(int slot, int mode) override
    {
        trace.push_back("send world state " + std::to_string(slot));
        return true;
    }
    int beltSpell = 255, beltSkill = 255;
    // Item pictures are looked for (and never found: no picture is made).
    bool DataFileExists(const char* path) override
    {
        fileChecks.push_back(path);
        return false;
    }
    std::vector<std::string> fileChecks;
};

// A map object of a picture's letter (the first spec is object 1): its kind (0 door, 1 chest, 5 falling
// bridge, 6 blocker, 7 danger field, 9 barrel, 10 talking) and state.
struct ObjectSpec {
    int kind = 0;
    uint32_t state = 0;
};

class RulesFixture : public beingkit::BeingFixture {
protected:
    static constexpr int kCellWidth = 40;
    static constexpr int kCellHeight = 20;

    void SetUp() override
    {
        BeingFixture::SetUp();
        GameSRand(1);
        game.items = &db;
        engine.SetSession(&game);
        ASSERT_TRUE(engine.Init());
    }
    void TearDown() override
    {
        // Levels go first: they delete their beings, which still use the links.
        for (Level*& level : game.levels)
            level = nullptr;
        session.beings.clear();
        ownedLevels.clear();
        BeingFixture::TearDown();
    }

    // A level in the slot with a map drawn by the picture (each row a string
    // of equal length), its map objects and path sectors over the open cells.
    Level& MakeLevel(int slot, const std::vector<std::string>& picture, const std::vector<ObjectSpec>& objects = {})
    {
        auto level = std::make_unique<Level>();
        level->slot = slot;
        const int rows = static_cast<int>(picture.size());
        const int cols = rows ? static_cast<int>(picture[0].size()) : 0;
        auto* map = new Map();
        EXPECT_TRUE(map->Init(cols * kCellWidth, rows * kCellHeight, kCellWidth, kCellHeight));
        for (const ObjectSpec& spec : objects) {
            const uint32_t at = map->objects.count;
            EXPECT_TRUE(map->objects.Grow(1));
            ++map->objects.count;
            IAObj& object = map->objects.data[at];
            object.flags = static_cast<uint32_t>(spec.kind) << 2;
            object.state = spec.state;
            object.map = map;
        }
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                map->cells[r][c] = CellOf(picture[r][c]);
        level->map = map;

        SectorLayout layout(cols, rows, kCellWidth, kCellHeight);
        layout.FillFromCells([&](int c, int r) {
            LayoutCell cell;
            cell.kind = picture[r][c] == '#' ? LayoutCell::kSolid : LayoutCell::kOpen;
            return cell;
        });
        const std::string path = folder / ("level" + std::to_string(slot) + ".mps");
        level->pathSectors = new PathSectorMap();
        EXPECT_TRUE(layout.WriteFile(path) && level->pathSectors->Load(map, path.c_str()));

        Level& result = *level;
        game.levels[slot] = level.get();
        ownedLevels.push_back(std::move(level));
        return result;
    }

    static uint32_t CellOf(char c)
    {
        const uint32_t ground = 1;
        switch (c) {
        case '.': return ground | Map::kSeeThrough;
        case 'o': return ground | Map::kBlocked | Map::kCrossable | Map::kSeeThrough;
        case '~': return ground | Map::kBlocked | Map::kSeeThrough;
        case '#': return ground | Map::kBlocked;
        default: break;
        }
        if (c >= 'A' && c <= 'Z')
            return ground | Map::kBlocked | (uint32_t(c - 'A' + 1) << Map::kObjectShift);
        if (c >= 'a' && c <= 'z')
            return ground | (uint32_t(c - 'a' + 1) << Map::kObjectShift);
        return ground | Map::kBlocked;
    }

    // A being of the default character type in a level slot, its footprint
    // centred on (x, y) (20 x 10 pixels), seeing 400 px in a 60-degree half
    // angle and hearing 300 px.
    Being& AddBeing(Level& level, int index, int x, int y, uint8_t side = kNoPartyLeader)
    {
        std::unique_ptr<Being> made = Plain(index);
        Being& being = *made.release();
        auto stale = session.beings.find({being.levelSlot, index});
        if (stale != session.beings.end() && stale->second == &being)
            session.beings.erase(stale);
        being.levelSlot = level.slot;
        session.Put(being);
        level.beings[index] = &being;
        being.partyLeader = side;
        being.attribs.VisRange = 400;
        being.attribs.VisAngle = 60;
        being.attribs.HearRange = 300;
        Place(being, x, y);
        return being;
    }
    // Removes a being from its level (and from the beings' session double).
    void Remove(Level& level, int index)
    {
        session.beings.erase({level.slot, index});
        level.RemoveBeing(index);
    }
    void Place(Being& being, int x, int y) { game.frames[&being] = BeingFrame{x, y, -10, -5, 10, 5}; }
    void Face(Being& being, int direction) { game.animations[&being] = direction; }

    // A player slot controlling a being; local makes it the local player.
    void SetPlayer(int slot, Level& level, int being, bool local = true)
    {
        game.players[slot].active = 1;
        game.players[slot].levelSlot = level.slot;
        game.players[slot].beingIndex = being;
        if (Being* b = level.GetBeing(being))
            b->playerSlot = slot;
        if (local)
            game.localSlot = slot;
    }

    // Advances the game clock and runs one frame step.
    void Frame(int64_t ms)
    {
        game.gameTime += ms * 1000;
        engine.Update();
    }

    testkit::TempFolder folder{"tm_rules_", true};
    FakeRulesSession game;
    RulesEngine engine;
    std::vector<std::unique_ptr<Level>> ownedLevels;
};

} // namespace ruleskit
