// The default services of the game: the application's managers.
#include "app/game/GameServices.h"

#include "app/Application.h"
#include "app/game/Game.h"
#include "dialogue/script/ScriptContext.h"
#include "foundation/GameClock.h"
#include "media/Sound/SoundManager.h"
#include "net/NetworkSession.h"
#include "rules/RulesEngine.h"
#include "scene/level/LevelGfx.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/items/ItemDatabase.h"
#include "scene/trees/TileGfx.h"
#include "ui/UI.h"
#include "ui/buttons/UIButtonManager.h"
#include "ui/newgame/UINewGame.h"

namespace {

// Carries out the game's requests to its surroundings by passing them to the interface, rules
// engine, network session, sound manager and item database. The private helpers at the end find
// the interface, the rules engine and the session anew on each call, so the object stores nothing
// and works before those managers exist and after they are gone. When one is missing, an order
// does nothing and a question gets a fallback such as false, null, 0 or -1. Some methods add their
// own work on top: they translate arguments, replace window text, or check indices before copying
// data out. The mask calls need an order: LockMask must succeed before its texels are used, and
// UnlockMask ends that use.
class ManagerServices final : public GameServices {
public:
    // ---- the user interface
    void MouseMoved(int previousX, int previousY, int x, int y) override
    {
        if (UI* ui = Ui())
            ui->MouseMoved(previousX, previousY, x, y, nullptr, false);
    }
    void MouseLeftClicked(int x, int y) override
    {
        if (UI* ui = Ui())
            ui->MouseLeftClicked(x, y, nullptr, false);
    }
    void MouseLeftButtonReleased(int x, int y) override
    {
        if (UI* ui = Ui())
            ui->MouseLeftButtonReleased(x, y, nullptr, false);
    }
    bool IsComponentActive(const char* npPanel) override
    {
        UI* ui = Ui();
        return ui && ui->IsComponentActive(npPanel);
    }
    const char* GetButtonState(const char* npObject) override
    {
        UI* ui = Ui();
        return ui ? ui->GetButtonState(npObject) : nullptr;
    }
    void SetButtonStateByName(const char* npObject, const char* npState, int flags, bool skipIfSame) override
    {
        // The cast keeps only the low eight bits of flags: 0x101 arrives as 0x01.
        if (UI* ui = Ui())
            ui->SetButtonStateByName(npObject, npState, uint8_t(flags), skipIfSame);
    }
    // Searches below the root of the current new-game page, whereas GetButtonState leaves the
    // search to the interface itself. Null also when that page is not shown.
    const char* GetNewGameButtonState(const char* npObject) override
    {
        TileGfx* root = NewGameRoot();
        return root ? UIButtonManager::GetStateByName(root, npObject).Get() : nullptr;
    }
    void SetNewGameButtonState(const char* npObject, const char* npState) override
    {
        // A root exists only if NewGameRoot found the interface, so Ui() needs no second null
        // check here.
        if (TileGfx* root = NewGameRoot(); root && npObject)
            Ui()->SetButtonState(root->FindAnyInteractive(npObject), npState, 0, false);
    }
    // Scrolls relative to the present offset, in whole page steps; false means only that no window
    // has that name.
    bool ScrollTextWindow(const char* npWindow, int pages) override
    {
        DialogWindow* window = Ui() ? Ui()->FindDlgWnd(npWindow) : nullptr;
        if (!window)
            return false;
        // A negative count moves back. With an offset of 300 and a page step of 100, pages = 2
        // asks for 500 and pages = -1 for 200.
        window->ScrollTo(window->GetScrollOffset() + pages * window->GetPageStep(), 0.001f);
        return true;
    }
    bool GetTextWindowRect(const char* npWindow, Rect* npRect) override
    {
        DialogWindow* window = Ui() ? Ui()->FindDlgWnd(npWindow) : nullptr;
        return window && window->GetWindowRect(npRect);
    }
    // Replaces the whole content of the window by one text with a fixed layout. SetWindowText is
    // the variant that takes the layout from the caller and leaves scroll position and colours
    // alone.
    bool SetTextWindowLine(const char* npWindow, const char16_t* npText) override
    {
        DialogWindow* window = Ui() ? Ui()->FindDlgWnd(npWindow) : nullptr;
        if (!window)
            return false;
        // Colours and scroll offset belong to the old text, so both are reset before the new text
        // goes in; otherwise the line could appear scrolled away.
        window->ResetTextColours();
        window->ScrollTo(0, 0.001f);
        // AddTextPart adds to what is there, so the old parts have to go first.
        window->RemoveTextParts();
        window->AddTextPart(npText, 1, 2, 1, 2, nullptr, 1.0f, 1.0f, nullptr);
        return true;
    }
    void SetCursor(int cursor) override
    {
        UI* ui = Ui();
        // The number indexes the animations array, so values outside 0 to kCursorCount - 1 are
        // ignored and the present cursor stays.
        if (ui && cursor >= 0 && cursor < UICursors::kCursorCount)
            ui->cursors.SetCursor(ui->cursors.animations[cursor]);
    }
    UIItemGfx* CreateItemGfx(const char* npPath) override
    {
        UI* ui = Ui();
        return ui ? ui->itemAreas.CreateItemGfx(npPath) : nullptr;
    }
    void SetItemCursor(UIItemGfx* npPicture) override
    {
        if (UI* ui = Ui())
            ui->SetItemCursor(npPicture);
    }
    void DeleteItemGfx(UIItemGfx* npPicture) override
    {
        if (UI* ui = Ui())
            ui->DeleteItemGfx(npPicture);
    }
    UIItemGfx* TakeItemFromArea(const char* npPanel, const char* npArea) override
    {
        UI* ui = Ui();
        return ui ? ui->TakeItemFromArea(npPanel, npArea, nullptr) : nullptr;
    }
    void ClearItemArea(const char* npComponent) override
    {
        // The search is limited to the main page's root, so an area of the same name on another
        // page is not the one meant.
        if (UI* ui = Ui())
            ui->itemAreas.ClearArea(ui->GetMainPageRoot(), npComponent);
    }
    void ClearChestItemAreas() override
    {
        if (UI* ui = Ui())
            ui->ClearChestItemAreas();
    }
    void ClearShopItemAreas() override
    {
        if (UI* ui = Ui())
            ui->ClearShopItemAreas();
    }
    void SetBagCount(int count) override
    {
        if (UI* ui = Ui())
            ui->SetBagCount(count);
    }
    void UpdateMoneyCounters(int amount) override
    {
        if (UI* ui = Ui())
            ui->UpdateMoneyCounters(amount);
    }

    // ---- the interface's small text windows
    DialogWindow* CreateTextBox(int x, int y, const char16_t* npText, const char16_t* npFont, float scaleX,
                                float scaleY, int layoutA, int layoutB, int layoutC, int layoutD, int maxWidth,
                                bool layoutFlag, uint32_t background) override
    {
        // The layout values: the insets, then the alignments; the flag draws the background.
        UI* ui = Ui();
        return ui ? ui->CreateTextBox(x, y, npText, npFont, scaleX, scaleY, layoutA, layoutB, layoutC, layoutD,
                                      maxWidth, layoutFlag, background)
                  : nullptr;
    }
    void PutTextBoxBelowPage(DialogWindow* npWindow) override
    {
        if (UI* ui = Ui())
            ui->PutTextBoxBelowPage(npWindow);
    }
    void DeleteWindow(DialogWindow* npWindow) override
    {
        if (UI* ui = Ui())
            ui->dialogWindows.DeleteWindow(npWindow);
    }
    // Always returns a usable value: a null window, or one that cannot tell its rectangle, gives
    // the empty rectangle.
    Rect GetWindowRect(DialogWindow* npWindow) override
    {
        Rect r = Rect::Empty();
        // The rectangle is emptied again on failure because the call may have written to r before
        // it gave up.
        if (npWindow && !npWindow->GetWindowRect(&r))
            r = Rect::Empty();
        return r;
    }
    void MoveWindowBy(DialogWindow* npWindow, int dx, int dy) override
    {
        // Works on the window itself, so unlike CreateTextBox and DeleteWindow it does not need
        // the interface to be present.
        if (npWindow)
            npWindow->MoveBy(dx, dy);
    }
    void WidenWindow(DialogWindow* npWindow, int windowMargin, int clientMargin) override
    {
        if (!npWindow)
            return;
        // Moves both sides outwards by the amount, so the width grows by twice as much: 100 to 200
        // widened by 5 becomes 95 to 205, a width of 110. Top and bottom stay, and an invalid
        // rectangle is left alone so that it does not turn into a seemingly valid one.
        auto widen = [](Rect& r, int by) {
            if (r.IsValid()) {
                r.left -= by;
                r.right += by;
            }
        };
        // The outer and the client rectangle take separate margins; a different value for each
        // changes the border between them.
        widen(npWindow->windowRect, windowMargin);
        widen(npWindow->clientRect, clientMargin);
    }
    void SetTextColour(DialogWindow* npWindow, int part, uint32_t argb) override
    {
        if (npWindow)
            npWindow->SetTextPartColour(part, argb);
    }
    uint32_t GetTextColour(DialogWindow* npWindow, int part) override
    {
        const TextPart* text = npWindow ? npWindow->GetTextPart(part) : nullptr;
        // Falls back in steps: the colour of the part, then the window's own text colour if the
        // part is not found, then the class default if there is no window at all.
        return text ? text->colour : npWindow ? npWindow->textColour : DialogWindow::kDefaultTextColour;
    }
    void RemoveTextPart(DialogWindow* npWindow, int part) override
    {
        if (npWindow)
            npWindow->RemoveTextPart(part, true);
    }
    void AddTextPart(DialogWindow* npWindow, const char16_t* npText, int layoutA, int layoutB, int layoutC,
                     int layoutD, float scaleX, float scaleY) override
    {
        if (npWindow)
            npWindow->AddTextPart(npText, layoutA, layoutB, layoutC, layoutD, nullptr, scaleX, scaleY, nullptr);
    }

    // ---- what is under the mouse
    bool GetMenuPageSize(int* npWidth, int* npHeight) override
    {
        LevelGfx* page = Ui() ? Ui()->GetCurrentPage() : nullptr;
        // A page without a root or with an invalid view rectangle counts as not shown. The outputs
        // then keep their old values, so callers must check the result before using them.
        if (!page || !page->root || !page->viewRect.IsValid())
            return false;
        // Either output may be null when the caller needs just one of the two sizes.
        if (npWidth)
            *npWidth = page->viewRect.right - page->viewRect.left;
        if (npHeight)
            *npHeight = page->viewRect.bottom - page->viewRect.top;
        return true;
    }
    bool HitTestObject(const char* npObject, int x, int y) override
    {
        UI* ui = Ui();
        return ui && ui->HitTestObject(npObject, x, y, true, false);
    }
    void GetHudRects(std::vector<Rect>* npOut) override
    {
        if (UI* ui = Ui())
            ui->GetMainPageRects(npOut);
    }
    bool GetItemAreaTarget(int x, int y, std::string* npArea, int* npColumn, int* npRow) override
    {
        UI* ui = Ui();
        // The column and row pointers go straight to the interface, so their values mean something
        // only when this method returns true. The token is kept in a local variable so that its
        // text stays valid until it has been copied into npArea.
        const UIObjectToken target = ui ? ui->GetItemAreaTarget(x, y, npColumn, npRow, true) : UIObjectToken();
        if (!target.Get())
            return false;
        if (npArea)
            *npArea = target.Get();
        return true;
    }
    bool GetListRowUnderPoint(const char* npList, int x, int y, std::string* npRow) override
    {
        // The rows of a list window are the float boxes in it.
        DialogWindow* window = Ui() ? Ui()->FindDlgWnd(npList) : nullptr;
        // A hidden window is treated like a missing one, so rows that cannot be seen are never
        // hit.
        TileGfx* row = window && window->IsVisible() ? window->GetTileGfxPartAt(x, y, 0) : nullptr;
        // The name is what identifies a row to the caller, so a part without one counts as no row.
        if (!row || !row->GetName())
            return false;
        if (npRow)
            *npRow = row->GetName();
        return true;
    }
    bool IsPortraitUnderPoint(int levelSlot, int being, int x, int y) override
    {
        // Each step of this chain passes null on, so the single test of character below also
        // covers a missing application, game or level.
        Game* game = theApplication ? theApplication->game : nullptr;
        Level* level = game ? game->GetLevel(levelSlot) : nullptr;
        Being* character = level ? level->GetBeing(being) : nullptr;
        if (!character || !character->portrait)
            return false;
        // A pending portrait layout has to run before the hit test, or the point would be compared
        // with positions that are out of date. The game pointer is known to be valid here, since
        // the being was found through it.
        if (game->ui)
            game->ui->portraits.LayoutIfDue();
        return HitTestAnimations(*character->portrait, x, y, 0);
    }

    // ---- the automap
    bool LoadMap(const char* npPath) override
    {
        UI* ui = Ui();
        return ui && ui->automap.Load(npPath);
    }
    LevelGfx* GetMapScene() override { return Ui() ? Ui()->automap.GetMapScene() : nullptr; }
    void CreateMask(int columns, int rows) override
    {
        if (UI* ui = Ui())
            ui->automap.CreateMask(columns, rows);
    }
    // On true the mask is locked and the caller has to finish with UnlockMask. On false nothing
    // was locked and neither output has been written.
    bool LockMask(uint8_t** npTexels, int* npPitch) override
    {
        UI* ui = Ui();
        if (!ui || !ui->automap.LockMask(nullptr))
            return false;
        // lockedRect is filled by the lock, so it may be read only after LockMask has succeeded.
        if (npTexels)
            *npTexels = static_cast<uint8_t*>(ui->automap.lockedRect.pBits);
        // The pitch is the distance between rows in bytes and can be larger than the row's texels.
        // With 16-bit texels and a pitch of 64, column 3 of row 2 starts at byte 2 * 64 + 3 * 2 =
        // 134.
        if (npPitch)
            *npPitch = ui->automap.lockedRect.Pitch;
        return true;
    }
    void UnlockMask() override
    {
        if (UI* ui = Ui())
            ui->automap.UnlockMask();
    }
    void SetMaskBounds(const Rect& bounds) override
    {
        if (UI* ui = Ui())
            ui->automap.SetMaskBounds(bounds);
    }
    void AddMarker(Movable* npMarker) override
    {
        if (UI* ui = Ui())
            ui->automap.AddMarker(npMarker);
    }
    void RemoveMarker(Movable* npMarker) override
    {
        if (UI* ui = Ui())
            ui->automap.RemoveMarker(npMarker);
    }

    // ---- the rules engine
    int64_t GetRulesTime() override { return GameClock::gameTime / 1000; }
    bool IsHostile(int levelSlot, int being, int other) override
    {
        // Without a rules engine nobody counts as hostile.
        return Rules() && Rules()->IsHostile(levelSlot, being, other);
    }
    const ItemRecord* GetWeapon(int levelSlot, int being) override
    {
        return Rules() ? Rules()->GetWeapon(levelSlot, being, nullptr) : nullptr;
    }
    int GetAttackRating(int levelSlot, int being, const ItemRecord* npWeapon) override
    {
        return Rules() ? Rules()->GetAttackRating(levelSlot, being, -1, true, npWeapon) : 0;
    }
    int GetArmourRating(int levelSlot, int being) override
    {
        return Rules() ? Rules()->GetArmourRating(levelSlot, being, 0) : 0;
    }
    int GetMinDamage(int levelSlot, int being, const ItemRecord* npWeapon) override
    {
        return Rules() ? Rules()->GetMinDamage(levelSlot, being, npWeapon) : 0;
    }
    int GetMaxDamage(int levelSlot, int being, const ItemRecord* npWeapon) override
    {
        return Rules() ? Rules()->GetMaxDamage(levelSlot, being, npWeapon) : 0;
    }
    // The buying flag is the player's view while the engine's argument is the trader's, so it is
    // turned round: true is passed as 0 and false as 1. Passing it unchanged would swap the
    // purchase and the sale price.
    int GetItemPrice(int playerSlot, const ItemRecord& item, int popularity, bool buying) override
    {
        // The rules ask whether the trader buys the item from the player.
        return Rules() ? Rules()->GetItemPrice(playerSlot, item, popularity, buying ? 0 : 1, false) : 0;
    }
    int GetRepairPrice(int playerSlot, const ItemRecord& item, int popularity) override
    {
        // The rules read the popularity the shop panel stored for the player.
        return Rules() ? Rules()->GetRepairPrice(playerSlot, item) : 0;
    }
    int GetIdentifyPrice(int playerSlot, int popularity) override
    {
        // Identification is priced as a trade with a fixed base value of 50 that the engine
        // adjusts for the popularity. The conversion to int cuts off any fraction and does not
        // round.
        return Rules() ? int(Rules()->GetTradePrice(playerSlot, 50.0f, popularity, false)) : 0;
    }
    // The fallback is 1 because 0 means that the trader takes the item; without a rules engine no
    // sale may go through.
    int GetSellBlocker(const ItemRecord& item) override { return Rules() ? Rules()->GetSellBlocker(item) : 1; }
    // Finds which stored item covers the cell and copies its record out. A null npOut is allowed
    // and turns the call into a plain test for an item.
    bool GetChestItemAt(int levelSlot, int container, int column, int row, ItemRecord* npOut) override
    {
        RulesEngine* rules = Rules();
        const int stored = rules ? rules->FindChestItemAt(levelSlot, container, column, row) : -1;
        // A stored index of 0 or more can only have come from the engine, so rules is not null
        // when FindLevel is called.
        Level* level = stored >= 0 ? rules->FindLevel(levelSlot) : nullptr;
        // The index must lie inside the level's item list: with a count of 5, index 4 is accepted
        // and 5 is refused. The cast is harmless because a negative index has already left level
        // null.
        if (!level || uint32_t(stored) >= level->groundItems.count)
            return false;
        if (npOut)
            *npOut = level->groundItems.data[stored].item;
        return true;
    }
    void SetButtonState(const char* npObject, const char* npState, int flags, bool skipIfSame) override
    {
        if (RulesEngine* rules = Rules())
            rules->SetButtonState(npObject, npState, flags, skipIfSame);
    }
    void UpdateHoverTarget() override
    {
        if (RulesEngine* rules = Rules())
            rules->UpdateHoverTarget(-1, -1, 0, true, 0);
    }
    // Returns -1 when there is no rules engine to ask.
    int32_t GetHoverHandle() override { return Rules() ? Rules()->hoverHandle : -1; }
    void QueueItemChange(int levelSlot, int playerSlot, int kind, const ItemRecord* npItem) override
    {
        if (RulesEngine* rules = Rules())
            rules->QueueItemChange(levelSlot, playerSlot, kind, 0, 0, 0, 0, npItem, -1, -1, -1, -1);
    }
    bool AutoIdentify(int levelSlot, int being, ItemRecord& item) override
    {
        // The item is passed by reference, so the engine works on the caller's own record and not
        // on a copy.
        return Rules() && Rules()->AutoIdentify(levelSlot, being, item);
    }
    UIItemGfx* LoadItemIcon(const ItemRecord& item, bool active) override
    {
        return Rules() ? Rules()->LoadItemIcon(item, active) : nullptr;
    }
    const char* GetSpellIconName(int spell) override { return Rules() ? Rules()->GetSpellIconName(spell) : nullptr; }
    int GetPopularity(int levelSlot, int being) override
    {
        return Rules() ? Rules()->GetPopularity(levelSlot, being) : 0;
    }
    void RestockTrader(int levelSlot, int being) override
    {
        if (RulesEngine* rules = Rules())
            rules->RestockTrader(levelSlot, being);
    }
    bool TakeItem(int levelSlot, int being, int place, int index, ItemRecord* npOut, bool lookOnly) override
    {
        // Passes lookOnly on unchanged; it is what separates a mere look at the item from taking
        // it out of its place.
        return Rules() && Rules()->TakeItem(levelSlot, being, place, index, npOut, lookOnly);
    }
    void PlaceItem(int levelSlot, int being, int place, int index, const ItemRecord& item) override
    {
        if (RulesEngine* rules = Rules())
            rules->PlaceItem(levelSlot, being, place, index, item);
    }
    void ShowPanel(const char* npPanel) override
    {
        if (RulesEngine* rules = Rules())
            rules->ShowPanel(npPanel);
    }
    void ShowChestItem(int levelSlot, int storedItem) override
    {
        if (RulesEngine* rules = Rules())
            rules->ShowChestItem(levelSlot, storedItem);
    }
    void ShowItemInSlot(int levelSlot, int being, const ItemRecord& item, int place, int index, bool shop) override
    {
        if (RulesEngine* rules = Rules())
            rules->ShowItemInSlot(levelSlot, being, item, place, index, shop);
    }
    void ShowBeltSpellIcon(int levelSlot, int being, int beltSlot, bool active) override
    {
        if (RulesEngine* rules = Rules())
            rules->ShowBeltSpellIcon(levelSlot, being, beltSlot, active);
    }
    void ShowBeltSkillIcon(int levelSlot, int being, int beltSlot, bool active) override
    {
        if (RulesEngine* rules = Rules())
            rules->ShowBeltSkillIcon(levelSlot, being, beltSlot, active);
    }
    void ClearBeltSlot(int playerSlot, int beltSlot) override
    {
        if (RulesEngine* rules = Rules())
            rules->ClearBeltSlot(playerSlot, beltSlot);
    }
    void AssignSpellToBelt(int playerSlot, int beltSlot, int spell, bool active) override
    {
        if (RulesEngine* rules = Rules())
            rules->AssignSpellToBelt(playerSlot, beltSlot, spell, active);
    }
    void AssignSkillToBelt(int playerSlot, int beltSlot, int skill, bool active) override
    {
        if (RulesEngine* rules = Rules())
            rules->AssignSkillToBelt(playerSlot, beltSlot, skill, active);
    }
    void UseBeltSlot(int playerSlot, int beltSlot) override
    {
        if (RulesEngine* rules = Rules())
            rules->UseBeltSlot(playerSlot, beltSlot, true);
    }
    void HandleMouseClick(int levelSlot, int playerSlot, int x, int y, uint32_t code) override
    {
        if (RulesEngine* rules = Rules())
            rules->HandleMouseClick(levelSlot, playerSlot, x, y, code);
    }
    void HandleItemMove(const ItemMoveRequest& request) override
    {
        if (RulesEngine* rules = Rules())
            rules->HandleItemMove(request);
    }
    void SetHighlightedObject(int levelSlot, int playerSlot, int32_t object) override
    {
        if (RulesEngine* rules = Rules())
            rules->SetHighlightedObject(levelSlot, playerSlot, object, -1);
    }
    void ShowCurrentBasePanel() override
    {
        if (RulesEngine* rules = Rules())
            rules->ShowCurrentBasePanel();
    }
    void ToggleInventoryPanel(bool close) override
    {
        if (RulesEngine* rules = Rules())
            rules->ToggleInventoryPanel(close);
    }
    bool SelectQuickWeapons(int playerSlot, int set) override
    {
        return Rules() && Rules()->SelectQuickWeapons(playerSlot, set, 0);
    }
    void ShowQuestBookPage() override
    {
        // Passes the same -1 and 0 as the note and proof book calls below; ShowJournalPage reaches
        // the same engine methods with an entry and a direction chosen by the caller.
        if (RulesEngine* rules = Rules())
            rules->ShowQuestBookPage(-1, 0);
    }
    void ShowNoteBookPage() override
    {
        if (RulesEngine* rules = Rules())
            rules->ShowNoteBookPage(-1, 0);
    }
    void ShowProofBookPage() override
    {
        if (RulesEngine* rules = Rules())
            rules->ShowProofBookPage(-1, 0);
    }
    void ShowSkillBookPage() override
    {
        if (RulesEngine* rules = Rules())
            rules->ShowSkillBookPage();
    }
    void ShowSpellBookPage(int school) override
    {
        if (RulesEngine* rules = Rules())
            rules->ShowSpellBookPage(school);
    }
    void ConfirmPointSpending(int playerSlot) override
    {
        if (RulesEngine* rules = Rules())
            rules->ConfirmPointSpending(playerSlot);
    }
    // Picks the engine method by book number: 0 for quests, 1 for notes, 2 for proofs. Another
    // number does nothing, so ShowJournalPage(1, 7, 0) ends in ShowNoteBookPage(7, 0).
    void ShowJournalPage(int book, int entry, int backwards) override
    {
        RulesEngine* rules = Rules();
        if (!rules)
            return;
        if (book == 0)
            rules->ShowQuestBookPage(entry, backwards);
        else if (book == 1)
            rules->ShowNoteBookPage(entry, backwards);
        else if (book == 2)
            rules->ShowProofBookPage(entry, backwards);
    }
    bool SpendPoints(int playerSlot, int attribute, int skill, int amount) override
    {
        return Rules() && Rules()->SpendPoints(playerSlot, attribute, skill, amount);
    }
    bool DestroyItem(int playerSlot, int sourceKind, int place, int index, bool checkOnly) override
    {
        return Rules() && Rules()->DestroyItem(playerSlot, sourceKind, place, index, checkOnly);
    }
    // Reports where the item in the info box comes from. All three pointers must be valid; they
    // are written only on success, so a false result leaves the caller's values as they were.
    bool GetItemInfoItem(int* npSourceKind, int* npPlace, int* npIndex) override
    {
        // Only while its source still holds the item the box shows.
        RulesEngine* rules = Rules();
        if (rules == nullptr || !rules->IsShownItemInPlace())
            return false;
        *npSourceKind = rules->itemInfoSource;
        *npPlace = rules->itemInfoPlace;
        *npIndex = rules->itemInfoIndex;
        return true;
    }
    int GetShownBookEntry(bool first) override
    {
        RulesEngine* rules = Rules();
        // The test for an empty list is needed because front() and back() are undefined on an
        // empty container; -1 tells the caller that no entry is shown.
        if (rules == nullptr || rules->bookEntries.empty())
            return -1;
        // With a single entry on the page both ends are the same entry, so either value of first
        // gives the same id.
        return first ? rules->bookEntries.front().id : rules->bookEntries.back().id;
    }
    void PlayTrack(int slot, const char* npName, int category, int repeatPauseMs, int fadeMs) override
    {
        // The category arrives as a plain int and is cast without a range check, so callers must
        // pass a value of SoundCategory.
        if (SoundManager* sound = theApplication ? theApplication->sound : nullptr)
            sound->PlayTrack(slot, npName, SoundCategory(category), repeatPauseMs, fadeMs);
    }
    void MessageToPlayer(int playerSlot, int colourKind, const char* npTextId) override
    {
        if (RulesEngine* rules = Rules())
            rules->MessageToPlayer(playerSlot, colourKind, npTextId);
    }
    void ShowConsoleMessage(int playerSlot, int colourKind, const char16_t* npText) override
    {
        if (RulesEngine* rules = Rules())
            rules->ShowConsoleMessage(playerSlot, colourKind, npText);
    }
    void IssuePartyCommand(int command, int32_t target, int playerSlot) override
    {
        if (RulesEngine* rules = Rules())
            rules->IssuePartyCommand(command, target, playerSlot);
    }
    void SetBeingState(int levelSlot, int being, int state) override
    {
        if (RulesEngine* rules = Rules())
            rules->SetBeingState(levelSlot, being, state);
    }
    // Uses the same engine call as SetAction: the direction goes in the argument where SetAction
    // puts the kind of action, and the last argument is -1 instead of 0. A change to the numbering
    // of actions therefore also affects steps.
    void StepInDirection(int levelSlot, int being, int direction) override
    {
        if (RulesEngine* rules = Rules())
            rules->SetAction(levelSlot, being, direction, 0, 0, 0, 0, -1);
    }
    void SetAction(int levelSlot, int being, int kind) override
    {
        if (RulesEngine* rules = Rules())
            rules->SetAction(levelSlot, being, kind, 0, 0, 0, 0, 0);
    }
    void SetBeingPosition(int levelSlot, int being, int x, int y, bool onlyIfFree, bool stayHere) override
    {
        if (RulesEngine* rules = Rules())
            rules->SetBeingPosition(levelSlot, being, x, y, onlyIfFree, stayHere);
    }
    void ResolveBeingOverlaps(int levelSlot, int being, bool clearOnly) override
    {
        if (RulesEngine* rules = Rules())
            rules->ResolveBeingOverlaps(levelSlot, being, clearOnly);
    }
    void SetSinglePatrolPoint(int levelSlot, int being, int x, int y) override
    {
        if (RulesEngine* rules = Rules())
            rules->SetSinglePatrolPoint(levelSlot, being, x, y);
    }
    void DamageBeing(int levelSlot, int being, int attacker, int amount, int type, int flags) override
    {
        if (RulesEngine* rules = Rules())
            rules->DamageBeing(levelSlot, being, attacker, amount, type, flags);
    }
    bool KillBeing(int levelSlot, int being, int killer) override
    {
        // False covers both a missing rules engine and a refusal by the engine.
        return Rules() && Rules()->KillBeing(levelSlot, being, killer);
    }
    bool PlanPath(int levelSlot, int being, int target, int x, int y) override
    {
        return Rules() && Rules()->PlanPath(levelSlot, being, target, x, y);
    }
    void UpdatePerception(bool force) override
    {
        if (RulesEngine* rules = Rules())
            rules->UpdatePerception(force);
    }

    // ---- the network session
    void SendPlaySound(int playerSlot, const char* npSound) override
    {
        // Callers choose only the player and the sound; the numeric arguments are fixed here.
        // There is no result, so a missing session goes unnoticed.
        if (NetworkSession* session = Session())
            session->SendPlaySound(playerSlot, npSound, 750.0, 0.0, 0.0, 0.0);
    }
    bool SendPlayerPanel(int playerSlot, int kind, int32_t target, int32_t param) override
    {
        NetworkSession* session = Session();
        // False can mean that there is no session or that the session did not send; the caller
        // cannot tell them apart. The other sending methods with a bool result work the same way.
        return session && session->SendPlayerPanel(playerSlot, kind, target, param);
    }
    bool SendPanelRequest(int kind, int32_t target) override
    {
        NetworkSession* session = Session();
        return session && session->SendPanelRequest(kind, target);
    }
    bool SendLevelChange(int playerSlot, const char* npLevelName) override
    {
        NetworkSession* session = Session();
        return session && session->SendLevelChange(playerSlot, npLevelName);
    }
    bool SendWorldMap(int playerSlot) override
    {
        NetworkSession* session = Session();
        return session && session->SendWorldMap(playerSlot);
    }
    bool SendMapTravelRequest(const char* npLevelName) override
    {
        NetworkSession* session = Session();
        return session && session->SendMapTravelRequest(npLevelName);
    }
    bool SendChatText(int playerSlot, const char16_t* npLine) override
    {
        NetworkSession* session = Session();
        return session && session->SendChatText(playerSlot, npLine);
    }
    bool SendEstimateTarget(int32_t being) override
    {
        NetworkSession* session = Session();
        return session && session->SendEstimateTarget(being);
    }

    // ---- sound
    void PlaySound(const char* npSound, int category, double gain) override
    {
        // The caller sets category and gain, while the last two arguments are always 0.
        if (SoundManager* sound = theApplication ? theApplication->sound : nullptr)
            sound->PlaySoundFile(npSound, static_cast<SoundCategory>(category), gain, 0.0, 0.0);
    }

    // ---- game scripts
    void RunScript(int levelSlot, int player, int partner, const char16_t* npStatements) override
    {
        // A fresh context for each call: it lives on the stack and ends with the method, so
        // nothing set in it carries over to the next script.
        ScriptContext context;
        // Set must come before Run, since the statements work on the level, player and partner
        // stored in the context.
        context.Set(levelSlot, player, partner, nullptr);
        context.Run(nullptr, nullptr, nullptr, npStatements, false, false);
    }

    // ---- starting a game and the new-game pages
    void SetScreen(int screen) override
    {
        if (UI* ui = Ui())
            ui->SetScreen(screen);
    }
    // Swaps the window's text for a new one laid out as the caller asks; false when no window has
    // that name, and then nothing has changed.
    bool SetWindowText(const char* npWindow, const char16_t* npText, int layoutA, int layoutB, int layoutC,
                       int layoutD) override
    {
        DialogWindow* window = Ui() ? Ui()->FindDlgWnd(npWindow) : nullptr;
        if (!window)
            return false;
        // Removing comes first, because AddTextPart would otherwise put the new text next to the
        // old.
        window->RemoveTextParts();
        window->AddTextPart(npText, layoutA, layoutB, layoutC, layoutD, nullptr, 1.0f, 1.0f, nullptr);
        return true;
    }
    bool StartNetworkSession(bool server, bool localClient) override
    {
        // The leading :: is required. Without it the name would find this method, which hides the
        // free function and takes different arguments.
        return theApplication && ::StartNetworkSession(theApplication->network, server, localClient);
    }
    bool CreateScroll(ItemRecord& item) override
    {
        ItemDatabase* items = theApplication ? theApplication->items : nullptr;
        // The caller's record is passed by reference, so the database can complete it in place.
        return items && items->CreateScroll(item);
    }
    bool GiveItem(int levelSlot, int being, ItemRecord& item, int flags) override
    {
        return Rules() && Rules()->GiveItem(levelSlot, being, item, flags);
    }
    void FreeUnusedMoves() override
    {
        // Does nothing when the application or its table of character types does not exist.
        if (CharTypeTable* types = theApplication ? theApplication->charTypes : nullptr)
            types->FreeUnusedMoves();
    }

    // ---- the level scene's view
    void ScrollView(LevelGfx& scene, int dx, int dy) override { scene.ScrollBy(dx, dy); }
    // Both pointers must be valid and already hold the screen position, as they are dereferenced
    // to make the scene call.
    void ScreenToLevel(LevelGfx& scene, int* npX, int* npY) override { scene.ScreenToLevel(*npX, *npY); }

private:
    // The interface hangs on the game, not on the application, so it is null while no game exists,
    // even if the rules engine and the session are already there.
    static UI* Ui() { return theApplication && theApplication->game ? theApplication->game->ui : nullptr; }
    // The root of the new-game screen's page; null while it is not shown.
    static TileGfx* NewGameRoot()
    {
        UI* ui = Ui();
        // The new-game part is optional within the interface, so it is tested separately before
        // its page is asked for.
        return ui && ui->newGame ? ui->newGame->GetCurrentPageRoot() : nullptr;
    }
    // Callers here test the result each time and do not store it beyond their own call, which lets
    // the application replace the engine between calls.
    static RulesEngine* Rules() { return theApplication ? theApplication->rules : nullptr; }
    static NetworkSession* Session() { return theApplication ? theApplication->network : nullptr; }
};

} // namespace

// Returns a new object that the caller has to own. As it has no state, creating it before the
// managers exist is allowed; they are looked up when a service is used.
GameServices* CreateDefaultGameServices() { return new ManagerServices; }
