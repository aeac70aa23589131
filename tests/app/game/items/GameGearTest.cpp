// The gear of the demo's classes in the running game: every class is made on
// the new-game pages' level and starts with gear it may wear and wield (and
// the priest is drawn in it), and an item dropped on a paper-doll slot of
// the inventory's real page is placed there, or refused with the reason told
// in the message console.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/game/Game.h"
#include "foundation/LocalizedTexts.h"
#include "rules/RulesEngine.h"
#include "scene/animation/Animation.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/ClickFixture.h"
#include "tools/kit/demo/interface/DemoHudLayout.h"
#include "ui/UI.h"
#include "ui/items/UIItemGfx.h"
#include "ui/windows/DialogWindow.h"
#include "world/beings/Being.h"
#include "world/chartypes/CharType.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

namespace {

class GameGear : public apptest::ClickFixture {
protected:
    Being& Player() { return *level->GetBeing(game->GetLocalPlayerBeingIndex()); }
    // The middle of the paper-doll slot as the left inventory half draws it,
    // which its item-area object covers.
    bool SlotMiddle(const char* area, int* x, int* y)
    {
        using namespace demo::hud;
        for (const Slot& slot : kDollSlots)
            if (std::strcmp(slot.area, area) == 0) {
                *x = kLeftColumnX + slot.x + slot.w / 2;
                *y = kHalfTop + slot.y + slot.h / 2;
                TileGfx* root = game->ui->GetMainPageRoot();
                Interactive* object =
                    root ? root->FindAnyInteractive((std::string("#l_") + area).c_str()) : nullptr;
                Rect box = Rect::Empty();
                return object != nullptr && object->GetBoundingRect(box) &&
                       box.left == kLeftColumnX + slot.x && box.top == kHalfTop + slot.y &&
                       box.right == box.left + slot.w && box.bottom == box.top + slot.h;
            }
        return false;
    }
    // A left click at a point of the screen.
    void ClickAt(int x, int y)
    {
        app->input->SetCursorPos(x, y);
        Frame();
        Button(true, x, y);
        Button(false, x, y);
    }
    // The message console's newest line.
    std::u16string LastMessage()
    {
        DialogWindow* console = game->ui->FindDlgWnd("consoleinfobox_sb");
        const int parts = console != nullptr ? console->GetTextPartCount() : 0;
        return parts > 0 ? console->GetTextPart(parts - 1)->text : std::u16string();
    }
};

TEST_F(GameGear, EveryClassStartsWithGearItCanWearAndWield)
{
    StartDemoGame();
    ASSERT_FALSE(HasFatalFailure());
    RulesEngine& rules = *app->rules;
    Being& priest = Player();
    const struct {
        int playerType;
        const char* charType;
    } classes[] = {{0, "player_knez"}, {1, "player_paladin"}, {2, "player_zlodej"}};
    for (const auto& c : classes) {
        SCOPED_TRACE(c.charType);
        // The being the new-game pages make for the class, on their level
        // (loaded without graphics).
        game->SetPlayerType(c.playerType);
        ASSERT_TRUE(game->CreateNewGameCharacter());
        Level* creation = game->levels[Game::kCreationLevelSlot];
        Being* being = creation != nullptr ? creation->GetBeing(0) : nullptr;
        ASSERT_NE(being, nullptr);
        ASSERT_NE(being->charType, nullptr);
        EXPECT_STREQ(being->charType->GetName(), c.charType);

        // The items its type gives to wear were placed in their slots by the
        // game's own rule, and the being may use everything it carries.
        const CharType& type = *being->charType;
        for (uint32_t i = 0; i < type.items.count; ++i) {
            const CharTypeItem& entry = type.items.data[i];
            if ((entry.cht_flags & kChtLater) != 0 || (entry.cht_flags & kChtEquip) == 0)
                continue;
            bool worn = false;
            for (const ItemRecord& slot : being->inventory.equipment)
                worn |= !slot.IsEmpty() && slot.type == entry.item.type;
            EXPECT_TRUE(worn) << app->items->GetType(entry.item.type)->name << " is not worn";
        }
        auto usable = [&](const ItemRecord& item) {
            const char* reason = nullptr;
            const bool ok = rules.CanUseItem(Game::kCreationLevelSlot, 0, item, &reason);
            EXPECT_TRUE(ok) << app->items->GetType(item.type)->name << ": " << (reason ? reason : "");
        };
        int carried = 0;
        for (const ItemRecord& slot : being->inventory.equipment)
            if (!slot.IsEmpty())
                usable(slot), ++carried;
        for (const BagEntry& entry : being->inventory.bag)
            usable(entry.item), ++carried;
        EXPECT_GE(carried, 2) << "clothes and a flask at least";
        // Without a weapon in hand it fights with its type's default weapon.
        if (being->inventory.equipment[kSlotWeapon].IsEmpty() && !type.DefaultWeapon.IsEmpty())
            usable(type.DefaultWeapon);
    }
    // The priest of the running game is drawn in what it wears.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_FALSE(priest.inventory.equipment[kSlotBody].IsEmpty());
    const std::string log = Log();
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("cannot be loaded"), std::string::npos) << log;
}

TEST_F(GameGear, AnItemDroppedOnItsPaperDollSlotIsWornOrRefusedWithTheReason)
{
    StartDemoGame();
    ASSERT_FALSE(HasFatalFailure());
    RulesEngine& rules = *app->rules;
    const int being = game->GetLocalPlayerBeingIndex();
    PlayerSlot& me = game->players[game->localPlayerSlot];
    Click("inv_btn");
    ASSERT_TRUE(game->ui->IsComponentActive("mapchardt-left_uic")) << "the inventory shows the character";

    // An item the demo's priest may wear and one it may not, of the body's
    // and the head's class.
    struct Case {
        const char* item;
        const char* area;
        int slot;
        bool worn;
    };
    const Case cases[] = {{"jerkin_leather", "#2_mapchar_body_ia", kSlotBody, true},
                          {"cap_iron", "#2_mapchar_head_ia", kSlotHead, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ItemRecord worn;
        if (rules.TakeItem(levelSlot, being, kPlaceEquipment, c.slot, &worn, false)) {
            ASSERT_TRUE(rules.GiveItem(levelSlot, being, worn, 2));
        }
        ItemRecord item;
        ASSERT_TRUE(app->items->CreateItem(item, app->items->FindType(c.item), 0));
        item.flags |= kItemIdentified;
        const char* reason = nullptr;
        ASSERT_EQ(rules.CanUseItem(levelSlot, being, item, &reason), c.worn) << (reason ? reason : "");
        ASSERT_TRUE(game->SetHeldItem(uint32_t(game->localPlayerSlot), &item));
        const std::u16string before = LastMessage();

        int x = 0, y = 0;
        EXPECT_TRUE(SlotMiddle(c.area, &x, &y)) << "the empty slot covers its place on the page";
        ClickAt(x, y);
        if (c.worn) {
            EXPECT_TRUE(me.heldItem.IsEmpty());
            EXPECT_EQ(Player().inventory.equipment[c.slot].type, item.type);
            // Its picture lies in the middle of the slot.
            bool centred = false;
            for (const auto& placement : game->ui->itemAreas.GetPlacements())
                if (placement.area == c.area) {
                    Rect box = Rect::Empty();
                    centred = placement.picture->main->GetBoundingRect(box) && box.Contains(x, y);
                }
            EXPECT_TRUE(centred);
        } else {
            EXPECT_EQ(me.heldItem.type, item.type) << "the refused item stays on the cursor";
            EXPECT_TRUE(Player().inventory.equipment[c.slot].IsEmpty());
            const char16_t* text = app->texts->Get(reason, false);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(LastMessage(), text) << "the reason is told";
            EXPECT_NE(LastMessage(), before);
            ASSERT_TRUE(game->SetHeldItem(uint32_t(game->localPlayerSlot), nullptr));
        }
    }
}

TEST_F(GameGear, AnItemPutInAnyCellOfABagPageShowsThere)
{
    // A dagger three cells high, held and dropped on the right half's bag
    // page with its middle on each row where it fits (its top from the
    // first row to the page's last three): it lies there with its picture
    // on the page.
    StartDemoGame();
    ASSERT_FALSE(HasFatalFailure());
    RulesEngine& rules = *app->rules;
    const int being = game->GetLocalPlayerBeingIndex();
    PlayerSlot& me = game->players[game->localPlayerSlot];
    Click("inv_btn");
    ASSERT_TRUE(game->ui->IsComponentActive("bag1dt-right_uic")) << "the inventory shows the first bag page";
    ItemRecord dagger;
    ASSERT_TRUE(app->items->CreateItem(dagger, app->items->FindType("dagger"), 0));
    dagger.flags |= kItemIdentified;
    constexpr int kColumn = 7, kPageRows = 11, kHeight = 3;
    TileGfx* root = game->ui->GetMainPageRoot();
    ASSERT_NE(root, nullptr);
    for (int top = 0; top + kHeight <= kPageRows; ++top) {
        SCOPED_TRACE("top row " + std::to_string(top));
        ASSERT_TRUE(game->SetHeldItem(uint32_t(game->localPlayerSlot), &dagger));
        const std::string cell = "#x" + std::to_string(kColumn) + "_#y" + std::to_string(top + 1) + "_#r_#2_bag_ia";
        Interactive* middle = root->FindAnyInteractive(cell.c_str());
        Rect box = Rect::Empty();
        ASSERT_TRUE(middle != nullptr && middle->GetBoundingRect(box)) << cell << " is on the page";
        ClickAt((box.left + box.right) / 2, (box.top + box.bottom) / 2);
        ASSERT_TRUE(me.heldItem.IsEmpty());
        ItemRecord there;
        int column = -1, row = -1;
        ASSERT_TRUE(rules.TakeItem(levelSlot, being, kColumn, top + 1, &there, true, &column, &row));
        EXPECT_EQ(there.type, dagger.type);
        EXPECT_EQ(row, top);
        bool shown = false;
        for (const auto& placement : game->ui->itemAreas.GetPlacements())
            shown |= placement.area.find("bag_ia") != std::string::npos && placement.cells.left == kColumn &&
                     placement.cells.top == row && placement.cells.bottom == row + kHeight - 1;
        EXPECT_TRUE(shown) << "its picture is on the page";
        ASSERT_TRUE(rules.TakeItem(levelSlot, being, column, row, nullptr, false));
    }
}

} // namespace
