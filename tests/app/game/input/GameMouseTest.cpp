// Mouse modes: the switching rules, the buttons, skills and cursors of
// entering and leaving a mode, the return to a shop operation, the held item
// and the chosen spell or skill, and the text-entry mode.
#include "net/NetworkSession.h"
#include "tests/app/game/InteractionKit.h"

namespace {

using gamekit::FakeServices;
using gamekit::InteractionTest;
using Lines = std::vector<std::string>;

class MouseModes : public InteractionTest {
protected:
    // Puts the game into a mode without side effects.
    void Force(uint8_t mode, uint8_t previous = 0)
    {
        game->mouseMode = mode;
        game->previousMouseMode = previous;
        services->calls.clear();
    }
};

TEST_F(MouseModes, TheSwitchingRules)
{
    struct Case {
        uint8_t from, to;
        bool allowed;
    };
    const Case cases[] = {
        {0, 3, true},   {3, 0, true},   {20, 3, false}, {20, 0, true},  {21, 22, false}, {1, 3, false},
        {2, 24, false}, {24, 3, true},  {25, 21, true}, {24, 25, true}, {14, 3, true},   {3, 17, true},
        {20, 18, true}, {15, 16, true}, {7, 0, true},   {0, 25, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        Force(c.from);
        EXPECT_EQ(game->SetMouseMode(c.to, true), c.allowed) << "asked only";
        EXPECT_EQ(game->mouseMode, c.from);
        EXPECT_TRUE(services->calls.empty());
        EXPECT_EQ(game->SetMouseMode(c.to), c.allowed);
        EXPECT_EQ(game->mouseMode, c.allowed ? c.to : c.from);
        EXPECT_EQ(game->previousMouseMode, c.allowed ? c.from : 0);
    }
}

TEST_F(MouseModes, TheSameModeAgainDoesNothing)
{
    Force(21, 5);
    self->activeSkills.clear();
    EXPECT_TRUE(game->SetMouseMode(21));
    EXPECT_TRUE(services->calls.empty());
    EXPECT_TRUE(self->skillChanges.empty());
    EXPECT_EQ(game->previousMouseMode, 5);
}

TEST_F(MouseModes, ANonInterruptibleActionRefusesEveryChange)
{
    Force(3);
    self->actionTarget = 0x10000005; // busy with a map object
    self->actionFlags = 0;
    EXPECT_FALSE(game->SetMouseMode(0));
    EXPECT_FALSE(game->SetMouseMode(14));
    EXPECT_EQ(game->mouseMode, 3);
    self->actionFlags = 0x40000000; // now it may be interrupted
    EXPECT_TRUE(game->SetMouseMode(0));
}

TEST_F(MouseModes, ButtonsSkillsAndCursorsOfEachMode)
{
    // Drop mode locks both drop buttons and shows its cursor.
    Force(0);
    ASSERT_TRUE(game->SetMouseMode(3));
    EXPECT_EQ(services->calls, (Lines{"SetButtonState rdropitem_bt2 lock", "SetButtonState ldropitem_bt2 lock",
                                      "SetCursor 8", "UpdateHoverTarget"}));
    // Leaving it for a shop operation frees them and locks the shop's button.
    services->calls.clear();
    ASSERT_TRUE(game->SetMouseMode(17));
    EXPECT_EQ(services->calls,
              (Lines{"SetButtonState rdropitem_bt2 normal", "SetButtonState ldropitem_bt2 normal",
                     "SetButtonState shoprepair_bt2 lock", "SetCursor 9", "UpdateHoverTarget"}));
    services->calls.clear();
    ASSERT_TRUE(game->SetMouseMode(0));
    EXPECT_EQ(services->Of("SetButtonState"), (Lines{"SetButtonState shoprepair_bt2 normal"}));

    // Divine strike and thieving switch their skill on when it is off; steal
    // does not (its skill is what sets the mode); leaving switches it off.
    ASSERT_TRUE(game->SetMouseMode(21));
    self->activeSkills.insert(100);
    Force(0);
    ASSERT_TRUE(game->SetMouseMode(23));
    ASSERT_TRUE(game->SetMouseMode(0));
    ASSERT_TRUE(game->SetMouseMode(22));
    ASSERT_TRUE(game->SetMouseMode(0));
    EXPECT_EQ(self->skillChanges, (Lines{"+92", "-100"})) << "thieving was on already; steal was never on";
    // Leaving estimation switches its skill off even when it seems off.
    Force(20);
    ASSERT_TRUE(game->SetMouseMode(0));
    EXPECT_EQ(self->skillChanges.back(), "-91");
}

TEST_F(MouseModes, TheCursorOfEachMode)
{
    struct Case {
        uint8_t mode;
        int32_t hover;
        bool keepHover;
        const char* cursor; // null: none set
        bool result;
    };
    const Case cases[] = {
        {0, -1, true, "SetCursor 0", true},    {0, 7, true, nullptr, false},
        {0, 7, false, "SetCursor 0", true},    {1, 7, true, "SetCursor 2", true},
        {2, -1, false, nullptr, false},        {8, -1, false, "SetCursor 11", true},
        {13, -1, false, "SetCursor 0", false}, {16, -1, false, "SetCursor 12", true},
        {18, -1, false, "SetCursor 5", true},  {19, -1, false, "SetCursor 9", true},
        {20, -1, false, "SetCursor 12", true}, {21, -1, false, "SetCursor 10", true},
        {22, -1, false, "SetCursor 5", true},  {23, -1, false, "SetCursor 13", true},
        {24, -1, false, nullptr, false},       {25, -1, false, nullptr, false},
        {15, 3, true, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        Force(c.mode);
        services->hover = c.hover;
        EXPECT_EQ(game->UpdateMouseCursor(true, c.keepHover), c.result);
        EXPECT_EQ(services->calls, c.cursor ? Lines{c.cursor} : Lines{});
    }
    // Outside the running game only the default rule applies.
    game->state = Game::kGameMenu;
    Force(21);
    EXPECT_FALSE(game->UpdateMouseCursor(false, false));
    EXPECT_TRUE(game->UpdateMouseCursor(true, true));
    EXPECT_EQ(services->calls, Lines{"SetCursor 0"});
}

TEST_F(MouseModes, PuttingTheHeldItemDownInAShopReturnsToTheShopOperation)
{
    game->players[0].panelMode = Game::kPanelShop;
    ASSERT_TRUE(game->SetMouseMode(17));
    ItemRecord sword;
    sword.type = 4;
    ASSERT_TRUE(game->SetHeldItem(0, &sword));
    EXPECT_EQ(game->mouseMode, 2);
    EXPECT_EQ(FakeServices::Number(game->players[0].cursorPicture), 1);
    services->calls.clear();

    ASSERT_TRUE(game->SetHeldItem(0, nullptr));
    EXPECT_EQ(game->mouseMode, 17);
    EXPECT_TRUE(services->Has("SetButtonState shoprepair_bt2 lock"));
    EXPECT_TRUE(services->Has("DeleteItemGfx 1"));
    EXPECT_EQ(game->players[0].cursorPicture, nullptr);
    EXPECT_TRUE(game->players[0].heldItem.IsEmpty());

    // Without the shop panel the item goes down into the normal mode.
    game->players[0].panelMode = Game::kPanelNone;
    ASSERT_TRUE(game->SetHeldItem(0, &sword));
    ASSERT_TRUE(game->SetMouseMode(0));
    EXPECT_EQ(game->mouseMode, 0);
}

TEST_F(MouseModes, TheHeldItem)
{
    ItemRecord potion;
    potion.type = 9;
    EXPECT_FALSE(game->SetHeldItem(16, &potion));

    // The local player: identified by its character, shown as the cursor.
    ASSERT_TRUE(game->SetHeldItem(0, &potion));
    EXPECT_EQ(services->calls, (Lines{"AutoIdentify 1 0 9", "UpdateHoverTarget", "LoadItemIcon 9", "SetItemCursor 1"}));
    EXPECT_EQ(game->players[0].heldItem.type, 9);
    // Another item replaces the picture.
    ASSERT_TRUE(game->SetHeldItem(0, &potion));
    EXPECT_TRUE(services->Has("DeleteItemGfx 1"));

    // A mode that may not become the held item's changes nothing: the held
    // item, its picture.
    ItemRecord ring;
    ring.type = 11;
    Force(20);
    EXPECT_FALSE(game->SetHeldItem(0, &ring));
    EXPECT_EQ(game->players[0].heldItem.type, 9);
    EXPECT_EQ(FakeServices::Number(game->players[0].cursorPicture), 2);
    EXPECT_TRUE(services->calls.empty());
    // Letting go is never refused, not even while busy: the item has gone
    // where the caller put it, and the cursor must not show it twice.
    Force(2);
    self->actionTarget = 5;
    EXPECT_TRUE(game->SetHeldItem(0, nullptr));
    EXPECT_EQ(game->players[0].heldItem.type, -1);
    EXPECT_EQ(game->players[0].cursorPicture, nullptr);
    EXPECT_TRUE(services->Has("DeleteItemGfx 2"));
    EXPECT_EQ(game->mouseMode, 0);
    EXPECT_FALSE(game->SetMouseMode(3)) << "busy: no other change";
    self->actionTarget = -1;

    // Another player's item is sent to its clients by a server only.
    ASSERT_EQ(game->AddPlayer(3), 3);
    game->players[3].levelSlot = 1;
    services->calls.clear();
    ASSERT_TRUE(game->SetHeldItem(3, &potion));
    ASSERT_TRUE(game->SetHeldItem(3, nullptr));
    EXPECT_EQ(services->Of("QueueItemChange"), Lines{});
    app->network->running = app->network->server = true;
    ASSERT_TRUE(game->SetHeldItem(3, &potion));
    ASSERT_TRUE(game->SetHeldItem(3, nullptr));
    EXPECT_EQ(services->Of("QueueItemChange"), (Lines{"QueueItemChange 1 3 6 9", "QueueItemChange 1 3 2 -1"}));
    EXPECT_EQ(game->players[3].cursorPicture, nullptr);
}

TEST_F(MouseModes, ChoosingASpellOrASkill)
{
    ASSERT_TRUE(game->SelectSpell(0, 12));
    EXPECT_EQ(game->mouseMode, 24);
    EXPECT_EQ(game->players[0].selectedSpellOrSkill, 12);
    EXPECT_TRUE(services->Has("CreateItemGfx Graphics\\icons\\fire1_n.tga"));
    EXPECT_TRUE(services->Has("SetItemCursor 1"));

    // A skill straight after the spell; its icon comes from the skill table.
    ASSERT_TRUE(game->SelectSkill(0, 92));
    EXPECT_EQ(game->mouseMode, 25);
    EXPECT_TRUE(services->Has("DeleteItemGfx 1"));
    const std::vector<std::string> created = services->Of("CreateItemGfx");
    ASSERT_EQ(created.size(), 2u);
    EXPECT_NE(created[1].find("Graphics\\icons\\"), std::string::npos);
    EXPECT_NE(created[1], "CreateItemGfx Graphics\\icons\\_n.tga");

    // Clearing returns to the normal mode and drops the picture.
    ASSERT_TRUE(game->SelectSkill(0, Game::kNoSpell));
    EXPECT_EQ(game->mouseMode, 0);
    EXPECT_EQ(game->players[0].cursorPicture, nullptr);

    // No choice while another targeting mode runs.
    Force(20);
    EXPECT_FALSE(game->SelectSpell(0, 3));
    EXPECT_TRUE(services->calls.empty());
}

TEST_F(MouseModes, TheTextEntryModeSwitchesTheInputToCharacters)
{
    ASSERT_TRUE(game->SetTextEntryMode(1));
    EXPECT_TRUE(input->IsCharMode());
    ASSERT_TRUE(game->SetTextEntryMode(2));
    EXPECT_TRUE(input->IsCharMode());
    ASSERT_TRUE(game->SetTextEntryMode(0));
    EXPECT_FALSE(input->IsCharMode());
    EXPECT_EQ(game->textEntryMode, 0);
}

} // namespace
