// The application object: start-up on the demo data, the log switches of
// the game types, the render-target choice and frame blending, the console
// line, screenshots and their names, loading bitmap fonts, and shutdown.
#include <gtest/gtest.h>

#include "app/Input.h"
#include "foundation/Exception.h"
#include "render/device/D3DFramework.h"
#include "platform/window/Window.h"
#include "render/device/SpriteDraw.h"
#include "render/fonts/CD3DFont.h"
#include "render/fonts/D3D8FontW.h"
#include "tests/app/AppFixture.h"
#include "tests/render/Recorder.h"
#include "ui/UI.h"

namespace {

using apptest::AppFixture;

// Pixels of the back buffer inside the rectangle that are not black.
int LitPixels(int left, int top, int right, int bottom)
{
    IDirect3DSurface8* bb = nullptr;
    if (FAILED(g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb)))
        return -1;
    D3DSURFACE_DESC d{};
    bb->GetDesc(&d);
    D3DLOCKED_RECT lr{};
    int lit = 0;
    if (SUCCEEDED(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        const unsigned bpp = D3D8FormatBytes(d.Format);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (D3D8ReadTexel(d.Format, static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + x * bpp) &
                    0xFFFFFF)
                    ++lit;
        bb->UnlockRect();
    }
    bb->Release();
    return lit;
}

using ApplicationTest = AppFixture;

TEST_F(ApplicationTest, StartsOnTheDemoDataAndRendersAFrame)
{
    Start();
    ASSERT_NE(g_hMainWindow, nullptr);
    ASSERT_NE(g_pD3DDevice, nullptr);
    RECT client{};
    GetClientRect(g_hMainWindow, &client);
    EXPECT_EQ(client.right, 1024);
    EXPECT_EQ(client.bottom, 768);
    ASSERT_NE(app->input, nullptr);
    EXPECT_TRUE(app->input->IsMouseAcquired());
    EXPECT_EQ(GetFontCountW(), 3);
    EXPECT_NE(FindFontW(u"NosferatuSBlack"), nullptr) << "the third font shares the second one's sheet";
    ASSERT_GE(GetD3DFontCount(), 1);
    EXPECT_NE(GetD3DFont(0)->texture, nullptr) << "the font table's sheet came from local\\nosferatu.tga";
    EXPECT_NE(Log().find("LOAD TIME"), std::string::npos);
    EXPECT_EQ(ErrorLog::GetFlags(), ErrorLog::kWriteFile) << "the log, never boxes";

    app->Update();
    app->Render();
    EXPECT_EQ(app->menuTarget.Get(), nullptr) << "a 1024x768 back buffer takes the menus directly";

    Stop();
    EXPECT_EQ(g_hMainWindow, nullptr);
    EXPECT_EQ(g_pD3DDevice, nullptr);
    EXPECT_EQ(GetFontCountW(), 0);
}

TEST_F(ApplicationTest, LogFilesOfTheGameTypes)
{
    const struct {
        uint8_t gametype;
        bool createLogFile;
        const char* log;         // the file the start-up's reports end in; null: none
        uint8_t flagsAfterStart; // the saved flags of the start
    } cases[] = {
        {StartConfig::kSingle, true, "log.txt", ErrorLog::kWriteFile},
        {StartConfig::kSingle, false, nullptr, 0},
        {StartConfig::kServerCoop, true, "server_log.txt", ErrorLog::kWriteFile},
        {StartConfig::kClientRemote, true, "client_log.txt", ErrorLog::kWriteFile},
        {StartConfig::kClientRemote, false, "client_log.txt", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "game type " << int(c.gametype) << ", log file " << c.createLogFile);
        std::ofstream("gfx.ini", std::ios::binary) << "CreateLogFile=" << (c.createLogFile ? 1 : 0) << "\r\n";
        ResetGfxSettingsForTesting();
        ResetD3DSettings();
        StartConfig::gametype = c.gametype;
        Start();
        // Each game type's own log only: a networked game leaves a lone
        // game's log.txt alone.
        for (const char* name : {"log.txt", "server_log.txt", "client_log.txt"})
            EXPECT_EQ(Exists(name), c.log && std::string(name) == c.log) << name;
        if (c.log) {
            EXPECT_NE(Log(c.log).find("LOAD TIME"), std::string::npos) << "the start-up's end is in " << c.log;
        }
        EXPECT_EQ(ErrorLog::GetFlags(), c.flagsAfterStart);
        Stop();
        ErrorLog::CloseLogFile();
        for (const char* name : {"log.txt", "server_log.txt", "client_log.txt"})
            std::filesystem::remove(data->path + "/" + name);
    }
}

// A networked game runs in a window, never on the full screen, of the
// player's display mode, which the HUD is laid out for; only the developers'
// test mode keeps the side-by-side layout of a server and a client in small
// windows.
TEST_F(ApplicationTest, NetworkedGamesOpenAWindowOfThePlayersDisplayMode)
{
    const struct {
        uint8_t gametype;
        const char* d3dparams; // the player's display settings
        bool testmode;
        int width, height;     // the window's client area
        int left, top;         // -1: where a single-player window goes; left -2: at the monitor's right edge
    } cases[] = {
        {StartConfig::kServerCoop, "InitialScreenWidth=800\r\nInitialScreenHeight=600\r\nStartWindowed=1\r\n",
         false, 800, 600, -1, -1},
        {StartConfig::kClientLocal, "InitialScreenWidth=1280\r\nInitialScreenHeight=1024\r\nStartWindowed=0\r\n",
         false, 1280, 1024, -1, -1},
        {StartConfig::kClientLocal, "InitialScreenWidth=800\r\nInitialScreenHeight=600\r\n", false, 800, 600, -2, -1},
        {StartConfig::kServerDM, "InitialScreenWidth=1024\r\nInitialScreenHeight=768\r\nStartWindowed=0\r\n", false,
         1024, 768, -1, -1},
        {StartConfig::kServerCoop, "InitialScreenWidth=1280\r\nInitialScreenHeight=1024\r\n", true, 400, 500, 50, 100},
        {StartConfig::kClientRemote, "InitialScreenWidth=1280\r\nInitialScreenHeight=1024\r\n", true, 400, 500, 550,
         100},
    };
    // Where a single-player game's window of that size is placed.
    auto singlePlayerPlace = [&](const char* npD3dParams) {
        std::ofstream("d3dparams.ini", std::ios::binary) << npD3dParams << "StartWindowed=1\r\n";
        ResetD3DSettings();
        StartConfig::gametype = StartConfig::kSingle;
        Start();
        RECT r{};
        GetWindowRect(g_hMainWindow, &r);
        Stop();
        return r;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "game type " << int(c.gametype) << ", test mode " << c.testmode << ", "
                                        << c.width << " x " << c.height);
        const RECT single = singlePlayerPlace(c.d3dparams);
        std::ofstream("d3dparams.ini", std::ios::binary) << c.d3dparams;
        ResetD3DSettings();
        StartConfig::gametype = c.gametype;
        StartConfig::testmode = c.testmode;
        Start();
        StartConfig::testmode = false;
        RECT r{};
        GetClientRect(g_hMainWindow, &r);
        EXPECT_EQ(r.right, c.width);
        EXPECT_EQ(r.bottom, c.height);
        EXPECT_EQ(g_ScreenWidth, uint32_t(c.width));
        EXPECT_EQ(g_ScreenHeight, uint32_t(c.height));
        EXPECT_TRUE(g_Windowed);
        GetWindowRect(g_hMainWindow, &r);
        RECT monitor{};
        GetMonitorRect(monitor, true);
        EXPECT_EQ(r.left, c.left == -1 ? single.left : c.left == -2 ? monitor.right - (r.right - r.left) : c.left);
        EXPECT_EQ(r.top, c.top == -1 ? single.top : c.top);
        Stop();
        ErrorLog::CloseLogFile();
    }
}

TEST_F(ApplicationTest, MenusOnOtherScreenSizesGoThroughTheMenuTarget)
{
    // A server in a window of 800 x 600.
    std::ofstream("d3dparams.ini", std::ios::binary) << "InitialScreenWidth=800\r\nInitialScreenHeight=600\r\n";
    ResetD3DSettings();
    StartConfig::gametype = StartConfig::kServerCoop;
    Start();
    app->Render();
    ASSERT_NE(app->menuTarget.Get(), nullptr);
    EXPECT_EQ(app->menuTarget->GetRequestedWidth(), 1024u);
    EXPECT_EQ(app->menuTarget->GetRequestedHeight(), 768u);
    EXPECT_FALSE(app->menuTarget->IsRendering()) << "stretched onto the back buffer";
    EXPECT_EQ(g_ScreenWidth, 800u);

    // Out of video memory: the menus go straight to the back buffer; any
    // other failure ends the frame with the exception.
    app->menuTarget = nullptr;
    Recorder rec;
    SetD3D8CallObserver(g_pD3DDevice, &rec);
    rec.failMethod = "CreateTexture";
    rec.failCode = D3DERR_OUTOFVIDEOMEMORY;
    EXPECT_NO_THROW(app->ChooseRenderTarget(false));
    EXPECT_EQ(app->menuTarget.Get(), nullptr);
    rec.failCode = E_OUTOFMEMORY;
    EXPECT_THROW(app->ChooseRenderTarget(false), Orvel::SystemError);
    SetD3D8CallObserver(g_pD3DDevice, nullptr);
}

TEST_F(ApplicationTest, GameFramesAreBlendedFromTheSecondFrameOn)
{
    Start();
    ASSERT_TRUE(g_D3DSettings.WantMotionBlur);
    ASSERT_GE(g_DeviceCaps.MaxSimultaneousTextures, 2u);
    Recorder rec;
    SetD3D8CallObserver(g_pD3DDevice, &rec);
    // One game frame; true when it was blended with the previous one (a
    // second texture stage in use).
    auto frame = [&]() {
        app->ChooseRenderTarget(true);
        EXPECT_EQ(BeginSceneD3D8(), S_OK);
        rec.calls.clear();
        app->PresentFrameTarget();
        EndSceneD3D8();
        for (const DeviceCall& c : rec.Only("SetTexture"))
            if (c.a == 1 && c.b == 1)
                return true;
        return false;
    };
    EXPECT_FALSE(frame()) << "the first frame has nothing to blend with";
    EXPECT_EQ(app->frameTargetIndex, 1);
    EXPECT_TRUE(frame());
    EXPECT_EQ(app->frameTargetIndex, 0);
    EXPECT_TRUE(frame());

    app->ReleaseFrameTargets(); // a level change
    EXPECT_EQ(app->frameTargetIndex, -1);
    EXPECT_FALSE(frame()) << "no frame of the old level is blended into the new one";
    EXPECT_TRUE(frame());

    // A single texture stage, or out of video memory: no blending at all.
    g_DeviceCaps.MaxSimultaneousTextures = 1;
    app->ChooseRenderTarget(true);
    EXPECT_EQ(app->frameTargetIndex, -1);
    EXPECT_EQ(app->frameTargets[0].Get(), nullptr);
    g_DeviceCaps.MaxSimultaneousTextures = 2;
    rec.failMethod = "CreateTexture";
    rec.failCode = D3DERR_OUTOFVIDEOMEMORY;
    EXPECT_NO_THROW(app->ChooseRenderTarget(true));
    EXPECT_EQ(app->frameTargetIndex, -1);
    SetD3D8CallObserver(g_pD3DDevice, nullptr);
}

TEST_F(ApplicationTest, ConsoleLineDrawsWhileTheChatLineIsOpen)
{
    Start();
    // The line is watched on an empty screen: no interface page shows.
    app->game->ui->ActivateComponent("noui");
    app->Render();
    EXPECT_EQ(LitPixels(0, 130, 200, 170), 0);
    app->game->textEntryMode = 1;
    std::strcpy(app->game->chatLine, "hello");
    app->Render();
    EXPECT_NE(g_ConsoleFont, nullptr);
    EXPECT_GT(LitPixels(0, 130, 200, 170), 20) << "\"> hello\" at (5, 140)";
}

TEST_F(ApplicationTest, ScreenshotsTakeTheLowestFreeNumbers)
{
    Start();
    std::ofstream("Tarrowmere_screenshot_0001.bmp") << "taken";
    std::ofstream("Tarrowmere_screenshot_0003.bmp") << "taken";
    g_ScreenshotCounter = 0;
    g_ScreenshotRequested = true;
    app->Render();
    EXPECT_FALSE(g_ScreenshotRequested);
    EXPECT_TRUE(Exists("Tarrowmere_screenshot_0002.bmp"));
    app->TakeScreenshot();
    EXPECT_TRUE(Exists("Tarrowmere_screenshot_0004.bmp")) << "the counter keeps rising";
    EXPECT_EQ(apptest::ReadText(data->path + "/Tarrowmere_screenshot_0003.bmp"), "taken");
    const std::string bmp = apptest::ReadText(data->path + "/Tarrowmere_screenshot_0002.bmp");
    ASSERT_GT(bmp.size(), 26u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(uint8_t(bmp[28]), 24u) << "colours only: the frame's alpha is the tint's weight, not transparency";

    // 999 names in a row taken: no picture, and the log says why.
    for (unsigned n = 5001; n <= 5999; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "Tarrowmere_screenshot_%04u.bmp", n);
        std::ofstream{name};
    }
    g_ScreenshotCounter = 5000;
    app->TakeScreenshot();
    EXPECT_FALSE(Exists("Tarrowmere_screenshot_6000.bmp"));
    const std::string log = Log();
    const size_t error = log.find("Error generating filename for screenshot!");
    ASSERT_NE(error, std::string::npos);
    EXPECT_NE(log.find("Making screenshot", error), std::string::npos);
}

TEST_F(ApplicationTest, LoadFontWKeepsTheFirstFontOfAFace)
{
    Start();
    D3D8FontW* first = FindFontW(u"Nosferatu");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Application::LoadFontW("local\\fnt\\nosferatu.bfi", "local\\fnt\\nosferatu.bmp"));
    EXPECT_EQ(GetFontCountW(), 3);
    EXPECT_EQ(FindFontW(u"Nosferatu"), first);
    EXPECT_FALSE(Application::LoadFontW("local\\fnt\\missing.bfi", "local\\fnt\\nosferatu.bmp"));
    EXPECT_EQ(GetFontCountW(), 3);
    std::ofstream("broken.bfi", std::ios::binary) << "\xFF\xFE" << std::string(40, '\0');
    EXPECT_FALSE(Application::LoadFontW("broken.bfi", "local\\fnt\\nosferatu.bmp")) << "too short to be a font";
    std::filesystem::remove("broken.bfi");
    EXPECT_EQ(GetFontCountW(), 3);
}

} // namespace
