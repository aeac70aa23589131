// The demo's HUD in the running game: a new game opens no panel, a party
// order given with no companion is told in words that fit, and the level
// map marks the player where its picture draws the player's place and shows
// the level where the player has been.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/StartConfig.h"
#include "app/game/GameServices.h"
#include "app/game/display/GameTextBox.h"
#include "foundation/LocalizedTexts.h"
#include "foundation/Report.h"
#include "platform/d3d8/D3D8.h"
#include "platform/dinput/DInput.h"
#include "render/device/D3DFramework.h"
#include "scene/Interactive.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/BackBuffer.h"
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
    // Draws a frame into the back buffer and reads its pixels.
    bool RenderFrame()
    {
        app->Render();
        pixels = apptest::ReadBackBuffer(width, height);
        return width > 0;
    }
    uint32_t Rgb(int x, int y) const { return pixels[size_t(y) * width + x] & 0xFFFFFFu; }
    static bool IsParchment(uint32_t c) { return c == 0x8C7856u || c == 0x7A6646u; }
    // The demo map's fog over what the player has not seen.
    static bool IsFog(uint32_t c) { return c == 0x241C14u || c == 0x1C160Fu; }

    std::vector<uint32_t> pixels;
    int width = 0, height = 0;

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
    Frame(); // the player has stood in the level
    game->SetState(Game::kLevelMap, true);
    Frame();
    ASSERT_EQ(game->state, Game::kLevelMap);
    ASSERT_TRUE(RenderFrame());
    const uint32_t road = Rgb(width / 2 + width / 20, height / 2);
    EXPECT_TRUE(road != 0 && !IsParchment(road) && !IsFog(road)) << "beside the player's marker: " << std::hex << road;
    const uint32_t corner = Rgb(width - width / 10, height - height / 10);
    EXPECT_TRUE(IsParchment(corner) || IsFog(corner)) << "the far corner: " << std::hex << corner;
}

TEST_F(GameDemoHud, TheLevelMapShowsWhereThePlayerHasBeen)
{
    // A walk north from the start and west along the top of the village: the
    // exploration mask marks the cells walked through and clears the map
    // around them, and the map shows the level there and fog elsewhere.
    StartDemoGame();
    const int self = game->GetLocalPlayerBeingIndex();
    Being* player = level->GetBeing(self);
    ASSERT_TRUE(player && player->gfx);
    const int columns = level->maskWidth, rows = level->maskHeight;
    const uint8_t* mask = level->mask;
    ASSERT_TRUE(mask);
    ASSERT_EQ(columns, 52); // the scene root, 2560 x 1760, in cells of 50
    ASSERT_EQ(rows, 36);
    const std::vector<std::pair<int, int>> route = {{640, 480}, {640, 300}, {640, 100}, {400, 100}};
    for (const auto& [x, y] : route) {
        player->gfx->SetPosition(x, y);
        Frame();
    }
    // The cells walked through: one at each stop, where the character's
    // middle stood (near the point it was put at).
    std::vector<std::pair<int, int>> walked;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            if (mask[row * columns + column] & 0x80)
                walked.emplace_back(column, row);
    ASSERT_EQ(walked.size(), route.size());
    for (const auto& [x, y] : route) {
        bool near = false;
        for (const auto& [column, row] : walked)
            near = near || (std::abs(column - x / 50) <= 1 && std::abs(row - y / 50) <= 1);
        EXPECT_TRUE(near) << x << ", " << y;
    }
    // The darkness each cell must have: 0 within 12 columns and 8 rows of a
    // walked cell, 5 on that window's border, 31 (unseen) elsewhere.
    int seen = 0, unseen = 0;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            int darkness = 31;
            for (const auto& [wx, wy] : walked) {
                const int dx = std::abs(column - wx), dy = std::abs(row - wy);
                if (dx < 12 && dy < 8)
                    darkness = 0;
                else if (dx <= 12 && dy <= 8)
                    darkness = std::min(darkness, 5);
            }
            ASSERT_EQ(mask[row * columns + column] & 0x1F, darkness) << column << ", " << row;
            seen += darkness == 0;
            unseen += darkness == 31;
        }
    ASSERT_GT(seen, 0);
    ASSERT_GT(unseen, 0);

    // On the map (the level at 4 / 5 on the 1024 x 768 page, stretched to the
    // screen): the level where the mask is clear, fog where it is unseen.
    game->SetState(Game::kLevelMap, true);
    Frame();
    ASSERT_EQ(game->state, Game::kLevelMap);
    ASSERT_TRUE(RenderFrame());
    auto onScreen = [&](int levelX, int levelY) {
        return Rgb(levelX * 4 / 5 * width / 1024, levelY * 4 / 5 * height / 768);
    };
    // Seen: the top of the village, the road west of the start; unseen: the
    // south edge and the east end of the road.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{100, 60}, {640, 25}, {200, 480}, {1000, 700}}) {
        ASSERT_EQ(mask[(y / 50) * columns + x / 50] & 0x1F, 0) << x << ", " << y;
        const uint32_t colour = onScreen(x, y);
        EXPECT_FALSE(IsFog(colour)) << x << ", " << y << ": " << std::hex << colour;
    }
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{300, 940}, {1000, 940}, {1270, 480}}) {
        ASSERT_EQ(mask[(y / 50) * columns + x / 50] & 0x1F, 31) << x << ", " << y;
        const uint32_t colour = onScreen(x, y);
        EXPECT_TRUE(IsFog(colour)) << x << ", " << y << ": " << std::hex << colour;
    }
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

TEST_F(GameDemoHud, NameLabelsStayApartInTheLevelsViewAboveTheHud)
{
    // Left Alt held over three beings standing together by the player with
    // an item at their feet, an item at the bottom edge of the view (behind
    // the HUD's bar) and one at its top right (behind the belt), at both
    // ends of the video modes: every label lies on the screen, off every
    // part of the HUD and clear of the others.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{800, 600}, {1280, 1024}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        std::ofstream("d3dparams.ini", std::ios::binary)
            << "InitialScreenWidth=" << w << "\r\nInitialScreenHeight=" << h << "\r\nStartWindowed=1\r\n";
        StartDemoGame();
        ASSERT_FALSE(HasFatalFailure());
        for (int i = 0; i < 3; ++i)
            Frame();
        const Rect view = level->scene->viewRect;
        ASSERT_EQ(view.right - view.left, w);
        const int cx = (view.left + view.right) / 2, cy = (view.top + view.bottom) / 2;
        const std::vector<std::pair<int, int>> beingSpots = {{cx + 90, cy}, {cx + 90, cy + 4}, {cx + 94, cy - 2}};
        const std::vector<std::pair<int, int>> itemSpots = {
            {cx + 92, cy + 22}, {cx - 150, view.bottom - 8}, {view.right - 60, view.top + 12}};
        std::vector<Being*> beings;
        for (int i = Game::kPlayerSlots; i < Level::kBeingSlots && beings.size() < beingSpots.size(); ++i)
            if (Being* being = level->GetBeing(i); being && being->gfx && being->health > 0)
                beings.push_back(being);
        // Items on the ground, found and shown.
        std::vector<ItemOnGround*> items;
        for (uint32_t i = 0; i < level->groundItems.count && items.size() < itemSpots.size(); ++i)
            if (ItemOnGround& item = level->groundItems.data[i]; item.container == -1) {
                item.hiddenThreshold = 0;
                if (game->CreateItemOnGroundGfx(levelSlot, int(i)) && item.gfx)
                    items.push_back(&item);
            }
        ASSERT_EQ(beings.size(), beingSpots.size()) << "the demo level's people";
        ASSERT_EQ(items.size(), itemSpots.size()) << "the demo level's items on the ground";

        SDL_Event alt{};
        alt.type = SDL_KEYDOWN;
        alt.key.state = SDL_PRESSED;
        alt.key.keysym.scancode = SDL_SCANCODE_LALT;
        SDL_PushEvent(&alt);
        for (int frame = 0; frame < 3; ++frame) {
            for (size_t i = 0; i < beings.size(); ++i)
                beings[i]->gfx->SetPosition(beingSpots[i].first, beingSpots[i].second);
            for (size_t i = 0; i < items.size(); ++i)
                items[i]->x = itemSpots[i].first, items[i]->y = itemSpots[i].second;
            Frame();
        }

        std::vector<Rect> labels, hud;
        int named = 0;
        for (const GameTextBox& box : game->textBoxes)
            if (box.kind == GameTextBox::kLabel) {
                labels.push_back(game->Services().GetWindowRect(box.window));
                named += (box.target & GameTextBox::kHandleKindMask) == 0;
            }
        EXPECT_GE(named, int(beingSpots.size())) << "every placed being is named";
        EXPECT_GE(labels.size(), beingSpots.size() + itemSpots.size());
        game->ui->GetMainPageRects(&hud);
        ASSERT_FALSE(hud.empty());
        auto overlap = [](const Rect& a, const Rect& b) {
            return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        };
        for (size_t i = 0; i < labels.size(); ++i) {
            const Rect& r = labels[i];
            EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h)
                << "label " << i << " at " << r.left << ", " << r.top;
            for (const Rect& part : hud)
                EXPECT_FALSE(overlap(r, part)) << "label " << i << " at " << r.left << ", " << r.top
                                               << " over the HUD at " << part.left << ", " << part.top;
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(overlap(r, labels[j])) << "labels " << j << " and " << i << " at " << r.left << ", "
                                                    << r.top;
        }

        SDL_Event up = alt;
        up.type = SDL_KEYUP;
        up.key.state = SDL_RELEASED;
        SDL_PushEvent(&up);
        Frame();
        Stop();
        ErrorLog::CloseLogFile();
    }
}
