// Scheduled level events: when they run, which wait, what each kind asks
// of the game, and records that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tests/world/beings/BeingKit.h"
#include "tests/world/level/events/LevelTestLink.h"
#include "tests/world/map/MapTestKit.h"
#include "tools/kit/world/LevelStateWriter.h"
#include "world/level/Level.h"
#include "world/level/events/LevelEvents.h"
#include "world/map/MapObject.h"

namespace {

using leveltest::LinkScope;

// Sets up one level, "castle" in slot 3, on top of the being fixture. Tests queue events with Add,
// set the link's clock, call ProcessEvents, and then look at the level, at the events still queued
// and at the calls the link recorded.
class LevelEventTest : public beingkit::BeingFixture {
protected:
    void SetUp() override
    {
        // The base has to come first, since the item database and the types added below belong to
        // it.
        BeingFixture::SetUp();
        AddType("guard");
        AddType("archer");
        level.slot = 3;
        std::strcpy(level.name, "castle");
        scope.link.items = &db;
    }

    // Places a living being in the given slot. The level takes the being over through release, and
    // the slot must be empty, because an earlier pointer there would be overwritten.
    Being& Put(const char* type, int slot)
    {
        std::unique_ptr<Being> being = Create(type, slot);
        EXPECT_TRUE(created);
        being->health = 40;
        level.beings[slot] = being.release();
        return *level.beings[slot];
    }
    bool Add(uint16_t kind, int64_t due, const std::vector<uint8_t>& payload)
    {
        return level.AddEvent(kit::NewLevelEvent(kit::LevelEventRecord(kind, due, payload)));
    }
    // Lists the kinds in queue order, which lets a test see both what is queued and what was
    // moved.
    std::vector<int> Kinds() const
    {
        std::vector<int> kinds;
        for (const uint8_t* e : level.events)
            kinds.push_back(levelevent::GetKind(e));
        return kinds;
    }
    void AddScene()
    {
        level.scene = new LevelGfx;
        level.scene->root = new TileGfx;
        level.scene->root->SetName("root");
    }
    // A new node starts out shown, so it is only hidden on request.
    TileGfx* AddNode(TileGfx* parent, const char* name, bool shown)
    {
        auto* node = new TileGfx;
        node->SetName(name);
        if (!shown)
            node->Hide();
        parent->children.Append(node);
        return node;
    }
    // Adds an object at the end of the map's list, creating the map when needed. A new map already
    // has entry 0, so the first object gets index 1. The reference points into the list, so finish
    // with it before adding the next object, which may move the list.
    IAObj& AddObject(const char* name, uint32_t kindFlags)
    {
        if (!level.map)
            level.map = new Map; // with its entry 0
        EXPECT_TRUE(level.map->objects.InsertRange(level.map->objects.count, 1));
        IAObj& object = level.map->objects.data[level.map->objects.count - 1];
        std::snprintf(object.name, sizeof object.name, "%s", name);
        object.flags = kindFlags;
        return object;
    }

    // Members are destroyed in reverse order, so the level goes first, while the link is still in
    // place.
    LinkScope scope;
    Level level;
};

TEST_F(LevelEventTest, AnEventDueExactlyNowWaitsForTheNextCall)
{
    Put("guard", 30);
    ASSERT_TRUE(Add(levelevent::kRemoveBeing, 1000, kit::EventInt(30)));
    // An event runs only when its due time is less than the clock: 1000 is not less than 1000, but
    // it is less than 1001 below.
    scope.link.now = 1000;
    level.ProcessEvents();
    EXPECT_NE(level.beings[30], nullptr);
    EXPECT_EQ(level.events.count, 1u);

    scope.link.now = 1001;
    level.ProcessEvents();
    EXPECT_EQ(level.beings[30], nullptr);
    EXPECT_EQ(level.events.count, 0u);
}

TEST_F(LevelEventTest, ASecondGroupEventReplacesTheFirstAndARestoredOneRunsOnceThenStays)
{
    ASSERT_TRUE(Add(levelevent::kSwitchGroup, kit::kEventNever, kit::EventGroup("door_closed")));
    // This event never comes due. It stands between the two group events to show where the second
    // one ends up.
    ASSERT_TRUE(Add(levelevent::kRemoveBeing, kit::kEventNever, kit::EventInt(99)));
    // As read back from a state file: due 0.
    ASSERT_TRUE(Add(levelevent::kSwitchGroup, 0, kit::EventGroup("door_open")));
    // The old group event is taken out and the new one goes to the end, so the order is 4, 7 and
    // not 7, 4.
    EXPECT_EQ(Kinds(), (std::vector<int>{4, 7}));

    // Without a scene it waits.
    level.ProcessEvents();
    // The due time is still 0, so the event has not run and will be tried again.
    EXPECT_EQ(levelevent::GetDue(level.events.data[1]), 0);

    AddScene();
    TileGfx* gate = AddNode(level.scene->root, "gate", false);
    // The name has two parts: the scene node before the backslash, then the group and its variant
    // joined by an underscore. This object ties the node "gate" to the variant "open" of the group
    // "door".
    AddObject("gate\\door_open", IAObj::kTalking << 2);
    level.ProcessEvents();
    EXPECT_TRUE(gate->IsShown());
    EXPECT_EQ(Kinds(), (std::vector<int>{4, 7}));
    // After it has run, the event stays queued with a due time that never comes, so the chosen
    // variant remains on record.
    EXPECT_EQ(levelevent::GetDue(level.events.data[1]), levelevent::kNever);

    // It does not run again: a hidden node stays hidden.
    gate->Hide();
    // Even a clock this far ahead does not reach kNever.
    scope.link.now = 1 << 30;
    level.ProcessEvents();
    EXPECT_FALSE(gate->IsShown());
}

TEST_F(LevelEventTest, GroupSwitchShowsTheChosenVariantAndTheOtherGroupsNothingVariant)
{
    struct Case {
        const char* object;
        bool shownBefore;
        bool shownAfter;
    };
    // The event chooses door_open. Within the group "door" that variant is shown and the others
    // are hidden. In every other group the variant "nic" is shown and the rest are hidden. Each
    // case starts from the opposite state, except the last, where nothing may change.
    const Case cases[] = {
        {"gate\\door_closed", true, false}, // same group, other variant
        {"gate\\door_open", false, true},   // the chosen variant
        {"lamp\\light_nic", false, true},   // another group's nothing variant
        {"lamp\\light_on", true, false},    // another group's other variant
        {"GATE\\door_open", false, true},   // node names ignore case
        {"talker\\door_open", true, true},  // no such node: nothing changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        // A new level for each case keeps shown nodes and queued events from carrying over.
        Level one;
        one.slot = 1;
        one.scene = new LevelGfx;
        one.scene->root = new TileGfx;
        auto* walls = new TileGfx;
        walls->SetName("walls");
        one.scene->root->children.Append(walls);
        // The node is named after the part before the backslash, so "lamp\light_on" gives "lamp".
        const std::string nodeName = std::string(c.object).substr(0, std::string(c.object).find('\\'));
        auto* node = new TileGfx;
        // For "talker" the node gets another name, so the object finds none. For "GATE" it is in
        // lower case, so it is found only if case is ignored.
        node->SetName(nodeName == "talker" ? "elsewhere" : (nodeName == "GATE" ? "gate" : nodeName.c_str()));
        if (!c.shownBefore)
            node->Hide();
        walls->children.Append(node); // found breadth-first below the root
        one.map = new Map;
        // Only entry 1 is filled in; the others stay without a name and must not disturb the
        // switch.
        ASSERT_TRUE(one.map->objects.InsertRange(0, 2));
        std::snprintf(one.map->objects.data[1].name, sizeof one.map->objects.data[1].name, "%s", c.object);
        one.map->objects.data[1].flags = IAObj::kTalking << 2;
        ASSERT_TRUE(one.AddEvent(kit::NewLevelEvent(kit::LevelEventRecord(7, 0, kit::EventGroup("door_open")))));
        one.ProcessEvents();
        EXPECT_EQ(node->IsShown(), c.shownAfter);
    }
}

TEST_F(LevelEventTest, MovingABeingWaitsWhileItLiesDeadAndIsDroppedOnceItIsGone)
{
    Being& guard = Put("guard", 40);
    beingkit::GfxOf(guard).dead = true;
    // The record gives the name in capitals while the being was made as "guard", so the match has
    // to ignore case. The bytes are kept to compare with the queued event and to queue the same
    // event again later.
    const std::vector<uint8_t> record =
        kit::LevelEventRecord(levelevent::kMoveBeing, 10, kit::EventMoveBeing(true, 5, 6, "GUARD", "town"));
    ASSERT_TRUE(level.AddEvent(kit::NewLevelEvent(record)));
    level.ProcessEvents();
    ASSERT_EQ(level.events.count, 1u);
    // Waiting must not alter the event: every byte, the due time included, is as it was added.
    EXPECT_EQ(std::vector<uint8_t>(level.events.data[0], level.events.data[0] + record.size()), record);
    EXPECT_TRUE(scope.link.calls.empty());

    // With the body gone no being matches the name. There is nothing left to wait for, so the
    // event is dropped without asking the game for a move.
    level.RemoveBeing(40);
    level.ProcessEvents();
    EXPECT_EQ(level.events.count, 0u);
    EXPECT_TRUE(scope.link.calls.empty());

    Put("guard", 41);
    ASSERT_TRUE(level.AddEvent(kit::NewLevelEvent(record)));
    level.ProcessEvents();
    // The call carries the level, the name as the record spells it, the target level and position,
    // and the kill flag.
    EXPECT_EQ(scope.link.calls, (std::vector<std::string>{"move castle GUARD town 5,6 kill"}));
}

TEST_F(LevelEventTest, BeingsTalkingOrChangingLevelAreNotAvailable)
{
    Being& talking = Put("guard", 20);
    // Any partner from 0 up means a conversation is going on; -1 means none.
    talking.behaviour.conversationPartner = 3;
    ASSERT_TRUE(Add(levelevent::kKillBeing, 0, kit::EventKill(-1, "guard")));
    level.ProcessEvents();
    EXPECT_EQ(level.events.count, 1u);

    talking.behaviour.conversationPartner = -1;
    // A player slot of -3 marks a being on its way to another level, and the event waits for it
    // too. Only at -1 may the being be used.
    talking.playerSlot = -3;
    level.ProcessEvents();
    EXPECT_EQ(level.events.count, 1u);

    talking.playerSlot = -1;
    level.ProcessEvents();
    EXPECT_EQ(level.events.count, 0u);
    // The level sets the health to 0 itself, besides telling the game who killed the being.
    EXPECT_EQ(talking.health, 0);
    EXPECT_EQ(scope.link.calls, (std::vector<std::string>{"kill 20 by -1"}));
}

TEST_F(LevelEventTest, EmptyingTheMainHandPutsTheFirstIdentifiedArrowsThere)
{
    Being& archer = Put("archer", 50);
    // Appends an entry to the archer's bag. Filling the first attribute is what makes an item
    // count as unidentified here. The lambda returns nothing, as ASSERT_TRUE demands.
    auto bagItem = [&](const char* type, int x, bool identified) {
        BagEntry entry;
        entry.item.type = db.FindType(type);
        entry.item.count = 10;
        if (!identified)
            entry.item.attributes[0] = {1, 5};
        entry.x = x;
        ASSERT_TRUE(archer.inventory.bag.InsertRange(archer.inventory.bag.count, 1));
        archer.inventory.bag.data[archer.inventory.bag.count - 1] = entry;
    };
    // The x values number the entries. The arrows at 0 are unidentified and the sword at 1 is no
    // arrow, so the arrows at 2 are the first that fit, ahead of those at 3.
    bagItem("arrows", 0, false);
    bagItem("sword", 1, true);
    bagItem("arrows", 2, true);
    bagItem("arrows", 3, true);

    // Position -1, 0 is the main hand. Emptying it brings three calls: the hand is cleared, the
    // arrows are taken from 2, 0, and they are placed in the hand.
    ASSERT_TRUE(Add(levelevent::kTakeItem, 0, kit::EventTakeItem(50, -1, 0)));
    // A place other than the main hand is only emptied, and nothing moves up to fill it.
    ASSERT_TRUE(Add(levelevent::kTakeItem, 0, kit::EventTakeItem(50, 4, 1)));
    // No being is in slot 216, so this event is dropped without a call.
    ASSERT_TRUE(Add(levelevent::kTakeItem, 0, kit::EventTakeItem(216, -1, 0)));
    level.ProcessEvents();
    EXPECT_EQ(scope.link.calls, (std::vector<std::string>{"take 50 -1,0", "take 50 2,0", "place 50 -1,0 type 77",
                                                          "take 50 4,1"}));
    EXPECT_EQ(level.events.count, 0u);
}

TEST_F(LevelEventTest, KindsThatActThroughTheGame)
{
    // Areas, map objects and parties.
    AddScene();
    // The gate becomes object 1 and the bridge object 2, the numbers seen in the "operate" calls
    // below.
    IAObj& closed = AddObject("Gate", 0);
    IAObj& open = AddObject("bridge", 0);
    open.state = IAObj::kOpen;
    auto* area = new PolyArea;
    area->id = 12;
    ASSERT_TRUE(level.map->polyAreas.InsertRange(0, 1));
    level.map->polyAreas.data[0] = area;
    Being& follower = Put("guard", 60);
    std::strcpy(follower.name, "Hugo");
    follower.behaviour.strategyKind = 5;
    // Same name but no health: the party event must pass over this being.
    Being& dead = Put("guard", 61);
    std::strcpy(dead.name, "hugo");
    dead.health = 0;

    ASSERT_TRUE(Add(levelevent::kRemoveArea, 0, kit::EventInt(12)));
    // There is no area 13. An event whose target does not exist is used up and does not wait.
    ASSERT_TRUE(Add(levelevent::kRemoveArea, 0, kit::EventInt(13)));
    ASSERT_TRUE(Add(levelevent::kOperateObject, 0, kit::EventOperate(21, "gate"))); // closed: opens
    ASSERT_TRUE(Add(levelevent::kOperateObject, 0, kit::EventOperate(22, "gate"))); // closed: nothing
    ASSERT_TRUE(Add(levelevent::kOperateObject, 0, kit::EventOperate(22, "bridge")));
    ASSERT_TRUE(Add(levelevent::kOperateObject, 0, kit::EventOperate(21, "missing")));
    // The payload is the leader's number, then the name with its ending zero. The name matches
    // "Hugo" although the case differs.
    ASSERT_TRUE(Add(levelevent::kSetParty, 0, {7, 'H', 'U', 'G', 'O', 0}));
    ASSERT_TRUE(Add(levelevent::kLevelChange, 0, kit::EventLevelChange(2, 60, 1, 9, "town", 100, 200, 6, "intro")));
    level.ProcessEvents();

    EXPECT_EQ(level.map->polyAreas.count, 0u);
    EXPECT_EQ(follower.partyLeader, 7);
    EXPECT_NE(dead.partyLeader, 7);
    // Of the four operate events two reach the game: 21 on the closed gate and 22 on the open
    // bridge. Joining a party also sets the follower's strategy, 5 before, to 0.
    EXPECT_EQ(scope.link.calls, (std::vector<std::string>{"operate 1 -1", "operate 2 -1", "strategy 60 0",
                                                          "change 2 60 town 100,200 dir 6 9 arm all [intro]"}));
    EXPECT_EQ(level.events.count, 0u);
    (void)closed;
}

TEST_F(LevelEventTest, EndingASpellHitsItsStoredProjectilesOnlyWithAScene)
{
    auto add = [&](uint32_t flags, int spell) {
        ASSERT_TRUE(level.projectiles.InsertRange(level.projectiles.count, 1));
        Projectile& p = level.projectiles.data[level.projectiles.count - 1];
        p.flags = flags;
        p.spellId = spell;
    };
    // The low three bits are 0 in all of them. The second differs from the first in 0x200 in place
    // of 0x400, the third only in its spell, and each difference alone must keep a projectile from
    // being hit.
    add(0x410, 12);
    add(0x210, 12);
    add(0x410, 13);
    ASSERT_TRUE(Add(levelevent::kEndSpell, 0, kit::EventInt(12)));
    level.ProcessEvents();
    // Without a scene the event stays queued and the projectiles are left alone.
    EXPECT_EQ(level.events.count, 1u);
    EXPECT_EQ(level.projectiles.data[0].flags & 7, 0u);

    AddScene();
    level.ProcessEvents();
    EXPECT_EQ(level.events.count, 0u);
    // A hit sets the low three bits to 1 and the target to -1, meaning that no being was struck.
    EXPECT_EQ(level.projectiles.data[0].flags & 7, 1u);
    EXPECT_EQ(level.projectiles.data[0].hit, -1);
    EXPECT_EQ(level.projectiles.data[1].flags & 7, 0u);
    EXPECT_EQ(level.projectiles.data[2].flags & 7, 0u);
}

TEST_F(LevelEventTest, RecordsWhoseFieldsDoNotFitAreRefused)
{
    maptest::LogCapture log;
    std::vector<uint8_t> levelChange = kit::LevelEventRecord(8, 0, kit::EventLevelChange(0, 0, 0, 0, "town", 0, 0, 0, ""));
    // All 256 bytes of the field are overwritten, which leaves no room for the zero that ends the
    // name.
    std::memset(levelChange.data() + 34, 'a', 256); // the level name fills its field
    std::vector<uint8_t> lyingBlob = kit::LevelEventRecord(1, 0, kit::EventAddBeing({1, 2, 3}, 0, 0));
    // The payload starts at byte 14 with the length of the being's data. It now claims 4 bytes
    // where 3 were stored.
    levelevent::PutI32(lyingBlob.data() + 14, 4);
    std::vector<uint8_t> negativeBlob = kit::LevelEventRecord(1, 0, kit::EventAddBeing({}, 0, 0));
    levelevent::PutI32(negativeBlob.data() + 14, -1);
    std::vector<uint8_t> tiny = kit::LevelEventRecord(4, 0, {});
    // The first four bytes hold the size of the record. 13 is one less than the 14 bytes that come
    // before any payload, so the record cannot even hold its own head.
    levelevent::PutI32(tiny.data(), 13);

    const std::vector<std::vector<uint8_t>> records = {
        kit::LevelEventRecord(12, 0, kit::EventInt(0)),               // unknown kind
        kit::LevelEventRecord(4, 0, {1, 2}),                          // slot cut short
        kit::LevelEventRecord(7, 0, {'a', '_', 'b'}),                 // text not ended
        kit::LevelEventRecord(3, 0, kit::EventGroup("only_one")),     // second text missing
        kit::LevelEventRecord(2, 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 'x'}),
        kit::LevelEventRecord(11, 0, kit::EventInt(1)),
        levelChange,
        lyingBlob,
        negativeBlob,
        tiny,
    };
    for (const std::vector<uint8_t>& record : records) {
        SCOPED_TRACE(levelevent::GetKind(record.data()));
        EXPECT_FALSE(level.AddEvent(kit::NewLevelEvent(record)));
    }
    EXPECT_EQ(level.events.count, 0u);
    // The message names the kind and the size; kind 8 with 300 bytes is the level change with the
    // overfull name.
    EXPECT_TRUE(log.Contains("ERROR: AddEvent: a level event (kind 8, 300 bytes) was refused"));
    EXPECT_FALSE(level.AddEvent(nullptr));
}

} // namespace
