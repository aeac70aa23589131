// The start-up's one hook installation: a font and a device object made
// before or with the device follow it through creation, a lost device and
// its reset, and release.
#include <gtest/gtest.h>

#include "render/RenderHooks.h"
#include "render/device/D3D8Wrapper.h"
#include "render/device/SpriteDraw.h"
#include "render/fonts/CD3DFont.h"
#include "tests/render/FakeD3D.h"

using namespace faked3d;

namespace {

// Adds pixel counting to the framework fixture, so that a font is judged by what it lights on the
// back buffer and not by its texture alone.
class RenderHooks : public FrameworkTest {
protected:
    // Fonts outlive CleanupD3DFramework, as the second test shows, so they are deleted here, ahead
    // of the base class's own teardown.
    void TearDown() override
    {
        DeleteAllD3DFonts();
        FrameworkTest::TearDown();
    }

    // Pixels of the back buffer inside the rectangle that are not black.
    int LitPixels(int left, int top, int right, int bottom)
    {
        IDirect3DSurface8* bb = nullptr;
        // GetBackBuffer adds a reference, given back by the Release below. On failure the -1 fails
        // the callers' "more than 20" checks.
        if (FAILED(g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb)))
            return -1;
        D3DSURFACE_DESC d{};
        bb->GetDesc(&d);
        D3DLOCKED_RECT lr{};
        int lit = 0;
        EXPECT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), S_OK);
        // A failed lock leaves pBits null from the zeroed struct, and the count stays 0. Right and
        // bottom are exclusive, and the mask ignores alpha, so opaque black counts as unlit.
        if (lr.pBits) {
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

    // Clears, draws the text with the font, and counts what it lit.
    int DrawnText(int font)
    {
        // Cleared to black first, so whatever is lit afterwards comes from the text. The pixels
        // are read only once the scene has ended.
        EXPECT_EQ(ClearBackBuffer(0), S_OK);
        EXPECT_EQ(BeginSceneD3D8(), S_OK);
        DrawFontText("Hello", 10, 10, font, 0xFFFFFFFF);
        EndSceneD3D8();
        return LitPixels(0, 0, 120, 40);
    }
};

TEST_F(RenderHooks, EveryFrameworkHookIsInstalled)
{
    // No device is made here: installing alone must fill the hooks.
    InstallRenderHooks();
    const D3DFrameworkHooks& h = g_D3DFrameworkHooks;
    EXPECT_TRUE(h.fontsCreateDeviceObjects && h.fontsInvalidateDeviceObjects && h.fontsRestoreDeviceObjects &&
                h.fontsDeleteDeviceObjects);
    EXPECT_TRUE(h.bitmapsSpareHook && h.bitmapsClear);
    EXPECT_TRUE(h.deviceObjectsLost && h.deviceObjectsReset);
    EXPECT_TRUE(h.updateViewportFromRenderTarget);
}

TEST_F(RenderHooks, FontMadeBeforeTheDeviceLivesThroughCreationLossResetAndRelease)
{
    InstallRenderHooks();
    // Set before the device is created, because Direct3D 8 lets the back buffer be locked, as
    // LitPixels does, only if it was created lockable.
    g_D3DSettings.LockableBackBuffer = true;
    const int font = AddD3DFont("DejaVu Sans", 12, 0, nullptr);
    ASSERT_GE(font, 0);
    EXPECT_EQ(GetD3DFont(font)->texture, nullptr) << "no device yet";

    window = MakeWindow(320, 240);
    ASSERT_EQ(InitD3DFramework(window), S_OK);
    ASSERT_NE(GetD3DFont(font)->texture, nullptr) << "the device's creation made the glyph sheet";
    EXPECT_GT(DrawnText(font), 20);

    // Made before the loss, so that the lost and reset hooks have a device object to release and
    // make again.
    Ptr<D3D8Wrapper::RenderTargetTexture> target(new D3D8Wrapper::RenderTargetTexture(64, 64, D3DFMT_A8R8G8B8));
    LoseD3D8Device(g_pD3DDevice);
    // The order counts: the first call reports the loss, and the next one succeeds on the reset
    // device.
    EXPECT_EQ(ClearBackBuffer(0), E_FAIL) << "lost";
    EXPECT_EQ(ClearBackBuffer(0), S_OK) << "reset";
    EXPECT_NE(target->GetTexture(), nullptr) << "the device object was made again";
    EXPECT_GT(DrawnText(font), 20) << "the font draws after the reset";

    // Dropped while the device still exists. The font stays registered through the cleanup and
    // loses only its texture.
    target = nullptr;
    CleanupD3DFramework();
    EXPECT_EQ(GetD3DFont(font)->texture, nullptr) << "released with the device";
}

} // namespace
