// A new game made on the demo's own pages, clicked through the window's
// input from the main menu: the difficulty, the class, the attribute points,
// the books and the name, the start in the hills with the chosen
// character, the game menu that then opens on its title page, and the walk
// along the road to the waymark that leads to the village; the questions
// about points and books left, one after the other.
// And the demo's ready-made character: its name and its beings' launch
// tables.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <string>

#include "app/Input.h"
#include "app/game/GameWorld.h"
#include "render/device/D3DFramework.h"
#include "scene/level/LevelGfx.h"
#include "tests/app/game/ClickFixture.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "rules/RulesEngine.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "world/beings/Being.h"
#include "world/items/ItemTypes.h"
#include "world/level/Level.h"

namespace {

class NewGameClicks : public apptest::ClickFixture {
protected:
    void StartOnTheMenu()
    {
        // A start configuration without a level leads to the main menu.
        startConfigAccepted = ReadStartConfig(demo::kMenuConfigName);
        EXPECT_FALSE(startConfigAccepted);
        StartConfig::sound = false;
        Start();
        game = app->game;
        Frame();
        ASSERT_EQ(game->state, Game::kMainMenu);
    }
    // A frame that is also drawn, as the program's loop draws it: the
    // new-game pages step their animations while they are drawn.
    void DrawnFrame()
    {
        Frame();
        app->Render();
    }
    Level* Creation() { return game->levels[Game::kCreationLevelSlot]; }
    int Points() { return game->World().GetFreeAttributePoints(*Creation(), 0); }
    int Attribute(int attribute) { return game->World().GetBaseAttribute(*Creation(), 0, attribute); }
    // The scroll the new character carries: its spell, or -1.
    static int ScrollSpell(const Being& being)
    {
        auto spellOf = [](const ItemRecord& item) {
            for (const ItemAttribute& a : item.attributes)
                if (item.type >= 0 && a.id == kAttributeScrollSpell)
                    return int(a.value);
            return -1;
        };
        for (uint32_t i = 0; i < being.inventory.bag.count; ++i)
            if (const int spell = spellOf(being.inventory.bag.data[i].item); spell >= 0)
                return spell;
        for (const BeltEntry& entry : being.inventory.belt)
            if (const int spell = spellOf(entry.item); spell >= 0)
                return spell;
        return -1;
    }
};

TEST_F(NewGameClicks, APaladinMadeOnThePagesStartsInTheHillsAndWalksToTheVillage)
{
    StartOnTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    UI& ui = *game->ui;

    // The difficulty, then the class.
    Click("menu-newgame_btn");
    ASSERT_TRUE(ui.IsComponentActive("menu-newgame-difficulty_uic"));
    Click("menu-newgame-difficulty-hard_btr");
    EXPECT_EQ(game->newGameDifficulty, 2);
    // The class page hands the choice over to the game once the class's
    // intro has played.
    Click("newgame-selectplayer-paladin_btr");
    for (int i = 0; i < 250 && !(Creation() && game->World().HasBeing(*Creation(), 0)); ++i)
        DrawnFrame();
    EXPECT_EQ(game->playerMainType, 1) << "the class reaches the game";
    ASSERT_NE(Creation(), nullptr);
    ASSERT_NE(game->World().GetTypeName(*Creation(), 0), nullptr) << "the paladin is made at once";
    EXPECT_STREQ(game->World().GetTypeName(*Creation(), 0), "player_paladin");
    ASSERT_EQ(Points(), 25);

    // The points: a step down below the class's base is refused, up and
    // down move one point, the last ones go to speed and constitution.
    const int strength = Attribute(0);
    Click("newgame-attribs-down-strength_btr");
    EXPECT_EQ(Attribute(0), strength);
    Click("newgame-attribs-up-strength_btr");
    EXPECT_EQ(Attribute(0), strength + 1);
    EXPECT_EQ(Points(), 24);
    Click("newgame-attribs-down-strength_btr");
    EXPECT_EQ(Points(), 25);
    for (int i = 0; i < 10; ++i)
        Click("newgame-attribs-up-strength_btr");
    Click("newgame-attribs-up-strength_btr");
    EXPECT_EQ(Attribute(0), strength + 10) << "ten above the base at most";
    for (int i = 0; i < 10; ++i)
        Click("newgame-attribs-up-speed_btr");
    for (int i = 0; i < 5; ++i)
        Click("newgame-attribs-up-const_btr");
    EXPECT_EQ(Points(), 0);
    const int speed = Attribute(4), constitution = Attribute(2);

    // The books: a paladin takes two white books and no black one.
    Click("newgame-attribs-blackmagic1_bt2");
    Click("newgame-attribs-whitemagic1_bt2");
    Click("newgame-attribs-whitemagic3_bt2");
    EXPECT_EQ(game->World().GetSkillTableLevel(*Creation(), 0, 73), 0);
    EXPECT_EQ(game->World().GetSkillTableLevel(*Creation(), 0, 70), 1);
    EXPECT_EQ(game->World().GetSkillTableLevel(*Creation(), 0, 72), 1);
    EXPECT_STREQ(ui.GetButtonState("newgame-attribs-whitemagic1_bt2"), "lock");

    // The name: the class's name the page offers taken back and another
    // typed, as the window delivers the characters.
    for (const char c : std::string(7, '\b') + "Ada")
        SendMessageA(g_hMainWindow, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1);
    Frame();
    DialogWindow* nameWindow = ui.FindDlgWnd("newgame-attribs-name_dw");
    ASSERT_NE(nameWindow, nullptr);
    ASSERT_NE(nameWindow->GetTextPart(0), nullptr);
    EXPECT_EQ(nameWindow->GetTextPart(0)->text, u"Ada_");

    // The start: the character stands in the hills where the game puts it.
    Click("newgame-attribs-startgame_btr");
    level = RunUntilIn(demo::kHillbrandtName, 100);
    ASSERT_NE(level, nullptr) << "state " << game->state;
    const int being = game->GetLocalPlayerBeingIndex();
    Being* player = level->GetBeing(being);
    ASSERT_NE(player, nullptr);
    int x = 0, y = 0;
    ASSERT_TRUE(game->World().GetPosition(*level, being, &x, &y));
    EXPECT_EQ(x, demo::kHillbrandtStartX);
    EXPECT_EQ(y, demo::kHillbrandtStartY);
    EXPECT_STREQ(game->World().GetTypeName(*level, being), "player_paladin");
    EXPECT_EQ(game->World().GetBaseAttribute(*level, being, 0), strength + 10);
    EXPECT_EQ(game->World().GetBaseAttribute(*level, being, 4), speed);
    EXPECT_EQ(game->World().GetBaseAttribute(*level, being, 2), constitution);
    EXPECT_EQ(game->World().GetFreeAttributePoints(*level, being), 0);
    EXPECT_EQ(game->World().GetSkillTableLevel(*level, being, 70), 1);
    EXPECT_EQ(game->World().GetSkillTableLevel(*level, being, 72), 1);
    const int spell = ScrollSpell(*player);
    EXPECT_TRUE(spell == 40 || spell == 61) << "a scroll of a chosen book, not " << spell;
    EXPECT_STREQ(player->name, "Ada") << "named as its page showed it";
    app->rules->statsPageDirty = 1;
    app->rules->RefreshStatsPage(true);
    DialogWindow* sheetName = ui.FindDlgWnd("stats-name_dw");
    ASSERT_NE(sheetName, nullptr);
    ASSERT_NE(sheetName->GetTextPart(0), nullptr);
    EXPECT_EQ(sheetName->GetTextPart(0)->text, u"Ada") << "the statistics show the name";

    // The game menu opened in the new game starts on its title page, not on
    // the difficulty page that began the game.
    Key(SDL_SCANCODE_ESCAPE);
    ASSERT_EQ(game->state, Game::kGameMenu);
    EXPECT_TRUE(ui.IsComponentActive("menu-titlepage_uic"));
    EXPECT_FALSE(ui.IsComponentActive("menu-newgame-difficulty_uic"));
    EXPECT_STREQ(ui.GetButtonState("menu-newgame_btn"), "normal");
    game->SetState(Game::kRunning, true);
    ASSERT_EQ(game->state, Game::kRunning);

    // A click on the waymark walks there and travels to the village.
    ASSERT_NE(level->scene, nullptr);
    for (int i = 0; i < 5; ++i)
        DrawnFrame();
    const Rect view = level->scene->viewRect;
    const int markX = (demo::kHillbrandtExit.x1 + demo::kHillbrandtExit.x2) / 2;
    const int markY = demo::kHillbrandtExit.y1 - 24;
    const int sx = int(int64_t(markX - view.left) * g_ScreenWidth / (view.right - view.left));
    const int sy = int(int64_t(markY - view.top) * g_ScreenHeight / (view.bottom - view.top));
    ASSERT_TRUE(sx >= 0 && sx < int(g_ScreenWidth) && sy >= 0 && sy < int(g_ScreenHeight)) << sx << "," << sy;
    app->input->SetCursorPos(sx, sy);
    Frame();
    Frame();
    Button(true, sx, sy);
    Button(false, sx, sy);
    level = RunUntilIn(demo::kDemoLevelName, 600);
    ASSERT_NE(level, nullptr) << "no travel to the village";
    ASSERT_TRUE(game->World().GetPosition(*level, game->GetLocalPlayerBeingIndex(), &x, &y));
    EXPECT_NEAR(x, demo::kVillageArrivalX, 48);
    EXPECT_NEAR(y, demo::kVillageArrivalY, 48);
    EXPECT_STREQ(game->World().GetTypeName(*level, game->GetLocalPlayerBeingIndex()), "player_paladin");
    EXPECT_EQ(game->World().GetBaseAttribute(*level, game->GetLocalPlayerBeingIndex(), 0), strength + 10);
    const std::string log = Log();
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// The longest name of the widest letters, the class's texts and the books
// lie whole in their windows of the attribute page, for each class.
TEST_F(NewGameClicks, TheAttributePageShowsItsTextsWhole)
{
    StartOnTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        const char* button;
        const char* type;
    } classes[] = {{"newgame-selectplayer-paladin_btr", "player_paladin"},
                   {"newgame-selectplayer-thief_btr", "player_zlodej"}};
    for (const auto& c : classes) {
        SCOPED_TRACE(c.type);
        Click("menu-newgame_btn");
        Click("menu-newgame-difficulty-easy_btr");
        Click(c.button);
        auto made = [&] {
            const char* type = Creation() && game->World().HasBeing(*Creation(), 0)
                                   ? game->World().GetTypeName(*Creation(), 0)
                                   : nullptr;
            return type && std::strcmp(type, c.type) == 0 && game->ui->FindDlgWnd("newgame-attribs-name_dw");
        };
        for (int i = 0; i < 250 && !made(); ++i)
            DrawnFrame();
        ASSERT_TRUE(made());
        // Typed as a player types, a few letters a frame.
        const std::string typed = std::string(12, '\b') + std::string(39, 'W');
        for (size_t i = 0; i < typed.size(); ++i) {
            SendMessageA(g_hMainWindow, WM_CHAR, WPARAM(static_cast<unsigned char>(typed[i])), 1);
            if (i % 4 == 3)
                Frame();
        }
        Frame();
        DialogWindow* name = game->ui->FindDlgWnd("newgame-attribs-name_dw");
        ASSERT_NE(name, nullptr);
        ASSERT_NE(name->GetTextPart(0), nullptr);
        EXPECT_EQ(name->GetTextPart(0)->text, std::u16string(39, u'W') + u"_");
        EXPECT_EQ(CutTexts("newgame-attribs-"), std::vector<std::string>{});
        Click("newgame-attribs-mainmenu_btr");
        ASSERT_EQ(game->state, Game::kMainMenu);
    }
}

// The ready-made priest of the demo's start configuration is named, and the
// main layer of every being has its launch table.
TEST_F(NewGameClicks, TheReadyMadePriestIsNamedAndNoLaunchTableIsMissing)
{
    StartDemoGame();
    ASSERT_FALSE(HasFatalFailure());
    Being* priest = level->GetBeing(game->GetLocalPlayerBeingIndex());
    ASSERT_NE(priest, nullptr);
    EXPECT_STREQ(priest->name, "priest") << "its type's visible name";
    app->rules->statsPageDirty = 1;
    app->rules->RefreshStatsPage(true);
    DialogWindow* window = game->ui->FindDlgWnd("stats-name_dw");
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->GetTextPart(0), nullptr);
    EXPECT_EQ(window->GetTextPart(0)->text, u"priest");
    const std::string log = Log();
    EXPECT_EQ(log.find("Can't load projectiles definitions"), std::string::npos) << log;
}

} // namespace

// Start with points and books left: the first question asks about the
// points; yes spends them and asks about the books at once, and yes again
// chooses them.
TEST_F(NewGameClicks, YesToThePointsLeftAsksAboutTheBooksAtOnce)
{
    StartOnTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    UI& ui = *game->ui;
    Click("menu-newgame_btn");
    Click("menu-newgame-difficulty-easy_btr");
    Click("newgame-selectplayer-paladin_btr");
    for (int i = 0; i < 250 && !(Creation() && game->World().HasBeing(*Creation(), 0)); ++i)
        DrawnFrame();
    ASSERT_EQ(Points(), 25);

    Click("newgame-attribs-startgame_btr");
    ASSERT_TRUE(ui.IsModalPageShown());
    EXPECT_EQ(game->pendingQuestion, 4);
    Click("menu-questionbox-yes_btr");
    EXPECT_EQ(Points(), 0);
    EXPECT_TRUE(ui.IsModalPageShown()) << "the question about the books";
    EXPECT_EQ(game->pendingQuestion, 5);
    Click("menu-questionbox-yes_btr");
    EXPECT_FALSE(ui.IsModalPageShown());
    int books = 0;
    for (int skill = 70; skill <= 75; ++skill)
        books += game->World().GetSkillTableLevel(*Creation(), 0, skill) > 0;
    EXPECT_EQ(books, 2) << "a paladin's two white books";
    // The page shows the books chosen at random ticked, as a click ticks them.
    static const char* const kBooks[] = {"newgame-attribs-whitemagic1_bt2", "newgame-attribs-whitemagic2_bt2",
                                         "newgame-attribs-whitemagic3_bt2", "newgame-attribs-blackmagic1_bt2",
                                         "newgame-attribs-blackmagic2_bt2", "newgame-attribs-blackmagic3_bt2"};
    for (int book = 0; book < 6; ++book) {
        const bool chosen = game->World().GetSkillTableLevel(*Creation(), 0, 70 + book) > 0;
        EXPECT_STREQ(ui.GetButtonState(kBooks[book]), chosen ? "lock" : "normal") << kBooks[book];
    }
}
