// Using items in the running demo game through the game's own adapters: the
// player's items show in the inventory, pictures are tinted, a destroyed item
// is gone, and the stats page is filled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "ui/UI.h"
#include "scene/sprites/VertexColors.h"
#include "ui/items/UIItemGfx.h"
#include "world/items/ItemDatabase.h"

namespace {

class GameItemUse : public apptest::DemoNewGameFixture {
protected:
    Being& Player() { return *level->GetBeing(game->GetLocalPlayerBeingIndex()); }
    bool Shown(const std::string& area)
    {
        const auto& placements = game->ui->itemAreas.GetPlacements();
        return std::any_of(placements.begin(), placements.end(), [&](const auto& p) { return p.area == area; });
    }
    // The text of the window's only text part; empty when it has none.
    std::u16string Text(const char* window, uint32_t* colour = nullptr)
    {
        DialogWindow* w = game->ui->FindDlgWnd(window);
        if (w == nullptr || w->GetTextPartCount() != 1)
            return {};
        if (colour != nullptr)
            *colour = w->GetTextPart(0)->colour;
        return w->GetTextPart(0)->text;
    }
    static std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
    // A flask of health given to the player's being (into a free bag cell).
    void GiveFlask(RulesEngine& rules, int flaskType)
    {
        ItemRecord flask;
        ASSERT_TRUE(app->items->CreateItem(flask, flaskType, 0));
        ASSERT_TRUE(rules.GiveItem(levelSlot, Player().index, flask, 0));
    }
    // The tint colour of a picture's first corner; 0 without a tint.
    static uint32_t Tint(UIItemGfx* picture)
    {
        if (picture == nullptr || picture->main->vertexColors == nullptr)
            return 0;
        CornerColors colours{};
        SpriteVertexColors::Evaluate(picture->main, &colours);
        return colours.c[0];
    }
};

TEST_F(GameItemUse, TheBagShowsThePlayersItems)
{
    StartDemoGame();
    ASSERT_FALSE(HasFatalFailure());
    RulesEngine& rules = *app->rules;
    Being& me = Player();
    const int flaskType = app->items->FindType("flask_health");
    ASSERT_GE(flaskType, 0);
    GiveFlask(rules, flaskType);
    int place = 0, index = 0;
    ASSERT_TRUE(me.FindItem(nullptr, flaskType, -1, &place, &index, 0));
    EXPECT_TRUE(Shown("#2_bag_ia")) << "the bag shows the player's items";

}

TEST_F(GameItemUse, ItemPicturesAreTintedForTheLocalPlayer)
{
    StartDemoGame();
    ASSERT_FALSE(HasFatalFailure());
    RulesEngine& rules = *app->rules;
    const int dagger = app->items->FindType("dagger");
    ASSERT_GE(dagger, 0);
    ItemRecord item;
    ASSERT_TRUE(app->items->CreateItem(item, dagger, 0));
    item.flags |= kItemIdentified;
    UIItemGfx* plain = rules.LoadItemIcon(item, false);
    ASSERT_NE(plain, nullptr);

    // An unidentified broken item is tinted red, not blue.
    item.flags &= uint8_t(~kItemIdentified);
    item.attributes[0] = {1, 1}; // a magic attribute not identified yet
    ASSERT_GT(item.maximum, 0);
    const int32_t intact = item.count;
    item.count = 0;
    UIItemGfx* broken = rules.LoadItemIcon(item, false);
    EXPECT_EQ(Tint(broken), 0xFFFF6666u);
    item.count = intact;
    UIItemGfx* unknown = rules.LoadItemIcon(item, false);
    EXPECT_EQ(Tint(unknown), 0xFF9999FFu);
    for (UIItemGfx* picture : {plain, broken, unknown})
        game->ui->DeleteItemGfx(picture);
}

TEST_F(GameItemUse, DestroyingAnItemOfTheBag)
{
    StartDemoGame();
    ASSERT_FALSE(HasFatalFailure());
    RulesEngine& rules = *app->rules;
    Being& me = Player();
    const int flaskType = app->items->FindType("flask_health");
    GiveFlask(rules, flaskType);
    int place = 0, index = 0;
    ASSERT_TRUE(me.FindItem(nullptr, flaskType, -1, &place, &index, 0));
    EXPECT_TRUE(rules.DestroyItem(game->localPlayerSlot, 1, place, index, true));
    EXPECT_TRUE(me.FindItem(nullptr, flaskType, -1, nullptr, nullptr, 0)) << "only checked";
    EXPECT_TRUE(rules.DestroyItem(game->localPlayerSlot, 1, place, index, false));
    EXPECT_FALSE(me.FindItem(nullptr, flaskType, -1, nullptr, nullptr, 0));
}

TEST_F(GameItemUse, TheStatsPageIsFilled)
{
    StartDemoGame();
    ASSERT_FALSE(HasFatalFailure());
    RulesEngine& rules = *app->rules;
    Being& me = Player();
    rules.statsPageDirty = 1;
    rules.RefreshStatsPage(true);
    EXPECT_EQ(rules.statsPageDirty, 0);

    EXPECT_EQ(Text("stats-name_dw"), me.name[0] != 0 ? Wide(me.name) : u"ERROR");
    EXPECT_EQ(Text("stats-rank_dw"), std::u16string(Game::LocalText("rank1_pri")));
    uint32_t colour = 0;
    EXPECT_EQ(Text("stats-health_dw", &colour), Wide(std::to_string(me.GetAttribute(kAttrHealth))));
    EXPECT_EQ(colour, 0xFFEEEEEEu);
    EXPECT_EQ(Text("stats-level_dw"), Wide(std::to_string(me.attribs.level)));
    EXPECT_EQ(Text("stats-attrpoints_dw"), Wide(std::to_string(me.attributePoints)));
    EXPECT_FALSE(Text("stats-demage_dw").empty());
    EXPECT_FALSE(Text("stats-defense_dw").empty());

    // A strength raised by an effect shows in green.
    me.AddEffect(0, 0, kNotFromItem, kAttrStrength, kModeAdd, -1, 5.0f, kNever, 0, 0, 0, 0);
    rules.RefreshStatsPage(false);
    Text("stats-strength_dw", &colour);
    EXPECT_EQ(colour, 0xFF59CD59u);

    // The skills table has a row for each skill the priest has; a newly
    // learnt skill rebuilds it.
    int shown = 0, missing = -1;
    for (int skill = 70; skill <= 102; ++skill) {
        char name[40];
        std::snprintf(name, sizeof name, "Skill%2dstatsfb-name_dw", skill - 70);
        int base = 0;
        const bool has = me.GetAttribute(skill, &base) > 0 || base > 0;
        if (has && Game::LocalTextOf("SkillName_%d", skill - 70) != nullptr) {
            EXPECT_NE(game->ui->FindDlgWnd(name), nullptr) << name;
            ++shown;
        } else if (!has && missing < 0 && Game::LocalTextOf("SkillName_%d", skill - 70) != nullptr) {
            missing = skill;
        }
    }
    EXPECT_GT(shown, 0);
    ASSERT_GE(missing, 0);
    me.attribs.skills[missing - 70].points = 1;
    rules.RefreshStatsPage(false);
    char name[40];
    std::snprintf(name, sizeof name, "Skill%2dstatsfb-name_dw", missing - 70);
    EXPECT_NE(game->ui->FindDlgWnd(name), nullptr);
}

} // namespace
