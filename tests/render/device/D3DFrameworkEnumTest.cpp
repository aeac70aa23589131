// Device enumeration, mode choice, present parameters and device creation
// against fake adapters.
#include <gtest/gtest.h>

#include <string>

#include "tests/render/FakeD3D.h"

using namespace faked3d;

namespace {

// Feeds made-up adapters to the framework's start-up code and checks which devices and modes it
// lists, which mode it makes current, and which error, message box or device creation follows. A
// test fills Fake().adapters and g_D3DSettings, calls Enumerate or InitD3DFramework, then reads
// the outcome from g_Adapters, g_CurrentAdapter, g_Windowed, g_PresentParams or the recorded
// Fake().creates. Settings and adapters have to be in place before that call, because it acts on
// what it finds then. Where a test loops over several enumerations, it releases g_pD3D before the
// next one.
D3DDISPLAYMODE M(UINT w, UINT h, UINT hz, D3DFORMAT f = D3DFMT_X8R8G8B8) { return {w, h, hz, f}; }

// Picks by position, not by type: it is the HAL device as long as the fake adapter offers one. The
// result refers into g_Adapters, so what it shows changes with the next Enumerate.
const DeviceEntry& Hal() { return g_Adapters[0].devices[0]; }

using EnumTest = FrameworkTest;

TEST_F(EnumTest, ModesAreSortedByFormatDescendingThenSizeAndRate)
{
    // 0 puts no limit on the back buffer format, so 16-bit and 32-bit modes can stand in one list.
    g_D3DSettings.BackBufferFormat = 0;
    Fake().adapters.push_back({});
    // Given out of order in format, size and rate, so that a correct list can only come from
    // sorting. D3DFMT_R5G6B5 is 23 and D3DFMT_X8R8G8B8 is 22, which is why descending order puts
    // the 16-bit mode first.
    Fake().adapters[0].modes = {M(800, 600, 75), M(1024, 768, 60), M(800, 600, 60, D3DFMT_R5G6B5), M(640, 480, 60),
                                M(800, 600, 60)};
    ASSERT_EQ(Enumerate(), S_OK);
    const DeviceEntry& d = Hal();
    // An ASSERT, because the loop below reads modes[0] to modes[4] and must not run on a shorter
    // list.
    ASSERT_EQ(d.modeCount, 5u);
    const struct {
        UINT w, h, hz;
        D3DFORMAT f, bb;
    } expect[] = {{800, 600, 60, D3DFMT_R5G6B5, D3DFMT_R5G6B5},
                  {640, 480, 60, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
                  {800, 600, 60, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
                  {800, 600, 75, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
                  {1024, 768, 60, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.modes[i].width, expect[i].w);
        EXPECT_EQ(d.modes[i].height, expect[i].h);
        EXPECT_EQ(d.modes[i].refreshRate, expect[i].hz);
        EXPECT_EQ(d.modes[i].displayFormat, expect[i].f);
        EXPECT_EQ(d.modes[i].backBufferFormat, expect[i].bb);
        // 0x50 is D3DCREATE_HARDWARE_VERTEXPROCESSING (0x40) together with D3DCREATE_PUREDEVICE
        // (0x10).
        EXPECT_EQ(d.modes[i].behaviorFlags, 0x50u) << "the desired flags on a hardware T&L device";
        EXPECT_EQ(d.modes[i].depthFormat, D3DFMT_D16);
    }
    // The default BackBufferFormat (A8R8G8B8) drops the 16-bit mode.
    g_D3DSettings.BackBufferFormat = D3DFMT_A8R8G8B8;
    // The second run must rebuild the list, not add to it: five modes less the R5G6B5 one leaves
    // 4.
    ASSERT_EQ(Enumerate(), S_OK);
    EXPECT_EQ(Hal().modeCount, 4u);
}

TEST_F(EnumTest, RefreshRateListing)
{
    // The modes offered run at 60, 85 and 75 Hz. With limits 70 and 80, 75 lies inside, 85 is
    // dropped, and 60 is kept although it is below the minimum. 0xFFFFFFFF in both limits is a
    // request of its own; read as a plain range it would match none of the three.
    struct Case {
        uint32_t minRate, maxRate;
        std::vector<UINT> rates; // refresh rates listed for 800 x 600
    } cases[] = {
        {0, 0xFFFFFFFFu, {60, 75, 85}},
        {0xFFFFFFFFu, 0xFFFFFFFFu, {85}},        // only the highest per mode
        {70, 80, {60, 75}},                      // the first stays whatever its rate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minRate);
        g_D3DSettings.MinRefreshRate = c.minRate;
        g_D3DSettings.MaxRefreshRate = c.maxRate;
        // A fresh adapter for the round, so no modes from the previous case remain.
        Fake().adapters = {FakeAdapter{}};
        // 85 comes before 75 here, so the expected lists also check that the rates end up
        // ascending.
        Fake().adapters[0].modes = {M(800, 600, 60), M(800, 600, 85), M(800, 600, 75)};
        ASSERT_EQ(Enumerate(), S_OK);
        std::vector<UINT> got;
        for (uint32_t i = 0; i < Hal().modeCount; ++i)
            got.push_back(Hal().modes[i].refreshRate);
        EXPECT_EQ(got, c.rates);
        g_pD3D->Release();
    }
}

TEST_F(EnumTest, StartModeChoice)
{
    // The wanted size is 800 x 600. Among modes of that size a RefreshRate of 0xFFFFFFFF takes the
    // highest, 70 takes the exact match and 0 keeps the first. In "16-bit preferred" the 75 Hz
    // R5G6B5 mode beats the 85 Hz X8R8G8B8 one, so the format is weighed before the rate.
    struct Case {
        const char* name;
        uint32_t backBufferFormat, refreshRate;
        std::vector<D3DDISPLAYMODE> modes;
        UINT hz;
        // The display format, not the back buffer's: in "format setting" an A8R8G8B8 back buffer
        // goes with an X8R8G8B8 display mode.
        D3DFORMAT format;
    } cases[] = {
        {"highest rate", 0, 0xFFFFFFFFu, {M(800, 600, 60), M(800, 600, 75), M(800, 600, 70)}, 75, D3DFMT_X8R8G8B8},
        {"exact rate", 0, 70, {M(800, 600, 60), M(800, 600, 75), M(800, 600, 70)}, 70, D3DFMT_X8R8G8B8},
        {"default rate keeps the first", 0, 0, {M(800, 600, 60), M(800, 600, 75)}, 60, D3DFMT_X8R8G8B8},
        {"16-bit preferred", 0, 0xFFFFFFFFu,
         {M(800, 600, 60, D3DFMT_R5G6B5), M(800, 600, 85), M(800, 600, 75, D3DFMT_R5G6B5)}, 75, D3DFMT_R5G6B5},
        {"format setting", D3DFMT_A8R8G8B8, 0xFFFFFFFFu, {M(800, 600, 60), M(800, 600, 85)}, 85, D3DFMT_X8R8G8B8},
        {"no candidate", 0, 0, {M(640, 480, 60), M(1024, 768, 60)}, 60, D3DFMT_X8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_D3DSettings.BackBufferFormat = c.backBufferFormat;
        g_D3DSettings.RefreshRate = c.refreshRate;
        // Full screen: a window's size would be added to the list.
        g_D3DSettings.StartWindowed = false;
        Fake().adapters = {FakeAdapter{}};
        Fake().adapters[0].modes = c.modes;
        ASSERT_EQ(Enumerate(), S_OK);
        // currentMode is an index into the sorted list, not into the order in which the case gives
        // its modes.
        const DisplayModeEntry& m = Hal().modes[Hal().currentMode];
        EXPECT_EQ(m.refreshRate, c.hz);
        EXPECT_EQ(m.displayFormat, c.format);
        // Both modes of this case have the same rate and format, so the two checks above can't
        // tell them apart; the index shows that the first entry is the fallback.
        if (std::string(c.name) == "no candidate")
            EXPECT_EQ(Hal().currentMode, 0u);
        g_pD3D->Release();
    }
}

TEST_F(EnumTest, TheWindowsSizeIsListedAndChosenWhenTheMonitorLacksIt)
{
    // A 1024 x 768 window on a monitor whose only mode is 1280 x 1024: the
    // running size joins the list in its place and is the current mode.
    g_D3DSettings.InitialScreenWidth = 1024;
    g_D3DSettings.InitialScreenHeight = 768;
    Fake().adapters = {FakeAdapter{}};
    // Two modes are offered, one larger and one smaller than the window, with the larger first.
    // The added entry has to land between them: widths 640, 1024, 1280, hence index 1 as the
    // current mode.
    Fake().adapters[0].modes = {M(1280, 1024, 60), M(640, 480, 60)};
    ASSERT_EQ(Enumerate(), S_OK);
    const DeviceEntry& d = Hal();
    ASSERT_EQ(d.modeCount, 3u);
    EXPECT_EQ(d.modes[0].width, 640u);
    EXPECT_EQ(d.modes[1].width, 1024u);
    EXPECT_EQ(d.modes[1].height, 768u);
    EXPECT_EQ(d.modes[1].displayFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(d.modes[1].refreshRate, 60u) << "the desktop's rate";
    // The added entry has no display mode behind it to supply these formats, so it must carry the
    // same back buffer and depth formats as its listed neighbour to be usable for creating a
    // device.
    EXPECT_EQ(d.modes[1].backBufferFormat, d.modes[0].backBufferFormat);
    EXPECT_EQ(d.modes[1].depthFormat, d.modes[0].depthFormat);
    EXPECT_EQ(d.modes[2].width, 1280u);
    EXPECT_EQ(d.currentMode, 1u);
    EXPECT_TRUE(g_Windowed);
    g_pD3D->Release();

    // A listed size is not added twice; full screen runs in a listed mode.
    for (const bool windowed : {true, false}) {
        SCOPED_TRACE(windowed);
        g_D3DSettings.StartWindowed = windowed;
        Fake().adapters = {FakeAdapter{}};
        // The windowed round lists 1024 x 768 at 75 Hz, not at the desktop's 60, so a match in
        // size alone must be enough to stop the addition: 2 modes stay 2. The full-screen round
        // lacks that size, yet its single mode must stay the only one.
        Fake().adapters[0].modes = windowed ? std::vector<D3DDISPLAYMODE>{M(1024, 768, 75), M(1280, 1024, 60)}
                                            : std::vector<D3DDISPLAYMODE>{M(1280, 1024, 60)};
        ASSERT_EQ(Enumerate(), S_OK);
        EXPECT_EQ(Hal().modeCount, windowed ? 2u : 1u);
        EXPECT_EQ(Hal().modes[Hal().currentMode].width, windowed ? 1024u : 1280u);
        g_pD3D->Release();
    }
}

TEST_F(EnumTest, ModeCapKeepsTheFirstThousand)
{
    // The same size as the first mode generated below, so the window adds no entry of its own and
    // the cap is tested alone.
    g_D3DSettings.InitialScreenWidth = 640;
    g_D3DSettings.InitialScreenHeight = 480;
    Fake().adapters.push_back({});
    for (UINT i = 0; i < 1200; ++i)
        Fake().adapters[0].modes.push_back(M(640 + i, 480, 60));
    ASSERT_EQ(Enumerate(), S_OK);
    // Widths 640 to 1839 are offered; the first thousand end at 1639, which is 640 + 999.
    EXPECT_EQ(Hal().modeCount, 1000u);
    EXPECT_EQ(Hal().modes[999].width, 640u + 999);
    g_pD3D->Release();

    // A window's size missing from a full list takes the last place's mode.
    g_D3DSettings.InitialScreenWidth = 700;
    g_D3DSettings.InitialScreenHeight = 500;
    ASSERT_EQ(Enumerate(), S_OK);
    EXPECT_EQ(Hal().modeCount, 1000u);
    EXPECT_EQ(Hal().modes[Hal().currentMode].width, 700u);
    // The height matters here: 700 x 480 is already listed, so the width alone would not show that
    // the window's own size was chosen.
    EXPECT_EQ(Hal().modes[Hal().currentMode].height, 500u);
    // The new entry goes in before the end and pushes the others up by one, so 1639 drops out and
    // 1638 is now last.
    EXPECT_EQ(Hal().modes[999].width, 640u + 998);
}

TEST_F(EnumTest, WindowedFallbacksToTheReferenceDevice)
{
    struct Case {
        const char* name;
        FakeAdapter adapter;
        HRESULT reason;
    };
    FakeAdapter noHal;
    noHal.hal = false;
    noHal.ref = true;
    // With no depth format accepted, the HAL exists but none of its modes can be used, which gives
    // a different reason from having no HAL at all.
    FakeAdapter halNoModes;
    halNoModes.halDepth = false;
    halNoModes.ref = true;
    FakeAdapter halNotWindowed;
    halNotWindowed.halWindowed = false;
    halNotWindowed.ref = true;
    // This HAL refuses the desktop's X8R8G8B8 but still has the R5G6B5 mode set below. It
    // therefore keeps a usable mode and fails just on the desktop format.
    FakeAdapter halNotDesktop;
    halNotDesktop.halRefused = {D3DFMT_X8R8G8B8};
    halNotDesktop.ref = true;
    const Case cases[] = {{"no HAL", noHal, D3DAPPERR_NOHARDWAREDEVICE},
                          {"HAL without modes", halNoModes, D3DAPPERR_HALNOTCOMPATIBLE},
                          {"HAL not windowed", halNotWindowed, D3DAPPERR_NOWINDOWEDHAL},
                          {"HAL not in the desktop format", halNotDesktop, D3DAPPERR_NODESKTOPHAL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake().adapters = {c.adapter};
        Fake().adapters[0].modes = {M(800, 600, 60), M(800, 600, 60, D3DFMT_R5G6B5)};
        // Leaves the 16-bit mode in the list; without it halNotDesktop would have no mode left and
        // would no longer be the case its name says.
        g_D3DSettings.BackBufferFormat = 0;
        // The count runs on through the loop, so each case compares with its own starting value to
        // prove that exactly one box was shown.
        const unsigned before = MessageBoxCountForTesting();
        ASSERT_EQ(Enumerate(), S_OK);
        // Goes through the current adapter and device, not Hal(), because the reference device may
        // be listed after the HAL that was passed over.
        const AdapterEntry& a = g_Adapters[g_CurrentAdapter];
        EXPECT_EQ(a.devices[a.currentDevice].deviceType, D3DDEVTYPE_REF);
        EXPECT_TRUE(g_Windowed);
        EXPECT_EQ(MessageBoxCountForTesting(), before + 1);
        const std::string text = LastMessageBoxForTesting().text;
        EXPECT_EQ(text, std::string(GfxErrorMessage(c.reason)) + GfxErrorKindText(GfxErrorKind::SwitchedToRef));
        EXPECT_EQ(LastMessageBoxForTesting().caption, "Gfx error");
        g_pD3D->Release();
    }
}

TEST_F(EnumTest, NothingUsableAndNothingWindowed)
{
    // The ref flag is left alone here, while the tests that want a reference device set it to
    // true; with hal off as well, no device is offered.
    FakeAdapter none;
    none.hal = false;
    Fake().adapters = {none};
    Fake().adapters[0].modes = {M(800, 600, 60)};
    EXPECT_EQ(Enumerate(), D3DAPPERR_NOCOMPATIBLEDEVICES);
    g_pD3D->Release();

    // A device is listed this time, so the error changes: it can't run in a window, and a windowed
    // start was asked for.
    FakeAdapter fullScreenOnly;
    fullScreenOnly.halWindowed = false;
    Fake().adapters = {fullScreenOnly};
    Fake().adapters[0].modes = {M(800, 600, 60)};
    EXPECT_EQ(Enumerate(), D3DAPPERR_NOWINDOWABLEDEVICES);
    g_pD3D->Release();

    // Full screen asked for: adapter 0 even when a later one could be windowed.
    g_D3DSettings.StartWindowed = false;
    FakeAdapter windowable;
    // The second adapter could run windowed. A search for a windowable device would move on to it,
    // so staying at adapter 0 shows that no such search takes place for full screen.
    Fake().adapters = {fullScreenOnly, windowable};
    Fake().adapters[0].modes = Fake().adapters[1].modes = {M(800, 600, 60)};
    EXPECT_EQ(Enumerate(), S_OK);
    EXPECT_EQ(g_CurrentAdapter, 0u);
    EXPECT_FALSE(g_Windowed);
    EXPECT_EQ(g_NumAdapters, 2u);
}

TEST_F(EnumTest, DepthFormatOrderFollowsTheBitRequirements)
{
    Fake().adapters.push_back({});
    // The Direct3D object is made by hand, since the function under test is called directly and no
    // Enumerate runs first.
    g_pD3D = CreateFake(D3D_SDK_VERSION);
    // The bit counts are minimums, so 4 stencil bits can be met by the 8 of D24S8. With no stencil
    // asked, 24 bits give D24X8 although D24S8 would also do. Direct3D 8 has no format with 32
    // depth bits and a stencil, so 32/8 must report failure.
    struct Case {
        int depth, stencil;
        D3DFORMAT expect;
        bool found;
    } cases[] = {{16, 0, D3DFMT_D16, true},  {15, 1, D3DFMT_D24S8, true}, // D15S1 refused by the fake
                 {24, 0, D3DFMT_D24X8, true}, {24, 4, D3DFMT_D24S8, true},
                 {32, 0, D3DFMT_D32, true},   {32, 8, D3DFMT_UNKNOWN, false}};
    for (const Case& c : cases) {
        g_D3DSettings.MinDepthBits = c.depth;
        g_D3DSettings.MinStencilBits = c.stencil;
        // Set again in each round, so a format left from the previous case can't pass as this
        // one's answer.
        D3DFORMAT f = D3DFMT_UNKNOWN;
        EXPECT_EQ(ChooseDepthStencilFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &f), c.found) << c.depth;
        if (c.found)
            EXPECT_EQ(f, c.expect) << c.depth << "/" << c.stencil;
    }
}

TEST_F(EnumTest, PresentParameters)
{
    AdapterEntry a{};
    a.windowedBackBufferFormat = D3DFMT_A8R8G8B8;
    DeviceEntry d{};
    d.windowed = true;
    // The size differs from the client rectangle below on purpose: 1024 x 768 in the result means
    // the mode was used, 640 x 400 means the window was.
    const DisplayModeEntry m{1024, 768, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 85, 0x50, D3DFMT_D24X8};
    g_ClientRect = {0, 0, 640, 400};
    g_D3DSettings.LockableBackBuffer = true;
    g_D3DSettings.NumBackBuffers = 2;
    BuildPresentParams(d, m, a);
    EXPECT_TRUE(g_PresentParams.Windowed);
    EXPECT_EQ(g_PresentParams.BackBufferWidth, 640u);
    EXPECT_EQ(g_PresentParams.BackBufferHeight, 400u);
    EXPECT_EQ(g_PresentParams.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(g_PresentParams.BackBufferCount, 2u);
    EXPECT_EQ(g_PresentParams.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_TRUE(g_PresentParams.EnableAutoDepthStencil);
    EXPECT_EQ(g_PresentParams.AutoDepthStencilFormat, D3DFMT_D24X8);
    EXPECT_EQ(g_PresentParams.Flags, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    // A windowed device runs at the desktop's rate, and Direct3D requires 0 here, so the mode's 85
    // must not be passed on.
    EXPECT_EQ(g_PresentParams.FullScreen_RefreshRateInHz, 0u);

    // The caps offer two intervals. Settings 3, 4 and 0x80000000 match neither, so they fall back
    // to 0, the default interval. For the rate, a setting of 0 gives 0, while the other settings
    // in the table give the mode's own 85.
    g_DeviceCaps.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO;
    struct Case {
        uint32_t setting, rateSetting;
        UINT interval, rate;
    } cases[] = {{2, 0xFFFFFFFFu, D3DPRESENT_INTERVAL_TWO, 85}, {3, 60, 0, 85}, {4, 0, 0, 0},
                 {0x80000000u, 1, 0, 85}, {1, 1, D3DPRESENT_INTERVAL_ONE, 85}};
    for (const Case& c : cases) {
        g_D3DSettings.FullScreenPresentationInterval = c.setting;
        g_D3DSettings.RefreshRate = c.rateSetting;
        // false asks for full screen, so the size now comes from the mode and no longer from
        // g_ClientRect.
        SetPresentParamsForMode(false, a, m);
        EXPECT_EQ(g_PresentParams.BackBufferWidth, 1024u);
        EXPECT_EQ(g_PresentParams.FullScreen_PresentationInterval, c.interval) << c.setting;
        EXPECT_EQ(g_PresentParams.FullScreen_RefreshRateInHz, c.rate) << c.setting;
    }
}

TEST_F(EnumTest, BackBufferCountRetryStoresTheLoweredCount)
{
    Fake().adapters.push_back({});
    Fake().adapters[0].modes = {M(800, 600, 60)};
    Fake().maxBackBuffers = 1;
    g_D3DSettings.NumBackBuffers = 3;
    window = MakeWindow();
    ASSERT_EQ(InitD3DFramework(window), S_OK);
    // One refused attempt and one retry: the count goes from 3 straight to 1 without trying 2.
    ASSERT_EQ(Fake().creates.size(), 2u);
    EXPECT_EQ(Fake().creates[1].pp.BackBufferCount, 1u);
    EXPECT_EQ(g_D3DSettings.NumBackBuffers, 1u);
    EXPECT_EQ(BoxesShown(), 1u);
    EXPECT_NE(LastMessageBoxForTesting().text.find("requested number of back buffers"), std::string::npos);
    EXPECT_NE(g_pD3DDevice, nullptr);
    EXPECT_TRUE(g_DeviceReady);
    EXPECT_TRUE(g_WindowActive);
    // The mode's flags are kept in the retry, and D3DCREATE_MULTITHREADED is added at creation;
    // the mode list itself holds plain 0x50.
    EXPECT_EQ(Fake().creates[1].behavior, 0x50u | D3DCREATE_MULTITHREADED);
}

TEST_F(EnumTest, FailedHalCreationSwitchesToTheListedReference)
{
    FakeAdapter a;
    a.ref = true;
    a.modes = {M(800, 600, 60)};
    Fake().adapters = {a};
    // The failure applies to HAL creation, so the enumeration still lists the HAL as good and the
    // trouble appears first when the device is made.
    Fake().failHalCreate = D3DERR_OUTOFVIDEOMEMORY;
    window = MakeWindow();
    ASSERT_EQ(InitD3DFramework(window), S_OK);
    ASSERT_EQ(Fake().creates.size(), 2u);
    EXPECT_EQ(Fake().creates[0].type, D3DDEVTYPE_HAL);
    EXPECT_EQ(Fake().creates[1].type, D3DDEVTYPE_REF);
    // The flags must change along with the device type: the reference entry brings software vertex
    // processing, not the HAL's 0x50.
    EXPECT_EQ(Fake().creates[1].behavior, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
    EXPECT_EQ(BoxesShown(), 1u);
    EXPECT_EQ(LastMessageBoxForTesting().text,
              std::string("Not enough video memory.") + GfxErrorKindText(GfxErrorKind::SwitchedToRef));
    EXPECT_TRUE(FatalCodes().empty());
}

TEST_F(EnumTest, FailedHalCreationWithoutReferenceIsFatal)
{
    FakeAdapter a;
    // ref is not set, so there is no second device to switch to and the same failure as in the
    // test above ends the start.
    a.modes = {M(800, 600, 60)};
    Fake().adapters = {a};
    Fake().failHalCreate = D3DERR_OUTOFVIDEOMEMORY;
    window = MakeWindow();
    EXPECT_EQ(InitD3DFramework(window), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(FatalCodes(), std::vector<HRESULT>{D3DERR_OUTOFVIDEOMEMORY});
    EXPECT_EQ(LastMessageBoxForTesting().text,
              std::string("Not enough video memory.") + "\n\nThis program will now exit.");
    // A failed start must give up the Direct3D object and clear the pointer.
    EXPECT_EQ(g_pD3D, nullptr);
}

TEST_F(EnumTest, StartUpFailures)
{
    EXPECT_EQ(InitD3DFramework(nullptr), D3DAPPERR_NULLWINDOW);
    Fake(); // a factory that returns nothing
    CurrentFake() = nullptr;
    // A real window is needed here, or the start would stop at the null window check and not reach
    // the factory.
    window = MakeWindow();
    EXPECT_EQ(InitD3DFramework(window), D3DAPPERR_NODIRECT3D);
    // The codes of both failed starts are kept in order, so this one check covers the two calls.
    EXPECT_EQ(FatalCodes(), (std::vector<HRESULT>{D3DAPPERR_NULLWINDOW, D3DAPPERR_NODIRECT3D}));
    // Puts the fixture's own fake back, so that the null factory does not outlast this test.
    CurrentFake() = fake;
}

TEST_F(EnumTest, QuickSetUpUsesOneModeAndFallsBackToEnumeration)
{
    g_D3DSettings.EnumDisplayModes = false;
    Fake().adapters.push_back({});
    Fake().adapters[0].modes = {M(800, 600, 60)};
    window = MakeWindow();
    ASSERT_EQ(InitD3DFramework(window), S_OK);
    EXPECT_EQ(g_Adapters[0].deviceCount, 1u);
    EXPECT_EQ(Hal().modeCount, 1u);
    EXPECT_EQ(Hal().modes[0].width, 800u);
    EXPECT_EQ(Hal().modes[0].backBufferFormat, D3DFMT_A8R8G8B8);
    // The quick set-up leaves the rate at 0, although the adapter's mode says 60.
    EXPECT_EQ(Hal().modes[0].refreshRate, 0u);
    EXPECT_EQ(Fake().creates.size(), 1u);
    // The first device and its list have to go before the same window is started a second time.
    CleanupD3DFramework();

    // Without a HAL the quick set-up fails quietly and the enumeration runs.
    FakeAdapter noHal;
    noHal.hal = false;
    noHal.ref = true;
    noHal.modes = {M(800, 600, 60)};
    Fake().adapters = {noHal};
    // Forgets the first start's creation, so the count below belongs to the second start alone.
    Fake().creates.clear();
    g_D3DSettings.BackBufferFormat = 0; // the desktop's own format when no HAL checks the alpha one
    ASSERT_EQ(InitD3DFramework(window), S_OK);
    // A single creation, already of the reference type, shows that the quick set-up gave up before
    // it tried to create a device.
    ASSERT_EQ(Fake().creates.size(), 1u);
    EXPECT_EQ(Fake().creates[0].type, D3DDEVTYPE_REF);
    EXPECT_TRUE(FatalCodes().empty());
}

TEST_F(EnumTest, PrimitiveLimitsFollowTheDeviceAndTheSettings)
{
    Fake().adapters.push_back({});
    Fake().adapters[0].modes = {M(800, 600, 60)};
    window = MakeWindow();
    ASSERT_EQ(InitD3DFramework(window), S_OK);
    EXPECT_EQ(g_LineLimit, 0x7FFFu);
    // 65535 vertices at three for a triangle give 21845. The line limit above, 0x7FFF or 32767,
    // takes 65534 vertices at two for a line.
    EXPECT_EQ(g_TriangleLimit, 21845u);
    EXPECT_EQ(g_ScreenWidth, 800u);
    EXPECT_EQ(g_ScreenHeight, 600u);
    CleanupD3DFramework();
    // Changed between clean-up and the next start, because the limits are worked out during the
    // start.
    g_D3DSettings.MaxTrianglePrimitiveCount = 1000;
    ASSERT_EQ(InitD3DFramework(window), S_OK);
    EXPECT_EQ(g_TriangleLimit, 1000u);
    // The vertex buffer follows the lowered limit: 1000 triangles of three vertices.
    EXPECT_EQ(g_DynamicVB.capacity, 3000u);
}

} // namespace
