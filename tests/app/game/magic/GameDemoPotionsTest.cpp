// Potions of the running demo game: every way the demo puts one into the
// world (placed on the ground by name, in a chest, a trader's stock, a
// character type's items, a random item) gives a named potion that can be
// drunk; the player is told of it in a line that starts with a capital.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/game/Game.h"
#include "foundation/LocalizedTexts.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "world/beings/Being.h"
#include "world/items/ItemDatabase.h"

namespace {

// Gathers potions from the running game and drinks each through the rules, then checks the console
// line that one drink leaves. The helpers and both tests work on the app, game and level that
// StartDemoGame sets up, so it has to run first. The first test sorts copies of item records into
// one list per source before it drinks any; the second makes a single flask and compares its name
// with the newest console line.
class DemoPotions : public apptest::DemoNewGameFixture {
protected:
    bool IsPotion(const ItemRecord& item)
    {
        const ItemType* type = app->items->GetType(item.type);
        return type != nullptr && type->itemClass == kItemPotion;
    }
    // The console's newest line; empty without one.
    std::u16string LastConsoleLine()
    {
        // A missing window counts as zero lines, so it gives the same empty text as an empty
        // console.
        DialogWindow* console = game->ui->FindDlgWnd("consoleinfobox_sb");
        const int n = console != nullptr ? console->GetTextPartCount() : 0;
        return n > 0 ? console->GetTextPart(n - 1)->text : u"";
    }
};

TEST_F(DemoPotions, EveryPotionTheDemoMakesIsNamedAndDrinkable)
{
    StartDemoGame();
    // A fatal assertion inside StartDemoGame leaves only that function, so the test must stop
    // itself before it uses the level.
    ASSERT_FALSE(HasFatalFailure());
    Being* player = level->GetBeing(game->GetLocalPlayerBeingIndex());
    ASSERT_NE(player, nullptr);
    Being* trader = FindBeing("trader_herbs");
    ASSERT_NE(trader, nullptr);
    // Comes before the trader's bag is read below, so that the list shows the bag as restocked.
    ASSERT_TRUE(app->rules->RestockTrader(levelSlot, trader->index));

    struct Source {
        const char* what;
        std::vector<ItemRecord> potions;
    };
    Source ground{"placed on the ground"}, chest{"in a chest"}, stock{"a trader's stock"},
        own{"a character type's items (the player's)"}, random{"random items"};
    for (uint32_t i = 0; i < level->groundItems.count; ++i) {
        const ItemOnGround& g = level->groundItems.data[i];
        // One list holds both kinds of item: a negative container means the item lies on the
        // ground itself.
        if (IsPotion(g.item))
            (g.container < 0 ? ground : chest).potions.push_back(g.item);
    }
    for (uint32_t i = 0; i < trader->inventory.bag.count; ++i)
        if (IsPotion(trader->inventory.bag.data[i].item))
            stock.potions.push_back(trader->inventory.bag.data[i].item);
    for (uint32_t i = 0; i < player->inventory.bag.count; ++i)
        if (IsPotion(player->inventory.bag.data[i].item))
            own.potions.push_back(player->inventory.bag.data[i].item);
    for (int i = 0; i < 200; ++i) {
        ItemRecord potion;
        ASSERT_TRUE(app->items->CreateRandomPotion(potion, false));
        random.potions.push_back(potion);
    }

    for (const Source* source : {&ground, &chest, &stock, &own, &random}) {
        SCOPED_TRACE(source->what);
        // Without this check an empty source would pass, as the loop below would have nothing to
        // try.
        EXPECT_FALSE(source->potions.empty()) << "the demo puts potions there";
        for (const ItemRecord& potion : source->potions) {
            std::u16string name;
            EXPECT_TRUE(app->items->GetItemName(name, &potion)) << "type " << potion.type;
            EXPECT_FALSE(name.empty());
            EXPECT_TRUE(app->rules->DrinkPotion(levelSlot, player->index, potion))
                << std::string(name.begin(), name.end());
        }
    }
    EXPECT_EQ(Log().find("ERROR"), std::string::npos) << Log();
}

TEST_F(DemoPotions, TheLineOfAPotionDrunkStartsWithACapital)
{
    StartDemoGame();
    ASSERT_FALSE(HasFatalFailure());
    Being* player = level->GetBeing(game->GetLocalPlayerBeingIndex());
    ASSERT_NE(player, nullptr);
    ItemRecord flask;
    ASSERT_TRUE(app->items->CreateItem(flask, app->items->FindType("flask_health"), kCreateStandardPotion));
    flask.attributes[0].value = 3;
    std::u16string name;
    ASSERT_TRUE(app->items->GetItemName(name, &flask));
    ASSERT_FALSE(name.empty());
    ASSERT_TRUE(app->rules->DrinkPotion(levelSlot, player->index, flask));
    // Read with no frame run since the drink, so that later lines cannot take its place.
    const std::u16string line = LastConsoleLine();
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.front(), app->texts->MapChar(name.front())) << std::string(line.begin(), line.end());
    // Had the name begun with a capital already, the check above could pass with nothing changed.
    EXPECT_NE(line.front(), name.front()) << "the demo's names of potions start in lower case";
    // The rest of the name must follow unchanged: for a name of 6 characters, those at 1 to 5 are
    // compared, and whatever comes after is free.
    EXPECT_EQ(line.substr(1, name.size() - 1), name.substr(1));
}

} // namespace
