// What the game session asks of the managers around the game: the user
// interface (with the small text windows of tooltips, labels and floating
// numbers, and the automap), the rules engine, the network session, the
// sound manager, the game scripts and the level scene's view.
//
// The game holds one GameServices for its whole life; the default one passes
// every call on to the application's managers (a missing manager answers the
// neutral value given with each call). Level slots and being indices are the
// game's; targets are object handles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/device/SpriteDraw.h"

class DialogWindow;
class LevelGfx;
class Movable;
class UIItemGfx;
struct ItemMoveRequest;
struct ItemRecord;

class GameServices {
public:
    virtual ~GameServices() = default;

    // ---- the user interface (positions in 1024 x 768 interface coordinates)
    virtual void MouseMoved(int previousX, int previousY, int x, int y) = 0;
    virtual void MouseLeftClicked(int x, int y) = 0;
    virtual void MouseLeftButtonReleased(int x, int y) = 0;
    // True when the named "_uic" panel and its parents are shown.
    virtual bool IsComponentActive(const char* npPanel) = 0;
    // The state word ("normal", "lock", ...) of a named object; null when none.
    virtual const char* GetButtonState(const char* npObject) = 0;
    virtual void SetButtonStateByName(const char* npObject, const char* npState, int flags, bool skipIfSame) = 0;
    // The same for a button of the new-game screen, found on that screen even
    // while another page (a question box over it) takes the input.
    virtual const char* GetNewGameButtonState(const char* npObject) = 0;
    virtual void SetNewGameButtonState(const char* npObject, const char* npState) = 0;
    // Scrolls a text window (named by a "_sb" or "_dw" part) by pages
    // (negative: up); false when there is no such window.
    virtual bool ScrollTextWindow(const char* npWindow, int pages) = 0;
    // The rectangle of a text window; false when there is none.
    virtual bool GetTextWindowRect(const char* npWindow, Rect* npRect) = 0;
    // Replaces the text of a window by one line in its own font; false when
    // there is no such window.
    virtual bool SetTextWindowLine(const char* npWindow, const char16_t* npText) = 0;
    // Shows one of the cursor animations (UICursors::Cursor).
    virtual void SetCursor(int cursor) = 0;
    // Item pictures.
    virtual UIItemGfx* CreateItemGfx(const char* npPath) = 0;
    virtual void SetItemCursor(UIItemGfx* npPicture) = 0;
    virtual void DeleteItemGfx(UIItemGfx* npPicture) = 0;
    virtual UIItemGfx* TakeItemFromArea(const char* npPanel, const char* npArea) = 0;
    // Deletes the item pictures of a component of the interface page.
    virtual void ClearItemArea(const char* npComponent) = 0;
    virtual void ClearChestItemAreas() = 0;
    virtual void ClearShopItemAreas() = 0;
    // The number of usable bags (0 to 4): their tabs are enabled and selected again.
    virtual void SetBagCount(int count) = 0;
    virtual void UpdateMoneyCounters(int amount) = 0;

    // ---- the interface's small text windows
    // A new text window of one text part, kept inside the interface page;
    // null when none can be made.
    virtual DialogWindow* CreateTextBox(int x, int y, const char16_t* npText, const char16_t* npFont, float scaleX,
                                        float scaleY, int layoutA, int layoutB, int layoutC, int layoutD,
                                        int maxWidth, bool layoutFlag, uint32_t background) = 0;
    // The text window is drawn under the interface page (a label of the world).
    virtual void PutTextBoxBelowPage(DialogWindow* npWindow) = 0;
    // Takes the window out of the interface's window list and deletes it.
    virtual void DeleteWindow(DialogWindow* npWindow) = 0;
    // The window rectangle; an empty rectangle for a null window.
    virtual Rect GetWindowRect(DialogWindow* npWindow) = 0;
    virtual void MoveWindowBy(DialogWindow* npWindow, int dx, int dy) = 0;
    // Widens the window rectangle and the client rectangle by the amounts
    // on both sides.
    virtual void WidenWindow(DialogWindow* npWindow, int windowMargin, int clientMargin) = 0;
    // The colour of a text part and its current colour.
    virtual void SetTextColour(DialogWindow* npWindow, int part, uint32_t argb) = 0;
    virtual uint32_t GetTextColour(DialogWindow* npWindow, int part) = 0;
    virtual void RemoveTextPart(DialogWindow* npWindow, int part) = 0;
    virtual void AddTextPart(DialogWindow* npWindow, const char16_t* npText, int layoutA, int layoutB,
                             int layoutC, int layoutD, float scaleX, float scaleY) = 0;

    // ---- what is under the mouse
    // The size of the current menu page; false when no menu page is shown.
    virtual bool GetMenuPageSize(int* npWidth, int* npHeight) = 0;
    // The named object is under the point.
    virtual bool HitTestObject(const char* npObject, int x, int y) = 0;
    // The rectangles the HUD draws over the level (screen coordinates);
    // none when there is no HUD.
    virtual void GetHudRects(std::vector<Rect>* npOut) { (void)npOut; }
    // The shown item area under the point: its name and the cell; false
    // when there is none.
    virtual bool GetItemAreaTarget(int x, int y, std::string* npArea, int* npColumn, int* npRow) = 0;
    // The name of the row of a list window under the point; false when none.
    virtual bool GetListRowUnderPoint(const char* npList, int x, int y, std::string* npRow) = 0;
    // The party portrait of a being is under the point.
    virtual bool IsPortraitUnderPoint(int levelSlot, int being, int x, int y) = 0;

    // ---- the automap
    // Loads the map picture of a level; false when it cannot be loaded.
    virtual bool LoadMap(const char* npPath) = 0;
    // The loaded map scene; null without one.
    virtual LevelGfx* GetMapScene() = 0;
    // The mask texture of columns x rows cells.
    virtual void CreateMask(int columns, int rows) = 0;
    // Locks the 16-bit mask texels; false when there is no mask or it cannot
    // be locked.
    virtual bool LockMask(uint8_t** npTexels, int* npPitch) = 0;
    virtual void UnlockMask() = 0;
    // Where the mask lies on the map (its corner points).
    virtual void SetMaskBounds(const Rect& bounds) = 0;
    // Markers on the map page: added ones belong to the page until removed.
    virtual void AddMarker(Movable* npMarker) = 0;
    virtual void RemoveMarker(Movable* npMarker) = 0;

    // ---- the rules engine
    // The rules engine's game time in milliseconds.
    virtual int64_t GetRulesTime() = 0;
    // Whether the first being is hostile to the second.
    virtual bool IsHostile(int levelSlot, int being, int other) = 0;
    // The weapon the being fights with (null: none) and the combat values
    // with it.
    virtual const ItemRecord* GetWeapon(int levelSlot, int being) = 0;
    virtual int GetAttackRating(int levelSlot, int being, const ItemRecord* npWeapon) = 0;
    virtual int GetArmourRating(int levelSlot, int being) = 0;
    virtual int GetMinDamage(int levelSlot, int being, const ItemRecord* npWeapon) = 0;
    virtual int GetMaxDamage(int levelSlot, int being, const ItemRecord* npWeapon) = 0;
    // Shop prices: an item bought from (buying) or sold to a trader with the
    // trader's popularity value; the repair price; what identifying costs;
    // 0 when a trader takes the item, else what stops it.
    virtual int GetItemPrice(int playerSlot, const ItemRecord& item, int popularity, bool buying) = 0;
    virtual int GetRepairPrice(int playerSlot, const ItemRecord& item, int popularity) = 0;
    virtual int GetIdentifyPrice(int playerSlot, int popularity) = 0;
    virtual int GetSellBlocker(const ItemRecord& item) = 0;
    // The stored item of a chest covering a cell of the chest pages; false
    // when there is none.
    virtual bool GetChestItemAt(int levelSlot, int container, int column, int row, ItemRecord* npOut) = 0;
    virtual void SetButtonState(const char* npObject, const char* npState, int flags, bool skipIfSame) = 0;
    // Finds the hover target again at the mouse position.
    virtual void UpdateHoverTarget() = 0;
    // The object handle under the mouse; -1 none.
    virtual int32_t GetHoverHandle() = 0;
    // Queues an item change of a player for its clients (kind 2 clear, 6 set
    // a held item).
    virtual void QueueItemChange(int levelSlot, int playerSlot, int kind, const ItemRecord* npItem) = 0;
    virtual bool AutoIdentify(int levelSlot, int being, ItemRecord& item) = 0;
    virtual UIItemGfx* LoadItemIcon(const ItemRecord& item, bool active) = 0;
    // The icon name of a spell; null when none.
    virtual const char* GetSpellIconName(int spell) = 0;
    virtual int GetPopularity(int levelSlot, int being) = 0;
    virtual void RestockTrader(int levelSlot, int being) = 0;
    virtual bool TakeItem(int levelSlot, int being, int place, int index, ItemRecord* npOut, bool lookOnly) = 0;
    virtual void PlaceItem(int levelSlot, int being, int place, int index, const ItemRecord& item) = 0;
    virtual void ShowPanel(const char* npPanel) = 0;
    virtual void ShowChestItem(int levelSlot, int storedItem) = 0;
    virtual void ShowItemInSlot(int levelSlot, int being, const ItemRecord& item, int place, int index,
                                bool shop) = 0;
    virtual void ShowBeltSpellIcon(int levelSlot, int being, int beltSlot, bool active) = 0;
    virtual void ShowBeltSkillIcon(int levelSlot, int being, int beltSlot, bool active) = 0;
    virtual void ClearBeltSlot(int playerSlot, int beltSlot) = 0;
    virtual void AssignSpellToBelt(int playerSlot, int beltSlot, int spell, bool active) = 0;
    virtual void AssignSkillToBelt(int playerSlot, int beltSlot, int skill, bool active) = 0;
    virtual void UseBeltSlot(int playerSlot, int beltSlot) = 0;
    virtual void HandleMouseClick(int levelSlot, int playerSlot, int x, int y, uint32_t code) = 0;
    virtual void HandleItemMove(const ItemMoveRequest& request) = 0;
    virtual void SetHighlightedObject(int levelSlot, int playerSlot, int32_t object) = 0;
    virtual void ShowCurrentBasePanel() = 0;
    virtual void ToggleInventoryPanel(bool close) = 0;
    virtual bool SelectQuickWeapons(int playerSlot, int set) = 0;
    virtual void ShowQuestBookPage() = 0;
    virtual void ShowNoteBookPage() = 0;
    virtual void ShowProofBookPage() = 0;
    virtual void ShowSkillBookPage() = 0;
    virtual void ShowSpellBookPage(int school) = 0;
    virtual void ConfirmPointSpending(int playerSlot) = 0;
    // A journal book's pages (0 quests, 1 notes, 2 proofs) from the entry
    // (-1 the last pages), backwards or forwards.
    virtual void ShowJournalPage(int book, int entry, int backwards) = 0;
    // Spends (amount 1) or takes back (-1) a point of an attribute (skill
    // -1) or of a skill (attribute -1).
    virtual bool SpendPoints(int playerSlot, int attribute, int skill, int amount) = 0;
    virtual bool DestroyItem(int playerSlot, int sourceKind, int place, int index, bool checkOnly) = 0;
    // The item the item-info box shows (false: none, or no longer where it lay).
    virtual bool GetItemInfoItem(int* npSourceKind, int* npPlace, int* npIndex) = 0;
    // The id of the first or last line of the book pages shown (-1 none).
    virtual int GetShownBookEntry(bool first) = 0;
    // Asks a music track slot for a file (empty: stop).
    virtual void PlayTrack(int slot, const char* npName, int category, int repeatPauseMs, int fadeMs) = 0;
    virtual void MessageToPlayer(int playerSlot, int colourKind, const char* npTextId) = 0;
    virtual void ShowConsoleMessage(int playerSlot, int colourKind, const char16_t* npText) = 0;
    virtual void IssuePartyCommand(int command, int32_t target, int playerSlot) = 0;
    virtual void SetBeingState(int levelSlot, int being, int state) = 0;
    // One walking step of the being in the direction 0 to 7.
    virtual void StepInDirection(int levelSlot, int being, int direction) = 0;
    // Beings moved, hurt and killed by the game session.
    // Starts an action of the being (-2: ends the current one).
    virtual void SetAction(int levelSlot, int being, int kind) = 0;
    virtual void SetBeingPosition(int levelSlot, int being, int x, int y, bool onlyIfFree, bool stayHere) = 0;
    virtual void ResolveBeingOverlaps(int levelSlot, int being, bool clearOnly) = 0;
    virtual void SetSinglePatrolPoint(int levelSlot, int being, int x, int y) = 0;
    virtual void DamageBeing(int levelSlot, int being, int attacker, int amount, int type, int flags) = 0;
    virtual bool KillBeing(int levelSlot, int being, int killer) = 0;
    virtual bool PlanPath(int levelSlot, int being, int target, int x, int y) = 0;
    virtual void UpdatePerception(bool force) = 0;

    // ---- the network session
    virtual void SendPlaySound(int playerSlot, const char* npSound) = 0;
    virtual bool SendPlayerPanel(int playerSlot, int kind, int32_t target, int32_t param) = 0;
    virtual bool SendPanelRequest(int kind, int32_t target) = 0;
    // Tells a player's client to change to the level (message 3).
    virtual bool SendLevelChange(int playerSlot, const char* npLevelName) = 0;
    // A server has a player's client open its world map.
    virtual bool SendWorldMap(int playerSlot) = 0;
    // A client asks to travel to the level its player picked on the world map.
    virtual bool SendMapTravelRequest(const char* npLevelName) = 0;
    virtual bool SendChatText(int playerSlot, const char16_t* npLine) = 0;
    // A client tells the server which being its player estimates.
    virtual bool SendEstimateTarget(int32_t being) = 0;

    // ---- sound: a sound played once at the listener's place
    virtual void PlaySound(const char* npSound, int category, double gain) = 0;

    // ---- game scripts: runs statements in the global script context bound
    // to a level, a player being and a partner being (-1 each: a fresh
    // context bound to none)
    virtual void RunScript(int levelSlot, int player, int partner, const char16_t* npStatements) = 0;

    // ---- starting a game and the new-game pages
    // Switches the interface to a screen (2 the class choice, 3 the
    // attributes of the new character).
    virtual void SetScreen(int screen) = 0;
    // Clears a text window and shows the text with the four layout values;
    // false when there is no such window.
    virtual bool SetWindowText(const char* npWindow, const char16_t* npText, int layoutA, int layoutB, int layoutC,
                               int layoutD) = 0;
    // Starts the application's network session as a server or a client
    // (localClient: on this machine); false when it cannot start.
    virtual bool StartNetworkSession(bool server, bool localClient) = 0;
    // A scroll of the item database; false when none can be made.
    virtual bool CreateScroll(ItemRecord& item) = 0;
    // Puts the item into the first free bag cell of the being.
    virtual bool GiveItem(int levelSlot, int being, ItemRecord& item, int flags) = 0;
    // Frees the move sets no being holds.
    virtual void FreeUnusedMoves() = 0;

    // ---- the level scene's view
    virtual void ScrollView(LevelGfx& scene, int dx, int dy) = 0;
    virtual void ScreenToLevel(LevelGfx& scene, int* npX, int* npY) = 0;
};

// The services the game uses until a test installs others.
GameServices* CreateDefaultGameServices();
