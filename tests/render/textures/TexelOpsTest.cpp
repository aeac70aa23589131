// Texel operations: colour keys, pixel reads, crops, fills, searches and
// saving, with a fake texture for the pitches a driver may hand out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/graphics/Image.h"
#include "render/textures/TexelOps.h"
#include "render/textures/TextureLoad.h"
#include "render/images/Tga.h"
#include "tests/render/RenderFixture.h"
#include "tests/render/TextureTestSupport.h"

using testing_render::CapturedLog;
using testing_render::ReadFileBytes;
using testing_render::RenderFixture;
using testing_render::TempFolder;

namespace {

// A texture whose lock gives any pitch the test wants.
class FakeTexture final : public RefCounted<IDirect3DTexture8> {
public:
    // The buffer follows the given pitch, not the format, so a test can claim a pitch that is odd
    // or shorter than a row. It starts out zeroed. Inside the parentheses the names mean the
    // parameters, not the members they initialise.
    FakeTexture(D3DFORMAT format, UINT w, UINT h, int pitch)
        : format(format), width(w), height(h), pitch(pitch), bits(size_t(pitch) * h + 16, 0)
    {
    }
    HRESULT GetDevice(IDirect3DDevice8**) override { return E_FAIL; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    void PreLoad() override {}
    DWORD GetLevelCount() override { return 1; }
    // Reports the texel format and size given by the test for any level, so the code under test
    // sees a format and a pitch that need not fit each other.
    HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC* d) override
    {
        *d = D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, 0, D3DPOOL_MANAGED, UINT(bits.size()), D3DMULTISAMPLE_NONE,
                             width, height};
        return S_OK;
    }
    HRESULT GetSurfaceLevel(UINT, IDirect3DSurface8**) override { return E_FAIL; }
    // Hands out the whole buffer whatever rectangle or flags are passed. A second lock without an
    // unlock in between fails, so a lock left open by one function would make the next one fail
    // too.
    HRESULT LockRect(UINT, D3DLOCKED_RECT* lr, const RECT*, DWORD) override
    {
        if (locked)
            return D3DERR_INVALIDCALL;
        locked = true;
        ++locks;
        lr->pBits = bits.data();
        lr->Pitch = pitch;
        return S_OK;
    }
    HRESULT UnlockRect(UINT) override
    {
        if (!locked)
            return D3DERR_INVALIDCALL;
        locked = false;
        return S_OK;
    }
    HRESULT AddDirtyRect(const RECT*) override { return S_OK; }

    D3DFORMAT format;
    UINT width, height;
    int pitch;
    std::vector<uint8_t> bits;
    // Stays true until UnlockRect, so after a refused call it tells whether that early exit gave
    // the lock back.
    bool locked = false;
    int locks = 0;
};

// Counts texture locks on the software device.
struct LockCounter : D3D8CallObserver {
    int locks = 0;
    // The comparison adds 1 for a lock and 0 for other calls. S_OK is returned for each of them.
    HRESULT OnDeviceCall(const char* method, DWORD, DWORD) override
    {
        locks += std::strcmp(method, "LockRect") == 0;
        return S_OK;
    }
};

class TexelOpsTest : public RenderFixture {
protected:
    // Builds an A1R5G5B5 texture from w * h texels given row by row. The copy goes one row at a
    // time because the texture's pitch may exceed w * 2 bytes. The caller releases the result.
    IDirect3DTexture8* Texture16(UINT w, UINT h, const std::vector<uint16_t>& texels)
    {
        IDirect3DTexture8* t = nullptr;
        rec->Inner()->CreateTexture(w, h, 1, 0, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, &t);
        D3DLOCKED_RECT lr{};
        t->LockRect(0, &lr, nullptr, 0);
        for (UINT y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, texels.data() + y * w, w * 2);
        t->UnlockRect(0);
        return t;
    }
    // The counterpart of Texture16: it drops the padding of the rows again, so the result can be
    // compared with a plain list. It copies two bytes per texel and therefore fits 16-bit formats
    // alone.
    static std::vector<uint16_t> Read16(IDirect3DTexture8* t)
    {
        D3DSURFACE_DESC d{};
        t->GetLevelDesc(0, &d);
        std::vector<uint16_t> out(size_t(d.Width) * d.Height);
        D3DLOCKED_RECT lr{};
        t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY);
        for (UINT y = 0; y < d.Height; ++y)
            std::memcpy(out.data() + y * d.Width, static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, d.Width * 2);
        t->UnlockRect(0);
        return out;
    }
    // A 16 x 16 A8R8G8B8 texture, transparent except the texel (3, 5).
    IDirect3DTexture8* OneDot()
    {
        IDirect3DTexture8* t = SolidTexture(16, 16, 0x00FFFFFFu);
        // Right and bottom edges are exclusive, so 3 to 4 and 5 to 6 cover a single texel.
        Rect dot{3, 5, 4, 6};
        FillTexture(t, &dot, 0xFF445566u);
        return t;
    }
};

TEST(TexelConversionTest, ArgbAndA1R5G5B5)
{
    // Channels are scaled by 31 / 255 and cut off: 128 * 31 / 255 = 15.56 gives 15, and three
    // times 15 with the alpha bit is 0xBDEF. A plain shift by three bits would give 16.
    EXPECT_EQ(ArgbToA1R5G5B5(0x80808080u), 0xBDEF);
    EXPECT_EQ(ArgbToA1R5G5B5(0x00FF00FFu), 0x7C1F);
    EXPECT_EQ(ArgbToA1R5G5B5(0xFFFFFFFFu), 0xFFFF);
    // A five-bit 1 widens to 8 and, as the last line shows, 31 widens to the full 255. Shifting
    // alone would stop at 248.
    EXPECT_EQ(A1R5G5B5ToArgb(0x8421), 0xFF080808u);
    EXPECT_EQ(A1R5G5B5ToArgb(0x0421), 0x00080808u);
    EXPECT_EQ(A1R5G5B5ToArgb(0xFFFF), 0xFFFFFFFFu);
}

TEST_F(TexelOpsTest, ColorKeyTable)
{
    struct Case {
        bool keepOthers;
        std::vector<uint16_t> after;
    };
    // Texels that match the key become transparent in both cases. The flag decides about the
    // others: with false they are made opaque, so 0x001F turns into 0x801F, and with true they
    // stay as they are.
    const Case cases[] = {{false, {0x7C1F, 0x7C1F, 0x801F}}, {true, {0x7C1F, 0x7C1F, 0x001F}}};
    for (const Case& c : cases) {
        IDirect3DTexture8* t = Texture16(3, 1, {0x7C1F, 0xFC1F, 0x001F});
        EXPECT_TRUE(SetColorKey(0x00FF00FFu, nullptr, t, c.keepOthers, true));
        EXPECT_EQ(Read16(t), c.after);
        // The result tells whether a texel changed, not whether the key was found. Two matching
        // texels are still there, but they are transparent already.
        EXPECT_FALSE(SetColorKey(0x00FF00FFu, nullptr, t, c.keepOthers, true)); // nothing left to change
        t->Release();
    }
    // Comparing all 16 bits: the opaque magenta is not the transparent key,
    // but an opaque key matches only the opaque texel.
    IDirect3DTexture8* t = Texture16(2, 1, {0x7C1F, 0xFC1F});
    EXPECT_FALSE(SetColorKey(0x00FF00FFu, nullptr, t, false, false));
    EXPECT_EQ(Read16(t), (std::vector<uint16_t>{0x7C1F, 0xFC1F}));
    // The key turns into 0xFC1F and matches the second texel, which then loses its alpha bit. The
    // first differs from the key in that bit and is left as it is.
    EXPECT_TRUE(SetColorKey(0xFFFF00FFu, nullptr, t, true, false));
    EXPECT_EQ(Read16(t), (std::vector<uint16_t>{0x7C1F, 0x7C1F}));
    t->Release();
    // Only inside the rectangle.
    t = Texture16(3, 1, {0xFC1F, 0xFC1F, 0xFC1F});
    // The rectangle covers column 1 alone. Its neighbours have the key colour too and would have
    // turned transparent without it.
    Rect middle{1, 0, 2, 1};
    EXPECT_TRUE(SetColorKey(0x00FF00FFu, &middle, t, false, true));
    EXPECT_EQ(Read16(t), (std::vector<uint16_t>{0xFC1F, 0x7C1F, 0xFC1F}));
    t->Release();
}

TEST_F(TexelOpsTest, ColorKeyOtherFormats)
{
    IDirect3DTexture8* argb = SolidTexture(2, 2, 0xFFFF00FFu);
    // A 32-bit texture is left untouched and reported as unchanged. The other format below is
    // refused with a log line that gives its D3DFORMAT number.
    EXPECT_FALSE(SetColorKey(0x00FF00FFu, nullptr, argb, false, true));
    EXPECT_EQ(GetPixel(argb, 0, 0), 0xFFFF00FFu);
    IDirect3DTexture8* rgb = SolidTexture(2, 2, 0xFFFF00FFu, D3DFMT_R5G6B5);
    CapturedLog log;
    EXPECT_FALSE(SetColorKey(0x00FF00FFu, nullptr, rgb, false, true));
    EXPECT_TRUE(log.Has("ERROR: Unsupported texture format ( 23 ) for setting of color key in SetColorKey."));
    argb->Release();
    rgb->Release();
}

TEST_F(TexelOpsTest, PixelReads)
{
    IDirect3DTexture8* t = Texture16(2, 1, {0x8421, 0x0421});
    EXPECT_EQ(GetPixel(t, 0, 0), 0xFF080808u);
    EXPECT_EQ(GetPixel(t, 1, 0), 0x00080808u);
    EXPECT_TRUE(TestPixel(t, 0, 0));
    EXPECT_FALSE(TestPixel(t, 1, 0));
    // Outside the texture: failures, never a read beyond it.
    EXPECT_EQ(GetPixel(t, 2, 0), 0xFFFFFFFFu);
    EXPECT_EQ(GetPixel(t, 0, -1), 0xFFFFFFFFu);
    EXPECT_FALSE(TestPixel(t, 5, 5));
    t->Release();

    // This format has no alpha, so the unused top byte, 0 here, is replaced by 0xFF.
    IDirect3DTexture8* x8 = SolidTexture(1, 1, 0x00123456u, D3DFMT_X8R8G8B8);
    EXPECT_EQ(GetPixel(x8, 0, 0), 0xFF123456u);
    x8->Release();
    // Texels take three bytes in this format, so the second one starts at byte 3, off any
    // four-byte boundary.
    IDirect3DTexture8* r8 = SolidTexture(2, 1, 0xFF123456u, D3DFMT_R8G8B8);
    EXPECT_EQ(GetPixel(r8, 1, 0), 0xFF123456u);
    r8->Release();
    EXPECT_EQ(GetPixel(nullptr, 0, 0), 0xFFFFFFFFu);
    EXPECT_FALSE(TestPixel(nullptr, 0, 0));

    IDirect3DTexture8* a4 = SolidTexture(1, 1, 0xFFFFFFFFu, D3DFMT_A4R4G4B4);
    CapturedLog log;
    // The texel is white, so its value could not be told from the failure value. The log line is
    // what proves the refusal.
    EXPECT_EQ(GetPixel(a4, 0, 0), 0xFFFFFFFFu);
    EXPECT_TRUE(log.Has("ERROR: Unsupported texture format ( 26 ) in GetPixel."));
    EXPECT_FALSE(TestPixel(a4, 0, 0));
    EXPECT_TRUE(log.Has("ERROR: Unsupported texture format ( 26 ) in TestPixel."));
    a4->Release();
}

TEST_F(TexelOpsTest, TestPixelOnFormatsWithoutAlphaNeedsNoLock)
{
    // The texels are all 0, yet each test must come out true: without alpha bits a texel counts as
    // opaque, and this can be answered from the format alone.
    IDirect3DTexture8* t = SolidTexture(4, 4, 0u, D3DFMT_R5G6B5);
    LockCounter counter;
    SetD3D8CallObserver(rec->Inner(), &counter);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(TestPixel(t, x, y));
    // The counter lives on this stack frame, so the observer is taken off before the frame ends.
    SetD3D8CallObserver(rec->Inner(), nullptr);
    EXPECT_EQ(counter.locks, 0);
    t->Release();
}

TEST_F(TexelOpsTest, CropRectangleAndCrop)
{
    IDirect3DTexture8* t = OneDot();
    Rect r = Rect::Empty();
    ASSERT_TRUE(GetCropRect(t, &r));
    // GetCropRect answers with edges, the right and bottom ones exclusive: one texel at (3, 5)
    // gives 3, 5, 4, 6.
    EXPECT_EQ(r, (Rect{3, 5, 4, 6}));

    Rect c{0, 0, 16, 16};
    IDirect3DTexture8* crop = CropTransparentColor(t, &c);
    ASSERT_NE(crop, nullptr);
    // CropTransparentColor takes edges but hands back the corner with width and height, so the
    // same texel now reads 3, 5, 1, 1. Callers must not pass the result on as if it still held
    // edges.
    EXPECT_EQ(c, (Rect{3, 5, 1, 1}));
    D3DSURFACE_DESC d{};
    crop->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 1u);
    EXPECT_EQ(d.Height, 1u);
    EXPECT_EQ(GetPixel(crop, 0, 0), 0xFF445566u);
    crop->Release();

    // A reversed rectangle is put in order first.
    Rect reversed{16, 16, 0, 0};
    crop = CropTransparentColor(t, &reversed);
    ASSERT_NE(crop, nullptr);
    EXPECT_EQ(reversed, (Rect{3, 5, 1, 1}));
    crop->Release();
    t->Release();
}

TEST_F(TexelOpsTest, FullyTransparentImageHasNothingToCrop)
{
    IDirect3DTexture8* t = SolidTexture(16, 16, 0x00FFFFFFu);
    Rect r{0, 0, 16, 16};
    // Finding no opaque texel is not a failure: the call returns true and leaves an invalid
    // rectangle, so callers have to check IsValid before using it.
    ASSERT_TRUE(GetCropRect(t, &r));
    EXPECT_FALSE(r.IsValid());
    CapturedLog log;
    Rect c{0, 0, 16, 16};
    EXPECT_EQ(CropTransparentColor(t, &c), nullptr);
    EXPECT_TRUE(log.Has("Image already cropped or image fully transparent"));
    // The texture was unlocked again.
    D3DLOCKED_RECT lr{};
    // A lock still held from the failed crop would make this one fail.
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), S_OK);
    t->UnlockRect(0);
    t->Release();
}

TEST_F(TexelOpsTest, OpaqueBoxLargerThanTheDeviceIsCutToItsLargestTexture)
{
    IDirect3DTexture8* t = SolidTexture(64, 8, 0xFF00FF00u);
    // The limit is lowered below the image's width, so the crop texture gets 32 columns, while the
    // returned rectangle still reports the uncut 64.
    g_DeviceCaps.MaxTextureWidth = 32;
    Rect c{0, 0, 64, 8};
    IDirect3DTexture8* crop = CropTransparentColor(t, &c);
    ASSERT_NE(crop, nullptr);
    EXPECT_EQ(c, (Rect{0, 0, 64, 8}));
    D3DSURFACE_DESC d{};
    crop->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 32u);
    // Texel (31, 7) is the last one that fits, so the copy has to reach the corner of the smaller
    // texture.
    EXPECT_EQ(GetPixel(crop, 31, 7), 0xFF00FF00u);
    crop->Release();
    t->Release();
}

TEST_F(TexelOpsTest, ColourSearches)
{
    IDirect3DTexture8* t = SolidTexture(4, 4, 0xFF000005u);
    Rect a{1, 1, 3, 2}, b{2, 3, 3, 4};
    FillTexture(t, &a, 0xFF000002u);
    FillTexture(t, &b, 0xFF000009u);
    // First and next refer to the value of a colour, not to its position. The top-left texel holds
    // 5, but 2 is the smallest value and comes first. Calling FindNextColor with its own result
    // walks upwards through 2, 5 and 9 until 0xFFFFFFFF says that nothing larger is left.
    EXPECT_EQ(FindFirstColor(nullptr, t), 0xFF000002u);
    EXPECT_EQ(FindNextColor(nullptr, t, 0xFF000002u), 0xFF000005u);
    EXPECT_EQ(FindNextColor(nullptr, t, 0xFF000005u), 0xFF000009u);
    EXPECT_EQ(FindNextColor(nullptr, t, 0xFF000009u), 0xFFFFFFFFu);

    // The rectangle is allocated for the caller, who deletes it. Null means that the colour does
    // not occur.
    Rect* found = FindColorRect(nullptr, t, 0xFF000002u);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, (Rect{1, 1, 3, 2}));
    delete found;
    // The colour lies at edges 2, 3, 3, 4. Less the corner (1, 1) of the search area this gives 1,
    // 2, 2, 3.
    Rect within{1, 1, 4, 4};
    found = FindColorRect(&within, t, 0xFF000009u);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, (Rect{1, 2, 2, 3})); // relative to the rectangle's corner
    delete found;
    EXPECT_EQ(FindColorRect(nullptr, t, 0xFF123456u), nullptr);
    t->Release();

    IDirect3DTexture8* s = Texture16(2, 1, {0x8421, 0x0421});
    // The raw 16-bit values are compared, and 0x0421 is smaller than 0x8421. The colour comes back
    // widened to ARGB.
    EXPECT_EQ(FindFirstColor(nullptr, s), 0x00080808u);
    // For a 16-bit texture the starting colour is passed as the raw texel, and the answer for
    // nothing larger is 0x00FFFFFF instead of 0xFFFFFFFF.
    EXPECT_EQ(FindNextColor(nullptr, s, 0x8421), 0x00FFFFFFu); // none larger
    s->Release();
}

TEST_F(TexelOpsTest, Fills)
{
    IDirect3DTexture8* t = SolidTexture(4, 4, 0xFF112233u);
    // Put in order the edges are 1, 1, 3, 3, which covers columns and rows 1 and 2 and leaves out
    // (3, 3).
    Rect reversed{3, 3, 1, 1};
    ASSERT_EQ(FillTexture(t, &reversed, 0x80ABCDEFu), S_OK);
    EXPECT_EQ(GetPixel(t, 1, 1), 0x80ABCDEFu);
    EXPECT_EQ(GetPixel(t, 2, 2), 0x80ABCDEFu);
    EXPECT_EQ(GetPixel(t, 3, 3), 0xFF112233u);
    // Without a colour the fill clears just the alpha byte: 0xFF112233 becomes 0x00112233 and the
    // image turns transparent with its colours kept.
    ASSERT_EQ(FillTexture(t), S_OK);
    EXPECT_EQ(GetPixel(t, 0, 0), 0x00112233u);
    EXPECT_FALSE(TestPixel(t, 1, 1));
    Rect corner{0, 0, 2, 1};
    // The value is written to every byte of the area, so 0x7F gives 0x7F7F7F7F. It needs no
    // knowledge of the channels, which is why it also works on the format that FillTexture refuses
    // below.
    ASSERT_EQ(FillTextureAC(t, &corner, 0x7F), S_OK);
    EXPECT_EQ(GetPixel(t, 1, 0), 0x7F7F7F7Fu);
    EXPECT_EQ(GetPixel(t, 2, 0), 0x00112233u);
    t->Release();

    IDirect3DTexture8* s = Texture16(2, 2, {0, 0, 0, 0});
    ASSERT_EQ(FillTexture(s, nullptr, 0x80808080u), S_OK);
    EXPECT_EQ(Read16(s), (std::vector<uint16_t>(4, 0xBDEF)));
    s->Release();

    IDirect3DTexture8* rgb = SolidTexture(2, 2, 0u, D3DFMT_R5G6B5);
    EXPECT_EQ(FillTexture(rgb, nullptr, 0xFFFFFFFFu), E_FAIL);
    EXPECT_EQ(FillTexture(rgb), E_FAIL);
    EXPECT_EQ(FillTextureAC(rgb, nullptr, 0xFF), S_OK); // any format
    rgb->Release();
    EXPECT_EQ(FillTexture(nullptr), E_FAIL);
}

TEST_F(TexelOpsTest, PitchesThatDoNotFitTheFormatAreRefused)
{
    struct Case {
        D3DFORMAT format;
        int pitch;
        const char* message;
    };
    // Each pitch breaks a different rule for a row of four texels: 9 is no multiple of 2, 18 is no
    // multiple of 4, and 8 is one but holds just two of the four 32-bit texels.
    const Case cases[] = {
        {D3DFMT_A1R5G5B5, 9, "FATAL ERROR in GetCropRect: pitch is odd."},
        {D3DFMT_A8R8G8B8, 18, "FATAL ERROR in GetCropRect: pitch is not 4x."},
        {D3DFMT_A8R8G8B8, 8, "FATAL ERROR in GetCropRect: pitch is not 4x."}, // shorter than a row
    };
    for (const Case& c : cases) {
        auto* fake = new FakeTexture(c.format, 4, 4, c.pitch);
        CapturedLog log;
        Rect r = Rect::Empty();
        EXPECT_FALSE(GetCropRect(fake, &r));
        EXPECT_TRUE(log.Has(c.message)) << c.pitch;
        // The pitch is known only after locking, so the refusal happens with the lock held and has
        // to release it. The check after the other functions covers their exits as well.
        EXPECT_FALSE(fake->locked);
        Rect all{0, 0, 4, 4};
        EXPECT_EQ(CropTransparentColor(fake, &all), nullptr);
        EXPECT_EQ(FillTexture(fake, nullptr, 0xFFFFFFFFu), E_FAIL);
        EXPECT_EQ(FindColorRect(nullptr, fake, 0), nullptr);
        EXPECT_FALSE(SetColorKey(0, nullptr, fake, false, false));
        EXPECT_FALSE(fake->locked);
        fake->Release();
    }
    // A fitting pitch wider than the row works.
    auto* wide = new FakeTexture(D3DFMT_A1R5G5B5, 3, 2, 10);
    // Row 1 starts at byte 10 and texel 2 four bytes later. The low byte comes first, so these two
    // bytes make 0x8000, the alpha bit alone.
    wide->bits[10 + 4] = 0x00;
    wide->bits[10 + 5] = 0x80; // texel (2, 1) opaque
    Rect r = Rect::Empty();
    ASSERT_TRUE(GetCropRect(wide, &r));
    EXPECT_EQ(r, (Rect{2, 1, 3, 2}));
    wide->Release();
}

TEST_F(TexelOpsTest, SaveImageWritesTheRectangleAsTga)
{
    TempFolder folder;
    IDirect3DTexture8* t = SolidTexture(8, 8, 0xFF000000u);
    Rect dot{5, 1, 6, 2};
    FillTexture(t, &dot, 0xFF0A0B0Cu);
    const std::string name = folder / "piece.tga";
    // The area is 3 x 2 texels and starts at (4, 1), so the dot at (5, 1) is the second texel
    // written.
    Rect r{4, 1, 7, 3};
    SaveImage(t, &r, name.c_str());
    const auto bytes = ReadFileBytes(name);
    // Header and texels fill the file exactly: six texels of four bytes are 24 bytes, with no row
    // padding and nothing after them.
    ASSERT_EQ(bytes.size(), kTGAHeaderSize + 3 * 2 * 4);
    const TGAHeader h = TGAHeaderFromBytes(bytes.data());
    EXPECT_EQ(h.imageType, 2);
    EXPECT_EQ(h.width, 3);
    EXPECT_EQ(h.height, 2);
    EXPECT_EQ(h.bitsPerPixel, 32);
    // In a TGA header this bit says that the first row is the top one, so rows are stored in the
    // texture's own order.
    EXPECT_EQ(h.descriptor, 0x20);
    const uint8_t* second = bytes.data() + kTGAHeaderSize + 4; // texel (5, 1)
    // Bytes are stored blue, green, red, alpha: 0xFF0A0B0C starts with 0x0C and has its red 0x0A
    // at index 2.
    EXPECT_EQ(second[0], 0x0C);
    EXPECT_EQ(second[2], 0x0A);

    // A rectangle reaching past the texture is cut to it.
    Rect past{6, 6, 20, 20};
    SaveImage(t, &past, (folder / "edge.tga").c_str());
    // The texture is eight texels wide, so columns 6 and 7 are what remains of 6 to 20.
    EXPECT_EQ(TGAHeaderFromBytes(ReadFileBytes(folder / "edge.tga").data()).width, 2);

    CapturedLog log;
    SaveImage(t, nullptr, nullptr);
    EXPECT_TRUE(log.Has("ERROR: no filename in SaveImage(2)"));
    t->Release();
}

TEST_F(TexelOpsTest, BackBufferAndScreenshot)
{
    TempFolder folder;
    ClearTarget(0xFF336699u);
    const std::string tga = folder / "back.tga", bmp = folder / "shot.bmp";
    ASSERT_EQ(SaveBackBufferToFile(tga.c_str()), S_OK);
    const TGAHeader h = TGAHeaderFromBytes(ReadFileBytes(tga).data());
    EXPECT_EQ(h.width, 800);
    EXPECT_EQ(h.height, 600);

    ASSERT_TRUE(SaveScreenshot(bmp.c_str()));
    const auto bytes = ReadFileBytes(bmp);
    DecodedImage image;
    // The file is decoded again instead of being compared byte by byte, so the check covers size
    // and colour and not the details of the BMP layout.
    ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), ImageDecodeOptions{}, image));
    EXPECT_EQ(image.imageWidth, 800u);
    EXPECT_EQ(image.imageHeight, 600u);
    uint32_t first = 0;
    std::memcpy(&first, image.pixels.data(), 4);
    // Alpha is masked out, so only the cleared colour is compared.
    EXPECT_EQ(first & 0xFFFFFF, 0x336699u);
    EXPECT_FALSE(SaveScreenshot(nullptr));
}

TEST_F(TexelOpsTest, ScreenshotOfAnUnlockableBackBufferFails)
{
    // The fixture's device has to go first, because the test puts its own device into the global
    // pointer further down.
    StopDevice();
    // The fixture's device has a lockable back buffer; make one without.
    ResetAll();
    // The structure starts out zeroed and its Flags stay 0, so the lockable back buffer flag is
    // not set.
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice8* dev = nullptr;
    ASSERT_EQ(CreateSoftwareDevice(&pp, 0x50, &dev), S_OK);
    // The saving functions take no device argument, so they can reach this one only through the
    // global pointer.
    g_pD3DDevice = dev;
    TempFolder folder;
    CapturedLog log;
    EXPECT_FALSE(SaveScreenshot((folder / "x.bmp").c_str()));
    EXPECT_TRUE(log.Has("Error saving screenshot (.bmp)."));
    EXPECT_EQ(SaveBackBufferToFile((folder / "x.tga").c_str()), E_FAIL);
    EXPECT_TRUE(log.Has("Couldn't find way to save file in SaveBackBufferToFile."));
    // The pointer is cleared before the release, so nothing that runs afterwards, such as the
    // fixture's TearDown, finds a released device in it.
    g_pD3DDevice = nullptr;
    dev->Release();
}

} // namespace
