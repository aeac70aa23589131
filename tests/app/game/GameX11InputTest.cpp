// The demo game under a real X server (SDL's x11 driver): pointer motion and
// button presses made by the server's test extension reach the game as a
// player's mouse would, the drawn cursor follows the mouse, and a click on the
// inventory button opens the inventory with its bag cells drawn. Skipped
// under any other video driver.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/Input.h"
#include "platform/d3d8/D3D8.h"
#include "platform/window/Window.h"
#include "render/device/D3DFramework.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "ui/UI.h"
#include "ui/UICursors.h"

namespace {

// A connection of its own to the X server and the test extension's calls,
// found at run time: what they make happens to the server's one pointer.
class XTestConnection {
public:
    using Display = void;
    XTestConnection() = default;
    XTestConnection(const XTestConnection&) = delete;
    XTestConnection& operator=(const XTestConnection&) = delete;
    ~XTestConnection()
    {
        if (display)
            closeDisplay(display);
    }

    bool Open()
    {
        void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
        void* x11 = dlopen("libX11.so.6", RTLD_NOW);
        if (!xtst || !x11)
            return false;
        relativeMotion = reinterpret_cast<Motion>(dlsym(xtst, "XTestFakeRelativeMotionEvent"));
        button = reinterpret_cast<ButtonCall>(dlsym(xtst, "XTestFakeButtonEvent"));
        flush = reinterpret_cast<Call>(dlsym(x11, "XFlush"));
        closeDisplay = reinterpret_cast<Call>(dlsym(x11, "XCloseDisplay"));
        auto open = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
        if (!relativeMotion || !button || !flush || !closeDisplay || !open)
            return false;
        display = open(nullptr);
        return display != nullptr;
    }
    // A pointer move; moves a few milliseconds apart, as a real mouse's are
    // (SDL drops a raw move that repeats the last one at the same time).
    void MoveBy(int dx, int dy)
    {
        relativeMotion(display, dx, dy, 0);
        flush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    void Button(int number, bool down)
    {
        button(display, unsigned(number), down ? 1 : 0, 0);
        flush(display);
    }

private:
    using Motion = int (*)(Display*, int, int, unsigned long);
    using ButtonCall = int (*)(Display*, unsigned int, int, unsigned long);
    using Call = int (*)(Display*);
    Motion relativeMotion = nullptr;
    ButtonCall button = nullptr;
    Call flush = nullptr;
    Call closeDisplay = nullptr;
    Display* display = nullptr;
};

class GameOnXServer : public apptest::DemoNewGameFixture {
protected:
    void SetUp() override
    {
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (!driver || std::strcmp(driver, "x11") != 0 || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X server (SDL_VIDEODRIVER=x11 and DISPLAY)";
        if (!x.Open())
            GTEST_SKIP() << "no X server connection with the test extension's library";
        apptest::DemoNewGameFixture::SetUp();
        setUp = true;
    }
    void TearDown() override
    {
        if (setUp)
            apptest::DemoNewGameFixture::TearDown();
    }

    void StartOnXServer()
    {
        StartDemoGame();
        if (HasFatalFailure())
            return;
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
        ASSERT_NE(GetSDLWindow(g_hMainWindow), nullptr);
        ui = game->ui;
        ASSERT_NE(ui, nullptr);
        ASSERT_NE(ui->GetMainPageRoot(), nullptr);
        PumpedFrame();
    }

    // The window's messages (the X server's events) handled, then a frame.
    void PumpedFrame()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Frame();
    }

    // Frames until the condition holds (the server delivers on its own time).
    template <typename Condition>
    bool FramesUntil(Condition done, int frames = 200)
    {
        for (int i = 0; i < frames; ++i) {
            PumpedFrame();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void Click(int button)
    {
        x.Button(button, true);
        for (int i = 0; i < 5; ++i)
            PumpedFrame();
        x.Button(button, false);
        for (int i = 0; i < 5; ++i)
            PumpedFrame();
    }

    // The game's frame drawn, and the back buffer's pixel (0xRRGGBB).
    uint32_t DrawnPixel(int px, int py)
    {
        app->Render();
        IDirect3DSurface8* back = nullptr;
        if (FAILED(g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)))
            return 0xFFFFFFFFu;
        D3DSURFACE_DESC d{};
        back->GetDesc(&d);
        uint32_t pixel = 0xFFFFFFFFu;
        D3DLOCKED_RECT locked{};
        if (px >= 0 && py >= 0 && UINT(px) < d.Width && UINT(py) < d.Height &&
            SUCCEEDED(back->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            const unsigned bpp = D3D8FormatBytes(d.Format);
            pixel = D3D8ReadTexel(d.Format, static_cast<uint8_t*>(locked.pBits) + size_t(py) * locked.Pitch +
                                                size_t(px) * bpp) &
                    0xFFFFFFu;
            back->UnlockRect();
        }
        back->Release();
        return pixel;
    }

    static bool Near(uint32_t a, uint32_t b)
    {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8)
                return false;
        return true;
    }

    XTestConnection x;
    bool setUp = false;
    UI* ui = nullptr;
};

TEST_F(GameOnXServer, TheCursorFollowsTheMouse)
{
    StartOnXServer();
    if (HasFatalFailure())
        return;
    ASSERT_NE(ui->cursors.GetCurrent(), nullptr) << "the default cursor";
    app->input->SetCursorPos(400, 300);
    PumpedFrame();
    // The server may take the first motion for the pointer's entry into the
    // window: move until the game sees one.
    int start[2] = {}, now[2] = {};
    bool seen = false;
    for (int tries = 0; tries < 10 && !seen; ++tries) {
        x.MoveBy(1, 0);
        seen = FramesUntil([&] {
            app->input->GetCursorPos(now);
            return now[0] != 400;
        }, 20);
    }
    ASSERT_TRUE(seen) << "no pointer motion reached the game";
    for (int i = 0; i < 5; ++i)
        PumpedFrame();
    app->input->GetCursorPos(start);

    // Small steps, below the game's acceleration threshold: each counts as sent.
    for (int step = 0; step < 4; ++step)
        x.MoveBy(3, 2);
    const bool moved = FramesUntil([&] {
        app->input->GetCursorPos(now);
        return now[0] == start[0] + 12 && now[1] == start[1] + 8;
    });
    EXPECT_TRUE(moved) << "the game's cursor is at " << now[0] << "," << now[1] << ", from " << start[0] << ","
                       << start[1];
    EXPECT_EQ(ui->cursors.GetCurrent()->x, now[0]) << "the drawn cursor is where the mouse is";
    EXPECT_EQ(ui->cursors.GetCurrent()->y, now[1]);

    // Back the other way.
    for (int step = 0; step < 2; ++step)
        x.MoveBy(-3, -3);
    EXPECT_TRUE(FramesUntil([&] {
        app->input->GetCursorPos(now);
        return now[0] == start[0] + 6 && now[1] == start[1] + 2;
    })) << now[0] << "," << now[1];
    EXPECT_EQ(ui->cursors.GetCurrent()->x, now[0]);
    EXPECT_EQ(ui->cursors.GetCurrent()->y, now[1]);
}

TEST_F(GameOnXServer, AClickOnTheInventoryButtonOpensTheInventory)
{
    StartOnXServer();
    if (HasFatalFailure())
        return;
    TileGfx* root = ui->GetMainPageRoot();
    TileGfx* inventory = root->FindByName("invbtns-left_uic", false);
    TileGfx* bag = root->FindByName("bag1dt-right_uic", false);
    ASSERT_NE(inventory, nullptr);
    ASSERT_NE(bag, nullptr);
    ASSERT_FALSE(inventory->IsShown());

    // The cells of the first bag page (the right half shows the bags), with
    // their border's pixels.
    std::vector<Rect> cells;
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 8; ++column) {
            const std::string name = "#x" + std::to_string(column) + "_#y" + std::to_string(row) + "_#r_#2_bag_ia";
            Interactive* cell = bag->FindAnyInteractive(name.c_str());
            ASSERT_NE(cell, nullptr) << name;
            Rect box;
            ASSERT_TRUE(cell->GetBoundingRect(box)) << name;
            cells.push_back(box);
        }
    constexpr uint32_t kCellBorder = 0x5A4A34u;
    int bordersBefore = 0;
    for (const Rect& cell : cells)
        bordersBefore += Near(DrawnPixel(cell.left, cell.top), kCellBorder) ? 1 : 0;
    EXPECT_LT(bordersBefore, int(cells.size())) << "the closed inventory shows no cells";

    Interactive* button = root->FindAnyInteractive("inv_btn");
    ASSERT_NE(button, nullptr);
    Rect box;
    ASSERT_TRUE(button->GetBoundingRect(box));
    app->input->SetCursorPos((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    PumpedFrame();
    Click(1);
    EXPECT_TRUE(FramesUntil([&] { return inventory->IsShown(); })) << "the inventory opened";
    EXPECT_STREQ(button->GetState(), "lock");
    EXPECT_TRUE(bag->IsShown());

    // Every cell's border is drawn (item pictures sit inside the border).
    for (const Rect& cell : cells) {
        const uint32_t corner = DrawnPixel(cell.left, cell.top);
        EXPECT_TRUE(Near(corner, kCellBorder)) << std::hex << corner << " at " << std::dec << cell.left << ","
                                               << cell.top;
    }
}

} // namespace
