// The tooltip: shown after the mouse has rested, kept while it stays near the
// point where it appeared, and its text for what lies under the mouse.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Application.h"
#include "app/Input.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "foundation/Str/CheckedFormat.h"
#include "platform/threads/Time.h"
#include "render/device/D3DFramework.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/VirtualTileGfx.h"
#include "world/inventory/Inventory.h"
#include "world/inventory/InventoryManager.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

namespace {

constexpr const char16_t* kTextFont = u"NosferatuS";
constexpr uint32_t kTextColour = 0xFFE4C38Fu;
constexpr uint32_t kBoxBackground = 0xB5222222u;
// One hour, used as the least time a tooltip stays. At 100 ms per character, a text would need
// more than 36000 characters before its length decides the expiry.
constexpr int64_t kTooltipLife = 3600000; // ms
constexpr int64_t kMsPerCharacter = 100;
// Added to the mouse position in screen units, before the conversion to menu coordinates, so that
// the box does not open right under the pointer.
constexpr int kTooltipOffset = 30;
constexpr int kNearAnchor = 3;        // pixels the mouse may stray from where the tooltip appeared
constexpr uint64_t kRestTicks = 100; // the mouse rests this long before a tooltip appears
// Beings in lower slots get no name from WriteHoverTooltip.
constexpr int kFirstPlayerBeing = 16;
// The world numbers skills from 70, while the text keys start at 0. Skill 77 is therefore
// described by "SkillName_7", and each crossing between the two needs this offset added or
// subtracted.
constexpr int kFirstSkill = 70;
constexpr int kLastSkill = 102;
constexpr int kRepairMouseMode = 17;

// HUD bars of the tooltip.
constexpr int kManaBar = 1;
// These numbers end up in tooltipBar, where 0 stands for a tooltip that belongs to no bar.
constexpr int kStaminaBar = 2;
constexpr int kHealthBar = 3;

// Pairs the name of a screen object, used for the hit test, with the key of its localised text.
struct ObjectText {
    const char* object;
    const char* key;
};

// Searched from the top, and the first object under the mouse wins. Several objects may share one
// key, as the left and right variants of a quick-weapon button do.
const ObjectText kButtonTexts[] = {
    {"shopbuy_bt2", "ButtonDesc_Buy"},
    {"shopsell_bt2", "ButtonDesc_Sell"},
    {"shopidentify_bt2", "ButtonDesc_Identify"},
    {"shoprepair_bt2", "ButtonDesc_Repair"},
    {"shopsteal_bt2", "ButtonDesc_Steal"},
    {"shopexit_bt2", "ButtonDesc_ExitShop"},
    {"fire_btn", "Abil_Magic-Liber Art"},
    {"earth_btn", "Abil_Magic-Elenchos"},
    {"air_btn", "Abil_Magic-Diquis"},
    {"water_btn", "Abil_Magic-Adversum"},
    {"body_btn", "Abil_Magic-Directorium"},
    {"magic_btn", "Abil_Magic-Liber Luc"},
    {"human_btn", "Abil_Magic-Theologia"},
    {"skillbook_bt2", "Abilities"},
    {"inv_btn", "Inventory"},
    {"journal_btn", "Tooltip_Journal"},
    {"ssbook_btn", "SpellsAndSkills"},
    {"stats_btn", "Tooltip_Stats"},
    {"automap_btr", "Maps"},
    {"lqweapon1_btn", "Tooltip_QWeap1"},
    {"rqweapon1_btn", "Tooltip_QWeap1"},
    {"lqweapon2_btn", "Tooltip_QWeap2"},
    {"rqweapon2_btn", "Tooltip_QWeap2"},
    {"lqweapon3_btn", "Tooltip_QWeap3"},
    {"rqweapon3_btn", "Tooltip_QWeap3"},
    {"ldropitem_bt2", "Tooltip_DropItem"},
    {"rdropitem_bt2", "Tooltip_DropItem"},
    {"itemdestroy_btr", "Tooltip_DestroyItem"},
    {"questbook_btn", "Journal_Quests"},
    {"notebook_btn", "Journal_Notebook"},
    {"provebook_btn", "Journal_Provebook"},
    {"maintop_bt2", "UIButton_Inventory"},
    {"mainmiddle_bt2", "UIButton_GameMenu"},
    {"mainbottom_bt2", "UIButton_Exit"},
};

// The objects of one base attribute on the statistics page and on the
// character-creation page.
const char* const kStatsAttributeObjects[5][4] = {
    {"stats-strength_dw", "stats-strength-title_dw", "stats-down-strength_btr", "stats-up-strength_btr"},
    {"stats-dex_dw", "stats-dex-title_dw", "stats-down-dex_btr", "stats-up-dex_btr"},
    {"stats-const_dw", "stats-const-title_dw", "stats-down-const_btr", "stats-up-const_btr"},
    {"stats-int_dw", "stats-int-title_dw", "stats-down-int_btr", "stats-up-int_btr"},
    {"stats-speed_dw", "stats-speed-title_dw", "stats-down-speed_btr", "stats-up-speed_btr"},
};
// The row index is the number put into "BaseAttribInfo_%d", so both attribute tables must keep the
// same row order.
const char* const kCreationAttributeObjects[5][4] = {
    {"newgame-attribs-strength_dw", "newgame-attribs-strength-title_dw", "newgame-attribs-down-strength_btr",
     "newgame-attribs-up-strength_btr"},
    {"newgame-attribs-dex_dw", "newgame-attribs-dex-title_dw", "newgame-attribs-down-dex_btr",
     "newgame-attribs-up-dex_btr"},
    {"newgame-attribs-const_dw", "newgame-attribs-const-title_dw", "newgame-attribs-down-const_btr",
     "newgame-attribs-up-const_btr"},
    {"newgame-attribs-int_dw", "newgame-attribs-int-title_dw", "newgame-attribs-down-int_btr",
     "newgame-attribs-up-int_btr"},
    {"newgame-attribs-speed_dw", "newgame-attribs-speed-title_dw", "newgame-attribs-down-speed_btr",
     "newgame-attribs-up-speed_btr"},
};

// The magic-book buttons and windows of the creation page ("SkillDesc_0" to "SkillDesc_5").
const char* const kCreationBooks[6][2] = {
    {"newgame-attribs-whitemagic1_bt2", "newgame-attribs-whitemagic1_dw"},
    {"newgame-attribs-whitemagic2_bt2", "newgame-attribs-whitemagic2_dw"},
    {"newgame-attribs-whitemagic3_bt2", "newgame-attribs-whitemagic3_dw"},
    {"newgame-attribs-blackmagic1_bt2", "newgame-attribs-blackmagic1_dw"},
    {"newgame-attribs-blackmagic2_bt2", "newgame-attribs-blackmagic2_dw"},
    {"newgame-attribs-blackmagic3_bt2", "newgame-attribs-blackmagic3_dw"},
};
// The basic-skill windows of the creation page and the skills they describe.
const char* const kCreationBasicSkillWindows[] = {
    "newgame-attribs-basicskills1_dw", "newgame-attribs-basicskills2_dw", "newgame-attribs-basicskills3_dw",
    "newgame-attribs-basicskills4_dw", "newgame-attribs-basicskills5_dw"};
// Read with the same index as kCreationBasicSkillWindows, so the two arrays must stay equal in
// length and order. The numbers are already free of the kFirstSkill offset.
constexpr int kCreationBasicSkillNumbers[] = {7, 8, 9, 10, 32};
// The class skills a creation being may have, counted for the extra-skill windows.
constexpr int kFirstClassSkill = 11;
// Like the first class skill, counted without the kFirstSkill offset: 11 to 31 here are skills 81
// to 101 in the world.
constexpr int kLastClassSkill = 31;
constexpr int kExtraSkillWindows = 7;

// An item area's name as the inventory mapping matches it.
class AreaToken final : public ItemAreaToken {
public:
    explicit AreaToken(std::string areaName) : name(std::move(areaName)) {}
    // Accepts a match in either direction: the name "abc" matches both "ab" and "abcd". Empty
    // strings are turned away first, because an empty string is found inside every other one and
    // would match everything.
    bool Matches(const char* npText) override
    {
        if (!npText || !*npText || name.empty())
            return false;
        return name.find(npText) != std::string::npos || std::string(npText).find(name) != std::string::npos;
    }
    // A null name becomes an empty one, which afterwards matches nothing.
    void SetName(const char* npName) override { name = npName ? npName : ""; }
    // Public because WriteItemAreaTooltip reads it back after the area lookup, which can replace
    // it through SetName.
    std::string name;
};

// Lets the inventory mapping ask about screen components without knowing GameServices. It keeps
// only a reference, so the services must outlive it.
class AreaScreen final : public ItemAreaUI {
public:
    explicit AreaScreen(GameServices& s) : screen(s) {}
    bool IsComponentActive(const char* npName) override { return screen.IsComponentActive(npName); }
    bool IsButtonLocked(const char* npName) override
    {
        // A button without a state counts as not locked.
        const char* state = screen.GetButtonState(npName);
        return state && std::strcmp(state, "lock") == 0;
    }
    GameServices& screen;
};

// "%s: %d %s\n\n": the label's text, the amount and the money unit.
std::u16string PriceLine(const char* npLabel, int amount)
{
    std::u16string out;
    CheckedFormat(out, u"%s: %d %s\n\n", {Game::LocalText(npLabel), amount, Game::LocalText("MoneyUnit")});
    return out;
}

} // namespace

// ---- showing and keeping the tooltip ------------------------------------------------------------

bool Game::ShowTooltip(int x, int y, const char16_t* npText, bool offset, uint32_t colour, bool refresh)
{
    // 1.
    UpdateTooltip(true);
    // 2.
    const char16_t* text = npText ? npText : u"";
    // The offset goes into local copies, because x and y are still needed unchanged as the anchor
    // further down.
    int px = offset ? x + kTooltipOffset : x;
    int py = offset ? y + kTooltipOffset : y;
    ScreenToMenuCoords(&px, &py);
    tooltipWindow =
        services->CreateTextBox(px, py, text, kTextFont, 1.0f, 1.0f, 4, 2, 1, 1, 500, true, kBoxBackground);
    // After a failed first showing the anchor is not set, so the next UpdateTooltip tries again as
    // long as the mouse keeps resting.
    if (!tooltipWindow)
        return false;
    services->SetTextColour(tooltipWindow, 0, colour);
    // 3.
    int width = int(g_ScreenWidth), height = int(g_ScreenHeight);
    // The screen size is converted as well, so that the edges are compared in the same units as
    // the window's rectangle.
    ScreenToMenuCoords(&width, &height);
    const Rect r = services->GetWindowRect(tooltipWindow);
    // Zero or negative, so the box is only ever pushed left or up. With a width of 800 and a right
    // edge at 830 the shift is -30. The size of the box is known only once it exists, which is why
    // it is created first and moved afterwards.
    const int dx = r.right > width ? width - r.right : 0;
    const int dy = r.bottom > height ? height - r.bottom : 0;
    if (dx || dy)
        services->MoveWindowBy(tooltipWindow, dx, dy);
    // 4.
    if (!refresh) {
        const int64_t length = int64_t(std::char_traits<char16_t>::length(text));
        // Set on the first showing only. A refresh rebuilds the window on each update, and
        // renewing the time or the anchor there would let the tooltip live forever and creep along
        // with the mouse.
        tooltipExpiry = services->GetRulesTime() + std::max(kMsPerCharacter * length, kTooltipLife);
        // The anchor is the raw mouse position, without offset or conversion, because
        // UpdateTooltip compares it with raw cursor positions.
        tooltipX = x;
        tooltipY = y;
    }
    return true;
}

// Runs the tooltip's life from one call to the next: an existing window is rebuilt or deleted, and
// without one the rest time is checked. With hide set it can only delete, never show. ShowTooltip
// relies on this when it calls back here to remove the old window, as otherwise the two would call
// each other without end.
void Game::UpdateTooltip(bool hide)
{
    // 1.
    int mouse[2] = {lastMouseX, lastMouseY};
    // Without an input object the last known position stays in place, so the mouse counts as
    // unmoved.
    if (theApplication && theApplication->input)
        theApplication->input->GetCursorPos(mouse);
    const uint64_t tick = GetTickCount64();
    const bool moved = mouse[0] != lastMouseX || mouse[1] != lastMouseY;
    // Each axis is checked by itself, which gives a square of 7 by 7 pixels around the anchor. The
    // subtraction is done in 64 bits so that it cannot overflow.
    const bool nearAnchor = std::llabs(int64_t(mouse[0]) - tooltipX) <= kNearAnchor &&
                            std::llabs(int64_t(mouse[1]) - tooltipY) <= kNearAnchor;

    if (tooltipWindow) {
        // 2.
        if (!hide && services->GetRulesTime() <= tooltipExpiry && nearAnchor) {
            // The text is built anew even when nothing has moved, so that changing values such as
            // the numbers of a HUD bar stay current.
            ShowTooltipAt(lastMouseX, lastMouseY, true);
        } else {
            // The anchor is left as it was. If the time ran out while the mouse stayed near,
            // nearAnchor keeps the next call from showing the same tooltip again.
            services->DeleteWindow(tooltipWindow);
            tooltipWindow = nullptr;
        }
    } else if (!hide && !nearAnchor) {
        // 3. A tooltip hidden here does not come back until the mouse has
        // left; a new one waits until the mouse rests.
        tooltipX = tooltipY = -1000;
        // With the last movement at tick 1000, a tooltip is first possible at tick 1101, since
        // exactly 100 is not enough.
        if (!moved && tick - lastMouseTick > kRestTicks)
            ShowTooltipAt(mouse[0], mouse[1], false);
    }

    // 4.
    if (moved) {
        // Written only after a movement, so that lastMouseTick marks the start of the rest and not
        // merely the last call.
        lastMouseX = mouse[0];
        lastMouseY = mouse[1];
        lastMouseTick = tick;
    }
}

// Asks the possible sources one after another, and the first that yields a text wins, so the order
// of the steps is the priority where objects overlap. If none answers, a tooltip still showing is
// removed.
void Game::ShowTooltipAt(int x, int y, bool refresh)
{
    std::u16string text;
    uint32_t colour = kTextColour;
    int bar = 0;
    // The hit tests take menu coordinates. The unconverted x and y are kept for ShowTooltip, which
    // does its own conversion and stores them as the anchor.
    int ux = x, uy = y;
    ScreenToMenuCoords(&ux, &uy);
    Level* level = nullptr;
    int being = -1;
    // Must be checked before level is used in the portrait branch, as level is null until the
    // lookup succeeds.
    const bool hasBeing = GetLocalPlayerBeing(&level, &being);

    bool found = false;
    // 1. A world-map place.
    if (state == kWorldMap) {
        // Off any place the name is null, and the search goes on with the HUD and the buttons.
        if (const char* name = GetWorldMapPlaceName(HitTestWorldMap())) {
            text = LocalText((std::string("level_") + name).c_str());
            found = true;
        }
    }
    // 2, 3. Items and what the mouse hovers in the running game.
    if (!found && state == kRunning) {
        // Item areas come before the hovered object, so an item in an open panel hides whatever
        // lies behind it in the world.
        found = WriteItemAreaTooltip(ux, uy, text, &colour);
        if (!found)
            found = WriteHoverTooltip(text, &colour);
    }
    // 4. The HUD.
    if (!found) {
        static const struct {
            const char* object;
            int bar;
        } kBars[] = {{"health_lct", kHealthBar}, {"mana_lct", kManaBar}, {"stamina_lct", kStaminaBar}};
        for (const auto& b : kBars) {
            if (services->HitTestObject(b.object, ux, uy)) {
                WriteBarNumbers(text, b.bar);
                // Remembered apart from the text so that tooltipBar can tell which bar the tooltip
                // shows.
                bar = b.bar;
                found = true;
                break;
            }
        }
        if (!found && hasBeing && services->HitTestObject("portrait_lct", ux, uy)) {
            WriteNegativeEffects(text, level->slot, being);
            found = true;
        }
    }
    // 5. Buttons.
    for (const ObjectText& button : kButtonTexts) {
        // Tested before the hit test, so that a text found by an earlier step is not overwritten
        // by a button.
        if (found)
            break;
        if (services->HitTestObject(button.object, ux, uy)) {
            text = LocalText(button.key);
            found = true;
        }
    }
    // 6 - 8.
    if (!found)
        found = WriteStatsTooltip(ux, uy, text);
    if (!found)
        found = WritePortraitTooltip(ux, uy, text);
    if (!found && state == kMainMenu)
        found = WriteCreationTooltip(ux, uy, text);

    if (!found) {
        // Also needed during a refresh: the mouse may not have moved while the thing beneath it
        // disappeared.
        UpdateTooltip(true);
        tooltipBar = 0;
        return;
    }
    ShowTooltip(x, y, text.c_str(), true, colour, refresh);
    // Set for each text found, so moving from a bar to something else resets it to 0.
    tooltipBar = bar;
}

// ---- the texts ------------------------------------------------------------------------------------

bool Game::WriteItemAreaTooltip(int x, int y, std::u16string& text, uint32_t* npColour)
{
    // Turns a point on the screen into an item in three steps: the area and cell under the mouse,
    // then the inventory place and index they stand for, then the item itself. On false, text and
    // colour are untouched and the caller can try the next source.
    std::string area;
    int column = 0, row = 0;
    Level* level = nullptr;
    int being = -1;
    ItemDatabase* items = theApplication ? theApplication->items : nullptr;
    if (!items || !services->GetItemAreaTarget(x, y, &area, &column, &row) || !GetLocalPlayerBeing(&level, &being))
        return false;
    AreaToken token(area);
    AreaScreen areaScreen(*services);
    // Go in as column and row and come out as inventory place and index.
    int place = column, index = row;
    if (!GetItemAreaLocation(token, &place, &index, false, nullptr, areaScreen))
        return false;

    const PlayerSlot& me = players[localPlayerSlot];
    const int levelSlot = GetLocalPlayerLevelIndex();
    // Read from the token and not from area, since the lookup may have renamed it. This name
    // selects the goods of the open shop or chest, and any other name the player's own inventory.
    const bool partner = token.name == "cokoliv";
    ItemRecord item;
    bool found = false;
    if (partner) {
        // A shop's target is a handle whose kind bits are masked off to leave the being's index,
        // while a chest's target is passed on whole.
        if (me.panelMode == kPanelShop)
            found = services->TakeItem(levelSlot, me.panelTarget & GameTextBox::kHandleIndexMask, place, index,
                                       &item, true);
        else if (me.panelMode == kPanelChest)
            found = services->GetChestItemAt(levelSlot, me.panelTarget, place, index, &item);
    } else {
        int kind = 0, id = 0;
        // A belt slot can hold a spell or a skill instead of an item. There is then no record to
        // describe, so the name alone becomes the text, in the default colour. Skill ids lose
        // their offset of 70 for the key: 77 gives "SkillName_7".
        if (place == kPlaceBelt && world->GetBeltEntry(*level, being, index, &kind, &id)) {
            if (kind == kBeltSpell || kind == kBeltSkill) {
                text = kind == kBeltSpell ? LocalTextOf("SpellName_%d", id) : LocalTextOf("SkillName_%d", id - 70);
                return true;
            }
        }
        found = services->TakeItem(levelSlot, being, place, index, &item, true);
    }
    std::u16string description;
    // An empty slot or a missing description ends here, before the colour is changed.
    if (!found || item.IsEmpty() || !items->GetItemDescription(description, &item))
        return false;
    *npColour = GetItemNameColour(&item, 255);

    // Cleared because the price line is optional and the description is appended to whatever text
    // holds.
    text.clear();
    if (me.panelMode == kPanelShop) {
        // Repair prices concern the player's own items only. The partner's goods show their normal
        // price even in this mouse mode.
        if (mouseMode == kRepairMouseMode && !partner) {
            if (items->NeedsRepair(item))
                text = PriceLine("PriceForRepair", services->GetRepairPrice(localPlayerSlot, item, me.panelParam));
            else
                CheckedFormat(text, u"%s\n\n", {LocalText("CannotBeRepaired")});
        } else if (partner || services->GetSellBlocker(item) == 0) {
            // The last argument tells the price calculation whose item it is. The player's own
            // item gets a price only if nothing blocks its sale.
            text = PriceLine("Price", services->GetItemPrice(localPlayerSlot, item, me.panelParam, partner));
        } else if (items->IsUnidentified(item)) {
            // Reached only for an own item that cannot be sold. If it is already identified, no
            // price line is written and the description stands alone.
            text = PriceLine("PriceForIdent", services->GetIdentifyPrice(localPlayerSlot, me.panelParam));
        }
    }
    text += description;
    return true;
}

// Names the ground item or being under the mouse. The hover handle holds a kind and an index in
// separate bits, and the kind decides which table the index belongs to.
bool Game::WriteHoverTooltip(std::u16string& text, uint32_t* npColour)
{
    const int32_t hover = services->GetHoverHandle();
    const int levelSlot = GetLocalPlayerLevelIndex();
    Level* level = GetLevel(levelSlot);
    // Must come before any masking: -1 has all bits set and would otherwise yield a kind and an
    // index that look real.
    if (hover == -1 || !level)
        return false;
    // An object that already has a text box on the screen gets no tooltip in addition.
    for (const GameTextBox& box : textBoxes)
        if (box.target == hover)
            return false;
    const int32_t index = hover & GameTextBox::kHandleIndexMask;
    if ((hover & GameTextBox::kHandleKindMask) == GameTextBox::kGroundItemHandle) {
        GameGroundItem item;
        ItemDatabase* items = theApplication ? theApplication->items : nullptr;
        if (!items || !world->GetGroundItem(*level, index, &item) || !items->GetItemDescription(text, &item.item))
            return false;
        *npColour = GetItemNameColour(&item.item, 255);
        return true;
    }
    // Kind 0 is a being. The index comes straight from the handle, so it is held within the slots
    // before the level is asked about it.
    if ((hover & GameTextBox::kHandleKindMask) == 0 && index >= kFirstPlayerBeing && index < kBeingSlots &&
        world->HasBeing(*level, index)) {
        text = world->GetDisplayName(*level, index);
        // An empty name would give an empty box, so a visible placeholder takes its place.
        if (text.empty())
            text = u"ERROR";
        *npColour = GetBeingNameColour(levelSlot, index);
        return true;
    }
    return false;
}

// Describes a skill row or a base attribute, and only while the statistics page is active. The
// skill list is tried first.
bool Game::WriteStatsTooltip(int x, int y, std::u16string& text)
{
    if (!services->IsComponentActive("stats_uic"))
        return false;
    std::string row;
    // The row's name carries the skill's number in two places, a number
    // below ten after a blank ("Skill 7...").
    if (services->GetListRowUnderPoint("skillstable_sb", x, y, &row) && row.size() >= 7 &&
        (row[5] == ' ' || std::isdigit(static_cast<unsigned char>(row[5]))) &&
        std::isdigit(static_cast<unsigned char>(row[6]))) {
        // "Skill 7" has a blank at position 5 and gives 0 + 7 = 7, while "Skill12" gives 10 + 2 =
        // 12. The result is a text number, so kFirstSkill is added before the world is asked.
        const int skill = (row[5] == ' ' ? 0 : (row[5] - '0') * 10) + (row[6] - '0');
        Level* level = nullptr;
        int being = -1;
        // Without a local player being the rank falls back to 0, and the text is still written.
        const int rank = GetLocalPlayerBeing(&level, &being) ? world->GetSkillRank(*level, being, skill + kFirstSkill)
                                                              : 0;
        // Skills 70 to 76, text numbers 0 to 6, take their rank names from the magic set.
        const bool magic = skill + kFirstSkill <= 76;
        text = LocalTextOf("SkillName_%d", skill);
        text += u"\n\n";
        text += LocalTextOf(magic ? "MagicSkillLevel_%d" : "SkillLevel_%d", rank);
        text += u"\n\n";
        text += LocalTextOf("SkillDesc_%d", skill);
        text += u"\n\n";
        return true;
    }
    for (int attribute = 0; attribute < 5; ++attribute) {
        for (const char* object : kStatsAttributeObjects[attribute]) {
            if (services->HitTestObject(object, x, y)) {
                text = LocalTextOf("BaseAttribInfo_%d", attribute);
                return true;
            }
        }
    }
    return false;
}

// Goes through the slots of the player's level and writes a full character sheet for the first
// being whose portrait lies under the point. If none matches, the creation level is searched,
// where only the name is given.
bool Game::WritePortraitTooltip(int x, int y, std::u16string& text)
{
    const int levelSlot = GetLocalPlayerLevelIndex();
    if (Level* level = GetLevel(levelSlot)) {
        for (int being = 0; being < kBeingSlots; ++being) {
            if (!world->HasBeing(*level, being) || !services->IsPortraitUnderPoint(levelSlot, being, x, y))
                continue;
            // Reads from the being of the current pass of the loop, which keeps the calls below
            // short.
            auto attribute = [&](int id) { return world->GetAttribute(*level, being, id); };
            std::u16string line;
            text = world->GetDisplayName(*level, being);
            if (text.empty())
                text = u"ERROR";
            text += u"\n\n";
            static const struct {
                const char* key;
                // Attribute ids of the current and the maximum value. They must fit the order of
                // the two numbers in the localised format.
                int current, maximum;
            } kPools[] = {{"NumHealth", 5, 14}, {"NumMana", 7, 16}, {"NumStamina", 6, 15}};
            for (const auto& pool : kPools) {
                // The format itself comes from the localised texts and can be missing. The line
                // then reads "Error", and the rest of the sheet is still built.
                const char16_t* format = LocalText(pool.key, false);
                if (format)
                    CheckedFormatLogged(line, pool.key, format, {attribute(pool.current), attribute(pool.maximum)});
                else
                    line = u"Error";
                text += line + u"\n";
            }
            text += u"\n";
            // Fetched once and used for both attack and damage, so that the lines describe the
            // same weapon.
            const ItemRecord* weapon = services->GetWeapon(levelSlot, being);
            CheckedFormat(line, u"%s: %d\n",
                          {LocalText("Stats_Attack"), services->GetAttackRating(levelSlot, being, weapon)});
            text += line;
            CheckedFormat(line, u"%s: %d - %d\n",
                          {LocalText("Damage"), services->GetMinDamage(levelSlot, being, weapon),
                           services->GetMaxDamage(levelSlot, being, weapon)});
            text += line;
            CheckedFormat(line, u"%s: %d\n\n", {LocalText("Defence"), services->GetArmourRating(levelSlot, being)});
            text += line;
            CheckedFormat(line, u"%s: %d\n\n", {LocalText("Level"), world->GetCharacterLevel(*level, being)});
            text += line;
            for (int i = 0; i < 5; ++i) {
                // These keys count from 1 while the attribute ids count from 0: attribute 0 is
                // named by "BaseAttrib_1". The "BaseAttribInfo_%d" keys of the other tooltips
                // count from 0.
                CheckedFormat(line, u"%s: %d\n", {LocalTextOf("BaseAttrib_%d", i + 1), attribute(i)});
                text += line;
            }
            text += u"\n";
            for (int skill = kFirstSkill; skill <= kLastSkill; ++skill) {
                const int skillLevel = world->GetSkillLevel(*level, being, skill);
                // Skills the being does not have are left out, which keeps the list short.
                if (skillLevel <= 0)
                    continue;
                CheckedFormat(line, u"%s: %d\n", {LocalTextOf("SkillName_%d", skill - kFirstSkill), skillLevel});
                text += line;
            }
            text += u"\n";
            WriteNegativeEffects(line, levelSlot, being);
            text += line;
            return true;
        }
    }
    // This level slot is looked up on its own, so it works even when the player has no current
    // level.
    if (Level* creation = GetLevel(kCreationLevelSlot)) {
        for (int being = 0; being < kBeingSlots; ++being) {
            if (world->HasBeing(*creation, being) && services->IsPortraitUnderPoint(kCreationLevelSlot, being, x, y)) {
                text = world->GetDisplayName(*creation, being);
                return true;
            }
        }
    }
    return false;
}

// Covers the objects of the character-creation page. All but the extra-skill windows have a fixed
// text, while those depend on the skills the being in the creation level has.
bool Game::WriteCreationTooltip(int x, int y, std::u16string& text)
{
    for (int book = 0; book < 6; ++book) {
        for (const char* object : kCreationBooks[book]) {
            if (services->HitTestObject(object, x, y)) {
                text = LocalTextOf("SkillDesc_%d", book);
                return true;
            }
        }
    }
    for (int attribute = 0; attribute < 5; ++attribute) {
        for (const char* object : kCreationAttributeObjects[attribute]) {
            if (services->HitTestObject(object, x, y)) {
                text = LocalTextOf("BaseAttribInfo_%d", attribute);
                return true;
            }
        }
    }
    // The class skills of the creation being, in order, one per window.
    Level* creation = GetLevel(kCreationLevelSlot);
    int creationBeing = -1;
    // Stops at the first occupied slot. Without a creation level or a being the number stays -1,
    // which keeps the skill loop below from running.
    for (int being = 0; creation && being < kBeingSlots && creationBeing < 0; ++being)
        if (world->HasBeing(*creation, being))
            creationBeing = being;
    // Counted from 1, because the number is part of the object's name and is also compared with
    // the count of skills.
    for (int window = 1; window <= kExtraSkillWindows; ++window) {
        char name[64];
        std::snprintf(name, sizeof name, "newgame-attribs-exskills%d_dw", window);
        if (!services->HitTestObject(name, x, y))
            continue;
        int counted = 0;
        for (int skill = kFirstClassSkill; creationBeing >= 0 && skill <= kLastClassSkill; ++skill) {
            // The count rises only for skills with a level above 0, since && skips the increment
            // otherwise. If the being has skills 12, 15 and 20, window 2 stops at 15 and shows
            // "SkillDesc_15".
            if (world->GetSkillLevel(*creation, creationBeing, skill + kFirstSkill) > 0 && ++counted == window) {
                text = LocalTextOf("SkillDesc_%d", skill);
                return true;
            }
        }
        // The mouse is on this window, but the being has fewer skills than its number. The search
        // ends here with no text.
        return false;
    }
    for (size_t i = 0; i < std::size(kCreationBasicSkillWindows); ++i) {
        if (services->HitTestObject(kCreationBasicSkillWindows[i], x, y)) {
            // The window's position in its array picks the skill number: the fifth window, index
            // 4, shows "SkillDesc_32".
            text = LocalTextOf("SkillDesc_%d", kCreationBasicSkillNumbers[i]);
            return true;
        }
    }
    return false;
}
