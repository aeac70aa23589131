// The automap: a map scene refused without a masked layer, the mask made,
// kept and written, and the two drawing paths (two texture stages with the
// mask in stage 1, or the whole scene on a device with one stage).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "render/textures/Bitmap.h"
#include "render/textures/SimpleTexD3D8.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tests/common/TempFolder.h"
#include "tests/render/RenderFixture.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/KitLog.h"
#include "ui/map/UIMap.h"

namespace {

// Runs a UIMap against a recording render device, with scenes that are written to disk first and
// then loaded back. Loading prepares the layer above the base for a second texture, CreateMask and
// SetMaskBounds supply that texture and its place, and Draw combines them if the device has two
// texture stages. The tests set and read the map's fields directly, so they depend on its mask,
// lock and visibility members.
class Automap : public testing_render::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        ASSERT_TRUE(scenekit::WriteSolidTga("base.tga", 64, 32, 0xFF806040u));
        ASSERT_TRUE(scenekit::WriteSolidTga("layer.tga", 64, 32, 0xFF204060u));
    }
    void TearDown() override
    {
        // The map goes first, while the bitmap registry and the device behind its mask still
        // exist. This is why it is held by pointer and not as a plain member.
        owned.reset();
        ResetBitmapRegistryForTesting();
        RenderFixture::TearDown();
    }

    // A map scene of the given layers saved under the name.
    void SaveMap(const char* path, std::initializer_list<const char*> layers)
    {
        LevelGfx scene;
        scene.root = new TileGfx;
        scene.root->width = 64, scene.root->height = 32;
        for (const char* picture : layers) {
            // Each picture becomes a held one-frame animation, added in list order. The first name
            // is therefore sprites[0], the base, and the second is sprites[1], the layer to be
            // masked.
            auto* animation = new Animation;
            animation->AddSprite(new Sprite(picture));
            animation->ShowFrame(0);
            animation->state = Animation::HELD_FRAME;
            scene.root->AddSprite(animation);
        }
        ASSERT_TRUE(scene.Save(path));
    }

    testkit::TempFolder folder{"tm_automap_", true};
    std::unique_ptr<UIMap> owned = std::make_unique<UIMap>();
    // Refers into owned, so it must not be used once TearDown has reset the pointer.
    UIMap& map = *owned;
};

TEST_F(Automap, AMapNeedsAMaskedLayer)
{
    SaveMap("one.gfx", {"base.tga"});
    // With the base alone there is nothing for the mask to act on. The load fails and leaves no
    // scene, just as for a file that does not exist, and the same map can still load a good scene
    // afterwards.
    EXPECT_FALSE(map.Load("one.gfx"));
    EXPECT_EQ(map.GetMapScene(), nullptr);
    EXPECT_FALSE(map.Load("none.gfx"));
    EXPECT_EQ(map.GetMapScene(), nullptr);

    SaveMap("two.gfx", {"base.tga", "layer.tga"});
    ASSERT_TRUE(map.Load("two.gfx"));
    LevelGfx* scene = map.GetMapScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->viewRect, (Rect{0, 0, 64, 32}));
    Bitmap* layer = scene->root->sprites[1]->GetSprite(0)->GetBitmap();
    EXPECT_NE(dynamic_cast<SimpleTexD3D8Multitexturing*>(layer), nullptr) << "the layer draws with the mask";
    Bitmap* base = scene->root->sprites[0]->GetSprite(0)->GetBitmap();
    EXPECT_EQ(dynamic_cast<SimpleTexD3D8Multitexturing*>(base), nullptr) << "the base is drawn plainly";
    EXPECT_EQ(map.GetPage()->root->width, 64);
}

TEST_F(Automap, TheMaskIsMadeKeptAndWritten)
{
    scenekit::LogCapture log;
    EXPECT_FALSE(map.LockMask(nullptr)) << "no mask yet";
    EXPECT_FALSE(log.Contains("lock")) << "and nothing is reported";
    map.CreateMask(3, 2);
    ASSERT_NE(map.mask, nullptr);
    IDirect3DTexture8* first = map.mask;
    ASSERT_TRUE(map.LockMask(nullptr));
    EXPECT_TRUE(map.locked);
    // Three texels of two bytes need 6 bytes, but a row may be padded, so the next row is reached
    // through Pitch and not through the width.
    ASSERT_GE(map.lockedRect.Pitch, 6);
    auto* row1 = static_cast<uint8_t*>(map.lockedRect.pBits) + map.lockedRect.Pitch;
    // 0x421 * 31 is 0x7FFF, so the texel is 0xFFFF. Texel 2 of the row takes bytes 4 and 5, low
    // byte first.
    const uint16_t texel = uint16_t(0x8000 + 0x421 * 31);
    row1[4] = uint8_t(texel), row1[5] = uint8_t(texel >> 8);
    map.UnlockMask();
    EXPECT_FALSE(map.locked);

    map.CreateMask(3, 2);
    EXPECT_EQ(map.mask, first) << "the same size keeps the mask";
    ASSERT_TRUE(map.LockMask(nullptr));
    // The address is taken again because the earlier one was valid only until UnlockMask.
    row1 = static_cast<uint8_t*>(map.lockedRect.pBits) + map.lockedRect.Pitch;
    EXPECT_EQ(row1[4] | row1[5] << 8, texel) << "and its texels";
    map.UnlockMask();
    map.CreateMask(4, 2);
    EXPECT_EQ(map.maskWidth, 4);

    // The rectangle's right and bottom edges are exclusive while the corners name the last pixels,
    // so 74 and 52 become 73 and 51.
    map.SetMaskBounds(Rect{10, 20, 74, 52});
    EXPECT_EQ(map.maskCorners.x1, 10.0f);
    EXPECT_EQ(map.maskCorners.y1, 20.0f);
    EXPECT_EQ(map.maskCorners.x4, 73.0f);
    EXPECT_EQ(map.maskCorners.y4, 51.0f);
}

TEST_F(Automap, DrawingWithTwoStagesOrOne)
{
    SaveMap("two.gfx", {"base.tga", "layer.tga"});
    ASSERT_TRUE(map.Load("two.gfx"));
    map.CreateMask(4, 4);
    map.SetMaskBounds(Rect{0, 0, 64, 32});
    // Drops the calls recorded while loading and making the mask, so that only those of Draw are
    // counted.
    rec->Clear();
    map.Draw();
    EXPECT_TRUE(rec->draws.empty()) << "not while hidden";

    map.shown = true;
    map.Draw();
    // Finishes the sprite drawing before the recorded draws are read.
    EndDrawSpritesD3D8();
    bool masked = false;
    for (const testing_render::RecordedDraw& draw : rec->draws)
        masked = masked || draw.texture1 == map.mask;
    EXPECT_TRUE(masked) << "a layer is drawn with the mask in stage 1";
    EXPECT_GE(rec->Count("SetTextureStageState"), 2u);

    rec->Clear();
    // The scene stays loaded as it was for two stages; Draw has to look at the device limit itself
    // and leave out the mask.
    g_DeviceCaps.MaxSimultaneousTextures = 1;
    map.Draw();
    EndDrawSpritesD3D8();
    for (const testing_render::RecordedDraw& draw : rec->draws)
        EXPECT_EQ(draw.texture1, nullptr) << "one stage: the scene alone";
    EXPECT_EQ(rec->Count("SetTextureStageState"), 0u);
}

} // namespace
