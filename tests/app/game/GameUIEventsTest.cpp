// The game's handler of the UI's events, setting up the UI, and the events
// of map objects' graphics.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "app/game/GameWorld.h"
#include "net/NetworkSession.h"
#include "tests/app/game/GameKit.h"
#include "tests/scene/trees/TreeKit.h"
#include "ui/UI.h"
#include "world/level/LevelLinks.h"
#include "world/map/Map.h"

namespace {

using gamekit::GameTest;

// Each call starts with a cleared cancel flag and checks that the handler left it clear, so the
// returned boolean is the whole answer a test has to judge. The handler is called directly,
// without a page or a mouse.
class GameUIEvents : public GameTest {
protected:
    bool Event(const char* object, const char* current, const char* requested, uint8_t flags)
    {
        bool cancel = false;
        const bool answer = Game::OnUIEvent(object, current, requested, flags, &cancel);
        EXPECT_FALSE(cancel) << "the game never forbids outright";
        return answer;
    }
};

TEST_F(GameUIEvents, DispatchByGameState)
{
    // A menu page: unknown names are accepted and the world is not told.
    for (int32_t state : {Game::kMainMenu, Game::kGameMenu}) {
        game->state = state;
        // Cleared again for each state, so that a value left by the round before cannot decide the
        // check below.
        game->uiClickHandled = 0;
        EXPECT_TRUE(Event("unknown_btn", "normal", "lock", 3));
        EXPECT_TRUE(Event("unknown_btn", "normal", "lock", 1));
        EXPECT_EQ(game->uiClickHandled, 0);
    }
    // The act screen: only the release of "act-ok_btr" commits the change.
    game->state = Game::kActScreen;
    std::strcpy(game->levelChangeRequest.targetLevel, "village");
    EXPECT_TRUE(Event("act-ok_btr", "normal", "lock", 1)) << "the press is only asked";
    // The field is read after each event and not just at the end, which shows which of the three
    // events commits the change.
    EXPECT_EQ(game->levelChangeRequest.pending, 0);
    // This is a release too, from lock to normal with flags 2, but of another button: the name has
    // to match as well as the transition.
    EXPECT_TRUE(Event("other_btr", "lock", "normal", 2));
    EXPECT_EQ(game->levelChangeRequest.pending, 0);
    // The committing release is the one event in this test that is answered with false.
    EXPECT_FALSE(Event("act-ok_btr", "lock", "normal", 2));
    EXPECT_EQ(game->levelChangeRequest.pending, 1);
    // In the game every event consumes the click.
    for (int32_t state : {Game::kRunning, Game::kLevelMap}) {
        game->state = state;
        game->uiClickHandled = 0;
        EXPECT_TRUE(Event("unknown_btn", "normal", "lock", 3));
        EXPECT_EQ(game->uiClickHandled, 1);
    }
}

TEST_F(GameUIEvents, InitUIInstallsTheHandler)
{
    // Cleared first, so the comparison can hold only if InitUI itself stores the handler.
    game->ui->eventCallback = nullptr;
    game->InitUI();
    EXPECT_EQ(game->ui->eventCallback, &Game::OnUIEvent);
}

TEST(StrEndsWith, SuffixesByteByByte)
{
    // An empty suffix ends every text, even an empty one. A suffix longer than its text never
    // matches, letter case counts, and a match in the middle is not enough: "abcd" contains "bc"
    // but ends in "cd".
    const struct {
        const char* text;
        const char* suffix;
        bool ends;
    } cases[] = {
        {"vidmode_001_menu-fb-video_bt2", "menu-fb-video_bt2", true},
        {"abc", "", true},
        {"", "", true},
        {"bc", "abc", false},
        {"abc", "ABC", false},
        {"abcd", "bc", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrEndsWith(c.text, c.suffix), c.ends) << c.text << " / " << c.suffix;
}

// A map object of the kind with one graphics part in its node.
class MapObjectEvents : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        // Creating the adapter makes it the levels' link, so the callback has to be fetched after
        // this line to be the real game's.
        realWorld.reset(CreateDefaultGameWorld());
        callback = Level::GetGameLink()->GetMapObjectEventCallback();
        level = PutLevel(0, "village");
        level->map->objects.Grow(3);
        // The count is set by hand after Grow: indices 0 to 2 are objects of the map, and 3 is the
        // first one outside.
        level->map->objects.count = 3;
        node.reset(treekit::Node("door", 0, 0, 100, 100));
    }
    void TearDown() override
    {
        // The adapter goes before the base fixture is taken down, so the levels' earlier link is
        // back in place by then.
        realWorld.reset();
        GameTest::TearDown();
    }
    IAObj& Object(int index, int kind)
    {
        IAObj& object = level->map->objects.data[index];
        // The kind sits above the two lowest bits, which stay clear here: kind 6 gives flags of
        // 24.
        object.flags = uint32_t(kind) << 2;
        object.parts[0] = node.get();
        return object;
    }

    std::unique_ptr<GameWorld> realWorld;
    GfxEventCallback callback = nullptr;
    Level* level = nullptr;
    std::unique_ptr<TileGfx> node;
};

TEST_F(MapObjectEvents, KindSixHidesItsPictureAndCommitsTheLevelChange)
{
    ASSERT_NE(callback, nullptr);
    IAObj& object = Object(1, 6);
    std::strcpy(game->levelChangeRequest.targetLevel, "cave");
    callback(100, &object);
    EXPECT_FALSE(node->IsShown());
    EXPECT_EQ(game->levelChangeRequest.pending, 1);

    // A networked client leaves the change to the server.
    game->levelChangeRequest.pending = 0;
    // Running without being the server is what makes this game a client. The same callback that
    // set pending to 1 above must now leave it at 0.
    app->network->running = true;
    app->network->server = false;
    callback(100, &object);
    EXPECT_EQ(game->levelChangeRequest.pending, 0);
    app->network->running = false;
}

TEST_F(MapObjectEvents, ChestTargetsAreCheckedAgainstTheMap)
{
    IAObj& chest = Object(2, IAObj::kChest);
    MakeLocalPlayer(0);
    PlayerSlot& player = game->players[0];
    player.panelMode = 1;
    // The chest is object 2. The targets are one below the range, the first index past the three
    // objects, one far past them, and a real object that is not this chest.
    for (int32_t target : {-1, 3, 1000000, 1}) {
        player.panelTarget = target;
        callback(100, &chest);
        EXPECT_EQ(player.panelMode, 1) << "target " << target << " is not this chest";
    }
    // A null object must be tolerated: the call only has to return.
    callback(100, nullptr);
    Object(1, 9);
    callback(100, &level->map->objects.data[1]);
    EXPECT_EQ(game->levelChangeRequest.pending, 0) << "other kinds do nothing";
}

} // namespace
