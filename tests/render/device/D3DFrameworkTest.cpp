// The running framework on the software device: start-up state, lost
// devices and reset, resizing, pause, full-screen switching, scenes, the
// background buffer, the dynamic buffers and the gamma ramp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/render/FakeD3D.h"
#include "tests/common/TempFolder.h"
#include "tests/render/Recorder.h"
#include "foundation/Exception.h"

using namespace faked3d;

namespace {

// Runs the framework on a real window and a software device, and checks that states, buffers,
// scenes and gamma stay right through resets, resizing, pauses and full-screen switches. A test
// first changes g_D3DSettings, then calls Start for a 320 x 240 window and a device, then Observe
// if it wants device calls counted or made to fail. Calls made before Observe are not recorded, so
// the start-up's own calls stay out of the counts. Results are read from the framework's globals,
// from the device itself or from the Recorder. The WindowPlace and GammaRamp tests check plain
// calculations and need no device.
class RunningFramework : public FrameworkTest {
protected:
    // A failed ASSERT in here returns from Start and not from the test that called it. The
    // messages of the new window are handled at the end, so they can't cause a reset or a present
    // in the middle of a test.
    void Start()
    {
        window = MakeWindow(320, 240);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(InitD3DFramework(window), S_OK);
        ASSERT_NE(g_pD3DDevice, nullptr);
        PumpMessages();
    }
    // Asks the device and not g_RenderStateCache, so a state that was cached but not sent shows up
    // as a difference.
    DWORD State(D3DRENDERSTATETYPE s)
    {
        DWORD v = 0;
        g_pD3DDevice->GetRenderState(s, &v);
        return v;
    }
    // Needs the device that Start makes, and watches that device alone; after the framework
    // re-creates it, the recorder hears nothing until it is attached again.
    void Observe() { SetD3D8CallObserver(g_pD3DDevice, &rec); }
    // The device is handed a pointer to it, so it belongs to the fixture, where it outlives the
    // test body and TearDown.
    Recorder rec;
};

TEST_F(RunningFramework, StartUpLeavesTheDefaultDeviceState)
{
    // The high byte is the state's number and the low byte its value: 0x89 is 137, D3DRS_LIGHTING,
    // and 0x01 turns it on. The stage override below is packed alike, with 0x11 for
    // D3DTSS_MINFILTER and 0x02 for linear. Both must be added before Start, which applies them.
    g_D3DSettings.RenderStateOverrides.Append(0x8901); // D3DRS_LIGHTING = 1
    g_D3DSettings.TextureStageOverrides.Append(0x1102); // D3DTSS_MINFILTER = linear
    Start();
    EXPECT_TRUE(g_Windowed);
    EXPECT_TRUE(g_DeviceReady);
    EXPECT_TRUE(g_WindowActive);
    EXPECT_EQ(g_ScreenWidth, 320u);
    EXPECT_EQ(g_ScreenHeight, 240u);
    EXPECT_EQ(g_DeviceStatePhase, 1);
    EXPECT_EQ(State(D3DRS_ALPHATESTENABLE), 1u);
    EXPECT_EQ(State(D3DRS_ALPHAFUNC), DWORD(D3DCMP_GREATER));
    EXPECT_EQ(State(D3DRS_ZFUNC), DWORD(D3DCMP_ALWAYS));
    EXPECT_EQ(State(D3DRS_LASTPIXEL), 0u);
    EXPECT_EQ(State(D3DRS_LIGHTING), 1u) << "the override comes after the defaults";
    DWORD v = 0;
    g_pD3DDevice->GetTextureStageState(0, D3DTSS_MINFILTER, &v);
    EXPECT_EQ(v, DWORD(D3DTEXF_LINEAR));
    g_pD3DDevice->GetTextureStageState(0, D3DTSS_ALPHAOP, &v);
    EXPECT_EQ(v, DWORD(D3DTOP_SELECTARG1)) << "the cache's alpha operation after the direct MODULATE";
    g_pD3DDevice->GetVertexShader(&v);
    // In Direct3D 8 the vertex shader handle can hold a vertex format code. 0x142 is D3DFVF_XYZ
    // (0x002), D3DFVF_DIFFUSE (0x040) and D3DFVF_TEX1 (0x100).
    EXPECT_EQ(v, 0x142u);
    EXPECT_EQ(g_DynamicVB.capacity, 65535u);
    EXPECT_NE(g_pQuadIndexBuffer, nullptr);
    RECT monitor;
    GetMonitorRect(monitor, true);
    EXPECT_GT(monitor.right, monitor.left);
}

TEST_F(RunningFramework, LostDeviceSkipsFramesThenResets)
{
    Start();
    Observe();
    LoseD3D8Device(g_pD3DDevice);
    // While the device is lost a clear reports failure and leaves the recovery to
    // PresentBackBuffer.
    EXPECT_EQ(ClearBackBuffer(0x102030), E_FAIL);
    PresentBackBuffer(); // device not reset yet: this one resets it
    EXPECT_EQ(rec.Count("Reset"), 1);
    EXPECT_EQ(rec.Count("Present"), 1);
    EXPECT_EQ(ClearBackBuffer(0x102030), D3D_OK);
    EXPECT_EQ(g_DynamicVB.capacity, 65535u) << "buffers are re-created";
    // Direct3D 8 refuses a reset while default-pool resources exist, so they are released and made
    // anew. A count above 2 would mean an old one was left behind.
    EXPECT_EQ(D3D8DefaultPoolResourceCount(g_pD3DDevice), 2u);
}

TEST_F(RunningFramework, ResetKeepsCachedStatesOnTheDevice)
{
    Start();
    // One hexadecimal digit for each factor: the low 5 is D3DBLEND_SRCALPHA as the source, the
    // high 6 is D3DBLEND_INVSRCALPHA. The next call is packed in a similar way, with the write
    // mask 7 in the low digit and D3DBLENDOP_MAX, 5, in the high one.
    SetBackBufferABState(0x65);
    SetBackBufferWriteAndBlendOpState(0x57); // RGB, MAX
    SetZBufferWriteState(FALSE);
    // A reset returns the device to Direct3D's default states, so the values read below can only
    // be there because the framework sent its cached ones again.
    ASSERT_EQ(ResetD3DDevice(), S_OK);
    EXPECT_EQ(State(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(State(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(State(D3DRS_COLORWRITEENABLE), 7u);
    EXPECT_EQ(State(D3DRS_BLENDOP), DWORD(D3DBLENDOP_MAX));
    EXPECT_EQ(State(D3DRS_ZWRITEENABLE), 0u);
    EXPECT_EQ(State(D3DRS_ZFUNC), DWORD(D3DCMP_ALWAYS));
    // Cache and device must agree; if they differed, a later request for the cached value could be
    // skipped as already set.
    EXPECT_EQ(g_RenderStateCache.zFunc, D3DCMP_ALWAYS);
}

TEST_F(RunningFramework, ResizingResetsAndMovingDoesNot)
{
    Start();
    Observe();
    RECT wr;
    GetWindowRect(window, &wr);
    SetWindowPos(window, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    PumpMessages();
    // Sent by hand to stand for the end of a drag. The size has not changed, so it must not lead
    // to a reset.
    SendMessageA(window, WM_EXITSIZEMOVE, 0, 0);
    EXPECT_EQ(rec.Count("Reset"), 0);
    // The frame keeps its thickness, so growing the outer rectangle by 100 and 50 grows the client
    // area by the same amount: 320 x 240 becomes 420 x 290.
    SetWindowPos(window, nullptr, 0, 0, wr.right - wr.left + 100, wr.bottom - wr.top + 50, SWP_NOMOVE);
    PumpMessages();
    EXPECT_EQ(rec.Count("Reset"), 1);
    EXPECT_EQ(g_ScreenWidth, 420u);
    EXPECT_EQ(g_ScreenHeight, 290u);
    EXPECT_TRUE(g_WindowActive);
}

TEST_F(RunningFramework, SizingTheClientAreaForANewModeKeepsTheWindowOnTheMonitor)
{
    Start();
    Observe();
    RECT monitor{};
    GetMonitorRect(monitor, true);
    // Makes sure a 640-pixel client area with its frame fits on the monitor; on a smaller one the
    // checks on the right edge would mean nothing.
    ASSERT_GT(monitor.right - monitor.left, 700);
    // Near the monitor's bottom-right corner, a larger window moves back
    // onto it; the framework takes the new rectangles, and the window's own
    // size message that follows finds nothing to reset.
    SetWindowPos(window, nullptr, monitor.right - 400, monitor.bottom - 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    PumpMessages();
    // The window's left edge is 400 pixels from the monitor's right edge, so a client area 640
    // wide would stick out unless the window is moved as well.
    ASSERT_TRUE(SizeWindowClient(640, 480));
    RECT client{}, outer{};
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 480);
    // Checked before the messages are pumped: SizeWindowClient itself has to bring the framework's
    // rectangles up to date, so that the size message finds them equal.
    EXPECT_EQ(g_ClientRect.right - g_ClientRect.left, 640);
    EXPECT_EQ(g_WindowRect.right, outer.right);
    EXPECT_LE(outer.right, monitor.right);
    EXPECT_LE(outer.bottom, monitor.bottom);
    PumpMessages();
    EXPECT_EQ(rec.Count("Reset"), 0);
    // The back buffer follows the reset the caller asks for.
    SetPresentParamsForMode(true, g_Adapters[g_CurrentAdapter], g_Adapters[g_CurrentAdapter].devices[0].modes[0]);
    // For a windowed device the parameters take their size from g_ClientRect, so the back buffer
    // becomes 640 x 480 whatever size modes[0] has.
    ASSERT_EQ(ResetD3DDevice(), S_OK);
    EXPECT_EQ(g_ScreenWidth, 640u);
    EXPECT_EQ(g_ScreenHeight, 480u);
    // A smaller window stays where it is.
    ASSERT_TRUE(SizeWindowClient(320, 240));
    RECT smaller{};
    GetWindowRect(window, &smaller);
    // Shrinking can't push the window off the monitor, so there is no reason to move its corner.
    EXPECT_EQ(smaller.left, outer.left);
    EXPECT_EQ(smaller.top, outer.top);
    // In full screen the window is not the back buffer's measure.
    g_Windowed = FALSE;
    // Just the flag is changed, with no real switch; it is enough to make the function refuse.
    EXPECT_FALSE(SizeWindowClient(800, 600));
    g_Windowed = TRUE;
}

TEST_F(RunningFramework, FailedResizeIsFatal)
{
    Start();
    Observe();
    // Makes the device's Reset fail from here on, so the resize below can't be carried out.
    rec.failMethod = "Reset";
    RECT wr;
    GetWindowRect(window, &wr);
    SetWindowPos(window, nullptr, 0, 0, wr.right - wr.left + 10, wr.bottom - wr.top, SWP_NOMOVE);
    PumpMessages();
    // The recorded code is the resize's own and not the one the failed Reset returned.
    EXPECT_EQ(FatalCodes(), std::vector<HRESULT>{D3DAPPERR_RESIZEFAILED});
}

// A window larger than the device makes ends the start as before, and the
// log and the terminal name the setting (and its file) whose size was
// refused, before the first Gfx error (and its box).
TEST_F(RunningFramework, AScreenSizeTheDeviceRefusesIsNamedWithItsSettingAndFile)
{
    testkit::TempFolder folder("tm_d3dsize_", true);
    const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
    // Copied, because the pointer from getenv may no longer hold the old text once setenv has run.
    const std::string oldDocuments = documents ? documents : "";
    setenv("XDG_DOCUMENTS_DIR", (folder.path + "/documents").c_str(), 1); // without a copy of the file
    const std::string file = std::filesystem::current_path().string() + "/d3dparams.ini";
    // 320 and 240 can be made and 9000 can't, so a case names just the side at fault; when both
    // are, they are joined by "and".
    const struct {
        int width, height;
        std::string refused;
    } cases[] = {
        {9000, 240, "InitialScreenWidth=9000 in " + file},
        {320, 9000, "InitialScreenHeight=9000 in " + file},
        {9000, 9000, "InitialScreenWidth=9000 in " + file + " and InitialScreenHeight=9000 in " + file},
    };
    for (const auto& c : cases) {
        const std::string settings =
            "InitialScreenWidth=" + std::to_string(c.width) + "\r\nInitialScreenHeight=" + std::to_string(c.height) + "\r\n";
        ASSERT_TRUE(testkit::WriteFileBytes("d3dparams.ini", settings));
        // Settings go back to their defaults before the file is read, so nothing from the previous
        // case can stand in for a value the file should supply.
        ResetD3DSettings();
        ASSERT_TRUE(ApplyD3DParams());
        ErrorLog::SetLogFile("log.txt");
        ErrorLog::SetFlags(ErrorLog::kWriteFile);
        // Cleared for each case, so that the count of 1 below belongs to this start alone.
        FatalCodes().clear();
        // Start can't be used here: its window has a fixed size and its ASSERTs expect the
        // framework to come up.
        window = MakeWindow(c.width, c.height);
        testing::internal::CaptureStderr();
        EXPECT_NE(InitD3DFramework(window), S_OK);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(FatalCodes().size(), 1u) << "the start still ends";
        // The log is closed before it is read back, so that all its lines are in the file.
        ErrorLog::SetFlags(0);
        ErrorLog::CloseLogFile();
        const std::vector<uint8_t> log = testkit::ReadFileBytes("log.txt");
        const std::string text(log.begin(), log.end());
        const std::string line = "ERROR: The display device cannot make a screen of " + std::to_string(c.width) +
                                 " x " + std::to_string(c.height) + " pixels: it refused " + c.refused + "\r\n";
        EXPECT_NE(text.find(line), std::string::npos) << text;
        // The order matters to someone reading the log: the line that names the setting has to
        // come before the general error it explains.
        EXPECT_LT(text.find(line), text.find("Generic application error")) << text;
        // The log ends its lines with \r\n and the terminal with \n alone, so the last two
        // characters are exchanged before the comparison.
        EXPECT_NE(said.find(line.substr(0, line.size() - 2) + "\n"), std::string::npos) << said;
        DestroyWindow(window);
        // Cleared because the window is already destroyed and the fixture's member must not go on
        // naming it.
        window = nullptr;
        PumpMessages();
        // A failed start can leave global state behind, and the next case must begin as a fresh
        // start does.
        ResetD3DFrameworkStateForTesting();
    }
    // A variable that was missing is removed again and not set to an empty text, since code that
    // reads it can tell the two apart.
    if (documents)
        setenv("XDG_DOCUMENTS_DIR", oldDocuments.c_str(), 1);
    else
        unsetenv("XDG_DOCUMENTS_DIR");
}

TEST_F(RunningFramework, NestedPausesAndMessages)
{
    Start();
    PauseD3DFramework(true);
    PauseD3DFramework(true);
    // Pauses are counted: after two pauses and one resume, one is still in force and the window
    // stays inactive.
    PauseD3DFramework(false);
    EXPECT_FALSE(g_WindowActive);
    PauseD3DFramework(false);
    EXPECT_TRUE(g_WindowActive);
    SendMessageA(window, WM_ENTERMENULOOP, 0, 0);
    EXPECT_FALSE(g_WindowActive);
    SendMessageA(window, WM_EXITMENULOOP, 0, 0);
    EXPECT_TRUE(g_WindowActive);
    MINMAXINFO mmi{};
    SendMessageA(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    EXPECT_EQ(mmi.ptMinTrackSize.x, 100);
    // The answer 1 grants the request to suspend.
    EXPECT_EQ(SendMessageA(window, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), 1);
    EXPECT_EQ(SendMessageA(window, WM_NCHITTEST, 0, 0), HTCLIENT) << "windowed: the default answer";
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(g_pD3DDevice, nullptr);
    EXPECT_FALSE(IsWindow(window));
    MSG m;
    bool quit = false;
    // WM_QUIT belongs to the thread and not to a window, hence the null window here. The whole
    // queue is emptied, so no quit message is left for a later test.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        quit |= m.message == WM_QUIT;
    EXPECT_TRUE(quit);
}

TEST_F(RunningFramework, PaintPresentsOnlyWhileInactive)
{
    Start();
    Observe();
    SendMessageA(window, WM_PAINT, 0, 0);
    EXPECT_EQ(rec.Count("Present"), 0);
    // A paused framework draws no frames of its own, so WM_PAINT has to present the last picture;
    // while it is active, the frame loop does that.
    PauseD3DFramework(true);
    SendMessageA(window, WM_PAINT, 0, 0);
    EXPECT_EQ(rec.Count("Present"), 1);
    PauseD3DFramework(false);
}

TEST_F(RunningFramework, ScenesAreBracketedOnce)
{
    Start();
    Observe();
    EXPECT_EQ(BeginSceneD3D8(), S_OK);
    // The second call reports success without reaching the device, because g_SceneOpen already
    // says that a scene is open. EndSceneD3D8 is the mirror image.
    EXPECT_EQ(BeginSceneD3D8(), S_OK);
    EXPECT_EQ(rec.Count("BeginScene"), 1);
    EXPECT_EQ(EndSceneD3D8(), S_OK);
    EXPECT_EQ(EndSceneD3D8(), S_OK);
    EXPECT_EQ(rec.Count("EndScene"), 1);
    PauseD3DFramework(true);
    EXPECT_EQ(BeginSceneD3D8(), E_FAIL);
    PauseD3DFramework(false);
}

TEST_F(RunningFramework, AResetInsideASceneEndsItAndDrawingGoesOn)
{
    Start();
    Observe();
    ASSERT_EQ(BeginSceneD3D8(), S_OK);
    ASSERT_EQ(ResetD3DDevice(), S_OK);
    // If the flag stayed set, the next BeginSceneD3D8 would return S_OK without calling the
    // device, and drawing would go on outside any scene.
    EXPECT_FALSE(g_SceneOpen);
    // The next frame begins a scene on the device again and can end it.
    ASSERT_EQ(BeginSceneD3D8(), S_OK);
    // One BeginScene before the reset and one after it.
    EXPECT_EQ(rec.Count("BeginScene"), 2);
    EXPECT_TRUE(g_SceneOpen);
    EXPECT_EQ(EndSceneD3D8(), S_OK);
    EXPECT_FALSE(g_SceneOpen);
    PresentBackBuffer();
    EXPECT_EQ(rec.Count("Present"), 1);
}

TEST_F(RunningFramework, ClearUsesTheGlobalAlpha)
{
    // Direct3D lets a back buffer be locked only if it was created lockable, so this has to be set
    // before Start.
    g_D3DSettings.LockableBackBuffer = true;
    Start();
    g_GlobalAlpha = 0x40;
    ASSERT_EQ(ClearBackBuffer(0x112233), D3D_OK);
    IDirect3DSurface8* bb = nullptr;
    g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The global alpha 0x40 becomes the top byte above the colour 0x112233.
    EXPECT_EQ(*static_cast<DWORD*>(lr.pBits), 0x40112233u);
    bb->UnlockRect();
    // GetBackBuffer added a reference, which must be given back or the surface would outlive its
    // use here and stand in the way of a reset.
    bb->Release();
}

TEST_F(RunningFramework, BackgroundScrollMovesThePicture)
{
    g_D3DSettings.UseBackgroundBuffer = true;
    g_D3DSettings.LockableBackBuffer = true;
    Start();
    ASSERT_NE(g_pBackgroundBuffer, nullptr);
    IDirect3DSurface8* bb = nullptr;
    g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb);
    // The pattern gives each pixel its own value, x from bit 8 upward and y in the low byte, which
    // is wide enough for 0 to 239. A pixel read back therefore tells where it came from. Rows are
    // stepped by Pitch, which may be larger than 320 x 4 bytes.
    auto fill = [&](bool pattern) {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), D3D_OK);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                    pattern ? DWORD(0xFF000000 | x << 8 | y) : 0xFFFFFFFFu;
        bb->UnlockRect();
    };
    fill(true);
    ASSERT_EQ(BeginSceneD3D8(), S_OK);
    SaveBackBufferToBackground();
    EXPECT_TRUE(g_SceneOpen) << "the scene is open again";
    // Painted white after the save, so pixels the restore did not touch can be told from those it
    // copied.
    fill(false);
    RestoreBackgroundScrolled(10, 0);
    EndSceneD3D8();
    D3DLOCKED_RECT lr;
    ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto at = [&](int x, int y) { return reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x]; };
    EXPECT_EQ(at(9, 5), 0xFFFFFFFFu) << "the leftmost 10 columns keep what they held";
    EXPECT_EQ(at(10, 5), DWORD(0xFF000000 | 0 << 8 | 5));
    // With a shift of 10, column x shows the saved column x - 10, so column 319 holds what 309
    // held.
    EXPECT_EQ(at(319, 7), DWORD(0xFF000000 | 309 << 8 | 7));
    bb->UnlockRect();
    bb->Release();
}

TEST_F(RunningFramework, BackgroundBufferFailureSwitchesItOff)
{
    g_D3DSettings.UseBackgroundBuffer = true;
    Start();
    Observe();
    // Nothing has failed yet: the start made its background buffer before the recorder was told to
    // refuse render targets. The reset has to make the buffer again and meets the failure then.
    rec.failMethod = "CreateRenderTarget";
    rec.failCode = D3DERR_OUTOFVIDEOMEMORY;
    EXPECT_EQ(ResetD3DDevice(), D3DERR_OUTOFVIDEOMEMORY);
    // Switching the setting off lets later resets do without the buffer, as the last line of the
    // test shows.
    EXPECT_FALSE(g_D3DSettings.UseBackgroundBuffer);
    EXPECT_NE(LastMessageBoxForTesting().text.find("Can't create background buffer."), std::string::npos);
    rec.failMethod.clear();
    EXPECT_EQ(ResetD3DDevice(), S_OK);
}

TEST_F(RunningFramework, FullScreenSwitching)
{
    // A mode list of our own: a real display offers whatever modes it has.
    Fake().adapters = {FakeAdapter{}};
    // Two sizes, with the start size set to the first, so the switch has to pick 640 x 480 and not
    // the window's 320 x 240.
    Fake().adapters[0].modes = {{640, 480, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}};
    g_D3DSettings.InitialScreenWidth = 640;
    g_D3DSettings.InitialScreenHeight = 480;
    Start();
    ASSERT_EQ(ToggleFullscreen(), S_OK);
    EXPECT_FALSE(g_Windowed);
    EXPECT_EQ(g_ScreenWidth, 640u);
    // The whole style is compared, so a caption or sizing frame left over from the window would be
    // noticed.
    EXPECT_EQ(DWORD(GetWindowLongA(window, GWL_STYLE)), WS_POPUP | WS_VISIBLE | WS_SYSMENU);
    // Full screen: no moving, sizing, system menu or cursor.
    EXPECT_EQ(SendMessageA(window, WM_SYSCOMMAND, SC_KEYMENU, 0), 1);
    // Windows uses the low four bits of this parameter itself, so SC_MOVE has to be recognised
    // with the 2 added to it.
    EXPECT_EQ(SendMessageA(window, WM_SYSCOMMAND, SC_MOVE | 2, 0), 1);
    // For this message 1 is HTCLIENT: the whole screen counts as client area, with no border to
    // grab. For the other three messages 1 says that the message has been dealt with.
    EXPECT_EQ(SendMessageA(window, WM_NCHITTEST, 0, 0), 1);
    EXPECT_EQ(SendMessageA(window, WM_SETCURSOR, 0, 0), 1);
    ASSERT_EQ(ToggleFullscreen(), S_OK);
    EXPECT_EQ(SendMessageA(window, WM_SETCURSOR, 0, 0), 0) << "windowed: the default answer";
    EXPECT_TRUE(g_Windowed);
    // Back in the window the size is that of its client area again, not the 640 of the mode just
    // left.
    EXPECT_EQ(g_ScreenWidth, 320u);
    EXPECT_TRUE(GetWindowLongA(window, GWL_STYLE) & WS_CAPTION);

    // A refused mode: going full screen fails and leaves the window inactive...
    Observe();
    // The failure stays in force for both switches that follow.
    rec.failMethod = "Reset";
    EXPECT_EQ(ToggleFullscreen(), E_FAIL);
    EXPECT_FALSE(g_WindowActive);
    // ...and going back on such a failure re-creates the device windowed:
    // the recorder watches the old device only, so the new one is not heard.
    EXPECT_EQ(ToggleFullscreen(), S_OK);
    EXPECT_TRUE(g_Windowed);
    EXPECT_TRUE(g_WindowActive);
    ASSERT_NE(g_pD3DDevice, nullptr);
    // Emptied first, so that the scene calls below would be the only entries if this were still
    // the watched device.
    rec.calls.clear();
    EXPECT_EQ(g_pD3DDevice->BeginScene(), S_OK);
    EXPECT_EQ(g_pD3DDevice->EndScene(), S_OK);
    EXPECT_EQ(rec.Count("BeginScene"), 0) << "a new device";
    EXPECT_TRUE(FatalCodes().empty());
}

TEST_F(RunningFramework, MonitorRectNeedsDirect3D)
{
    // Start is not called, so there is no Direct3D object to ask for a monitor.
    RECT r;
    EXPECT_THROW(GetMonitorRect(r, true), Orvel::InternalError);
}

TEST_F(RunningFramework, AWindowAsLargeAsTheMonitorShowsAllOfItsPicture)
{
    MONITORINFO info{};
    // Windows reads the structure's size to learn which version it was given, so it must be set
    // before the call.
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromDisplayIndex(0), &info));
    const RECT m = info.rcMonitor;
    window = MakeWindow(int(m.right - m.left), int(m.bottom - m.top));
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(InitD3DFramework(window), S_OK);
    // The window's messages come to an end: a mouse move must not lead to
    // another one (the pointer is not moved by the device's cursor).
    MSG msg;
    int handled = 0;
    // The limit turns an endless stream of messages into a failed check instead of a test that
    // hangs.
    while (handled < 10000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message != WM_QUIT)
            DispatchMessageA(&msg);
        ++handled;
    }
    EXPECT_LT(handled, 10000) << "the messages never ended";
    // The client area covers the monitor; the caption lies above it.
    POINT corner{0, 0};
    ClientToScreen(window, &corner);
    EXPECT_EQ(corner.x, m.left);
    EXPECT_EQ(corner.y, m.top);
    EXPECT_EQ(g_ScreenWidth, UINT(m.right - m.left));
    EXPECT_EQ(g_ScreenHeight, UINT(m.bottom - m.top));
}

TEST(WindowPlace, AWindowKeepsItsPictureOnTheMonitor)
{
    // A frame of 4 pixels on each side and a 24-pixel caption above.
    const RECT frame{4, 28, 4, 4};
    const struct {
        const char* name;
        RECT monitor;
        // The outer size with the frame included: 1032 x 800 holds a picture of 1024 x 768.
        LONG width, height;
        POINT at;
    } cases[] = {
        {"fits: the corner", {0, 0, 1280, 1024}, 1032, 800, {0, 0}},
        {"fits exactly", {0, 0, 1032, 800}, 1032, 800, {0, 0}},
        {"as large as the monitor: the frame goes off", {0, 0, 1280, 1024}, 1288, 1056, {-4, -28}},
        {"a little too large", {0, 0, 1030, 790}, 1032, 800, {-2, -10}},
        {"larger still: the picture's corner stays", {0, 0, 800, 600}, 1032, 800, {-4, -28}},
        {"a second monitor", {1280, 0, 2304, 768}, 1032, 800, {1276, -28}},
        {"no monitor read", {0, 0, 0, 0}, 1032, 800, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // On each axis the window moves left or up by what it overhangs, but by no more than the
        // frame on that side. On a monitor of 1030 x 790 a window of 1032 x 800 overhangs by 2 and
        // 10, giving -2, -10. On 800 x 600 it overhangs by 232 and 200, held at 4 and 28. An empty
        // monitor rectangle is left out of this and gives 0, 0.
        const POINT at = WindowPlaceInside(c.monitor, frame, c.width, c.height);
        EXPECT_EQ(at.x, c.at.x);
        EXPECT_EQ(at.y, c.at.y);
    }
}

// ---------------------------------------------------------------------------
// Buffers and gamma

TEST_F(RunningFramework, BufferSizesAndTheQuadIndexPattern)
{
    Start();
    Observe();
    // 32767 lines of two vertices need 65534, which the 65535 of the start-up buffer already
    // covers.
    AdjustVertexBufferSize(65534); // a line batch: no re-creation
    EXPECT_EQ(rec.Count("CreateVertexBuffer"), 0);
    AdjustVertexBufferSize(70000);
    EXPECT_EQ(rec.Count("CreateVertexBuffer"), 1);
    EXPECT_EQ(g_DynamicVB.capacity, 70000u);

    EXPECT_EQ(GetBatchVertexCount(), 70000u);
    // 10 vertices are left in the buffer, and the answer is raised to 32.
    g_DynamicVB.startVertex = 69990;
    EXPECT_EQ(GetBatchVertexCount(), 32u) << "at least 32";
    // Once this is set it decides the count: 100 is returned although just 10 vertices remain.
    g_D3DSettings.VertexBufferFlushNumVertices = 100;
    EXPECT_EQ(GetBatchVertexCount(), 100u);

    // The position was 69990, so this request does not fit behind it. The lock starts again at
    // vertex 0 and discards the old contents, which lets the driver hand out fresh memory while
    // earlier draws still read the old.
    ASSERT_NE(LockVB(100000), nullptr);
    EXPECT_EQ(g_DynamicVB.lockedCount, 70000u) << "limited to the capacity";
    EXPECT_EQ(g_DynamicVB.startVertex, 0u);
    EXPECT_EQ(rec.calls.back(), (DeviceCall{"Lock", 0, D3DLOCK_DISCARD}));
    EXPECT_EQ(UnlockVB(), D3D_OK);
    rec.failMethod = "Lock";
    EXPECT_EQ(LockVB(10), nullptr);
    // A failed lock must not leave the previous count behind, or it would look as if vertices were
    // still locked.
    EXPECT_EQ(g_DynamicVB.lockedCount, 0u);
    rec.failMethod.clear();

    BYTE* data = nullptr;
    ASSERT_EQ(g_pQuadIndexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    const uint16_t* idx = reinterpret_cast<const uint16_t*>(data);
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + 6), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    // A quad takes four vertices and six indices. The 65536 vertices a 16-bit index can reach make
    // 16384 quads and 98304 indices, so the last quad starts at vertex 65532.
    EXPECT_EQ(std::vector<uint16_t>(idx + 98298, idx + 98304),
              (std::vector<uint16_t>{65532, 65533, 65534, 65534, 65533, 65535}));
    g_pQuadIndexBuffer->Unlock();

    // Failed creation leaves no buffer.
    rec.failMethod = "CreateVertexBuffer";
    AdjustVertexBufferSize(80000);
    // The old buffer is gone before the new one is made, so a failure leaves a capacity of 0 and
    // LockVB has nothing to lock.
    EXPECT_EQ(g_DynamicVB.capacity, 0u);
    EXPECT_EQ(LockVB(4), nullptr);
}

TEST_F(RunningFramework, StreamSourceCacheAndTheTwoTextureBuffer)
{
    Start();
    Observe();
    SetStreamSource(24, g_DynamicVB.buffer);
    SetStreamSource(32, g_DynamicVB.buffer);
    // The buffer alone decides whether the call is sent, so a change of stride on the same buffer
    // does not reach the device.
    EXPECT_EQ(rec.Count("SetStreamSource"), 1) << "the stride is not compared";
    rec.failMethod = "SetStreamSource";
    SetStreamSource(24, nullptr);
    EXPECT_EQ(g_pCachedStreamSource, nullptr);
    rec.failMethod.clear();

    MultitexVertex* v = LockMultitexQuadBuffer();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(g_MultitexQuadBufferSize, 128u);
    // While the buffer is locked it can't be locked again, set as the stream or released; the next
    // checks go through these refusals, and the unlock lifts them.
    EXPECT_EQ(LockMultitexQuadBuffer(), nullptr) << "already locked";
    EXPECT_EQ(SetMultitexQuadStream(), E_FAIL);
    EXPECT_FALSE(ReleaseMultitexQuadBuffer());
    EXPECT_EQ(UnlockMultitexQuadBuffer(), D3D_OK);
    EXPECT_EQ(UnlockMultitexQuadBuffer(), E_FAIL);
    EXPECT_EQ(SetMultitexQuadStream(), S_OK);
    EXPECT_EQ(g_pCachedStreamSource, g_pMultitexQuadBuffer);
    EXPECT_TRUE(ReleaseMultitexQuadBuffer());
    EXPECT_EQ(g_MultitexQuadBufferSize, 0u);
    // The cache has to forget a released buffer. A new one could be created at the same address,
    // and setting it would be skipped as already done.
    EXPECT_EQ(g_pCachedStreamSource, nullptr);
}

TEST(GammaRamp, Formula)
{
    GammaSettings s;
    D3DGAMMARAMP r;
    BuildGammaRamp(s, r);
    // Neutral settings give a straight line. 257 spreads the 256 levels over the 16-bit range, as
    // 255 x 257 is 65535.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(r.red[i], i * 257);
        ASSERT_EQ(r.blue[i], i * 257);
    }
    // Index 0 is red, 1 green and 2 blue, and each channel gets a different setting, so a mix-up
    // between channels would show. Red 100 doubles to 200, and 200 becomes 400, which is held at
    // 255. Green 5 less 10 is held at 0, and 110 becomes 100.
    s.contrast[0] = 30; // doubles every red level before clamping
    s.brightness[1] = -10;
    s.gamma[2] = 2.0;
    BuildGammaRamp(s, r);
    EXPECT_EQ(r.red[100], 200 * 257);
    EXPECT_EQ(r.red[200], 65535);
    EXPECT_EQ(r.green[5], 0);
    EXPECT_EQ(r.green[110], 100 * 257);
    EXPECT_EQ(r.blue[255], 65535);
    // An exponent of 2 on 128/255 gives a level of about 64.25, and the ramp entry is 16512. The
    // fraction is kept until the end; rounding the level to 64 first would give 16448.
    EXPECT_EQ(r.blue[128], WORD(255.0 * (128.0 / 255) * (128.0 / 255) * 65535.0 / 255.0));
}

TEST_F(RunningFramework, GammaIsAppliedAgainAfterReset)
{
    Start();
    EXPECT_TRUE(g_GammaRampSaved) << "the desktop ramp is saved once the device exists";
    EXPECT_EQ(SetGammaFromSettings(nullptr), E_FAIL);
    GammaSettings s;
    s.brightness[0] = 50;
    ASSERT_EQ(SetGammaFromSettings(&s), S_OK);
    // The reset must send the ramp again by itself; no call to SetGammaFromSettings follows it.
    ASSERT_EQ(ResetD3DDevice(), S_OK);
    D3DGAMMARAMP r;
    g_pD3DDevice->GetGammaRamp(&r);
    // Level 0 raised by the brightness of 50, in steps of 257. After the restore, the same entry
    // is back at 0.
    EXPECT_EQ(r.red[0], 50 * 257);
    EXPECT_EQ(RestoreGammaRamp(), S_OK);
    g_pD3DDevice->GetGammaRamp(&r);
    EXPECT_EQ(r.red[0], 0);
}

} // namespace
