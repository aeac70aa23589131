// Presenting the software device's back buffer into a window's surface: the
// rows of the common cases (copied, looked up eight or sixteen pixels at a
// time, scaled) give the pixel-by-pixel reference's bytes for every back
// buffer format, surface layout, size and gamma ramp, and Present puts
// them in the window.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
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
    const size_t row = size_t(s->w) * s->format->BytesPerPixel;
    for (int y = 0; y < s->h; ++y) {
        const BYTE* p = static_cast<const BYTE*>(s->pixels) + size_t(y) * size_t(s->pitch);
        out.insert(out.end(), p, p + row);
    }
    return out;
}

// What a window shows of its surface: the rows without the bits no channel
// takes (a 32-bit pixel's fourth byte without alpha, where the back buffer
// shown as it is keeps its alpha).
std::vector<BYTE> Shown(SDL_Surface* s)
{
    std::vector<BYTE> out = Rows(s);
    const SDL_PixelFormat* f = s->format;
    if (f->BytesPerPixel != 4)
        return out;
    const Uint32 used = f->Rmask | f->Gmask | f->Bmask | f->Amask;
    for (size_t i = 0; i + 4 <= out.size(); i += 4) {
        Uint32 p;
        std::memcpy(&p, &out[i], 4);
        p &= used;
        std::memcpy(&out[i], &p, 4);
    }
    return out;
}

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
            switch (kind) {
            case 0: c[i] = WORD(i * 257); break;              // the identity
            case 1: c[i] = WORD(i * 256 + (i * 37 + 11) % 256); break; // every level its own value, not i * 257
            case 2: c[i] = WORD(rng()); break;                // any levels
            default: c[i] = WORD(65535 - i * 257); break;     // inverted
            }
        }
    return r;
}

// A popup window of w x h with a software device presenting into it (its
// back buffer A8R8G8B8, lockable); false when there is no video driver (the
// window is gone then).
bool WindowWithDevice(const char* className, int w, int h, HWND& wnd, SDL_Window*& window,
                      D3DPRESENT_PARAMETERS& pp, IDirect3DDevice8*& dev)
{
    MakePopupWindow(className, w, h, wnd);
    window = wnd ? GetSDLWindow(wnd) : nullptr;
    if (!window) {
        if (wnd)
            DestroyWindow(wnd);
        return false;
    }
    pp = HeadlessParameters(UINT(w), UINT(h), D3DFMT_A8R8G8B8, false, D3DFMT_UNKNOWN);
    pp.hDeviceWindow = wnd;
    dev = nullptr;
    EXPECT_EQ(CreateSoftwareDevice(&pp, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &dev), D3D_OK);
    return dev != nullptr;
}

// What the window shows is the plane through the ramp, as the reference
// copies it.
void ExpectShown(SDL_Surface* shown, const d3d8sw::PixelPlane& plane, const D3DGAMMARAMP& gamma, std::mt19937& rng)
{
    ASSERT_NE(shown, nullptr);
    SDL_Surface* expected = GarbageSurface(shown->w, shown->h, shown->format->format, rng);
    ASSERT_NE(expected, nullptr);
    d3d8sw::ShowPlaneReference(plane, gamma, expected);
    EXPECT_TRUE(Shown(shown) == Shown(expected));
    SDL_FreeSurface(expected);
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
    const Size sizes[] = {{61, 37, 61, 37}, {64, 9, 64, 9}, {61, 37, 100, 80}, {61, 37, 40, 20}, {30, 20, 30, 47}};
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
        if (reference->format->palette)
            SDL_SetSurfacePalette(reference, rows->format->palette);
        d3d8sw::ShowPlane(plane.plane, gamma, rows);
        d3d8sw::ShowPlaneReference(plane.plane, gamma, reference);
        EXPECT_TRUE(Rows(rows) == Rows(reference));
        SDL_FreeSurface(rows);
        SDL_FreeSurface(reference);
    }
    UseD3D8WidestVectors(true);
}

TEST(D3D8Present, PresentPutsTheBackBufferInTheWindow)
{
    HWND wnd = nullptr;
    SDL_Window* window = nullptr;
    D3DPRESENT_PARAMETERS pp{};
    IDirect3DDevice8* dev = nullptr;
    if (!WindowWithDevice("D3D8PresentTest", 53, 29, wnd, window, pp, dev))
        GTEST_SKIP() << "no video driver";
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
    bb->UnlockRect();
    for (int ramp : {0, 2}) {
        SCOPED_TRACE(ramp);
        const D3DGAMMARAMP gamma = Ramp(ramp, rng);
        dev->SetGammaRamp(D3DSGR_NO_CALIBRATION, &gamma);
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        ASSERT_NO_FATAL_FAILURE(ExpectShown(SDL_GetWindowSurface(window), plane, gamma, rng));
    }
    bb->Release();
    EXPECT_EQ(dev->Release(), 0u);
    DestroyWindow(wnd);
}

// The back buffer kept in the window's surface, which shows it with nothing
// to copy: every present shows the back buffer's pixels, through a resize
// of the window (SDL makes its surface anew), a ramp that changes levels, a
// window shown again, a reset of the device and the window's destruction;
// the back buffer's pixels stay its own throughout (ASan sees no freed
// surface written).
TEST(D3D8Present, TheWindowSurfaceHoldsTheBackBufferWhileItCanShowIt)
{
    HWND wnd = nullptr;
    SDL_Window* window = nullptr;
    D3DPRESENT_PARAMETERS pp{};
    IDirect3DDevice8* dev = nullptr;
    if (!WindowWithDevice("D3D8SharedPresentTest", 61, 37, wnd, window, pp, dev))
        GTEST_SKIP() << "no video driver";
    ShowWindow(wnd, SW_SHOW);
    std::mt19937 rng(47);
    const D3DGAMMARAMP identity = Ramp(0, rng), levels = Ramp(2, rng);
    // New random pixels in the back buffer, presented; the window must show
    // them, and the back buffer keep them.
    auto frame = [&](const D3DGAMMARAMP& gamma, bool* sharedOut = nullptr) {
        IDirect3DSurface8* bb = nullptr;
        ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
        D3DSURFACE_DESC desc{};
        bb->GetDesc(&desc);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), D3D_OK);
        std::vector<DWORD> pixels(size_t(desc.Width) * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                    pixels[y * desc.Width + x] = DWORD(rng());
        bb->UnlockRect();
        dev->SetGammaRamp(D3DSGR_NO_CALIBRATION, &gamma);
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        SDL_Surface* shown = WindowSurfaceToPaint(window);
        const d3d8sw::PixelPlane plane{reinterpret_cast<BYTE*>(pixels.data()), int(desc.Width * 4),
                                       int(desc.Width), int(desc.Height), D3DFMT_A8R8G8B8};
        ASSERT_NO_FATAL_FAILURE(ExpectShown(shown, plane, gamma, rng));
        ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y)
            EXPECT_EQ(std::memcmp(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, &pixels[y * desc.Width],
                                  desc.Width * 4),
                      0);
        if (sharedOut)
            *sharedOut = lr.pBits == shown->pixels;
        bb->UnlockRect();
        bb->Release();
    };
    bool shared = false;
    ASSERT_NO_FATAL_FAILURE(frame(identity, &shared));
    const bool canShare = shared; // a window whose pixels are the back buffer's layout
    ASSERT_NO_FATAL_FAILURE(frame(identity, &shared));
    EXPECT_EQ(shared, canShare);
    ASSERT_NO_FATAL_FAILURE(frame(levels, &shared));
    EXPECT_FALSE(shared) << "a ramp that changes levels is applied as the pixels are copied";
    ASSERT_NO_FATAL_FAILURE(frame(identity, &shared));
    EXPECT_EQ(shared, canShare);
    // Shown again: the background is not painted over the back buffer.
    ShowWindow(wnd, SW_SHOW);
    ASSERT_NO_FATAL_FAILURE(frame(identity));
    // A new size: the window's surface is made anew (the old one freed) and
    // the back buffer, still of its old size, is scaled into it.
    SDL_SetWindowSize(window, 40, 30);
    ASSERT_NO_FATAL_FAILURE(frame(identity, &shared));
    EXPECT_FALSE(shared);
    // The device takes the new size, and the window its pixels again.
    pp.BackBufferWidth = 40;
    pp.BackBufferHeight = 30;
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    ASSERT_NO_FATAL_FAILURE(frame(identity));
    ASSERT_NO_FATAL_FAILURE(frame(identity, &shared));
    EXPECT_EQ(shared, canShare);
    // The window goes while it holds the back buffer's pixels: they come
    // back to the device, which draws on without a window.
    IDirect3DSurface8* bb = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const std::vector<BYTE> before(static_cast<BYTE*>(lr.pBits), static_cast<BYTE*>(lr.pBits) + lr.Pitch * 30);
    bb->UnlockRect();
    DestroyWindow(wnd);
    ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), D3D_OK);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), static_cast<BYTE*>(lr.pBits)));
    std::memset(lr.pBits, 0x5A, size_t(lr.Pitch) * 30);
    bb->UnlockRect();
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    bb->Release();
    EXPECT_EQ(dev->Release(), 0u);
}

} // namespace
