// Z-combining: order and ties, a single piece, placement, refused pieces,
// and the texture combiner's clipping.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/Stream/MemoryWriter.h"
#include "render/textures/Bitmap.h"
#include "render/images/ZCombine.h"
#include "tests/render/RenderFixture.h"
#include "tests/render/TextureTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A ZCBitmap of w x h 32-bit pixels and depths; `rle` stores both planes
// run-length encoded (as files do).
ZCBitmap* MakePiece(const char* name, int w, int h, const std::vector<uint32_t>& colors,
                    const std::vector<uint8_t>& depths, bool rle = true)
{
    // The planes are built byte by byte as a file holds them and go through LoadFromMemory, so a
    // piece in these tests has passed the real loader. The caller owns the returned bitmap; the
    // tests hand it to Own.
    ZCBitmap* bitmap = new ZCBitmap(name);
    Bytes pixels;
    // Texels go out lowest byte first: 0xFF123456 becomes 56 34 12 FF.
    for (uint32_t c : colors)
        for (int b = 0; b < 4; ++b)
            pixels.push_back(uint8_t(c >> (8 * b)));
    // Both planes start with the same nine bytes, an encoding byte and then width and height as
    // little-endian 32-bit values. A raw 2 x 1 plane starts 0, 2 0 0 0, 1 0 0 0.
    auto header = [&](Bytes& out, uint8_t encoding) {
        out.push_back(encoding);
        for (int32_t v : {w, h})
            for (int b = 0; b < 4; ++b)
                out.push_back(uint8_t(uint32_t(v) >> (8 * b)));
    };
    Bytes frm, zb;
    header(frm, rle ? 1 : 0);
    // The frame plane alone carries a pixel format, so its data starts at byte 13 and the depth
    // data at byte 9.
    for (int b = 0; b < 4; ++b)
        frm.push_back(uint8_t(uint32_t(D3DFMT_A8R8G8B8) >> (8 * b)));
    header(zb, rle ? 1 : 0);
    if (rle) {
        MemoryWriter a, b;
        // Lengths are counted in bytes, not texels: a 3 x 2 piece passes 24 here and 6 for its
        // depths.
        RleEncode(4, kRleRun32, uint32_t(pixels.size()), pixels.data(), a);
        RleEncode(1, 0, uint32_t(depths.size()), depths.data(), b);
        frm.insert(frm.end(), a.GetBuffer().GetData(), a.GetBuffer().GetData() + a.GetBuffer().GetSize());
        zb.insert(zb.end(), b.GetBuffer().GetData(), b.GetBuffer().GetData() + b.GetBuffer().GetSize());
    } else {
        frm.insert(frm.end(), pixels.begin(), pixels.end());
        zb.insert(zb.end(), depths.begin(), depths.end());
    }
    // EXPECT is used because ASSERT needs a function returning void; after a failed load the piece
    // is still returned.
    EXPECT_TRUE(bitmap->LoadFromMemory(frm.data(), unsigned(frm.size()), true));
    EXPECT_TRUE(bitmap->LoadFromMemory(zb.data(), unsigned(zb.size()), false));
    return bitmap;
}

ZCBitmap* Solid(const char* name, int w, int h, uint32_t color, uint8_t depth)
{
    return MakePiece(name, w, h, std::vector<uint32_t>(size_t(w * h), color), std::vector<uint8_t>(size_t(w * h), depth));
}

// Reads level 0 of a texture with 32-bit texels, row by row, so texel (x, y) ends up at y * w + x.
// A failed lock gives an empty vector, which equals none of the expected lists.
std::vector<uint32_t> Texels(IDirect3DTexture8* texture, int w, int h)
{
    std::vector<uint32_t> out;
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return out;
    // Pitch is in bytes and may be larger than a row, so it is divided by 4 to step in texels.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.push_back(static_cast<const uint32_t*>(locked.pBits)[size_t(y) * (locked.Pitch / 4) + x]);
    texture->UnlockRect(0);
    return out;
}

class ZCombineTest : public testing_render::RenderFixture {
protected:
    // The owned pieces go first, then the registry is reset, and the base fixture comes last,
    // because the bitmaps may still hold textures made on its device.
    void TearDown() override
    {
        for (Bitmap* b : owned)
            delete b;
        ResetBitmapRegistryForTesting();
        RenderFixture::TearDown();
    }
    // Takes over the bitmap and hands back the same pointer with its concrete type, so a test can
    // keep using ZCBitmap or SimpleTexD3D8 members. Deleting through Bitmap* works because its
    // destructor is virtual.
    template <class T>
    T* Own(T* bitmap)
    {
        owned.push_back(bitmap);
        return bitmap;
    }
    std::vector<Bitmap*> owned;
};

} // namespace

TEST_F(ZCombineTest, LaterPiecesWinTiesAndDeeperPiecesWinAlways)
{
    for (bool rle : {true, false}) {
        // The depths 5 and 9 meet 5 and 7 in the second piece, so one texel tests the tie and the
        // other a later piece that lies lower. Both encodings must give the same picture.
        ZCBitmap* first = Own(MakePiece("a", 2, 1, {0xFF0000FF, 0xFF0000FF}, {5, 9}, rle));
        ZCBitmap* second = Own(MakePiece("b", 2, 1, {0xFF00FF00, 0xFF00FF00}, {5, 7}, rle));
        ZCombinePiece pieces[2] = {{first, 0, 0}, {second, 0, 0}};
        int x = -1, y = -1;
        SimpleTexD3D8* result = ZCombineBitmaps(pieces, 2, &x, &y);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->width, 2);
        // Pixel 0: equal depth, the second piece. Pixel 1: 9 beats 7.
        EXPECT_EQ(Texels(result->piece.texture, 2, 1), (std::vector<uint32_t>{0xFF00FF00, 0xFF0000FF}));
    }
}

TEST_F(ZCombineTest, SinglePieceIsCopiedWithItsColourKey)
{
    // The texels use the very value that MakePiece hands to RleEncode as its second argument, and
    // the depths use 0 in the same way. A plane that mixed up such data with a run would not come
    // back unchanged.
    const uint32_t key = kRleRun32;
    ZCBitmap* piece = Own(MakePiece("one", 3, 2, {key, key, 0xFF123456, 0xFFABCDEF, key, key}, {0, 0, 3, 4, 0, 0}));
    ZCombinePiece pieces[1] = {{piece, 7, -4}};
    // Read before the call, because the generated name holds the counter's value from before it is
    // advanced.
    const int before = GetZCombineCounter();
    int x = 0, y = 0;
    SimpleTexD3D8* result = ZCombineBitmaps(pieces, 1, &x, &y);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, -4);
    EXPECT_EQ(Texels(result->piece.texture, 3, 2),
              (std::vector<uint32_t>{key, key, 0xFF123456, 0xFFABCDEF, key, key}));
    // Registered under the generated name.
    EXPECT_EQ(std::string(result->GetName()), ":::zc" + std::to_string(before));
    EXPECT_EQ(FindBitmap(result->GetName(), nullptr), result);
}

TEST_F(ZCombineTest, PiecesArePlacedByTheirOffsets)
{
    ZCBitmap* big = Own(Solid("big", 5, 5, 0xFF111111, 1));
    ZCBitmap* small = Own(Solid("small", 2, 2, 0xFF222222, 2));
    ZCombinePiece pieces[2] = {{big, 10, 20}, {small, 12, 18}};
    int x = 0, y = 0;
    SimpleTexD3D8* result = ZCombineBitmaps(pieces, 2, &x, &y);
    ASSERT_NE(result, nullptr);
    // The result spans the union of the pieces: x from 10 to 15 and y from 18 to 25, hence 5 x 7
    // with its corner at (10, 18).
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 18);
    EXPECT_EQ(result->width, 5);
    EXPECT_EQ(result->height, 7);
    // Inside the result the small piece starts at (12 - 10, 18 - 18) = (2, 0) and the big one at
    // (0, 20 - 18) = (0, 2). They share no row, so depth decides nothing here.
    std::vector<uint32_t> texels = Texels(result->piece.texture, 5, 7);
    EXPECT_EQ(texels[0 * 5 + 2], 0xFF222222u); // the small piece at column 2, rows 0-1
    EXPECT_EQ(texels[1 * 5 + 3], 0xFF222222u);
    EXPECT_EQ(texels[0 * 5 + 0], 0u);          // nothing there: cleared
    EXPECT_EQ(texels[2 * 5 + 2], 0xFF111111u); // the big piece from row 2
    EXPECT_EQ(texels[6 * 5 + 4], 0xFF111111u);
}

TEST_F(ZCombineTest, MismatchedPiecesAreRefused)
{
    testing_render::CapturedLog log;
    ZCBitmap* a = Own(Solid("a", 2, 2, 0xFF000001, 1));
    // A depth plane of another size than its frame.
    ZCBitmap* odd = Own(Solid("odd", 2, 2, 0xFF000002, 1));
    // The header announces 3 x 2 depths for a 2 x 2 frame. The load itself succeeds, so the
    // mismatch is left for ZCombineBitmaps to find.
    Bytes zb{1, 3, 0, 0, 0, 2, 0, 0, 0, 0x85};
    ASSERT_TRUE(odd->LoadFromMemory(zb.data(), unsigned(zb.size()), false));
    // A 16-bit frame among 32-bit ones.
    ZCBitmap* narrow = Own(new ZCBitmap("narrow"));
    Bytes frm{0, 1, 0, 0, 0, 1, 0, 0, 0, 25, 0, 0, 0, 0x34, 0x12};
    ASSERT_TRUE(narrow->LoadFromMemory(frm.data(), unsigned(frm.size()), true));
    Bytes zb1{0, 1, 0, 0, 0, 1, 0, 0, 0, 7};
    ASSERT_TRUE(narrow->LoadFromMemory(zb1.data(), unsigned(zb1.size()), false));
    // A texture bitmap among plane bitmaps.
    SimpleTexD3D8* texture = Own(new SimpleTexD3D8("tex", SolidTexture(2, 2, 0xFFFFFFFF), 2, 2));

    for (Bitmap* other : std::vector<Bitmap*>{odd, narrow, texture}) {
        ZCombinePiece pieces[2] = {{a, 0, 0}, {other, 1, 1}};
        // Read again on each turn, since a refused call also advances the counter.
        const int before = GetZCombineCounter();
        int x = 0, y = 0;
        EXPECT_EQ(ZCombineBitmaps(pieces, 2, &x, &y), nullptr) << other->GetName();
        EXPECT_EQ(GetZCombineCounter(), before + 1); // the name is used up either way
    }
    EXPECT_TRUE(log.Has("z-combine piece"));
    // The pieces were never registered, so a count of 0 shows that no refused call left a result
    // behind.
    EXPECT_EQ(GetGlobalBitmapCount(), 0);
    EXPECT_EQ(ZCombineBitmaps(nullptr, 1, nullptr, nullptr), nullptr);
}

TEST_F(ZCombineTest, TextureCombinerClipsAndReportsEmptyIntersections)
{
    testing_render::CapturedLog log;
    IDirect3DTexture8* target = SolidTexture(4, 4, 0);
    IDirect3DTexture8* targetDepth = SolidTexture(4, 4, 0);
    IDirect3DTexture8* source = SolidTexture(2, 2, 0xFF445566);
    IDirect3DTexture8* sourceDepth = SolidTexture(2, 2, 0xFF008000); // green 0x80
    // The source would cover columns 10 and 11 of a target four texels wide, so nothing overlaps
    // and the call returns false.
    EXPECT_FALSE(ZCombine(target, targetDepth, source, sourceDepth, 10, 0));
    EXPECT_TRUE(log.Has("Empty intersection in ZCombine(1)."));

    // Placed at (3, -1): only its bottom-left texel lands, at (3, 0).
    ASSERT_TRUE(ZCombine(target, targetDepth, source, sourceDepth, 3, -1));
    std::vector<uint32_t> texels = Texels(target, 4, 4);
    // Index 3 is column 3 of row 0, where texel (0, 1) of the source lands. Its depth of 0x80
    // beats the target's 0.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(texels[size_t(i)], i == 3 ? 0xFF445566u : 0u) << i;
    // The depth is written along with the colour, so a later piece is compared with the new
    // surface.
    EXPECT_EQ(Texels(targetDepth, 4, 4)[3], 0xFF008000u);
    EXPECT_FALSE(ZCombine(nullptr, targetDepth, source, sourceDepth, 0, 0));

    // Pieces with depth textures combine through ZCombineBitmaps as well.
    SimpleTexD3D8* near = Own(new SimpleTexD3D8("near", SolidTexture(2, 2, 0xFF0000AA), 2, 2));
    near->piece.SetSecondTexture(SolidTexture(2, 2, 0xFF00F000));
    SimpleTexD3D8* far = Own(new SimpleTexD3D8("far", SolidTexture(2, 2, 0xFF0000BB), 2, 2));
    far->piece.SetSecondTexture(SolidTexture(2, 2, 0xFF001000));
    ZCombinePiece pieces[2] = {{near, 0, 0}, {far, 1, 0}};
    int x = 0, y = 0;
    SimpleTexD3D8* result = ZCombineBitmaps(pieces, 2, &x, &y);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->width, 3);
    // The pieces overlap in column 1, where the first has green 0xF0 and the second 0x10. The
    // first keeps the texel although it comes earlier in the array.
    EXPECT_EQ(Texels(result->piece.texture, 3, 1), (std::vector<uint32_t>{0xFF0000AA, 0xFF0000AA, 0xFF0000BB}));

    // These four were not handed to a bitmap, so the test releases them itself.
    target->Release();
    targetDepth->Release();
    source->Release();
    sourceDepth->Release();
}

TEST(ZCombinePixelTest, DepthAndConversionTables)
{
    // In memory the bytes run blue, green, red, alpha, so the depth is taken from 0x80, the green
    // byte.
    const uint8_t argb[4] = {0x10, 0x80, 0x30, 0x40};
    EXPECT_FLOAT_EQ(PixelZValue(D3DFMT_A8R8G8B8, argb), 128.0f / 255.0f);
    // Green has six bits here and five in the next format, so the divisor changes from 63 to 31.
    const uint16_t r5g6b5 = uint16_t(63 << 5);
    EXPECT_FLOAT_EQ(PixelZValue(D3DFMT_R5G6B5, &r5g6b5), 1.0f);
    const uint16_t x555 = uint16_t(15 << 5);
    EXPECT_FLOAT_EQ(PixelZValue(D3DFMT_X1R5G5B5, &x555), 15.0f / 31.0f);
    // An unsupported format yields -1, which lies below the 0 to 1 range of real depths.
    EXPECT_FLOAT_EQ(PixelZValue(D3DFMT_A4R4G4B4, &x555), -1.0f);

    uint16_t out16 = 0;
    const uint16_t in16 = 0x1234;
    ConvertPixel(&in16, D3DFMT_A1R5G5B5, &out16, D3DFMT_X1R5G5B5);
    // The alpha bit comes out set: 0x1234 | 0x8000 = 0x9234. The 32-bit pair below likewise gets
    // 0xFF as its top byte.
    EXPECT_EQ(out16, 0x9234);
    uint32_t out32 = 0;
    const uint32_t in32 = 0x00ABCDEF;
    ConvertPixel(&in32, D3DFMT_A8R8G8B8, &out32, D3DFMT_X8R8G8B8);
    EXPECT_EQ(out32, 0xFFABCDEFu);
    // A preset of 7 makes an unwanted write visible.
    out32 = 7;
    ConvertPixel(&in32, D3DFMT_R5G6B5, &out32, D3DFMT_A8R8G8B8); // other pairs write nothing
    EXPECT_EQ(out32, 7u);
}
