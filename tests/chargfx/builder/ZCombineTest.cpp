// Z-combination of the layers of a part: placement, depth order, ties, empty
// frames, the end markers, damaged frame records, and the pictures' textures.
#include <gtest/gtest.h>

#include <thread>

#include "chargfx/builder/CombinedFramePicture.h"
#include "chargfx/builder/Interrupter.h"
#include "chargfx/builder/LayerPartBuilder.h"
#include "render/textures/Bitmap.h"
#include "tests/chargfx/builder/BuilderKit.h"
#include "tests/render/RenderFixture.h"
#include "tests/scene/KitLog.h"

using builderkit::FileOf;
using builderkit::PixelsOf;
using builderkit::Solid;

namespace {

// Full red, green and blue in R5G6B5: five bits, six bits and five bits from the top down.
constexpr uint16_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F;

// Takes one element per frame; nullopt stands for a frame in which the layer draws nothing.
kit::LayerPartDesc Frames(std::vector<std::optional<kit::LayerPicture>> frames)
{
    kit::LayerPartDesc desc;
    desc.frames = std::move(frames);
    return desc;
}

// A builder of the layers, combined.
struct Combined {
    // Files are added in the order given, and that order settles ties of depth. The result of
    // CombineFrames is kept, so a test can tell whether any combining took place.
    explicit Combined(const std::vector<kit::LayerPartDesc>& layers)
    {
        for (const kit::LayerPartDesc& layer : layers)
            builder.AddFile(FileOf(layer));
        combinedNow = builder.CombineFrames(nullptr);
    }
    // The pointer is borrowed from the builder and no reference is added. A wrong frame number
    // throws from at() instead of reading past the list.
    Bitmap* Picture(int frame) const { return builder.frames.at(size_t(frame)).bitmap; }
    Rect Placement(int frame) const { return builder.frames.at(size_t(frame)).placement; }

    LayerPartBuilder builder;
    bool combinedNow = false;
};

void ExpectRect(const Rect& r, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

} // namespace

TEST(ZCombine, OneLayerGivesExactlyItsPicture)
{
    kit::LayerPicture body = Solid(-3, -5, 3, 2, kRed, 10);
    // Index 4 in a picture three pixels wide is the middle pixel of the second row.
    body.colours[4] = kit::kColourKey16; // a transparent pixel at depth 0
    body.depths[4] = 0;
    Combined c({Frames({body})});
    ASSERT_TRUE(c.combinedNow);
    ASSERT_EQ(c.builder.GetFrameCount(), 1);
    // Right and bottom are exclusive: -3 plus the width 3 is 0, and -5 plus the height 2 is -3.
    ExpectRect(c.Placement(0), -3, -5, 0, -3);
    ASSERT_NE(c.Picture(0), nullptr);
    EXPECT_EQ(c.Picture(0)->width, 3);
    EXPECT_EQ(c.Picture(0)->height, 2);
    EXPECT_EQ(PixelsOf(c.Picture(0)), (std::vector<uint16_t>{kRed, kRed, kRed, kRed, kit::kColourKey16, kRed}));
    // Unchanged entries are not combined again.
    EXPECT_FALSE(c.builder.CombineFrames(nullptr));
}

TEST(ZCombine, DisjointLayersShareOnePictureTransparentBetween)
{
    Combined c({Frames({Solid(0, 0, 1, 1, kRed, 5)}), Frames({Solid(2, 1, 1, 1, kBlue, 5)})});
    // The placement spans both layers: (0,0)-(1,1) and (2,1)-(3,2) give a picture of 3 by 2. Blue
    // lands at index 5, which is row 1 times 3 plus column 2.
    ExpectRect(c.Placement(0), 0, 0, 3, 2);
    EXPECT_EQ(PixelsOf(c.Picture(0)), (std::vector<uint16_t>{kRed, 0, 0, 0, 0, kBlue}));
}

TEST(ZCombine, HigherDepthWinsAndTiesGoToTheLaterLayer)
{
    // Three pixels: body depth 10 everywhere; armour 10 (tie), 20 (above), 5 (below).
    kit::LayerPicture body = Solid(0, 0, 3, 1, kRed, 10);
    kit::LayerPicture armour = Solid(0, 0, 3, 1, kGreen, 10);
    armour.depths = {10, 20, 5};
    Combined c({Frames({body}), Frames({armour})});
    // The armour replaces the body where its depth is equal or higher: 10 against 10 and 20
    // against 10 give green, 5 against 10 leaves red.
    EXPECT_EQ(PixelsOf(c.Picture(0)), (std::vector<uint16_t>{kGreen, kGreen, kRed}));
    // The order of the layers decides ties only.
    Combined swapped({Frames({armour}), Frames({body})});
    // With the body last, only the tie changes hands: the first pixel turns red, while 20 still
    // beats 10 and 5 still loses.
    EXPECT_EQ(PixelsOf(swapped.Picture(0)), (std::vector<uint16_t>{kRed, kGreen, kRed}));
}

TEST(ZCombine, EmptyFramesGiveNoPictureAndTheNextFrameReadsOn)
{
    // Frame 0 is empty in both layers. The empty record must still be stepped over, or the red
    // pixel would end up in frame 0 instead of frame 1.
    Combined c({Frames({std::nullopt, Solid(1, 1, 1, 1, kRed, 1)}), Frames({std::nullopt, std::nullopt})});
    ASSERT_EQ(c.builder.GetFrameCount(), 2);
    EXPECT_EQ(c.Picture(0), nullptr);
    EXPECT_TRUE(c.Placement(0).IsEmpty());
    ExpectRect(c.Placement(1), 1, 1, 2, 2);
    EXPECT_EQ(PixelsOf(c.Picture(1)), (std::vector<uint16_t>{kRed}));
}

TEST(ZCombine, TheEndMarkersStopALayer)
{
    // The second layer ends with an empty last record as its third record,
    // the third layer with a data record that is the last one.
    kit::LayerPartDesc body = Frames({Solid(0, 0, 1, 1, kRed, 1), Solid(0, 0, 1, 1, kRed, 1),
                                      Solid(0, 0, 1, 1, kRed, 1), Solid(0, 0, 1, 1, kRed, 1)});
    kit::LayerPartDesc cape = Frames({Solid(0, 0, 1, 1, kGreen, 2), Solid(0, 0, 1, 1, kGreen, 2), std::nullopt});
    kit::LayerPartDesc hat = Frames({Solid(1, 0, 1, 1, kBlue, 3)});
    Combined c({body, cape, hat});
    // Layers that stop early do not shorten the part: the body's four records decide the count.
    ASSERT_EQ(c.builder.GetFrameCount(), 4);
    // The cape's depth 2 covers the body's 1 at x 0, and the hat adds a second pixel at x 1. From
    // frame 1 on the hat is finished and the pictures are one pixel wide again.
    EXPECT_EQ(PixelsOf(c.Picture(0)), (std::vector<uint16_t>{kGreen, kBlue}));
    EXPECT_EQ(PixelsOf(c.Picture(1)), (std::vector<uint16_t>{kGreen}));
    EXPECT_EQ(PixelsOf(c.Picture(2)), (std::vector<uint16_t>{kRed}));
    EXPECT_EQ(PixelsOf(c.Picture(3)), (std::vector<uint16_t>{kRed}));
}

TEST(ZCombine, DamagedRecordsAreReportedAndContributeNothing)
{
    scenekit::LogCapture log;
    kit::LayerPartDesc body = Frames({Solid(0, 0, 2, 1, kRed, 1), Solid(0, 0, 2, 1, kRed, 1)});
    // Depth 9 lies above the body's 1, and this picture is one pixel wide where the body has two.
    // A record that was read therefore shows as green on the left beside red.
    const std::vector<uint8_t> good = kit::LayerFrameRecord(Solid(0, 0, 1, 1, kGreen, 9), false);

    // A record whose size reaches past the frames: this layer ends there.
    std::vector<uint8_t> longRecord = good;
    // This is the low byte of the size that leads the record; 240 bytes are far more than the
    // section holds.
    longRecord[0] = 0xF0;
    // A rectangle turned inside out, and one far too large: skipped, the next record is read.
    std::vector<uint8_t> inverted = good;
    // After the four size bytes the rectangle follows as four 32-bit values, so offset 8 is its
    // right edge. Four bytes of 0xFF make it -1, left of the left edge 0.
    inverted[4 + 8] = 0xFF, inverted[4 + 9] = 0xFF, inverted[4 + 10] = 0xFF, inverted[4 + 11] = 0xFF;
    std::vector<uint8_t> huge = good;
    huge[4 + 10] = 0x10; // right = 0x100000 + 1
    // A colour length past the record.
    std::vector<uint8_t> colourLength = good;
    // The colour length comes right after the 16 bytes of the rectangle. It now claims at least
    // 127 bytes, where one 16-bit pixel takes two.
    colourLength[4 + 16] = 0x7F;
    // A record too short for its fields.
    const std::vector<uint8_t> tiny = {4, 0, 0, 0, 1, 2, 3, 4};

    // These four have a size that still leads to the next record, so only their own frame is lost.
    // The record with the wrong size is handled apart, because nothing after it can be found.
    for (const auto& damaged : {inverted, huge, colourLength, tiny}) {
        // The section is put together by hand: after the first byte come the colour format and the
        // frame count 2, as little-endian 32-bit values, and then the records themselves.
        std::vector<uint8_t> section = {0, kit::kFormatR5G6B5, 0, 0, 0, 2, 0, 0, 0};
        section.insert(section.end(), damaged.begin(), damaged.end());
        section.insert(section.end(), good.begin(), good.end());
        LayerPartBuilder builder;
        builder.AddFile(FileOf(body));
        builder.AddFile(FileOf(kit::Container(section, {})));
        builder.CombineFrames(nullptr);
        EXPECT_EQ(PixelsOf(builder.frames[0].bitmap), (std::vector<uint16_t>{kRed, kRed}));
        // The good record behind the damaged one is found and belongs to frame 1, not to frame 0.
        EXPECT_EQ(PixelsOf(builder.frames[1].bitmap), (std::vector<uint16_t>{kGreen, kRed}));
    }
    std::vector<uint8_t> section = {0, kit::kFormatR5G6B5, 0, 0, 0, 2, 0, 0, 0};
    section.insert(section.end(), longRecord.begin(), longRecord.end());
    LayerPartBuilder builder;
    builder.AddFile(FileOf(body));
    builder.AddFile(FileOf(kit::Container(section, {})));
    builder.CombineFrames(nullptr);
    // The section promises two frames, but the layer ended at its first record, so frame 1 shows
    // the body alone.
    EXPECT_EQ(PixelsOf(builder.frames[1].bitmap), (std::vector<uint16_t>{kRed, kRed}));
    EXPECT_NE(log.Text().find("Layer part frame record"), std::string::npos);
}

TEST(ZCombine, FrameCountsAndFormatsThatCannotBeTrusted)
{
    scenekit::LogCapture log;
    // A count far beyond what the records could hold is held to them.
    kit::LayerPartDesc lying = Frames({Solid(0, 0, 1, 1, kRed, 1)});
    lying.frameCount = 0x7FFFFFFF;
    Combined c({lying});
    // Only an upper limit is checked, since the exact count depends on how many records the bytes
    // could hold. What matters is that the claimed 0x7FFFFFFF does not set the size of the frame
    // list.
    EXPECT_LE(c.builder.GetFrameCount(), 8);
    EXPECT_EQ(PixelsOf(c.Picture(0)), (std::vector<uint16_t>{kRed}));
    kit::LayerPartDesc negative = Frames({Solid(0, 0, 1, 1, kRed, 1)});
    negative.frameCount = -5;
    EXPECT_EQ(Combined({negative}).builder.GetFrameCount(), 0);

    // Only 16-bit colour formats are combined.
    for (int32_t format : {21 /* A8R8G8B8 */, 0, 80 /* D16 */}) {
        kit::LayerPartDesc wide = Frames({Solid(0, 0, 1, 1, kRed, 1)});
        wide.textureFormat = format;
        Combined w({wide});
        // A format that is refused costs the picture, not the frame: the frame is still counted
        // and its bitmap stays null.
        ASSERT_EQ(w.builder.GetFrameCount(), 1);
        EXPECT_EQ(w.Picture(0), nullptr) << format;
    }
    EXPECT_NE(log.Text().find("Cannot create texture for z-combination"), std::string::npos);

    // A file too short for a frame section has no frames.
    LayerPartBuilder shortFile;
    shortFile.AddFile(FileOf(std::vector<uint8_t>{18, 3, 0, 0, 0, 0, 1, 2}));
    // True says that the combining was done, not that it gave any pictures; here there are none.
    EXPECT_TRUE(shortFile.CombineFrames(nullptr));
    EXPECT_EQ(shortFile.GetFrameCount(), 0);
}

TEST(ZCombine, FramesAreHandedOutWithAReference)
{
    Combined c({Frames({Solid(4, 5, 1, 1, kRed, 1), std::nullopt})});
    Rect placement{};
    Bitmap* frame = c.builder.GetFrame(0, &placement);
    ASSERT_EQ(frame, c.Picture(0));
    // One reference belongs to the builder and one to the caller, who has to release it.
    EXPECT_EQ(frame->GetRefCount(), 2);
    ExpectRect(placement, 4, 5, 5, 6);
    frame->Release();
    // An empty frame, an index past the end and a negative index all give null, with no reference
    // to release.
    EXPECT_EQ(c.builder.GetFrame(1, &placement), nullptr);
    EXPECT_EQ(c.builder.GetFrame(2, &placement), nullptr);
    EXPECT_EQ(c.builder.GetFrame(-1, &placement), nullptr);
}

TEST(ZCombine, InterruptionLeavesThePartToBeCombinedAgain)
{
    struct After : Interrupter {
        int left;
        explicit After(int n) : left(n) {}
        // Lets the first n calls pass and interrupts from then on. With n = 1 the first call
        // compares 1 and goes on, the second compares 0 and stops.
        bool IsInterrupted() override { return left-- <= 0; }
    } interrupter(1);
    LayerPartBuilder builder;
    builder.AddFile(FileOf(Frames({Solid(0, 0, 1, 1, kRed, 1), Solid(0, 0, 1, 1, kGreen, 1)})));
    EXPECT_THROW(builder.CombineFrames(&interrupter), Orvel::Interrupt);
    // The part has to stay marked as changed. CombineFrames skips an unchanged part, so without
    // the mark the next call would leave the frames unfinished.
    EXPECT_TRUE(builder.changed);
    EXPECT_TRUE(builder.CombineFrames(nullptr));
    EXPECT_EQ(PixelsOf(builder.frames[1].bitmap), (std::vector<uint16_t>{kGreen}));
}

// These tests need the device of the render fixture, because real textures are created; the tests
// above run without one.
class CombinedTextures : public testing_render::RenderFixture {};

TEST_F(CombinedTextures, TexturesAreMadeOnTheDeviceThreadAndGoWithThePicture)
{
    // The thread id passed in names the one thread that may create the texture, here the test's
    // own. The picture is counted and deletes itself on its last Release, so it is not put in a
    // smart pointer.
    auto* picture = new CombinedFramePicture(3, 2, D3DFMT_R5G6B5, GetCurrentThreadId());
    for (int i = 0; i < 6; ++i)
        picture->Pixels()[i] = uint16_t(0x1000 + i);
    // Another thread never makes the texture.
    bool madeElsewhere = true, pixelElsewhere = true;
    // The thread is joined at once, so the picture is never used by two threads at a time and both
    // flags are settled before they are read.
    std::thread([&] {
        madeElsewhere = picture->Upload();
        DWORD argb = 0;
        pixelElsewhere = picture->GetPixel(0, 0, &argb);
    }).join();
    EXPECT_FALSE(madeElsewhere);
    EXPECT_FALSE(pixelElsewhere);
    EXPECT_FALSE(picture->IsLoaded());

    // The same picture loads now, on the thread named at its creation: the refused attempt did not
    // use up its pixels.
    picture->EnsureLoaded();
    ASSERT_TRUE(picture->IsLoaded());
    EXPECT_FALSE(picture->HasPendingPixels());
    IDirect3DTexture8* texture = picture->piece.texture;
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 3u); // exactly the picture's size
    EXPECT_EQ(desc.Height, 2u);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
    EXPECT_EQ(static_cast<uint16_t*>(locked.pBits)[2], 0x1002);
    // The second row starts Pitch bytes after the first, which may be more than the 6 bytes of
    // three pixels. Its first pixel is number 3 of the picture, hence 0x1003.
    EXPECT_EQ(reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.pBits) + locked.Pitch)[0], 0x1003);
    texture->UnlockRect(0);

    // The extra reference keeps the texture alive beyond the picture. When it is given back at the
    // end, a count of 0 proves that the picture had released its own.
    texture->AddRef();
    picture->AddRef();
    picture->Release();
    EXPECT_EQ(picture->GetRefCount(), 1);
    picture->Release(); // deleted, its texture released
    EXPECT_EQ(texture->Release(), 0u);
}
