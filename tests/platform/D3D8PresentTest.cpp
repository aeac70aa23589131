// Presenting the software device's back buffer into a window's surface: the
// rows of the common cases (copied, looked up eight or sixteen pixels at a
// time, scaled) give the pixel-by-pixel reference's bytes for every back
// buffer format, surface layout, size and gamma ramp, and Present puts
// them in the window.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <random>
#include <vector>

#include "D3D8TestUtil.h"
#include "platform/d3d8/SoftPresent.h"
#include "platform/window/Window.h"

using namespace d3d8test;

namespace {

// A plane of random pixels whose rows are longer than its pixels.
struct RandomPlane {
    // Rows are 12 bytes longer than their pixels: a 61-pixel R5G6B5 row takes 122 bytes but the
    // next starts 134 on, so a reader that takes the width for the pitch gets wrong pixels. The
    // plane points into this object's own vector, so it must not outlive the object, and a copy's
    // plane would still point at the source's bytes.
    RandomPlane(int w, int h, D3DFORMAT format, std::mt19937& rng)
    {
        const int bpp = int(D3D8FormatBytes(format));
        bytes.resize(size_t(w * bpp + 12) * size_t(h));
        for (BYTE& b : bytes)
            b = BYTE(rng());
        plane = {bytes.data(), w * bpp + 12, w, h, format};
    }
    std::vector<BYTE> bytes;
    d3d8sw::PixelPlane plane;
};

// The visible bytes of a surface's rows.
std::vector<BYTE> Rows(SDL_Surface* s)
{
    std::vector<BYTE> out;
    // The bytes between here and the pitch are left out: two surfaces with the same picture still
    // hold different garbage there.
    const size_t row = size_t(s->w) * s->format->BytesPerPixel;
    for (int y = 0; y < s->h; ++y) {
        const BYTE* p = static_cast<const BYTE*>(s->pixels) + size_t(y) * size_t(s->pitch);
        out.insert(out.end(), p, p + row);
    }
    return out;
}

// Starting from random bytes makes a pixel that was never written show up, because two surfaces
// filled one after the other from the same generator start out different. Returns null when SDL
// cannot create the surface; otherwise the caller frees it.
SDL_Surface* GarbageSurface(int w, int h, Uint32 format, std::mt19937& rng)
{
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, int(SDL_BITSPERPIXEL(format)), format);
    if (!s)
        return nullptr;
    if (s->format->palette) {
        std::vector<SDL_Color> colours(256);
        for (SDL_Color& c : colours)
            c = {Uint8(rng()), Uint8(rng()), Uint8(rng()), 255};
        SDL_SetPaletteColors(s->format->palette, colours.data(), 0, 256);
    }
    auto* p = static_cast<BYTE*>(s->pixels);
    for (size_t i = 0; i < size_t(s->pitch) * size_t(h); ++i)
        p[i] = BYTE(rng());
    return s;
}

D3DGAMMARAMP Ramp(int kind, std::mt19937& rng)
{
    D3DGAMMARAMP r{};
    WORD* channels[3] = {r.red, r.green, r.blue};
    for (WORD* c : channels)
        for (int i = 0; i < 256; ++i) {
            // Kind 1 keeps the level in the high byte and scrambles the low one: level 1 gives 256
            // + 48 = 304 where the identity gives 257. Kind 2 need not rise with the level.
            switch (kind) {
            case 0: c[i] = WORD(i * 257); break;              // the identity
            case 1: c[i] = WORD(i * 256 + (i * 37 + 11) % 256); break; // every level its own value, not i * 257
            case 2: c[i] = WORD(rng()); break;                // any levels
            default: c[i] = WORD(65535 - i * 257); break;     // inverted
            }
        }
    return r;
}

TEST(D3D8Present, RowsGiveTheReferencePixels)
{
    const D3DFORMAT planes[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5};
    const Uint32 surfaces[] = {SDL_PIXELFORMAT_RGB888,   SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_BGR888,
                               SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_RGB565,   SDL_PIXELFORMAT_RGB555,
                               SDL_PIXELFORMAT_RGB24,    SDL_PIXELFORMAT_BGR24,    SDL_PIXELFORMAT_ARGB2101010,
                               SDL_PIXELFORMAT_RGB332,   SDL_PIXELFORMAT_INDEX8};
    // The plane's own size (widths with a rest after groups of sixteen),
    // larger, smaller, and stretched one way.
    struct Size {
        int pw, ph, sw, sh;
    };
    // 61 is three groups of sixteen and 13 over, 64 is exactly four, so rows with and without a
    // tail both run. The last size keeps its width and scales only the rows.
    const Size sizes[] = {{61, 37, 61, 37}, {64, 9, 64, 9}, {61, 37, 100, 80}, {61, 37, 40, 20}, {30, 20, 30, 47}};
    // One fixed seed feeds the 5 x 11 x 5 x 4 x 2 = 2200 combinations in turn, so a failure
    // repeats, but adding or reordering cases changes the random data of those that follow.
    std::mt19937 rng(41);
    for (D3DFORMAT pf : planes)
    for (Uint32 sf : surfaces)
    for (const Size& size : sizes)
    for (int ramp = 0; ramp < 4; ++ramp)
    for (bool widest : {true, false}) {
        SCOPED_TRACE(testing::Message() << "plane " << pf << " surface " << SDL_GetPixelFormatName(sf) << " "
                                        << size.pw << "x" << size.ph << " to " << size.sw << "x" << size.sh
                                        << " ramp " << ramp << (widest ? " widest" : ""));
        UseD3D8WidestVectors(widest);
        RandomPlane plane(size.pw, size.ph, pf, rng);
        const D3DGAMMARAMP gamma = Ramp(ramp, rng);
        SDL_Surface* rows = GarbageSurface(size.sw, size.sh, sf, rng);
        SDL_Surface* reference = GarbageSurface(size.sw, size.sh, sf, rng);
        ASSERT_NE(rows, nullptr);
        ASSERT_NE(reference, nullptr);
        // Each indexed surface was made with its own random palette. Sharing one makes the same
        // index mean the same colour in both, and SDL counts the references, so freeing either
        // surface first is fine.
        if (reference->format->palette)
            SDL_SetSurfacePalette(reference, rows->format->palette);
        d3d8sw::ShowPlane(plane.plane, gamma, rows);
        d3d8sw::ShowPlaneReference(plane.plane, gamma, reference);
        EXPECT_TRUE(Rows(rows) == Rows(reference));
        SDL_FreeSurface(rows);
        SDL_FreeSurface(reference);
    }
    // The setting outlives the loop, whose last pass turned it off, so it is turned back on for
    // the tests that follow.
    UseD3D8WidestVectors(true);
}

TEST(D3D8Present, PresentPutsTheBackBufferInTheWindow)
{
    HWND wnd = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakePopupWindow("D3D8PresentTest", 53, 29, wnd));
    SDL_Window* window = GetSDLWindow(wnd);
    if (!window) {
        DestroyWindow(wnd);
        GTEST_SKIP() << "no video driver";
    }
    D3DPRESENT_PARAMETERS pp = HeadlessParameters(53, 29, D3DFMT_A8R8G8B8, false, D3DFMT_UNKNOWN);
    pp.hDeviceWindow = wnd;
    IDirect3DDevice8* dev = nullptr;
    ASSERT_EQ(CreateSoftwareDevice(&pp, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &dev), D3D_OK);
    std::mt19937 rng(43);
    IDirect3DSurface8* bb = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 53; ++x)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = rng();
    // The back buffer's pixels stay where the lock showed them.
    const d3d8sw::PixelPlane plane{static_cast<BYTE*>(lr.pBits), int(lr.Pitch), 53, 29, D3DFMT_A8R8G8B8};
    // The plane keeps the locked address after the unlock. The loop below draws nothing, so both
    // passes show this one picture.
    bb->UnlockRect();
    // The identity comes first, then random levels, so the second pass also shows that a ramp set
    // after a Present takes effect at the next one.
    for (int ramp : {0, 2}) {
        SCOPED_TRACE(ramp);
        const D3DGAMMARAMP gamma = Ramp(ramp, rng);
        dev->SetGammaRamp(D3DSGR_NO_CALIBRATION, &gamma);
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        // SDL owns the window's surface, so only the expected one is freed. That one copies its
        // size and format, whichever the video driver chose.
        SDL_Surface* shown = SDL_GetWindowSurface(window);
        ASSERT_NE(shown, nullptr);
        SDL_Surface* expected = GarbageSurface(shown->w, shown->h, shown->format->format, rng);
        ASSERT_NE(expected, nullptr);
        d3d8sw::ShowPlaneReference(plane, gamma, expected);
        EXPECT_TRUE(Rows(shown) == Rows(expected));
        SDL_FreeSurface(expected);
    }
    bb->Release();
    // The back buffer's reference is given back first, so this Release must bring the count to
    // zero. The window goes last because the device presents into it.
    EXPECT_EQ(dev->Release(), 0u);
    DestroyWindow(wnd);
}

} // namespace
