// The item-info box of the running demo game opened by a right click where
// the player sees an item, through the window's input and the demo's HUD:
// the bag, the paper doll, the belt, an open chest, an open shop and the
// ground (with Shift). The box shows the item under the click, and its
// Destroy button acts on that item and on no other: a shop's ware cannot be
// destroyed (the button is unused), and an item that left its place since
// the box opened is not replaced by whatever lies there now.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "app/Input.h"
#include "render/device/D3DFramework.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/ClickFixture.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "world/items/ItemDatabase.h"

namespace {

constexpr const char* kBox = "iteminfoboxdt_uic";
constexpr int kBodySlot = 7;

// What each item of the game is, where: the player's places, every trader's
// bag and the level's stored items, each with its whole record.
using ItemCensus = std::map<std::string, int>;

std::string Describe(const ItemRecord& item)
{
    std::string text = std::to_string(item.type) + ":" + std::to_string(item.count) + ":" +
                       std::to_string(item.flags);
    for (const ItemAttribute& a : item.attributes) {
        text += ',';
        text += std::to_string(a.id);
        text += '=';
        text += std::to_string(a.value);
    }
    return text;
}

class ItemInfoClicks : public apptest::ClickFixture {
protected:
    void SetUp() override
    {
        ClickFixture::SetUp();
        StartDemoGame();
        ASSERT_FALSE(HasFatalFailure());
        rules = app->rules;
        ui = game->ui;
        self = level->GetBeing(game->GetLocalPlayerBeingIndex());
        ASSERT_NE(self, nullptr);
        for (int i = 0; i < 5; ++i)
            Frame();
    }
    void TearDown() override
    {
        DirectInputFeedKey(DIK_LSHIFT, false);
        ClickFixture::TearDown();
    }

    ItemCensus Census()
    {
        ItemCensus census;
        for (int b = 0; b < Level::kBeingSlots; ++b) {
            const Being* being = level->GetBeing(b);
            if (being == nullptr)
                continue;
            const std::string owner = "being " + std::to_string(b) + " ";
            for (uint32_t i = 0; i < being->inventory.bag.count; ++i) {
                const BagEntry& e = being->inventory.bag.data[i];
                ++census[owner + "bag " + std::to_string(e.x) + "," + std::to_string(e.y) + " " + Describe(e.item)];
            }
            for (int i = 0; i < kEquipmentSlots; ++i)
                if (!being->inventory.equipment[i].IsEmpty())
                    ++census[owner + "worn " + std::to_string(i) + " " + Describe(being->inventory.equipment[i])];
            for (int i = 0; i < kBeltSlots; ++i)
                if (!being->inventory.belt[i].item.IsEmpty())
                    ++census[owner + "belt " + std::to_string(i) + " " + Describe(being->inventory.belt[i].item)];
        }
        for (uint32_t i = 0; i < level->groundItems.count; ++i) {
            const ItemOnGround& g = level->groundItems.data[i];
            ++census["stored " + std::to_string(g.uniqueId) + " in " + std::to_string(g.container) + " " +
                     Describe(g.item)];
        }
        return census;
    }
    // The entries of `before` that `after` lacks (each as often as it is missing).
    static std::vector<std::string> Gone(const ItemCensus& before, const ItemCensus& after)
    {
        std::vector<std::string> gone;
        for (const auto& [key, n] : before) {
            const auto found = after.find(key);
            for (int k = found == after.end() ? 0 : found->second; k < n; ++k)
                gone.push_back(key);
        }
        return gone;
    }

    // The middle of the named object of a panel of the HUD page (screen
    // pixels: the HUD is drawn at the screen's size).
    bool MiddleOf(const char* npPanel, const std::string& object, int* x, int* y)
    {
        TileGfx* root = ui->GetMainPageRoot();
        TileGfx* panel = root ? root->FindByName(npPanel, false) : nullptr;
        Interactive* found = panel ? panel->FindAnyInteractive(object.c_str()) : nullptr;
        Rect box;
        if (!found || !found->GetBoundingRect(box))
            return false;
        *x = (box.left + box.right) / 2;
        *y = (box.top + box.bottom) / 2;
        return true;
    }
    static std::string Cell(int column, int row, const char* side)
    {
        return "#x" + std::to_string(column) + "_#y" + std::to_string(row) + "_#" + side + "_#2_bag_ia";
    }
    // A right click at the screen point, as the window delivers it.
    void RightClickAt(int x, int y)
    {
        app->input->SetCursorPos(x, y);
        Frame();
        Button(true, x, y, SDL_BUTTON_RIGHT);
        Button(false, x, y, SDL_BUTTON_RIGHT);
    }
    std::u16string ShownName()
    {
        DialogWindow* window = ui->FindDlgWnd("itemname_dw");
        return window && window->GetTextPartCount() == 1 ? window->GetTextPart(0)->text : u"";
    }
    std::u16string NameOf(const ItemRecord& item)
    {
        ItemRecord copy = item;
        rules->AutoIdentify(levelSlot, self->index, copy);
        std::u16string name;
        app->items->GetItemName(name, &copy);
        return name;
    }
    ItemRecord Make(const char* npType)
    {
        ItemRecord item;
        EXPECT_TRUE(app->items->CreateItem(item, app->items->FindType(npType), kCreateStandardPotion)) << npType;
        item.flags |= kItemIdentified;
        return item;
    }

    RulesEngine* rules = nullptr;
    UI* ui = nullptr;
    Being* self = nullptr;
};

// Every place the box opens from: the right click shows the item under it,
// and Destroy takes exactly that item away, or nothing where it may not.
TEST_F(ItemInfoClicks, TheBoxShowsTheItemUnderTheClickAndDestroysOnlyThatOne)
{
    PlayerSlot& me = game->players[game->localPlayerSlot];
    // The well and the herb trader of the village.
    int well = -1;
    for (uint32_t i = 0; i < level->groundItems.count && well < 0; ++i)
        if (level->groundItems.data[i].container >= 0)
            well = level->groundItems.data[i].container;
    ASSERT_GE(well, 0) << "the village's well holds items";
    Being* trader = FindBeing("trader_herbs");
    ASSERT_NE(trader, nullptr);

    enum Place { kBag, kPaperDoll, kBelt, kChest, kShop, kGround };
    const struct Case {
        const char* what;
        Place place;
        bool destroyable;
    } cases[] = {{"bag", kBag, true},     {"paper doll", kPaperDoll, true}, {"belt", kBelt, true},
                 {"chest", kChest, true}, {"shop", kShop, false},          {"ground", kGround, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The player carries something in every place the box may be
        // mistaken for: the first bag cell, the body and the first belt slot.
        if (!rules->TakeItem(levelSlot, self->index, 0, 0, nullptr, true)) {
            ASSERT_TRUE(rules->PlaceItem(levelSlot, self->index, 0, 0, Make("flask_health")));
        }
        if (!rules->TakeItem(levelSlot, self->index, kPlaceBelt, 0, nullptr, true)) {
            ASSERT_TRUE(rules->PlaceItem(levelSlot, self->index, kPlaceBelt, 0, Make("flask_mana")));
        }
        if (self->inventory.equipment[kBodySlot].IsEmpty()) {
            ASSERT_TRUE(rules->PlaceItem(levelSlot, self->index, kPlaceEquipment, kBodySlot, Make("jerkin_leather")));
        }
        game->RebuildInventoryPanel(game->localPlayerSlot);

        int x = 0, y = 0;
        ItemRecord shown;
        switch (c.place) {
        case kBag:
        case kPaperDoll:
            rules->ToggleInventoryPanel(false);
            Frame();
            if (c.place == kBag) {
                ASSERT_TRUE(MiddleOf("bag1dt-right_uic", Cell(0, 0, "r"), &x, &y));
                ASSERT_TRUE(rules->TakeItem(levelSlot, self->index, 0, 0, &shown, true));
            } else {
                ASSERT_TRUE(MiddleOf("mapchardt-left_uic", "#l_#2_mapchar_body_ia", &x, &y));
                shown = self->inventory.equipment[kBodySlot];
            }
            break;
        case kBelt:
            ASSERT_TRUE(MiddleOf("unislots_uic", "unislot1_ia", &x, &y));
            shown = self->inventory.belt[0].item;
            break;
        case kChest: {
            ASSERT_TRUE(game->RequestPanel(Game::kPanelChest, well));
            Frame();
            int stored = -1;
            for (uint32_t i = 0; i < level->groundItems.count && stored < 0; ++i)
                if (level->groundItems.data[i].container == well && level->groundItems.data[i].y < 11)
                    stored = int(i);
            ASSERT_GE(stored, 0);
            const ItemOnGround entry = level->groundItems.data[stored];
            ASSERT_TRUE(MiddleOf("chest1dt_uic", Cell(entry.x, entry.y, "l"), &x, &y));
            shown = entry.item;
            break;
        }
        case kShop: {
            ASSERT_TRUE(game->RequestPanel(Game::kPanelShop, trader->index));
            Frame();
            ASSERT_GT(trader->inventory.bag.count, 0u) << "the trader has wares";
            const BagEntry ware = trader->inventory.bag.data[0];
            ASSERT_LT(ware.y, 11);
            ASSERT_TRUE(MiddleOf("shop1dt_uic", Cell(ware.x, ware.y, "l"), &x, &y));
            shown = ware.item;
            break;
        }
        case kGround: {
            // An item on the ground of the village in view: a Shift right
            // click on its picture.
            ASSERT_NE(level->scene, nullptr);
            const Rect view = level->scene->viewRect;
            int stored = -1;
            for (uint32_t i = 0; i < level->groundItems.count && stored < 0; ++i) {
                const ItemOnGround& g = level->groundItems.data[i];
                if (g.container < 0 && g.gfx != nullptr && g.x > view.left + 40 && g.x < view.right - 40 &&
                    g.y > view.top + 40 && g.y < view.bottom - 200)
                    stored = int(i);
            }
            ASSERT_GE(stored, 0) << "an item lies in view";
            const ItemOnGround& g = level->groundItems.data[stored];
            x = int(int64_t(g.x - view.left) * g_ScreenWidth / (view.right - view.left));
            y = int(int64_t(g.y - view.top) * g_ScreenHeight / (view.bottom - view.top));
            shown = g.item;
            app->input->SetCursorPos(x, y);
            DirectInputFeedKey(DIK_LSHIFT, true);
            Frame();
            Frame();
            ASSERT_EQ(rules->hoverHandle, int32_t(0x20000000 | stored)) << "the cursor is on the item";
            break;
        }
        }
        const ItemCensus before = Census();
        RightClickAt(x, y);
        DirectInputFeedKey(DIK_LSHIFT, false);
        ASSERT_TRUE(ui->IsComponentActive(kBox)) << "the box opens";
        EXPECT_EQ(ShownName(), NameOf(shown)) << "it shows the item under the click";
        EXPECT_STREQ(ui->GetButtonState("itemdestroy_btr"), c.destroyable ? "normal" : "unuse");

        Click("itemdestroy_btr");
        const ItemCensus after = Census();
        const std::vector<std::string> gone = Gone(before, after);
        EXPECT_TRUE(Gone(after, before).empty()) << "nothing new";
        if (c.destroyable) {
            ASSERT_EQ(gone.size(), 1u) << "only the item shown is destroyed";
            EXPECT_NE(gone[0].find(" " + Describe(shown)), std::string::npos) << gone[0];
            EXPECT_FALSE(ui->IsComponentActive(kBox)) << "and the box closes";
        } else {
            EXPECT_TRUE(gone.empty()) << gone.front();
            EXPECT_TRUE(ui->IsComponentActive(kBox)) << "an unused button takes no click";
            rules->ShowCurrentBasePanel();
        }
        if (me.panelMode != Game::kPanelNone) {
            ASSERT_TRUE(game->RequestPanel(Game::kPanelNone, 0));
        }
        if (ui->IsComponentActive("invbtns-left_uic"))
            rules->ToggleInventoryPanel(true);
        Frame();
    }
}

// The box opened on a belt potion: the key drinks it and the belt takes
// the next one from the bag; Destroy then leaves that one alone.
TEST_F(ItemInfoClicks, DestroyLeavesAnItemThatTookTheShownOnesPlace)
{
    ItemRecord first = Make("flask_health"), second = first;
    ASSERT_TRUE(rules->PlaceItem(levelSlot, self->index, kPlaceBelt, 0, first));
    ASSERT_TRUE(rules->PlaceItem(levelSlot, self->index, 4, 4, second));
    game->RebuildInventoryPanel(game->localPlayerSlot);
    int x = 0, y = 0;
    ASSERT_TRUE(MiddleOf("unislots_uic", "unislot1_ia", &x, &y));
    RightClickAt(x, y);
    ASSERT_TRUE(ui->IsComponentActive(kBox));

    // Another record in the belt slot (a potion of the same kind refilled
    // it), as after the key drank the one shown.
    ItemRecord taken;
    ASSERT_TRUE(rules->TakeItem(levelSlot, self->index, kPlaceBelt, 0, &taken, false));
    ItemRecord other = taken;
    other.attributes[0].value = taken.attributes[0].value == 5 ? 4 : taken.attributes[0].value + 1;
    ASSERT_TRUE(rules->PlaceItem(levelSlot, self->index, kPlaceBelt, 0, other));
    const ItemCensus before = Census();
    Click("itemdestroy_btr");
    EXPECT_TRUE(Gone(before, Census()).empty()) << "the item in the slot now is not the one shown";
    EXPECT_FALSE(ui->IsComponentActive(kBox)) << "the box closes";
}

} // namespace
