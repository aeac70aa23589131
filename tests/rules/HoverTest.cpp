/*
 * Checks which target the engine picks under the mouse and how that target is shown. A test sets
 * the mouse mode, places beings, items, stairs or a trap area, and calls Hover, which moves the
 * mouse and runs the search; the result is a handle in the engine, a look on the target and a
 * cursor. The top hexadecimal digit of the handle gives the kind (0 being, 1 map object, 2 ground
 * item, 3 trap area) and the rest its index, with -1 for no target. The last test covers the
 * separate highlight that each player slot keeps.
 */
#include <gtest/gtest.h>

#include "tests/rules/RulesKit.h"
#include "world/path/PolygonGeometry.h"

namespace {

// A graphics part hit within its rectangle, exactly only within its inner one.
class FakePart : public Interactive {
public:
    FakePart(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    void Update() override {}
    bool HitTest(int x, int y, bool boundsOnly) override
    {
        // The exact test shrinks the rectangle by 5 on each side. For an item from 100 to 150 the
        // bounds hold 100 to 149, but the exact part only 105 to 144; points between them give the
        // rough hits used below.
        const int inset = boundsOnly ? 0 : 5;
        return x >= left + inset && x < right - inset && y >= top + inset && y < bottom - inset;
    }
    int DoCommand(int, int, int) override { return 0; }
    int GetAutomatState(int) override { return -1; }
    bool SetEventCallback(void (*)(int, const void*), void*) override { return false; }

    int left, top, right, bottom;
};

class HoverTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        level = &MakeLevel(1, std::vector<std::string>(20, std::string(20, '.')),
                           {ruleskit::ObjectSpec{6, 0}}); // object 1: stairs
        // The player's character stands far from the points that the tests use for other targets,
        // so it does not get in their way.
        AddBeing(*level, 0, 700, 700, 0);
        SetPlayer(0, *level, 0);
    }
    // With force set the engine searches afresh. Without it, a previous target may be kept while
    // the point is still in its rectangle, so tests that change a mode without moving the mouse
    // pass true.
    void Hover(int x, int y, bool force = false)
    {
        game.mouseX = x;
        game.mouseY = y;
        engine.UpdateHoverTarget(-1, -1, 0, force, false);
    }
    int AddItem(int left, int top, int right, int bottom)
    {
        // The fixture owns the part and the item gets a plain pointer. The part stays at its
        // address when the vector grows, since the vector holds only the unique_ptr.
        parts.push_back(std::make_unique<FakePart>(left, top, right, bottom));
        const uint32_t at = level->groundItems.count;
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. Grow only
        // makes room; the count is raised separately.
        EXPECT_TRUE(level->groundItems.Grow(1));
        ++level->groundItems.count;
        level->groundItems.data[at].gfx = parts.back().get();
        return static_cast<int>(at);
    }
    // A wide being box: 30 pixels (x - 15 .. x + 15), from y - 70 to y + 5.
    Being& Wide(int index, int x, int y, uint8_t side = 241)
    {
        Being& being = AddBeing(*level, index, x, y, side);
        game.frames[&being] = BeingFrame{x, y, -15, -5, 15, 5};
        return being;
    }

    Level* level = nullptr;
    std::vector<std::unique_ptr<FakePart>> parts;
};

TEST_F(HoverTest, TheLowerSlotWinsInsideBothBoxes)
{
    game.mouseMode = 20; // any being
    Being& a = Wide(25, 100, 100);
    Wide(30, 105, 100);
    // The boxes span 85 to 115 and 90 to 120, so x 104 is in both. It is closer to the middle of
    // being 30, at 105, yet slot 25 wins: inside the boxes distance does not count.
    Hover(104, 80);
    EXPECT_EQ(engine.hoverHandle, 25);
    // A click on the hostile being attacks: the hover look and the fight cursor.
    EXPECT_TRUE(a.hover);
    EXPECT_EQ(game.cursors.back(), RulesCursor::Fight);
}

TEST_F(HoverTest, ANearBeingWinsByTheSmallerGap)
{
    game.mouseMode = 20;
    Wide(25, 55, 100);  // box 40..70: 20 px from x 90
    Wide(30, 115, 100); // box 100..130: 10 px from x 90 (near: within max(15, 20))
    Hover(90, 80);
    EXPECT_EQ(engine.hoverHandle, 30);
    Hover(75, 80);      // 5 from being 25, 25 from being 30 (too far to be near)
    EXPECT_EQ(engine.hoverHandle, 25);
    Hover(115, 125);    // 20 below the box: a quarter of its height is 18: not near
    EXPECT_EQ(engine.hoverHandle, -1);
    Hover(115, 20);     // 10 above the box: near, distance twice the gap
    EXPECT_EQ(engine.hoverHandle, 30);
}

TEST_F(HoverTest, DeadTalkingAndInvisibleBeingsAreSkipped)
{
    game.mouseMode = 20;
    Being& b = Wide(25, 100, 100);
    // Each obstacle is removed before the next is set, so every miss has a single cause, and the
    // hit at the end shows that nothing else stood in the way.
    b.health = 0;
    Hover(100, 80);
    EXPECT_EQ(engine.hoverHandle, -1);
    b.health = 10;
    b.behaviour.conversationPartner = 3;
    Hover(100, 80);
    EXPECT_EQ(engine.hoverHandle, -1);
    b.behaviour.conversationPartner = -1;
    game.alphas[&b] = 0;
    Hover(100, 80);
    EXPECT_EQ(engine.hoverHandle, -1);
    game.alphas[&b] = 1;
    Hover(100, 80);
    EXPECT_EQ(engine.hoverHandle, 25);
}

TEST_F(HoverTest, PartyModeTakesOwnCompanionsEvenDead)
{
    game.mouseMode = 11;
    Being& friendly = Wide(25, 100, 100, 0);
    Wide(26, 300, 100, 241);
    Hover(300, 80);
    EXPECT_EQ(engine.hoverHandle, -1) << "not in the party";
    // Being 25 carries byte 0, the party of player 0, and is found in this mode even while it
    // counts as dying.
    game.dying.insert(&friendly);
    Hover(100, 80);
    EXPECT_EQ(engine.hoverHandle, 25);
}

TEST_F(HoverTest, PlayerSlotsAreScannedOnlyInDeathmatchOrForAnyBeing)
{
    game.mouseMode = 11; // party beings, no "any being"
    Wide(5, 100, 100, 0);
    Hover(100, 80);
    EXPECT_EQ(engine.hoverHandle, -1) << "slots 0..15 are skipped";
    game.worldMode = 2;
    Hover(100, 80);
    EXPECT_EQ(engine.hoverHandle, 5);
    game.worldMode = 1;
    game.mouseMode = 20;
    Hover(100, 80);
    EXPECT_EQ(engine.hoverHandle, 5);
    Hover(700, 680);
    EXPECT_EQ(engine.hoverHandle, 0) << "with any being, the own character too";
    // In this mode the selected spell decides who can be a target. The mouse has not moved and the
    // own character is the previous target, so force is needed to have it judged again.
    game.mouseMode = 6;
    game.players[0].selectedSpellOrSkill = 2; // a spell against others
    Hover(700, 680, true);
    EXPECT_EQ(engine.hoverHandle, -1);
    game.players[0].selectedSpellOrSkill = 31; // an unopposed spell
    Hover(700, 680, true);
    EXPECT_EQ(engine.hoverHandle, 0);
}

TEST_F(HoverTest, TheDialoguePanelRemovesTheHover)
{
    game.mouseMode = 20;
    Being& b = Wide(25, 100, 100);
    Hover(100, 80);
    ASSERT_EQ(engine.hoverHandle, 25);
    b.SetHoverHighlight(true);
    // The mouse stays on the same point, inside the being's box, so the panel has to drop a target
    // that would otherwise be kept.
    game.players[0].panelMode = 3;
    Hover(100, 80);
    EXPECT_EQ(engine.hoverHandle, -1);
    EXPECT_FALSE(b.hover);
    EXPECT_EQ(game.cursors.back(), RulesCursor::Default);
}

TEST_F(HoverTest, GroundItemsARoughHitGivesWayToALaterExactOne)
{
    game.mouseMode = 0;
    const int rough = AddItem(100, 100, 150, 150); // the point lies in its border
    // Its exact part runs from 95 to 154 and holds x 102, while that of the first item starts at
    // 105. The search must therefore go on after a rough hit.
    const int exact = AddItem(90, 90, 160, 160);
    Hover(102, 120);
    EXPECT_EQ(engine.hoverHandle, int32_t(0x20000000 | exact));
    EXPECT_EQ(game.cursors.back(), RulesCursor::PickUp);
    EXPECT_EQ(parts[exact]->tintColor, 0xFFFFAAAAu);
    EXPECT_EQ(parts[exact]->alphaMark, 0x1FFFFFFu);
    // Moves the second item away from the point, so neither its exact part nor its bounds hold it
    // any more and the search falls back to the first item.
    parts[exact]->left = 500;
    parts[exact]->right = 600;
    Hover(102, 120);
    EXPECT_EQ(engine.hoverHandle, int32_t(0x20000000 | rough)) << "the rough hit stays when nothing is exact";
    EXPECT_EQ(parts[exact]->tintColor, kNoTint) << "the old look goes";
}

TEST_F(HoverTest, CtrlLimitsHoveringToBeings)
{
    game.mouseMode = 12;
    AddItem(100, 100, 150, 150);
    game.ctrl = true;
    Hover(120, 120);
    EXPECT_EQ(engine.hoverHandle, -1);
    game.ctrl = false;
    Hover(120, 120);
    EXPECT_EQ(engine.hoverHandle, 0x20000000);
}

TEST_F(HoverTest, StairsAreFoundThroughTheMapCell)
{
    game.mouseMode = 0;
    // Cells are indexed by row and then column, so the mouse point below uses 3 for x and 2 for y.
    // The object's index, here 1, is stored in the cell's bits from kObjectShift up.
    level->map->cells[2][3] |= 1u << Map::kObjectShift;
    Hover(3 * kCellWidth + 5, 2 * kCellHeight + 5);
    EXPECT_EQ(engine.hoverHandle, 0x10000001);
    EXPECT_EQ(game.cursors.back(), RulesCursor::Stairs);
    game.players[0].attackMode = 1;
    // Target and point are unchanged; the forced search makes the engine choose the cursor again,
    // and attack mode then replaces the stairs cursor.
    Hover(3 * kCellWidth + 5, 2 * kCellHeight + 5, true);
    EXPECT_EQ(game.cursors.back(), RulesCursor::Fight);
}

TEST_F(HoverTest, TrapAreasOnlyInTheirModeWhileDetectedAndNotFired)
{
    const int trap = level->map->AddTrap();
    ASSERT_GE(trap, 0);
    auto* area = new PolyArea();
    // The area is tied to its trap by the trap's id, not by its index in the array.
    area->trapId = level->map->traps.data[trap].id;
    area->minX = area->minY = 100;
    area->maxX = area->maxY = 200;
    area->centreX = area->centreY = 150;
    // The third number of each point matches its angle about the centre (150, 150): 45 at the top
    // left, then 90 more for each corner, by way of the top right.
    for (PolyPoint p : {PolyPoint{100, 100, 45}, PolyPoint{200, 100, 135}, PolyPoint{200, 200, 225},
                        PolyPoint{100, 200, 315}}) {
        ASSERT_TRUE(area->points.Grow(1));
        area->points.data[area->points.count++] = p;
    }
    ASSERT_GE(level->map->AddPolyArea(area, false), 0);
    // A reference, so the flags set below change the map's own trap and not a copy.
    uint32_t& flags = level->map->traps.data[trap].flags;

    game.mouseMode = 23;
    Hover(150, 150);
    EXPECT_EQ(engine.hoverHandle, -1) << "not detected";
    flags |= MapTrap::kDetected;
    Hover(150, 150);
    EXPECT_EQ(engine.hoverHandle, 0x30000000);
    EXPECT_EQ(game.cursors.back(), RulesCursor::Push);
    game.mouseMode = 0;
    Hover(150, 150);
    EXPECT_EQ(engine.hoverHandle, -1) << "only in mode 23";
    // The mode is put back first, so that only the fired flag can explain the miss.
    game.mouseMode = 23;
    flags |= MapTrap::kFired;
    Hover(150, 150);
    EXPECT_EQ(engine.hoverHandle, -1) << "fired";

    // Highlighting a trap area changes no look.
    EXPECT_TRUE(engine.SetHighlightedObject(1, 0, 0x30000000, 2));
    // The handle is still recorded for the player, although there is no look to change.
    EXPECT_EQ(game.players[0].highlightedObject, 0x30000000);
}

TEST_F(HoverTest, ThePreviousTargetIsKeptWhileThePointStaysInItsRectangle)
{
    game.mouseMode = 0;
    const int item = AddItem(100, 100, 150, 150);
    Hover(120, 120);
    ASSERT_EQ(engine.hoverHandle, 0x20000000 | item);
    parts[item]->HitTest(0, 0, false);
    // Make the exact test fail while the bounds still hold the point.
    game.ctrl = false;
    // The point is in the bounds, which start at 100, but outside the exact part, which starts at
    // 105, so the rectangle alone keeps the target.
    Hover(101, 101);
    EXPECT_EQ(engine.hoverHandle, 0x20000000 | item);
    // The forced search does not rely on the previous target; it reaches the same item as a rough
    // hit, since no other item is hit exactly.
    Hover(101, 101, true);
    EXPECT_EQ(engine.hoverHandle, 0x20000000 | item) << "found again by its rectangle";
    Hover(300, 300);
    EXPECT_EQ(engine.hoverHandle, -1);
}

TEST_F(HoverTest, WithoutALevelThereIsNoHover)
{
    engine.hoverHandle = 5;
    // No level was made in slot 4. The old handle must still be cleared, but no cursor is set.
    game.players[0].levelSlot = 4;
    Hover(1, 1);
    EXPECT_EQ(engine.hoverHandle, -1);
    EXPECT_TRUE(game.cursors.empty());
}

TEST_F(HoverTest, TargetHighlightsFollowTheHandle)
{
    Being& enemy = Wide(25, 100, 100);
    IAObj& stairs = level->map->objects.data[1];
    EXPECT_TRUE(engine.SetHighlightedObject(1, 0, 25, 2));
    EXPECT_EQ(enemy.highlight, 2);
    // A player slot has one highlight at a time, so setting a new target first takes the look from
    // the old one.
    EXPECT_TRUE(engine.SetHighlightedObject(1, 0, 0x10000001, 3));
    EXPECT_EQ(enemy.highlight, -1) << "the old one loses its look";
    EXPECT_EQ(stairs.targetColour, 3u);
    // Removing another handle's highlight does nothing.
    EXPECT_TRUE(engine.SetHighlightedObject(1, 0, 25, -1));
    EXPECT_EQ(game.players[0].highlightedObject, 0x10000001);
    EXPECT_TRUE(engine.SetHighlightedObject(1, 0, 0x10000001, -1));
    EXPECT_EQ(game.players[0].highlightedObject, -1);
    EXPECT_EQ(stairs.targetColour, IAObj::kNoColour);

    const int item = AddItem(100, 100, 150, 150);
    EXPECT_TRUE(engine.SetHighlightedObject(1, 0, 0x20000000 | item, 1));
    EXPECT_EQ(parts[item]->tintColor, 0xFFFFAAAAu);
    // With -1 as the handle too, whatever is highlighted at the moment loses its look.
    EXPECT_TRUE(engine.SetHighlightedObject(1, 0, -1, -1));
    EXPECT_EQ(parts[item]->tintColor, kNoTint);
    EXPECT_TRUE(engine.SetHighlightedObject(1, 0, 0x10000050, 1)) << "an object out of range gets no look";
    // Player slots run from 0 to 15. Slot 16 is ignored, yet the call returns true, so the return
    // value does not tell whether a look was given.
    EXPECT_TRUE(engine.SetHighlightedObject(1, 16, 25, 1));
    EXPECT_EQ(enemy.highlight, -1) << "no such player slot";
}

} // namespace

