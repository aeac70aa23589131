// One pass of the game: what Update and Render do in every state, the
// one-shot states and where they lead, the display-mode change applied
// first, the game step's order, the HUD bars, the video and audio options,
// the autosave timer and the current-game folder.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/StartConfig.h"
#include "foundation/GameClock.h"
#include "foundation/LocalizedTexts.h"
#include "media/Sound/SoundManager.h"
#include "net/NetworkSession.h"
#include "render/device/D3DFramework.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/GameKit.h"
#include "tests/common/TempFolder.h"
#include "ui/UI.h"
#include "tests/ui/UIKit.h"
#include "ui/pages/UIComponentManager.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace {

using gamekit::FakeBeing;
using gamekit::GameTest;
using gamekit::ScopedEnv;
using CallList = std::vector<std::string>;

const std::set<std::string> kStateCalls = {
    "Game::NewGame",        "Game::EndGame",             "Game::ShowStateUI",     "Game::LoadGame",
    "Game::SaveGame",       "Game::SetState",            "Game::RefreshSaveLoadMenu",
};

class GameFrame : public GameTest {
protected:
    // A HUD bar that notes every clipping command it is given among the calls.
    class NotingBar : public Interactive {
    public:
        void Update() override {}
        bool HitTest(int, int, bool) override { return false; }
        int DoCommand(int command, int a, int b) override
        {
            if (command != 25)
                GameFrame::NoteCall("UI bar");
            return 0;
        }
        int GetAutomatState(int) override { return -1; }
        bool SetEventCallback(void (*)(int, const void*), void*) override { return false; }
    };
    // The UI's three bars drive noting objects.
    void InstallNotingBars()
    {
        game->ui->healthBar = new UIProgressBar(&bars[0], 3);
        game->ui->manaBar = new UIProgressBar(&bars[1], 3);
        game->ui->staminaBar = new UIProgressBar(&bars[2], 3);
    }
    void RemoveNotingBars()
    {
        for (UIProgressBar** bar : {&game->ui->healthBar, &game->ui->manaBar, &game->ui->staminaBar}) {
            delete *bar;
            *bar = nullptr;
        }
    }
    NotingBar bars[3];

    void SetUp() override
    {
        GameTest::SetUp();
        folder = testkit::MakeTempFolder("tm_gameframe_");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        GameTest::TearDown();
        ResetD3DFrameworkStateForTesting();
        testkit::RemoveFolder(folder);
    }

    void AddSave(const char* npName)
    {
        ASSERT_TRUE(game->saveList.InsertRange(game->saveList.count, 1));
        std::snprintf(game->saveList.data[game->saveList.count - 1].folderName, 260, "%s", npName);
    }

    // One device of one adapter with these modes (width, height).
    static void FakeDisplayModes(std::initializer_list<std::pair<uint32_t, uint32_t>> modes)
    {
        g_NumAdapters = 1;
        g_CurrentAdapter = 0;
        AdapterEntry& adapter = g_Adapters[0];
        adapter.deviceCount = 1;
        adapter.currentDevice = 0;
        DeviceEntry& device = adapter.devices[0];
        device.modeCount = 0;
        device.currentMode = 0;
        for (auto [w, h] : modes)
            device.modes[device.modeCount++] = DisplayModeEntry{w, h, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 60, 0,
                                                               D3DFMT_UNKNOWN};
    }

    std::string folder;
};

TEST_F(GameFrame, WhatUpdateDoesInEachState)
{
    struct Case {
        int state;
        int selected;          // selectedSave; -2: a list of one save, none selected
        const char* typedName; // saveName
        CallList calls;
        int endState;
    };
    const Case cases[] = {
        {0, -1, "", {}, 0},
        {2, -1, "", {}, 2},
        {3, -1, "", {}, 3},
        // A new game that fails ends the game: the main menu.
        {4, -1, "", {}, 0},
        // A load without a valid selection, or a failed one, ends in the main menu.
        {5, -1, "", {}, 0},
        {5, 1, "", {}, 0},
        {5, 0, "", {}, 0},
        // A save under an empty typed name fails without saving.
        {6, -1, "", {}, 3},
        {6, -1, "mine", {}, 3},
        {6, 0, "", {}, 3},
        {7, 3, "", {}, 3},
        {8, -1, "", {}, 8},
        {9, -1, "", {}, 9},
        {10, -1, "", {}, 10},
    };
    AddSave("first");
    world->loadResult = false; // the new game's level fails to load
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " selected " + std::to_string(c.selected));
        game->state = c.state;
        game->selectedSave = c.selected;
        std::snprintf(game->saveName, sizeof game->saveName, "%s", c.typedName);
        ClearCalls();
        EXPECT_TRUE(game->Update());
        EXPECT_EQ(CallsOf(kStateCalls), c.calls);
        EXPECT_EQ(game->state, c.endState);
    }
}

TEST_F(GameFrame, DeletingASaveRemovesItsFolder)
{
    game->saveGamesFolder = folder + "/";
    std::filesystem::create_directories(folder + "/old");
    std::ofstream(folder + "/old/save.npk") << "x";
    std::ofstream(folder + "/old/info.dat") << "x";
    AddSave("old");
    game->selectedSave = 0;
    game->state = Game::kDeleteSelected;
    game->Update();
    EXPECT_FALSE(std::filesystem::exists(folder + "/old"));
    EXPECT_EQ(game->state, Game::kGameMenu);
}

TEST_F(GameFrame, AChosenDisplayModeIsAppliedBeforeTheStateActions)
{
    ScopedEnv documents("XDG_DOCUMENTS_DIR", folder.c_str());
    std::filesystem::create_directories(folder + "/Tarrowmere_SaveGames");
    FakeDisplayModes({{1024, 768}, {1280, 960}});
    game->chosenDisplayMode = 1;
    game->displayModeChangeRequested = 1;
    game->state = Game::kLoadSelected;
    g_BackBufferDesc.Width = 1280, g_BackBufferDesc.Height = 960;
    game->Update();
    EXPECT_EQ(game->displayModeChangeRequested, 0);
    EXPECT_EQ(g_Adapters[0].devices[0].currentMode, 1u);
    EXPECT_EQ(game->ui->laidOutWidth, 1280u) << "the interface took the new size";
    EXPECT_EQ(game->ui->laidOutHeight, 960u);
    EXPECT_EQ(game->state, Game::kMainMenu) << "the failed load after the mode change";
    game->WaitForSettingsWrites(); // the settings' writer has its own thread
    const std::vector<uint8_t> bytes = testkit::ReadFileBytes(folder + "/Tarrowmere_SaveGames/d3dparams.ini");
    const std::string saved(bytes.begin(), bytes.end());
    EXPECT_NE(saved.find("InitialScreenWidth=1280"), std::string::npos) << saved;
    EXPECT_NE(saved.find("InitialScreenHeight=960"), std::string::npos) << saved;
    EXPECT_NE(saved.find("MaxRefreshRate=60"), std::string::npos) << saved;
}

TEST_F(GameFrame, TheVideoOptionsListLargeModesButUpdateEveryButton)
{
    FakeDisplayModes({{640, 480}, {800, 600}, {1024, 768}, {800, 599}, {1600, 1200}});
    g_Adapters[0].devices[0].currentMode = 2;
    // The HUD and the menu page with the video options' list; each mode is a
    // float box with its text window.
    game->ui->mainPage = uikit::PageBuilder(1024, 768, "hud").Release();
    uikit::PageBuilder menu(1024, 768, "menu-main_uic");
    TileGfx* page = menu.Node("menu-options-video_uic", 0, 0, 1024, 768);
    menu.Button("menu-options-video_ca_sb", 100, 100, 600, 500, page);
    game->ui->menuPage = menu.Release();
    game->ui->SetUpPage(*game->ui->menuPage);
    game->ui->menuMode = true; // the options are a menu page
    UIComponentManager::SetTreeLoaderForTesting([](const char*) {
        uikit::PageBuilder box(400, 30, "mode");
        box.Button("menu-fb-opt-video-text_dw", 0, 0, 400, 30);
        box.Button("menu-fb-video_bt2", 0, 0, 400, 30);
        LevelGfx* built = box.Release();
        TileGfx* root = built->root;
        built->root = nullptr;
        delete built;
        return root;
    });
    game->ShowVideoOptions();
    UIComponentManager::SetTreeLoaderForTesting(nullptr);
    EXPECT_EQ(game->chosenDisplayMode, 2u);
    DialogWindow* list = game->ui->FindDlgWnd("menu-options-video_sb");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->treeParts.size(), 3u) << "800 x 600 and up";
    DialogWindow* text = game->ui->FindDlgWnd("vidmode_002_menu-fb-opt-video-text_dw");
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->GetTextPartCount(), 1);
    EXPECT_EQ(text->GetTextPart(0)->text.substr(0, 10), u"1024 x 768");
    EXPECT_EQ(game->ui->FindDlgWnd("vidmode_000_menu-fb-opt-video-text_dw"), nullptr) << "640 x 480 is left out";
    // The chosen mode's button is locked, the others are normal.
    for (const char* name : {"vidmode_001_menu-fb-video_bt2", "vidmode_002_menu-fb-video_bt2"}) {
        Interactive* button = game->ui->menuPage->root->FindAnyInteractive(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_STREQ(button->GetState(), name[10] == '2' ? "lock" : "normal") << name;
    }
}

TEST_F(GameFrame, TheRunningGamesStepInOrder)
{
    Level* level = PutLevel(1, "village");
    MakeLocalPlayer(1).attributes[16] = 1;
    Level* creation = PutLevel(17, "");
    world->Being(creation, 3).blob31 = 5;
    world->Being(level, 30).blob31 = 5;
    game->state = Game::kRunning;
    // A client (no spawning, the session's steps) with a keep-alive waiting
    // and its last message sent long ago.
    ASSERT_TRUE(app->network->Init(false));
    app->network->running = true;
    uint8_t keepAlive = 13;
    DPNMSG_RECEIVE received{sizeof received, 1, nullptr, &keepAlive, 1, 0};
    NetworkSession::MessageCallback(app->network, DPN_MSGID_RECEIVE, &received);
    const int64_t before = app->network->RealTime();
    game->players[0].lastMessageTime = before - NetworkSession::kJoiningKeepAlive - 1;
    game->itemMovePending = 1; // the input step shows itself by a delayed item move
    InstallNotingBars();
    EXPECT_TRUE(game->Update());
    EXPECT_EQ(game->itemMovePending, 0) << "the input step ran";
    EXPECT_EQ(CallsOf({"UI bar"}), (CallList{"UI bar", "UI bar", "UI bar"}));
    RemoveNotingBars();
    NetworkEvent left{};
    EXPECT_FALSE(app->network->events->Pop(left)) << "the session's events were handled";
    EXPECT_GE(game->players[0].lastMessageTime, before) << "the session's update sent a keep-alive";
    app->network->Close();
    EXPECT_EQ(world->Of(level).processed, 0) << "a client's rules engine runs no level events";
    EXPECT_EQ(world->Of(level).daylight, 1);
    EXPECT_EQ(world->Being(level, 30).blob31, -1);
    EXPECT_EQ(world->Being(creation, 3).blob31, 5) << "the creation level is left alone";
}

TEST_F(GameFrame, HudPercentagesCountAZeroMaximumAsOne)
{
    PutLevel(1, "village");
    FakeBeing& self = MakeLocalPlayer(1);
    InstallNotingBars();
    struct Case {
        int health, maxHealth, mana, maxMana, stamina, maxStamina;
        float healthBar, manaBar, staminaBar;
    };
    const Case cases[] = {
        {50, 200, 3, 4, 10, 10, 25.0f, 75.0f, 100.0f},
        {5, 0, 2, 0, 0, 0, 500.0f, 200.0f, 0.0f},
    };
    for (const Case& c : cases) {
        int* a = self.attributes;
        a[5] = c.health, a[14] = c.maxHealth, a[7] = c.mana, a[16] = c.maxMana, a[6] = c.stamina,
        a[15] = c.maxStamina;
        game->UpdateHudBars();
        EXPECT_EQ(game->players[0].healthBar, c.healthBar);
        EXPECT_EQ(game->players[0].manaBar, c.manaBar);
        EXPECT_EQ(game->players[0].staminaBar, c.staminaBar);
    }
    // 500 and 200 per cent are out of the bars' range: they keep 100.
    EXPECT_EQ(Count("UI bar"), 4);
    EXPECT_EQ(game->ui->healthBar->value, 25.0f);
    EXPECT_EQ(game->ui->manaBar->value, 75.0f);
    EXPECT_EQ(game->ui->staminaBar->value, 0.0f);
    self.attributes[5] = 100, self.attributes[14] = 200;
    game->UpdateHudBars();
    EXPECT_EQ(Count("UI bar"), 5) << "only the changed bar is given again";
    EXPECT_EQ(game->ui->healthBar->value, 50.0f);
    RemoveNotingBars();
}

TEST_F(GameFrame, WhatRenderDrawsInEachState)
{
    // Each scene notes when its tree is drawn.
    struct Drawn : TileGfx::TileGfxCallback {
        Drawn(const char* what, std::vector<std::string>* into) : name(what), calls(into) {}
        void Draw(TileGfx*, const Rect*, Movable**, int, int, int, int) override { calls->push_back(name); }
        const char* name;
        std::vector<std::string>* calls;
    } levelDrawn("level drawn", &Calls()), mapDrawn("world map drawn", &Calls()),
        interfaceDrawn("interface drawn", &Calls());
    auto scene = [](Drawn* drawn) {
        auto* s = new LevelGfx;
        s->root = new TileGfx;
        s->root->width = s->root->height = 100;
        s->root->callbacks = drawn;
        s->viewRect = Rect{0, 0, 100, 100};
        return s;
    };
    Level* level = PutLevel(1, "village");
    level->scene = scene(&levelDrawn);
    MakeLocalPlayer(1);
    game->worldMapGfx = scene(&mapDrawn);
    // The HUD: a page with a shown frame.
    game->ui->mainPage = scene(&interfaceDrawn);
    auto* frame = new TileGfx;
    frame->width = frame->height = 10;
    ASSERT_TRUE(game->ui->mainPage->root->AddChild(frame));
    // Its console window, where the player is told.
    uikit::PageBuilder consolePage(100, 100, "console");
    consolePage.Button("consoleinfobox_ca_sb", 0, 0, 100, 50);
    LevelGfx* built = consolePage.Release();
    ASSERT_TRUE(game->ui->mainPage->root->AddChild(built->root));
    built->root = nullptr;
    delete built;
    game->ui->dialogWindows.CreateDlgWnds(game->ui->mainPage->root);
    DialogWindow* console = game->ui->FindDlgWnd("consoleinfobox_sb");
    ASSERT_NE(console, nullptr);
    {
        LocalizedTextsWriter writer;
        writer.Add(u"LevelMap_CantShow_NonExistent", u"No map");
        LoadTexts(writer);
    }
    struct Case {
        int state;
        bool levelMap;
        CallList calls;
        int endState;
    };
    const Case cases[] = {
        {0, false, {"interface drawn"}, 0},
        {2, false, {"level drawn", "interface drawn"}, 2},
        {3, false, {"interface drawn"}, 3},
        {4, false, {}, 4},
        {8, false, {"world map drawn", "interface drawn"}, 8},
        {9, true, {"interface drawn"}, 9},
        // Without a level map the player is told (the message goes to the
        // console window), and the level shows from the next frame.
        {9, false, {"interface drawn"}, 2},
        {10, false, {"interface drawn"}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        game->state = c.state;
        game->levelMapLoaded = c.levelMap;
        const int told = console->GetTextPartCount();
        ClearCalls();
        game->Render();
        EXPECT_EQ(CallsOf({"level drawn", "world map drawn", "interface drawn"}), c.calls);
        EXPECT_EQ(game->state, c.endState);
        EXPECT_EQ(console->GetTextPartCount() - told, c.state == 9 && !c.levelMap ? 1 : 0) << "the player told";
    }
    // The page outlives the test's drawing notes.
    game->ui->mainPage->root->callbacks = nullptr;
}

TEST_F(GameFrame, TheAutosaveTimer)
{
    gamekit::LogCapture log;
    const auto saves = [&] { return log.Count("Saving game \"AutoSave-Timer-"); };
    const bool timersave = StartConfig::timersave;
    StartConfig::timersave = true;
    PutLevel(1, "village");
    FakeBeing& self = MakeLocalPlayer(1);
    game->state = Game::kRunning;
    game->autosaveTime = GameClock::gameTime;
    const int64_t start = GameClock::gameTime;

    AdvanceMs(59999);
    game->UpdateAutosaveTimer();
    EXPECT_EQ(saves(), 0);
    AdvanceMs(1);
    game->UpdateAutosaveTimer();
    EXPECT_EQ(saves(), 1) << "60 seconds of game time";
    EXPECT_EQ(game->autosaveTime, start + 60000000) << "the failed save still counts";

    // Paused time does not count; the pause's start does.
    AdvanceMs(30000);
    game->Pause(Game::kPauseKey);
    AdvanceMs(100000);
    game->UpdateAutosaveTimer();
    EXPECT_EQ(saves(), 1);
    game->Resume(Game::kPauseKey);
    AdvanceMs(30000);

    // None while a panel is open, the character is dead or the switch is off.
    game->players[0].panelMode = 1;
    game->UpdateAutosaveTimer();
    game->players[0].panelMode = 0;
    self.attributes[5] = 0;
    game->UpdateAutosaveTimer();
    self.attributes[5] = 1;
    StartConfig::timersave = false;
    game->UpdateAutosaveTimer();
    EXPECT_EQ(saves(), 1);
    StartConfig::timersave = true;
    game->UpdateAutosaveTimer();
    EXPECT_EQ(saves(), 2);
    StartConfig::timersave = timersave;
}

TEST_F(GameFrame, TheAudioDefaults)
{
    ScopedEnv config("XDG_CONFIG_HOME", folder.c_str());
    game->ResetVolumes();
    const float expected[] = {0.5f, 0.78f, 0.85f, 0.72f, 0.65f, 1.0f, 0.78f};
    for (int category = 0; category < 7; ++category)
        EXPECT_FLOAT_EQ(app->sound->GetVolume(category), expected[category]) << category;
    EXPECT_EQ(game->UpdateAudioSliders(), 6);
}

TEST_F(GameFrame, TheCurrentGameFolderIsPrivate)
{
    const std::string run = folder + "/run", cache = folder + "/cache";
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    auto system = [](std::string path) {
        for (char& c : path)
            if (c == '\\')
                c = '/';
        return path;
    };
    auto mode = [](const std::string& path) {
        struct stat info {};
        lstat(path.c_str(), &info);
        return info.st_mode & 0777;
    };
    PrivateFolderHold hold;
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", run.c_str());
        ScopedEnv cacheHome("XDG_CACHE_HOME", cache.c_str());
        const std::string path = Game::MakeCurrentGameFolder(hold);
        EXPECT_EQ(system(path), run + "/Tarrowmere_CurrentGame/");
        EXPECT_EQ(path.back(), '\\');
        EXPECT_EQ(mode(run + "/Tarrowmere_CurrentGame"), 0700u);

        // A folder others may read is made private again.
        chmod((run + "/Tarrowmere_CurrentGame").c_str(), 0755);
        EXPECT_EQ(system(Game::MakeCurrentGameFolder(hold)), run + "/Tarrowmere_CurrentGame/");
        EXPECT_EQ(mode(run + "/Tarrowmere_CurrentGame"), 0700u);

        // A symbolic link in its place is refused: the cache folder is used.
        std::filesystem::remove(run + "/Tarrowmere_CurrentGame");
        ASSERT_EQ(symlink(folder.c_str(), (run + "/Tarrowmere_CurrentGame").c_str()), 0);
        EXPECT_EQ(system(Game::MakeCurrentGameFolder(hold)), cache + "/Tarrowmere_CurrentGame/");
        EXPECT_EQ(mode(cache), 0700u) << "the missing cache folder was made";
    }
    {
        // Two games running at once (a server and a client on one machine)
        // never share the folder: the second gets one of its own, and a
        // folder whose game has ended is taken again.
        ScopedEnv runtime("XDG_RUNTIME_DIR", run.c_str());
        std::filesystem::remove(run + "/Tarrowmere_CurrentGame");
        PrivateFolderHold first, second, third;
        EXPECT_EQ(system(Game::MakeCurrentGameFolder(first)), run + "/Tarrowmere_CurrentGame/");
        EXPECT_EQ(system(Game::MakeCurrentGameFolder(second)), run + "/Tarrowmere_CurrentGame.2/");
        first.Release();
        EXPECT_EQ(system(Game::MakeCurrentGameFolder(third)), run + "/Tarrowmere_CurrentGame/");
        EXPECT_EQ(mode(run + "/Tarrowmere_CurrentGame.2"), 0700u);
    }
    {
        // Without a runtime folder the cache is used; with neither, the
        // user's own folder in the temporary folder, private too. A link in
        // its place (another user's, made before the game ran) is refused:
        // then there is none, "?".
        const std::string temporary = folder + "/tmp", mine = temporary + "/tarrowmere-" + std::to_string(geteuid());
        ASSERT_TRUE(std::filesystem::create_directories(temporary));
        ScopedEnv tmpdir("TMPDIR", (temporary + "/").c_str());
        ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
        ScopedEnv cacheHome("XDG_CACHE_HOME", "relative/cache");
        ScopedEnv home("HOME", folder.c_str());
        EXPECT_EQ(system(Game::MakeCurrentGameFolder(hold)), folder + "/.cache/Tarrowmere_CurrentGame/");
        ScopedEnv noHome("HOME", nullptr);
        EXPECT_EQ(system(Game::MakeCurrentGameFolder(hold)), mine + "/Tarrowmere_CurrentGame/");
        EXPECT_EQ(mode(mine), 0700u);
        EXPECT_EQ(mode(mine + "/Tarrowmere_CurrentGame"), 0700u);
        chmod(mine.c_str(), 0755);
        EXPECT_EQ(system(Game::MakeCurrentGameFolder(hold)), mine + "/Tarrowmere_CurrentGame/");
        EXPECT_EQ(mode(mine), 0700u) << "made private again";
        hold.Release();
        std::filesystem::remove_all(mine);
        ASSERT_EQ(symlink(folder.c_str(), mine.c_str()), 0);
        EXPECT_EQ(Game::MakeCurrentGameFolder(hold), "?");
        ScopedEnv missing("TMPDIR", (folder + "/gone").c_str());
        EXPECT_EQ(Game::MakeCurrentGameFolder(hold), "?");
        EXPECT_FALSE(std::filesystem::exists(folder + "/gone")) << "no temporary folder is made";
    }
}

} // namespace
