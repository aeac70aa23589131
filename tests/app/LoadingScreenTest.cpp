// The loading screen: its text (cut to 1023 characters, refused while no
// thread runs), stopping, the game clock its thread keeps moving, the page it
// draws on the running game's device, the page drawn by the caller alone in a
// run played from recorded input, and the tip the game puts on it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/LoadingScreen.h"
#include "foundation/LocalizedTexts.h"
#include "platform/threads/Time.h"
#include "platform/d3d8/D3D8.h"
#include "render/device/D3DFramework.h"
#include "tests/app/AppFixture.h"
#include "tests/app/game/GameKit.h"
#include "tests/common/TempFolder.h"
#include "tools/kit/foundation/ArchiveKit.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace {

std::atomic<uint64_t> g_nowMs{0};

// Counts the view transforms the device is given: a scene with a tree sets
// one each time it is drawn.
struct SceneDraws : D3D8CallObserver {
    HRESULT OnDeviceCall(const char* method, DWORD a, DWORD) override
    {
        if (std::strcmp(method, "SetTransform") == 0 && a == D3DTS_VIEW)
            ++count;
        return S_OK;
    }
    std::atomic<int> count{0};
};

// Waits (a bounded number of short sleeps) until the condition holds.
template <class ConditionT>
bool WaitFor(ConditionT condition)
{
    for (int i = 0; i < 1000 && !condition(); ++i)
        Sleep(10);
    return condition();
}

TEST(LoadingScreen, TextIsKeptOnlyWhileTheThreadRuns)
{
    LoadingScreen screen;
    screen.Stop(); // idle: returns at once
    EXPECT_FALSE(screen.SetText(0.5f, u"early"));
    EXPECT_EQ(screen.GetText(), u"");
    EXPECT_FALSE(screen.IsRunning());

    ASSERT_TRUE(screen.Start("graphics\\ui\\loading_venkov_pri.gfx"));
    EXPECT_TRUE(screen.IsRunning());
    const std::u16string longText(1500, u'x');
    EXPECT_TRUE(screen.SetText(0.25f, (longText + u"!").c_str()));
    EXPECT_EQ(screen.GetText(), longText.substr(0, 1023));
    EXPECT_EQ(screen.GetProgress(), 0.25f);
    EXPECT_TRUE(screen.SetText(0.5f, nullptr));
    EXPECT_EQ(screen.GetText(), u"");
    EXPECT_TRUE(screen.SetText(0.75f, u"loading"));

    screen.Stop();
    EXPECT_FALSE(screen.IsRunning());
    EXPECT_FALSE(screen.SetText(1.0f, u"late"));
    EXPECT_EQ(screen.GetText(), u"loading");
    EXPECT_EQ(screen.GetProgress(), 0.75f);
    screen.Stop();

    // A later start runs again with an empty text.
    ASSERT_TRUE(screen.Start("graphics\\ui\\loading_venkov_pri.gfx"));
    EXPECT_EQ(screen.GetText(), u"");
    EXPECT_TRUE(screen.Start("graphics\\ui\\loading_venkov_pri.gfx")) << "a running screen is restarted";
    // The destructor stops the thread.
}

TEST(LoadingScreen, ItsThreadMovesTheGameClock)
{
    g_nowMs = 5000;
    SetMillisecondSourceForTesting([] { return g_nowMs.load(); });
    GameClock::ResetForTesting();
    GameClock::Start();
    LoadingScreen screen;
    ASSERT_TRUE(screen.Start("graphics\\ui\\loading_venkov_pri.gfx"));
    g_nowMs = 9000;
    EXPECT_TRUE(WaitFor([] { return GameClock::gameTime == 9000000; }));
    screen.Stop();
    SetMillisecondSourceForTesting(nullptr);
    GameClock::ResetForTesting();
}

class LoadingScreenOnTheGame : public apptest::AppFixture {
protected:
    // Starts the game with the demo's level scene as the loading page, so
    // that there is a tree to draw, and counts the page's draws.
    void StartWithPage()
    {
        Start();
        std::string page;
        ASSERT_TRUE(kit::ReadArchiveEntry("main.dat", "graphics\\demo_scene.gfx", &page));
        std::filesystem::create_directories("graphics/ui");
        ASSERT_TRUE(testkit::WriteFileBytes("graphics/ui/loading_venkov_pri.gfx", page));
        SetD3D8CallObserver(g_pD3DDevice, &pageDraws);
    }

    SceneDraws pageDraws;
};

TEST_F(LoadingScreenOnTheGame, ThePageIsDrawnWithItsTextWhileTheMainThreadWorks)
{
    ASSERT_NO_FATAL_FAILURE(StartWithPage());
    ASSERT_TRUE(app->game->ShowLoadingScreen("village"));
    LoadingPage& screen = *app->game->ui->loadingScreen;
    EXPECT_GE(app->game->tipCount, 1);
    EXPECT_NE(screen.GetText(), u"") << "one of the demo's tips";
    // The main thread loads meanwhile: device objects come and go.
    for (int i = 0; i < 20 || pageDraws.count < 3; ++i) {
        screen.SetText(float(i % 20) / 20, (u"Loading " + std::u16string(1, char16_t(u'a' + i % 20))).c_str());
        D3D8Wrapper::Texture texture(64, 64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
        ASSERT_LT(i, 10000) << "the page is not drawn";
        Sleep(1);
    }
    screen.Stop();
    SetD3D8CallObserver(g_pD3DDevice, nullptr);
    std::filesystem::remove("graphics/ui/loading_venkov_pri.gfx");
    app->Update();
    app->Render();
}

// In a run played from recorded input the page is drawn within the caller's
// steps: when the screen starts, again with its text, and never while the
// main thread goes on working; the game clock is left to the main loop.
TEST_F(LoadingScreenOnTheGame, DrawnByTheCallerNothingRunsBesideTheLoading)
{
    ASSERT_NO_FATAL_FAILURE(StartWithPage());
    g_nowMs = 5000;
    SetMillisecondSourceForTesting([] { return g_nowMs.load(); });
    GameClock::Update();
    const int64_t before = GameClock::gameTime;
    LoadingScreen::SetDrawnByCaller(true);

    ASSERT_TRUE(app->game->ShowLoadingScreen("village"));
    LoadingPage& screen = *app->game->ui->loadingScreen;
    EXPECT_TRUE(screen.IsRunning());
    const int drawn = pageDraws.count;
    EXPECT_GE(drawn, 2) << "drawn when it started and again with its tip";
    g_nowMs = 9000;
    Sleep(300);
    EXPECT_EQ(pageDraws.count, drawn) << "nothing draws while the main thread works";
    EXPECT_EQ(GameClock::gameTime, before) << "nor moves the game clock";
    EXPECT_TRUE(screen.SetText(0.5f, u"Loading"));
    EXPECT_GT(pageDraws.count, drawn);
    EXPECT_EQ(screen.GetText(), u"Loading");
    screen.Stop();
    EXPECT_FALSE(screen.IsRunning());
    EXPECT_FALSE(screen.SetText(1.0f, u"late"));

    LoadingScreen::SetDrawnByCaller(false);
    SetMillisecondSourceForTesting(nullptr);
    SetD3D8CallObserver(g_pD3DDevice, nullptr);
    std::filesystem::remove("graphics/ui/loading_venkov_pri.gfx");
}

class LoadingTips : public gamekit::GameTest {
protected:
};

TEST_F(LoadingTips, ARandomTipFromTheNumberedTexts)
{
    LocalizedTextsWriter writer;
    writer.Add(u"GameTip_1", u"one").Add(u"GameTip_2", u"two").Add(u"GameTip_3", u"three").Add(u"GameTip_5", u"five");
    LoadTexts(writer);
    const char16_t* tips[] = {u"one", u"two", u"three"};
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        GameSRand(seed);
        const int pick = int(int64_t(GameRand()) * 3 / 32768);
        GameSRand(seed);
        ASSERT_TRUE(game->ShowLoadingScreen("village"));
        EXPECT_EQ(game->tipCount, 3) << "counted up to the first gap";
        EXPECT_EQ(game->ui->loadingScreen->GetText(), tips[pick]);
        game->ui->loadingScreen->Stop();
    }
}

TEST_F(LoadingTips, WithoutAFirstTipTheTextIsEmptyAndTheTipsAreNotCountedAgain)
{
    LocalizedTextsWriter none;
    none.Add(u"GameTip_2", u"two");
    LoadTexts(none);
    ASSERT_TRUE(game->ShowLoadingScreen("village"));
    EXPECT_EQ(game->tipCount, 0);
    EXPECT_EQ(game->ui->loadingScreen->GetText(), u"");
    game->ui->loadingScreen->Stop();

    LocalizedTextsWriter later;
    later.Add(u"GameTip_1", u"one");
    LoadTexts(later);
    ASSERT_TRUE(game->ShowLoadingScreen("village"));
    EXPECT_EQ(game->tipCount, 0);
    EXPECT_EQ(game->ui->loadingScreen->GetText(), u"");
}

} // namespace
