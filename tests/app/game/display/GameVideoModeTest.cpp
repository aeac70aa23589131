// A display mode chosen in the video options while the demo game runs,
// clicked through the window's own input: the next frames have its size, in
// the window's client area, with the level view, the interface and the
// cursor's area adapted and the whole HUD on the screen, and the mode is
// kept in "d3dparams.ini". A mode the device refuses leaves the old one. The
// picture on the cursor (a chosen skill's icon, a held item) lives through a
// change of the screen's size and is the cursor again afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "app/Input.h"
#include "platform/d3d8/D3D8.h"
#include "platform/files/Files.h"
#include "render/device/D3DFramework.h"
#include "rules/RulesEngine.h"
#include "scene/Interactive.h"
#include "scene/animation/Animation.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/ClickFixture.h"
#include "tests/app/game/GameKit.h"
#include "tests/app/game/saves/FailingDisk.h"
#include "tests/render/Recorder.h"
#include "ui/UI.h"
#include "ui/items/UIItemAreaManager.h"
#include "ui/items/UIItemGfx.h"
#include "world/beings/SkillDefinitions.h"
#include "world/items/ItemDatabase.h"

namespace {

// The first shown object of the HUD that does not lie inside the screen.
class OffScreen : public InteractivesVisitor {
public:
    explicit OffScreen(const Rect& screen) : screen(screen) {}
    bool Visit(Interactive* object, void* owner) override
    {
        Rect box = Rect::Empty();
        if (!owner || !object || !object->GetName() || !object->GetBoundingRect(box) || !box.IsValid())
            return true;
        if (box.IsInside(screen))
            return true;
        first = object->GetName();
        return false;
    }
    Rect screen;
    std::string first;
};

class VideoMode : public apptest::ClickFixture {
protected:
    // The index of the current device's mode of that size; -1 when none.
    static int ModeOf(UINT width, UINT height)
    {
        const AdapterEntry& adapter = g_Adapters[g_CurrentAdapter];
        const DeviceEntry& device = adapter.devices[adapter.currentDevice];
        for (uint32_t i = 0; i < device.modeCount; ++i)
            if (device.modes[i].width == width && device.modes[i].height == height)
                return int(i);
        return -1;
    }
    // From the running game: the game menu, Options, Video, the mode's row,
    // OK, and Resume.
    void ChooseMode(UINT width, UINT height)
    {
        const int mode = ModeOf(width, height);
        ASSERT_GE(mode, 0) << width << " x " << height;
        ASSERT_TRUE(game->OpenGameMenu());
        Frame();
        Click("menu-options_btn");
        Click("menu-options-video_btr");
        char row[64];
        std::snprintf(row, sizeof row, "vidmode_%03d_menu-fb-video_bt2", mode);
        Click(row);
        ASSERT_EQ(game->chosenDisplayMode, uint32_t(mode));
        Click("menu-options-video-ok_btr");
        Click("menu-resumegame_btr");
        ASSERT_EQ(game->state, Game::kRunning);
        Frame();
        app->Render();
        // The settings' writer has its own thread: what it writes is read below.
        game->WaitForSettingsWrites();
    }
    // The screen, the window, the view, the interface and the cursor all
    // have that size, and the whole HUD lies on the screen.
    void ExpectScreen(UINT width, UINT height)
    {
        EXPECT_EQ(g_BackBufferDesc.Width, width);
        EXPECT_EQ(g_BackBufferDesc.Height, height);
        RECT client{};
        ASSERT_TRUE(GetClientRect(g_hMainWindow, &client));
        EXPECT_EQ(client.right - client.left, LONG(width));
        EXPECT_EQ(client.bottom - client.top, LONG(height));
        ASSERT_NE(level->scene, nullptr);
        EXPECT_EQ(level->scene->viewRect.right - level->scene->viewRect.left, int(width));
        EXPECT_EQ(level->scene->viewRect.bottom - level->scene->viewRect.top, int(height));
        EXPECT_EQ(game->ui->laidOutWidth, width);
        EXPECT_EQ(game->ui->laidOutHeight, height);
        app->input->SetCursorPos(100000, 100000);
        int cursor[2] = {0, 0};
        app->input->GetCursorPos(cursor);
        EXPECT_EQ(cursor[0], int(width) - 1);
        EXPECT_EQ(cursor[1], int(height) - 1);
        ASSERT_TRUE(game->ui->IsMainPageShown());
        OffScreen finder(Rect{0, 0, int(width), int(height)});
        game->ui->GetMainPageRoot()->EnumerateShownInteractives(finder, true, 0);
        EXPECT_EQ(finder.first, "") << "off the screen";
    }
    // The display settings the game keeps in the saves' folder.
    std::string SavedParamsPath() { return ResolvePath((game->saveGamesFolder + "d3dparams.ini").c_str()); }
    std::string SavedParams() { return apptest::ReadText(SavedParamsPath()); }
};

TEST_F(VideoMode, AModeChosenWhilePlayingIsTheNextFramesSize)
{
    StartDemoGame();
    Frame();
    ASSERT_EQ(g_BackBufferDesc.Width, 1024u);
    ASSERT_TRUE(g_Windowed);
    // Smaller and larger where the display offers them (an X server of
    // 1280 x 1024 has that size beside the window's own), then back.
    std::vector<std::pair<UINT, UINT>> sizes;
    for (auto size : {std::pair<UINT, UINT>{800, 600}, {1280, 1024}})
        if (ModeOf(size.first, size.second) >= 0)
            sizes.push_back(size);
    ASSERT_FALSE(sizes.empty());
    sizes.push_back({1024, 768});
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        ChooseMode(w, h);
        ExpectScreen(w, h);
        const std::string saved = SavedParams();
        EXPECT_NE(saved.find("InitialScreenWidth=" + std::to_string(w)), std::string::npos) << saved;
        EXPECT_NE(saved.find("InitialScreenHeight=" + std::to_string(h)), std::string::npos) << saved;
    }
}

TEST_F(VideoMode, AModeTheDeviceRefusesLeavesTheOldOne)
{
    StartDemoGame();
    Frame();
    std::remove(SavedParamsPath().c_str());
    const int before = ModeOf(1024, 768);
    gamekit::LogCapture log;
    Recorder device;
    device.failMethod = "Reset";
    device.failA = 1280; // the back buffer's width
    SetD3D8CallObserver(g_pD3DDevice, &device);
    ChooseMode(1280, 1024);
    SetD3D8CallObserver(g_pD3DDevice, nullptr);
    EXPECT_EQ(device.Count("Reset"), 2) << "the refused mode, then the old one again";
    ExpectScreen(1024, 768);
    const AdapterEntry& adapter = g_Adapters[g_CurrentAdapter];
    EXPECT_EQ(adapter.devices[adapter.currentDevice].currentMode, uint32_t(before));
    EXPECT_EQ(SavedParams(), "") << "nothing new to keep";
    EXPECT_EQ(log.Count("WARNING: The display mode 1280 x 1024 could not be set; it stays 1024 x 768"), 1);
}

// The mode kept in the saves' folder is written whole and never through a
// link: a link in its place (a save folder received from someone else may
// bring one) becomes a plain file and what it points to stays as it was; on
// a full disk the settings kept stay whole and the log says why.
TEST_F(VideoMode, TheKeptModeIsWrittenWholeAndNeverThroughALink)
{
    StartDemoGame();
    Frame();
    const bool small = ModeOf(800, 600) >= 0;
    const UINT width = small ? 800 : 1280, height = small ? 600 : 1024;
    const std::string precious = data->path + "/precious.txt", mine(20000, 'm');
    std::ofstream(precious, std::ios::binary) << mine;
    std::remove(SavedParamsPath().c_str());
    ASSERT_EQ(symlink(precious.c_str(), SavedParamsPath().c_str()), 0);
    ChooseMode(width, height);
    EXPECT_EQ(apptest::ReadText(precious), mine);
    EXPECT_FALSE(std::filesystem::is_symlink(SavedParamsPath()));
    EXPECT_NE(SavedParams().find("InitialScreenWidth=" + std::to_string(width)), std::string::npos);
    std::remove(precious.c_str());

    const std::string kept = SavedParams(), working = apptest::ReadText("d3dparams.ini");
    {
        gamekit::LogCapture log;
        const savekit::FailingDisk full(data->path, ENOSPC, ENOSPC);
        testing::internal::CaptureStdout();
        ChooseMode(1024, 768);
        const std::string printed = testing::internal::GetCapturedStdout();
        ExpectScreen(1024, 768);
        EXPECT_NE(printed.find("ERROR: Can't write file"), std::string::npos) << printed;
        EXPECT_EQ(log.Count("ERROR: The display settings could not be written to " + SavedParamsPath() +
                            " (the disk is full); the file there is as it was"),
                  1);
        EXPECT_EQ(log.Count("ERROR: The display settings could not be written to " + data->path +
                            "/d3dparams.ini (the disk is full)"),
                  1)
            << "nor to the working folder";
    }
    EXPECT_EQ(SavedParams(), kept);
    EXPECT_EQ(apptest::ReadText("d3dparams.ini"), working);
    for (const auto& entry : std::filesystem::directory_iterator(ResolvePath(game->saveGamesFolder.c_str())))
        EXPECT_EQ(entry.path().filename().string().find("d3dparams.ini."), std::string::npos) << "left beside it";
}

// A mode applied is kept in "d3dparams.ini" off the game's thread: the
// passes that apply modes make no fsync there, and of several changes made
// at once the last is the one on the disk when the game ends.
TEST_F(VideoMode, TheModeIsKeptOffTheGamesThreadAndTheLastOneStays)
{
    StartDemoGame();
    Frame();
    const bool small = ModeOf(800, 600) >= 0;
    const std::pair<UINT, UINT> other{small ? 800 : 1280, small ? 600 : 1024};
    const int otherMode = ModeOf(other.first, other.second), startMode = ModeOf(1024, 768);
    ASSERT_GE(otherMode, 0);
    const std::string kept = SavedParamsPath();
    savekit::SyncCalls::Reset();
    for (const int mode : {otherMode, startMode, otherMode, startMode, otherMode}) {
        game->chosenDisplayMode = uint32_t(mode);
        game->displayModeChangeRequested = 1;
        Frame();
    }
    EXPECT_EQ(g_BackBufferDesc.Width, other.first);
    EXPECT_EQ(savekit::SyncCalls::OnGameThread(), 0) << "the game's thread waited for the disk";
    Stop();
    const std::string saved = apptest::ReadText(kept);
    EXPECT_NE(saved.find("InitialScreenWidth=" + std::to_string(other.first) + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("InitialScreenHeight=" + std::to_string(other.second) + "\r\n"), std::string::npos) << saved;
    EXPECT_GT(savekit::SyncCalls::OnOtherThreads(), 0) << "written through on the writer's thread";
}

TEST_F(VideoMode, ThePictureOnTheCursorLivesThroughAChangeOfTheScreensSize)
{
    StartDemoGame();
    Frame();
    UI& ui = *game->ui;
    const uint32_t slot = uint32_t(game->localPlayerSlot);
    PlayerSlot& me = game->players[slot];
    const size_t pictures = ui.itemAreas.GetUnplaced().size();
    UINT width = 1280, height = 1024;
    if (ModeOf(800, 600) >= 0)
        width = 800, height = 600;

    // A chosen skill's icon through the video options: the menu shows the
    // arrow, the game at the new size the icon again.
    int skill = -1;
    for (int id = kFirstSkillId; id < kFirstSkillId + kSkillCount && skill < 0; ++id)
        if (const SkillDefinition* definition = GetSkillDefinition(id); definition && !definition->activated)
            skill = id;
    ASSERT_TRUE(game->SelectSkill(slot, uint8_t(skill)));
    ChooseMode(width, height);
    ASSERT_EQ(g_BackBufferDesc.Width, width);
    ASSERT_NE(me.cursorPicture, nullptr);
    EXPECT_EQ(ui.cursors.GetCurrent(), me.cursorPicture->main);
    ASSERT_TRUE(game->SelectSkill(slot, Game::kNoSpell));
    EXPECT_EQ(ui.itemAreas.GetUnplaced().size(), pictures);

    // A held item, to which the menu is closed, while the player sizes the
    // window back to a client area of 1024 x 768: its picture stays the
    // cursor and follows the mouse, and a click on a bag cell puts the item
    // there, drawn.
    ItemRecord dagger;
    ASSERT_TRUE(app->items->CreateItem(dagger, app->items->FindType("dagger"), 0));
    dagger.flags |= kItemIdentified;
    ASSERT_TRUE(game->SetHeldItem(slot, &dagger));
    EXPECT_FALSE(game->OpenGameMenu());
    RECT frame{0, 0, 1024, 768};
    AdjustWindowRect(&frame, DWORD(GetWindowLongA(g_hMainWindow, GWL_STYLE)), FALSE);
    ASSERT_TRUE(SetWindowPos(g_hMainWindow, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                             SWP_NOMOVE | SWP_NOZORDER));
    // The main loop's pass: the window's messages, then the frame.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    Frame();
    ASSERT_EQ(g_BackBufferDesc.Width, 1024u);
    ASSERT_EQ(ui.laidOutHeight, 768u);
    app->input->SetCursorPos(300, 200);
    Frame();
    app->Render();
    ASSERT_EQ(ui.cursors.GetCurrent(), me.cursorPicture->main);
    EXPECT_EQ(me.cursorPicture->main->x, 300);
    EXPECT_EQ(me.cursorPicture->main->y, 200);

    Click("inv_btn");
    ASSERT_TRUE(ui.IsComponentActive("bag1dt-right_uic"));
    Interactive* cell = ui.GetMainPageRoot()->FindAnyInteractive("#x7_#y1_#r_#2_bag_ia");
    Rect box = Rect::Empty();
    ASSERT_TRUE(cell != nullptr && cell->GetBoundingRect(box));
    const int x = (box.left + box.right) / 2, y = (box.top + box.bottom) / 2;
    app->input->SetCursorPos(x, y);
    Frame();
    Button(true, x, y);
    Button(false, x, y);
    EXPECT_TRUE(me.heldItem.IsEmpty());
    ItemRecord there;
    int column = -1, row = -1;
    ASSERT_TRUE(app->rules->TakeItem(levelSlot, game->GetLocalPlayerBeingIndex(), 7, 1, &there, true, &column, &row));
    EXPECT_EQ(there.type, dagger.type);
    bool drawn = false; // in the bag page's half, the right one
    for (const auto& placement : ui.itemAreas.GetPlacements()) {
        Rect shown = Rect::Empty();
        if (placement.area.find("bag_ia") != std::string::npos && placement.cells.left == column &&
            placement.cells.top == row && placement.picture->second->GetBoundingRect(shown))
            drawn = shown.Contains(x, y) && shown.IsInside(Rect{0, 0, 1024, 768});
    }
    EXPECT_TRUE(drawn) << "its picture lies on the page where it was put";
    app->Render();
    EXPECT_FALSE(ui.cursors.IsItemCursor());
}

} // namespace
