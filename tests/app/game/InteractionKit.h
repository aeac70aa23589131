// The player's interaction under test: a game on the fake world of GameKit
// whose managers (interface, rules engine, network, sound, scripts, level
// view) are a recording double, and a real input object on a window, fed
// through the platform's DirectInput and character queue.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/Input.h"
#include "app/game/GameServices.h"
#include "platform/core/CodePage.h"
#include "platform/window/Window.h"
#include "platform/dinput/DInput.h"
#include "render/device/SpriteDraw.h"
#include "scene/level/LevelGfx.h"
#include "tests/app/game/GameKit.h"

namespace gamekit {

// Records every call as one line: the operation's name and its arguments,
// separated by blanks ("SetButtonState shoprepair_bt2 lock"). Answers come
// from the public fields. The text windows, the automap and the combat and
// shop values answer neutrally here; the texts' tests use a double of their
// own for them (TextKit.h).
class FakeServices : public GameServices {
public:
    // Lines stand in the order of the calls, so a test can check sequence as well as presence.
    // Clearing the vector between two steps limits the next checks to the second step.
    std::vector<std::string> calls;
    // Answers.
    std::set<std::string> shown;                     // panels IsComponentActive answers true for
    std::map<std::string, std::string> buttonStates; // GetButtonState; absent: null
    std::map<std::string, Rect> windowRects;         // text windows and their rectangles
    // Handed out by GetHoverHandle as it is. UpdateHoverTarget only logs, so the value changes
    // just when a test sets it.
    int32_t hover = -1;
    int popularity = 40;
    // A small store rather than a fixed answer: PlaceItem writes it and TakeItem empties it. The
    // level and the being are not part of the key, so the items of two beings at the same place
    // and index would share one entry.
    std::map<std::pair<int, int>, ItemRecord> items; // TakeItem: (place, index) of any being
    bool identifies = false;                         // AutoIdentify identifies
    bool quickWeapons = true;
    // One switch for the sends that return a bool. The line is logged before the answer, so a send
    // that failed can be told from one that was never tried.
    bool sent = true; // the network sends succeed
    const char* spellIcon = "fire1";
    bool kills = true; // KillBeing answers
    // Run inside SetBeingPosition (the rules engine moving a being).
    std::function<void(int levelSlot, int being, int x, int y)> onSetBeingPosition;
    // Run inside MouseLeftClicked and HandleMouseClick (the interface's or
    // the rules engine's reaction to a click).
    std::function<void()> onInterfaceClick;
    // Both click hooks run after their own line is logged, so calls that the hook causes come
    // later in the record. An empty hook is skipped.
    std::function<void()> onWorldClick;

    // The calls whose line starts with the name (a whole word).
    std::vector<std::string> Of(const std::string& name) const
    {
        std::vector<std::string> out;
        // The line must equal the name or continue with a blank: Of("SetButtonState") leaves out
        // "SetButtonStateByName ...". rfind with position 0 looks only at the start of the line.
        for (const std::string& call : calls)
            if (call == name || call.rfind(name + " ", 0) == 0)
                out.push_back(call);
        return out;
    }
    // Counts by the same whole-word rule as Of, so Count("DeleteItemGfx") includes the lines that
    // say "DeleteItemGfx refused".
    int Count(const std::string& name) const { return int(Of(name).size()); }
    // Every call but the mouse movements of the input steps.
    std::vector<std::string> Actions() const
    {
        std::vector<std::string> out;
        // The blank after the name keeps the filter to that one call. What is left can be compared
        // as a complete list, without depending on how many passes moved the mouse.
        for (const std::string& call : calls)
            if (call.rfind("MouseMoved ", 0) != 0)
                out.push_back(call);
        return out;
    }
    // The whole line must match, arguments included. To look for a call whatever its arguments,
    // use Of or Count.
    bool Has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

    // Item pictures are addresses of this block, numbered from 1.
    static UIItemGfx* Picture(int n) { return reinterpret_cast<UIItemGfx*>(&PictureBlock()[n]); }
    // The reverse of Picture: the distance from the start of the block is the number, so
    // Picture(3) gives 3 again. Null gives 0, which is why real pictures start at 1. The addresses
    // serve for comparison only, as no picture object lives there.
    static int Number(const UIItemGfx* picture)
    {
        return picture ? int(reinterpret_cast<const char*>(picture) - PictureBlock()) : 0;
    }

    void MouseMoved(int px, int py, int x, int y) override { Log("MouseMoved", px, py, x, y); }
    void MouseLeftClicked(int x, int y) override
    {
        // Logged before the hook runs, so the click stands ahead of whatever the interface's
        // reaction records.
        Log("MouseLeftClicked", x, y);
        if (onInterfaceClick)
            onInterfaceClick();
    }
    void MouseLeftButtonReleased(int x, int y) override { Log("MouseLeftButtonReleased", x, y); }
    bool IsComponentActive(const char* npPanel) override { return shown.count(npPanel) != 0; }
    const char* GetButtonState(const char* npObject) override
    {
        // An object without an entry gives null, which is different from an empty state. The
        // pointer leads into the map's own string and holds only until that entry is changed or
        // removed.
        auto it = buttonStates.find(npObject);
        return it == buttonStates.end() ? nullptr : it->second.c_str();
    }
    void SetButtonStateByName(const char* npObject, const char* npState, int flags, bool skip) override
    {
        Log("SetButtonStateByName", npObject, npState);
        // The log line is written in any case, but the state is stored only on request. With
        // keepButtonStates off, GetButtonState goes on answering what the test put there. Neither
        // flags nor skip appears in the line.
        if (keepButtonStates)
            buttonStates[npObject] = npState;
    }
    // The new-game buttons share one map with the others, so a state set through either pair of
    // methods is seen by both.
    const char* GetNewGameButtonState(const char* npObject) override { return GetButtonState(npObject); }
    void SetNewGameButtonState(const char* npObject, const char* npState) override
    {
        Log("SetNewGameButtonState", npObject, npState);
        if (keepButtonStates)
            buttonStates[npObject] = npState;
    }
    bool ScrollTextWindow(const char* npWindow, int pages) override
    {
        Log("ScrollTextWindow", npWindow, pages);
        return true;
    }
    bool GetTextWindowRect(const char* npWindow, Rect* npRect) override
    {
        auto it = windowRects.find(npWindow);
        // For a window that is not listed the caller's rectangle is left as it was, so only a true
        // answer makes it usable.
        if (it == windowRects.end())
            return false;
        *npRect = it->second;
        return true;
    }
    bool SetTextWindowLine(const char* npWindow, const char16_t* npText) override
    {
        // Wide text is converted to the code page first, because the log is made of plain char
        // strings.
        Log("SetTextWindowLine", npWindow, WideToCodePage(npText));
        return true;
    }
    void SetCursor(int cursor) override
    {
        Log("SetCursor", cursor);
        // A default cursor replaces the item picture. From here on DeleteItemGfx accepts the
        // picture that was the cursor until now.
        itemCursor = 0;
    }
    UIItemGfx* CreateItemGfx(const char* npPath) override
    {
        Log("CreateItemGfx", npPath);
        // Each new picture takes the next number from a counter shared with TakeItemFromArea and
        // LoadItemIcon, so no two are alike. The line holds the path and not the number: on a new
        // double the first picture made is 1.
        return Picture(nextPicture++);
    }
    void SetItemCursor(UIItemGfx* npPicture) override
    {
        Log("SetItemCursor", Number(npPicture));
        // A null picture is logged as 0 but does not change itemCursor: only SetCursor ends an
        // item cursor. Code that passes null here and then deletes the picture still gets a
        // refusal.
        if (npPicture)
            itemCursor = Number(npPicture);
    }
    // As the interface does, a picture that is still the cursor stays.
    void DeleteItemGfx(UIItemGfx* npPicture) override
    {
        // With picture 2 as the cursor, deleting it logs "DeleteItemGfx refused 2"; after
        // SetCursor the same call logs "DeleteItemGfx 2". The test for 0 keeps a null picture from
        // counting as the cursor while itemCursor is 0. Nothing is freed in either case.
        const int number = Number(npPicture);
        Log(number != 0 && number == itemCursor ? "DeleteItemGfx refused" : "DeleteItemGfx", number);
    }
    UIItemGfx* TakeItemFromArea(const char* npPanel, const char* npArea) override
    {
        Log("TakeItemFromArea", npPanel, npArea);
        // A picture comes back whatever the area is called, so the double never reports an empty
        // area.
        return Picture(nextPicture++);
    }
    void ClearItemArea(const char* npComponent) override { Log("ClearItemArea", npComponent); }
    void ClearChestItemAreas() override { Log("ClearChestItemAreas"); }
    void ClearShopItemAreas() override { Log("ClearShopItemAreas"); }
    void SetBagCount(int count) override { Log("SetBagCount", count); }
    void UpdateMoneyCounters(int amount) override { Log("UpdateMoneyCounters", amount); }

    // From here to GetChestItemAt nothing is logged, so these calls cannot be checked through Has
    // or Count.
    DialogWindow* CreateTextBox(int, int, const char16_t*, const char16_t*, float, float, int, int, int, int, int,
                                bool, uint32_t) override
    {
        return nullptr;
    }
    void PutTextBoxBelowPage(DialogWindow*) override {}
    void DeleteWindow(DialogWindow*) override {}
    Rect GetWindowRect(DialogWindow*) override { return Rect::Empty(); }
    void MoveWindowBy(DialogWindow*, int, int) override {}
    void WidenWindow(DialogWindow*, int, int) override {}
    void SetTextColour(DialogWindow*, int, uint32_t) override {}
    uint32_t GetTextColour(DialogWindow*, int) override { return 0; }
    void RemoveTextPart(DialogWindow*, int) override {}
    void AddTextPart(DialogWindow*, const char16_t*, int, int, int, int, float, float) override {}
    bool GetMenuPageSize(int*, int*) override { return false; }
    bool HitTestObject(const char*, int, int) override { return false; }
    bool GetItemAreaTarget(int, int, std::string*, int*, int*) override { return false; }
    bool GetListRowUnderPoint(const char*, int, int, std::string*) override { return false; }
    bool IsPortraitUnderPoint(int, int, int, int) override { return false; }
    bool LoadMap(const char*) override { return false; }
    LevelGfx* GetMapScene() override { return nullptr; }
    void CreateMask(int, int) override {}
    bool LockMask(uint8_t**, int*) override { return false; }
    void UnlockMask() override {}
    void SetMaskBounds(const Rect&) override {}
    void AddMarker(Movable*) override {}
    void RemoveMarker(Movable*) override {}

    // The rules' clock stands still at 0, so no time passes between two calls.
    int64_t GetRulesTime() override { return 0; }
    bool IsHostile(int, int, int) override { return false; }
    const ItemRecord* GetWeapon(int, int) override { return nullptr; }
    int GetAttackRating(int, int, const ItemRecord*) override { return 0; }
    int GetArmourRating(int, int) override { return 0; }
    int GetMinDamage(int, int, const ItemRecord*) override { return 0; }
    int GetMaxDamage(int, int, const ItemRecord*) override { return 0; }
    int GetItemPrice(int, const ItemRecord&, int, bool) override { return 0; }
    int GetRepairPrice(int, const ItemRecord&, int) override { return 0; }
    int GetIdentifyPrice(int, int) override { return 0; }
    int GetSellBlocker(const ItemRecord&) override { return 0; }
    bool GetChestItemAt(int, int, int, int, ItemRecord*) override { return false; }

    void SetButtonState(const char* npObject, const char* npState, int flags, bool skip) override
    {
        // Unlike SetButtonStateByName, this one never stores the state, even with keepButtonStates
        // on. A test that needs it read back has to fill buttonStates itself.
        Log("SetButtonState", npObject, npState);
    }
    void UpdateHoverTarget() override { Log("UpdateHoverTarget"); }
    int32_t GetHoverHandle() override { return hover; }
    void QueueItemChange(int levelSlot, int playerSlot, int kind, const ItemRecord* npItem) override
    {
        // A null item is logged as type -1, so a change without an item can be seen in the line.
        Log("QueueItemChange", levelSlot, playerSlot, kind, npItem ? npItem->type : -1);
    }
    bool AutoIdentify(int levelSlot, int being, ItemRecord& item) override
    {
        Log("AutoIdentify", levelSlot, being, item.type);
        // The flag is set in the caller's own record, passed by reference. When identifies is off
        // the item stays as it was and the answer is false, but the attempt is still logged.
        if (identifies)
            item.flags |= kItemIdentified;
        return identifies;
    }
    UIItemGfx* LoadItemIcon(const ItemRecord& item, bool active) override
    {
        // Only the type is recorded. A test that cares whether the active or the inactive icon was
        // asked for cannot tell from this line.
        Log("LoadItemIcon", item.type);
        return Picture(nextPicture++);
    }
    // The same name is given for every spell and nothing is logged. A test changes spellIcon to
    // vary the answer.
    const char* GetSpellIconName(int spell) override { return spellIcon; }
    int GetPopularity(int levelSlot, int being) override
    {
        Log("GetPopularity", levelSlot, being);
        return popularity;
    }
    void RestockTrader(int levelSlot, int being) override { Log("RestockTrader", levelSlot, being); }
    bool TakeItem(int levelSlot, int being, int place, int index, ItemRecord* npOut, bool lookOnly) override
    {
        // One method gives two names in the log, so looking at an item and taking it can be
        // counted apart. The being is not in the line.
        Log(lookOnly ? "LookAtItem" : "TakeItem", place, index);
        auto it = items.find({place, index});
        if (it == items.end())
            return false;
        // The copy is made before the erase below, which destroys the stored record. The output
        // may be null when the caller only wants the item gone or its presence known. On a miss it
        // is not written.
        if (npOut)
            *npOut = it->second;
        // A look leaves the item in place and can be repeated. A real take removes it, so a second
        // take of the same place and index answers false.
        if (!lookOnly)
            items.erase(it);
        return true;
    }
    void PlaceItem(int levelSlot, int being, int place, int index, const ItemRecord& item) override
    {
        Log("PlaceItem", place, index, item.type, item.IsIdentified() ? "identified" : "unidentified");
        // Whatever was at that place is overwritten without a word, so an exchange has to take the
        // old item out first. The stored copy is what a later TakeItem returns.
        items[{place, index}] = item;
    }
    void ShowPanel(const char* npPanel) override { Log("ShowPanel", npPanel); }
    void ShowChestItem(int levelSlot, int storedItem) override { Log("ShowChestItem", levelSlot, storedItem); }
    void ShowItemInSlot(int levelSlot, int being, const ItemRecord& item, int place, int index, bool shop) override
    {
        Log("ShowItemInSlot", being, item.type, place, index, shop ? "shop" : "own");
    }
    void ShowBeltSpellIcon(int levelSlot, int being, int beltSlot, bool active) override
    {
        Log("ShowBeltSpellIcon", beltSlot, active ? "active" : "inactive");
    }
    void ShowBeltSkillIcon(int levelSlot, int being, int beltSlot, bool active) override
    {
        Log("ShowBeltSkillIcon", beltSlot, active ? "active" : "inactive");
    }
    void ClearBeltSlot(int playerSlot, int beltSlot) override { Log("ClearBeltSlot", playerSlot, beltSlot); }
    void AssignSpellToBelt(int playerSlot, int beltSlot, int spell, bool active) override
    {
        Log("AssignSpellToBelt", playerSlot, beltSlot, spell, active ? "active" : "inactive");
    }
    void AssignSkillToBelt(int playerSlot, int beltSlot, int skill, bool active) override
    {
        Log("AssignSkillToBelt", playerSlot, beltSlot, skill, active ? "active" : "inactive");
    }
    void UseBeltSlot(int playerSlot, int beltSlot) override { Log("UseBeltSlot", playerSlot, beltSlot); }
    void HandleMouseClick(int levelSlot, int playerSlot, int x, int y, uint32_t code) override
    {
        // Log writes numbers in decimal, so the code is turned into hexadecimal text beforehand.
        // It has no prefix: a code of 26 appears as 1a, while the coordinates before it stay
        // decimal.
        std::ostringstream hex;
        hex << std::hex << code;
        Log("HandleMouseClick", levelSlot, playerSlot, x, y, hex.str());
        if (onWorldClick)
            onWorldClick();
    }
    void HandleItemMove(const ItemMoveRequest& request) override
    {
        // The mode is logged as its number and the last word tells where the target comes from:
        // "stored" for one kept from earlier, "new" for one still to be found.
        Log("HandleItemMove", request.levelSlot, request.playerSlot, int(request.mouseMode), request.area,
            request.cellX, request.cellY, request.inputFlags, request.useStoredTarget ? "stored" : "new");
    }
    void SetHighlightedObject(int levelSlot, int playerSlot, int32_t object) override
    {
        Log("SetHighlightedObject", levelSlot, playerSlot, object);
    }
    void ShowCurrentBasePanel() override { Log("ShowCurrentBasePanel"); }
    void ToggleInventoryPanel(bool close) override { Log("ToggleInventoryPanel", close ? "close" : "toggle"); }
    bool SelectQuickWeapons(int playerSlot, int set) override
    {
        Log("SelectQuickWeapons", playerSlot, set);
        return quickWeapons;
    }
    void ShowQuestBookPage() override { Log("ShowQuestBookPage"); }
    void ShowNoteBookPage() override { Log("ShowNoteBookPage"); }
    void ShowProofBookPage() override { Log("ShowProofBookPage"); }
    void ShowSkillBookPage() override { Log("ShowSkillBookPage"); }
    void ShowSpellBookPage(int school) override { Log("ShowSpellBookPage", school); }
    void ConfirmPointSpending(int playerSlot) override { Log("ConfirmPointSpending", playerSlot); }
    void ShowJournalPage(int book, int entry, int backwards) override
    {
        Log("ShowJournalPage", book, entry, backwards);
    }
    // SpendPoints gives this answer but moves no points itself. With false, a test can check what
    // the caller does after a refusal.
    bool spends = true; // SpendPoints answers
    bool SpendPoints(int playerSlot, int attribute, int skill, int amount) override
    {
        Log("SpendPoints", playerSlot, attribute, skill, amount);
        return spends;
    }
    bool DestroyItem(int playerSlot, int sourceKind, int place, int index, bool checkOnly) override
    {
        // The last value is 1 for a mere check and 0 for the real thing. The items map is not
        // touched in either case, so the log is the only trace of a destroyed item.
        Log("DestroyItem", playerSlot, sourceKind, place, index, int(checkOnly));
        return true;
    }
    int itemInfo[3] = {-1, 0, 0}; // GetItemInfoItem: source kind (-1 none), place, index
    bool GetItemInfoItem(int* npSourceKind, int* npPlace, int* npIndex) override
    {
        // A negative source kind means that no item is shown. The three outputs are then left
        // alone, so the caller must look at the answer before using them.
        if (itemInfo[0] < 0)
            return false;
        *npSourceKind = itemInfo[0];
        *npPlace = itemInfo[1];
        *npIndex = itemInfo[2];
        return true;
    }
    std::vector<int> bookEntries; // GetShownBookEntry
    int GetShownBookEntry(bool first) override
    {
        // Only the two ends of the list matter: {4, 5, 6} answers 4 for the first entry and 6 for
        // the last. A single entry answers both questions, and an empty list gives -1.
        return bookEntries.empty() ? -1 : (first ? bookEntries.front() : bookEntries.back());
    }
    void PlayTrack(int slot, const char* npName, int category, int repeatPauseMs, int fadeMs) override
    {
        Log("PlayTrack", slot, npName, category, repeatPauseMs, fadeMs);
    }
    void MessageToPlayer(int playerSlot, int colourKind, const char* npTextId) override
    {
        Log("MessageToPlayer", playerSlot, colourKind, npTextId);
    }
    void ShowConsoleMessage(int playerSlot, int colourKind, const char16_t* npText) override
    {
        Log("ShowConsoleMessage", playerSlot, colourKind, WideToCodePage(npText));
    }
    void IssuePartyCommand(int command, int32_t target, int playerSlot) override
    {
        Log("IssuePartyCommand", command, target, playerSlot);
    }
    void SetBeingState(int levelSlot, int being, int state) override { Log("SetBeingState", levelSlot, being, state); }
    void StepInDirection(int levelSlot, int being, int direction) override
    {
        Log("StepInDirection", levelSlot, being, direction);
    }

    void SendPlaySound(int playerSlot, const char* npSound) override { Log("SendPlaySound", playerSlot, npSound); }
    bool SendPlayerPanel(int playerSlot, int kind, int32_t target, int32_t param) override
    {
        Log("SendPlayerPanel", playerSlot, kind, target, param);
        return sent;
    }
    bool SendPanelRequest(int kind, int32_t target) override
    {
        Log("SendPanelRequest", kind, target);
        return sent;
    }
    bool SendEstimateTarget(int32_t being) override
    {
        Log("SendEstimateTarget", being);
        return sent;
    }
    void PlaySound(const char* npSound, int category, double gain) override
    {
        Log("PlaySound", npSound, category, gain);
    }
    void RunScript(int levelSlot, int player, int partner, const char16_t* npStatements) override
    {
        // The statements are recorded as text and never run, so effects a script would have must
        // be brought about by the test itself.
        Log("RunScript", levelSlot, player, partner, WideToCodePage(npStatements));
    }
    void SetAction(int levelSlot, int being, int kind) override { Log("SetAction", levelSlot, being, kind); }
    void SetBeingPosition(int levelSlot, int being, int x, int y, bool onlyIfFree, bool stayHere) override
    {
        Log("SetBeingPosition", levelSlot, being, x, y, int(onlyIfFree), int(stayHere));
        // The double does not move the being. A test that needs the new position, or a reaction to
        // it, sets this hook, which runs after the line is logged and before the caller goes on.
        if (onSetBeingPosition)
            onSetBeingPosition(levelSlot, being, x, y);
    }
    void ResolveBeingOverlaps(int levelSlot, int being, bool clearOnly) override
    {
        Log("ResolveBeingOverlaps", levelSlot, being, int(clearOnly));
    }
    void SetSinglePatrolPoint(int levelSlot, int being, int x, int y) override
    {
        Log("SetSinglePatrolPoint", levelSlot, being, x, y);
    }
    void DamageBeing(int levelSlot, int being, int attacker, int amount, int type, int flags) override
    {
        Log("DamageBeing", levelSlot, being, attacker, amount, type, flags);
    }
    bool KillBeing(int levelSlot, int being, int killer) override
    {
        Log("KillBeing", levelSlot, being, killer);
        // Only the answer is given: the being itself is not changed, so code that reads its state
        // afterwards still finds it as the test left it.
        return kills;
    }
    bool PlanPath(int levelSlot, int being, int target, int x, int y) override
    {
        Log("PlanPath", levelSlot, being, target, x, y);
        return true;
    }
    // The force argument is left out of the line, so both kinds of update look alike in the log.
    void UpdatePerception(bool force) override { Log("UpdatePerception"); }
    bool SendLevelChange(int playerSlot, const char* npLevelName) override
    {
        Log("SendLevelChange", playerSlot, npLevelName);
        return sent;
    }
    bool SendWorldMap(int playerSlot) override
    {
        Log("SendWorldMap", playerSlot);
        return sent;
    }
    bool SendMapTravelRequest(const char* npLevelName) override
    {
        Log("SendMapTravelRequest", npLevelName);
        return sent;
    }
    bool SendChatText(int playerSlot, const char16_t* npLine) override
    {
        Log("SendChatText", playerSlot, WideToCodePage(npLine));
        return sent;
    }
    // Starting a game and the new-game pages. A set button state is kept
    // for GetButtonState when keepButtonStates is on.
    bool networkStarts = true;
    bool scrollMade = true;
    // Off by default, which keeps the button states entirely in the test's hands. Turn it on for
    // code that sets a state and then reads it back to decide its next step.
    bool keepButtonStates = false;
    // Complete copies, because the line of GiveItem shows only the first attribute's value and the
    // flags.
    std::vector<ItemRecord> givenItems;
    void SetScreen(int screen) override { Log("SetScreen", screen); }
    bool SetWindowText(const char* npWindow, const char16_t* npText, int a, int b, int c, int d) override
    {
        Log("SetWindowText", npWindow, WideToCodePage(npText), a, b, c, d);
        return true;
    }
    bool StartNetworkSession(bool server, bool localClient) override
    {
        Log("StartNetworkSession", int(server), int(localClient));
        return networkStarts;
    }
    bool CreateScroll(ItemRecord& item) override
    {
        Log("CreateScroll");
        // On failure the caller's item is not touched.
        if (!scrollMade)
            return false;
        // The record is reset before it is filled, so nothing of the caller's earlier item
        // survives. It comes out as type 7 with the scroll spell attribute in the first place.
        item = ItemRecord();
        item.type = 7;
        item.attributes[0] = {kAttributeScrollSpell, 0};
        return true;
    }
    bool GiveItem(int levelSlot, int being, ItemRecord& item, int flags) override
    {
        Log("GiveItem", levelSlot, being, item.attributes[0].value, int(item.flags), flags);
        // Copied at the time of the call, so changes the caller makes to its item later do not
        // reach the record.
        givenItems.push_back(item);
        return true;
    }
    void FreeUnusedMoves() override { Log("FreeUnusedMoves"); }

    // Only logged: the shift in ScreenToLevel does not follow the scrolling. The screen point (10,
    // 20) is the level point (1010, 2020) before and after.
    void ScrollView(LevelGfx& scene, int dx, int dy) override { Log("ScrollView", dx, dy); }
    // The level is the screen shifted by (1000, 2000).
    void ScreenToLevel(LevelGfx& scene, int* npX, int* npY) override
    {
        *npX += 1000;
        *npY += 2000;
    }

    // Starts at 1 because 0 stands for no picture, both in Number and in itemCursor.
    int nextPicture = 1;
    int itemCursor = 0; // the picture that is the cursor (0: a default cursor)

protected:
    static char* PictureBlock()
    {
        // A static block keeps the same address for the whole run and is shared by all doubles, so
        // Picture and Number agree everywhere. Its 4096 bytes leave room for picture numbers up to
        // 4095.
        static char block[4096];
        return block;
    }
    template <class... Args>
    void Log(const char* npName, const Args&... args)
    {
        // Every argument is put after a single blank in the stream's default form: Log("PlanPath",
        // 1, 0, -1, 5, 6) records "PlanPath 1 0 -1 5 6", and a gain of 1.0 appears as 1. Expected
        // lines in tests must be written that way.
        std::ostringstream line;
        line << npName;
        ((line << ' ' << args), ...);
        calls.push_back(line.str());
    }
};

// A running game with the local player (slot 0) controlling its own
// character (being 0) in level slot 1, which has a scene; the recording
// services; and the input object of a window, made the application's.
class InteractionTest : public GameTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the lines below need its game and application.
        GameTest::SetUp();
        services = new FakeServices;
        // The game works with the double from here on. The fixture keeps a plain pointer to set
        // answers and read calls, and does not delete the object itself.
        game->SetServices(services);
        level = PutLevel(1, "village");
        level->scene = new LevelGfx;
        self = &MakeLocalPlayer(1);
        // Set last among the game's fields, when the level, its scene and the local player are in
        // place.
        game->state = Game::kRunning;

        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); };
        wc.lpszClassName = "InteractionTest";
        // The result is not looked at, because this runs again for every test. By the rules of
        // Win32 a second registration of the same name fails and leaves the first class in force,
        // so the window can still be created.
        RegisterClassExA(&wc);
        window = CreateWindowExA(0, "InteractionTest", "InteractionTest", WS_OVERLAPPEDWINDOW, 0, 0, 660, 500,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        // Create stores the object in the application's own field, where the game finds it. That
        // is why the fixture's shortcut is copied only after this line.
        ASSERT_TRUE(Input::Create(app->input, window, nullptr, 640, 480, true));
        input = app->input;
    }
    void TearDown() override
    {
        // This has to come before DestroyWindow, so that the input object goes while the window it
        // was created on still exists.
        GameTest::TearDown(); // the application destroys the input
        DirectInputFeedFocus(window, false); // lets go of every key and button
        // Giving the focus back leaves the platform's devices as the next test expects them:
        // focused, with nothing held down. This state outlives the input object, so destroying
        // that alone would not reset it.
        DirectInputFeedFocus(window, true);
        DestroyWindow(window);
        MSG m;
        // The empty loop throws away the messages still waiting, for any window of the thread, so
        // that none of them reaches the next test.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            ;
    }

    // One input step.
    void Pass() { game->HandleKeyboard(); }
    // A key pressed and held for one pass, then let go (the release read in
    // a pass of its own).
    void Tap(BYTE key)
    {
        // Press and release are fed before separate passes, so the game sees the key down in one
        // step and up in the next. Calls from both passes end up in the log.
        DirectInputFeedKey(key, true);
        Pass();
        DirectInputFeedKey(key, false);
        Pass();
    }
    // Characters typed while text entry is on.
    void Type(const std::string& text)
    {
        // The cast keeps bytes above 127 positive: 0xE9 is posted as 233 and not as a negative
        // number where char is signed.
        for (char c : text)
            input->PostChar(static_cast<unsigned char>(c), kInputPress);
        // The whole text is queued before this one pass, so it is handled in a single input step
        // and not one step per letter.
        Pass();
    }
    void Click(int button)
    {
        // The same two steps as Tap, because HandleKeyboard reads the mouse buttons too. The
        // pointer is not moved: a test sets its position before the click.
        DirectInputFeedMouseButton(button, true);
        Pass();
        DirectInputFeedMouseButton(button, false);
        Pass();
    }

    // These are shortcuts without ownership, usable from the end of SetUp until TearDown begins.
    // The input in particular is gone once the base teardown has run.
    FakeServices* services = nullptr;
    Level* level = nullptr;
    FakeBeing* self = nullptr;
    Input* input = nullptr;
    HWND window = nullptr;
};

} // namespace gamekit
