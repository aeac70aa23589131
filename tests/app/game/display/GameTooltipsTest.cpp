// The tooltip: it appears once the mouse rests, stays while the mouse keeps
// near, does not come back where it was hidden, and says what lies under the
// mouse: buttons, HUD bars, beings, items with their shop prices, skills,
// portraits and the character-creation page.
#include <functional>

#include "app/game/Game.h"
#include "rules/RulesEngine.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/VirtualTileGfx.h"
#include "tests/app/game/display/TextKit.h"
#include "tests/scene/trees/TreeKit.h"
#include "tests/world/items/ItemTestKit.h"
#include "world/items/ItemDatabase.h"

namespace {

using textkit::TextsTest;

// Drives the game's tooltip against faked services and compares the resulting window's text,
// colour and place. The timing test goes through Frame, which advances the clock and then runs the
// per-frame update; the content tests call ShowTooltip or ShowTooltipAt directly and so need no
// resting mouse. What lies under the mouse is arranged beforehand in the services (objects, hover,
// portrait, list row, item area), in the beings' data or in the game's state. GameItemTooltips
// builds on the same fixture and adds item types and a trader.
class GameTooltips : public TextsTest {
protected:
    void SetUp() override
    {
        TextsTest::SetUp();
        // The expected strings further down are built from these texts, so both must change
        // together. Key numbers do not share one base: Constitution's description is
        // BaseAttribInfo_2 here, while its short name in the portrait test is BaseAttrib_3.
        LocalizedTextsWriter writer;
        writer.Add(u"Inventory", u"Bag")
            .Add(u"Tooltip_QWeap2", u"Second weapons")
            .Add(u"NumMana", u"Mana %d of %d")
            .Add(u"Lang_NoNegEffects", u"Fine")
            .Add(u"level_town", u"The Town")
            .Add(u"SkillName_7", u"Swords")
            .Add(u"SkillLevel_2", u"Adept")
            .Add(u"MagicSkillLevel_2", u"Magus")
            .Add(u"SkillDesc_7", u"Cuts.")
            .Add(u"SkillDesc_4", u"Dark books.")
            .Add(u"SkillDesc_14", u"Second class skill.")
            .Add(u"SkillDesc_32", u"Basic.")
            .Add(u"BaseAttribInfo_2", u"Constitution.")
            .Add(u"SpellName_12", u"Fireball")
            .Add(u"Price", u"Price")
            .Add(u"PriceForRepair", u"Repair")
            .Add(u"PriceForIdent", u"Identify")
            .Add(u"CannotBeRepaired", u"Whole")
            .Add(u"MoneyUnit", u"gold");
        LoadTexts(writer);
        MakeInput();
    }

    // One frame of the tooltip, ms after the last.
    void Frame(uint64_t ms)
    {
        // The clock moves first so that the update sees the time just passed. The other way round,
        // the 1 ms frame that brings the first tooltip would still find only 100 ms of rest.
        AdvanceMs(ms);
        game->UpdateTooltip(false);
    }
    // The tooltip's text; "-" without one.
    std::u16string Tooltip()
    {
        // A tooltipWindow of 0 means that no tooltip is up; the dash keeps that apart from a
        // window with an empty text.
        return game->tooltipWindow ? services->windows.at(game->tooltipWindow).text : u"-";
    }
    // Unlike Tooltip(), this does not check for a window, so use it only while a tooltip is up.
    Rect TooltipRect() { return services->windows.at(game->tooltipWindow).rect; }
};

TEST_F(GameTooltips, ItAppearsAfterARestAndGoesWhenTheMouseStrays)
{
    // The button covers every mouse position used below (x 500 to 560, y 397 to 401), so what
    // comes and goes depends on time and distance alone.
    services->objects["inv_btn"] = Rect{400, 300, 600, 500};
    MoveMouse(500, 400);
    Frame(0);
    Frame(50);
    Frame(50);
    EXPECT_EQ(Tooltip(), u"-") << "100 ms is not yet a rest";
    // The rest must be longer than 100 ms: 0 + 50 + 50 shows nothing, and one more millisecond
    // brings the tooltip.
    Frame(1);
    ASSERT_EQ(Tooltip(), u"Bag");
    // The window's corner lies 30 pixels right of and below the mouse: 500 + 30 and 400 + 30.
    EXPECT_EQ(std::make_pair(TooltipRect().left, TooltipRect().top), std::make_pair(530, 430));
    EXPECT_EQ(game->tooltipExpiry, services->time + 3600000);

    MoveMouse(503, 397);
    Frame(16);
    EXPECT_EQ(Tooltip(), u"Bag") << "3 pixels keep it";
    // Distance counts from the spot of the rest, (500, 400), not from the last frame: the mouse is
    // only 1 and 3 pixels from (503, 397), yet 4 from where it rested.
    MoveMouse(504, 400);
    Frame(16);
    EXPECT_EQ(Tooltip(), u"-") << "4 pixels end it";
    MoveMouse(520, 400);
    // The two frames add up to 200 ms, but each follows a move of 16 pixels or more, which starts
    // the rest anew.
    Frame(100);
    MoveMouse(540, 400);
    Frame(100);
    EXPECT_EQ(Tooltip(), u"-") << "a moving mouse has no tooltip";
    Frame(101);
    EXPECT_EQ(Tooltip(), u"Bag");
    EXPECT_EQ(TooltipRect().left, 570) << "it comes where the mouse now rests";

    // Hidden, it does not come back at the same spot.
    game->UpdateTooltip(true);
    EXPECT_EQ(Tooltip(), u"-");
    Frame(500);
    // Only 2 and 1 pixels from (540, 400), where the tooltip was hidden, so this is still the same
    // spot and 1000 ms of rest in all bring nothing back.
    MoveMouse(542, 401);
    Frame(500);
    EXPECT_EQ(Tooltip(), u"-");
    // 20 pixels away the spot is left behind and a new rest begins: 16 ms are too few, the 101 ms
    // after them are enough.
    MoveMouse(560, 400);
    Frame(16);
    EXPECT_EQ(Tooltip(), u"-") << "not before the mouse rests again";
    Frame(101);
    EXPECT_EQ(Tooltip(), u"Bag") << "once the mouse has left the spot";

    // Nor after it expired.
    services->time = game->tooltipExpiry + 1;
    // The mouse has not moved from (560, 400), so after the expiry that spot is barred just as if
    // the tooltip had been hidden there.
    Frame(16);
    EXPECT_EQ(Tooltip(), u"-");
    Frame(1000);
    EXPECT_EQ(Tooltip(), u"-");
}

TEST_F(GameTooltips, ItStaysOnTheScreen)
{
    // The point is only 24 and 18 pixels from the edges of a 1024 x 768 screen, so the window has
    // to be pushed back to end exactly at them.
    ASSERT_TRUE(game->ShowTooltip(1000, 750, u"A long text", true, 0xFF010203u, false));
    EXPECT_EQ(TooltipRect().right, 1024);
    EXPECT_EQ(TooltipRect().bottom, 768);
    EXPECT_EQ(services->windows.at(game->tooltipWindow).colour, 0xFF010203u);
    // The game remembers the point it was asked for, not the corner the window was moved to.
    EXPECT_EQ(std::make_pair(game->tooltipX, game->tooltipY), std::make_pair(1000, 750));
}

TEST_F(GameTooltips, WhatLiesUnderTheMouseSaysWhat)
{
    Being(20, 1400, 2300, u"Wolf");
    // Led by being 0, the player's own, the wolf counts as a companion, which gives its name the
    // colour expected below.
    world->Being(level, 20).partyLeader = 0;
    // Attributes 7 and 16 are the current and the greatest mana; the mana bar's case reads them as
    // "Mana 3 of 9".
    self->attributes[7] = 3;
    self->attributes[16] = 9;
    PutLevel(Game::kCreationLevelSlot, "");
    gamekit::FakeBeing& creation = world->Being(game->levels[Game::kCreationLevelSlot], 0);
    creation.name = u"Newcomer";
    // An id is the skill's number plus 70. The second class skill is expected to be 14, from id
    // 84: the second smallest id, though it is written last.
    creation.skillLevels = {{81, 1}, {90, 1}, {84, 1}}; // skills 11, 14 and 20
    creation.Health(1, 1);

    struct Case {
        const char* what;
        // Runs inside the loop after the state has been reset, so a case sets only what it needs.
        std::function<void()> arrange;
        std::u16string text;
        // Compared only when a tooltip is up; the cases that expect "-" leave it 0.
        uint32_t colour;
        // The expected tooltipBar: 1 for the mana bar, 0 in the other cases.
        int bar;
    };
    const Case cases[] = {
        {"a button", [&] { services->objects["inv_btn"] = Rect{0, 0, 50, 50}; }, u"Bag", 0xFFE4C38Fu, 0},
        {"the second quick weapons", [&] { services->objects["rqweapon2_btn"] = Rect{0, 0, 50, 50}; },
         u"Second weapons", 0xFFE4C38Fu, 0},
        {"the mana bar", [&] { services->objects["mana_lct"] = Rect{0, 0, 50, 50}; }, u"Mana 3 of 9", 0xFFE4C38Fu, 1},
        {"the portrait", [&] { services->objects["portrait_lct"] = Rect{0, 0, 50, 50}; }, u"Fine", 0xFFE4C38Fu, 0},
        {"a companion", [&] { services->hover = 20; }, u"Wolf", 0xFF55AADDu, 0},
        {"a player's own character", [&] { services->hover = 0; }, u"-", 0, 0},
        {"a being with a label", [&] {
             services->hover = 20;
             // The label already names the being, so the same hover that gives "Wolf" above gives
             // no tooltip here.
             game->ShowBeingLabel(20, GameTextBox::kLabel);
         }, u"-", 0, 0},
        {"a skill row", [&] {
             services->shown = {"stats_uic"};
             services->listRow = "row__07skill";
             // Row 07 leads to id 7 + 70 = 77, and rank 2 to SkillLevel_2, "Adept"; taking the
             // magic wording instead would give "Magus".
             self->skillRanks[77] = 2;
         }, u"Swords\n\nAdept\n\nCuts.\n\n", 0xFFE4C38Fu, 0},
        {"an attribute of the statistics page", [&] {
             services->shown = {"stats_uic"};
             services->objects["stats-down-const_btr"] = Rect{0, 0, 50, 50};
         }, u"Constitution.", 0xFFE4C38Fu, 0},
        {"a portrait of the creation page", [&] { services->portrait = {Game::kCreationLevelSlot, 0}; }, u"Newcomer",
         0xFFE4C38Fu, 0},
        {"a magic book", [&] {
             // The newgame objects count only in this state; the last case but one places such an
             // object while the game runs and expects nothing.
             game->state = Game::kMainMenu;
             services->objects["newgame-attribs-blackmagic2_dw"] = Rect{0, 0, 50, 50};
         }, u"Dark books.", 0xFFE4C38Fu, 0},
        {"the creation being's second class skill", [&] {
             game->state = Game::kMainMenu;
             services->objects["newgame-attribs-exskills2_dw"] = Rect{0, 0, 50, 50};
         }, u"Second class skill.", 0xFFE4C38Fu, 0},
        {"a basic skill", [&] {
             game->state = Game::kMainMenu;
             services->objects["newgame-attribs-basicskills5_dw"] = Rect{0, 0, 50, 50};
         }, u"Basic.", 0xFFE4C38Fu, 0},
        {"the creation page outside character creation", [&] {
             services->objects["newgame-attribs-basicskills5_dw"] = Rect{0, 0, 50, 50};
         }, u"-", 0, 0},
        {"nothing", [] {}, u"-", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game->state = Game::kRunning;
        game->UpdateTextBoxes(2);
        services->hover = -1;
        services->objects.clear();
        services->shown.clear();
        services->listRow.clear();
        services->portrait = {-1, -1};
        c.arrange();
        // The tooltip of the case before is not hidden first, so a "-" right after a shown one
        // also checks that the old window goes away.
        game->ShowTooltipAt(10, 10, false);
        EXPECT_EQ(Tooltip(), c.text);
        if (game->tooltipWindow) {
            EXPECT_EQ(services->windows.at(game->tooltipWindow).colour, c.colour);
        }
        EXPECT_EQ(game->tooltipBar, c.bar);
    }
}

TEST_F(GameTooltips, APortraitTellsAboutItsBeing)
{
    LocalizedTextsWriter writer; // added to the texts of the fixture
    writer.Add(u"NumHealth", u"Health %d/%d")
        .Add(u"NumStamina", u"Stamina %d/%d")
        .Add(u"Stats_Attack", u"Attack")
        .Add(u"Damage", u"Damage")
        .Add(u"Defence", u"Defence")
        .Add(u"Level", u"Level")
        .Add(u"BaseAttrib_1", u"Str")
        .Add(u"BaseAttrib_2", u"Dex")
        .Add(u"BaseAttrib_3", u"Con")
        .Add(u"BaseAttrib_4", u"Int")
        .Add(u"BaseAttrib_5", u"Spd")
        .Add(u"SkillName_0", u"Fire")
        .Add(u"SkillName_32", u"Last")
        .Add(u"Lang_NoNegEffects", u"Fine");
    // Adds to the fixture's texts without replacing the others: the mana line below still has the
    // fixture's "%d of %d" form.
    LoadTexts(writer);
    gamekit::FakeBeing& friendly = Being(3, 1200, 2200, u"Ally");
    friendly.Health(8, 12);
    for (int i = 0; i < 5; ++i)
        friendly.attributes[i] = 10 + i;
    friendly.attributes[6] = 4, friendly.attributes[15] = 5, friendly.attributes[7] = 1, friendly.attributes[16] = 2;
    friendly.characterLevel = 6;
    // Ids 70 and 102 are skills 0 and 32, so the text must name "Fire" and "Last" with their
    // levels 2 and 1.
    friendly.skillLevels = {{70, 2}, {102, 1}};
    services->portrait = {kSlot, 3};
    game->ShowTooltipAt(10, 10, false);
    EXPECT_EQ(Tooltip(), u"Ally\n\nHealth 8/12\nMana 1 of 2\nStamina 4/5\n\nAttack: 43\nDamage: 2 - 9\nDefence: 33\n\n"
                         u"Level: 6\n\nStr: 10\nDex: 11\nCon: 12\nInt: 13\nSpd: 14\n\nFire: 2\nLast: 1\n\nFine");
}

TEST_F(GameTooltips, AWorldMapPlaceShowsItsLevelsName)
{
    game->state = Game::kWorldMap;
    auto* scene = new LevelGfx;
    game->worldMapGfx = scene;
    scene->root = treekit::Node("world", 0, 0, 1024, 768);
    // The place's name is what leads to the text: "town" is looked up as "level_town". The picture
    // covers 100 to 150 both ways, so the mouse at (120, 120) is on it.
    scene->root->AddSprite(treekit::Picture("town", 100, 100, 50, 50));
    Animation* sprite = scene->root->sprites[0];
    scene->root->CreateVirtualTileGfx("town", &sprite, 1);
    scene->viewRect = Rect{0, 0, 1024, 768};
    MoveMouse(120, 120);
    game->ShowTooltipAt(120, 120, false);
    EXPECT_EQ(Tooltip(), u"The Town");
}

// ---- items and their prices ------------------------------------------------------------------

class GameItemTooltips : public GameTooltips {
protected:
    void SetUp() override
    {
        GameTooltips::SetUp();
        ring = itemkit::AddTypeTo(*app->items, itemkit::MakeType(kItemRing, "ring"));
        sword = itemkit::AddTypeTo(*app->items, itemkit::MakeType(kItemWeapon, "sword", 50));
        Being(20, 1400, 2300, u"Trader");
        // The prices expected in the shop test all end in this 7: 107, 507, 57 and 1007.
        game->players[0].panelParam = 7; // the trader's popularity value
    }
    void TearDown() override
    {
        // The item types go before the base fixture is torn down, the reverse of the order in
        // SetUp.
        app->items->Clear();
        GameTooltips::TearDown();
    }
    std::u16string Description(const ItemRecord& item)
    {
        std::u16string text;
        // EXPECT rather than ASSERT, since gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(app->items->GetItemDescription(text, &item));
        return text;
    }
    // Type numbers handed out by AddTypeTo in SetUp; -1 until then.
    int ring = -1, sword = -1;
};

TEST_F(GameItemTooltips, AnItemShowsItsDescriptionAndInAShopItsPrice)
{
    const ItemRecord own = itemkit::MakeItem(sword, 50, 50, kItemIdentified);
    const ItemRecord worn = itemkit::MakeItem(sword, 20, 50, kItemIdentified);
    // Without kItemIdentified the item counts as unknown, which is what makes the trader offer to
    // identify it.
    ItemRecord unknown = itemkit::MakeItem(ring, 1, 1);
    itemkit::SetAttributes(unknown, {{170, 1}});
    const ItemRecord wares = itemkit::MakeItem(ring, 1, 1, kItemIdentified);
    const ItemRecord chestItem = itemkit::MakeItem(sword, 10, 50, kItemIdentified);

    // Where the area and cell lead: a bag cell (column, row + 11 per page),
    // -1 equipment or -3 belt; the other party's pages belong to the trader
    // (being 20) or the chest (container 5).
    struct Case {
        const char* what;
        const char* area;
        int column, row;
        // The key under which the item is stored, so a tooltip with its description shows that
        // area and cell were resolved correctly. On the second bag page row 2 becomes index 2 + 11
        // = 13.
        int place, index;
        // Panel 4 is the shop, 2 a chest, 0 neither; mouse mode 17 asks for repair. A sellBlocker
        // of 3 makes the trader refuse the player's item, but his own wares keep their price with
        // both set.
        int panel, mouseMode, sellBlocker;
        // The own bag, the wares and the chest share the area "#l_#2_bag_ia"; these panels decide
        // whose item is meant.
        std::vector<std::string> shownPanels;
        ItemRecord item;
        std::u16string price;
    };
    const Case cases[] = {
        {"own item, no shop", "#l_#2_bag_ia", 1, 2, 1, 2, 0, 0, 0, {}, own, u""},
        {"own item sold", "#l_#2_bag_ia", 1, 2, 1, 2, 4, 0, 0, {}, own, u"Price: 107 gold\n\n"},
        {"on the second bag page", "#l_#2_bag_ia", 1, 2, 1, 13, 4, 0, 0, {"bag2dt-left_uic"}, own,
         u"Price: 107 gold\n\n"},
        {"a worn item to repair", "#2_mapchar_weapons_ia", 0, 0, -1, 9, 4, 17, 0, {}, worn, u"Repair: 507 gold\n\n"},
        {"a whole item to repair", "#2_mapchar_weapons_ia", 0, 0, -1, 9, 4, 17, 0, {}, own, u"Whole\n\n"},
        {"an unknown item the trader refuses", "#2_mapchar_ring1_ia", 0, 0, -1, 1, 4, 0, 3, {}, unknown,
         u"Identify: 57 gold\n\n"},
        {"a known item the trader refuses", "#2_mapchar_ring1_ia", 0, 0, -1, 1, 4, 0, 3, {}, wares, u""},
        {"the trader's wares", "#l_#2_bag_ia", 2, 3, 2, 3, 4, 17, 3, {"shoppingbg_uic"}, wares,
         u"Price: 1007 gold\n\n"},
        {"a chest's item", "#l_#2_bag_ia", 2, 3, 2, 3, 2, 0, 0, {"chestbg_uic"}, chestItem, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerSlot& me = game->players[0];
        me.panelMode = uint8_t(c.panel);
        me.panelTarget = c.panel == 4 ? 20 : c.panel == 2 ? 5 : 0;
        game->mouseMode = uint8_t(c.mouseMode);
        services->sellBlocker = c.sellBlocker;
        services->itemsAt.clear();
        services->chestItems.clear();
        services->shown = {c.shownPanels.begin(), c.shownPanels.end()};
        if (c.panel == 2)
            services->chestItems[{5, c.place, c.index}] = c.item;
        else
            services->itemsAt[{services->shown.count("shoppingbg_uic") ? 20 : 0, c.place, c.index}] = c.item;
        services->itemArea = c.area;
        services->itemColumn = c.column;
        services->itemRow = c.row;
        game->ShowTooltipAt(10, 10, false);
        // The price comes before the description. The latter is taken from the item database
        // itself, so its wording may change without breaking this test.
        EXPECT_EQ(Tooltip(), c.price + Description(c.item));
        if (game->tooltipWindow) {
            EXPECT_EQ(services->windows.at(game->tooltipWindow).colour, game->GetItemNameColour(&c.item, 255));
        }
    }
}

TEST_F(GameItemTooltips, BeltSpellsShowTheirNames)
{
    // The slots in the area names count from 1, so "unislot3_ia" is belt[2]; the entry's 12 leads
    // to SpellName_12.
    self->belt[2] = {2, 12};
    services->itemArea = "unislot3_ia";
    game->ShowTooltipAt(10, 10, false);
    EXPECT_EQ(Tooltip(), u"Fireball");
}

} // namespace
