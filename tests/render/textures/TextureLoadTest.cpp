// Texture loading, creation, copies and cuts, and TexPieceD3D8.
#include <gtest/gtest.h>

#include "render/textures/TextureRect.h"
#include "render/textures/TexelOps.h"
#include "render/textures/TextureLoad.h"
#include "tests/render/RenderFixture.h"
#include "tests/render/TextureTestSupport.h"

using testing_render::CapturedLog;
using testing_render::MakeBmp;
using testing_render::MakeTga16;
using testing_render::RenderFixture;
using testing_render::TempFolder;

namespace {

// The helpers read level 0 back from the device, so the tests judge the texture that was really
// made and not only the sizes a loader reports.
class TextureLoadTest : public RenderFixture {
protected:
    static D3DSURFACE_DESC Desc(IDirect3DTexture8* t)
    {
        D3DSURFACE_DESC d{};
        t->GetLevelDesc(0, &d);
        return d;
    }
    // Returns the texels row by row. The optional w receives the row width, so the texel at (x, y)
    // is px[y * w + x]; indexing with the image width instead would go wrong on a texture that was
    // rounded up.
    std::vector<DWORD> Texels(IDirect3DTexture8* t, UINT* w = nullptr)
    {
        IDirect3DSurface8* s = nullptr;
        t->GetSurfaceLevel(0, &s);
        auto px = ReadSurface(s, w);
        // GetSurfaceLevel adds a reference to the surface, so it has to be given back here. The
        // caller's own reference to the texture is not touched.
        s->Release();
        return px;
    }
    // Red grows with x and blue with y, so a texel tells where it came from. The largest values
    // are 23 * 10 = 230 and 9 * 20 = 180; both fit in a byte, so no colour spills into its
    // neighbour.
    static std::vector<uint8_t> Image24x10()
    {
        return MakeBmp(24, 10, [](uint32_t x, uint32_t y) { return (x * 10) << 16 | (y * 20); });
    }
};

TEST_F(TextureLoadTest, PowerOfTwoDeviceGetsARoundedTextureAndPartialCoordinates)
{
    // POW2 alone forces rounding. Joined with NONPOW2CONDITIONAL it would let the exact size
    // through, as the next test shows.
    g_DeviceCaps.TextureCaps |= D3DPTEXTURECAPS_POW2;
    const auto bmp = Image24x10();
    TexPieceD3D8 piece;
    ASSERT_TRUE(piece.LoadFromMemory(bmp.data(), uint32_t(bmp.size())));
    const D3DSURFACE_DESC d = Desc(piece.texture);
    EXPECT_EQ(d.Width, 32u);
    EXPECT_EQ(d.Height, 16u);
    EXPECT_EQ(d.Pool, D3DPOOL_MANAGED);
    // The rectangle keeps the size of the image, not that of the texture; the padding is left out
    // by way of u2 and v2.
    EXPECT_EQ(piece.rect, (Rect{0, 0, 24, 10}));
    // The image covers 24 of 32 columns and 10 of 16 rows, which gives 24 / 32 = 0.75 and 10 / 16
    // = 0.625.
    EXPECT_FLOAT_EQ(piece.u2, 0.75f);
    EXPECT_FLOAT_EQ(piece.v2, 0.625f);
    UINT w = 0;
    const auto px = Texels(piece.texture, &w);
    // This is the last texel of the image, in the far corner from the origin. The mask drops the
    // top byte, so nothing is asked of alpha.
    EXPECT_EQ(px[9 * w + 23] & 0xFFFFFF, DWORD(230 << 16 | 180));
    EXPECT_EQ(px[9 * w + 24] & 0xFFFFFF, 0u); // padding stays black
    // Rows 0 to 9 hold the image, so row 12 checks the padding below it as column 24 checks the
    // padding to its right.
    EXPECT_EQ(px[12 * w + 3] & 0xFFFFFF, 0u);
}

TEST_F(TextureLoadTest, DevicesThatAcceptAnySizeGetExactTextures)
{
    const auto bmp = Image24x10();
    // Two kinds of device take any size: one without the power-of-two limit, and one whose limit
    // is softened by NONPOW2CONDITIONAL.
    const DWORD caps[] = {0, D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL};
    for (DWORD c : caps) {
        g_DeviceCaps.TextureCaps = c;
        int w = 0, h = 0;
        IDirect3DTexture8* t = LoadImageFromFileInMemoryIntoTexture(bmp.data(), uint32_t(bmp.size()), &w, &h, false);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(w, 24);
        EXPECT_EQ(h, 10);
        EXPECT_EQ(Desc(t).Width, 24u) << c;
        EXPECT_EQ(Desc(t).Height, 10u) << c;
        // The piece is handed the texture here and the loop makes no Release of its own, unlike
        // the direct call at the end of the test.
        TexPieceD3D8 piece(t, w, h);
        EXPECT_FLOAT_EQ(piece.u2, 1.0f);
        EXPECT_FLOAT_EQ(piece.v2, 1.0f);
    }
    // With the setting off the power-of-two device keeps its rounded texture.
    g_D3DSettings.AllowNonPow2Textures = false;
    // The caps still hold the last value of the loop, POW2 with NONPOW2CONDITIONAL, so the setting
    // alone turns a width of 24 into 32.
    int w = 0, h = 0;
    IDirect3DTexture8* t = LoadImageFromFileInMemoryIntoTexture(bmp.data(), uint32_t(bmp.size()), &w, &h, false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Desc(t).Width, 32u);
    t->Release();
}

TEST_F(TextureLoadTest, SixteenBitTgaKeepsItsAlphaBit)
{
    // In A1R5G5B5 the top bit is alpha. 0x7C1F has full red and blue with that bit clear, and
    // 0x83E0 has full green with it set, so TestPixel must go by alpha and not by colour.
    const auto tga = MakeTga16(2, 1, {0x7C1F, 0x83E0});
    int w = 0, h = 0;
    IDirect3DTexture8* t = LoadImageFromFileInMemoryIntoTexture(tga.data(), uint32_t(tga.size()), &w, &h, false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Desc(t).Format, D3DFMT_A1R5G5B5);
    EXPECT_FALSE(TestPixel(t, 0, 0));
    EXPECT_TRUE(TestPixel(t, 1, 0));
    t->Release();
}

TEST_F(TextureLoadTest, UndecodableImageGivesTheMissingSpriteOnlyWhenAsked)
{
    // The bytes start with the BMP signature but are only 14 long, the size of the BMP file header
    // alone, so no image description can follow.
    const std::vector<uint8_t> junk = {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    CapturedLog log;
    int w = 0, h = 0;
    EXPECT_EQ(LoadImageFromFileInMemoryIntoTexture(junk.data(), uint32_t(junk.size()), &w, &h, false,
                                                   "undecodable\\junk.bmp"),
              nullptr);
    EXPECT_TRUE(log.Has("Image decoding failed: "));
    EXPECT_TRUE(log.Has(" (file \"undecodable\\junk.bmp\")"));
    IDirect3DTexture8* t = LoadImageFromFileInMemoryIntoTexture(junk.data(), uint32_t(junk.size()), &w, &h, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(Desc(t).Format, D3DFMT_A1R5G5B5);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), S_OK);
    int red = 0;
    // Rows are stepped by Pitch in bytes, since a locked row may be longer than its 200 bytes of
    // texels; only then is the row read as 16-bit values. Each match adds 1, so 10000 means that
    // the whole sprite has the one colour.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            red += reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] == 0xFC01;
    t->UnlockRect(0);
    EXPECT_EQ(red, 10000);
    t->Release();
    // Without any data there is no image to stand in for, so a null pointer or a zero size gives
    // null even when the missing sprite is asked for.
    EXPECT_EQ(LoadImageFromFileInMemoryIntoTexture(nullptr, 10, &w, &h, true), nullptr);
    EXPECT_EQ(LoadImageFromFileInMemoryIntoTexture(junk.data(), 0, &w, &h, true), nullptr);
}

TEST_F(TextureLoadTest, ImageLargerThanTheDeviceAllowsIsRefused)
{
    g_DeviceCaps.MaxTextureWidth = 64;
    g_DeviceCaps.MaxTextureHeight = 64;
    // Only the width, 100 against 64, breaks the limit; one side is enough for a refusal.
    const auto wide = MakeBmp(100, 10, [](uint32_t, uint32_t) { return 0x123456u; });
    CapturedLog log;
    int w = 0, h = 0;
    EXPECT_EQ(LoadImageFromFileInMemoryIntoTexture(wide.data(), uint32_t(wide.size()), &w, &h, false, "too\\wide.bmp"),
              nullptr);
    EXPECT_TRUE(log.Has("image is too large (the device accepts textures up to 64x64) (file \"too\\wide.bmp\")"));
    // Rounding up can push an image past the limit as well.
    g_DeviceCaps.TextureCaps |= D3DPTEXTURECAPS_POW2;
    const auto tall = MakeBmp(8, 33, [](uint32_t, uint32_t) { return 0u; });
    g_DeviceCaps.MaxTextureHeight = 32;
    g_DeviceCaps.MaxTextureWidth = 64;
    EXPECT_EQ(LoadImageFromFileInMemoryIntoTexture(tall.data(), uint32_t(tall.size()), &w, &h, false, "too\\tall.bmp"),
              nullptr);
    // The message gives the image's own 8x33, not a rounded size, next to the device limit.
    EXPECT_TRUE(log.Has("Image of 8x33 texels is larger than the largest texture the device accepts (64x32). (file "
                        "\"too\\tall.bmp\")"));
    // Found but unusable: the missing sprite stands in when asked.
    g_DeviceCaps.TextureCaps = 0;
    // A limit of 100 refuses the image, which is 120 wide, but still leaves room for the 100x100
    // missing sprite. With TextureCaps at 0 that size needs no rounding.
    g_DeviceCaps.MaxTextureWidth = g_DeviceCaps.MaxTextureHeight = 100;
    const auto wider = MakeBmp(120, 10, [](uint32_t, uint32_t) { return 0x123456u; });
    IDirect3DTexture8* t = LoadImageFromFileInMemoryIntoTexture(wider.data(), uint32_t(wider.size()), &w, &h, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Desc(t).Width, 100u); // the missing sprite, not the image
    EXPECT_EQ(Desc(t).Format, D3DFMT_A1R5G5B5);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);
    t->Release();
}

TEST_F(TextureLoadTest, LoadingFromFiles)
{
    TempFolder folder{"tm_test_", true};
    folder.Write("ok.bmp", Image24x10());
    // Four bytes are a file that can be found and read but not decoded, which is a different case
    // from a file that is not there.
    folder.Write("bad.bmp", {'B', 'M', 0, 0});
    const std::string ok = folder / "ok.bmp", bad = folder / "bad.bmp", missing = folder / "nothing.bmp";
    int w = 0, h = 0;

    // The last two arguments are the disk fallback and the request for the missing sprite. A sound
    // file needs neither.
    IDirect3DTexture8* t = LoadImageFromFileIntoTexture(ok.c_str(), &w, &h, false, false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(w, 24);
    t->Release();

    {
        CapturedLog log;
        EXPECT_EQ(LoadImageFromFileIntoTexture(bad.c_str(), &w, &h, false, false), nullptr);
        EXPECT_TRUE(log.Has("Image decoding failed: "));
        EXPECT_TRUE(log.Has(" (file \"" + bad + "\")"));
    }
    // A file that was found but can't be decoded gives the sprite even with the disk fallback off.
    t = LoadImageFromFileIntoTexture(bad.c_str(), &w, &h, false, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(w, 100);
    t->Release();

    // A file found nowhere: nothing, unless the disk fallback brings the
    // missing sprite.
    EXPECT_EQ(LoadImageFromFileIntoTexture(missing.c_str(), &w, &h, false, true), nullptr);
    t = LoadImageFromFileIntoTexture(missing.c_str(), &w, &h, true, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);
    t->Release();
    // For a file found nowhere both flags are needed: the fallback without the request for the
    // sprite still gives null.
    EXPECT_EQ(LoadImageFromFileIntoTexture(missing.c_str(), &w, &h, true, false), nullptr);
}

// A mod whose pictures are all cut short: every failing file is named in
// its line, and a file that fails again (asked for each time a picture is
// made) is not logged again.
TEST_F(TextureLoadTest, DamagedPicturesAreNamedOnceEach)
{
    const std::vector<uint8_t> cut = MakeTga16(4, 4, std::vector<uint16_t>(16, 0x7C1F));
    // Keeping the first half leaves the header in place, so the decoder knows the image and finds
    // its texels cut short.
    const std::vector<uint8_t> half(cut.begin(), cut.begin() + std::ptrdiff_t(cut.size() / 2));
    CapturedLog log;
    int w = 0, h = 0;
    // The two names take turns over 60 failing loads. A log that remembered only the last failing
    // name would write a line each time, so this order shows that both names are remembered.
    for (int pass = 0; pass < 30; ++pass)
        for (const char* name : {"mod\\cut_a.tga", "mod\\cut_b.tga"}) {
            IDirect3DTexture8* t =
                LoadImageFromFileInMemoryIntoTexture(half.data(), uint32_t(half.size()), &w, &h, true, name);
            ASSERT_NE(t, nullptr) << "the missing sprite stands in";
            // Each call gives a texture to release, including the calls whose failure is no longer
            // logged.
            t->Release();
        }
    const std::string text = log.Text();
    auto count = [&](const std::string& line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("Image decoding failed: TGA file is truncated (file \"mod\\cut_a.tga\")"), 1u) << text;
    EXPECT_EQ(count("Image decoding failed: TGA file is truncated (file \"mod\\cut_b.tga\")"), 1u) << text;
    // The total catches a third line that names a file with any other wording, which the two exact
    // counts would miss.
    EXPECT_EQ(count("(file "), 2u) << text;
}

TEST_F(TextureLoadTest, FormatTables)
{
    struct Case {
        uint32_t format;
        int bpp, alpha;
    };
    // The first column holds raw D3DFORMAT values: 25 is A1R5G5B5, with 16 bits of which 1 is
    // alpha. An X format such as 22, X8R8G8B8, counts its unused byte in the 32 bits but has 0
    // alpha bits. For 0 and 77 both functions answer -1.
    const Case cases[] = {{20, 24, 0}, {21, 32, 8}, {22, 32, 0}, {23, 16, 0}, {24, 16, 0}, {25, 16, 1},
                          {26, 16, 4}, {27, 8, 0},  {28, 8, 8},   {29, 16, 8}, {30, 16, 0}, {40, 16, 8},
                          {41, 8, 0},  {50, 8, 0},  {51, 16, 8},  {52, 8, 4},  {0, -1, -1}, {77, -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetFormatBPP(D3DFORMAT(c.format)), c.bpp) << c.format;
        EXPECT_EQ(GetNumAlphaBits(D3DFORMAT(c.format)), c.alpha) << c.format;
    }
    EXPECT_EQ(GetTextureFormat(nullptr), D3DFMT_UNKNOWN);
}

TEST_F(TextureLoadTest, CreatedTexturesFollowTheDevice)
{
    // Rounding alone would give 128x32. The square rule then raises the shorter side to the longer
    // one, hence 128x128.
    g_DeviceCaps.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY;
    IDirect3DTexture8* t = CreateD3DTexture(100, 20, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Desc(t).Width, 128u);
    EXPECT_EQ(Desc(t).Height, 128u);
    t->Release();
    g_DeviceCaps.TextureCaps = 0;
    // A zero side is raised to 1 instead of making the call fail.
    t = CreateD3DTexture(0, 3, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Desc(t).Width, 1u);
    t->Release();
    // Larger than the device can make: a logged failure.
    CapturedLog log;
    EXPECT_EQ(CreateD3DTexture(100000, 4, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), nullptr);
    EXPECT_TRUE(log.Has("Can't Create texture in CreateD3DTexture8A1R5G5B5. The error was:"));
    // The global is put back by hand after the call. The check between must stay an EXPECT: an
    // ASSERT would leave the test on failure with the device still null.
    IDirect3DDevice8* saved = g_pD3DDevice;
    g_pD3DDevice = nullptr;
    EXPECT_EQ(CreateD3DTexture(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), nullptr);
    g_pD3DDevice = saved;
}

TEST_F(TextureLoadTest, CopyTextureCopiesTheOverlap)
{
    IDirect3DTexture8* src = SolidTexture(64, 64, 0xFF112233u);
    IDirect3DTexture8* dst = SolidTexture(32, 128, 0xFF000000u);
    ASSERT_EQ(CopyTexture(src, dst), S_OK);
    UINT w = 0;
    const auto px = Texels(dst, &w);
    // The common area of 64x64 and 32x128 is 32x64. Texel (31, 63) is its last one, and row 64 is
    // the first that must keep the old colour.
    EXPECT_EQ(px[63 * w + 31], 0xFF112233u);
    EXPECT_EQ(px[64 * w + 0], 0xFF000000u);
    // Copying a texture onto itself, a null texture and two different formats are all refused with
    // E_FAIL.
    EXPECT_EQ(CopyTexture(src, src), E_FAIL);
    EXPECT_EQ(CopyTexture(nullptr, dst), E_FAIL);
    IDirect3DTexture8* other = SolidTexture(8, 8, 0xFFFFFFFFu, D3DFMT_A1R5G5B5);
    EXPECT_EQ(CopyTexture(src, other), E_FAIL);

    IDirect3DTexture8* copy = CreateTexture(64, 64, D3DFMT_A8R8G8B8, src, D3DPOOL_MANAGED);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Texels(copy)[64 * 64 - 1], 0xFF112233u);
    // When the source can't be copied because its format differs, the result is null and not an
    // empty texture.
    EXPECT_EQ(CreateTexture(64, 64, D3DFMT_A1R5G5B5, src, D3DPOOL_MANAGED), nullptr);
    for (auto* t : {src, dst, other, copy})
        t->Release();
}

TEST_F(TextureLoadTest, CutTextureClipsToTheSource)
{
    IDirect3DTexture8* src = SolidTexture(16, 16, 0xFF00FF00u);
    // The rectangle goes in as the wanted part of the source and comes back as the part filled in
    // the result. Here it is first clipped from -5..20 to 0..16 on both axes.
    Rect r{-5, -5, 20, 20};
    IDirect3DTexture8* cut = CutTexture(src, nullptr, &r);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(r, (Rect{0, 0, 16, 16}));
    EXPECT_EQ(Desc(cut).Width, 16u);
    EXPECT_EQ(Texels(cut)[255], 0xFF00FF00u);

    // A part of the source into the corner of a given destination.
    IDirect3DTexture8* dst = SolidTexture(8, 8, 0u);
    // The part is 4 wide and 2 high and lands at the origin of dst, so (3, 1) is the last texel
    // written and row 2 stays as it was.
    Rect part{4, 4, 8, 6};
    EXPECT_EQ(CutTexture(src, dst, &part), dst);
    EXPECT_EQ(part, (Rect{0, 0, 4, 2}));
    UINT w = 0;
    const auto px = Texels(dst, &w);
    EXPECT_EQ(px[1 * w + 3], 0xFF00FF00u);
    EXPECT_EQ(px[2 * w + 0], 0u);

    // 12x12 fits in the 16x16 source but not in the 8x8 destination, and the call refuses it
    // instead of clipping to dst.
    Rect big{0, 0, 12, 12};
    EXPECT_EQ(CutTexture(src, dst, &big), nullptr); // destination too small
    // Nothing of this rectangle is left after clipping to 16x16, so no texture is made.
    Rect outside{20, 20, 30, 30};
    EXPECT_EQ(CutTexture(src, nullptr, &outside), nullptr);
    for (auto* t : {src, cut, dst})
        t->Release();
}

// ---------------------------------------------------------------------------
// TexPieceD3D8

struct CountingHook : TextureLoaderHook {
    TexPieceD3D8* piece = nullptr;
    // While this is null, LoadTexture only counts the call and leaves the piece unloaded.
    IDirect3DTexture8* give = nullptr;
    int calls = 0;
    // The hook returns nothing; it answers by putting a texture into the piece.
    void LoadTexture(const char*) override
    {
        ++calls;
        if (give)
            piece->SetTexture(give, 4, 4);
    }
};

TEST_F(TextureLoadTest, PieceStates)
{
    TexPieceD3D8 piece;
    EXPECT_TRUE(piece.rect.IsEmpty());
    EXPECT_FALSE(piece.SetTexture(nullptr, 4, 4));
    EXPECT_TRUE(piece.rect.IsEmpty());

    IDirect3DTexture8* t = SolidTexture(8, 4, 0xFFFFFFFFu);
    ASSERT_TRUE(piece.SetTexture(t, 6, 3));
    // 6 of 8 columns and 3 of 4 rows are used, so both coordinates come to 0.75.
    EXPECT_FLOAT_EQ(piece.u2, 0.75f);
    EXPECT_FLOAT_EQ(piece.v2, 0.75f);
    EXPECT_FALSE(piece.SetTexture(nullptr, 1, 1)); // null leaves the piece as it was
    EXPECT_EQ(piece.texture, t);
    EXPECT_EQ(piece.GetBitsPerPixel(), 32);

    piece.ReleaseTextures();
    EXPECT_EQ(piece.texture, nullptr);
    // ReleaseTextures drops only the texture. The rectangle and coordinates survive for a later
    // reload, while Clear below resets them too.
    EXPECT_EQ(piece.rect, (Rect{0, 0, 6, 3}));
    EXPECT_FLOAT_EQ(piece.u2, 0.75f);

    // An unloaded piece asks the hook first.
    CountingHook hook;
    hook.piece = &piece;
    hook.give = SolidTexture(4, 4, 0xFF0000FFu);
    g_pTextureLoaderHook = &hook;
    EXPECT_TRUE(piece.EnsureLoaded("whatever.bmp"));
    EXPECT_EQ(hook.calls, 1);
    EXPECT_TRUE(piece.EnsureLoaded("whatever.bmp")); // present: no question asked
    EXPECT_EQ(hook.calls, 1);
    // The hook is a local object, so the global pointer has to be cleared before the hook goes out
    // of scope.
    g_pTextureLoaderHook = nullptr;

    piece.Clear();
    EXPECT_TRUE(piece.rect.IsEmpty());
    EXPECT_EQ(piece.texture, nullptr);
    EXPECT_FLOAT_EQ(piece.u2, 0.0f);
}

TEST_F(TextureLoadTest, PieceLoadsFromFileAndKeepsItsRectangleWhenReloaded)
{
    TempFolder folder{"tm_test_", true};
    folder.Write("img.bmp", Image24x10());
    const std::string name = folder / "img.bmp";
    TexPieceD3D8 piece;
    ASSERT_TRUE(piece.EnsureLoaded(name.c_str()));
    EXPECT_EQ(piece.rect, (Rect{0, 0, 24, 10}));
    piece.ReleaseTextures();
    // A rectangle set between release and reload must survive: the new load brings back the
    // texture but does not reset the piece to the full 24x10.
    piece.rect = Rect{2, 2, 10, 8};
    ASSERT_TRUE(piece.EnsureLoaded(name.c_str()));
    EXPECT_EQ(piece.rect, (Rect{2, 2, 10, 8}));
    // A piece whose file is gone stays unloaded (no disk fallback).
    TexPieceD3D8 lost;
    EXPECT_FALSE(lost.EnsureLoaded((folder / "gone.bmp").c_str()));
}

TEST_F(TextureLoadTest, PiecePixelTestsAreRelativeToItsRectangle)
{
    IDirect3DTexture8* t = SolidTexture(8, 8, 0x00000000u);
    FillTexture(t, nullptr, 0u);
    // Right and bottom are exclusive, so this rectangle is the single texel (3, 2).
    Rect dot{3, 2, 4, 3};
    FillTexture(t, &dot, 0xFF102030u);
    TexPieceD3D8 piece(t, 8, 8);
    // Moving the piece to (10, 10) shifts the coordinates it is asked about: (13, 12) minus (10,
    // 10) is the dot at (3, 2).
    piece.rect = Rect{10, 10, 18, 18};
    EXPECT_TRUE(piece.TestPixel(13, 12));
    EXPECT_FALSE(piece.TestPixel(12, 12));
    EXPECT_FALSE(piece.TestPixel(3, 2)); // outside the piece
    DWORD c = 0;
    EXPECT_TRUE(piece.GetPixel(13, 12, &c));
    EXPECT_EQ(c, 0xFF102030u);
    EXPECT_FALSE(piece.GetPixel(30, 30, &c));
}

TEST_F(TextureLoadTest, PieceCropKeepsOnlyTheOpaqueBox)
{
    IDirect3DTexture8* t = SolidTexture(16, 16, 0x00000000u);
    Rect box{4, 6, 7, 8};
    FillTexture(t, &box, 0xFFABCDEFu);
    TexPieceD3D8 piece(t, 16, 16);
    Rect out{};
    ASSERT_TRUE(piece.CropTransparentColor(&out));
    // The output holds left, top, width and height, not right and bottom: the box from (4, 6) to
    // (7, 8) is 3 wide and 2 high.
    EXPECT_EQ(out, (Rect{4, 6, 3, 2}));
    // The piece now holds a 3x2 texture and its rectangle starts at 0 again, so the old position
    // is known only from out.
    EXPECT_EQ(piece.rect, (Rect{0, 0, 3, 2}));
    EXPECT_EQ(Desc(piece.texture).Width, 3u);
    EXPECT_FLOAT_EQ(piece.u2, 1.0f);
    DWORD c = 0;
    // (2, 1) is the last texel of the cropped texture and was (6, 7) before the crop.
    EXPECT_TRUE(piece.GetPixel(2, 1, &c));
    EXPECT_EQ(c, 0xFFABCDEFu);
}

} // namespace
