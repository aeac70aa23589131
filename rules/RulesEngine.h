// The rules engine: applies the game rules to every being of every loaded
// level, and owns the AI strategies.
//
// Level slots and being indices are those of the game; targets are object
// handles (the top 4 bits the kind, the low 28 the index; -1 nothing).
#pragma once

#include <cstdint>

class UIItemGfx;
struct ItemRecord;
struct Rect;

// A drop of the held item on a container cell, with the action of the mouse
// mode. A click that asks for it is stored and carried out 250 ms later.
struct ItemMoveRequest {
    int32_t levelSlot = -1;
    int32_t playerSlot = -1;
    uint8_t mouseMode = 0;
    uint32_t targetArea = 0; // the item area (its object token)
    int32_t cellX = 0;
    int32_t cellY = 0;
    uint32_t inputFlags = 0;
    bool useStoredTarget = false;
};

class RulesEngine {
public:
    // A 64-bit time that never comes (low word -1, high word INT_MAX).
    static constexpr int64_t kNeverExpires = 0x7FFFFFFFFFFFFFFFLL;

    RulesEngine() = default;
    ~RulesEngine() = default;
    RulesEngine(const RulesEngine&) = delete;
    RulesEngine& operator=(const RulesEngine&) = delete;

    // Creates the six AI strategies; false when one could not be made.
    bool Init();

    // The rules step of one frame for every being.
    void Update();
    // Moves beings that overlap others to the nearest free places, the given
    // being first.
    void ResolveBeingOverlaps(int levelSlot, int being, bool clearOnly);
    // -1 when nothing blocks the being's rectangle (null: its own) at (x, y),
    // else the blocking map object or being.
    int FindObstacle(int levelSlot, int being, const Rect* rect, int x, int y, int flags, int ignore);
    // Moves the being's graphics to (x, y).
    void SetBeingPosition(int levelSlot, int being, int x, int y, bool onlyIfFree, bool stayHere);
    // Puts an item on the ground (container -1) or into a container.
    void AddGroundItem(int levelSlot, int x, int y, int container, const ItemRecord& item, int value,
                       int64_t expiry, int value2, bool flag);
    // Ends the being's conversation with its partner.
    void EndConversation(int levelSlot, int being, int32_t partner);
    // Finds what lies under the mouse for the local player (x -1: the mouse position).
    void UpdateHoverTarget(int x, int y, int a, bool force, int b);
    // Per-level refreshes when the local player's level changes.
    void ResetLevelState();
    void UpdateAreaOverlays();
    // Brings a player up to date with an area polygon and a trap state.
    void SendPolyArea(int levelSlot, int area, int playerSlot);
    void SendAreaState(int levelSlot, int trap, int playerSlot);
    // On a server, queues an item change for the players of the level:
    // kind 2 clears a held item or chosen spell, 4 brings a ground item
    // (value a) up to date, 6 sets a held item.
    void QueueItemChange(int levelSlot, int playerSlot, int kind, int a, int b, int c, int d,
                         const ItemRecord* npItem, int e, int f, int g, int skipPlayer);
    // Shows a localized text to a player as a console line.
    void MessageToPlayer(int playerSlot, int colourKind, const char* npTextId);
    // Appends a line to a player's console box in the colour of the kind.
    void ShowConsoleMessage(int playerSlot, int colourKind, const char16_t* npText);
    // Sets the state ("normal", "lock", ...) of a named interface object.
    void SetButtonState(const char* npObjectName, const char* npState, int flags, bool skipIfSame);
    // Fills the titles of the menu pages and the version text.
    void SetMenuTexts();

    // ---- the player's interaction
    // The local player's click on the world or a panel (level coordinates,
    // the input event code with its flags).
    void HandleMouseClick(int levelSlot, int playerSlot, int x, int y, uint32_t code);
    void HandleItemMove(ItemMoveRequest request);
    void SetHighlightedObject(int levelSlot, int playerSlot, int32_t object, int colour);
    // Marks an unidentified item identified when the being's skill allows;
    // true when it did.
    bool AutoIdentify(int levelSlot, int being, ItemRecord& item);
    // A new item picture of the item's icon; null when none.
    UIItemGfx* LoadItemIcon(const ItemRecord& item, bool active);
    // The icon name of a spell (0..69); null for another number.
    const char* GetSpellIconName(int spell);
    // The being's opinion of the local player.
    int GetPopularity(int levelSlot, int being);
    void RestockTrader(int levelSlot, int being);
    // Places: a bag cell (place x, index y), -1 equipment, -2 extra
    // records, -3 the belt. TakeItem tells whether an item is there and,
    // unless lookOnly, removes it.
    bool TakeItem(int levelSlot, int being, int place, int index, ItemRecord* npOut, bool lookOnly);
    void PlaceItem(int levelSlot, int being, int place, int index, const ItemRecord& item);
    // Shows the named "_uic" panel with its sounds.
    void ShowPanel(const char* npPanel);
    void ShowChestItem(int levelSlot, int storedItem);
    void ShowItemInSlot(int levelSlot, int being, const ItemRecord& item, int place, int index, bool shop);
    void ShowBeltSpellIcon(int levelSlot, int being, int beltSlot, bool active);
    void ShowBeltSkillIcon(int levelSlot, int being, int beltSlot, bool active);
    void ClearBeltSlot(int playerSlot, int beltSlot);
    bool AssignSpellToBelt(int playerSlot, int beltSlot, int spell, bool active);
    bool AssignSkillToBelt(int playerSlot, int beltSlot, int skill, bool active);
    void UseBeltSlot(int playerSlot, int beltSlot, bool flag);
    void ShowCurrentBasePanel();
    void ToggleInventoryPanel(bool close);
    bool SelectQuickWeapons(int playerSlot, int set, int flags);
    void ShowQuestBookPage(int entry, int backwards);
    void ShowNoteBookPage(int entry, int backwards);
    void ShowProofBookPage(int entry, int backwards);
    void ShowSkillBookPage();
    void ShowSpellBookPage(int school);
    void ConfirmPointSpending(int playerSlot);
    // 0 charge, 1 hold weapons, 2 stay here, 3 attack the target.
    void IssuePartyCommand(int command, int32_t target, int playerSlot);
    void SetBeingState(int levelSlot, int being, int state);
    // Starts an action of a being (kinds 0 to 7: a step in that direction).
    void SetAction(int levelSlot, int being, int kind, int a, int b, int c, int d, int e);
    // Whether the player's trade with the being is open (its dialogue ended
    // with the trade command), and whether the player's being has just
    // opened the chest of that container id.
    bool IsTradeOpen(int levelSlot, int playerSlot, int being);
    bool IsChestOpenedBy(int levelSlot, int playerSlot, int32_t container);

    // ---- beings moved, hurt and killed by the game session
    // Gives the being the patrol strategy with the single point (x, y) (the
    // local player's position when negative).
    void SetSinglePatrolPoint(int levelSlot, int being, int x, int y);
    // Applies damage (attacker -1: none); amount -1000000 with type 0 and
    // flags 2 kills.
    void DamageBeing(int levelSlot, int being, int attacker, int amount, int type, int flags);
    // The death of a being (killer -1: none); false when it did not die.
    bool KillBeing(int levelSlot, int being, int killer);
    // Plans a path to the point or the target being (-1: none) and stores it
    // as the being's path; true when one exists.
    bool PlanPath(int levelSlot, int being, int target, int x, int y);
    // Refreshes what the beings perceive.
    void UpdatePerception(bool force);

    // The object handle under the mouse for the local player; -1 none.
    int32_t hoverHandle = -1;
};
