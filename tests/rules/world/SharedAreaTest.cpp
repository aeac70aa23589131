/*
 * Exercises the engine calls that share polygon areas and trap states between players, run
 * map-object scripts, start level transfers and create light flashes. The fixture builds two
 * levels and four player slots; a test then calls the engine and reads what it left behind. That
 * evidence is the updates queued on a player slot, the text lines in the game trace, or the calls
 * recorded by a fake graphics part placed on a map object. Tests that expect area or trap updates
 * must turn on the server flags before the call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rules/world/SharedAreas.h"
#include "scene/Interactive.h"
#include "scene/animation/Animation.h"
#include "scene/level/LevelGfx.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/VertexColors.h"
#include "tests/chargfx/CharKit.h"
#include "tests/rules/RulesKit.h"
#include "tools/kit/scene/AniWriter.h"

namespace {

// A map object's graphics part that remembers what it was told.
class FakePart : public Interactive {
public:
    void Update() override {}
    bool HitTest(int, int, bool) override { return false; }
    int DoCommand(int command, int, int) override
    {
        commands.push_back(command);
        return 0;
    }
    int GetAutomatState(int) override { return 0; }
    bool SetEventCallback(void (*)(int, const void*), void*) override { return false; }
    bool SetNotifyState(int state, int level) override
    {
        notified.push_back({state, level});
        return true;
    }
    // The base still receives the colour; the counter lets a test see that a refresh happened,
    // whatever the colour was.
    void SetTintColor(uint32_t color) override
    {
        Interactive::SetTintColor(color);
        ++tints;
    }
    int GetAnimationCount() override { return int(animations.size()); }
    // The index is not checked, so it must be from 0 to GetAnimationCount() - 1.
    Animation* GetAnimation(int index) override { return animations[size_t(index)]; }

    std::vector<int> commands;
    std::vector<std::pair<int, int>> notified;
    int tints = 0;
    // Borrowed pointers: the part never deletes them, so a test can list animations that live on
    // its stack.
    std::vector<Animation*> animations;
};

// Joins four bytes, lowest first, so 2C 01 00 00 reads as 300. Each byte is widened to unsigned
// before shifting, which keeps a top byte of 0x80 or more out of a signed int's sign bit. Nothing
// checks the range: at + 3 must lie inside the data, so the tests assert the size first.
uint32_t Read32(const DynArray<uint8_t>& data, size_t at)
{
    return uint32_t(data.data[at]) | uint32_t(data.data[at + 1]) << 8 | uint32_t(data.data[at + 2]) << 16 |
           uint32_t(data.data[at + 3]) << 24;
}

class RulesSharedAreaTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        level = &MakeLevel(0, {"........", "........"}, {{0, 0}, {0, 0}});
        MakeLevel(1, {"...."});
        // Slot 0 is the local player; 1 plays in the level, 2 elsewhere, 3 is gone.
        SetPlayer(0, *level, 0);
        // Slot 2 is active but in level 1, and slot 3 is in level 0 but inactive, so each is left
        // out for one reason only.
        for (int s : {1, 2, 3}) {
            game.players[s].active = s != 3;
            game.players[s].levelSlot = s == 2 ? 1 : 0;
        }
    }
    // Both flags are needed to act as the server. Call this before the engine call under test,
    // since updates are queued during that call.
    void Server()
    {
        game.network = true;
        game.server = true;
    }
    // Returns a new area that the caller hands to AddPolyArea, which then owns it, even when it
    // refuses the area. Grow only makes room, so the count is raised by hand as each point is
    // stored.
    static PolyArea* Triangle()
    {
        auto* area = new PolyArea;
        for (const PolyPoint p : {PolyPoint{10, 10, 0}, PolyPoint{90, 10, 0}, PolyPoint{50, 70, 0}}) {
            area->points.Grow(1);
            area->points.data[area->points.count++] = p;
        }
        return area;
    }
    IAObj& Object(int i) { return level->map->objects.data[i]; }
    int Updates(int slot) { return int(game.players[slot].updates.count); }

    Level* level = nullptr;
};

TEST_F(RulesSharedAreaTest, APolygonReachesTheOtherPlayersInTheLevel)
{
    Server();
    // Adding the area also sends it; no separate call to SendPolyArea is needed for the update on
    // slot 1.
    const int index = engine.AddPolyArea(0, Triangle(), false);
    ASSERT_EQ(index, 0);
    ASSERT_EQ(level->map->polyAreas.count, 1u);
    EXPECT_EQ(Updates(0), 0) << "never the local player's own slot";
    EXPECT_EQ(Updates(2), 0) << "another level";
    EXPECT_EQ(Updates(3), 0) << "an inactive slot";
    ASSERT_EQ(Updates(1), 1);

    // This refers into the queue's own storage, so everything is read from it before the later
    // sends append to the same queue.
    const PlayerUpdate& update = game.players[1].updates.data[0];
    // The first two bytes tell messages apart: 0 and 2 for a polygon, 1 and 2 for the trap state
    // tested further down.
    EXPECT_EQ(update.bytes[0], 0);
    EXPECT_EQ(update.bytes[1], 2);
    ASSERT_EQ(update.data.count, 70u) << "a 40-byte head and 10 bytes per point";
    const PolyArea& area = *level->map->polyAreas.data[0];
    // Ten 32-bit fields in the order they are sent, which makes the 40-byte head. The last is the
    // number of points that follow, 3 for the triangle.
    const uint32_t head[] = {uint32_t(area.id),     area.flags,          uint32_t(area.trapId),
                             uint32_t(area.minX),   uint32_t(area.minY), uint32_t(area.maxX),
                             uint32_t(area.maxY),   uint32_t(area.centreX), uint32_t(area.centreY), 3};
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(Read32(update.data, i * 4), head[i]) << "head field " << i;
    // A point is x and y in four bytes each, then the angle in two. Point 2 starts at 60 and its
    // angle fills bytes 68 and 69, the last of the 70.
    for (size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(Read32(update.data, 40 + p * 10), uint32_t(area.points.data[p].x));
        EXPECT_EQ(Read32(update.data, 44 + p * 10), uint32_t(area.points.data[p].y));
        EXPECT_EQ(update.data.data[48 + p * 10] | update.data.data[49 + p * 10] << 8, area.points.data[p].angle);
    }

    // The third argument picks one receiver, and -1 means everyone entitled to the update. Naming
    // a player does not lift the rule that he must be in the level.
    engine.SendPolyArea(0, 0, 2);
    EXPECT_EQ(Updates(2), 0) << "a chosen player in another level";
    engine.SendPolyArea(0, 0, 1);
    engine.SendPolyArea(0, 5, -1);
    engine.SendPolyArea(0, 0, 16);
    EXPECT_EQ(Updates(1), 2) << "a missing area or player sends nothing";
}

TEST_F(RulesSharedAreaTest, SinglePlayerAndMissingLevelsSendNothing)
{
    // The area is stored and numbered in a single-player game too; only the sending is left out.
    EXPECT_EQ(engine.AddPolyArea(0, Triangle(), false), 0);
    EXPECT_EQ(engine.AddPolyArea(0, Triangle(), false), 1);
    EXPECT_EQ(Updates(1), 0);
    EXPECT_EQ(engine.AddPolyArea(5, Triangle(), false), -1) << "the area is freed";
    EXPECT_EQ(engine.AddPolyArea(0, nullptr, false), -1);
}

TEST_F(RulesSharedAreaTest, TrapStatesRefreshTheLinkedObjectsAndReachThePlayers)
{
    ASSERT_GE(level->map->AddTrap(), 0);
    MapTrap& trap = level->map->traps.data[0];
    trap.flags = MapTrap::kDetected;
    FakePart linked, unlinked;
    Object(1).parts[0] = &linked;
    // Objects are linked by the trap's id, while SendAreaState takes the trap's index in the list.
    // The update carries the id.
    Object(1).trapId = trap.id;
    Object(2).parts[0] = &unlinked;
    Object(2).trapId = -1;

    // Called before Server(), so the tint refresh is shown not to depend on the network.
    engine.SendAreaState(0, 0, -1);
    EXPECT_GT(linked.tints, 0) << "the highlight is refreshed in a single-player game too";
    EXPECT_EQ(unlinked.tints, 0);
    EXPECT_EQ(Updates(1), 0);

    Server();
    engine.SendAreaState(0, 0, -1);
    EXPECT_EQ(Updates(0), 0);
    ASSERT_EQ(Updates(1), 1);
    const PlayerUpdate& update = game.players[1].updates.data[0];
    EXPECT_EQ(update.bytes[0], 1);
    EXPECT_EQ(update.bytes[1], 2);
    ASSERT_EQ(update.data.count, 8u);
    EXPECT_EQ(Read32(update.data, 0), uint32_t(trap.id));
    EXPECT_EQ(Read32(update.data, 4), trap.flags);
    engine.SendAreaState(0, 3, -1);
    EXPECT_EQ(Updates(1), 1) << "no such trap area";
    // The fake parts live on this function's stack while the level belongs to the fixture, so they
    // are detached before they go out of scope.
    Object(1).parts[0] = Object(2).parts[0] = nullptr;
}

TEST_F(RulesSharedAreaTest, MapObjectScripts)
{
    MapScript script;
    std::strcpy(script.name, "OpenGate");
    // The script text is stored as 16-bit characters with a count and no closing zero.
    for (char16_t c : std::u16string(u"setvar gate 1")) {
        script.text.Grow(1);
        script.text.data[script.text.count++] = c;
    }
    level->map->scripts.Grow(1);
    level->map->scripts.data[level->map->scripts.count++] = script;

    EXPECT_FALSE(engine.RunMapObjectScript(0, 1, 5)) << "no script name";
    std::strcpy(Object(1).scriptName, "Nothing");
    // The result says that the object has a script name, not that a script ran; the empty trace
    // shows that none did.
    EXPECT_TRUE(engine.RunMapObjectScript(0, 1, 5)) << "a name that matches no script";
    EXPECT_TRUE(game.trace.empty());
    // Names are matched without regard to case: "opengate" finds "OpenGate".
    std::strcpy(Object(1).scriptName, "opengate");
    EXPECT_TRUE(engine.RunMapObjectScript(0, 1, 5));
    EXPECT_EQ(game.trace, (std::vector<std::string>{"script 0 5 -1 setvar gate 1"}));
    EXPECT_FALSE(engine.RunMapObjectScript(0, 9, 5)) << "no such object";
}

TEST_F(RulesSharedAreaTest, TransferObjects)
{
    IAObj& gate = Object(1);
    std::strcpy(gate.linkName, "dungeon");
    // The arrival point is packed into one number, x in the low 16 bits and y in the high 16, and
    // comes out in the trace as 300,200. The object's state gives the facing.
    gate.extra = 300u | (200u << 16);
    gate.state = 3;
    gate.points.Grow(1);
    gate.points.data[gate.points.count++] = MapPoint{40, 20};

    engine.UseTransferObject(0, 1, 0);
    EXPECT_EQ(game.trace, (std::vector<std::string>{"level change 0 1 dungeon 300,200 facing 3 player 0 armed"}))
        << "without graphics the change is armed at once";

    // Graphics that still play: the change waits for their end.
    game.trace.clear();
    FakePart part;
    gate.parts[0] = &part;
    // Marks object 1 as still animating. Having a part is not enough to make the change wait, as
    // the last case shows.
    game.animatingObjects.insert(1);
    engine.UseTransferObject(0, 1, 0);
    EXPECT_EQ(game.trace, (std::vector<std::string>{"level change 0 1 dungeon 300,200 facing 3 player 0 waiting"}));
    EXPECT_EQ(part.notified, (std::vector<std::pair<int, int>>{{1, 0}})) << "they report their end";
    EXPECT_EQ(part.commands, std::vector<int>{21}) << "and show";

    // Graphics at rest arm the change at once and play nothing.
    game.trace.clear();
    part.commands.clear();
    game.animatingObjects.clear();
    engine.UseTransferObject(0, 1, 0);
    EXPECT_EQ(game.trace, (std::vector<std::string>{"level change 0 1 dungeon 300,200 facing 3 player 0 armed"}));
    EXPECT_TRUE(part.commands.empty());
    gate.parts[0] = nullptr;
}

TEST_F(RulesSharedAreaTest, FlashesNeedASceneAndGraphics)
{
    FakePart part;
    // Each of these two calls leaves out one requirement, first the scene and then the part.
    EXPECT_EQ(engine.FlashAtObject(nullptr, &part, 0.8f, 0, 0), nullptr);
    LevelGfx scene;
    EXPECT_EQ(engine.FlashAtObject(&scene, nullptr, 0.8f, 0, 0), nullptr);
    EXPECT_EQ(CreateLightFlash(nullptr, 10, 10, 0, 0), nullptr) << "no light animation to load";
}

TEST_F(RulesSharedAreaTest, TheTransferFlashFadesOverTheObjectsAnimation)
{
    charkit::WorkingFolder work;
    // The light's animation must be on disk before the flash is made, because creating the flash
    // loads it.
    work.Write("graphics\\tmp\\svetlo.ani", kit::PackedAni(kit::LoopAni({"tmp\\light.tga"}, 100)));
    Animation shortOne, longOne;
    // One sprite against five gives two different lengths, and the longer comes second, so using
    // just the first animation would fail the test.
    shortOne.AddSprite(new Sprite(100));
    for (int i = 0; i < 5; ++i)
        longOne.AddSprite(new Sprite(100));
    const int t = int(std::max(shortOne.GetPlayDuration(), longOne.GetPlayDuration()));
    ASSERT_GT(t, 0);
    FakePart part;
    part.animations = {&shortOne, &longOne};

    LevelGfx scene;
    Interactive* flash = engine.FlashAtObject(&scene, &part, 0.8f, 40, 20);
    ASSERT_NE(flash, nullptr);
    ASSERT_EQ(scene.GetInteractiveCount(), 1);
    EXPECT_EQ(scene.GetInteractive(0), flash);
    // The cast is unchecked and relies on FlashAtObject building a MovableGfx.
    auto* movable = static_cast<MovableGfx*>(flash);
    EXPECT_EQ(movable->x, 40);
    EXPECT_EQ(movable->y, 20);
    EXPECT_EQ(movable->endMode, MovableGfx::kEndWhenFinished) << "it expires when done";
    EXPECT_EQ(movable->endAction, MovableGfx::kEndActionDelete);
    ASSERT_EQ(movable->parts.count, 1);
    Animation& light = *movable->parts.data[0];
    EXPECT_EQ(light.write, 7);
    ASSERT_EQ(light.GetColorKeyCount(), 3);
    const ColorKey& in = *light.GetColorKey(0);
    const ColorKey& out = *light.GetColorKey(1);
    // Both colours are white and differ only in the top byte, which falls from 0xAA to 0.
    EXPECT_EQ(in.colors[0], 0xAAFFFFFFu);
    EXPECT_EQ(out.colors[0], 0x00FFFFFFu);
    EXPECT_EQ(light.GetColorKey(2)->durationMs, 1);
    EXPECT_EQ(in.durationMs + out.durationMs, t) << "the flash spans the object's longest animation";
    // Passing 0.8 leaves a fifth of the time for the fade. The two bounds allow one millisecond of
    // rounding: for a t of 500, the fade may last 99 or 100 and the first key takes the rest.
    EXPECT_LE(out.durationMs, t / 5) << "and fades out over its last fifth";
    EXPECT_GE(out.durationMs, t / 5 - 1);
}

} // namespace
