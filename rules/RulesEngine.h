// The rules engine: applies the game rules to every being of every loaded
// level, and owns the AI strategies.
//
// Level slots and being indices are those of the game; targets are object
// handles (the top 4 bits the kind, the low 28 the index; -1 nothing).
#pragma once

#include <cstdint>

struct ItemRecord;
struct Rect;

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

    // The object handle under the mouse for the local player; -1 none.
    int32_t hoverHandle = -1;
};
