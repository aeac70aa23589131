// The demo's HUD in the running game: a new game opens no panel, a party
// order given with no companion is told in words that fit, and the level
// map marks the player where its picture draws the player's place.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/StartConfig.h"
#include "foundation/LocalizedTexts.h"
#include "platform/d3d8/D3D8.h"
#include "platform/dinput/DInput.h"
#include "render/device/D3DFramework.h"
#include "scene/Interactive.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"

namespace {

class GameDemoHud : public apptest::DemoNewGameFixture {
protected:
    std::string State(const char* name)
    {
        const char* state = game->ui->GetButtonState(name);
        return state ? state : "-";
    }
    // The new game of a start configuration written here.
    void StartIn(const std::string& config)
    {
        std::ofstream("hud.cfg", std::ios::binary) << config;
        startConfigAccepted = ReadStartConfig("hud.cfg");
        ASSERT_TRUE(startConfigAccepted);
        StartConfig::sound = false;
        Start();
        game = app->game;
        ASSERT_EQ(game->state, Game::kRunning);
    }
    // Where the level map puts the local player's marker.
    std::pair<int, int> PlayerMarker()
    {
        EXPECT_TRUE(game->ShowLevelMap());
        if (game->levelMapMarkers.count == 0)
            return {-1, -1};
        const Movable* marker = game->levelMapMarkers.data[0];
        return {marker->x, marker->y};
    }
};

TEST_F(GameDemoHud, ANewGameOpensNoPanel)
{
    StartDemoGame();
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_FALSE(game->ui->IsComponentActive("framebtns_uic"));
    EXPECT_FALSE(game->ui->IsComponentActive("invbtns-left_uic"));
    EXPECT_EQ(State("inv_btn"), "normal");

    // Rebuilding the inventory (as an item picked up does) keeps it closed
    // and its tabs as they were; opened, it shows the character and bag 1.
    game->RebuildInventoryPanel(game->localPlayerSlot);
    EXPECT_FALSE(game->ui->IsComponentActive("invbtns-left_uic"));
    game->ui->ActivateComponent("invbtns-left_uic");
    EXPECT_EQ(State("lmapchar_btn"), "lock");
    EXPECT_EQ(State("rbag1_btn"), "lock");
    game->RebuildInventoryPanel(game->localPlayerSlot);
    EXPECT_EQ(State("lmapchar_btn"), "lock");
    EXPECT_TRUE(game->ui->IsComponentActive("bag1dt-right_uic"));
}

// The party-order keys with no companion about: the console tells the
// order given, and nobody is said to have heard it.
TEST_F(GameDemoHud, APartyOrderWithNoCompanionClaimsNoListener)
{
    StartDemoGame();
    ASSERT_FALSE(HasFatalFailure());
    Frame();
    DirectInputFeedKey(DIK_G, true);
    Frame();
    DirectInputFeedKey(DIK_G, false);
    Frame();
    DialogWindow* console = game->ui->FindDlgWnd("consoleinfobox_sb");
    ASSERT_NE(console, nullptr);
    ASSERT_GT(console->GetTextPartCount(), 0);
    const std::u16string line = console->GetTextPart(console->GetTextPartCount() - 1)->text;
    const std::string narrow(line.begin(), line.end());
    const char16_t* order = app->texts->Get("PCB_StayHere", false);
    ASSERT_NE(order, nullptr);
    EXPECT_NE(line.find(order), std::u16string::npos) << narrow;
    for (const char16_t* listener : {u"hear", u"companion"})
        EXPECT_EQ(line.find(listener), std::u16string::npos) << narrow;
}

TEST_F(GameDemoHud, TheLevelMapMarksThePlayerOnTheRoadItStandsOn)
{
    // The village's map shows the village's 1280 x 960 on its 1024 x 768:
    // the priest starts in the middle of the road, which the map draws from
    // 352 to 416.
    StartDemoGame();
    const auto [x, y] = PlayerMarker();
    EXPECT_EQ(x, demo::kDemoLevelMapWidth / 2);
    EXPECT_EQ(y, demo::kDemoLevelMapHeight / 2);
    EXPECT_GE(y, 352);
    EXPECT_LT(y, 416);
    // The exploration mask lies over the map at the same scale: the level
    // scene's root (2560 x 1760, its grass beyond the village) at 4 / 5.
    EXPECT_EQ(game->levelMapTransform, (Rect{0, 0, 2048, 1408}));
}

TEST_F(GameDemoHud, TheLevelMapIsDrawnOverTheWholeScreen)
{
    // The parchment and the drawn level cover the map from corner to corner
    // at the scale the markers are placed with: beside the player's marker
    // (in the middle of the screen) the road is drawn, and the far corner
    // is parchment.
    StartDemoGame();
    game->SetState(Game::kLevelMap, true);
    Frame();
    ASSERT_EQ(game->state, Game::kLevelMap);
    app->Render();
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    IDirect3DSurface8* back = nullptr;
    ASSERT_TRUE(g_pD3DDevice && SUCCEEDED(g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) && back);
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(back->GetDesc(&desc)) && D3D8FormatBytes(desc.Format) == 4 &&
        SUCCEEDED(back->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        width = int(desc.Width), height = int(desc.Height);
        pixels.resize(size_t(width) * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(&pixels[size_t(y) * width], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                        size_t(width) * 4);
        back->UnlockRect();
    }
    back->Release();
    ASSERT_GT(width, 0);
    auto rgb = [&](int x, int y) { return pixels[size_t(y) * width + x] & 0xFFFFFFu; };
    auto parchment = [](uint32_t c) { return c == 0x8C7856u || c == 0x7A6646u; };
    const uint32_t road = rgb(width / 2 + width / 20, height / 2);
    EXPECT_TRUE(road != 0 && !parchment(road)) << "beside the player's marker: " << std::hex << road;
    const uint32_t corner = rgb(width - width / 10, height - height / 10);
    EXPECT_TRUE(parchment(corner)) << "the far corner: " << std::hex << corner;
}

TEST_F(GameDemoHud, TheHillsHaveALevelMapThatMarksThePlayerOnTheRoad)
{
    StartIn("gametype=single\r\nlevel_name=" + std::string(demo::kHillbrandtName) +
            "\r\nplayer_maintype=priest\r\nplayer_chartype=player_knez\r\nplayer_x=" +
            std::to_string(demo::kHillbrandtStartX) + "\r\nplayer_y=" + std::to_string(demo::kHillbrandtStartY) +
            "\r\nspawn_beings=none\r\n");
    // The hills' map shows all 8960 x 7680 of them: the start stands on the
    // east road, which the map draws from 610 to 622.
    const auto [x, y] = PlayerMarker();
    EXPECT_EQ(x, demo::kHillbrandtStartX * demo::kDemoLevelMapWidth / demo::kHillbrandtWidth);
    EXPECT_GE(y, 610);
    EXPECT_LT(y, 622);
    EXPECT_EQ(game->levelMapTransform, (Rect{0, 0, demo::kDemoLevelMapWidth, demo::kDemoLevelMapHeight}));
}

TEST_F(GameDemoHud, TheLevelMapClosesByItsButton)
{
    // The map is drawn over the whole screen in the 1024 x 768 of the
    // interface's full-screen pages, where the level map takes the mouse:
    // the close button acts where it is drawn.
    StartDemoGame();
    game->SetState(Game::kLevelMap, true);
    Frame();
    ASSERT_EQ(game->state, Game::kLevelMap);
    TileGfx* page = game->ui->GetCurrentPageRoot();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->width, 1024);
    EXPECT_EQ(page->height, 768);
    Interactive* close = page->FindAnyInteractive("automap-back_btr");
    ASSERT_NE(close, nullptr);
    Rect box = Rect::Empty();
    ASSERT_TRUE(close->GetBoundingRect(box));
    EXPECT_LE(box.right, demo::kDemoLevelMapWidth);
    const int x = (box.left + box.right) / 2, y = (box.top + box.bottom) / 2;
    game->ui->MouseLeftClicked(x, y, nullptr, false);
    game->ui->MouseMoved(x, y, x, y, nullptr, false);
    game->ui->MouseLeftButtonReleased(x, y, nullptr, false);
    EXPECT_EQ(game->state, Game::kRunning);
}

} // namespace
