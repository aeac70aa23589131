/*
 * Drives the engine's map-object and ground-item rules on small levels built from text pictures,
 * then checks what is left in the level and what the fake game recorded. Operating, damaging or
 * walking onto an object changes its state word, and the hooks, sounds, floating numbers and trace
 * lines collected in the game show the side effects. Those records belong to the whole test, so a
 * test that makes several calls clears them or counts with the earlier entries. Cells are 40 by 20
 * pixels, which ties each being's coordinates to a place in the picture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>


#include "scene/Interactive.h"
#include "tests/rules/RulesKit.h"

namespace {

using ruleskit::ObjectSpec;

// Kinds of the picture's object specs (the kind bits of the flags >> 2).
constexpr int kDoor = 0, kChest = 1, kToggle = 2, kOverlay = 3, kLinked = 4, kPlate = 5;

class RulesMapObjectTest : public ruleskit::RulesFixture {
protected:
    // Objects count from 1: the first spec passed to MakeLevel is index 1, which a picture shows
    // as the letter 'a'.
    IAObj& Object(Level& level, int i) { return level.map->objects.data[i]; }
    // strncpy zero-fills the rest of the field but adds no terminator to a name that fills it, so
    // names passed here must be shorter than kNameSize.
    void Name(IAObj& o, const char* name) { strncpy(o.name, name, IAObj::kNameSize); }
    void Sound(IAObj& o, int index, const char* name) { strncpy(o.sounds[index], name, IAObj::kSoundNameSize); }
    BeingFrame& FrameOf(Being& b) { return game.frames[&b]; }
};

TEST_F(RulesMapObjectTest, RefusalsChangeNothing)
{
    struct Case {
        int kind;
        uint32_t state;
        bool refused;
    };
    // The pairs isolate what causes a refusal. A linked object at 0x4000 can be operated, but with
    // 1 in its low bits it refuses; a door at 0x4000 can be closed, but 0x8000 on top of that
    // refuses; a plate refuses as soon as 0x4000, the open bit, is set.
    const Case cases[] = {
        {kLinked, 0x4001, true}, {kLinked, 0x4000, false}, {kDoor, 0xC000, true},
        {kDoor, 0x4000, false},  {kPlate, 0x4000, true},   {kPlate, 0, false},
    };
    for (const Case& c : cases) {
        Level& level = MakeLevel(0, {"......"}, {{c.kind, c.state}});
        EXPECT_EQ(engine.OperateMapObject(0, 1, -1), !c.refused) << c.kind << " " << c.state;
        if (c.refused) {
            EXPECT_EQ(Object(level, 1).state, c.state);
            EXPECT_TRUE(game.hookCodes.empty()) << "a refusal calls no hook";
        }
        // The game outlives each case's level. The accepted second case leaves hook codes behind,
        // which would make the refused third case look as if it had called a hook.
        game.hookCodes.clear();
    }
    EXPECT_FALSE(engine.OperateMapObject(0, 7, -1)) << "no such object";
}

TEST_F(RulesMapObjectTest, ThePressurePlateFiresOnce)
{
    // Object 1 is a plate the being steps on; it toggles before anything else
    // and refuses once it is active.
    Level& level = MakeLevel(0, {"......", "..a...", "......"}, {{kPlate, 0}});
    // The being starts in column 1 (60 / 40) and walks right; the plate fills column 2, x from 80
    // to 119, so an x above 100 means it has stepped well onto it.
    Being& b = AddBeing(level, 16, 60, 30);
    Face(b, 4);
    Sound(Object(level, 1), 0, "click");
    game.players[0].active = 1;
    for (int i = 0; i < 6; ++i) {
        // Clearing the per-frame mark lets the six calls stand for six frames.
        b.behaviour.actionSetThisFrame = 0;
        engine.SetAction(0, 16, 4, 0, 0, 0, 1, -1);
    }
    EXPECT_GT(FrameOf(b).x, 100) << "the being walked over the plate";
    EXPECT_TRUE(Object(level, 1).IsOpen());
    // One firing calls the hook twice with the object's index and 0x40000000, the second time with
    // the top bit added. Two codes therefore mean one firing, although several steps touch the
    // plate.
    ASSERT_EQ(game.hookCodes.size(), 2u) << "the plate fired exactly once";
    EXPECT_EQ(game.hookCodes[0], 1u | 0x40000000u);
    EXPECT_EQ(game.hookCodes[1], 1u | 0x40000000u | 0x80000000u);
    EXPECT_EQ(game.players[0].levelMarks[1], 1);
}

TEST_F(RulesMapObjectTest, AClosingDoorPushesBeingsOut)
{
    // Door 1 is open; its cells block once it closes.
    Level& level = MakeLevel(0, {"......", "..a...", "......"}, {{kDoor, 0x4000}});
    Sound(Object(level, 1), 0, "open");
    Sound(Object(level, 1), 1, "shut");
    // The door's cell covers x 80 to 119 and y 20 to 39. This being stands in its middle, and the
    // next one is close to its upper left corner, so pushing the first out can drive it into the
    // second.
    Being& inDoor = AddBeing(level, 16, 100, 30);
    Being& next = AddBeing(level, 17, 69, 14);
    AddBeing(level, 0, 200, 50);
    SetPlayer(0, level, 0);
    EXPECT_TRUE(engine.OperateMapObject(0, 1, -1));
    EXPECT_FALSE(Object(level, 1).IsOpen());
    // FindObstacle gives -1 when nothing is in the way, so both beings must end clear of the
    // closed door and of each other.
    EXPECT_EQ(engine.FindObstacle(0, 16, nullptr, FrameOf(inDoor).x, FrameOf(inDoor).y, 0, -1), -1)
        << FrameOf(inDoor).x << "," << FrameOf(inDoor).y;
    EXPECT_EQ(engine.FindObstacle(0, 17, nullptr, FrameOf(next).x, FrameOf(next).y, 0, -1), -1)
        << "the being it was pushed onto moved on";
    bool shut = false;
    for (const auto& s : game.played)
        shut = shut || s.name == "Environment\\shut";
    EXPECT_TRUE(shut) << "sound 1 when it closes";
}

TEST_F(RulesMapObjectTest, LinkedObjectsAgreeAndMutualLinksEnd)
{
    // Links go by name, not by index: linkName holds the name of the partner.
    Level& level = MakeLevel(0, {"......"}, {{kLinked, 0}, {kLinked, 0}, {kDoor, 0}, {kDoor, 0}});
    Name(Object(level, 1), "lever");
    Name(Object(level, 2), "gate");
    strncpy(Object(level, 1).linkName, "gate", IAObj::kNameSize);
    strncpy(Object(level, 2).linkName, "lever", IAObj::kNameSize);
    EXPECT_TRUE(engine.OperateMapObject(0, 1, -1)) << "two objects naming each other do not loop";
    EXPECT_TRUE(Object(level, 1).IsOpen());
    EXPECT_TRUE(Object(level, 2).IsOpen());

    Object(level, 2).state = 0x4001; // the linked one refuses: so does this one
    Object(level, 1).state = 0x4000;
    Object(level, 2).state = 0x4001;
    EXPECT_FALSE(engine.OperateMapObject(0, 1, -1));
    EXPECT_TRUE(Object(level, 1).IsOpen());

    Name(Object(level, 3), "door a");
    Name(Object(level, 4), "door b");
    strncpy(Object(level, 3).linkName, "door b", IAObj::kNameSize);
    // Only door 3 carries a link, so the opening has to travel from it to door 4.
    EXPECT_TRUE(engine.OperateMapObject(0, 3, -1));
    EXPECT_TRUE(Object(level, 3).IsOpen());
    EXPECT_TRUE(Object(level, 4).IsOpen()) << "a closed door opens its closed partner";
    EXPECT_TRUE(engine.OperateMapObject(0, 3, -1));
    EXPECT_FALSE(Object(level, 3).IsOpen());
    EXPECT_TRUE(Object(level, 4).IsOpen()) << "closing leaves the partner";
}

TEST_F(RulesMapObjectTest, AMissingSoundNameIsReportedWithItsIndex)
{
    scenekit::LogCapture log;
    Level& level = MakeLevel(0, {"......"}, {{kChest, 0}, {kToggle, 0}});
    strncpy(level.name, "crypt", Level::kNameSize - 1);
    Name(Object(level, 1), "coffer");
    EXPECT_TRUE(engine.OperateMapObject(0, 1, -1));
    EXPECT_TRUE(log.Contains(
        "WARNING: Sound was not specified in LevelEd (level: crypt; object: coffer; sound index: 0)"))
        << log.Text();
    EXPECT_TRUE(engine.OperateMapObject(0, 2, -1));
    EXPECT_TRUE(Object(level, 2).IsOpen());
    // The chest accounts for two of the codes and the toggle for one.
    EXPECT_EQ(game.hookCodes.size(), 3u) << "a toggle calls only the first hook";
}

TEST_F(RulesMapObjectTest, BreakingAChest)
{
    Level& level = MakeLevel(0, {"......"}, {{kChest, 7}, {kChest, 0}});
    Object(level, 1).lives = 10;
    engine.DamageMapObject(0, 1, -1, 4);
    EXPECT_EQ(Object(level, 1).lives, 6);
    // A blow takes no more than what is left: 10 - 4 leaves 6, so the 25 shows as -6 and lives
    // stop at 0. The floating number's id is the object index 1 plus 0x10000000.
    engine.DamageMapObject(0, 1, -1, 25);
    ASSERT_EQ(game.floating.size(), 2u);
    EXPECT_EQ(game.floating[0], (std::pair<int32_t, int>{0x10000001, -4}));
    EXPECT_EQ(game.floating[1], (std::pair<int32_t, int>{0x10000001, -6}));
    EXPECT_EQ(Object(level, 1).lives, 0);
    EXPECT_EQ(Object(level, 1).GetStateValue(), 0u) << "the lock breaks";
    EXPECT_TRUE(Object(level, 1).IsOpen());
    engine.DamageMapObject(0, 2, -1, 5);
    EXPECT_TRUE(game.floating.size() == 2u && !Object(level, 2).IsOpen()) << "0 hit points: unbreakable";
}

TEST_F(RulesMapObjectTest, AreaOverlaysFollowThePlayersArea)
{
    Level& level = MakeLevel(0, {"......", "......"}, {{kOverlay, 0}, {kOverlay, 0x4000}, {kOverlay, 0}});
    MovableGfx parts[4];
    Object(level, 1).parts[0] = &parts[0];
    Object(level, 1).parts[1] = &parts[1];
    Object(level, 2).parts[0] = &parts[2];
    Object(level, 2).parts[1] = &parts[3];
    // Cells are indexed row first. The player at (60, 10) is in row 0, column 1, which now has
    // area 1 and so opens overlay 1.
    level.map->cells[0][1] |= 1u << Map::kAreaShift;
    AddBeing(level, 0, 60, 10);
    SetPlayer(0, level, 0);
    engine.UpdateAreaOverlays();
    EXPECT_TRUE(Object(level, 1).IsOpen());
    EXPECT_FALSE(Object(level, 2).IsOpen());
    EXPECT_FALSE(Object(level, 3).IsOpen()) << "an overlay without parts is left";
    // 200 / 40 is column 5, which is still in area 0, so overlay 1 closes again.
    game.frames[level.GetBeing(0)].x = 200;
    engine.UpdateAreaOverlays();
    EXPECT_FALSE(Object(level, 1).IsOpen());
}

TEST_F(RulesMapObjectTest, HiddenItemsAppearAsThePartyComesNear)
{
    Level& level = MakeLevel(0, std::vector<std::string>(40, std::string(40, '.')));
    Level& other = MakeLevel(1, std::vector<std::string>(40, std::string(40, '.')));
    Being& me = AddBeing(level, 0, 100, 100);
    SetPlayer(0, level, 0);
    Being& elsewhere = AddBeing(other, 1, 1000, 100);
    SetPlayer(1, other, 1, false);
    // Ids follow the count, so the item at index i gets id i + 1. A failed ASSERT in here leaves
    // the lambda, not the test.
    auto put = [&](int x, int y, int threshold, int value) {
        ASSERT_TRUE(level.groundItems.Grow(1));
        ItemOnGround& item = level.groundItems.data[level.groundItems.count++];
        item = ItemOnGround();
        item.x = x, item.y = y, item.hiddenThreshold = threshold, item.value = value;
        item.item.type = 0;
        item.uniqueId = level.groundItems.count;
    };
    put(150, 100, 0, 0);    // 0: found, shown with its label
    put(900, 100, 0, 0);    // 1: found, too far to be shown
    // At least 1, because a threshold of 0 would mean the item is already found.
    const int perception = std::max(1, me.GetPartyPerception());
    put(1000, 100, perception, 0); // 2: hidden next to the other level's player only
    put(120, 120, 0, 1);    // 3: found, shown without a label
    engine.clock = 1000;
    game.activeComponents.insert("chestbg_uic");
    engine.RevealHiddenGroundItems();
    EXPECT_EQ(level.groundItems.data[0].hiddenThreshold, 0) << "nothing while a chest is open";
    game.activeComponents.clear();

    (void)elsewhere;
    // The clock still reads 1000, so this works only if the call blocked by the chest did not
    // start the 300 ms wait.
    engine.RevealHiddenGroundItems();
    EXPECT_EQ(level.groundItems.data[0].hiddenThreshold, -1);
    EXPECT_EQ(level.groundItems.data[1].hiddenThreshold, 0);
    EXPECT_EQ(level.groundItems.data[3].hiddenThreshold, -1);
    EXPECT_EQ(level.groundItems.data[2].hiddenThreshold, perception) << "a being in another level finds nothing here";
    const auto has = [&](const std::string& line) {
        return std::find(game.trace.begin(), game.trace.end(), line) != game.trace.end();
    };
    // The last number is the item's index, not its id: the item at index 3 has id 4.
    EXPECT_TRUE(has("item gfx 0 0"));
    EXPECT_TRUE(has("item label 0 0"));
    EXPECT_TRUE(has("item gfx 0 3"));
    EXPECT_FALSE(has("item label 0 3"));

    // Now 10 pixels from item 2. At 1200 only 200 ms have passed since the last search; at 1400 it
    // is 400.
    game.frames[&me].x = 990;
    engine.clock = 1200;
    engine.RevealHiddenGroundItems();
    EXPECT_EQ(level.groundItems.data[2].hiddenThreshold, perception) << "at most every 300 ms";
    engine.clock = 1400;
    engine.RevealHiddenGroundItems();
    // The found item moves to the end and its old entry goes, so the count stays 4 and id 3 is now
    // at index 3.
    ASSERT_EQ(level.groundItems.count, 4u) << "the found item replaces its entry";
    const ItemOnGround& last = level.groundItems.data[3];
    if (me.GetPartyPerception() >= perception) {
        EXPECT_EQ(last.uniqueId, 3u) << "the player's own being finds the item, which keeps its id";
        EXPECT_LE(last.hiddenThreshold, 0);
    } else {
        EXPECT_EQ(level.groundItems.data[2].hiddenThreshold, perception);
    }
}

// Items read from a level state may lie anywhere: those at the ends of the
// coordinates are neither found nor shown.
TEST_F(RulesMapObjectTest, HiddenItemsAtTheEndsOfTheCoordinatesStayHidden)
{
    Level& level = MakeLevel(0, std::vector<std::string>(40, std::string(40, '.')));
    AddBeing(level, 0, 100, 100);
    SetPlayer(0, level, 0);
    // Plain int subtraction would overflow here: 100 - INT_MIN is 2147483748, one hundred and one
    // above INT_MAX.
    const int32_t ends[][2] = {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MAX}};
    for (const auto& at : ends)
        for (int threshold : {0, 1}) {
            ItemOnGround* item = level.AppendGroundItem(level.groundItems.count + 1);
            ASSERT_NE(item, nullptr);
            item->x = at[0], item->y = at[1], item->hiddenThreshold = threshold;
            item->item.type = 0;
        }
    engine.clock = 1000;
    engine.RevealHiddenGroundItems();
    ASSERT_EQ(level.groundItems.count, 8u);
    // Thresholds were added as 0, 1, 0, 1 and so on, so an untouched item still has the parity of
    // its index.
    for (uint32_t i = 0; i < level.groundItems.count; ++i)
        EXPECT_EQ(level.groundItems.data[i].hiddenThreshold, int(i % 2)) << i;
    EXPECT_TRUE(game.trace.empty() || std::none_of(game.trace.begin(), game.trace.end(), [](const std::string& line) {
        return line.rfind("item gfx", 0) == 0;
    }));
}

} // namespace
