// What the rules engine uses of the game around it: the game session with
// its clock, levels and player slots, the user interface, the sound manager,
// the network session and the character graphics of the beings.
//
// The application hands one RulesSession to the engine (RulesEngine::
// SetSession); without one the engine's frame step does nothing and its
// queries answer the neutral value documented at each.
#pragma once

#include <cstdint>
#include <string>

class Being;
class ItemDatabase;
struct ActionRecord;
struct ItemMoveRequest;
struct ItemRecord;
struct MoveSetEntry;
class MoveSet;
class Level;
class TileGfx;
class UI;
class UIItemGfx;
class UniMoveEntry;
struct PlayerSlot;
class ProjectileTable;
class RulesPages;

// The console window the player messages go to ("consoleinfobox_sb").
class RulesConsole {
public:
    virtual ~RulesConsole() = default;
    // The number of text parts (lines) the window holds.
    virtual int GetPartCount() = 0;
    // Removes the first (oldest) part; the others move up.
    virtual void RemoveFirstPart() = 0;
    // Adds a line as a new last part in the window's default font at scale
    // 1 x 1, coloured (ARGB).
    virtual void AddLine(const char16_t* npText, uint32_t colour) = 0;
    // Scrolls smoothly until the last part shows, over the duration (game
    // clock microseconds).
    virtual void ScrollToLastPart(int64_t durationUs) = 0;
};

// Where a being's graphics stand: the graphics position and the footprint
// (base) rectangle of its graphics type, relative to that position.
struct BeingFrame {
    int x = 0, y = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The movement automaton of a being's graphics as the rules see it.
struct BeingMotion {
    int animation = -1;   // current animation index (low 3 bits the direction); -1 none
    int row = 0;          // action row of its type table the animation belongs to (1..20); 0 none
    int moveState = 0;    // 5, 6 or 7 while inside a move
    int pendingMove = -1; // the transition waiting to start; -1 or -5 none
};

// One of the game's text boxes as the hover search sees it: its window
// rectangle in menu coordinates, its kind and the handle it names (-1 none).
struct RulesTextBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    int kind = 0;
    int32_t target = -1;
};

// Cursors of the hover target (the cursor manager's animations).
enum class RulesCursor { Default, Dialogue, Fight, PickUp, Stairs, Push };

class RulesSession {
public:
    virtual ~RulesSession() = default;

    // ---- clock and session state
    // The game clock (microseconds of game time).
    virtual int64_t GetGameTime() = 0;
    virtual bool IsPaused() = 0;
    // The game state (2: running).
    virtual int GetGameState() = 0;
    // 0 single player, 1 cooperative network game, 2 deathmatch.
    virtual int GetWorldMode() = 0;
    // A network session is open, and this machine is its server.
    virtual bool IsNetworkGame() = 0;
    virtual bool IsServer() = 0;
    virtual ItemDatabase* GetItemDatabase() = 0;
    // A server or a run without a window: reports go to the log only.
    virtual bool IsHeadless() = 0;

    // ---- levels and players
    // The level of a slot 0..17; null when none is loaded there.
    virtual Level* GetLevel(int levelSlot) = 0;
    // Player slots 0..15; null for any other number.
    virtual PlayerSlot* GetPlayer(int playerSlot) = 0;
    // The local player's slot; -1 none.
    virtual int GetLocalPlayerSlot() = 0;
    // The being a player controls and its level slot; false when none.
    virtual bool GetPlayerBeing(int playerSlot, int* npLevelSlot, int* npBeing) = 0;
    // Hands the queued level events to their levels.
    virtual void DeliverLevelEvents() = 0;
    // The level's due timed events, the level-map reveal around a point and
    // the scene's step.
    virtual void ProcessLevelEvents(Level& level) = 0;
    virtual void RevealMapAround(Level& level, int x, int y) = 0;
    virtual void UpdateScene(Level& level) = 0;

    // ---- beings' graphics
    // False when the being has no graphics.
    virtual bool GetBeingFrame(Being& being, BeingFrame* npFrame) = 0;
    // The alpha byte (0..255) of the graphics' tint; 255 without graphics.
    virtual int GetBeingAlpha(Being& being) = 0;
    virtual void SetBeingAlpha(Being& being, int alpha) = 0;
    // The UniMove entry the graphics play in place of their own move; null
    // when they play their own moves (or have no graphics).
    virtual const UniMoveEntry* GetBeingUniMoveEntry(Being& being) { return nullptr; }
    // The movement automaton's state; false without graphics. By default
    // only the animation is known.
    virtual bool GetBeingMotion(Being& being, BeingMotion* npMotion)
    {
        npMotion->animation = GetBeingAnimation(being);
        return npMotion->animation >= 0;
    }
    // The graphics' base position now, or where the current move ends.
    virtual bool GetBeingBasePos(Being& being, bool atMoveEnd, int* npX, int* npY)
    {
        BeingFrame frame;
        if (!GetBeingFrame(being, &frame))
            return false;
        *npX = frame.x;
        *npY = frame.y;
        return true;
    }
    // Runs a copy of the graphics' automaton: input -6 first when fromIdle,
    // then the input, then -2 when realign, then `advances` times the next
    // transition followed by the input again; gives the copy's target
    // position. False without graphics.
    virtual bool PreviewBeingInput(Being& being, int input, bool fromIdle, bool realign, int advances, int* npX,
                                   int* npY)
    {
        return false;
    }
    // The walk step of the graphics type in a direction (0..7).
    virtual bool GetBeingStepOffset(Being& being, int direction, int* npDx, int* npDy) { return false; }
    // Whether the graphics type has the action row (1..20).
    virtual bool HasActionRow(Being& being, int row) { return true; }
    // Sends an input to the graphics' automaton with a step offset and the
    // action record it carries (null none).
    virtual void SendBeingInput(Being& being, int input, int dx, int dy, ActionRecord* npRecord) {}
    // Plays an entry of a move set on the graphics (its UniMove in the
    // current direction) with a step offset and the action record.
    virtual void PlayMoveEntry(Being& being, const MoveSetEntry& entry, int dx, int dy, ActionRecord* npRecord) {}
    // The move set of a spell or seal cast by the being, acquired from the
    // moves database; null with *npError 1 when the type has no action for
    // it, 2 when its moves cannot be prepared. Released with ReleaseSpellMoves.
    virtual MoveSet* AcquireSpellMoves(Being& being, uint8_t spell, const ItemRecord* npSeal, int* npError)
    {
        *npError = 1;
        return nullptr;
    }
    virtual void ReleaseSpellMoves(MoveSet* npSet) {}
    // A network client's action request for its being, sent to the server
    // (kind, move, step offset or target point, and the run flags).
    virtual void SendMoveRequest(int kind, int move, int x, int y, uint8_t flags) {}
    // Moves the graphics to a level position (slot 19 of the graphics).
    virtual void MoveBeingGraphics(Being& being, int x, int y) {}
    // Advances the graphics once so that a new move begins in this frame.
    virtual void AdvanceBeingGraphics(Being& being) {}
    // The level plug-in's object hook; nothing when the level has none.
    virtual void CallObjectHook(Level& level, uint32_t code) {}
    // Makes the graphics of a ground item of the level, and shows its name
    // over it (a text box of kind 2).
    virtual void CreateGroundItemGfx(Level& level, int item) {}
    virtual void ShowGroundItemLabel(Level& level, int item) {}
    // A falling number over a handle (a being or 0x10000000 + map object).
    virtual void ShowFloatingNumber(Level& level, int32_t handle, int value) {}
    // Whether the graphics play the death action (its animation index with
    // the direction bits cleared is the first move of the death row).
    virtual bool IsPlayingDeath(Being& being) = 0;
    // The current animation index (low 3 bits the direction); -1 none.
    virtual int GetBeingAnimation(Being& being) = 0;

    // ---- user interface
    virtual bool IsComponentActive(const char* npComponent) = 0;
    // Shows the cursor manager's default cursor.
    virtual void SetDefaultCursor() = 0;
    // The named console window; null when there is none.
    virtual RulesConsole* FindConsole(const char* npName) = 0;
    // The localized text of an id (reporting a missing one when asked); null
    // when missing.
    virtual const char16_t* GetLocalizedText(const char* npId, bool report) = 0;
    // Refreshes the highlight tint of every map object of the level except object 0.
    virtual void UpdateMapObjectHighlights(Level& level) = 0;

    // ---- the hover target
    // The local player's mouse mode.
    virtual int GetMouseMode() = 0;
    virtual bool IsCtrlDown() = 0;
    // The mouse in level coordinates; *npCovered is set when it lies over
    // the HUD page.
    virtual void GetMouseInLevel(int* npX, int* npY, bool* npCovered) = 0;
    // A modal interface page is up.
    virtual bool IsModalPageShown() = 0;
    // A level point relative to the view origin in menu coordinates.
    virtual void LevelToMenu(int* npX, int* npY) = 0;
    // The game's text boxes in order; false past the last.
    virtual bool GetTextBox(int index, RulesTextBox* npBox) = 0;
    virtual void SetCursor(RulesCursor cursor) = 0;
    // Game::UpdateMouseCursor(true, true): true when a mode cursor was set.
    virtual bool UpdateModeCursor() = 0;
    // Whether a shown interactive of the level's scene carries the name,
    // and whether the scene node is shown with its first flag bit set.
    virtual bool IsInteractiveShown(Level& level, const char* npName) = 0;
    virtual bool IsNodeActive(Level& level, TileGfx* npNode) = 0;
    // Whether (x, y) lies in the bounding rectangle of the being's graphics.
    virtual bool IsInBeingBounds(Being& being, int x, int y) = 0;

    // ---- sound and network
    virtual void PlaySoundFile(const char* npName, int volumeCategory, double gain, double dx, double dy) = 0;
    virtual void SendConsoleText(int playerSlot, int colourKind, const char16_t* npText) = 0;
    virtual void SendPlaySound(int playerSlot, const char* npName, double gain, double dx, double dy) = 0;
    virtual void SendPartyCommand(int command, int32_t target) = 0;
    // Tells the developer tool that the being has no path any more.
    virtual void SendEmptyPath(int levelSlot, int being) = 0;

    // ---- the being step's view of the graphics
    // Whether the graphics' current move has passed its middle frame.
    virtual bool IsBeingPastHalf(Being& being) { return false; }
    // The action record handed back by the move being played; null none.
    virtual ActionRecord* GetBeingAction(Being& being) { return nullptr; }
    // Sets the automaton's last input (-2: realign) without starting anything.
    virtual void SetBeingLastInput(Being& being, int input) {}
    // ---- what the behaviour state handlers use of the game
    // The local player's mouse mode becomes the mode (0 normal, 2 an item
    // held, 22 stealing ...); with testOnly only whether that is possible.
    virtual bool SetMouseMode(int mode, bool testOnly) { return true; }
    // Puts the item on the player's cursor (null: clears it).
    virtual void SetHeldItem(int playerSlot, const ItemRecord* npItem) {}
    // Opens a player's interaction panel (0 none, 1 a chest still opening,
    // 2 a chest, ...) on the target.
    virtual bool SetPlayerPanel(int playerSlot, int kind, int32_t target, int parameter) { return false; }
    // The view rectangle of the level's scene; false without one.
    virtual bool GetViewRect(Level& level, int* npLeft, int* npTop, int* npRight, int* npBottom) { return false; }
    // Whether the graphics of a map object stand still; when not they are
    // asked to report the end of their animation.
    virtual bool IsObjectGfxStill(Level& level, int object) { return true; }
    virtual void NotifyObjectGfxEnd(Level& level, int object) {}
    // Sets a variable of the being's dialogue; false without a dialogue.
    virtual bool SetDialogueVariable(Being& being, const char* npName, int value) { return false; }
    // ---- items in places, containers and on the ground
    // The game's active belt slot (-1 none), and switching it off.
    virtual int GetActiveBeltSlot() { return -1; }
    virtual void DeactivateBeltSlot() {}
    // A new item picture of an image file; null when it cannot be made.
    virtual UIItemGfx* CreateItemGfx(const char* npPath) { return nullptr; }
    // Puts a picture into an item area of a panel (cells: left, top, right
    // and bottom cell of a grid area, null for a slot area); the area owns
    // it then. On failure the picture is deleted and the answer is false.
    virtual bool PutItemIntoArea(const char* npPanel, const char* npArea, UIItemGfx* npPicture,
                                 const int* npCells)
    {
        DeleteItemGfx(npPicture);
        return false;
    }
    // Takes the picture at the cells (null: the slot area's picture) out of
    // the area and deletes it.
    virtual void RemoveItemFromArea(const char* npPanel, const char* npArea, const int* npCells) {}
    virtual void DeleteItemGfx(UIItemGfx* npPicture) {}
    // The notes and quests of the book that depend on what the being holds.
    virtual void CheckNoteConditions(Being& being) {}
    // Closes text box index of the game, or makes it name another target.
    virtual void RemoveTextBox(int index) {}
    virtual void SetTextBoxTarget(int index, int32_t target) {}
    // A ground item leaves the list and the last one takes its place: the
    // boxes that follow the item (its handle `removed`) close, those that
    // follow the moved one (handle `moved`) name its new place, `removed`.
    // A game with many boxes answers without walking them for each item.
    virtual void RetargetGroundItemTextBoxes(int32_t removed, int32_t moved)
    {
        int boxes = 0;
        RulesTextBox box;
        while (GetTextBox(boxes, &box))
            ++boxes;
        for (int i = boxes - 1; i >= 0; --i) {
            if (!GetTextBox(i, &box) || box.target == -1)
                continue;
            if (box.target == removed)
                RemoveTextBox(i);
            else if (box.target == moved)
                SetTextBoxTarget(i, removed);
        }
    }
    // Tells a remote player's client what its belt slot now holds (kind 2 a
    // spell, 3 a skill, with its number).
    virtual void SendBeltSlot(int playerSlot, int beltSlot, int kind, int number) {}
    // ---- using items, seals, the belt, quick weapons and the stats page
    // Makes the belt slot the game's active one (its picture in the active
    // look), and sets the active belt spell and skill (255 none).
    virtual void ActivateBeltSlot(int beltSlot) {}
    virtual void SetActiveBeltSpellAndSkill(int spell, int skill) {}
    // Remembers an item of the local player to be used on a target (a seal).
    virtual bool SelectItemForUse(int place, int index) { return false; }
    // Opens (kind 2 chest, 3 dialogue, 4 shop) or closes (0) the local
    // player's panel; false when refused.
    virtual bool RequestPanel(int kind, int32_t target) { return false; }
    // The user interface; null without one.
    virtual UI* GetUI() { return nullptr; }
    // The local player's class: 0 priest, 1 paladin, 2 thief.
    virtual int GetPlayerClass() { return 0; }
    // Whether the quest of the journal has been completed.
    virtual bool IsQuestCompleted(const char* npQuest) { return false; }
    // Network messages of item use (24), destroying (27) and the quick-weapon
    // sets (20 both ways: a client's request, the set the server chose for a
    // remote player), and the world state after a set change; false when not
    // sent.
    virtual bool SendUseItemRequest(int32_t place, int32_t index, int32_t target, int32_t x, int32_t y)
    {
        return false;
    }
    virtual bool SendDestroyItemRequest(int kind, int32_t place, int32_t index) { return false; }
    virtual bool SendQuickWeaponsRequest(int set) { return false; }
    virtual bool SendQuickWeapons(int playerSlot, int set) { return false; }
    virtual bool SendWorldState(int playerSlot, int mode) { return false; }
    // ---- item moves by click
    // The game's click record of the item areas: its state (1 while a single
    // click on an item waits out the double-click time, 3 a spell-book
    // click), and storing a single click (area name, flags, place and
    // index), which sets the state to 1; the game's input step runs it 250 ms
    // after the last click.
    virtual int GetItemClickState() { return 0; }
    virtual void StoreItemClick(const ItemMoveRequest& request) {}
    // Whether the named button shows its "lock" state.
    virtual bool IsButtonLocked(const char* npButton) { return false; }
    // The put-away sound of an item type for a player.
    virtual void PlayItemSound(int playerSlot, int itemType) {}
    // Makes the spell (skill) the player's selected one, on the cursor.
    virtual bool SelectSpell(int playerSlot, int spell) { return false; }
    virtual bool SelectSkill(int playerSlot, int skill) { return false; }
    // A network client's item move, sent to the server: the action word
    // (input flags OR 7), the mouse mode, the selected spell or skill, the
    // place, the index and the item area's name. False when not sent.
    virtual bool SendItemMoveRequest(uint32_t action, int mouseMode, int selected, int place, int index,
                                     const char* npArea)
    {
        return false;
    }
    // ---- a network client's requests to the server and the server's
    // notices to a remote player's client; nothing without a network game
    // of that role.
    // An action request: kind 0..7 with its input flags, the mouse mode,
    // three values and, for item moves, the item area's name (null none).
    // False when not sent.
    virtual bool SendActionRequest(int kind, uint32_t flags, int mouseMode, int32_t a, int32_t b, int32_t c,
                                   const char* npText)
    {
        return false;
    }
    virtual bool SendSpendPointsRequest(int32_t attribute, int32_t skill, int32_t amount) { return false; }
    virtual void SendConfirmPointsRequest() {}
    // A remote player's conversation: started with a partner, its answer
    // list (id, then count answer ids and texts, of which visible show),
    // ended.
    virtual void SendDialogueStarted(int playerSlot, int32_t partner) {}
    virtual void SendDialogueAnswers(int playerSlot, int listId, const uint8_t* npIds, const char16_t* const* npTexts,
                                     int count, int visible)
    {
    }
    virtual void SendDialogueEnded(int playerSlot) {}
    // ---- spells and missiles
    // Stores a pending level change (from a level slot and map object -1
    // none to a level name and point, facing 0..7, for a being); armed at
    // once when asked.
    virtual bool RequestLevelChange(int fromLevelSlot, int object, const char* npLevel, int x, int y, int facing,
                                    int being, bool armNow, bool flag, const char* npVideo)
    {
        return false;
    }
    // Shows or withdraws the marker of a player character's holy ground.
    virtual void SetHolyGroundMarker(Being& being, bool on) {}
    // Queues a level event for the named level: its kind and int32 values.
    virtual bool QueueLevelEvent(const char* npLevel, int kind, const int32_t* npValues, int count) { return false; }
    // The current frame of the being's graphics' animation; -1 none.
    virtual int GetBeingAnimationFrame(Being& being) { return -1; }
    // A server tells a player that a projectile of the level is gone.
    virtual void SendProjectileRemoved(int playerSlot, int levelSlot, uint64_t serial) {}

    // ---- death, casting, potions and traps
    // Runs an event ("KILLED", "PKILLED", "NPKILLED") of the being's dialogue script.
    virtual void RunDialogueEvent(Being& being, const char* npEvent) {}
    // The rectangle of the last frame of the being's death animation in a
    // direction (0..7), relative to its graphics position; false when none.
    virtual bool GetDeathRect(Being& being, int direction, int* npLeft, int* npTop, int* npRight, int* npBottom)
    {
        return false;
    }
    // The game's player services: whether the mouse mode may be left, the
    // being a player controls, a sound for one player.
    virtual bool IsMouseModeInterruptible() { return true; }
    virtual void SetPlayerBeing(int playerSlot, int being) {}
    virtual void PlayPlayerSound(int playerSlot, const char* npSound, bool force) {}
    // Network requests of a client: a cast (the spell, 254 a readied seal)
    // and a shot; false when they could not be sent.
    virtual bool SendCastRequest(int being, int spell, int32_t target, int x, int y) { return false; }
    virtual bool SendShootRequest(int being, int32_t target, int x, int y) { return false; }
    // Sends a command to the scene interactive of that name; false when none.
    virtual bool CommandInteractive(Level& level, const char* npName, int command) { return false; }
    // Plays a sound file once at a level point; false when it does not load.
    virtual bool PlayWaveAt(const char* npName, int volumeCategory, int x, int y) { return false; }
    // The launch tables of the characters' projectiles; null when none.
    virtual ProjectileTable* GetProjectileTable() { return nullptr; }
    // The action record the being's graphics play (by default asked of
    // them), and the frame of the current animation; null and -1 without
    // graphics.
    virtual ActionRecord* GetCurrentAction(Being& being);
    // The diagonal of the being's graphics type box; 0 without graphics.
    virtual double GetBeingTypeDiagonal(Being& being) { return 0.0; }
    // The file title of the being's graphics type file; empty when none.
    virtual std::string GetBeingTypeFileTitle(Being& being) { return {}; }
    // The character builder's part path of a layer ("base_char", an
    // equipment layer) with a part number; empty when none.
    virtual std::string GetLayerPartPath(Being& being, const char* npLayer, int part) { return {}; }
    // A floating text over a handle (as ShowFloatingNumber), the localized
    // text of the id.
    virtual void ShowFloatingText(Level& level, int32_t handle, const char* npTextId) {}

    // ---- fame, scripts and the start switches
    // The fame the game has reached.
    virtual int GetFame() { return 0; }
    // The start configuration's invincible switch: the beings players control
    // take no damage.
    virtual bool IsInvincibleMode() { return false; }
    // Runs statements in the script context bound to a level, a player being
    // and a partner being (-1: none), without variables.
    virtual void RunScript(int levelSlot, int player, int partner, const char16_t* npStatements) {}

    // ---- books, journal, panels and the item-info box
    // The interface side of the pages; null when there is none.
    virtual RulesPages* GetPages() { return nullptr; }
    // Whether a data file exists (in the mounted archives or beside them).
    virtual bool DataFileExists(const char* npPath);
};
