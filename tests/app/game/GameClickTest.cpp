// Clicks of the local player on the demo's running game, through the game's
// own adapters: a click on the ground walks, on the wolf attacks, on the
// elder starts his talk, on the garden gate walks there and opens it, on the
// well opens its chest panel, on the signpost and the herb trader starts their
// talk; a conversation is answered by clicks on the
// dialogue box and ends with the game running again; a line of the spell
// book chooses its spell or skill and a double click puts it on the belt;
// Resurrection let go from the belt raises the fallen companion under the
// cursor.
// The menu pages and the stats page carry their titles, the version text and
// the credits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/Input.h"
#include "app/game/GameServices.h"
#include "app/script/InputScript.h"
#include "app/script/InputScriptRun.h"
#include "platform/files/Files.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/RulesLinks.h"
#include "rules/magic/Spells.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/inventory/Inventory.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

constexpr uint32_t kPrimaryPress = 0x80000012u;
constexpr uint32_t kSecondaryPress = 0x80000013u;

class GameClick : public apptest::DemoNewGameFixture {
protected:
    void Begin()
    {
        StartDemoGame();
        if (HasFatalFailure())
            return;
        rules = app->rules;
        slot = game->localPlayerSlot;
        player = level->GetBeing(slot);
        ASSERT_NE(player, nullptr);
        // The cursor over the middle of the level, away from the HUD.
        app->input->SetCursorPos(512, 300);
    }
    // A click as the input step passes it, with the hover target given.
    void Click(int32_t hover, int x, int y, uint32_t code = kPrimaryPress)
    {
        rules->hoverHandle = hover;
        rules->HandleMouseClick(levelSlot, slot, x, y, code);
    }
    void CentreOf(Being& being, int* x, int* y) { ASSERT_TRUE(rules->GetBeingCentre(being, x, y)); }
    std::u16string Text(const char* window, int part = 0)
    {
        DialogWindow* w = game->ui->FindDlgWnd(window);
        TextPart* p = w != nullptr ? w->GetTextPart(part) : nullptr;
        return p != nullptr ? p->text : u"<none>";
    }
    // Puts the cursor on the middle of a text part of the window.
    void PointAt(const char* window, int part)
    {
        DialogWindow* w = game->ui->FindDlgWnd(window);
        ASSERT_NE(w, nullptr) << window;
        TextPart* p = w->GetTextPart(part);
        ASSERT_NE(p, nullptr) << window << " " << part;
        w->SetScrollPos(w->GetTextPartScrollPos(part));
        const int x = (p->rect.left + p->rect.right) / 2;
        const int y = (p->rect.top + p->rect.bottom) / 2 - w->GetScrollOffset();
        app->input->SetCursorPos(x, y);
        ASSERT_EQ(w->GetTextPartAt(x, y), part) << window;
    }
    // The belt slot holding the spell or skill; -1 none.
    int BeltSlotOf(int kind, int id)
    {
        for (int i = 0; i < kBeltSlots; ++i)
            if (player->inventory.belt[i].kind == kind && player->inventory.belt[i].value == id)
                return i;
        return -1;
    }
    int Parts(const char* window)
    {
        DialogWindow* w = game->ui->FindDlgWnd(window);
        return w != nullptr ? w->GetTextPartCount() : -1;
    }

    RulesEngine* rules = nullptr;
    int slot = -1;
    Being* player = nullptr;
};

TEST_F(GameClick, TheGroundWalksTheWolfIsAttackedTheElderTalks)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    int px = 0, py = 0;
    CentreOf(*player, &px, &py);
    Click(-1, px + 120, py + 40);
    EXPECT_EQ(player->behaviour.state, 2) << "walking";
    EXPECT_GT(player->behaviour.path.count, 0u);

    Being* wolf = FindBeing("wolf_grey");
    ASSERT_NE(wolf, nullptr);
    int wx = 0, wy = 0;
    CentreOf(*wolf, &wx, &wy);
    Click(wolf->index, wx, wy);
    EXPECT_EQ(player->behaviour.state, 1) << "attacking";
    EXPECT_EQ(player->behaviour.targetBeing, wolf->index);
    EXPECT_EQ(game->players[slot].highlightedObject, wolf->index);

    // Held down, the button walks on without taking a new target.
    Click(wolf->index, px - 60, py, 0x12);
    EXPECT_EQ(player->behaviour.state, 2);

}

TEST_F(GameClick, AConversationIsAnsweredByClicksAndEnds)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    // A villager comes to talk about ten seconds into the game.
    PlayerSlot& me = game->players[slot];
    for (int i = 0; i < 1500 && me.panelMode != 3; ++i)
        Frame();
    ASSERT_EQ(me.panelMode, 3) << "a conversation began";
    EXPECT_TRUE(game->IsPaused());
    const int32_t partner = player->behaviour.conversationPartner;
    EXPECT_NE(partner, -1);

    DialogWindow* box = game->ui->FindDlgWnd("dialogbox_sb");
    ASSERT_NE(box, nullptr);
    for (int i = 1; i < box->GetTextPartCount(); ++i)
        EXPECT_GE(box->GetTextPart(i)->rect.top, box->GetTextPart(i - 1)->rect.bottom)
            << "line " << i << " stands below the line before it";
    for (int answered = 0; answered < 20 && me.panelMode == 3; ++answered) {
        // The last answer of the box, under the cursor; with only the
        // partner's lines (or no box), anywhere.
        const int count = box != nullptr ? box->GetTextPartCount() : 0;
        if (count > rules->firstSelectableAnswer) {
            TextPart* last = box->GetTextPart(count - 1);
            ASSERT_NE(last, nullptr);
            box->SetScrollPos(box->GetTextPartScrollPos(count - 1));
            const int y = (last->rect.top + last->rect.bottom) / 2 - box->GetScrollOffset();
            app->input->SetCursorPos((last->rect.left + last->rect.right) / 2, y);
            ASSERT_EQ(box->GetTextPartAt((last->rect.left + last->rect.right) / 2, y), count - 1);
        }
        Click(-1, 0, 0);
        Frame();
    }
    EXPECT_EQ(me.panelMode, 0) << "the dialogue panel closed";
    EXPECT_EQ(player->behaviour.conversationPartner, -1);
    EXPECT_FALSE(game->IsPaused()) << "the game runs on";
}

TEST_F(GameClick, AClickOnTheElderStartsHisTalkAndItIsAnsweredByClicks)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    Being* elder = FindBeing("elder");
    ASSERT_NE(elder, nullptr);
    EXPECT_EQ(rules->GetBeingClickAction(levelSlot, slot, 0, elder->index, false), 1) << "talk";
    int ex = 0, ey = 0;
    CentreOf(*elder, &ex, &ey);
    Click(elder->index, ex, ey);
    EXPECT_EQ(player->behaviour.state, 4) << "on the way to talk";

    PlayerSlot& me = game->players[slot];
    for (int i = 0; i < 1500 && me.panelMode != 3; ++i)
        Frame();
    ASSERT_EQ(me.panelMode, 3) << "the talk began";
    ASSERT_EQ(player->behaviour.conversationPartner, elder->index);
    // A play-through's checkpoint names the partner of the open talk, and
    // the journal's written notes.
    EXPECT_EQ(InputScriptFieldValue(GameStateLine(), "talk"), "elder");
    EXPECT_EQ(InputScriptFieldValue(GameStateLine(), "notes"), "arrival");
    EXPECT_EQ(InputScriptFieldValue(GameStateLine(), "quests"), "supplies") << "the wolf is his to give";
    EXPECT_TRUE(InputScriptFieldValue(GameStateLine(), "heard").starts_with("Elder_Maren:_Welcome,_")) << "his greeting";
    // Every field of the line is one a script may wait for and a row of the
    // reach table may name.
    std::istringstream words(GameStateLine());
    for (std::string word; words >> word;) {
        const std::string field = word.substr(0, word.find('='));
        EXPECT_TRUE(std::ranges::count(InputScriptFields(), field) == 1) << field;
    }
    DialogWindow* box = game->ui->FindDlgWnd("dialogbox_sb");
    ASSERT_NE(box, nullptr);
    // His greeting, then what the player may say: every line wholly shown.
    ASSERT_EQ(rules->answerCount, 2);
    const int first = rules->firstSelectableAnswer;
    ASSERT_EQ(box->GetTextPartCount(), first + 2);
    for (int i = 0; i < box->GetTextPartCount(); ++i)
        EXPECT_TRUE(box->IsTextPartVisible(i, true)) << "line " << i;

    // Asking about the wolf takes his quest (money and a dagger).
    const int money = player->money;
    PointAt("dialogbox_sb", first);
    Click(-1, 0, 0);
    EXPECT_EQ(player->money, money + 10);
    EXPECT_EQ(InputScriptFieldValue(GameStateLine(), "quests"), "wolf,supplies");
    EXPECT_EQ(InputScriptFieldValue(GameStateLine(), "notes"), "arrival,wolftracks");
    EXPECT_EQ(me.panelMode, 3);
    // The box scrolls to his reply (as it is drawn); it and the answer are
    // wholly shown.
    for (int i = 0; i < 25; ++i) {
        Frame();
        box->UpdateScroll();
    }
    ASSERT_EQ(rules->shownLineCount, 2);
    EXPECT_EQ(InputScriptFieldValue(GameStateLine(), "heard"),
              "Elder_Maren:_A_grey_wolf_hunts_north_of_the_square._Take_this_and_drive_it_off.")
        << "his reply alone, not the answer below it";
    for (int i = box->GetTextPartCount() - 2; i < box->GetTextPartCount(); ++i)
        EXPECT_TRUE(box->IsTextPartVisible(i, true)) << "line " << i;
    // The farewell ends the talk.
    ASSERT_EQ(rules->answerCount, 1);
    PointAt("dialogbox_sb", box->GetTextPartCount() - 1);
    Click(-1, 0, 0);
    Frame();
    EXPECT_EQ(me.panelMode, 0);
    EXPECT_EQ(player->behaviour.conversationPartner, -1);
    EXPECT_EQ(elder->behaviour.conversationPartner, -1);
    EXPECT_FALSE(game->IsPaused());
    EXPECT_EQ(InputScriptFieldValue(GameStateLine(), "talk"), "-");
    EXPECT_EQ(InputScriptFieldValue(GameStateLine(), "heard"), "-");
}

// A play-through's state line names the health of the beings of a
// character type it asks for (whole, hurt, dead) and the spells whose
// effects they carry, and the items lying in sight on the ground, a dropped
// one among them once it is found.
TEST_F(GameClick, StateLinesShowACharacterTypesHealthAndTheItemsInSight)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    Being* wolf = FindBeing("wolf_grey");
    ASSERT_NE(wolf, nullptr);
    auto health = [&] { return InputScriptFieldValue(GameStateLine({"health.wolf_grey"}), "health.wolf_grey"); };
    EXPECT_EQ(health(), "whole");
    EXPECT_EQ(InputScriptFieldValue(GameStateLine({"health.dragon"}), "health.dragon"), "-");
    EXPECT_EQ(InputScriptFieldValue(GameStateLine(), "health.wolf_grey"), "") << "only when asked";
    wolf->health -= 1;
    EXPECT_EQ(health(), "hurt");
    // The spells whose effects it carries, by number.
    auto effects = [&] { return InputScriptFieldValue(GameStateLine({"effects.wolf_grey"}), "effects.wolf_grey"); };
    EXPECT_EQ(effects(), "-");
    for (const uint8_t spell : {50, 22, 50}) {
        const int added = wolf->AddEffect(0, 0, kNotFromItem, kAttrNone, kModeAdd, -1, 0.0f, 5000, 0, 0, 0, 0);
        ASSERT_GE(added, 0);
        wolf->GetEffect(added).sourceSpell = spell;
    }
    EXPECT_EQ(effects(), "22,50");

    const std::string before = InputScriptFieldValue(GameStateLine(), "ground");
    wolf->health = 0; // the last blow
    ASSERT_TRUE(rules->KillBeing(levelSlot, wolf->index, slot));
    EXPECT_EQ(health(), "dead");
    const int charm = app->items->FindType("amulet_bone");
    ASSERT_GE(charm, 0);
    // The dropped charm is hidden until the player's perception finds it.
    EXPECT_EQ(InputScriptFieldValue(GameStateLine(), "ground"), before);
    for (int i = 0; i < 100 && InputScriptFieldValue(GameStateLine(), "ground") == before; ++i)
        Frame();
    const std::string after = InputScriptFieldValue(GameStateLine(), "ground");
    EXPECT_NE(after.find(std::to_string(charm) + ":"), std::string::npos) << after;
    // Hidden items and the well's are not in sight.
    for (uint32_t i = 0; i < level->groundItems.count; ++i) {
        const ItemOnGround& item = level->groundItems.data[i];
        if (item.container != -1 || item.hiddenThreshold > 0) {
            EXPECT_EQ(after.find(std::to_string(item.item.type) + ":" + std::to_string(item.item.count)),
                      std::string::npos)
                << "item " << i;
        }
    }
}

// A play-through's state line names, by character type, the being under
// the cursor (what a click there acts on) and the being each player's being
// attacks while it lives.
TEST_F(GameClick, StateLinesNameTheBeingUnderTheCursorAndTheBeingEachPlayerAttacks)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    auto targets = [] { return InputScriptFieldValue(GameStateLine(), "targets"); };
    auto hover = [] { return InputScriptFieldValue(GameStateLine(), "hover"); };
    EXPECT_EQ(targets(), "-");
    Being* wolf = FindBeing("wolf_grey");
    ASSERT_NE(wolf, nullptr);
    int wx = 0, wy = 0;
    CentreOf(*wolf, &wx, &wy);
    Click(wolf->index, wx, wy);
    EXPECT_EQ(hover(), "wolf_grey");
    ASSERT_EQ(player->behaviour.targetBeing, wolf->index);
    EXPECT_EQ(targets(), std::to_string(slot) + ":wolf_grey");
    rules->hoverHandle = int32_t(objecthandle::kGroundItem | 0);
    EXPECT_EQ(hover(), "-") << "an item is no being";
    rules->hoverHandle = objecthandle::kNone;
    EXPECT_EQ(hover(), "-");
    wolf->health = 0; // the last blow
    ASSERT_TRUE(rules->KillBeing(levelSlot, wolf->index, slot));
    EXPECT_EQ(targets(), "-") << "a dead being is attacked no more";
}

// A play-through's state line shows the last chat line of the local
// console, a player's name and words; other console lines are no chat.
TEST_F(GameClick, StateLinesShowTheLastChatLine)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    auto chat = [] { return InputScriptFieldValue(GameStateLine(), "chat"); };
    EXPECT_EQ(chat(), "-");
    ASSERT_TRUE(rules->ShowConsoleMessage(slot, 5, u"Ann: hello there"));
    EXPECT_EQ(chat(), "Ann:_hello_there");
    ASSERT_TRUE(rules->ShowConsoleMessage(slot, 0, u"A message."));
    EXPECT_EQ(chat(), "Ann:_hello_there") << "a message is no chat";
}

// A play-through's state line shows the character's stamina, the activated
// skills it has in use with the seconds left to each, the creature estimate
// while its window is up, and its items not yet identified.
TEST_F(GameClick, StateLinesShowSkillsInUseTheEstimateAndItemsNotIdentified)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    auto field = [](const char* name) { return InputScriptFieldValue(GameStateLine(), name); };
    player->stamina = 7;
    EXPECT_EQ(field("stamina"), "7");
    EXPECT_EQ(field("active"), "-");
    EXPECT_EQ(field("estimate"), "-");
    EXPECT_EQ(field("unknown"), "-");

    // Defence at level 1, rank 1, lasts 1000 + 5000 + 5000 ms; Estimation
    // (level 6: it tells of beings up to level 18) lasts until it is used.
    player->attribs.skills[kSkillDefence - kFirstSkillId].points = 1;
    player->attribs.skills[kSkillEstimation - kFirstSkillId].points = 7;
    player->ActivateSkill(kSkillDefence);
    EXPECT_EQ(field("active"), "93:11");
    player->ActivateSkill(kSkillEstimation);
    EXPECT_EQ(field("active"), "91:-,93:11");
    for (int i = 0; i < 60; ++i)
        Frame();
    const std::string left = field("active");
    EXPECT_TRUE(left == "91:-,93:10" || left == "91:-,93:9") << left;

    Being* wolf = FindBeing("wolf_grey");
    ASSERT_NE(wolf, nullptr);
    ASSERT_TRUE(game->ShowEstimate(levelSlot, slot, wolf->index));
    // At the first rank: its name, its health and the difficulty.
    const std::string estimate = field("estimate");
    const std::string health = "Health:_" + std::to_string(wolf->health) + "/" +
                               std::to_string(wolf->GetAttribute(kAttrMaxHealth));
    EXPECT_EQ(estimate.substr(estimate.find('|')), "||" + health + "||Difficulty:_1") << estimate;
    game->UpdateTextBoxes(3);
    EXPECT_EQ(field("estimate"), "-");

    // A ring with an attribute, not identified, in the bag's third cell.
    const int ringType = app->items->FindType("ring_copper");
    ASSERT_GE(ringType, 0);
    BagEntry ring;
    ASSERT_TRUE(app->items->CreateItem(ring.item, ringType, 0));
    ring.item.attributes[0] = {1, 2};
    ring.item.attributes[1].id = kAttributeEnd;
    ring.item.flags &= uint8_t(~kItemIdentified);
    ring.x = 2, ring.y = 3;
    DynArray<BagEntry>& bag = player->inventory.bag;
    ASSERT_TRUE(bag.InsertRange(bag.count, 1));
    bag.data[bag.count - 1] = ring;
    EXPECT_EQ(field("unknown"), "(0,2:3)");
    bag.data[bag.count - 1].item.flags |= kItemIdentified;
    EXPECT_EQ(field("unknown"), "-");
}

TEST_F(GameClick, TheWolfDropsItsCharmWhenItDiesAndAClickPicksItUp)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    Being* wolf = FindBeing("wolf_grey");
    ASSERT_NE(wolf, nullptr);
    const int charm = app->items->FindType("amulet_bone");
    ASSERT_GE(charm, 0);
    auto groundCharm = [&] {
        for (uint32_t i = 0; i < level->groundItems.count; ++i)
            if (level->groundItems.data[i].container == -1 && level->groundItems.data[i].item.type == charm)
                return int(i);
        return -1;
    };
    ASSERT_EQ(groundCharm(), -1);
    wolf->health = 0; // the last blow
    ASSERT_TRUE(rules->KillBeing(levelSlot, wolf->index, slot));
    const int dropped = groundCharm();
    ASSERT_NE(dropped, -1) << "the wolf's charm lies on the ground";

    const ItemOnGround& item = level->groundItems.data[dropped];
    Click(int32_t(objecthandle::kGroundItem) | dropped, item.x, item.y);
    EXPECT_EQ(player->behaviour.state, 6) << "on the way to pick it up";
    for (int i = 0; i < 1500 && groundCharm() != -1; ++i) {
        Frame();
        // A villager who comes to talk on the way is left at once, and the
        // charm clicked again.
        if (game->players[slot].panelMode == 3 && groundCharm() != -1) {
            rules->EndConversation(levelSlot, slot, player->behaviour.conversationPartner);
            const ItemOnGround& again = level->groundItems.data[groundCharm()];
            Click(int32_t(objecthandle::kGroundItem) | groundCharm(), again.x, again.y);
        }
    }
    EXPECT_EQ(groundCharm(), -1) << "taken";
    bool carried = false;
    for (uint32_t i = 0; i < player->inventory.bag.count; ++i)
        carried |= player->inventory.bag.data[i].item.type == charm;
    EXPECT_TRUE(carried);
}

TEST_F(GameClick, AClickOnTheGardenGateUsesItAndTheOpenGateLetsWalkersThrough)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    Map& map = *level->map;
    const int gate = map.FindIAObj("gate");
    ASSERT_GT(gate, 0);
    IAObj& object = map.objects.data[gate];
    ASSERT_NE(object.parts[0], nullptr) << "its graphics";
    EXPECT_FALSE(object.IsOpen());
    int gx = 0, gy = 0;
    ASSERT_TRUE(map.GetIAObjCentre(gate, &gx, &gy));
    const uint32_t column = uint32_t(gx) / map.cellWidth, row = uint32_t(gy) / map.cellHeight;
    EXPECT_TRUE(map.IsCellBlocked(column, row, 0)) << "closed, it blocks the way";

    // The closed gate is under the cursor; a click goes to use it.
    const int32_t handle = int32_t(objecthandle::kMapObject | uint32_t(gate));
    rules->UpdateHoverTarget(gx, gy - 8, 0, true, false);
    EXPECT_EQ(rules->hoverHandle, handle);
    Click(handle, gx, gy - 8);
    EXPECT_EQ(player->behaviour.state, 5);
    EXPECT_EQ(player->behaviour.stateParam, uint32_t(gate) | 0x00FF0000u | 0x10000000u) << "use the gate";

    // Behind the fence: round its eastern end while the gate is closed,
    // straight through once it is open.
    auto pathLength = [&] {
        int px = 0, py = 0;
        rules->GetBeingCentre(*player, &px, &py);
        int64_t length = 0;
        for (uint32_t i = 0; i < player->behaviour.path.count; ++i) {
            const int x = std::abs(player->behaviour.path.data[i].x), y = player->behaviour.path.data[i].y;
            length += int64_t(std::hypot(double(x - px), double(y - py)));
            px = x, py = y;
        }
        return length;
    };
    rules->SetBeingPosition(levelSlot, player->index, gx, gy + 64, false, true);
    player->behaviour.path.count = 0;
    ASSERT_TRUE(rules->PlanPath(levelSlot, player->index, -1, gx, gy - 64));
    const int64_t around = pathLength();
    ASSERT_TRUE(rules->OperateMapObject(levelSlot, gate, player->index));
    EXPECT_TRUE(object.IsOpen());
    EXPECT_FALSE(map.IsCellBlocked(column, row, 0)) << "open, it lets walkers through";
    player->behaviour.path.count = 0;
    ASSERT_TRUE(rules->PlanPath(levelSlot, player->index, -1, gx, gy - 64));
    EXPECT_LT(pathLength(), around - 100) << "through the gate";
}

// Clicks a map object where the cursor finds it, then plays frames until
// `done` holds; a villager who comes to talk on the way is left at once and
// the object clicked again.
class GameObjectClick : public GameClick {
protected:
    bool UseByClick(const char* name, const std::function<bool()>& done)
    {
        Map& map = *level->map;
        const int object = map.FindIAObj(name);
        EXPECT_GT(object, 0) << name;
        if (object <= 0)
            return false;
        int ox = 0, oy = 0;
        EXPECT_TRUE(map.GetIAObjCentre(object, &ox, &oy));
        const int32_t handle = int32_t(objecthandle::kMapObject | uint32_t(object));
        auto click = [&] {
            rules->UpdateHoverTarget(ox, oy - 4, 0, true, false);
            EXPECT_EQ(rules->hoverHandle, handle) << name << " under the cursor";
            Click(handle, ox, oy - 4);
        };
        click();
        EXPECT_EQ(player->behaviour.state, 5) << name << ": on the way to use it";
        for (int i = 0; i < 1500 && !done(); ++i) {
            Frame();
            PlayerSlot& me = game->players[slot];
            if (me.panelMode == 3 && player->behaviour.conversationPartner != handle && !done()) {
                rules->EndConversation(levelSlot, slot, player->behaviour.conversationPartner);
                click();
            }
        }
        return done();
    }
};

TEST_F(GameObjectClick, AClickOnTheClosedGateWalksThereAndOpensIt)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    Map& map = *level->map;
    IAObj& gate = map.objects.data[map.FindIAObj("gate")];
    ASSERT_FALSE(gate.IsOpen());
    EXPECT_EQ(InputScriptFieldValue(GameStateLine(), "doors"), "gate:closed");
    EXPECT_TRUE(UseByClick("gate", [&] { return gate.IsOpen(); }));
    EXPECT_EQ(player->behaviour.state, 0) << "the use is over";
    EXPECT_EQ(InputScriptFieldValue(GameStateLine(), "doors"), "gate:open") << "a play-through's checkpoint sees it";
}

TEST_F(GameObjectClick, AClickOnTheWellOpensItsChestPanel)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    const int well = level->map->FindIAObj("well");
    PlayerSlot& me = game->players[slot];
    EXPECT_TRUE(UseByClick("well", [&] { return (me.panelMode == 1 || me.panelMode == 2) && me.panelTarget == well; }));
}

TEST_F(GameObjectClick, AClickOnTheSignpostStartsItsTalk)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    const int32_t handle = int32_t(objecthandle::kMapObject | uint32_t(level->map->FindIAObj("signpost")));
    PlayerSlot& me = game->players[slot];
    EXPECT_TRUE(UseByClick("signpost", [&] {
        return me.panelMode == 3 && player->behaviour.conversationPartner == handle;
    }));
}

TEST_F(GameClick, AClickOnTheHerbTraderStartsHerTalk)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    Being* trader = FindBeing("trader_herbs");
    ASSERT_NE(trader, nullptr);
    EXPECT_EQ(rules->GetBeingClickAction(levelSlot, slot, 0, trader->index, false), 1) << "talk";
    int tx = 0, ty = 0;
    CentreOf(*trader, &tx, &ty);
    Click(trader->index, tx, ty);
    EXPECT_EQ(player->behaviour.state, 4) << "on the way to talk";
    PlayerSlot& me = game->players[slot];
    auto talking = [&] { return me.panelMode == 3 && player->behaviour.conversationPartner == trader->index; };
    for (int i = 0; i < 1500 && !talking(); ++i) {
        Frame();
        if (me.panelMode == 3 && !talking()) {
            rules->EndConversation(levelSlot, slot, player->behaviour.conversationPartner);
            CentreOf(*trader, &tx, &ty);
            Click(trader->index, tx, ty);
        }
    }
    ASSERT_EQ(player->behaviour.conversationPartner, trader->index) << "the talk began";
    EXPECT_EQ(me.panelMode, 3);
    // Her greeting, then the player's two answers: to buy or to leave.
    EXPECT_EQ(rules->answerCount, 2);
}

TEST_F(GameClick, ASpellBookLineChoosesItsSpellAndADoubleClickPutsItOnTheBelt)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    // Two known spells of one school.
    std::vector<int> known;
    for (int spell = 0; spell < kSpellCount; ++spell)
        if (GetSpellDefinition(spell)->school == 2 && known.size() < 2) {
            player->attribs.SpellsFlags[spell] |= 1;
            known.push_back(spell);
        }
    ASSERT_EQ(known.size(), 2u);
    game->Services().ShowPanel("ssbook_uic");
    rules->ShowSpellBookPage(2);
    ASSERT_EQ(rules->bookEntries.size(), 2u);
    PlayerSlot& me = game->players[slot];

    // A secondary click shows the spell without choosing it.
    PointAt("ssbookleft_sb", 1);
    Click(-1, 0, 0, kSecondaryPress);
    ASSERT_NE(Game::LocalTextOf("SpellName_%d", known[1]), nullptr);
    EXPECT_EQ(Text("ssbookright_sb", 0), Game::LocalTextOf("SpellName_%d", known[1]));
    EXPECT_EQ(game->mouseMode, 0);
    Frame(300);

    // A single click shows and chooses it.
    PointAt("ssbookleft_sb", 0);
    Click(-1, 0, 0);
    EXPECT_EQ(me.selectedSpellOrSkill, known[0]);
    EXPECT_EQ(game->mouseMode, 24);
    EXPECT_EQ(BeltSlotOf(kBeltSpell, known[0]), -1);
    // A second click too late, or too far away, is another single click.
    Frame(250);
    Click(-1, 0, 0);
    EXPECT_EQ(BeltSlotOf(kBeltSpell, known[0]), -1) << "too late";
    Frame(40);
    PointAt("ssbookleft_sb", 1);
    Click(-1, 0, 0);
    EXPECT_EQ(BeltSlotOf(kBeltSpell, known[1]), -1) << "too far";
    EXPECT_EQ(me.selectedSpellOrSkill, known[1]);
    // A double click puts the chosen spell into the first free belt slot.
    const int free = player->inventory.FindFreeBeltSlot();
    ASSERT_NE(free, kNoFreeBeltSlot);
    Frame(40);
    Click(-1, 0, 0);
    EXPECT_EQ(BeltSlotOf(kBeltSpell, known[1]), free);
    EXPECT_EQ(game->mouseMode, 0) << "the cursor is cleared";

    // The skill page: a passive skill is shown only, an active one chosen.
    int active = -1, passive = -1;
    for (int skill = kFirstSkillId; skill <= kLastSkillId; ++skill) {
        int& wanted = GetSkillDefinition(skill)->activated ? active : passive;
        if (wanted < 0 && skill != 102)
            wanted = skill;
        player->attribs.skills[skill - kFirstSkillId].points = skill == active || skill == passive ? 5 : 0;
    }
    ASSERT_GE(active, 0);
    ASSERT_GE(passive, 0);
    game->Services().SetButtonState("skillbook_bt2", "lock", 0, true);
    rules->ShowSkillBookPage();
    ASSERT_EQ(rules->bookEntries.size(), 2u);
    const int passiveLine = rules->bookEntries[0].id == passive ? 0 : 1;
    Frame(300);
    PointAt("ssbookleft_sb", passiveLine);
    Click(-1, 0, 0);
    EXPECT_EQ(game->mouseMode, 0);
    EXPECT_GT(Parts("ssbookright_sb"), 0) << "the skill is shown";
    Frame(300);
    PointAt("ssbookleft_sb", 1 - passiveLine);
    Click(-1, 0, 0);
    EXPECT_EQ(game->mouseMode, 25);
    EXPECT_EQ(me.selectedSpellOrSkill, active);
    Frame(40);
    Click(-1, 0, 0);
    EXPECT_NE(BeltSlotOf(kBeltSkill, active), -1);
    EXPECT_EQ(game->mouseMode, 0);
}

// Resurrection readied on the belt and let go by the secondary button: the
// normal cursor never offers a fallen being, so the click looks again under
// the cursor among the party's fallen. Over none, nothing is cast and no mana
// is paid; over a fallen companion, he rises for the spell's price.
TEST_F(GameClick, ResurrectionFromTheBeltRaisesTheFallenCompanionUnderTheCursorAndNoneElsewhere)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    constexpr int kResurrection = 49;
    player->attribs.SpellsFlags[kResurrection] |= 1;
    player->attribs.skills[kSkillTheologia - kFirstSkillId].points = 10;
    SpellInfo info;
    ASSERT_TRUE(rules->GetSpellInfo(levelSlot, player->index, kResurrection, nullptr, &info));
    ASSERT_GT(info.manaCost, 0);
    player->mana = 2 * info.manaCost;
    const int belt = player->inventory.FindFreeBeltSlot();
    ASSERT_NE(belt, kNoFreeBeltSlot);
    player->inventory.belt[belt].kind = kBeltSpell;
    player->inventory.belt[belt].value = kResurrection;
    game->ActivateBeltSlot(uint8_t(belt));

    // A villager walks with the player, beside him, and falls.
    Being* companion = FindBeing("villager");
    ASSERT_NE(companion, nullptr);
    int bx = 0, by = 0;
    ASSERT_TRUE(rules->GetSession()->GetBeingBasePos(*player, false, &bx, &by));
    rules->SetBeingPosition(levelSlot, companion->index, bx + 96, by, false, true);
    companion->SetPartyLeader(uint8_t(slot));
    companion->health = 0; // the last blow
    ASSERT_TRUE(rules->KillBeing(levelSlot, companion->index, -1));
    for (int i = 0; i < 10; ++i)
        Frame();
    ASSERT_TRUE(rules->GetSession()->IsPlayingDeath(*companion));
    int cx = 0, cy = 0;
    ASSERT_TRUE(rules->GetBeingCentre(*companion, &cx, &cy));
    const int mana = player->mana;
    // A talk that began meanwhile would hold the cursor in its mode.
    auto endTalk = [&] {
        if (player->behaviour.conversationPartner != -1)
            rules->EndConversation(levelSlot, slot, player->behaviour.conversationPartner);
        Frame();
        ASSERT_EQ(player->behaviour.conversationPartner, -1);
    };

    // Over the bare ground, away from both.
    endTalk();
    ASSERT_FALSE(HasFatalFailure());
    Click(objecthandle::kNone, cx + 64, cy, kSecondaryPress);
    bool cast = false;
    for (int i = 0; i < 100; ++i) {
        const ActionRecord* action = rules->GetSession()->GetCurrentAction(*player);
        cast = cast || (action != nullptr && action->type == kActionCast);
        Frame();
    }
    EXPECT_FALSE(cast) << "nothing is cast";
    EXPECT_EQ(player->mana, mana) << "no mana paid";
    EXPECT_EQ(companion->health, 0);
    EXPECT_EQ(game->mouseMode, 0);

    // Over his body: the normal cursor's hover is none there.
    endTalk();
    ASSERT_FALSE(HasFatalFailure());
    Click(objecthandle::kNone, cx, cy, kSecondaryPress);
    for (int i = 0; i < 200 && companion->health == 0; ++i)
        Frame();
    EXPECT_EQ(companion->health, companion->GetAttribute(kAttrMaxHealth)) << "he rises whole";
    EXPECT_EQ(companion->partyLeader, slot);
    EXPECT_EQ(player->mana, mana - info.manaCost);
    EXPECT_EQ(game->mouseMode, 0);
}

TEST_F(GameClick, MenuPagesCarryTheirTitlesVersionAndCredits)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    auto check = [&] {
        EXPECT_EQ(Text("menu-tarrowmere-version_dw"), u"1.10");
        EXPECT_EQ(Parts("menu-tarrowmere-version_dw"), 1);
        EXPECT_EQ(Text("menu-loadgame-title_dw"), u"Load game");
        EXPECT_EQ(Parts("menu-loadgame-title_dw"), 1);
        EXPECT_EQ(Text("menu-options-cinematics-title_dw"), u"Cinematics");
        EXPECT_EQ(Text("menu-credits-title_dw"), u"Credits");
        ASSERT_EQ(Parts("menu-credits_sb"), 7) << "the credits end at the first missing number";
        DialogWindow* credits = game->ui->FindDlgWnd("menu-credits_sb");
        EXPECT_EQ(credits->GetTextPart(0)->text, u"Design and rules");
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(credits->GetTextPart(i)->colour, 0xFFE8A150u) << i;
    };
    check();
    // A second run (a new game after start-up) leaves the same texts.
    rules->SetMenuTexts();
    check();
}

TEST_F(GameClick, TheSaveAndLoadListsShowARowForEverySaveOneBelowTheOther)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    // The suite's tests share one documents folder: start with no saves.
    std::filesystem::remove_all(ResolvePath(game->saveGamesFolder.c_str()));
    for (const char* name : {"first", "second", "third"})
        std::filesystem::create_directories(ResolvePath((game->saveGamesFolder + name).c_str()));
    game->state = Game::kGameMenu;
    game->RefreshSaveLoadMenu();
    ASSERT_EQ(game->saveList.count, 3u);
    // The load list: one row a save; the save list: the new save's row too.
    for (const auto& [name, rows] : {std::pair<const char*, size_t>{"menu-loadgame_sb", 3},
                                     std::pair<const char*, size_t>{"menu-savegame_sb", 4}}) {
        DialogWindow* list = game->ui->FindDlgWnd(name);
        ASSERT_NE(list, nullptr) << name;
        ASSERT_EQ(list->treeParts.size(), rows) << name;
        Rect above = Rect::Empty();
        for (size_t i = 0; i < rows; ++i) {
            const Rect r = *list->treeParts[i].tree->GetBoundingRect();
            EXPECT_TRUE(r.IsValid()) << name << " " << i;
            EXPECT_GE(r.left, list->clientRect.left) << name << " " << i;
            EXPECT_LE(r.right, list->clientRect.right) << name << " " << i;
            if (i == 0)
                EXPECT_LT(r.top, list->clientRect.top + 20) << name << ": the first row at the top";
            else // below the row before it, raised by at most the list rows' 5 px
                EXPECT_TRUE(r.top >= above.bottom - 5 && r.top < above.bottom) << name << " " << i << ": " << r.top;
            above = r;
        }
    }
    // The row's texts are shown: the folder name of the newest save first.
    const std::string newest = game->saveList.data[0].folderName;
    EXPECT_EQ(Text((std::string("load_") + game->saveList.data[0].folderName + "_menu-fb-loadsave-title_dw").c_str()),
              std::u16string(newest.begin(), newest.end()));
}

} // namespace
